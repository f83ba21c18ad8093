/*
 * Checks how a day and a start-day setting turn into a billing week, and which texts count as a
 * date. The week table keeps days as ISO text; week_of parses the day, asks billing_week for the
 * range and turns both ends back into text, so a mismatch prints readable dates. Both tests thus
 * rest on the parser, and the second one covers its refusals.
 */
#include "core/date.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Week = std::pair<std::string, std::string>;

// Both ends of a week are inclusive and lie six days apart. A Sunday shows best how the settings
// differ: for 2024-02-25 the current week runs from 02-25 to 03-02 with a Sunday start, but from
// 02-19 to 02-25 with a Monday start, where that day is the last.
struct WeekCase {
    std::string today;
    std::string start_day;
    Week previous; // offset -1
    Week current;  // offset 0
    Week next;     // offset 1
};

// Every weekday of the week around the leap day 2024-02-29 (Sunday 02-25 to Saturday 03-02), for both start
// days, plus a year boundary and the fallbacks of the setting.
const std::vector<WeekCase> WEEK_CASES = {
    {"2024-02-25",
     "Sunday",
     {"2024-02-18", "2024-02-24"},
     {"2024-02-25", "2024-03-02"},
     {"2024-03-03", "2024-03-09"}},
    {"2024-02-26",
     "Sunday",
     {"2024-02-18", "2024-02-24"},
     {"2024-02-25", "2024-03-02"},
     {"2024-03-03", "2024-03-09"}},
    {"2024-02-27",
     "Sunday",
     {"2024-02-18", "2024-02-24"},
     {"2024-02-25", "2024-03-02"},
     {"2024-03-03", "2024-03-09"}},
    {"2024-02-28",
     "Sunday",
     {"2024-02-18", "2024-02-24"},
     {"2024-02-25", "2024-03-02"},
     {"2024-03-03", "2024-03-09"}},
    {"2024-02-29",
     "Sunday",
     {"2024-02-18", "2024-02-24"},
     {"2024-02-25", "2024-03-02"},
     {"2024-03-03", "2024-03-09"}},
    {"2024-03-01",
     "Sunday",
     {"2024-02-18", "2024-02-24"},
     {"2024-02-25", "2024-03-02"},
     {"2024-03-03", "2024-03-09"}},
    {"2024-03-02",
     "Sunday",
     {"2024-02-18", "2024-02-24"},
     {"2024-02-25", "2024-03-02"},
     {"2024-03-03", "2024-03-09"}},
    {"2024-02-25",
     "Monday",
     {"2024-02-12", "2024-02-18"},
     {"2024-02-19", "2024-02-25"},
     {"2024-02-26", "2024-03-03"}},
    {"2024-02-26",
     "Monday",
     {"2024-02-19", "2024-02-25"},
     {"2024-02-26", "2024-03-03"},
     {"2024-03-04", "2024-03-10"}},
    {"2024-02-27",
     "Monday",
     {"2024-02-19", "2024-02-25"},
     {"2024-02-26", "2024-03-03"},
     {"2024-03-04", "2024-03-10"}},
    {"2024-02-28",
     "Monday",
     {"2024-02-19", "2024-02-25"},
     {"2024-02-26", "2024-03-03"},
     {"2024-03-04", "2024-03-10"}},
    {"2024-02-29",
     "Monday",
     {"2024-02-19", "2024-02-25"},
     {"2024-02-26", "2024-03-03"},
     {"2024-03-04", "2024-03-10"}},
    {"2024-03-01",
     "Monday",
     {"2024-02-19", "2024-02-25"},
     {"2024-02-26", "2024-03-03"},
     {"2024-03-04", "2024-03-10"}},
    {"2024-03-02",
     "Monday",
     {"2024-02-19", "2024-02-25"},
     {"2024-02-26", "2024-03-03"},
     {"2024-03-04", "2024-03-10"}},
    {"2025-01-01",
     "Sunday",
     {"2024-12-22", "2024-12-28"},
     {"2024-12-29", "2025-01-04"},
     {"2025-01-05", "2025-01-11"}},
    {"2024-12-29",
     "Monday",
     {"2024-12-16", "2024-12-22"},
     {"2024-12-23", "2024-12-29"},
     {"2024-12-30", "2025-01-05"}},
    // A missing or empty setting counts as Sunday; anything else but "Sunday" as Monday.
    {"2024-02-25",
     "",
     {"2024-02-18", "2024-02-24"},
     {"2024-02-25", "2024-03-02"},
     {"2024-03-03", "2024-03-09"}},
    {"2024-02-25",
     "sunday",
     {"2024-02-12", "2024-02-18"},
     {"2024-02-19", "2024-02-25"},
     {"2024-02-26", "2024-03-03"}},
};

// The day must be a real ISO date, because the parsed value is dereferenced. The offset counts
// whole weeks from the one that holds today: for 2025-01-01 with a Sunday start, 0 gives
// 2024-12-29 to 2025-01-04 and 1 gives 2025-01-05 to 2025-01-11.
Week week_of(const std::string& today, const std::string& start_day, int offset) {
    const auto date = core::parse_iso_date(today);
    EXPECT_TRUE(date) << today;
    const auto [first, last] = core::billing_week(*date, start_day, offset);
    return {core::to_iso(first), core::to_iso(last)};
}

} // namespace

TEST(BillingWeek, EveryWeekdayStartDayAndOffset) {
    for (const auto& c : WEEK_CASES) {
        SCOPED_TRACE(c.today + " start " + c.start_day);
        EXPECT_EQ(week_of(c.today, c.start_day, -1), c.previous);
        EXPECT_EQ(week_of(c.today, c.start_day, 0), c.current);
        EXPECT_EQ(week_of(c.today, c.start_day, 1), c.next);
    }
}

TEST(IsoDate, ParsesOnlyRealDays) {
    struct Case {
        const char* text;
        bool valid;
    };
    // A day past the end of its month is refused, not rolled over into the next one, and a missing
    // leading zero or a trailing space is not forgiven.
    for (const auto& c : std::vector<Case>{{"2024-02-29", true},
                                           {"2023-02-29", false},
                                           {"2024-13-01", false},
                                           {"2024-04-31", false},
                                           {"2024-4-01", false},
                                           {"2024-04-01 ", false},
                                           {"", false}}) {
        const auto date = core::parse_iso_date(c.text);
        EXPECT_EQ(date.has_value(), c.valid) << c.text;
        // Only accepted texts can go back through to_iso. The result must equal the input, which
        // works because the accepted form is the zero-padded one that to_iso writes.
        if (date) {
            EXPECT_EQ(core::to_iso(*date), c.text);
        }
    }
}
