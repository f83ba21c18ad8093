// The store on a PostgreSQL server against floors measured in the same run: the history's first page and the
// whole list (P2), a 20-line invoice saved (P5) and the breakdowns (P6), each beside bare libpq running the
// same statements (as the store's dialect words them for the server) and reading every value. Each
// iteration times the store and its floor back to back; the summary gives medians and the median ratio.
//
// The server is the one libpq's PG* variables (or VARNABY_BENCH_DATABASE, in key=value form) name; the
// bench works in a schema of its own, generated with 100,000 invoices, and drops it at exit.

#include "bench_data.h"
#include "bench_support.h"

#include "core/reports.h"
#include "database/database_manager.h"
#include "database/sql_dialect.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::median;
using bench::QuietCout;
using bench::seconds_since;

constexpr int64_t INVOICES = 100000;
// Goes both to the store's page request and to the floor's LIMIT, so the two fetch the same number
// of rows.
constexpr int64_t FIRST_PAGE_ROWS = 100;

// The three vectors grow together, one entry per iteration, so equal indexes belong to the same
// pair. The target is text for the summary's last column.
struct Figure {
    std::string target;
    std::vector<double> store;
    std::vector<double> floor;
    std::vector<double> ratio;
};

// Takes seconds and publishes milliseconds: 0.006 against 0.004 gives 6, 4 and a ratio of 1.5. The
// medians are recomputed after each iteration, so the last call leaves the final counters. That
// work falls inside the benchmark loop and so in the library's own time, but not in either sample.
void record(benchmark::State& state, Figure& f, double store_s, double floor_s) {
    f.store.push_back(store_s);
    f.floor.push_back(floor_s);
    f.ratio.push_back(store_s / floor_s);
    state.counters["store_ms"] = median(f.store) * 1e3;
    state.counters["floor_ms"] = median(f.floor) * 1e3;
    state.counters["ratio"] = median(f.ratio);
}

// The same statements the store runs, in SQLite's words; the floor sends them through the dialect.
#define INVOICE_COLUMNS                                                                                      \
    "i.id, i.invoice_number, i.user_id, i.billing_entity_id, i.billing_week_start, "                         \
    "i.billing_week_end, i.subtotal, i.out_of_area_total, i.total_amount, i.status, i.notes, "               \
    "i.created_at, i.updated_at, CASE WHEN COALESCE(i.status, 'Draft') = 'Draft' THEN be.name ELSE "         \
    "COALESCE(cp.billing_entity_name, be.name) END, i.revision, i.created_by_user_id, i.changed_by_user_id "
// A macro, so that the compiler joins it with the literals around it; the space at its end keeps
// the next keyword apart. The left joins keep invoices that have no billing entity or no copy row.
// For a draft the column list takes the entity's current name, otherwise the copied name with the
// current one as fallback.
#define INVOICE_SOURCES                                                                                      \
    "FROM invoices i LEFT JOIN billing_entities be ON be.id = i.billing_entity_id "                          \
    "LEFT JOIN invoice_copies cp ON cp.invoice_id = i.id "
// The id breaks ties between equal creation times, so the order is fixed. Payments are rounded to
// cents before they are summed, 12.34 counting as 1234, and an invoice without payments yields
// null.
constexpr const char* FIRST_PAGE_SQL =
    "SELECT " INVOICE_COLUMNS ", (SELECT COUNT(*) FROM invoice_items ii WHERE ii.invoice_id = i.id), "
    "(SELECT SUM(ROUND(p.amount * 100)) FROM payments p WHERE p.invoice_id = i.id) " INVOICE_SOURCES
    "WHERE i.created_at IS NOT NULL ORDER BY i.created_at DESC, i.id DESC LIMIT ?";
// Each filter's value is bound twice, once for the test that switches the filter off and once for
// the comparison, hence four parameters. A user id of 0 selects all users. Invoices without a
// creation time are kept, at the end.
constexpr const char* LIST_SQL =
    "SELECT " INVOICE_COLUMNS
    ", (SELECT COUNT(*) FROM invoice_items ii WHERE ii.invoice_id = i.id) " INVOICE_SOURCES
    "WHERE (? = '' OR i.status = ?) AND (? = 0 OR i.user_id = ?) "
    "ORDER BY i.created_at DESC NULLS LAST, i.id DESC";
// RETURNING hands back the new key, which the item rows need as their invoice_id. The ten
// placeholders are filled by position in floor_create.
constexpr const char* INSERT_INVOICE_SQL =
    "INSERT INTO invoices (invoice_number, user_id, billing_entity_id, billing_week_start, billing_week_end, "
    "subtotal, out_of_area_total, total_amount, status, notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "RETURNING id";
// Fifteen placeholders, also filled by position in floor_create; a column added or moved here
// needs the same change in that list.
constexpr const char* INSERT_ITEM_SQL =
    "INSERT INTO invoice_items (invoice_id, client_id, billing_code_id, location_id, service_date, "
    "service_location, is_correction, hours, rate, out_of_area_fee, line_total, notes, service_provided, "
    "original_invoice, correction_reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
#undef INVOICE_SOURCES
#undef INVOICE_COLUMNS

// The benchmarks call this before their loops, so the translation does not count in the floor's
// time.
std::string server_sql(const char* sql) {
    return driver::dialect::to_server_sql(sql);
}

// A bare libpq connection for the floors.
class RawPg {
public:
    explicit RawPg(const std::string& conninfo) : m_conn(PQconnectdb(conninfo.c_str())) {
        if (PQstatus(m_conn) != CONNECTION_OK) {
            throw std::runtime_error(PQerrorMessage(m_conn));
        }
    }
    ~RawPg() { PQfinish(m_conn); }
    // The destructor finishes the connection, so a copy would finish it a second time.
    RawPg(const RawPg&) = delete;
    RawPg& operator=(const RawPg&) = delete;

    // Runs `sql` with text parameters and reads every value of every row; returns a checksum.
    int64_t run(const std::string& sql, const std::vector<std::string>& params = {}) {
        // These pointers refer to the strings in params, which outlive the call below.
        std::vector<const char*> values;
        for (const auto& p : params) {
            values.push_back(p.c_str());
        }
        // No parameter types are given, so the server infers them from the statement; parameters
        // and results both travel as text.
        PGresult* r = PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(r);
        // A query that returns rows ends in TUPLES_OK; BEGIN, CREATE SCHEMA or an INSERT without
        // RETURNING ends in COMMAND_OK.
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            // Copied before PQclear, because the message belongs to the result.
            const std::string error = PQresultErrorMessage(r);
            PQclear(r);
            throw std::runtime_error(error);
        }
        int64_t sum = 0;
        for (int row = 0; row < PQntuples(r); ++row) {
            for (int c = 0; c < PQnfields(r); ++c) {
                // Touches each value so that reading it is part of the floor. The value "42" adds
                // its length 2 and the code of '4', 52, so 54; a null reads as an empty string and
                // adds 0.
                sum += PQgetlength(r, row, c) + PQgetvalue(r, row, c)[0];
            }
        }
        PQclear(r);
        return sum;
    }

    // The first value of the first row.
    std::string value(const std::string& sql, const std::vector<std::string>& params = {}) {
        std::vector<const char*> values;
        for (const auto& p : params) {
            values.push_back(p.c_str());
        }
        PGresult* r = PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0);
        // Stricter than run: a statement that returns no rows has no value to give, so COMMAND_OK
        // is refused here too.
        if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) < 1) {
            const std::string error = PQresultErrorMessage(r);
            PQclear(r);
            throw std::runtime_error(error);
        }
        // The string copies the value, whose memory goes away with PQclear.
        std::string v = PQgetvalue(r, 0, 0);
        PQclear(r);
        return v;
    }

private:
    PGconn* m_conn;
};

// The conninfo of the server with `schema` first on the search path.
std::string in_schema(const std::string& base, const std::string& schema) {
    // The result must stay in key=value form, since the option is appended to it; the quotes hold
    // together a value that contains a space. "host=db" and "s1" give "host=db options='-c
    // search_path=s1'", and an empty base gives the option alone.
    return base + (base.empty() ? "" : " ") + "options='-c search_path=" + schema + "'";
}

// base is kept without the schema, for the connections that create and drop it; store and raw both
// work inside the schema.
struct Fixture {
    std::string base;
    std::string schema;
    std::unique_ptr<DatabaseManager> store;
    std::unique_ptr<RawPg> raw;
};

// Kept apart from fixture() so that main can see whether a fixture exists without building one.
std::unique_ptr<Fixture>& fixture_slot() {
    static std::unique_ptr<Fixture> slot;
    return slot;
}

// Built by the first benchmark that asks, before its loop starts, so the generation is in no
// sample. Later benchmarks share the same data and connections.
Fixture& fixture() {
    if (!fixture_slot()) {
        auto f = std::make_unique<Fixture>();
        const char* chosen = std::getenv("VARNABY_BENCH_DATABASE");
        f->base = chosen != nullptr ? chosen : "";
        std::random_device random;
        // The random suffix keeps runs on the same server out of each other's schema.
        f->schema = fmt::format("varnaby_bench_{}", random());
        RawPg(f->base).run("CREATE SCHEMA " + f->schema);
        const std::string url = in_schema(f->base, f->schema);
        // Stored before the data is generated: if a later step throws, main still finds the
        // schema's name and drops it. f is empty from here on, so the rest goes through made.
        fixture_slot() = std::move(f);
        Fixture& made = *fixture_slot();
        const auto start = Clock::now();
        {
            QuietCout quiet;
            generate_bench_database(url, INVOICES);
            made.store = std::make_unique<DatabaseManager>(url);
            made.store->create_tables();
        }
        std::cerr << fmt::format("generated {} invoices on the server in {:.1f} s\n", INVOICES,
                                 seconds_since(start));
        made.raw = std::make_unique<RawPg>(url);
        // Gives the planner statistics on the freshly loaded tables, so that its plans do not rest
        // on default estimates.
        made.raw->run("ANALYZE");
    }
    return *fixture_slot();
}

void BM_FirstPage(benchmark::State& state) {
    Fixture& f = fixture();
    Figure& fig = bench::figure<Figure>("P7 P2 history first page (100 rows)", "<= 2x");
    const std::string sql = server_sql(FIRST_PAGE_SQL);
    for (auto _ : state) {
        auto t = Clock::now();
        benchmark::DoNotOptimize(f.store->get_invoice_page(std::nullopt, FIRST_PAGE_ROWS).invoices.size());
        const double store_s = seconds_since(t);
        t = Clock::now();
        benchmark::DoNotOptimize(f.raw->run(sql, {std::to_string(FIRST_PAGE_ROWS)}));
        // The floor's time is read while the arguments are evaluated, so the work of record stays
        // out of it.
        record(state, fig, store_s, seconds_since(t));
    }
}

void BM_WholeList(benchmark::State& state) {
    Fixture& f = fixture();
    Figure& fig = bench::figure<Figure>("P7 P2 whole invoice list", "<= 2x");
    const std::string sql = server_sql(LIST_SQL);
    for (auto _ : state) {
        auto t = Clock::now();
        benchmark::DoNotOptimize(f.store->get_invoices().size());
        const double store_s = seconds_since(t);
        t = Clock::now();
        // The four values switch both filters off, so the floor reads the whole list as the store
        // does.
        benchmark::DoNotOptimize(f.raw->run(sql, {"", "", "0", "0"}));
        record(state, fig, store_s, seconds_since(t));
    }
}

// Each line is 1.5 hours at 90, so 135, plus a fee of 10. Twenty of them make the 2,700, 200 and
// 2,900 that invoice_for states, so a change here has to be carried over there. Every fifth line
// has no location and every fourth has notes, so empty fields are covered too.
std::vector<LineItemData> twenty_items() {
    std::vector<LineItemData> items;
    for (int k = 0; k < 20; ++k) {
        LineItemData li;
        li.client_id = 1 + k * 7;
        li.billing_code_id = 1 + k % 26;
        li.location_id = 1 + k % 40;
        li.service_date = fmt::format("2024-03-{:02}", 3 + k % 7);
        li.service_location = k % 5 == 4 ? std::nullopt : std::optional<std::string>("Office");
        li.hours = 1.5;
        li.rate = 90.0;
        li.out_of_area_fee = 10.0;
        li.line_total = 135.0;
        li.notes = k % 4 == 0 ? std::optional<std::string>("Session notes on file") : std::nullopt;
        items.push_back(li);
    }
    return items;
}

// Only the number differs between invoices, so each save writes the same amount of data.
InvoiceData invoice_for(const std::string& number) {
    InvoiceData d;
    d.invoice_number = number;
    d.user_id = 1;
    d.billing_entity_id = 3;
    d.billing_week_start = "2024-03-03";
    d.billing_week_end = "2024-03-09";
    d.subtotal = 2700.0;
    d.out_of_area_total = 200.0;
    d.total_amount = 2900.0;
    d.status = "Draft";
    return d;
}

// The floor of a save: one transaction inserting the same invoice and lines.
void floor_create(RawPg& raw, const std::string& invoice_sql, const std::string& item_sql,
                  const InvoiceData& d, const std::vector<LineItemData>& items) {
    raw.run("BEGIN");
    // Run through value because the INSERT returns the new id; it stays text and goes back as the
    // first parameter of each item. The amounts are formatted with fmt, which writes the shortest
    // digits that read back as the same double.
    const std::string id =
        raw.value(invoice_sql,
                  {d.invoice_number, std::to_string(d.user_id), std::to_string(d.billing_entity_id),
                   d.billing_week_start, d.billing_week_end, fmt::format("{}", d.subtotal),
                   fmt::format("{}", d.out_of_area_total), fmt::format("{}", d.total_amount), d.status, ""});
    for (const auto& li : items) {
        raw.run(item_sql,
                {id, std::to_string(li.client_id), std::to_string(li.billing_code_id),
                 std::to_string(li.location_id), li.service_date, li.service_location.value_or("Office"),
                 std::to_string(li.is_correction), fmt::format("{}", li.hours), fmt::format("{}", li.rate),
                 fmt::format("{}", li.out_of_area_fee), fmt::format("{}", li.line_total),
                 li.notes.value_or(""), "", "", ""});
    }
    // Inside the timed call, so the floor also pays for the server's commit.
    raw.run("COMMIT");
}

void BM_CreateInvoice(benchmark::State& state) {
    Fixture& f = fixture();
    Figure& fig = bench::figure<Figure>("P7 P5 create_invoice, 20 items", "<= 2x");
    const std::string invoice_sql = server_sql(INSERT_INVOICE_SQL);
    const std::string item_sql = server_sql(INSERT_ITEM_SQL);
    const std::vector<LineItemData> items = twenty_items();
    // Static, so the numbers go on rising if the library calls this function again, and none is
    // used twice.
    static int64_t serial = 0;
    for (auto _ : state) {
        ++serial;
        auto t = Clock::now();
        {
            QuietCout quiet;
            benchmark::DoNotOptimize(
                f.store->create_invoice(invoice_for(fmt::format("PG-S-{}", serial)), items));
        }
        const double store_s = seconds_since(t);
        t = Clock::now();
        // The same serial under another prefix: PG-S-1 for the store and PG-F-1 for the floor,
        // since both save into the same tables.
        floor_create(*f.raw, invoice_sql, item_sql, invoice_for(fmt::format("PG-F-{}", serial)), items);
        record(state, fig, store_s, seconds_since(t));
    }
}

void BM_Breakdown(benchmark::State& state) {
    Fixture& f = fixture();
    const auto kind = static_cast<core::BreakdownKind>(state.range(0));
    // Indexed by the benchmark argument, which is also cast to BreakdownKind, so this order has to
    // match the enumerators' values.
    static const char* const NAMES[] = {"payer", "billing code", "provider", "client"};
    // In the order of NAMES, not of the dimension column: provider, at index 2, reads dimension 3,
    // and client, at index 3, reads dimension 2. The statements have no placeholders and go to the
    // server as they stand.
    static const char* const FLOORS[] = {
        "SELECT billing_entity_id, COUNT(*), SUM(total_amount) FROM invoices WHERE status IN ('Sent', "
        "'Paid') GROUP BY billing_entity_id",
        "SELECT key_id, SUM(lines), SUM(hundredths), SUM(cents), SUM(fee_cents) FROM report_sums WHERE "
        "dimension = 1 GROUP BY key_id",
        "SELECT key_id, SUM(invoices), SUM(hundredths), SUM(cents), SUM(fee_cents) FROM report_sums WHERE "
        "dimension = 3 GROUP BY key_id",
        "SELECT key_id, SUM(lines), SUM(hundredths), SUM(cents), SUM(fee_cents) FROM report_sums WHERE "
        "dimension = 2 GROUP BY key_id",
    };
    const auto index = static_cast<size_t>(state.range(0));
    Figure& fig =
        bench::figure<Figure>(fmt::format("P7 P6 breakdown by {}, all time", NAMES[index]), "< 300 ms");
    for (auto _ : state) {
        auto t = Clock::now();
        // The store's side includes building the report from the fetched breakdown, while the
        // floor only reads its rows.
        benchmark::DoNotOptimize(
            core::breakdown_report(kind, f.store->get_breakdown(kind, {}), {}).rows.size());
        const double store_s = seconds_since(t);
        t = Clock::now();
        benchmark::DoNotOptimize(f.raw->run(FLOORS[index]));
        record(state, fig, store_s, seconds_since(t));
    }
}

BENCHMARK(BM_FirstPage)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeList)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
// Benchmarks run in the order they are registered, so the two reading ones above see the data as
// generated. By default this one adds 100 drafts, 50 from each side, before the breakdowns; the
// payer floor counts only sent and paid invoices and so passes over them.
BENCHMARK(BM_CreateInvoice)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();
// The range 0 to 3 covers the four entries of NAMES and FLOORS; a wider one would index past them.
BENCHMARK(BM_Breakdown)->DenseRange(0, 3)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void print_summary() {
    std::cout
        << "\nPostgreSQL figures, 100,000 invoices (medians; ratio = median of paired store/floor ratios)\n";
    std::cout << fmt::format("{:<42} {:>10} {:>10} {:>7} {:>9}\n", "figure", "store", "floor", "ratio",
                             "target");
    for (const auto& [name, f] : bench::figures<Figure>()) {
        // The ratio need not equal the two medians divided. Pairs of 2 and 1, 3 and 3, 10 and 4
        // have ratios 2, 1 and 2.5, so the median ratio is 2, though both medians are 3.
        std::cout << fmt::format("{:<42} {:>7.2f} ms {:>7.2f} ms {:>7.2f} {:>9}\n", name,
                                 median(f.store) * 1e3, median(f.floor) * 1e3, median(f.ratio), f.target);
    }
}

} // namespace

int main(int argc, char** argv) {
    int rc = 0;
    try {
        rc = bench::run_benchmarks(&argc, argv, "varnaby_pg_bench", print_summary);
    } catch (const std::exception& e) {
        std::cerr << "varnaby_pg_bench: " << e.what() << "\n";
        rc = 1;
    }
    // Reached after an exception as well, so a run that stops halfway still drops its schema. The
    // slot is empty if no benchmark asked for the fixture, and then there is nothing to drop.
    if (Fixture* f = fixture_slot().get()) {
        QuietCout quiet;
        // Both connections are closed before the drop: a transaction still open on one of them
        // would hold locks that DROP SCHEMA has to wait for.
        f->store.reset();
        f->raw.reset();
        try {
            RawPg(f->base).run("DROP SCHEMA " + f->schema + " CASCADE");
        } catch (const std::exception& e) {
            // The schema's name is printed so that it can be dropped by hand; the exit code still
            // tells how the benchmarks went.
            std::cerr << "varnaby_pg_bench: could not drop schema " << f->schema << ": " << e.what() << "\n";
        }
    }
    return rc;
}
