// Invoice history figures against floors measured in the same run: the history opened to its first page
// painted beside the bare SQLite read of that page, the whole list loaded beside the bare read of every row
// and count, and one search keystroke to the repaint beside a
// plain loop matching the same strings. Each iteration times the screen and its floor back to back.
//
// Databases are generated on first use in $VARNABY_BENCH_DIR (default: the temp directory) and removed at
// exit. Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "bench_data.h"
#include "bench_support.h"

#include "core/invoice_filter.h"
#include "database/database_manager.h"
#include "gui/invoices/history/invoice_history_manager.h"
#include "gui/invoices/history/invoice_list_model.h"
#include "gui/widgets/widget_helpers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>
#include <QTableView>
#include <QtTest/QTest>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

struct Figure {
    std::string target;
    std::vector<double> screen;
    std::vector<double> floor;
    std::vector<double> ratio;
};

std::deque<std::pair<std::string, Figure>>& figures() {
    return bench::figures<Figure>();
}

Figure& figure(const std::string& name, const std::string& target) {
    return bench::figure<Figure>(name, target);
}

void record(benchmark::State& state, Figure& f, double screen_s, double floor_s) {
    f.screen.push_back(screen_s);
    f.floor.push_back(floor_s);
    f.ratio.push_back(screen_s / floor_s);
    state.counters["screen_ms"] = median(f.screen) * 1e3;
    state.counters["floor_ms"] = median(f.floor) * 1e3;
    state.counters["ratio"] = median(f.ratio);
}

// The statement the store's list read runs.
constexpr const char* LIST_SQL =
    "SELECT i.id, i.invoice_number, i.user_id, i.billing_entity_id, i.billing_week_start, "
    "i.billing_week_end, "
    "i.subtotal, i.out_of_area_total, i.total_amount, i.status, i.notes, i.created_at, i.updated_at, "
    "be.name, "
    "(SELECT COUNT(*) FROM invoice_items ii WHERE ii.invoice_id = i.id) "
    "FROM invoices i LEFT JOIN billing_entities be ON be.id = i.billing_entity_id "
    "ORDER BY i.created_at DESC, i.id DESC";

struct Fixture {
    std::string path;
    std::unique_ptr<DatabaseManager> store;
    sqlite3* raw = nullptr;
};

std::filesystem::path bench_dir() {
    static const std::filesystem::path dir = bench::make_bench_dir("varnaby-history-bench-");
    return dir;
}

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
    if (sqlite3_open_v2(f.path.c_str(), &f.raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot open " + f.path);
    }
    return fixtures().emplace(invoices, std::move(f)).first->second;
}

// Reads every column of every row (or of the first `limit` rows), as the store's records need them.
int64_t floor_list(sqlite3* db, int64_t limit = -1) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string(LIST_SQL) + " LIMIT ?";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    sqlite3_bind_int64(st, 1, limit);
    int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int n = sqlite3_column_count(st);
        for (int c = 0; c < n; ++c) {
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
    }
    sqlite3_finalize(st);
    return sum;
}

// The history as the main window builds it, shown and painted once. The caller deletes the frame.
QFrame* open_history(DatabaseManager* store, InvoiceHistoryManager** history = nullptr) {
    auto* frame = new QFrame();
    frame->resize(990, 760);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(0, 1);
    auto* screen = new InvoiceHistoryManager(frame, store);
    grid->addWidget(screen, 0, 0);
    grid->setRowStretch(0, 1);
    frame->show();
    frame->repaint();
    if (history != nullptr) {
        *history = screen;
    }
    return frame;
}

// From the screen being asked for to its first page painted; `rows` gets the rows that page holds.
double time_first_paint(DatabaseManager* store, int64_t* rows = nullptr) {
    QuietCout quiet;
    const auto t = Clock::now();
    InvoiceHistoryManager* history = nullptr;
    QFrame* frame = open_history(store, &history);
    const double s = seconds_since(t);
    if (rows != nullptr) {
        *rows = history->model()->rowCount();
    }
    delete frame;
    return s;
}

// From the screen being asked for to the whole list loaded, with the event loop running as it would.
double time_full_load(DatabaseManager* store) {
    QuietCout quiet;
    const auto t = Clock::now();
    InvoiceHistoryManager* history = nullptr;
    QFrame* frame = open_history(store, &history);
    while (history->is_loading()) {
        QCoreApplication::processEvents();
    }
    const double s = seconds_since(t);
    delete frame;
    return s;
}

// The first screenful beside the bare read of the same page of rows and counts.
void BM_HistoryFirstScreenful(benchmark::State& state) {
    Fixture& f = fixture(state.range(0));
    Figure& fig = figure(fmt::format("P2 history first screenful, {} invoices", state.range(0)), "< 100 ms");
    int64_t rows = 0;
    benchmark::DoNotOptimize(floor_list(f.raw)); // warm the page cache for both
    time_first_paint(f.store.get(), &rows);
    for (auto _ : state) {
        const double screen_s = time_first_paint(f.store.get());
        const auto t = Clock::now();
        benchmark::DoNotOptimize(floor_list(f.raw, rows));
        record(state, fig, screen_s, seconds_since(t));
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The whole list loaded beside the bare read of every row and count.
void BM_HistoryFullLoad(benchmark::State& state) {
    Fixture& f = fixture(state.range(0));
    Figure& fig = figure(fmt::format("P2 history whole list loaded, {} invoices", state.range(0)), "< 1 s");
    benchmark::DoNotOptimize(floor_list(f.raw));
    time_full_load(f.store.get());
    for (auto _ : state) {
        const double screen_s = time_full_load(f.store.get());
        const auto t = Clock::now();
        benchmark::DoNotOptimize(floor_list(f.raw));
        record(state, fig, screen_s, seconds_since(t));
    }
}

// The first screenful on 10x the data, timed back to back with the smaller one.
void BM_HistoryFirstPaintGrowth(benchmark::State& state) {
    Fixture& small = fixture(state.range(0));
    Fixture& large = fixture(state.range(0) * 10);
    Figure& fig = figure(
        fmt::format("P2 first screenful growth, {} -> {}", state.range(0), state.range(0) * 10), "<= 10x");
    for (auto _ : state) {
        const double large_s = time_first_paint(large.store.get());
        const double small_s = time_first_paint(small.store.get());
        record(state, fig, large_s, small_s);
    }
}

// Typing "y" after "count" (payers named "... County ...") and the repaint that follows, beside a loop
// matching "county" against the same lower-case number, payer, notes and client names of every invoice.
void BM_SearchKeystroke(benchmark::State& state) {
    Fixture& f = fixture(state.range(0));
    Figure& fig = figure(fmt::format("P3 search keystroke, {} invoices", state.range(0)), "<= 5x, < 16 ms");
    QuietCout quiet;
    InvoiceHistoryManager* history = nullptr;
    std::unique_ptr<QFrame> frame(open_history(f.store.get(), &history));
    history->finish_loading();
    history->model()->prepare_keys();
    auto* search = history->findChild<QLineEdit*>("search_entry");
    std::vector<std::string> strings;
    const auto client_names = f.store->get_invoice_client_names();
    for (const Invoice& inv : history->invoices_data()) {
        strings.push_back(core::search_lower(inv.invoice_number));
        strings.push_back(core::search_lower(inv.billing_entity_name.value_or("")));
        strings.push_back(core::search_lower(inv.notes.value_or("")));
        const auto names = client_names.find(inv.id);
        strings.push_back(names == client_names.end() ? std::string() : core::search_lower(names->second));
    }
    const std::string needle = "county";
    int64_t shown = 0;
    for (auto _ : state) {
        search->setText("count");
        frame->repaint();
        auto t = Clock::now();
        QTest::keyClick(search, Qt::Key_Y);
        frame->repaint();
        const double screen_s = seconds_since(t);
        shown = history->model()->rowCount();
        t = Clock::now();
        int64_t matches = 0;
        for (size_t i = 0; i < strings.size(); i += 4) {
            matches += strings[i].find(needle) != std::string::npos ||
                       strings[i + 1].find(needle) != std::string::npos ||
                       strings[i + 2].find(needle) != std::string::npos ||
                       strings[i + 3].find(needle) != std::string::npos;
        }
        benchmark::DoNotOptimize(matches);
        record(state, fig, screen_s, seconds_since(t));
        if (matches != shown) {
            state.SkipWithError("the list and the loop disagree");
            break;
        }
    }
    state.counters["rows_shown"] = static_cast<double>(shown);
}

BENCHMARK(BM_HistoryFirstScreenful)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HistoryFullLoad)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HistoryFirstPaintGrowth)
    ->Arg(10000)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SearchKeystroke)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void print_summary() {
    std::cout << "\nHistory figures (medians; ratio = median of paired screen/floor ratios; for the growth "
                 "figure the floor is the same screen on a tenth of the data)\n";
    std::cout << fmt::format("{:<42} {:>10} {:>10} {:>7} {:>16}\n", "figure", "screen", "floor", "ratio",
                             "target");
    for (const auto& [name, f] : figures()) {
        std::cout << fmt::format("{:<42} {:>7.2f} ms {:>7.2f} ms {:>7.2f} {:>16}\n", name,
                                 median(f.screen) * 1e3, median(f.floor) * 1e3, median(f.ratio), f.target);
    }
}

// The offscreen platform says once per shown window that it cannot pass size hints on; that is no news.
void quiet_size_hint_notes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains("propagateSizeHints")) {
        return;
    }
    std::cerr << qPrintable(qFormatLogMessage(type, context, message)) << "\n";
}

} // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(quiet_size_hint_notes);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    gui::apply_light_theme();
    const int rc = bench::run_benchmarks(&argc, argv, "varnaby_history_bench", print_summary);
    {
        QuietCout quiet;
        for (auto& [n, f] : fixtures()) {
            sqlite3_close(f.raw);
        }
        fixtures().clear();
    }
    std::filesystem::remove_all(bench_dir());
    return rc;
}
