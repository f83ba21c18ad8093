// Start-up against its floor, each in a process of its own as a user starts the program: from the process
// being started to the main window shown and painted on the large database (100,000 invoices), beside a bare
// Qt Widgets program built with the same flags that shows one label with the dashboard's emoji (so both load
// the same fonts). Each process ends itself right after that first paint; what the window defers to later
// turns of the event loop is not part of the figure. Runs the two back to back, several times, and prints
// the medians and the median of the paired ratios.
//
// The database is generated once in $VARNABY_BENCH_DIR (default: the temp directory) and removed at exit.
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "bench_data.h"
#include "bench_support.h"

#include "app/guarded_application.h"
#include "app/varnaby_app.h"
#include "database/backup_manager.h"
#include "database/database_manager.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using bench::Clock;
using bench::median;
using bench::seconds_since;

constexpr int RUNS = 31;

// The program's start: the store opened and checked, the window built, shown and painted once.
int run_program_child(char** argv) {
    int argc = 1;
    GuardedApplication qt_app(argc, argv);
    // A box the start might show (an incomplete setup) is answered, not waited for.
    platform::TestDesktop desktop;
    bench::QuietCout quiet;
    VarnabyApp app;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == "main_window" && window->isVisible()) {
            window->repaint();
            std::_Exit(0);
        }
    }
    std::_Exit(2);
}

// The floor: a bare window with one label showing the dashboard's emoji, shown and painted once.
int run_floor_child(char** argv) {
    int argc = 1;
    QApplication qt_app(argc, argv);
    gui::apply_light_theme();
    QWidget window;
    window.resize(1200, 800);
    auto* label = new QLabel(QString::fromUtf8("🏠 Dashboard 📋 👥 💰 ⚙️"), &window);
    label->setFont(gui::font_of(24, true));
    window.show();
    window.repaint();
    std::_Exit(0);
}

struct ChildTimes {
    double wall = 0;
    double cpu = 0; // user and system time of the child itself
};

// Starts this program again as `role` and answers how long it took to end, by the clock and in the child's
// own processor time (which on a shared machine leaves out the turns other programs take); throws when it
// failed.
ChildTimes time_child(const char* self, const char* role) {
    // Spawned rather than forked: copying this process's address space, large after generating the
    // database, would be timed with both figures alike and shrink the difference between them.
    char* const child_argv[] = {const_cast<char*>(self), const_cast<char*>(role), nullptr};
    const auto t = Clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, self, nullptr, nullptr, child_argv, environ) != 0) {
        throw std::runtime_error(fmt::format("could not start the {} process", role));
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    ChildTimes times;
    times.wall = seconds_since(t);
    auto seconds = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
    };
    times.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(fmt::format("the {} process failed (status {})", role, status));
    }
    return times;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (argc > 1 && std::strcmp(argv[1], "--program") == 0) {
        return run_program_child(argv);
    }
    if (argc > 1 && std::strcmp(argv[1], "--floor") == 0) {
        return run_floor_child(argv);
    }
    const std::filesystem::path dir = bench::make_bench_dir("varnaby-startup-bench-");
    int rc = 0;
    try {
        const std::filesystem::path data = dir / "data";
        std::filesystem::create_directories(data);
        const std::string db_path = (data / "varnaby.db").string();
        {
            std::unique_ptr<DatabaseManager> store = generate_and_open_bench_store(db_path, 100000);
            // Today's backup exists already: the figure is the start of every day but the first.
            bench::QuietCout quiet;
            BackupManager(*store, BackupManager::default_folder(db_path))
                .create_backup(BackupKind::Automatic);
        }
        qputenv("VARNABY_DATA_DIR", QByteArray::fromStdString(data.string()));
        // Every child runs on the processor this one is on. The two virtual processors of the development
        // machine differ in speed by a third, and left to the scheduler the program and the floor tend to
        // land on different ones turn by turn, which made the paired ratios swing between 1.1 and 2.0.
        const int cpu = ::sched_getcpu();
        cpu_set_t one{};
        CPU_ZERO(&one);
        if (cpu >= 0) {
            CPU_SET(cpu, &one);
        }
        if (cpu < 0 || ::sched_setaffinity(0, sizeof one, &one) != 0) {
            std::cerr << "varnaby_startup_bench: could not keep the runs on one processor\n";
        }
        // Both read their fonts and libraries once before the timed runs.
        time_child(argv[0], "--floor");
        time_child(argv[0], "--program");
        std::vector<double> program, floor, ratio, program_cpu, floor_cpu, cpu_ratio;
        for (int i = 0; i < RUNS; ++i) {
            const ChildTimes p = time_child(argv[0], "--program");
            const ChildTimes f = time_child(argv[0], "--floor");
            program.push_back(p.wall);
            floor.push_back(f.wall);
            ratio.push_back(p.wall / f.wall);
            program_cpu.push_back(p.cpu);
            floor_cpu.push_back(f.cpu);
            cpu_ratio.push_back(p.cpu / f.cpu);
        }
        std::cout << fmt::format(
            "\nStart-up figures (medians of {} runs on processor {}; ratio = median of paired ratios)\n",
            RUNS, cpu);
        std::cout << fmt::format("{:<52} {:>10} {:>10} {:>7} {:>10}\n", "figure", "program", "floor", "ratio",
                                 "target");
        std::cout << fmt::format("{:<52} {:>7.1f} ms {:>7.1f} ms {:>7.2f} {:>10}\n",
                                 "P1 start to main window painted, 100,000 invoices", median(program) * 1e3,
                                 median(floor) * 1e3, median(ratio), "<= 1.25x");
        std::cout << fmt::format("{:<52} {:>7.1f} ms {:>7.1f} ms {:>7.2f} {:>10}\n",
                                 "P1 the same, processor time of the process", median(program_cpu) * 1e3,
                                 median(floor_cpu) * 1e3, median(cpu_ratio), "<= 1.25x");
    } catch (const std::exception& e) {
        std::cerr << "varnaby_startup_bench: " << e.what() << "\n";
        rc = 1;
    }
    std::filesystem::remove_all(dir);
    return rc;
}
