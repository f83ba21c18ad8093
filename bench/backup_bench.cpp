// The time of a backup of the large database beside a plain copy of its file, measured back to back in each
// iteration so both see the same machine load. The backup is the whole operation the program runs (online
// backup API, integrity check of the copy, fsync, rename); the floor copies the file's bytes and fsyncs
// them. The integrity check alone and a restore are printed too, to show where the time goes.
//
// The database (100,000 invoices, 1,000,000 line items) is generated in $VARNABY_BENCH_DIR (default: the
// temp directory) and removed at exit.

#include "bench_data.h"
#include "bench_support.h"

#include "database/backup_manager.h"
#include "database/database_manager.h"

#include <SQLiteCpp/Database.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bench::Clock;
using bench::median;
using bench::QuietCout;
using bench::seconds_since;

fs::path bench_dir() {
    const char* configured = std::getenv("VARNABY_BENCH_DIR");
    static const fs::path dir =
        (configured != nullptr && *configured != '\0' ? fs::path(configured) : fs::temp_directory_path()) /
        fmt::format("varnaby-backup-bench-{}", ::getpid());
    return dir;
}

struct Samples {
    std::vector<double> backup, copy, ratio, check, restore;
};

Samples& samples() {
    static Samples all;
    return all;
}

const std::string& large_database() {
    static const std::string path = [] {
        fs::create_directories(bench_dir());
        const std::string db = (bench_dir() / "large.db").string();
        QuietCout quiet;
        generate_bench_database(db, 100000);
        return db;
    }();
    return path;
}

// The floor: the file's bytes into a new file, flushed to disk.
void plain_copy(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        throw std::runtime_error("cannot flush " + to.string());
    }
    ::close(fd);
}

void BM_BackupOfLargeDatabase(benchmark::State& state) {
    const std::string& db_path = large_database();
    QuietCout quiet;
    DatabaseManager store(db_path);
    const fs::path folder = bench_dir() / "backups";
    BackupManager backups(store, folder);
    for (auto _ : state) {
        fs::remove_all(folder);
        auto start = Clock::now();
        const fs::path written = backups.create_backup(BackupKind::Manual);
        const double backup_s = seconds_since(start);

        start = Clock::now();
        plain_copy(db_path, bench_dir() / "plain-copy.db");
        const double copy_s = seconds_since(start);

        start = Clock::now();
        const auto problem = backups.why_unusable(written);
        const double check_s = seconds_since(start);
        if (problem) {
            throw std::runtime_error("the backup is not usable: " + *problem);
        }

        start = Clock::now();
        backups.restore(written);
        const double restore_s = seconds_since(start);

        Samples& s = samples();
        s.backup.push_back(backup_s);
        s.copy.push_back(copy_s);
        s.ratio.push_back(backup_s / copy_s);
        s.check.push_back(check_s);
        s.restore.push_back(restore_s);
        state.counters["backup_ms"] = median(s.backup) * 1e3;
        state.counters["copy_ms"] = median(s.copy) * 1e3;
        state.counters["ratio"] = median(s.ratio);
    }
    state.counters["file_MB"] = static_cast<double>(fs::file_size(db_path)) / 1e6;
}

BENCHMARK(BM_BackupOfLargeDatabase)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void print_summary() {
    const Samples& s = samples();
    std::cout << fmt::format("\nBackup of the database of 100,000 invoices ({:.1f} MB; medians of {} runs)\n",
                             static_cast<double>(fs::file_size(large_database())) / 1e6, s.backup.size());
    std::cout << fmt::format("{:<52} {:>10.0f} ms\n", "backup (backup API, integrity check, fsync, rename)",
                             median(s.backup) * 1e3);
    std::cout << fmt::format("{:<52} {:>10.0f} ms\n", "floor: plain file copy with fsync",
                             median(s.copy) * 1e3);
    std::cout << fmt::format("{:<52} {:>10.2f} x\n", "ratio (median of paired ratios)", median(s.ratio));
    std::cout << fmt::format("{:<52} {:>10.0f} ms\n", "check of a backup before restore",
                             median(s.check) * 1e3);
    std::cout << fmt::format("{:<52} {:>10.0f} ms\n", "restore (check, before-restore backup, copy back)",
                             median(s.restore) * 1e3);
}

} // namespace

int main(int argc, char** argv) {
    const int rc = bench::run_benchmarks(&argc, argv, "varnaby_backup_bench", print_summary);
    std::filesystem::remove_all(bench_dir());
    return rc;
}
