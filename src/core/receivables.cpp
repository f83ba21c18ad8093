/*
 * Turns dollar amounts into whole cents and text, grades days past due into aging buckets, moves
 * between stored UTC stamps and local calendar days, and resolves a named choice to a range of
 * dates. No function keeps state, but the two stamp conversions depend on the time zone the
 * process runs in. For aging, a count from days_past_due goes on to aging_bucket. Amounts shown to
 * people go through format_cents, which puts the currency symbol before the digits of plain_cents.
 */
#include "core/receivables.h"

#include "core/money.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace core {

namespace {

// Far beyond any bill, and well inside the range of int64_t after the scaling.
constexpr double LARGEST_DOLLARS = 1e13;

// Steps back one day from the first of the next month, so leap years need no rule here: for
// February 2024, the day before 2024-03-01 is 29.
int last_day_of_month(int year, int month) {
    const Date first_of_next = month == 12 ? Date{year + 1, 1, 1} : Date{year, month + 1, 1};
    return add_days(first_of_next, -1).day;
}

} // namespace

std::optional<int64_t> cents_of(double dollars) {
    // NaN needs the isfinite test, because its comparison with the limit is false and would let it
    // through. An amount of exactly the limit is still accepted.
    if (!std::isfinite(dollars) || std::fabs(dollars) > LARGEST_DOLLARS) {
        return std::nullopt;
    }
    // Rounded as every line amount is, so that balances and reports agree with the invoices to the cent.
    return to_cents(dollars);
}

std::string format_cents(int64_t cents) {
    // Appending (not "$" + ...) avoids a false -Wrestrict alarm of GCC 12 at -O3.
    std::string text = currency_symbol();
    text += plain_cents(cents);
    return text;
}

std::string balance_text(int64_t balance_cents) {
    if (balance_cents >= 0) {
        return format_cents(balance_cents);
    }
    return "Credit " + format_cents(-balance_cents);
}

std::string plain_cents(int64_t cents) {
    const bool negative = cents < 0;
    // Negating as unsigned also works for the smallest int64_t, whose positive value does not fit
    // the signed type. The sign is printed apart because -5 / 100 is 0 and would lose it: -5 gives
    // "-0.05".
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
    return fmt::format("{}{}.{:02}", negative ? "-" : "", magnitude / 100, magnitude % 100);
}

long long days_past_due(const Date& due, const Date& today) {
    return days_from_civil(today) - days_from_civil(due);
}

AgingBucket aging_bucket(long long days) {
    if (days <= 0) {
        return AgingBucket::Current;
    }
    if (days <= 30) {
        return AgingBucket::Days1To30;
    }
    if (days <= 60) {
        return AgingBucket::Days31To60;
    }
    if (days <= 90) {
        return AgingBucket::Days61To90;
    }
    return AgingBucket::Over90;
}

std::optional<Date> local_day_of_utc_stamp(std::string_view stamp) {
    // A bare date names a day already and is not shifted by the time zone.
    if (stamp.size() == 10) {
        return parse_iso_date(stamp);
    }
    if (stamp.size() != 19 || stamp[10] != ' ') {
        return std::nullopt;
    }
    const auto day = parse_iso_date(stamp.substr(0, 10));
    int hour = 0;
    int minute = 0;
    int second = 0;
    const std::string clock(stamp.substr(11));
    char tail = 0;
    // Exactly three conversions mean that %c found nothing after the seconds. The length check
    // leaves eight characters in `clock`, so positions 2 and 5 exist. A leap second of 60 is
    // accepted and carries into the next minute.
    if (!day || std::sscanf(clock.c_str(), "%2d:%2d:%2d%c", &hour, &minute, &second, &tail) != 3 ||
        clock[2] != ':' || clock[5] != ':' || hour > 23 || minute > 59 || second > 60 || hour < 0 ||
        minute < 0 || second < 0) {
        return std::nullopt;
    }
    const std::time_t utc =
        static_cast<std::time_t>(days_from_civil(*day) * 86400LL + hour * 3600LL + minute * 60LL + second);
    std::tm local{};
    if (localtime_r(&utc, &local) == nullptr) {
        return std::nullopt;
    }
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string utc_stamp_of_local_midnight(const Date& day) {
    std::tm local{};
    local.tm_year = day.year - 1900;
    local.tm_mon = day.month - 1;
    local.tm_mday = day.day;
    // With -1, mktime works out itself whether daylight saving time applies on that day; a fixed
    // value would shift the stamp for part of the year.
    local.tm_isdst = -1;
    const std::time_t moment = std::mktime(&local);
    std::tm utc{};
    gmtime_r(&moment, &utc);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

ReportRange report_range(std::string_view choice, const Date& today) {
    const int y = today.year;
    const int m = today.month;
    if (choice == "This Month") {
        return {Date{y, m, 1}, Date{y, m, last_day_of_month(y, m)}};
    }
    if (choice == "Last Month") {
        // January looks back into the year before: on 2024-01-15 the range is December 2023.
        const int year = m == 1 ? y - 1 : y;
        const int month = m == 1 ? 12 : m - 1;
        return {Date{year, month, 1}, Date{year, month, last_day_of_month(year, month)}};
    }
    if (choice == "This Quarter") {
        // Integer division finds the start of the quarter: for August, (8 - 1) / 3 * 3 + 1 is 7,
        // so the range is July to September.
        const int first_month = (m - 1) / 3 * 3 + 1;
        return {Date{y, first_month, 1}, Date{y, first_month + 2, last_day_of_month(y, first_month + 2)}};
    }
    if (choice == "This Year") {
        return {Date{y, 1, 1}, Date{y, 12, 31}};
    }
    if (choice == "Last Year") {
        return {Date{y - 1, 1, 1}, Date{y - 1, 12, 31}};
    }
    // "Custom" ends here too, unbounded; its two dates do not pass through this function.
    return {};
}

std::string report_range_text(const ReportRange& range) {
    if (range.first && range.last) {
        return to_iso(*range.first) + " to " + to_iso(*range.last);
    }
    if (range.first) {
        return "From " + to_iso(*range.first);
    }
    if (range.last) {
        return "Up to " + to_iso(*range.last);
    }
    return "All time";
}

bool in_range(const Date& day, const ReportRange& range) {
    return (!range.first || day >= *range.first) && (!range.last || day <= *range.last);
}

} // namespace core
