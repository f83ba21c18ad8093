/*
 * Measures time, takes medians, makes a folder for a run and drives a benchmark program from its
 * arguments to its exit status. The library reads its own flags first, so that what is left over
 * can be refused before anything runs.
 */
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace bench {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    // Sorts the by-value copy, so the caller's samples keep their order. For 4, 1, 3, 2 the result
    // is (2 + 3) / 2 = 2.5.
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

std::filesystem::path make_bench_dir(const std::string& prefix) {
    const char* base = std::getenv("VARNABY_BENCH_DIR");
    std::string pattern = ((base != nullptr && *base != '\0') ? std::filesystem::path(base)
                                                              : std::filesystem::temp_directory_path()) /
                          (prefix + "XXXXXX");
    // mkdtemp writes the unique ending over the six X characters in place, so the pattern is the
    // folder's path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a folder for the benchmark databases");
    }
    return std::filesystem::path(pattern);
}

int run_benchmarks(int* argc, char** argv, const char* program, const std::function<void()>& summary) {
    benchmark::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(*argc, argv)) {
        return 1;
    }
    int rc = 0;
    try {
        benchmark::RunSpecifiedBenchmarks();
        summary();
    } catch (const std::exception& e) {
        std::cerr << program << ": " << e.what() << "\n";
        rc = 1;
    }
    benchmark::Shutdown();
    return rc;
}

} // namespace bench
