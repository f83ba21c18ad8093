#include "core/invoice_display.h"
#include "core/invoice_filter.h"
#include "core/invoice_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core::Date;

struct Record {
    std::string number, entity, notes, status, created_at;
};

// Today is 31 March 2025, a Monday, unless a case says 31 March 2024 (a Sunday).
const std::vector<Record> RECORDS = {
    {"VN-1001", "Acme Health", "Mailed on Friday", "Draft", "2025-03-31 10:00:00"},
    {"VN-1002", "Blue Cross Plan", "", "Sent", "2025-03-30 09:00:00"}, // the Sunday before
    {"VN-1010", "ACME Health", "paid by check", "Paid", "2025-02-28"},
    {"VN-2001", "River Payer", "", "Cancelled", "2025-02-01 08:00:00"},
    {"VN-2002", "River Payer", "", "Draft", "2024-12-31 12:00:00"},
    {"VN-2003", "Old Payer", "", "Paid", "2024-12-30 12:00:00"},
    {"VN-3001", "Leap Payer", "", "Sent", "2024-02-29 10:00:00"},
    {"VN-3002", "Leap Payer", "", "Sent", "2024-01-01"},
    {"VN-3003", "Leap Payer", "", "Sent", "2023-12-31 23:59:59"},
    {"VN-3004", "Leap Payer", "", "Sent", "2024-03-01 00:00:00"},
};

std::vector<core::InvoiceFilterKey> keys_of(const std::vector<Record>& records) {
    std::vector<core::InvoiceFilterKey> keys;
    for (const Record& r : records) {
        keys.push_back(core::make_filter_key(r.number, r.entity, r.notes, r.status, r.created_at));
    }
    return keys;
}

std::vector<std::string> shown(const std::vector<Record>& records, const core::InvoiceFilter& filter,
                               const Date& today) {
    std::vector<std::string> numbers;
    for (const int row : filter.apply(keys_of(records), today)) {
        numbers.push_back(records[static_cast<size_t>(row)].number);
    }
    return numbers;
}

const Date MARCH_31_2025{2025, 3, 31};
const Date MARCH_31_2024{2024, 3, 31};

} // namespace

TEST(InvoiceFilterTest, SearchStatusAndPeriodTable) {
    struct Case {
        std::string search, status, period;
        Date today;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> ALL = {"VN-1001", "VN-1002", "VN-1010", "VN-2001", "VN-2002",
                                          "VN-2003", "VN-3001", "VN-3002", "VN-3003", "VN-3004"};
    const std::vector<Case> cases = {
        {"", "All Statuses", "All Time", MARCH_31_2025, ALL},
        {"   ", "All Statuses", "All Time", MARCH_31_2025, ALL},
        {"vn-10", "All Statuses", "All Time", MARCH_31_2025, {"VN-1001", "VN-1002", "VN-1010"}},
        {"  acme ", "All Statuses", "All Time", MARCH_31_2025, {"VN-1001", "VN-1010"}},
        {"FRIDAY", "All Statuses", "All Time", MARCH_31_2025, {"VN-1001"}},
        {"check", "All Statuses", "All Time", MARCH_31_2025, {"VN-1010"}},
        {"nowhere", "All Statuses", "All Time", MARCH_31_2025, {}},
        {"", "Paid", "All Time", MARCH_31_2025, {"VN-1010", "VN-2003"}},
        {"", "paid", "All Time", MARCH_31_2025, {}}, // typed, not chosen: exact match only
        {"acme", "Draft", "All Time", MARCH_31_2025, {"VN-1001"}},
        // Monday to Sunday: the Sunday before a Monday is last week.
        {"", "All Statuses", "This Week", MARCH_31_2025, {"VN-1001"}},
        {"", "All Statuses", "This Month", MARCH_31_2025, {"VN-1001", "VN-1002"}},
        {"", "All Statuses", "Last Month", MARCH_31_2025, {"VN-1010", "VN-2001"}},
        {"",
         "All Statuses",
         "Last 3 Months",
         MARCH_31_2025,
         {"VN-1001", "VN-1002", "VN-1010", "VN-2001", "VN-2002"}},
        {"", "All Statuses", "Last Month", MARCH_31_2024, {"VN-3001"}},
        {"", "Sent", "Last 3 Months", MARCH_31_2024, {"VN-1002", "VN-3001", "VN-3002", "VN-3004"}},
        {"",
         "All Statuses",
         "This Week",
         MARCH_31_2024,
         {"VN-1001", "VN-1002", "VN-1010", "VN-2001", "VN-2002", "VN-2003"}},
        {"", "All Statuses", "Next Year", MARCH_31_2025, ALL}, // typed period: no filtering
        {"", "Paid", "This Week", MARCH_31_2025, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("search '" + c.search + "', " + c.status + ", " + c.period + ", " +
                     core::to_iso(c.today));
        EXPECT_EQ(shown(RECORDS, core::InvoiceFilter(c.search, c.status, c.period), c.today), c.expected);
    }
}

TEST(InvoiceFilterTest, UnreadableCreationDateAmongTheKeptKeepsEveryRecordInThePeriodStep) {
    std::vector<Record> records = RECORDS;
    records.push_back({"VN-9001", "Odd Payer", "odd date", "Draft", "31/03/2025"});
    records.push_back({"VN-9002", "Odd Payer", "", "Draft", ""});

    EXPECT_EQ(shown(records, core::InvoiceFilter("", "All Statuses", "This Week"), MARCH_31_2025).size(),
              records.size());
    EXPECT_EQ(shown(records, core::InvoiceFilter("odd", "All Statuses", "Last Month"), MARCH_31_2025),
              (std::vector<std::string>{"VN-9001", "VN-9002"}));
    // Search and status still apply; an unreadable record they drop does not switch the period off.
    EXPECT_EQ(shown(records, core::InvoiceFilter("", "Sent", "Last Month"), MARCH_31_2024),
              (std::vector<std::string>{"VN-3001"}));
}

TEST(InvoiceFilterTest, NarrowingDecidesTheEmptyMessage) {
    EXPECT_FALSE(core::InvoiceFilter("  ", "All Statuses", "All Time").is_narrowing());
    EXPECT_TRUE(core::InvoiceFilter("x", "All Statuses", "All Time").is_narrowing());
    EXPECT_TRUE(core::InvoiceFilter("", "Paid", "All Time").is_narrowing());
    EXPECT_TRUE(core::InvoiceFilter("", "All Statuses", "This Week").is_narrowing());
}

TEST(InvoiceFilterTest, SearchIgnoresCaseBeyondAscii) {
    const auto key = core::make_filter_key("VN-1", "ÉCOLE SANTÉ", "", "Draft", "2025-01-01");
    EXPECT_TRUE(core::InvoiceFilter("école", "All Statuses", "All Time").matches(key, std::nullopt));
    EXPECT_EQ(core::search_lower("bad \xff byte"), "bad \xff byte");
}

TEST(InvoiceDisplayTest, ListTexts) {
    EXPECT_EQ(core::list_date_text("2025-06-01 14:05:09"), "06/01/25");
    EXPECT_EQ(core::list_date_text("2009-01-02"), "01/02/09");
    EXPECT_EQ(core::list_date_text("June 1st"), "June 1st");
    EXPECT_EQ(core::list_date_text(""), "");
    EXPECT_EQ(core::list_period_text("2025-05-26", "2025-06-01"), "05/26 - 06/01");
    EXPECT_EQ(core::list_period_text("2025-05-26", "soon"), "2025-05-26 - soon");
    EXPECT_EQ(core::list_period_text("", "2025-06-01"), "");
    EXPECT_EQ(core::list_entity_text("12345678901234567890"), "12345678901234567890");
    EXPECT_EQ(core::list_entity_text("123456789012345678901"), "12345678901234567890...");
    // Twenty characters of two bytes each are shown whole; the cut never splits a character.
    std::string accents;
    for (int i = 0; i < 21; ++i) {
        accents += "é";
    }
    EXPECT_EQ(core::list_entity_text(accents.substr(0, 40)), accents.substr(0, 40));
    EXPECT_EQ(core::list_entity_text(accents), accents.substr(0, 40) + "...");
}

TEST(InvoiceDisplayTest, DetailTexts) {
    EXPECT_EQ(core::detail_date_text("2025-06-01 14:05:09"), "June 01, 2025");
    EXPECT_EQ(core::detail_date_text("2024-12-09"), "December 09, 2024");
    EXPECT_EQ(core::detail_date_text("yesterday"), "yesterday");
    EXPECT_EQ(core::detail_date_text(""), "Unknown");
    EXPECT_EQ(core::detail_period_text("2025-05-26", "2025-06-01"), "May 26 - June 01, 2025");
    EXPECT_EQ(core::detail_period_text("2025-05-26", "2025-13-01"), "2025-05-26 - 2025-13-01");
    EXPECT_EQ(core::detail_period_text("2025-05-26", ""), "Unknown");
}

TEST(InvoiceDisplayTest, DetailPeriodNamesEachYearWhenTheDatesFallInTwo) {
    const struct {
        const char* start;
        const char* end;
        const char* text;
    } cases[] = {
        {"2026-12-27", "2027-01-02", "December 27, 2026 - January 02, 2027"},
        {"2026-12-31", "2027-01-06", "December 31, 2026 - January 06, 2027"},
        {"2026-12-25", "2026-12-31", "December 25 - December 31, 2026"},
        {"2027-01-01", "2027-01-07", "January 01 - January 07, 2027"},
        {"1999-12-26", "2000-01-01", "December 26, 1999 - January 01, 2000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::detail_period_text(c.start, c.end), c.text) << c.start;
    }
}

TEST(InvoiceStatusTest, TransitionsMarkersAndColours) {
    struct Case {
        std::string status;
        std::vector<std::string> choices;
        std::string marker, list_color, detail_color;
    };
    const std::vector<Case> cases = {
        {"Draft", {"Sent", "Cancelled"}, "🟡", "gray", "orange"},
        {"Sent", {"Paid", "Cancelled"}, "🟢", "blue", "green"},
        {"Paid", {}, "🔵", "green", "blue"},
        {"Cancelled", {"Draft"}, "🟠", "red", "orange"},
        {"Overdue", {}, "⚪", "gray", "gray"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(core::status_transitions(c.status), c.choices);
        EXPECT_EQ(core::status_marker(c.status), c.marker);
        EXPECT_EQ(core::list_status_color(c.status), c.list_color);
        EXPECT_EQ(core::detail_status_color(c.status), c.detail_color);
    }
}

TEST(InvoiceStatusTest, BulkPlanMovesOnlyAllowedTransitions) {
    const std::vector<core::BulkCandidate> selected = {{1, "Draft"},     {2, "Sent"}, {3, "Paid"},
                                                       {4, "Cancelled"}, {5, "Sent"}, {6, "Paid"}};
    const core::BulkPlan to_cancelled = core::plan_bulk_change(selected, "Cancelled");
    EXPECT_EQ(to_cancelled.moving, (std::vector<int64_t>{1, 2, 5}));
    EXPECT_EQ(to_cancelled.left_by_status,
              (std::vector<std::pair<std::string, int>>{{"Paid", 2}, {"Cancelled", 1}}));
    const core::BulkPlan to_draft = core::plan_bulk_change(selected, "Draft");
    EXPECT_EQ(to_draft.moving, (std::vector<int64_t>{4}));
    EXPECT_EQ(to_draft.left_by_status,
              (std::vector<std::pair<std::string, int>>{{"Draft", 1}, {"Sent", 2}, {"Paid", 2}}));
}
