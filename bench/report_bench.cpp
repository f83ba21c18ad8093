// Report figures against floors measured in the same run: each report as the Reports screen builds it (the
// store's read and the table made from it) beside the bare SQL aggregate of the same figures, run through
// sqlite3 directly. The target is an absolute one: every report under 300 ms.
//
// The database is generated on first use in $VARNABY_BENCH_DIR (default: the temp directory) and removed at
// exit; the generator writes no payments, so the Paid invoices get one each, as the schema step would.

#include "bench_data.h"
#include "bench_support.h"

#include "core/date.h"
#include "core/reports.h"
#include "database/database_manager.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::median;
using bench::seconds_since;

// Each benchmark gives run_figure a closure that builds a report through the store and a list of
// SQL statements; run_figure times the two in turn and files the seconds under the figure's name.
// They share one fixture, made on the first call to fixture(): a generated database, the store
// opened on it and a second, raw connection for the floors. The samples stay in their Figure until
// print_summary turns them into median milliseconds. After the run, main closes both connections
// and only then deletes the directory.
struct Figure {
    std::string target;
    std::vector<double> report;
    std::vector<double> floor;
};

constexpr int64_t INVOICES = 100000;

// Nothing here closes raw on destruction: main does that by hand before it resets the store.
struct Fixture {
    std::string path;
    std::unique_ptr<DatabaseManager> store;
    sqlite3* raw = nullptr;
};

// Kept apart from fixture() so that main can see whether a fixture exists without generating one;
// the slot stays null when no benchmark needed the database.
std::unique_ptr<Fixture>& fixture_slot() {
    static std::unique_ptr<Fixture> slot;
    return slot;
}

// Works on a local pointer and moves it into the slot as the last step, so the slot is either
// empty or holds a fixture whose setup SQL has succeeded.
Fixture& fixture() {
    if (!fixture_slot()) {
        auto made_ptr = std::make_unique<Fixture>();
        Fixture& made = *made_ptr;
        const auto dir = bench::make_bench_dir("varnaby-report-bench-");
        made.path = (dir / "varnaby.db").string();
        made.store = generate_and_open_bench_store(made.path, INVOICES);
        if (sqlite3_open_v2(made.path.c_str(), &made.raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot open " + made.path);
        }
        char* error = nullptr;
        // The billed floor groups by the month of sent_at, so Sent and Paid invoices are given
        // one. A payment's date is the first ten characters of updated_at, the day without the
        // time. ANALYZE comes after the COMMIT, so its statistics count the new payments.
        if (sqlite3_exec(made.raw,
                         "BEGIN;"
                         "UPDATE invoices SET sent_at = created_at WHERE status IN ('Sent', 'Paid');"
                         "INSERT INTO payments (invoice_id, payment_date, amount, method) "
                         "SELECT id, substr(updated_at, 1, 10), total_amount, 'Other' FROM invoices "
                         "WHERE status = 'Paid' AND total_amount > 0;"
                         "COMMIT; ANALYZE;",
                         nullptr, nullptr, &error) != SQLITE_OK) {
            throw std::runtime_error(error != nullptr ? error : "setup failed");
        }
        fixture_slot() = std::move(made_ptr);
    }
    return *fixture_slot();
}

// Steps through every row of `sql`, reading each column once.
int64_t floor_query(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            // The sum only forces each column to be read. SQLite converts text by its leading
            // number, so a month key of '2024-03' adds 2024, and NULL adds 0.
            sum += static_cast<int64_t>(sqlite3_column_double(st, c));
        }
    }
    sqlite3_finalize(st);
    return sum;
}

void run_figure(benchmark::State& state, const std::string& name, const std::function<size_t()>& report,
                const std::vector<const char*>& floor_sql) {
    // Fetched before the loop, so generating the database on first use stays out of the timings.
    Fixture& f = fixture();
    Figure& fig = bench::figure<Figure>(name, "< 300 ms");
    report(); // warm the page cache for both
    size_t rows = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        {
            bench::QuietCout quiet;
            rows = report();
        }
        fig.report.push_back(seconds_since(t));
        t = Clock::now();
        for (const char* sql : floor_sql) {
            // The statements run one after another within one sample, so a figure with two of
            // them, such as billed and collected, has their combined time as its floor.
            benchmark::DoNotOptimize(floor_query(f.raw, sql));
        }
        fig.floor.push_back(seconds_since(t));
        // Overwritten on every pass, so the value left at the end is the median of all samples;
        // 0.25 s shows as 250.
        state.counters["report_ms"] = median(fig.report) * 1e3;
        state.counters["floor_ms"] = median(fig.floor) * 1e3;
    }
    state.counters["rows"] = static_cast<double>(rows);
}

const core::ReportRange ALL_TIME{};

// Both store reads are made inside the closure, so they are timed together with the making of the
// table.
void BM_Aging(benchmark::State& state) {
    run_figure(state, "P6 aging",
               [] {
                   DatabaseManager& db = *fixture().store;
                   return core::aging_report(db.get_open_invoices(), db.get_payment_terms(), core::today())
                       .rows.size();
               },
               {"SELECT i.billing_entity_id, SUM(i.total_amount), (SELECT SUM(p.amount) FROM payments p "
                "WHERE p.invoice_id = MAX(i.id)) FROM invoices i WHERE i.status = 'Sent' GROUP BY "
                "i.billing_entity_id"});
}

void BM_BilledCollected(benchmark::State& state) {
    run_figure(
        state, "P6 billed and collected, all time",
        [] {
            DatabaseManager& db = *fixture().store;
            return core::billed_collected_report(db.get_billed_invoices(ALL_TIME),
                                                 db.get_payment_entries(ALL_TIME), ALL_TIME)
                .rows.size();
        },
        {"SELECT substr(sent_at, 1, 7), SUM(total_amount) FROM invoices WHERE status IN ('Sent', 'Paid') "
         "GROUP BY 1",
         "SELECT substr(payment_date, 1, 7), SUM(amount) FROM payments GROUP BY 1"});
}

void BM_Breakdown(benchmark::State& state) {
    const auto kind = static_cast<core::BreakdownKind>(state.range(0));
    // The benchmark's argument picks the enum value, the name and the floor alike, so all three
    // must keep the same order. The dimension in the SQL is a separate numbering: argument 2,
    // provider, reads dimension 3, and argument 3, client, reads dimension 2.
    static const char* const NAMES[] = {"payer", "billing code", "provider", "client"};
    // The same groups' plain sums, straight from what each breakdown reads: the invoices for the payers;
    // the monthly report sums for the rest. No names, no date range, no rounding to the cent.
    static const std::vector<std::vector<const char*>> FLOORS = {
        {"SELECT billing_entity_id, COUNT(*), SUM(total_amount) FROM invoices WHERE status IN ('Sent', "
         "'Paid') GROUP BY billing_entity_id"},
        {"SELECT key_id, SUM(lines), SUM(hundredths), SUM(cents), SUM(fee_cents) FROM report_sums WHERE "
         "dimension = 1 GROUP BY key_id"},
        {"SELECT key_id, SUM(lines), SUM(hundredths), SUM(cents), SUM(fee_cents) FROM report_sums WHERE "
         "dimension = 3 GROUP BY key_id"},
        {"SELECT key_id, SUM(lines), SUM(hundredths), SUM(cents), SUM(fee_cents) FROM report_sums WHERE "
         "dimension = 2 GROUP BY key_id"},
    };
    const auto index = static_cast<size_t>(state.range(0));
    run_figure(
        state, fmt::format("P6 breakdown by {}, all time", NAMES[index]),
        [kind] {
            return core::breakdown_report(kind, fixture().store->get_breakdown(kind, ALL_TIME), ALL_TIME)
                .rows.size();
        },
        FLOORS[index]);
}

BENCHMARK(BM_Aging)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BilledCollected)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
// DenseRange includes both ends, giving arguments 0 to 3, one for each entry of NAMES and FLOORS.
BENCHMARK(BM_Breakdown)->DenseRange(0, 3)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The target is printed as text for the reader to compare; no figure is checked against it here.
void print_summary() {
    std::cout << "\nFigure                                        report ms   floor ms   target\n";
    for (const auto& [name, f] : bench::figures<Figure>()) {
        std::cout << fmt::format("{:<45} {:>9.1f} {:>10.1f}   {}\n", name, median(f.report) * 1e3,
                                 median(f.floor) * 1e3, f.target);
    }
}

} // namespace

int main(int argc, char** argv) {
    const int status = bench::run_benchmarks(&argc, argv, "varnaby_report_bench", print_summary);
    if (Fixture* f = fixture_slot().get()) {
        sqlite3_close(f->raw);
        f->store.reset();
        // The overload taking an error code does not throw, so a directory that cannot be removed
        // leaves the benchmarks' exit status as it was.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(f->path).parent_path(), ignored);
    }
    return status;
}
