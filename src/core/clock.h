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

} // namespace core
