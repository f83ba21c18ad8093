/*
 * Holds the rules of the invoice list and its details as tables of inputs and exact results: which
 * records a filter keeps, how dates, names and authorship read, which status moves are allowed,
 * and what a bulk change asks and reports. For the filter, plain records become keys, apply
 * returns row numbers, and these lead back to invoice numbers. For a bulk change, a plan is made
 * first and then feeds both the question and the result text. A global environment fixes the time
 * zone before the tests run, since creation stamps near midnight decide some cases.
 */
#include "core/clock.h"
#include "core/invoice_display.h"
#include "core/invoice_filter.h"
#include "core/invoice_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core::Date;

// The creation date is either a full stamp or a bare date; both forms occur in the table and have
// to land in the right period.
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

// The key at each position belongs to the record at the same position, which shown relies on to
// turn a row number back into a record. No client names are passed, so a search over these keys
// cannot hit one.
std::vector<core::InvoiceFilterKey> keys_of(const std::vector<Record>& records) {
    std::vector<core::InvoiceFilterKey> keys;
    for (const Record& r : records) {
        keys.push_back(core::make_filter_key(r.number, r.entity, r.notes, r.status, r.created_at));
    }
    return keys;
}

// Runs the whole filter and reports the kept invoices by number, in the order in which apply
// returns their rows. Comparing the lists therefore checks order as well as membership.
std::vector<std::string> shown(const std::vector<Record>& records, const core::InvoiceFilter& filter,
                               const Date& today) {
    std::vector<std::string> numbers;
    for (const int row : filter.apply(keys_of(records), today)) {
        numbers.push_back(records[static_cast<size_t>(row)].number);
    }
    return numbers;
}

using core::Period;
// Every status kept.
const std::optional<std::string> ANY;

// The last day of March is a hard case for stepping back a month, because February has no 31st.
// The two years also give February different lengths, 28 days and 29.
const Date MARCH_31_2025{2025, 3, 31};
const Date MARCH_31_2024{2024, 3, 31};

// The stamps above are read in UTC here, whatever zone the machine running the tests is in.
class UtcZone : public ::testing::Environment {
public:
    // Runs before the first test of the program and holds for all tests in it, because the
    // override is set globally and not passed to the filter.
    void SetUp() override {
        // A zero offset leaves each stamp on its written day. A zone west of UTC would move
        // VN-3004, stamped 2024-03-01 00:00:00, into 29 February, and the month before March 2024
        // would then hold two records instead of one.
        core::set_zone_override([](long long) { return 0LL; });
    }
    // An empty function takes the override away again after the last test.
    void TearDown() override { core::set_zone_override({}); }
};
// The registration happens while globals are initialised, ahead of RUN_ALL_TESTS. GoogleTest owns
// the object from then on and deletes it, so it must not be deleted here; the pointer exists only
// to make the call run.
[[maybe_unused]] const auto* const UTC_ZONE = ::testing::AddGlobalTestEnvironment(new UtcZone);

} // namespace

TEST(InvoiceFilterTest, SearchStatusAndPeriodTable) {
    struct Case {
        std::string search;
        // No value keeps every status. A value must equal the record's status exactly, so 'paid'
        // finds nothing, although the search text ignores letter case.
        std::optional<std::string> status;
        Period period;
        Date today;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> ALL = {"VN-1001", "VN-1002", "VN-1010", "VN-2001", "VN-2002",
                                          "VN-2003", "VN-3001", "VN-3002", "VN-3003", "VN-3004"};
    // The expected rows fit a Last3Months that starts 90 days before today. From 31 March 2025
    // that is 31 December 2024, which keeps VN-2002 and drops VN-2003, one day older; from 31
    // March 2024 it is 1 January 2024, which keeps VN-3002 and drops VN-3003. This period and
    // ThisWeek have no upper end, so with today in 2024 the records of 2025 stay in. LastMonth is
    // closed on both sides.
    const std::vector<Case> cases = {
        {"", ANY, Period::AllTime, MARCH_31_2025, ALL},
        {"   ", ANY, Period::AllTime, MARCH_31_2025, ALL},
        {"vn-10", ANY, Period::AllTime, MARCH_31_2025, {"VN-1001", "VN-1002", "VN-1010"}},
        {"  acme ", ANY, Period::AllTime, MARCH_31_2025, {"VN-1001", "VN-1010"}},
        {"FRIDAY", ANY, Period::AllTime, MARCH_31_2025, {"VN-1001"}},
        {"check", ANY, Period::AllTime, MARCH_31_2025, {"VN-1010"}},
        {"nowhere", ANY, Period::AllTime, MARCH_31_2025, {}},
        {"", "Paid", Period::AllTime, MARCH_31_2025, {"VN-1010", "VN-2003"}},
        {"", "paid", Period::AllTime, MARCH_31_2025, {}}, // typed, not chosen: exact match only
        {"acme", "Draft", Period::AllTime, MARCH_31_2025, {"VN-1001"}},
        // Monday to Sunday: the Sunday before a Monday is last week.
        {"", ANY, Period::ThisWeek, MARCH_31_2025, {"VN-1001"}},
        {"", ANY, Period::ThisMonth, MARCH_31_2025, {"VN-1001", "VN-1002"}},
        {"", ANY, Period::LastMonth, MARCH_31_2025, {"VN-1010", "VN-2001"}},
        {"",
         ANY,
         Period::Last3Months,
         MARCH_31_2025,
         {"VN-1001", "VN-1002", "VN-1010", "VN-2001", "VN-2002"}},
        {"", ANY, Period::LastMonth, MARCH_31_2024, {"VN-3001"}},
        {"", "Sent", Period::Last3Months, MARCH_31_2024, {"VN-1002", "VN-3001", "VN-3002", "VN-3004"}},
        {"",
         ANY,
         Period::ThisWeek,
         MARCH_31_2024,
         {"VN-1001", "VN-1002", "VN-1010", "VN-2001", "VN-2002", "VN-2003"}},
        {"", "Paid", Period::ThisWeek, MARCH_31_2025, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("search '" + c.search + "', " + c.status.value_or("any status") + ", period " +
                     std::to_string(static_cast<int>(c.period)) + ", " + core::to_iso(c.today));
        EXPECT_EQ(shown(RECORDS, core::InvoiceFilter(c.search, c.status, c.period), c.today), c.expected);
    }
}

// The filter works in two steps: search and status first, then the period over what is left. One
// creation date in that remainder which cannot be read switches the period step off for all of it,
// so no invoice disappears because its day is unknown.
TEST(InvoiceFilterTest, UnreadableCreationDateAmongTheKeptKeepsEveryRecordInThePeriodStep) {
    std::vector<Record> records = RECORDS;
    records.push_back({"VN-9001", "Odd Payer", "odd date", "Draft", "31/03/2025"});
    records.push_back({"VN-9002", "Odd Payer", "", "Draft", ""});

    // Without search or status both odd records reach the period step, so all 12 records come
    // back, although VN-1001 alone has a readable date in that week.
    EXPECT_EQ(shown(records, core::InvoiceFilter("", ANY, Period::ThisWeek), MARCH_31_2025).size(),
              records.size());
    // The search leaves just the two records with unreadable dates, and the period does not remove
    // them.
    EXPECT_EQ(shown(records, core::InvoiceFilter("odd", ANY, Period::LastMonth), MARCH_31_2025),
              (std::vector<std::string>{"VN-9001", "VN-9002"}));
    // Search and status still apply; an unreadable record they drop does not switch the period off.
    EXPECT_EQ(shown(records, core::InvoiceFilter("", "Sent", Period::LastMonth), MARCH_31_2024),
              (std::vector<std::string>{"VN-3001"}));
}

// A search of blanks alone narrows nothing, in line with the table above, where it returns every
// record. One real condition is enough, whichever of the three it is.
TEST(InvoiceFilterTest, NarrowingDecidesTheEmptyMessage) {
    EXPECT_FALSE(core::InvoiceFilter("  ", ANY, Period::AllTime).is_narrowing());
    EXPECT_TRUE(core::InvoiceFilter("x", ANY, Period::AllTime).is_narrowing());
    EXPECT_TRUE(core::InvoiceFilter("", "Paid", Period::AllTime).is_narrowing());
    EXPECT_TRUE(core::InvoiceFilter("", ANY, Period::ThisWeek).is_narrowing());
}

TEST(InvoiceFilterTest, SearchFindsTheNamesOfTheLinesClients) {
    // The last argument holds the client names, separated by line breaks. The break is what keeps
    // a search from running across two names: 'lópez john' has a space where the names have a
    // break.
    const auto key =
        core::make_filter_key("VN-7", "River Payer", "", "Draft", "2025-01-01", "María López\nJohn Smith");
    const struct {
        std::string search;
        bool found;
    } cases[] = {
        {"maría", true},
        {"SMITH", true},
        {"john smith", true},
        {"lópez", true},
        // The names are kept apart: the end of one and the start of the next are no name.
        {"lópezjohn", false},
        {"lópez john", false},
        {"jane", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        // With AllTime and no status chosen, the search alone decides the answer.
        EXPECT_EQ(
            core::InvoiceFilter(c.search, std::nullopt, core::Period::AllTime).matches(key, std::nullopt),
            c.found);
    }
    // A key built without names finds nothing by a name.
    const auto bare = core::make_filter_key("VN-7", "River Payer", "", "Draft", "2025-01-01");
    EXPECT_FALSE(
        core::InvoiceFilter("smith", std::nullopt, core::Period::AllTime).matches(bare, std::nullopt));
}

TEST(InvoiceFilterTest, SearchIgnoresCaseBeyondAscii) {
    const auto key = core::make_filter_key("VN-1", "ÉCOLE SANTÉ", "", "Draft", "2025-01-01");
    // Lower-casing has to turn É into é, which a conversion of ASCII letters alone would leave as
    // it is.
    EXPECT_TRUE(core::InvoiceFilter("école", ANY, Period::AllTime).matches(key, std::nullopt));
    // A byte that is not valid UTF-8 passes through unchanged. The space after \xff also ends the
    // escape; a b right behind it would be read as another hex digit.
    EXPECT_EQ(core::search_lower("bad \xff byte"), "bad \xff byte");
}

// Text that is no date is shown as it stands. For a period, one unreadable end is enough to show
// both ends raw, while a missing start gives an empty text.
TEST(InvoiceDisplayTest, ListTexts) {
    EXPECT_EQ(core::list_date_text("2025-06-01 14:05:09"), "06/01/25");
    EXPECT_EQ(core::list_date_text("2009-01-02"), "01/02/09");
    EXPECT_EQ(core::list_date_text("June 1st"), "June 1st");
    EXPECT_EQ(core::list_date_text(""), "");
    EXPECT_EQ(core::list_period_text("2025-05-26", "2025-06-01"), "05/26 - 06/01");
    EXPECT_EQ(core::list_period_text("2025-05-26", "soon"), "2025-05-26 - soon");
    EXPECT_EQ(core::list_period_text("", "2025-06-01"), "");
    EXPECT_EQ(core::list_entity_text("12345678901234567890"), "12345678901234567890");
    // Twenty characters fit. The 21st makes the result 20 characters plus three dots, so a
    // shortened text is 23 long.
    EXPECT_EQ(core::list_entity_text("123456789012345678901"), "12345678901234567890...");
    // Twenty characters of two bytes each are shown whole; the cut never splits a character.
    std::string accents;
    // 21 letters of two bytes make 42 bytes. The first 40 bytes are therefore exactly 20 letters,
    // the longest text that is not cut.
    for (int i = 0; i < 21; ++i) {
        accents += "é";
    }
    EXPECT_EQ(core::list_entity_text(accents.substr(0, 40)), accents.substr(0, 40));
    EXPECT_EQ(core::list_entity_text(accents), accents.substr(0, 40) + "...");
}

// Unlike the list, the details answer a missing date with 'Unknown'. A month 13 counts as
// unreadable, so both ends are then shown as they came. A year shared by both ends is written
// once, after the second.
TEST(InvoiceDisplayTest, DetailTexts) {
    EXPECT_EQ(core::detail_date_text("2025-06-01 14:05:09"), "June 01, 2025");
    EXPECT_EQ(core::detail_date_text("2024-12-09"), "December 09, 2024");
    EXPECT_EQ(core::detail_date_text("yesterday"), "yesterday");
    EXPECT_EQ(core::detail_date_text(""), "Unknown");
    EXPECT_EQ(core::detail_period_text("2025-05-26", "2025-06-01"), "May 26 - June 01, 2025");
    EXPECT_EQ(core::detail_period_text("2025-05-26", "2025-13-01"), "2025-05-26 - 2025-13-01");
    EXPECT_EQ(core::detail_period_text("2025-05-26", ""), "Unknown");
}

// Who created and last changed an invoice: what is not known is left out, never shown as a blank.
TEST(InvoiceDisplayTest, AuthorshipLeavesOutWhatIsNotKnown) {
    // Each half is built from a name and a date, either of which may be empty. A half with neither
    // drops out together with the dot between the halves, so four empty inputs give an empty text.
    // A missing date is left out here, where detail_date_text on its own would say 'Unknown'.
    const struct {
        const char* created_by;
        const char* created_at;
        const char* changed_by;
        const char* changed_at;
        const char* text;
    } cases[] = {
        {"Pat Lee", "2025-06-01 14:05:09", "Lee Park", "2025-06-03 08:00:00",
         "Created by Pat Lee on June 01, 2025 \u00b7 Last changed by Lee Park on June 03, 2025"},
        {"", "2025-06-01 14:05:09", "", "2025-06-03",
         "Created on June 01, 2025 \u00b7 Last changed on June 03, 2025"},
        {"Pat Lee", "", "", "", "Created by Pat Lee"},
        {"", "", "Lee Park", "2025-06-03", "Last changed by Lee Park on June 03, 2025"},
        {"Pat Lee", "2025-06-01", "", "", "Created by Pat Lee on June 01, 2025"},
        {"", "", "", "", ""},
        {"Pat Lee", "yesterday", "", "", "Created by Pat Lee on yesterday"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(core::authorship_text(c.created_by, c.created_at, c.changed_by, c.changed_at), c.text);
    }
}

TEST(InvoiceDisplayTest, DetailPeriodNamesEachYearWhenTheDatesFallInTwo) {
    // What counts is whether the two dates have the same year, not how long the range is: 25 to 31
    // December 2026 names 2026 once, while the week that starts two days later, on the 27th, ends
    // on 2 January and names both years.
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
    // The choices are compared in order. Overdue is no known status and shows the fallback: no
    // choices, a white marker and gray. List and details may colour one status differently, Sent
    // being blue in the list and green in the details, so the two columns must not be merged.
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

// A status line goes out together with one line break, and the text around it closes up. 'Kept', a
// blank line and a status line leave 'Kept' with a single break behind it, since only one of the
// two breaks belongs to the status line. The lines taken out come back in their order, with status
// and note apart.
TEST(InvoiceStatusTest, StatusLinesAreTakenOutOfOlderNotes) {
    using Lines = std::vector<std::pair<std::string, std::string>>;
    // A line that only resembles a status line stays in the rest and adds nothing to the lines:
    // Overdue is not known, and 'paid' has the wrong letter case.
    const struct {
        std::string notes;
        std::string rest;
        Lines lines;
    } cases[] = {
        {"", "", {}},
        {"Please remit to PO Box 5.", "Please remit to PO Box 5.", {}},
        {"\nStatus changed to Sent: Invoice emailed via system",
         "",
         {{"Sent", "Invoice emailed via system"}}},
        {"Please remit to PO Box 5. Thank you.\nStatus changed to Sent: Invoice emailed via system\nStatus "
         "changed to Paid: check #123 - client disputes 2 hours, do not rebill",
         "Please remit to PO Box 5. Thank you.",
         {{"Sent", "Invoice emailed via system"},
          {"Paid", "check #123 - client disputes 2 hours, do not rebill"}}},
        // The user's own blank lines stay, and so do the user's lines that follow a status line.
        {"Line one\n\nLine two\nStatus changed to Paid: check\nsecond line\nStatus changed to Draft: Status "
         "reverted from 'Paid' to 'Draft' for editing\nCall Mon",
         "Line one\n\nLine two\nsecond line\nCall Mon",
         {{"Paid", "check"}, {"Draft", "Status reverted from 'Paid' to 'Draft' for editing"}}},
        {"Status changed to Sent: Mailed\nPlease remit to PO Box 5.",
         "Please remit to PO Box 5.",
         {{"Sent", "Mailed"}}},
        // At the very start (the leading line break was edited away) it still counts.
        {"Status changed to Cancelled: Payer closed", "", {{"Cancelled", "Payer closed"}}},
        // Only whole lines naming one of the four statuses.
        {"We said Status changed to Paid: no", "We said Status changed to Paid: no", {}},
        {"Status changed to Overdue: late\nStatus changed to paid: x",
         "Status changed to Overdue: late\nStatus "
         "changed to paid: x",
         {}},
        {"Kept\n\nStatus changed to Sent: a", "Kept\n", {{"Sent", "a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notes);
        const core::SplitStatusNotes split = core::split_status_notes(c.notes);
        EXPECT_EQ(split.rest, c.rest);
        // The parts are copied into pairs so that the whole list can be compared at once, order
        // included.
        Lines lines;
        for (const auto& line : split.lines) {
            lines.emplace_back(line.status, line.note);
        }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(InvoiceStatusTest, BulkQuestionSaysWhatAYesWillDo) {
    // The question separates refused moves from invoices already in the target status: with one
    // each of Draft, Sent, Paid and Cancelled going to Paid, one moves and three cannot, two by
    // refused moves and one because it is Paid already. The result instead gives one line for each
    // status left behind, 'Paid' to 'Paid' included, in the order in which these statuses first
    // appear in the selection.
    const struct {
        const char* name;
        std::vector<core::BulkCandidate> selected;
        std::string target;
        // False means that nothing can move, so the text states this and ends without 'Continue?'.
        bool ask;
        std::string question;
        std::string result; // after every planned invoice moved
    } cases[] = {
        {"some cannot move",
         {{1, "Sent"}, {2, "Draft"}, {3, "Sent"}, {4, "Draft"}, {5, "Draft"}},
         "Paid",
         true,
         "2 of the 5 selected invoices will change to 'Paid'; 3 cannot (Draft \u2192 Paid is not allowed). "
         "Continue?",
         "2 invoices changed to 'Paid'.\n3 invoices left unchanged: no change from 'Draft' to 'Paid'."},
        {"two kinds of refusal and one already there",
         {{1, "Draft"}, {2, "Paid"}, {3, "Cancelled"}, {4, "Sent"}},
         "Cancelled",
         true,
         "2 of the 4 selected invoices will change to 'Cancelled'; 2 cannot (Paid \u2192 Cancelled is not "
         "allowed; 1 is already 'Cancelled'). Continue?",
         "2 invoices changed to 'Cancelled'.\n1 invoice left unchanged: no change from 'Paid' to "
         "'Cancelled'.\n1 invoice left unchanged: no change from 'Cancelled' to 'Cancelled'."},
        {"several refused moves",
         {{1, "Draft"}, {2, "Sent"}, {3, "Paid"}, {4, "Cancelled"}},
         "Paid",
         true,
         "1 of the 4 selected invoices will change to 'Paid'; 3 cannot (Draft \u2192 Paid and Cancelled "
         "\u2192 Paid are not allowed; 1 is already 'Paid'). Continue?",
         "1 invoice changed to 'Paid'.\n1 invoice left unchanged: no change from 'Draft' to 'Paid'.\n"
         "1 invoice left unchanged: no change from 'Paid' to 'Paid'.\n1 invoice left unchanged: no change "
         "from 'Cancelled' to 'Paid'."},
        {"all move",
         {{1, "Draft"}, {2, "Draft"}},
         "Sent",
         true,
         "All 2 selected invoices will change to 'Sent'. Continue?",
         "2 invoices changed to 'Sent'."},
        {"the one selected moves",
         {{7, "Cancelled"}},
         "Draft",
         true,
         "The selected invoice will change to 'Draft'. Continue?",
         "1 invoice changed to 'Draft'."},
        {"none can move",
         {{1, "Paid"}, {2, "Paid"}, {3, "Sent"}},
         "Sent",
         false,
         "None of the 3 selected invoices can change to 'Sent' (Paid \u2192 Sent is not allowed; 1 is "
         "already "
         "'Sent').",
         "0 invoices changed to 'Sent'.\n2 invoices left unchanged: no change from 'Paid' to 'Sent'.\n"
         "1 invoice left unchanged: no change from 'Sent' to 'Sent'."},
        {"the one selected cannot move",
         {{1, "Paid"}},
         "Draft",
         false,
         "The selected invoice cannot change to 'Draft' (Paid \u2192 Draft is not allowed).",
         "0 invoices changed to 'Draft'.\n1 invoice left unchanged: no change from 'Paid' to 'Draft'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Question and result are both built from this one plan, so their counts agree: the moving
        // invoices and those left make up the selection.
        const core::BulkPlan plan = core::plan_bulk_change(c.selected, c.target);
        const core::BulkQuestion question = core::bulk_question(plan, c.target);
        EXPECT_EQ(question.ask, c.ask);
        EXPECT_EQ(question.text, c.question);
        // The number moved is passed on its own, since fewer invoices may move than were planned;
        // here it equals the plan.
        EXPECT_EQ(core::bulk_result_text(static_cast<int64_t>(plan.moving.size()), plan, c.target), c.result);
    }
}

TEST(InvoiceStatusTest, HandedOffDraftIsSentAndOthersKeepTheirStatus) {
    // Only a draft changes. A paid or cancelled invoice that is handed off must not fall back to
    // Sent.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Draft", "Sent"}, {"Sent", "Sent"}, {"Paid", "Paid"}, {"Cancelled", "Cancelled"}};
    for (const auto& [status, sent] : cases) {
        EXPECT_EQ(core::status_once_sent(status), sent) << status;
    }
}

// Invoices another user changed after the list was read are left, and the answer counts them apart from
// the ones the plan left.
TEST(InvoiceStatusTest, BulkResultCountsInvoicesChangedByAnotherUser) {
    // Two drafts are planned to move and the paid invoice is left by the plan, so the line about
    // 'Paid' is the same in each case below.
    const core::BulkPlan plan = core::plan_bulk_change({{1, "Draft"}, {2, "Draft"}, {3, "Paid"}}, "Sent");
    const std::vector<std::pair<int64_t, std::string>> cases = {
        {0, "2 invoices changed to 'Sent'.\n1 invoice left unchanged: no change from 'Paid' to 'Sent'."},
        {1, "1 invoice changed to 'Sent'.\n1 invoice left unchanged: no change from 'Paid' to 'Sent'.\n"
            "1 invoice left unchanged: changed by another user since the list was read. Reload and try "
            "again."},
        {2, "0 invoices changed to 'Sent'.\n1 invoice left unchanged: no change from 'Paid' to 'Sent'.\n"
            "2 invoices left unchanged: changed by another user since the list was read. Reload and try "
            "again."},
    };
    for (const auto& [stale, text] : cases) {
        // The plan does not change when invoices turn out stale; the caller takes them off the
        // moved count and passes them separately. With 1 stale that gives 1 moved, 1 refused and 1
        // stale, again 3 in all. A count of 0 adds no line.
        EXPECT_EQ(core::bulk_result_text(2 - stale, plan, "Sent", stale), text) << stale;
    }
}

TEST(InvoiceStatusTest, BulkPlanMovesOnlyAllowedTransitions) {
    // Sent and Paid occur twice, so the counts by status can differ from 1, and the spread of ids
    // shows whether the order of the selection is kept.
    const std::vector<core::BulkCandidate> selected = {{1, "Draft"},     {2, "Sent"}, {3, "Paid"},
                                                       {4, "Cancelled"}, {5, "Sent"}, {6, "Paid"}};
    const core::BulkPlan to_cancelled = core::plan_bulk_change(selected, "Cancelled");
    EXPECT_EQ(to_cancelled.moving, (std::vector<int64_t>{1, 2, 5}));
    // Paid covers ids 3 and 6. Cancelled counts as left too, because an invoice already in the
    // target status does not move. Three moving and three left make the six selected.
    EXPECT_EQ(to_cancelled.left_by_status,
              (std::vector<std::pair<std::string, int>>{{"Paid", 2}, {"Cancelled", 1}}));
    // Draft can be reached from Cancelled alone, so only id 4 moves. The other five are left,
    // among them the invoice that is a draft already.
    const core::BulkPlan to_draft = core::plan_bulk_change(selected, "Draft");
    EXPECT_EQ(to_draft.moving, (std::vector<int64_t>{4}));
    EXPECT_EQ(to_draft.left_by_status,
              (std::vector<std::pair<std::string, int>>{{"Draft", 1}, {"Sent", 2}, {"Paid", 2}}));
}
