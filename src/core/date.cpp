/*
 * Does calendar arithmetic by way of a day count from 1970-01-01. days_from_civil and
 * civil_from_days are inverses, and shifting dates, finding weekdays, checking parsed dates and
 * cutting billing weeks all build on them. Only today reads the clock; the other functions work
 * from their arguments alone.
 */
#include "core/date.h"

#include "core/clock.h"

#include <cstdio>

namespace core {

// Howard Hinnant's civil calendar algorithms.
long long days_from_civil(const Date& d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    const long long y = static_cast<long long>(d.year) - (d.month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first to round down: y = -1
    // gives era -1 and yoe 399, which keeps yoe within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long mp = (d.month + 9) % 12;
    // Days before month mp, where March is 0: April has mp = 1 and (153 + 2) / 5 = 31, the length
    // of March.
    const long long doy = (153 * mp + 2) / 5 + d.day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Date civil_from_days(long long z) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    return Date{static_cast<int>(y + (m <= 2 ? 1 : 0)), static_cast<int>(m), static_cast<int>(d)};
}

Date add_days(const Date& d, long long days) {
    return civil_from_days(days_from_civil(d) + days);
}

int weekday(const Date& d) {
    const long long z = days_from_civil(d);
    // Day 0 was a Thursday, hence (0 + 4) % 7 = 4. The second branch keeps the remainder from
    // going wrong below -4: day -5 gives 0 + 6, a Saturday.
    return static_cast<int>(z >= -4 ? (z + 4) % 7 : (z + 5) % 7 + 6);
}

std::string to_iso(const Date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

std::optional<Date> parse_iso_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    auto number = [&](size_t pos, size_t len) -> std::optional<int> {
        int value = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto y = number(0, 4);
    const auto m = number(5, 2);
    const auto d = number(8, 2);
    if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1) {
        return std::nullopt;
    }
    const Date date{*y, *m, *d};
    // A day past the month's end rolls over; comparing the round trip rejects it.
    if (civil_from_days(days_from_civil(date)) != date) {
        return std::nullopt;
    }
    return date;
}

Date today() {
    const LocalDateTime now = now_local();
    return Date{now.year, now.month, now.day};
}

std::pair<Date, Date> billing_week(const Date& today, const std::string& week_start, int week_offset) {
    const int dow = weekday(today);
    const bool sunday = week_start.empty() || week_start == "Sunday";
    // Counts back to Monday: a Monday (1) gives 0 and a Sunday (0) gives 6, so Sunday closes the
    // week.
    const int days_back = sunday ? dow : (dow + 6) % 7;
    const Date first = add_days(today, -days_back + 7LL * week_offset);
    return {first, add_days(first, 6)};
}

} // namespace core
