#pragma once

#include <functional>

namespace core {

// A local wall-clock reading, to the millisecond.
struct LocalDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The local time now. Every "now" and "today" of the program comes from here so that tests can pin it.
LocalDateTime now_local();

// Replaces the system clock for tests; an empty function restores it.
void set_now_override(std::function<LocalDateTime()> fn);

// The practice's time zone: seconds east of UTC that its clocks show at a UTC instant (seconds since
// 1970-01-01 00:00 UTC). The system's local zone unless a test set another.
using ZoneOffset = std::function<long long(long long utc_seconds)>;
long long utc_offset_at(long long utc_seconds);

// Replaces the system's zone for tests; an empty function restores it.
void set_zone_override(ZoneOffset fn);

// The practice's wall clock at a UTC instant.
LocalDateTime local_from_utc(long long utc_seconds);

} // namespace core
