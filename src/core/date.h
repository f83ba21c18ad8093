#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// A calendar date (proleptic Gregorian).
struct Date {
    int year = 1970;
    int month = 1;
    int day = 1;
    auto operator<=>(const Date&) const = default;
};

// Days since 1970-01-01 and back.
long long days_from_civil(const Date& d);
Date civil_from_days(long long days);

Date add_days(const Date& d, long long days);
// 0 = Sunday ... 6 = Saturday.
int weekday(const Date& d);

// "YYYY-MM-DD".
std::string to_iso(const Date& d);
// Accepts exactly "YYYY-MM-DD" naming a real day; anything else gives no value.
std::optional<Date> parse_iso_date(std::string_view text);

// The local date from the program's clock.
Date today();

// First and last day of a billing week: the week holding `today` that starts on Sunday, or on Monday
// when `week_start` is anything but "Sunday" (a missing or empty setting counts as "Sunday"),
// moved by `week_offset` whole weeks.
std::pair<Date, Date> billing_week(const Date& today, const std::string& week_start, int week_offset);

} // namespace core
