// The client manager on 10,000 clients against floors measured in the same run: opening it (construction,
// layout and the first paint of the window) beside a bare SQLite loop reading the same rows, and one
// keystroke in its search (key press and release, filtering and the repaint of the list) beside a plain
// loop matching the same strings. Each iteration times the screen and its floor back to back, so both see
// the same machine load; the summary at the end gives the medians and the median of the paired ratios.
//
// Runs offscreen by itself. The database is made in $VARNABY_BENCH_DIR (default: the temp directory) and
// removed at exit.

#include "bench_support.h"

#include "database/database_manager.h"
#include "gui/reference/client_manager.h"
#include "gui/widgets/widget_helpers.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench::Clock;
using bench::median;
using bench::seconds_since;
constexpr int CLIENTS = 10000;

// CPU time of this thread: on a shared, loaded machine the wall clock also counts the time other programs
// held the processor, which a long step (the opening) suffers from far more than its short floor.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Figure {
    std::string name;
    std::vector<double> screen, floor, ratio;
    std::vector<double> screen_cpu, floor_cpu, ratio_cpu;
};

std::vector<Figure>& figures() {
    static std::vector<Figure> all;
    return all;
}

Figure& figure(const std::string& name) {
    for (Figure& f : figures()) {
        if (f.name == name) {
            return f;
        }
    }
    figures().push_back({name, {}, {}, {}, {}, {}, {}});
    return figures().back();
}

struct Sample {
    double wall = 0.0;
    double cpu = 0.0;
};

// Times `step` by the wall clock and by this thread's CPU time.
template <typename Step> Sample measure(Step&& step) {
    const double cpu = thread_cpu_seconds();
    const auto wall = Clock::now();
    step();
    return {seconds_since(wall), thread_cpu_seconds() - cpu};
}

void record(benchmark::State& state, Figure& f, Sample screen, Sample floor) {
    f.screen.push_back(screen.wall);
    f.floor.push_back(floor.wall);
    f.ratio.push_back(screen.wall / floor.wall);
    f.screen_cpu.push_back(screen.cpu);
    f.floor_cpu.push_back(floor.cpu);
    f.ratio_cpu.push_back(screen.cpu / floor.cpu);
    state.counters["screen_ms"] = median(f.screen) * 1e3;
    state.counters["floor_ms"] = median(f.floor) * 1e3;
    state.counters["ratio"] = median(f.ratio);
}

std::filesystem::path bench_dir() {
    static const std::filesystem::path dir = [] {
        const char* env = std::getenv("VARNABY_BENCH_DIR");
        const std::filesystem::path base = env != nullptr ? env : std::filesystem::temp_directory_path();
        return base / ("varnaby-manager-bench-" + std::to_string(getpid()));
    }();
    return dir;
}

// Deterministic names: first and last names from two short lists and a number, so searches hit a share of
// the rows as real names do.
std::string client_name(int i) {
    static const char* const FIRST[] = {"Mary", "Dan", "Ann", "Luis", "Zoe",
                                        "Omar", "Ivy", "Ken", "Rosa", "Tim"};
    static const char* const LAST[] = {"Lee", "Brown", "Garcia", "Nguyen", "Smith", "Khan", "Olsen", "Patel"};
    return fmt::format("{} {}{}", FIRST[i % 10], LAST[(i / 10) % 8], i);
}

class Fixture {
public:
    Fixture() {
        std::filesystem::create_directories(bench_dir());
        const std::string path = (bench_dir() / "clients.db").string();
        {
            DatabaseManager setup(path);
            setup.create_tables();
        }
        SQLite::Database raw(path, SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(raw);
        SQLite::Statement insert(raw, "INSERT INTO clients (name) VALUES (?)");
        for (int i = 0; i < CLIENTS; ++i) {
            insert.bind(1, client_name(i));
            insert.exec();
            insert.reset();
        }
        transaction.commit();
        db = std::make_unique<DatabaseManager>(path);
        floor_db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READONLY);
    }

    std::unique_ptr<DatabaseManager> db;
    std::unique_ptr<SQLite::Database> floor_db;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

struct ClientRow {
    int64_t id;
    std::string name;
};

std::vector<ClientRow> read_clients_bare(SQLite::Database& db) {
    std::vector<ClientRow> rows;
    rows.reserve(CLIENTS);
    SQLite::Statement st(db, "SELECT id, name FROM clients WHERE active = 1 ORDER BY name");
    while (st.executeStep()) {
        rows.push_back({st.getColumn(0).getInt64(), st.getColumn(1).getString()});
    }
    return rows;
}

void BM_OpenClientManager(benchmark::State& state) {
    Fixture& f = fixture();
    Figure& fig = figure("client manager opened, 10,000 clients");
    for (auto _ : state) {
        auto* host = new QWidget;
        host->resize(1000, 700);
        const Sample screen = measure([&] {
            gui::place_in(host, new ClientManager(host, f.db.get()));
            host->show();
            benchmark::DoNotOptimize(host->grab()); // the first paint of the whole window
        });
        const Sample floor = measure([&] { benchmark::DoNotOptimize(read_clients_bare(*f.floor_db)); });
        record(state, fig, screen, floor);
        delete host;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_SearchKeystroke(benchmark::State& state) {
    Fixture& f = fixture();
    Figure& fig = figure("one search keystroke, 10,000 clients");
    auto* host = new QWidget;
    host->resize(1000, 700);
    auto* manager = new ClientManager(host, f.db.get());
    gui::place_in(host, manager);
    host->show();
    host->grab();
    auto* search = manager->findChild<QLineEdit*>("search_entry");
    QWidget* list = manager->view()->viewport();

    std::vector<std::string> folded;
    for (const ClientRow& row : read_clients_bare(*f.floor_db)) {
        std::string name = row.name;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        folded.push_back(std::move(name));
    }

    bool even = false;
    for (auto _ : state) {
        // Between "m" and "ma": a keystroke that narrows the list, then one that widens it again.
        even = !even;
        const Sample screen = measure([&] {
            QTest::keyClick(search, even ? Qt::Key_A : Qt::Key_Backspace);
            list->repaint();
        });
        const std::string needle = even ? "ma" : "m";
        const Sample floor = measure([&] {
            std::vector<int> hits;
            for (int i = 0; i < static_cast<int>(folded.size()); ++i) {
                if (folded[static_cast<size_t>(i)].find(needle) != std::string::npos) {
                    hits.push_back(i);
                }
            }
            benchmark::DoNotOptimize(hits);
        });
        record(state, fig, screen, floor);
    }
    delete host;
}

void print_summary() {
    std::cout
        << "\nClient manager figures (medians; ratio = median of paired screen/floor ratios; wall clock, "
           "then this thread's CPU time)\n";
    std::cout << fmt::format("{:<40} {:>10} {:>10} {:>7} {:>10} {:>10} {:>7}\n", "figure", "screen", "floor",
                             "ratio", "cpu", "cpu floor", "ratio");
    for (const Figure& f : figures()) {
        std::cout << fmt::format("{:<40} {:>7.2f} ms {:>7.2f} ms {:>7.2f} {:>7.2f} ms {:>7.2f} ms {:>7.2f}\n",
                                 f.name, median(f.screen) * 1e3, median(f.floor) * 1e3, median(f.ratio),
                                 median(f.screen_cpu) * 1e3, median(f.floor_cpu) * 1e3, median(f.ratio_cpu));
    }
}

} // namespace

BENCHMARK(BM_OpenClientManager)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchKeystroke)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gui::apply_light_theme();
    const int rc = bench::run_benchmarks(&argc, argv, "varnaby_manager_bench", print_summary);
    std::filesystem::remove_all(bench_dir());
    return rc;
}
