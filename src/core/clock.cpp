/*
 * Supplies local time and the UTC offset, each from the system unless an override function is
 * installed. The two overrides are independent: now_local consults only the clock one, while
 * local_from_utc gets its offset through utc_offset_at and so follows the zone one.
 */
#include "core/clock.h"

#include "core/date.h"

#include <chrono>
#include <ctime>

namespace core {
namespace {
// A function-local static is built on first use, so it is ready even when called during another
// file's static initialisation.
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

// An empty function removes the override, since now_local tests it before calling.
void set_now_override(std::function<LocalDateTime()> fn) {
    override_fn() = std::move(fn);
}

namespace {
ZoneOffset& zone_fn() {
    static ZoneOffset fn;
    return fn;
}
} // namespace

long long utc_offset_at(long long utc_seconds) {
    if (zone_fn()) {
        return zone_fn()(utc_seconds);
    }
    const auto secs = static_cast<std::time_t>(utc_seconds);
    std::tm tm{};
    if (localtime_r(&secs, &tm) == nullptr) {
        return 0;
    }
    // Seconds east of UTC, daylight saving included, for the instant asked about.
    return tm.tm_gmtoff;
}

void set_zone_override(ZoneOffset fn) {
    zone_fn() = std::move(fn);
}

LocalDateTime local_from_utc(long long utc_seconds) {
    const long long local = utc_seconds + utc_offset_at(utc_seconds);
    // Floor division, so that instants before 1970 land on the right day.
    long long days = local / 86400;
    // The remainder takes the dividend's sign: a local value of -3600 gives day 0 and rest -3600,
    // corrected to day -1 and 82800, which is 23:00 on 1969-12-31.
    long long rest = local % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const Date day = civil_from_days(days);
    return LocalDateTime{day.year,
                         day.month,
                         day.day,
                         static_cast<int>(rest / 3600),
                         static_cast<int>(rest / 60 % 60),
                         static_cast<int>(rest % 60),
                         0};
}

} // namespace core
