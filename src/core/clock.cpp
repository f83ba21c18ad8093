#include "core/clock.h"

#include <chrono>
#include <ctime>

namespace core {
namespace {
std::function<LocalDateTime()>& override_fn() {
    static std::function<LocalDateTime()> fn;
    return fn;
}
} // namespace

LocalDateTime now_local() {
    if (override_fn()) {
        return override_fn()();
    }
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&secs, &tm);
    return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,          tm.tm_hour,
                         tm.tm_min,         tm.tm_sec,     static_cast<int>(ms)};
}

void set_now_override(std::function<LocalDateTime()> fn) {
    override_fn() = std::move(fn);
}

} // namespace core
