/*
 * Checks the path from an invoice's sent stamp and payment terms to its due date, days late, aging
 * column and report totals, then the billed, collected and breakdown reports built on whole cents.
 * Money is compared as integer cents and hours as integer hundredths, so sums must match exactly.
 * Stored stamps are UTC while reports count local days, so tests that turn stamps into days first
 * hold a ZoneScope, which changes the time zone of the whole process until it is destroyed. Row
 * counts are asserted before rows are indexed, because a short table would otherwise be read past
 * its end.
 */
#include "core/payment_terms.h"
#include "core/receivables.h"
#include "core/reports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

using core::Date;

namespace {

// Sets the process's time zone while it lives.
class ZoneScope {
public:
    // The zone must be in place before the first conversion of a stamp, so tests declare the scope
    // as a named local ahead of the calls that depend on it. An unnamed temporary would be
    // destroyed at once and put the old zone back.
    explicit ZoneScope(const char* zone) {
        // The old value is copied into a string before setenv runs, since the pointer from getenv
        // may no longer be valid once the environment changes.
        if (const char* old = std::getenv("TZ")) {
            m_old = old;
        }
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again; without it, conversions such as localtime_r may go on
        // using the earlier zone.
        tzset();
    }
    // Puts back the value found at construction, also when a failed ASSERT returns early from the
    // test, so later tests in the process don't inherit the zone.
    ~ZoneScope() {
        if (m_old) {
            setenv("TZ", m_old->c_str(), 1);
        } else {
            // A TZ that was not set has to be removed rather than set to "", because an empty TZ
            // means UTC and not the system's own zone.
            unsetenv("TZ");
        }
        tzset();
    }

private:
    // Empty when TZ was not set at all, which is kept distinct from a TZ set to an empty string.
    std::optional<std::string> m_old;
};

} // namespace

// Case and surrounding or repeated spaces don't matter, but trailing words, fractions and negative
// numbers make the terms unreadable and give 30. The upper limit is 3650 days: "Net 3650" is taken
// as it stands, "Net 3651" falls back to 30, and so does a number too large for an int.
TEST(PaymentTerms, ReadsNetNOrPlainDaysAndFallsBackToThirty) {
    const struct {
        const char* terms;
        int days;
    } cases[] = {
        {"Net 15", 15},     {"net 45", 45},     {"NET30", 30},
        {"  Net  60 ", 60}, {"45", 45},         {"0", 0},
        {"", 30},           {"   ", 30},        {"Net", 30},
        {"Net -5", 30},     {"-5", 30},         {"Due on receipt", 0},
        {"15 days", 30},    {"Net 15.5", 30},   {"99999999999", 30},
        {"Net 3651", 30},   {"Net 3650", 3650},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::payment_terms_days(c.terms), c.days) << "terms '" << c.terms << "'";
    }
}

// Feb 14 plus 15 days is Feb 29 in 2024 but Mar 1 in 2023. Unreadable terms count 30 days: Jan 31,
// 2024 plus 30 passes the 29 days of February and lands on Mar 1.
TEST(PaymentTerms, DueDateCountsCalendarDaysAcrossLeapDay) {
    EXPECT_EQ(core::due_date(Date{2024, 2, 14}, "Net 15"), (Date{2024, 2, 29}));
    EXPECT_EQ(core::due_date(Date{2024, 2, 15}, "Net 15"), (Date{2024, 3, 1}));
    EXPECT_EQ(core::due_date(Date{2023, 2, 14}, "Net 15"), (Date{2023, 3, 1}));
    EXPECT_EQ(core::due_date(Date{2024, 1, 31}, "garbage"), (Date{2024, 3, 1}));
}

// The one rule every due date follows: the payer's terms when they can be read, the practice's default
// when the payer has none or they cannot be read, the usual 30 days when neither can.
TEST(PaymentTerms, TermsInForceTable) {
    using Source = core::TermsInForce::Source;
    // A payer's text of blanks counts as no terms, while text that can't be read is quoted back in
    // the message. The terms shown lose their outer spaces but keep case and inner spacing, as in
    // "UPON  RECEIPT". When the practice's own default can't be read either, the message says "Net
    // 30" instead of repeating it.
    const struct {
        std::optional<std::string> payer;
        std::string practice;
        int days;
        Source source;
        std::string used;
    } cases[] = {
        {"Net 45", "Net 30", 45, Source::Payer, "Terms: Net 45 (the payer's)"},
        {" net 15 ", "Net 60", 15, Source::Payer, "Terms: net 15 (the payer's)"},
        {"Net 0", "Net 30", 0, Source::Payer, "Terms: Net 0 (the payer's)"},
        {"0", "Net 30", 0, Source::Payer, "Terms: 0 (the payer's)"},
        {"Due on receipt", "Net 30", 0, Source::Payer, "Terms: Due on receipt (the payer's)"},
        {"UPON  RECEIPT", "Net 30", 0, Source::Payer, "Terms: UPON  RECEIPT (the payer's)"},
        {std::nullopt, "Net 20", 20, Source::DefaultNoTerms,
         "Terms: Net 20 (the practice's default; the payer has none)"},
        {"  ", "Due on receipt", 0, Source::DefaultNoTerms,
         "Terms: Due on receipt (the practice's default; the payer has none)"},
        {"soon", "Net 20", 20, Source::DefaultUnread,
         "Terms: Net 20 (the practice's default; the payer's \"soon\" could not be read)"},
        {"2/10 Net 30", "Net 45", 45, Source::DefaultUnread,
         "Terms: Net 45 (the practice's default; the payer's \"2/10 Net 30\" could not be read)"},
        {"Net -5", "", 30, Source::DefaultUnread,
         "Terms: Net 30 (the practice's default; the payer's \"Net -5\" could not be read)"},
        {std::nullopt, "whenever", 30, Source::DefaultNoTerms,
         "Terms: Net 30 (the practice's default; the payer has none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payer.value_or("(none)") + " / " + c.practice);
        const core::TermsInForce terms = core::terms_in_force(c.payer, c.practice);
        EXPECT_EQ(terms.days, c.days);
        EXPECT_EQ(terms.source, c.source);
        EXPECT_EQ(core::terms_used_text(terms), c.used);
        // due_date also takes a plain day count; this ties that form to add_days, so terms already
        // resolved to days give the same date as counting them on the calendar.
        EXPECT_EQ(core::due_date(Date{2024, 2, 14}, terms.days), core::add_days(Date{2024, 2, 14}, c.days));
    }
    // Zero days has a sentence of its own, since "within 0 days" would read badly on an invoice.
    EXPECT_EQ(core::payment_terms_sentence(0), "Payment is due on receipt. Thank you for your business!");
    EXPECT_EQ(core::payment_terms_sentence(45),
              "Payment is due within 45 days of invoice date. Thank you for your business!");
}

// An open invoice falls due by its payer's terms; the practice's default is only for payers without.
TEST(Aging, EachInvoiceAgesByItsPayersTerms) {
    // With UTC as the local zone, the day in a stamp is the local day, so the due dates below can
    // be counted straight from the text.
    const ZoneScope zone("UTC");
    const Date today{2024, 6, 30};
    core::OpenInvoice net45{1, "VN-1", 7, "Beta Payer", "2024-05-16 10:00:00", 10000, 0, "Net 45"};
    core::OpenInvoice on_receipt{2, "VN-2",          8, "Gamma Payer", "2024-06-29 10:00:00", 500,
                                 0, "Due on receipt"};
    core::OpenInvoice no_terms{3, "VN-3", 9, "Delta Payer", "2024-06-05 10:00:00", 700, 0, std::nullopt};
    core::OpenInvoice unread{4, "VN-4", 9, "Delta Payer", "2024-06-05 10:00:00", 300, 0, "soon"};
    // May 16 plus 45 days is June 30, the payer's terms winning over the default of 30. The two
    // Delta invoices have missing and unreadable terms, so both take the default passed in: June 5
    // plus 20 days is June 25.
    EXPECT_EQ(core::open_invoice_due(net45, "Net 30", today), (Date{2024, 6, 30}));
    EXPECT_EQ(core::open_invoice_due(on_receipt, "Net 30", today), (Date{2024, 6, 29}));
    EXPECT_EQ(core::open_invoice_due(no_terms, "Net 20", today), (Date{2024, 6, 25}));
    EXPECT_EQ(core::open_invoice_due(unread, "Net 20", today), (Date{2024, 6, 25}));

    const core::ReportTable table =
        core::aging_report({net45, on_receipt, no_terms, unread}, "Net 20", today);
    // Three payers and the total row.
    ASSERT_EQ(table.rows.size(), 4u);
    // Beta: due today under its 45 days, though 45 days after sending would be late under the default.
    EXPECT_EQ(table.rows[0][0].text, "Beta Payer");
    EXPECT_EQ(table.rows[0][1].number, 10000);
    EXPECT_EQ(table.rows[1][0].text, "Delta Payer");
    // Column 1 holds what is not yet late and column 2 what is 1 to 30 days late. Both Delta
    // invoices belong to payer 9 and are 5 days late, so 700 and 300 cents add up in one cell.
    EXPECT_EQ(table.rows[1][2].number, 1000);
    EXPECT_EQ(table.rows[2][0].text, "Gamma Payer");
    // Due on receipt means due on the day it was sent, June 29, so it is already 1 day late on
    // June 30.
    EXPECT_EQ(table.rows[2][2].number, 500);
}

// The due date stays fixed while today moves, testing both sides of each bucket's edge. The day
// count is signed: on Feb 1 it is -29, and zero or less counts as Current.
TEST(Aging, BucketEdges) {
    const Date due{2024, 3, 1};
    const struct {
        Date today;
        core::AgingBucket bucket;
    } cases[] = {
        {{2024, 2, 1}, core::AgingBucket::Current},     // not yet due
        {{2024, 3, 1}, core::AgingBucket::Current},     // due today
        {{2024, 3, 2}, core::AgingBucket::Days1To30},   // 1 day
        {{2024, 3, 31}, core::AgingBucket::Days1To30},  // 30 days
        {{2024, 4, 1}, core::AgingBucket::Days31To60},  // 31 days
        {{2024, 4, 30}, core::AgingBucket::Days31To60}, // 60 days
        {{2024, 5, 1}, core::AgingBucket::Days61To90},  // 61 days
        {{2024, 5, 30}, core::AgingBucket::Days61To90}, // 90 days
        {{2024, 5, 31}, core::AgingBucket::Over90},     // 91 days
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::aging_bucket(core::days_past_due(due, c.today)), c.bucket) << core::to_iso(c.today);
    }
    // Across a leap day: 2024-02-28 + 1 day is the 29th, not March.
    EXPECT_EQ(core::days_past_due(Date{2024, 2, 28}, Date{2024, 3, 1}), 2);
    // The same two calendar dates are one day apart in a year without Feb 29.
    EXPECT_EQ(core::days_past_due(Date{2023, 2, 28}, Date{2023, 3, 1}), 1);
}

TEST(Aging, ReportPlacesBalancesByDueDateAndTotalsAddUp) {
    const ZoneScope zone("UTC");
    const Date today{2024, 6, 30};
    // Net 30: sent on day X is due X + 30.
    const std::vector<core::OpenInvoice> open = {
        {1, "VN-1", 7, "Beta Payer", "2024-05-31 10:00:00", 10000, 0},    // due today: current
        {2, "VN-2", 7, "Beta Payer", "2024-05-30 10:00:00", 5050, 1000},  // 1 day late, partly paid
        {3, "VN-3", 3, "Alpha Payer", "2024-03-01 10:00:00", 2599, 0},    // due 03-31: 91 days
        {4, "VN-4", 3, "Alpha Payer", "2024-04-01 10:00:00", 1000, 1000}, // paid up: left out
        {5, "VN-5", 3, "Alpha Payer", "2024-04-01 10:00:00", 1, 0},       // due 05-01: 60 days
        {6, "VN-6", 3, "Alpha Payer", "2024-04-01 10:00:00", 5000, 5500}, // paid beyond: a credit
    };
    // The invoices carry no terms of their own, so the "Net 30" default decides their due dates.
    const core::ReportTable table = core::aging_report(open, "Net 30", today);
    // Two payers and the total row; the payers come out by name, not in the order of the input.
    ASSERT_EQ(table.rows.size(), 3u);
    ASSERT_TRUE(table.has_total_row);
    EXPECT_EQ(table.rows[0][0].text, "Alpha Payer");
    EXPECT_EQ(table.rows[1][0].text, "Beta Payer");
    // Collects a row's numbers from column 1 on, as column 0 holds the name: five age columns from
    // Current to over 90 days, then Total, then Credit.
    const auto cents = [&](size_t row) {
        std::vector<int64_t> values;
        for (size_t c = 1; c < table.rows[row].size(); ++c) {
            values.push_back(table.rows[row][c].number);
        }
        return values;
    };
    // The credit stands in its own column, outside the total owed.
    EXPECT_EQ(table.headings.back(), "Credit");
    EXPECT_EQ(table.headings[core::AGING_TOTAL_COLUMN], "Total");
    // Alpha owes 1 + 2599 = 2600 cents. The invoice paid with 5500 against 5000 shows as a
    // positive 500 under Credit and is not taken off the 2600.
    EXPECT_EQ(cents(0), (std::vector<int64_t>{0, 0, 1, 0, 2599, 2600, 500}));
    // The partly paid invoice counts with what is left of it, 5050 - 1000 = 4050, one day late.
    EXPECT_EQ(cents(1), (std::vector<int64_t>{10000, 4050, 0, 0, 0, 14050, 0}));
    EXPECT_EQ(cents(2), (std::vector<int64_t>{10000, 4050, 1, 0, 2599, 16650, 500}));
    // The ids behind a cell use the same row and column numbers as the cells themselves, name
    // column included, so 7 is Credit, 5 is over 90 days and 6 is Total. The total row has ids
    // too.
    EXPECT_EQ(table.cell_invoice_ids[0][7], (std::vector<int64_t>{6}));
    EXPECT_EQ(table.cell_invoice_ids[0][5], (std::vector<int64_t>{3}));
    EXPECT_EQ(table.cell_invoice_ids[1][2], (std::vector<int64_t>{2}));
    EXPECT_EQ(table.cell_invoice_ids[2][1], (std::vector<int64_t>{1}));
    EXPECT_EQ(table.cell_invoice_ids[1][6].size(), 2u);
}

TEST(LocalDays, UtcStampsLandOnTheLocalDay) {
    const ZoneScope zone("America/Chicago");
    // 05:30 UTC on Feb 1 is still Jan 31 in Chicago.
    EXPECT_EQ(core::local_day_of_utc_stamp("2024-02-01 05:30:00"), (Date{2024, 1, 31}));
    // 06:30 UTC is 00:30 in Chicago, just past the local midnight.
    EXPECT_EQ(core::local_day_of_utc_stamp("2024-02-01 06:30:00"), (Date{2024, 2, 1}));
    // A date without a time is already a day and isn't shifted; read as midnight UTC it would fall
    // back to Jan 31.
    EXPECT_EQ(core::local_day_of_utc_stamp("2024-02-01"), (Date{2024, 2, 1}));
    // The date and time must be parted by a space; with a "T" the stamp is refused and the result
    // is empty rather than a guessed day.
    EXPECT_FALSE(core::local_day_of_utc_stamp("2024-02-01T05:30:00"));
    EXPECT_FALSE(core::local_day_of_utc_stamp("garbage"));
    // Local midnight is 06:00 UTC in winter and 05:00 in summer, so the offset has to be taken for
    // the day itself and not as a fixed number of hours.
    EXPECT_EQ(core::utc_stamp_of_local_midnight(Date{2024, 2, 1}), "2024-02-01 06:00:00");
    EXPECT_EQ(core::utc_stamp_of_local_midnight(Date{2024, 7, 1}), "2024-07-01 05:00:00");
}

TEST(BilledCollected, MonthsFollowTheLocalDayInAZoneWestOfUtc) {
    const ZoneScope zone("America/Chicago");
    // Sent late on Jan 31 local time (Feb 1 in UTC); a payment entered for Jan 31.
    const std::vector<core::BilledInvoice> billed = {{"2024-02-01 05:30:00", 12345},
                                                     {"2024-03-10 18:00:00", 100}};
    // Payment dates are plain local days, unlike the UTC stamps of the invoices, so the 5 cents of
    // Feb 1 must stay in February. An entry without a kind counts as collected.
    const std::vector<core::PaymentEntry> payments = {{"2024-01-31", 2000}, {"2024-02-01", 5}};
    const auto table = core::billed_collected_report(billed, payments, {Date{2024, 1, 1}, Date{2024, 3, 31}});
    // Three months and the total row. February has a row although nothing was billed in it.
    ASSERT_EQ(table.rows.size(), 4u);
    EXPECT_EQ(table.rows[0][0].text, "2024-01");
    // The stamp reads Feb 1 in UTC, yet its 12345 cents belong to January, the month in which it
    // was sent locally.
    EXPECT_EQ(table.rows[0][1].number, 12345);
    EXPECT_EQ(table.rows[0][2].number, 2000);
    EXPECT_EQ(table.rows[1][0].text, "2024-02");
    EXPECT_EQ(table.rows[1][1].number, 0);
    EXPECT_EQ(table.rows[1][2].number, 5);
    EXPECT_EQ(table.rows[2][1].number, 100);
    EXPECT_EQ(table.rows[3][0].text, "Total");
    // 12345 + 100 billed, and below it 2000 + 5 collected.
    EXPECT_EQ(table.rows[3][1].number, 12445);
    EXPECT_EQ(table.rows[3][2].number, 2005);
}

TEST(BilledCollected, RefundsLowerCollectedAndAdjustmentsStandApart) {
    const ZoneScope zone("America/Chicago");
    // Amounts are entered as positive numbers and the kind decides where they go: a refund is
    // taken off Collected, and an adjustment is added to Adjusted without touching Collected.
    const std::vector<core::BilledInvoice> billed = {{"2024-01-10 18:00:00", 50000}};
    const std::vector<core::PaymentEntry> payments = {{"2024-01-20", 30000, "Payment"},
                                                      {"2024-01-25", 5000, "Adjustment"},
                                                      {"2024-02-03", 1001, "Refund"},
                                                      {"2024-02-04", 99, "Adjustment"}};
    const auto table = core::billed_collected_report(billed, payments, {Date{2024, 1, 1}, Date{2024, 2, 29}});
    ASSERT_EQ(table.headings, (std::vector<std::string>{"Month", "Billed", "Collected", "Adjusted"}));
    // February collects nothing and refunds 1001, so its figure goes below zero. The totals
    // follow: 30000 - 1001 = 28999 collected and 5000 + 99 = 5099 adjusted.
    const struct {
        const char* month;
        int64_t billed;
        int64_t collected;
        int64_t adjusted;
    } rows[] = {{"2024-01", 50000, 30000, 5000}, {"2024-02", 0, -1001, 99}, {"Total", 50000, 28999, 5099}};
    ASSERT_EQ(table.rows.size(), std::size(rows));
    for (size_t r = 0; r < std::size(rows); ++r) {
        EXPECT_EQ(table.rows[r][0].text, rows[r].month);
        EXPECT_EQ(table.rows[r][1].number, rows[r].billed) << rows[r].month;
        EXPECT_EQ(table.rows[r][2].number, rows[r].collected) << rows[r].month;
        EXPECT_EQ(table.rows[r][3].number, rows[r].adjusted) << rows[r].month;
    }
}

TEST(ReportRange, FixedChoices) {
    const Date today{2024, 2, 29};
    // Both ends of a range are included, and a current period runs to its calendar end even past
    // today: on Feb 29 the quarter still ends on Mar 31. "All Time" leaves both ends empty,
    // meaning no limit.
    const struct {
        const char* choice;
        std::optional<Date> first;
        std::optional<Date> last;
    } cases[] = {
        {"This Month", Date{2024, 2, 1}, Date{2024, 2, 29}},
        {"Last Month", Date{2024, 1, 1}, Date{2024, 1, 31}},
        {"This Quarter", Date{2024, 1, 1}, Date{2024, 3, 31}},
        {"This Year", Date{2024, 1, 1}, Date{2024, 12, 31}},
        {"Last Year", Date{2023, 1, 1}, Date{2023, 12, 31}},
        {"All Time", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto range = core::report_range(c.choice, today);
        EXPECT_EQ(range.first, c.first) << c.choice;
        EXPECT_EQ(range.last, c.last) << c.choice;
    }
    // From January, last month is December of the year before, so the year has to step back along
    // with the month.
    EXPECT_EQ(core::report_range("Last Month", Date{2024, 1, 15}).first, (Date{2023, 12, 1}));
    EXPECT_EQ(core::report_range("This Quarter", Date{2024, 11, 5}).last, (Date{2024, 12, 31}));
}

TEST(Cents, RoundsToWholeCentsAndFormats) {
    // The sum is held slightly above 0.3 in binary; rounding to whole cents removes the excess.
    EXPECT_EQ(core::cents_of(0.1 + 0.2), 30);
    EXPECT_EQ(core::cents_of(1.005), 101); // half away from zero as written, as line amounts are
    EXPECT_EQ(core::cents_of(-2.5), -250);
    // Values that can't be held as whole cents, such as NaN or an amount beyond the integer range,
    // give an empty result instead of a number.
    EXPECT_FALSE(core::cents_of(std::nan("")));
    EXPECT_FALSE(core::cents_of(1e300));
    EXPECT_EQ(core::format_cents(123456), "$1234.56");
    // The minus sign follows the dollar sign, as in format_money.
    EXPECT_EQ(core::format_cents(-105), "$-1.05");
    EXPECT_EQ(core::plain_cents(7), "0.07");
    // A balance below zero is a credit, said in words.
    EXPECT_EQ(core::balance_text(5500), "$55.00");
    EXPECT_EQ(core::balance_text(0), "$0.00");
    EXPECT_EQ(core::balance_text(-3000), "Credit $30.00");
}

TEST(Breakdown, SortedByAmountWithATotalThatIsTheSumOfRows) {
    // After the name come the line count, hours in hundredths, the amount in cents with fees
    // included, and the fees within it. For "=Big", services are 99999 - 1250 = 98749 cents,
    // printed as 987.49.
    std::vector<core::BreakdownGroup> groups = {
        {"Small", 1, 150, 1001, 0}, {"=Big", 4, 800, 99999, 1250}, {"Mid", 2, 200, 5000, 0}};
    const auto table = core::breakdown_report(core::BreakdownKind::Client, groups, {});
    ASSERT_EQ(table.rows.size(), 4u);
    EXPECT_EQ(table.headings, (std::vector<std::string>{"Client", "Lines", "Hours", "Services",
                                                        "Out-of-Area Fees", "Amount"}));
    // The cell keeps the name as it is; the leading apostrophe that stops a spreadsheet from
    // running it as a formula is added in the CSV alone.
    EXPECT_EQ(table.rows[0][0].text, "=Big");
    EXPECT_EQ(table.rows[2][0].text, "Small");
    EXPECT_EQ(table.rows[3][5].number, 1001 + 99999 + 5000);
    EXPECT_EQ(table.rows[3][2].number, 1150);
    // The CSV holds plain numbers and a formula-safe text; services and fees add up to the amount.
    EXPECT_EQ(core::report_csv(table), "Client,Lines,Hours,Services,Out-of-Area Fees,Amount\r\n"
                                       "'=Big,4,8.00,987.49,12.50,999.99\r\n"
                                       "Mid,2,2.00,50.00,0.00,50.00\r\n"
                                       "Small,1,1.50,10.01,0.00,10.01\r\n"
                                       "Total,7,11.50,1047.50,12.50,1060.00\r\n");
    // Payers are counted by invoice, so this kind has no hours or fee columns and the amount moves
    // to column 2.
    const auto payer = core::breakdown_report(core::BreakdownKind::Payer, {{"P", 3, 0, 300, 0}}, {});
    EXPECT_EQ(payer.headings, (std::vector<std::string>{"Payer", "Invoices", "Amount"}));
    EXPECT_EQ(core::report_value_text(payer.columns[2], payer.rows[0][2]), "$3.00");
}

// An older invoice whose lines add up to $144.99 against the $145.02 it was issued with: every breakdown
// shows the 3 cents on a row of its own, and its total row is what was billed.
TEST(Breakdown, OlderInvoicesRoundingStandsOnItsOwnRow) {
    const struct {
        core::BreakdownKind kind;
        std::vector<core::BreakdownGroup> groups;
        int64_t billed;
        std::vector<std::string> csv_tail; // the rows from the rounding row on; "" for none
    } cases[] = {
        {core::BreakdownKind::BillingCode,
         {{"H0038", 3, 300, 14499, 0}},
         14502,
         {"Rounding on older invoices,,,0.03", "Total,3,3.00,145.02"}},
        {core::BreakdownKind::Provider,
         {{"Dana", 1, 200, 9666, 0}, {"Eli", 1, 100, 4833, 0}},
         14502,
         {"Rounding on older invoices,,,0.03", "Total,2,3.00,145.02"}},
        {core::BreakdownKind::Client,
         {{"Ann", 2, 200, 10916, 1250}, {"Bo", 1, 100, 4833, 0}},
         15752,
         {"Rounding on older invoices,,,0.03,0.00,0.03", "Total,3,3.00,145.02,12.50,157.52"}},
        // Stored a cent high as well as low.
        {core::BreakdownKind::BillingCode,
         {{"H0038", 3, 300, 14503, 0}},
         14502,
         {"Rounding on older invoices,,,-0.01", "Total,3,3.00,145.02"}},
        // Lines that add up: no rounding row.
        {core::BreakdownKind::BillingCode, {{"H0038", 3, 300, 14502, 0}}, 14502, {"Total,3,3.00,145.02"}},
        {core::BreakdownKind::Payer, {{"County", 1, 0, 14502, 0}}, 14502, {"Total,1,145.02"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.csv_tail.back());
        // The rounding row is the billed amount less the sum of the groups: 14502 - 14499 = 3
        // cents, or 14502 - 14503 = -1. For clients it goes under services, with fees at 0.00, so
        // services and fees still add up to the amount.
        const auto table = core::breakdown_report(c.kind, c.groups, {}, c.billed);
        EXPECT_EQ(table.rows.back().back().number, c.billed);
        const std::string csv = core::report_csv(table);
        std::string tail;
        for (const auto& line : c.csv_tail) {
            tail += line + "\r\n";
        }
        // A CSV shorter than the expected tail would make the unsigned subtraction below wrap
        // round and substr throw, so the test stops here first.
        ASSERT_GE(csv.size(), tail.size());
        EXPECT_EQ(csv.substr(csv.size() - tail.size()), tail) << csv;
        const bool has_rounding = c.csv_tail.size() > 1;
        // One row per group and the total, plus the rounding row when the lines and the billed
        // amount differ.
        EXPECT_EQ(table.rows.size(), c.groups.size() + (has_rounding ? 2u : 1u));
        if (has_rounding) {
            const auto& rounding = table.rows[table.rows.size() - 2];
            EXPECT_EQ(rounding[0].text, core::ROUNDING_ROW_NAME);
            // The count cell is blank rather than 0, since the rounding stands for no line or
            // invoice.
            EXPECT_EQ(core::report_value_text(table.columns[1], rounding[1]), "");
        }
    }
}

// Names in the reports are ordered as people read them and told apart as in the lists.
TEST(Breakdown, NamesSortAsReadAndSameNamesAreToldApart) {
    // The amounts are equal on purpose: rows sort by amount first, so a tie leaves the order to
    // the names.
    const std::vector<core::BreakdownGroup> groups = {
        {"=Zeta Fund", 1, 0, 500, 0, 1, {}},
        {"acme Health", 1, 0, 500, 0, 2, {}},
        {"Emile Roy", 1, 0, 500, 0, 3, {"emile@b.org", ""}},
        {"Émile Roy", 1, 0, 500, 0, 6, {}},
        {"emile roy", 1, 0, 500, 0, 4, {"emile@a.org", ""}},
        {"Beta", 1, 0, 500, 0, 5, {}},
    };
    const auto table = core::breakdown_report(core::BreakdownKind::Payer, groups, {});
    std::vector<std::string> names;
    for (const auto& row : table.rows) {
        names.push_back(row[0].text);
    }
    // Two payers of one name (case aside) carry their e-mail; the accented name reads beside them.
    EXPECT_EQ(names, (std::vector<std::string>{"acme Health", "Beta", "\u00c9mile Roy",
                                               "emile roy \u00b7 emile@a.org", "Emile Roy \u00b7 emile@b.org",
                                               "=Zeta Fund", "Total"}));

    const ZoneScope zone("UTC");
    // Payers 8 and 3 share a name apart from case and have no e-mail, so the second contact field
    // tells them apart. "Zeta" has no namesake and stays as it is.
    const std::vector<core::OpenInvoice> open = {
        {1, "VN-1", 7, "Zeta", "2024-06-01 10:00:00", 100, 0, std::nullopt, {}},
        {2, "VN-2", 8, "Acme", "2024-06-01 10:00:00", 100, 0, std::nullopt, {"", "555-0101"}},
        {3, "VN-3", 3, "acme", "2024-06-01 10:00:00", 100, 0, std::nullopt, {"", "555-0199"}},
    };
    const auto aging = core::aging_report(open, "Net 30", Date{2024, 6, 2});
    ASSERT_EQ(aging.rows.size(), 4u);
    EXPECT_EQ(aging.rows[0][0].text, "Acme \u00b7 555-0101");
    EXPECT_EQ(aging.rows[1][0].text, "acme \u00b7 555-0199");
    EXPECT_EQ(aging.rows[2][0].text, "Zeta");
    // Payers are kept apart by id and not by name: the second row's total rests on invoice 3
    // alone, without the other Acme's invoice 2.
    EXPECT_EQ(aging.cell_invoice_ids[1][6], (std::vector<int64_t>{3}));
}
