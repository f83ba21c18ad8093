#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

// The scaffolding the figure benchmarks share: timing, medians, a silenced console and a folder for
// their generated databases.
namespace bench {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start);

// The middle value, the mean of the two middle ones for an even count; 0 for none.
double median(std::vector<double> values);

// The store and the screens print console lines; the figures leave the terminal out. The benchmark's own
// report also goes to std::cout, so only the calls measured are silenced.
class QuietCout {
public:
    QuietCout() : m_old(std::cout.rdbuf(&m_null)) {}
    ~QuietCout() { std::cout.rdbuf(m_old); }
    QuietCout(const QuietCout&) = delete;
    QuietCout& operator=(const QuietCout&) = delete;

private:
    class NullBuffer : public std::streambuf {
    protected:
        int overflow(int c) override { return c; }
    };
    NullBuffer m_null;
    std::streambuf* m_old;
};

// Figures by name, in the order first measured; a `Figure` has a `target` and its samples. A deque: a
// benchmark holds references to its figures while it adds another.
template <class Figure> std::deque<std::pair<std::string, Figure>>& figures() {
    static std::deque<std::pair<std::string, Figure>> all;
    return all;
}

// The figure called `name`, made with `target` on first use.
template <class Figure> Figure& figure(const std::string& name, const std::string& target) {
    for (auto& [n, f] : figures<Figure>()) {
        if (n == name) {
            return f;
        }
    }
    Figure made;
    made.target = target;
    figures<Figure>().emplace_back(name, std::move(made));
    return figures<Figure>().back().second;
}

// A new folder named `prefix` and a unique ending in $VARNABY_BENCH_DIR (default: the temp directory).
// Throws std::runtime_error when it cannot be made.
std::filesystem::path make_bench_dir(const std::string& prefix);

// Runs the benchmarks the command line selects and then `summary`. Answers the exit status: 1 for an
// argument it does not know or a failure (reported on std::cerr after `program`), else 0. The caller
// cleans up after it either way.
int run_benchmarks(int* argc, char** argv, const char* program, const std::function<void()>& summary);

} // namespace bench
