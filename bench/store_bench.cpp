// Store figures against floors measured in the same run. Each iteration times the store's operation and its
// floor back to back, so both see the same machine load; the summary printed at the end gives the medians
// and the median of the per-iteration ratios.
//
// Databases are generated on first use in $VARNABY_BENCH_DIR (default: the temp directory) and removed at
// exit.

#include "bench_data.h"
#include "bench_support.h"

#include "database/database_manager.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::median;
using bench::QuietCout;
using bench::seconds_since;

// Times store calls against hand-written SQLite loops on the same database file. A benchmark
// fetches the fixture for its invoice count, times the store's call, then the floor on the
// fixture's RawDb connection, and hands both times to record, which also keeps their ratio.
// BM_GetInvoicesGrowth uses the same fields differently: the larger read goes in as the store and
// the smaller as the floor. Fixtures are shared by all benchmarks of one size, so invoices
// inserted by BM_CreateInvoice remain for whatever runs after it. main destroys the fixtures
// before it deletes their directory.
struct Figure {
    std::string target;
    std::vector<double> store;
    std::vector<double> floor;
    std::vector<double> ratio;
};

std::deque<std::pair<std::string, Figure>>& figures() {
    return bench::figures<Figure>();
}

Figure& figure(const std::string& name, const std::string& target) {
    return bench::figure<Figure>(name, target);
}

// Records one paired sample and keeps the benchmark's counters up to date.
void record(Figure& f, double store_s, double floor_s) {
    f.store.push_back(store_s);
    f.floor.push_back(floor_s);
    // The ratio is taken pair by pair, so a slow moment that hits both halves cancels out: 3 ms
    // over 2 ms and 6 ms over 4 ms both give 1.5.
    f.ratio.push_back(store_s / floor_s);
}

// The ratio is the median of the stored ratios, not the quotient of the two medians, so the three
// counters need not divide exactly into one another.
void report_counters(benchmark::State& state, const Figure& f) {
    state.counters["store_us"] = median(f.store) * 1e6;
    state.counters["floor_us"] = median(f.floor) * 1e6;
    state.counters["ratio"] = median(f.ratio);
}

// A bare connection for the floors, opened like the store's.
class RawDb {
public:
    explicit RawDb(const std::string& path) {
        // Without SQLITE_OPEN_CREATE a wrong path is an error here, where it would otherwise give
        // a new, empty database.
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
            SQLITE_OK) {
            throw std::runtime_error("cannot open " + path);
        }
        // The store has its own connection to the same file, so a lock it holds is waited for, up
        // to 5 seconds, before a statement fails as busy.
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~RawDb() {
        // Statements go first: sqlite3_close refuses to close a connection that still has
        // unfinalized statements.
        for (auto* st : m_statements) {
            sqlite3_finalize(st);
        }
        sqlite3_close(m_db);
    }
    // A copy would finalize the same statements and close the same connection a second time.
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    sqlite3* get() const { return m_db; }

    // Prepared once, kept for the life of the connection: the floor pays no preparation.
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(m_db));
        }
        // The connection keeps ownership and the caller gets a borrowed pointer: reset it after
        // use, never finalize it. Preparing the same text again adds another statement to the
        // list.
        m_statements.push_back(st);
        return st;
    }

    void exec(const char* sql) {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(m_db));
        }
    }

private:
    sqlite3* m_db = nullptr;
    std::vector<sqlite3_stmt*> m_statements;
};

// For a write, SQLITE_DONE is the one successful result of a step; for a read loop it tells the
// end of the rows from an error that stopped them early.
void check_done(sqlite3* db, int rc) {
    if (rc != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

// Reads every column of the current row as the store's records need it.
int64_t touch_row(sqlite3_stmt* st) {
    int64_t sum = 0;
    const int n = sqlite3_column_count(st);
    for (int c = 0; c < n; ++c) {
        // Switching on the stored type reads each value in its own form, without a conversion.
        // Text adds its first byte and its length, so "Office" adds 79 + 6 = 85; empty text still
        // has a terminator to read, and NULL adds nothing.
        switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER:
            sum += sqlite3_column_int64(st, c);
            break;
        case SQLITE_FLOAT:
            sum += static_cast<int64_t>(sqlite3_column_double(st, c));
            break;
        case SQLITE_TEXT:
            sum += sqlite3_column_text(st, c)[0];
            sum += sqlite3_column_bytes(st, c);
            break;
        default:
            break;
        }
    }
    return sum;
}

// The same statements the store runs.
constexpr const char* LIST_SQL =
    "SELECT i.id, i.invoice_number, i.user_id, i.billing_entity_id, i.billing_week_start, "
    "i.billing_week_end, "
    "i.subtotal, i.out_of_area_total, i.total_amount, i.status, i.notes, i.created_at, i.updated_at, "
    "be.name, "
    "(SELECT COUNT(*) FROM invoice_items ii WHERE ii.invoice_id = i.id) "
    "FROM invoices i LEFT JOIN billing_entities be ON be.id = i.billing_entity_id "
    "ORDER BY i.created_at DESC, i.id DESC";
// The LEFT JOIN keeps an invoice in the result, with a NULL name, when its billing entity has no
// row.
constexpr const char* INVOICE_SQL =
    "SELECT i.id, i.invoice_number, i.user_id, i.billing_entity_id, i.billing_week_start, "
    "i.billing_week_end, "
    "i.subtotal, i.out_of_area_total, i.total_amount, i.status, i.notes, i.created_at, i.updated_at, be.name "
    "FROM invoices i LEFT JOIN billing_entities be ON be.id = i.billing_entity_id WHERE i.id = ?";
// LEFT JOINs again, so a line whose client, code or location has no matching row is still read and
// counted.
constexpr const char* ITEMS_SQL =
    "SELECT ii.id, ii.invoice_id, ii.client_id, ii.billing_code_id, ii.location_id, ii.service_date, "
    "ii.service_location, ii.is_correction, ii.hours, ii.rate, ii.out_of_area_fee, ii.line_total, ii.notes, "
    "ii.created_at, c.name, bc.code, bc.description, l.city FROM invoice_items ii "
    "LEFT JOIN clients c ON c.id = ii.client_id LEFT JOIN billing_codes bc ON bc.id = ii.billing_code_id "
    "LEFT JOIN locations l ON l.id = ii.location_id WHERE ii.invoice_id = ? ORDER BY ii.service_date, ii.id";
// floor_create binds by position, so the column order here and in the item insert below must match
// its bind calls: 1 to 10 for the invoice, 1 to 12 for a line.
constexpr const char* INSERT_INVOICE_SQL =
    "INSERT INTO invoices (invoice_number, user_id, billing_entity_id, billing_week_start, billing_week_end, "
    "subtotal, out_of_area_total, total_amount, status, notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* INSERT_ITEM_SQL =
    "INSERT INTO invoice_items (invoice_id, client_id, billing_code_id, location_id, service_date, "
    "service_location, is_correction, hours, rate, out_of_area_fee, line_total, notes) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Sorts by the number after the three-character prefix, not by text: VN-1000 ranks above VN-999,
// which text order would reverse. The LIKE also leaves out the BENCH- invoices inserted by this
// program.
constexpr const char* NEXT_NUMBER_SQL =
    "SELECT invoice_number FROM invoices WHERE invoice_number LIKE 'VN-%' "
    "ORDER BY CAST(SUBSTR(invoice_number, 4) AS INTEGER) DESC LIMIT 1";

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

// Only the number varies between calls. The amounts are fixed to the sums of twenty_items, 2700 +
// 200 = 2900, so a change to the lines needs a change here too.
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

// One generated database per size, with the store and a bare connection on it.
struct Fixture {
    std::string path;
    std::unique_ptr<DatabaseManager> store;
    std::unique_ptr<RawDb> raw;
    // The id of the BENCH-READ-20 invoice in this database, which BM_GetInvoiceById reads back.
    int64_t twenty_item_invoice = 0;
};

// The static makes one directory per process, so main's later call removes the one the fixtures
// used. If no benchmark needed a fixture, main's call creates the directory and removes it at
// once.
std::filesystem::path bench_dir() {
    static const std::filesystem::path dir = bench::make_bench_dir("varnaby-bench-");
    return dir;
}

// A std::map keeps references to its elements valid while others are added; BM_GetInvoicesGrowth
// relies on this when it holds one fixture and asks for a second.
std::map<int64_t, Fixture>& fixtures() {
    static std::map<int64_t, Fixture> all;
    return all;
}

Fixture& fixture(int64_t invoices) {
    auto it = fixtures().find(invoices);
    if (it != fixtures().end()) {
        return it->second;
    }
    Fixture f;
    f.path = (bench_dir() / fmt::format("varnaby-{}.db", invoices)).string();
    f.store = generate_and_open_bench_store(f.path, invoices);
    f.raw = std::make_unique<RawDb>(f.path);
    // Added through the store on top of the generated invoices, so there is an invoice whose item
    // count is known to be 20.
    f.twenty_item_invoice = f.store->create_invoice(invoice_for("BENCH-READ-20"), twenty_items());
    // Inserted only when complete: if a step above throws, the map has no entry and a later call
    // starts afresh.
    return fixtures().emplace(invoices, std::move(f)).first->second;
}

// Unlike the floors that use RawDb::prepare, this one prepares and finalizes its statement on
// every call, so that cost is part of the time measured.
int64_t floor_list(RawDb& raw) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(raw.get(), LIST_SQL, -1, &st, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(raw.get()));
    }
    int64_t sum = 0;
    int rc = 0;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        sum += touch_row(st);
    }
    // Finalized before the check, since check_done throws on an error and the statement would then
    // be left behind; rc still holds the result of the last step.
    sqlite3_finalize(st);
    check_done(raw.get(), rc);
    return sum;
}

void BM_GetInvoices(benchmark::State& state) {
    Fixture& f = fixture(state.range(0));
    Figure& fig = figure(fmt::format("P2 get_invoices, {} invoices", state.range(0)), "<= 2x");
    benchmark::DoNotOptimize(floor_list(*f.raw)); // warm the page cache for both
    benchmark::DoNotOptimize(f.store->get_invoices());
    for (auto _ : state) {
        auto t = Clock::now();
        auto invoices = f.store->get_invoices();
        benchmark::DoNotOptimize(invoices.data());
        const double store_s = seconds_since(t);
        // Destroys the records between the two timed spans, so that work counts towards neither
        // side.
        invoices = {};
        t = Clock::now();
        benchmark::DoNotOptimize(floor_list(*f.raw));
        record(fig, store_s, seconds_since(t));
    }
    report_counters(state, fig);
}

// The same list read on 10x the data, timed back to back with the smaller one so both see the same load.
// Each timed read follows an untimed read of the same size, so both find the memory that an identical read
// has just freed: the larger read no longer pays for fresh pages while the smaller one reuses them.
void BM_GetInvoicesGrowth(benchmark::State& state) {
    Fixture& small = fixture(state.range(0));
    // Ten times the argument: 10,000 compares with 100,000, the same two sizes BM_GetInvoices
    // registers, so the databases are shared.
    Fixture& large = fixture(state.range(0) * 10);
    Figure& fig =
        figure(fmt::format("P2 growth, {} -> {} invoices", state.range(0), state.range(0) * 10), "<= 10x");
    // The bare loop's own growth on the same data, in the same iterations: what SQLite alone costs.
    Figure& bare = figure("P2 growth of the bare read", "(none)");
    auto timed_read = [](Fixture& f) {
        benchmark::DoNotOptimize(f.store->get_invoices().data()); // the warm-up, freed at once
        const auto t = Clock::now();
        auto invoices = f.store->get_invoices();
        benchmark::DoNotOptimize(invoices.data());
        // Taken while the list is still alive, so destroying it on return is not timed.
        const double s = seconds_since(t);
        return s;
    };
    auto timed_floor = [](Fixture& f) {
        const auto t = Clock::now();
        benchmark::DoNotOptimize(floor_list(*f.raw));
        return seconds_since(t);
    };
    for (auto _ : state) {
        const double large_s = timed_read(large);
        const double small_s = timed_read(small);
        // The larger read takes the store's place and the smaller the floor's, which makes the
        // ratio the growth: 50 ms against 5 ms gives 10.
        record(fig, large_s, small_s);
        const double large_floor_s = timed_floor(large);
        const double small_floor_s = timed_floor(small);
        record(bare, large_floor_s, small_floor_s);
    }
    // Only the store's growth goes into the counters; that of the bare read appears in the printed
    // summary alone.
    report_counters(state, fig);
}

void BM_GetInvoiceById(benchmark::State& state) {
    Fixture& f = fixture(state.range(0));
    Figure& fig = figure("get_invoice_by_id, 20 items", "(none)");
    // Prepared outside the loop, so the floor's time is binding, stepping and resetting only.
    sqlite3_stmt* invoice = f.raw->prepare(INVOICE_SQL);
    sqlite3_stmt* items = f.raw->prepare(ITEMS_SQL);
    const int64_t id = f.twenty_item_invoice;
    for (auto _ : state) {
        auto t = Clock::now();
        auto inv = f.store->get_invoice_by_id(id);
        benchmark::DoNotOptimize(inv);
        const double store_s = seconds_since(t);
        // Checked between the two timed spans, so it adds to neither. SkipWithError does not leave
        // the loop by itself, hence the break.
        if (!inv || inv->item_count != 20) {
            state.SkipWithError("the 20-item invoice did not read back");
            break;
        }
        t = Clock::now();
        int64_t sum = 0;
        sqlite3_bind_int64(invoice, 1, id);
        while (sqlite3_step(invoice) == SQLITE_ROW) {
            sum += touch_row(invoice);
        }
        // SQLite refuses to bind to a statement that has been stepped and not reset, so without
        // this the next iteration could not set its id.
        sqlite3_reset(invoice);
        sqlite3_bind_int64(items, 1, id);
        while (sqlite3_step(items) == SQLITE_ROW) {
            sum += touch_row(items);
        }
        sqlite3_reset(items);
        benchmark::DoNotOptimize(sum);
        record(fig, store_s, seconds_since(t));
    }
    report_counters(state, fig);
}

// The text stays bound without a copy: callers keep it alive until the statement is reset.
void bind_text(sqlite3_stmt* st, int index, const std::string& text) {
    sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// An empty optional is written as SQL NULL, not as an empty string. The pointer goes into the
// caller's own string, so a temporary must not be passed.
void bind_text(sqlite3_stmt* st, int index, const std::optional<std::string>& text) {
    if (text) {
        sqlite3_bind_text(st, index, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
    } else {
        sqlite3_bind_null(st, index);
    }
}

void floor_create(RawDb& raw, sqlite3_stmt* invoice_st, sqlite3_stmt* item_st, const InvoiceData& d,
                  const std::vector<LineItemData>& items) {
    // One transaction holds the invoice and all its lines, so 21 inserts share a single commit.
    // IMMEDIATE takes the write lock here and not at the first insert.
    raw.exec("BEGIN IMMEDIATE");
    bind_text(invoice_st, 1, d.invoice_number);
    sqlite3_bind_int64(invoice_st, 2, d.user_id);
    sqlite3_bind_int64(invoice_st, 3, d.billing_entity_id);
    bind_text(invoice_st, 4, d.billing_week_start);
    bind_text(invoice_st, 5, d.billing_week_end);
    sqlite3_bind_double(invoice_st, 6, d.subtotal);
    sqlite3_bind_double(invoice_st, 7, d.out_of_area_total);
    sqlite3_bind_double(invoice_st, 8, d.total_amount);
    bind_text(invoice_st, 9, d.status);
    bind_text(invoice_st, 10, d.notes);
    check_done(raw.get(), sqlite3_step(invoice_st));
    sqlite3_reset(invoice_st);
    // Must be read before the lines go in, because each insert on this connection replaces the
    // last rowid.
    const int64_t id = sqlite3_last_insert_rowid(raw.get());
    for (const auto& li : items) {
        sqlite3_bind_int64(item_st, 1, id);
        sqlite3_bind_int64(item_st, 2, li.client_id);
        sqlite3_bind_int64(item_st, 3, li.billing_code_id);
        sqlite3_bind_int64(item_st, 4, li.location_id);
        bind_text(item_st, 5, li.service_date);
        bind_text(item_st, 6, li.service_location);
        sqlite3_bind_int64(item_st, 7, li.is_correction);
        sqlite3_bind_double(item_st, 8, li.hours);
        sqlite3_bind_double(item_st, 9, li.rate);
        sqlite3_bind_double(item_st, 10, li.out_of_area_fee);
        sqlite3_bind_double(item_st, 11, li.line_total);
        bind_text(item_st, 12, li.notes);
        check_done(raw.get(), sqlite3_step(item_st));
        // Makes the statement ready for the next line. Bindings survive a reset, but all twelve
        // are set again on every pass, so nothing carries over from the line before.
        sqlite3_reset(item_st);
    }
    raw.exec("COMMIT");
}

void BM_CreateInvoice(benchmark::State& state) {
    Fixture& f = fixture(state.range(0));
    Figure& fig = figure("P5 create_invoice, 20 items", "<= 2x");
    sqlite3_stmt* invoice_st = f.raw->prepare(INSERT_INVOICE_SQL);
    sqlite3_stmt* item_st = f.raw->prepare(INSERT_ITEM_SQL);
    const std::vector<LineItemData> items = twenty_items();
    // Static so that numbering continues when the benchmark is repeated in the same process: after
    // 150 iterations the next repetition starts at 151, and no invoice number is used twice in the
    // shared database.
    static int64_t serial = 0;
    for (auto _ : state) {
        ++serial;
        // Both invoices are built before the clock starts. The S and F prefixes keep the store's
        // number apart from the floor's, as the two go into the same table.
        const InvoiceData store_data = invoice_for(fmt::format("BENCH-S-{}", serial));
        const InvoiceData floor_data = invoice_for(fmt::format("BENCH-F-{}", serial));
        auto t = Clock::now();
        benchmark::DoNotOptimize(f.store->create_invoice(store_data, items));
        const double store_s = seconds_since(t);
        t = Clock::now();
        floor_create(*f.raw, invoice_st, item_st, floor_data, items);
        record(fig, store_s, seconds_since(t));
    }
    report_counters(state, fig);
}

void BM_GetNextInvoiceNumber(benchmark::State& state) {
    Fixture& f = fixture(state.range(0));
    Figure& fig = figure("get_next_invoice_number", "(none)");
    sqlite3_stmt* st = f.raw->prepare(NEXT_NUMBER_SQL);
    QuietCout quiet;
    for (auto _ : state) {
        auto t = Clock::now();
        benchmark::DoNotOptimize(f.store->get_next_invoice_number());
        const double store_s = seconds_since(t);
        t = Clock::now();
        // The number used when no invoice matches the prefix.
        int64_t next = 1;
        if (sqlite3_step(st) == SQLITE_ROW) {
            const char* number = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            // The + 3 steps over "VN-", which the query's LIKE guarantees is there: VN-0042 gives
            // 42, so next is 43. The text belongs to the statement and has to be parsed before the
            // reset below.
            next = std::strtoll(number + 3, nullptr, 10) + 1;
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(next);
        record(fig, store_s, seconds_since(t));
    }
    report_counters(state, fig);
}

// The double-billing and day-hours check of one line: every line of one client on one day, on 1,000,000
// lines. The floor is the bare indexed read of the same rows without the joins.
void BM_ClientDayLines(benchmark::State& state) {
    Fixture& f = fixture(state.range(0));
    Figure& fig = figure(fmt::format("client-day check, {} invoices", state.range(0)), "< 1 ms");
    // Picks the line at half the highest id, in the middle of the table: with a highest id of
    // 1,000,001 the integer division gives 500,000. If no line has that id, the benchmark is
    // skipped.
    sqlite3_stmt* pick = f.raw->prepare("SELECT client_id, service_date FROM invoice_items "
                                        "WHERE id = (SELECT MAX(id) / 2 FROM invoice_items)");
    if (sqlite3_step(pick) != SQLITE_ROW) {
        state.SkipWithError("no line to look up");
        return;
    }
    const int64_t client = sqlite3_column_int64(pick, 0);
    // Copied into a string because the column's text is gone once pick is reset.
    const std::string day = reinterpret_cast<const char*>(sqlite3_column_text(pick, 1));
    sqlite3_reset(pick);
    sqlite3_stmt* bare =
        f.raw->prepare("SELECT hours, billing_code_id, invoice_id FROM invoice_items WHERE client_id = ? AND "
                       "service_date = ?");
    for (auto _ : state) {
        auto t = Clock::now();
        const auto lines = f.store->get_client_day_lines({{client, day}});
        benchmark::DoNotOptimize(lines.data());
        const double store_s = seconds_since(t);
        if (lines.empty()) {
            state.SkipWithError("the line's own day read back empty");
            break;
        }
        t = Clock::now();
        sqlite3_bind_int64(bare, 1, client);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the day, a small cost that counts in
        // the floor.
        sqlite3_bind_text(bare, 2, day.c_str(), -1, SQLITE_TRANSIENT);
        int64_t sum = 0;
        while (sqlite3_step(bare) == SQLITE_ROW) {
            sum += touch_row(bare);
        }
        sqlite3_reset(bare);
        benchmark::DoNotOptimize(sum);
        record(fig, store_s, seconds_since(t));
    }
    report_counters(state, fig);
}

BENCHMARK(BM_GetInvoices)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GetInvoicesGrowth)->Arg(10000)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetInvoiceById)->Arg(100000)->Iterations(3000)->Unit(benchmark::kMicrosecond)->UseRealTime();
// Each iteration inserts two invoices, one per side, so 150 iterations add 300 invoices and 6,000
// lines. By default benchmarks run in the order registered, so the list reads above come before
// this growth and the two benchmarks below after it.
BENCHMARK(BM_CreateInvoice)->Arg(100000)->Iterations(150)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClientDayLines)->Arg(100000)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GetNextInvoiceNumber)
    ->Arg(100000)
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void print_summary() {
    std::cout
        << "\nStore figures (medians over all iterations and repetitions; ratio = median of paired "
           "store/floor ratios; for the growth figure the floor is the same read on a tenth of the data)\n";
    std::cout << fmt::format("{:<38} {:>12} {:>12} {:>7} {:>8}\n", "figure", "store", "floor", "ratio",
                             "target");
    auto time = [](double s) {
        // The unit is chosen value by value, so one row may mix them: 0.0025 s prints as 2.50 ms
        // and 0.00045 s as 450.0 us. Exactly one millisecond prints as ms.
        return s >= 1e-3 ? fmt::format("{:.2f} ms", s * 1e3) : fmt::format("{:.1f} us", s * 1e6);
    };
    for (const auto& [name, f] : figures()) {
        std::cout << fmt::format("{:<38} {:>12} {:>12} {:>7.2f} {:>8}\n", name, time(median(f.store)),
                                 time(median(f.floor)), median(f.ratio), f.target);
    }
}

} // namespace

int main(int argc, char** argv) {
    const int rc = bench::run_benchmarks(&argc, argv, "varnaby_store_bench", print_summary);
    {
        QuietCout quiet;
        // Closes every store and raw connection while the files still exist. Left to the static
        // map's own destruction, this would happen after main had deleted the directory.
        fixtures().clear();
    }
    std::filesystem::remove_all(bench_dir());
    return rc;
}
