#pragma once

#include "core/date.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// Money in whole cents, so that sums and comparisons are exact: a report's total is the sum of its rows.
// Rounds as to_cents does; no value for NaN, the infinities and amounts beyond any bill.
std::optional<int64_t> cents_of(double dollars);
// The currency symbol and two decimals of a cent amount: format_cents(-105) == "$-1.05".
std::string format_cents(int64_t cents);
// The plain number of a cent amount, as CSV files hold it: "1234.50".
std::string plain_cents(int64_t cents);
// An invoice's open balance as people read it: "$12.50" owed, "$0.00", or "Credit $30.00" where more was
// paid than billed (older data), never a bare minus sign that reads as a typo.
std::string balance_text(int64_t balance_cents);

// The aging buckets in report order.
enum class AgingBucket { Current, Days1To30, Days31To60, Days61To90, Over90 };
inline constexpr int AGING_BUCKET_COUNT = 5;
inline constexpr std::array<const char*, AGING_BUCKET_COUNT> AGING_BUCKET_NAMES = {"Current", "1-30", "31-60",
                                                                                   "61-90", "Over 90"};

// Days from `due` to `today`; 0 or less means not yet past due.
long long days_past_due(const Date& due, const Date& today);
AgingBucket aging_bucket(long long days_past_due);

// The local calendar day of a stored UTC time stamp ("YYYY-MM-DD HH:MM:SS", or a bare "YYYY-MM-DD", which
// is taken as that day). No value for anything else.
std::optional<Date> local_day_of_utc_stamp(std::string_view stamp);
// The UTC time stamp ("YYYY-MM-DD HH:MM:SS") of the local midnight that starts `day`.
std::string utc_stamp_of_local_midnight(const Date& day);

// A reporting range of local days, both ends inclusive; no value means no bound on that side.
struct ReportRange {
    std::optional<Date> first;
    std::optional<Date> last;
};

// The choices of the range box, in order; "Custom" takes the two dates.
inline constexpr std::array<const char*, 7> REPORT_RANGE_CHOICES = {
    "This Month", "Last Month", "This Quarter", "This Year", "Last Year", "All Time", "Custom"};

// The range of one of the fixed choices seen on `today`; "All Time" and anything unknown are unbounded.
ReportRange report_range(std::string_view choice, const Date& today);
// "2024-01-01 to 2024-03-31", "All time", "Up to 2024-03-31", "From 2024-01-01".
std::string report_range_text(const ReportRange& range);
// Whether `day` lies inside `range`.
bool in_range(const Date& day, const ReportRange& range);

} // namespace core
