/*
 * Checks the guards on billed service lines: the same service billed twice, a date in the future
 * or outside the billing week, and more than 24 hours for one client on one day. The table tests
 * give a guard one line, or one date, and compare its answer; where other lines matter they are
 * passed beside it. The last test runs the checks over a whole invoice together with lines already
 * stored. Messages are compared word for word, so a change of wording in core fails here.
 */
#include "core/billing_guards.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using core::GuardLine;

namespace {

constexpr int64_t ANN = 1;
constexpr int64_t BEN = 2;
constexpr int64_t CODE_A = 10;
constexpr int64_t CODE_B = 11;

// Builds one service line. The defaults describe a line of the invoice being edited; passing a
// number and status makes it a line of another invoice. The status is free text that ends up in
// the message's parentheses, as in "VN-0009 (this invoice)".
GuardLine line(int64_t client, int64_t code, const std::string& date, double hours,
               const std::string& number = "VN-0009", const std::string& status = "this invoice",
               bool correction = false) {
    GuardLine l;
    l.client_id = client;
    l.billing_code_id = code;
    l.service_date = date;
    l.hours = hours;
    l.is_correction = correction;
    // Any client other than ANN is named Ben Ray, and any code other than CODE_A becomes 90834. A
    // third client or code needs a change here, or its messages carry the wrong name.
    l.client_name = client == ANN ? "Ann Lee" : "Ben Ray";
    l.billing_code = code == CODE_A ? "H0038" : "90834";
    l.invoice_number = number;
    l.status = status;
    return l;
}

} // namespace

// The same client, code and date elsewhere; what counts as a duplicate and what does not.
TEST(BillingGuards, DoubleBillingTable) {
    // Most rows reuse this line and vary the other one. The hours differ in several rows that
    // still expect a finding: hours play no part in what counts as a duplicate.
    const GuardLine added = line(ANN, CODE_A, "2024-03-05", 1.0);
    struct Case {
        const char* what;
        GuardLine line;
        std::vector<GuardLine> others;
        // One text for each matching line, in the order of `others`; empty when there is nothing
        // to report.
        std::vector<std::string> findings;
    };
    // Draft, Sent and Paid invoices count, Cancelled ones do not. A correction on either side
    // clears the finding, and so does a different code, client or day.
    const std::vector<Case> cases = {
        {"on a Draft",
         added,
         {line(ANN, CODE_A, "2024-03-05", 2.0, "VN-0003", "Draft")},
         {"Ann Lee already has H0038 on 2024-03-05 on invoice VN-0003 (Draft)."}},
        {"on a Sent invoice",
         added,
         {line(ANN, CODE_A, "2024-03-05", 2.0, "VN-0004", "Sent")},
         {"Ann Lee already has H0038 on 2024-03-05 on invoice VN-0004 (Sent)."}},
        {"on a Cancelled invoice", added, {line(ANN, CODE_A, "2024-03-05", 2.0, "VN-0005", "Cancelled")}, {}},
        {"earlier on the same invoice",
         added,
         {line(ANN, CODE_A, "2024-03-05", 0.5)},
         {"Ann Lee already has H0038 on 2024-03-05 on invoice VN-0009 (this invoice)."}},
        {"the added line a correction",
         line(ANN, CODE_A, "2024-03-05", 1.0, "VN-0009", "this invoice", true),
         {line(ANN, CODE_A, "2024-03-05", 2.0, "VN-0003", "Draft")},
         {}},
        {"the other line a correction",
         added,
         {line(ANN, CODE_A, "2024-03-05", 2.0, "VN-0003", "Draft", true)},
         {}},
        {"another code", added, {line(ANN, CODE_B, "2024-03-05", 1.0, "VN-0003", "Draft")}, {}},
        {"another client", added, {line(BEN, CODE_A, "2024-03-05", 1.0, "VN-0003", "Draft")}, {}},
        {"another day", added, {line(ANN, CODE_A, "2024-03-06", 1.0, "VN-0003", "Draft")}, {}},
        {"two invoices, both listed",
         added,
         {line(ANN, CODE_A, "2024-03-05", 1.0, "VN-0003", "Paid"),
          line(ANN, CODE_A, "2024-03-05", 1.0, "VN-0007", "Sent")},
         {"Ann Lee already has H0038 on 2024-03-05 on invoice VN-0003 (Paid).",
          "Ann Lee already has H0038 on 2024-03-05 on invoice VN-0007 (Sent)."}},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message. EXPECT does not stop the loop, so the rows after a
        // failing one still run.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(core::double_billing_findings(c.line, c.others), c.findings);
    }
}

TEST(BillingGuards, DatesTable) {
    // Fixed, so the results do not depend on the day the tests run. It lies in the middle of the
    // week used below, which leaves room for dates on both sides.
    const core::Date today{2024, 3, 6};
    // The two answers are independent, so each row states both: 2024-03-09 is in the future yet
    // inside the week, 2024-03-02 is past but outside it, and 2024-03-10 is both.
    struct Case {
        std::string date;
        bool future;
        bool outside; // of the week 2024-03-03 to 2024-03-09
    };
    // Both ends of the week belong to it, and today itself is not in the future.
    const std::vector<Case> cases = {
        {"2024-03-06", false, false},                               // today
        {"2024-03-07", true, false},                                // tomorrow, inside the week
        {"2024-03-03", false, false},                               // the week's first day
        {"2024-03-09", true, false},                                // its last
        {"2024-03-02", false, true},                                // a day before the week
        {"2024-03-10", true, true},                                 // a day after it
        {"2023-03-06", false, true},  {"not a date", false, false}, // the entry's own check reports it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        // An empty optional means the date passes.
        EXPECT_EQ(core::future_date_refusal(c.date, today),
                  c.future ? std::optional<std::string>("Service Date cannot be in the future.")
                           : std::nullopt);
        EXPECT_EQ(core::outside_week_finding(c.date, "2024-03-03", "2024-03-09"),
                  c.outside ? std::optional<std::string>(
                                  c.date + " is not within the billing week 2024-03-03 to 2024-03-09.")
                            : std::nullopt);
    }
    // An unreadable week asks nothing.
    EXPECT_EQ(core::outside_week_finding("2024-03-02", "", "2024-03-09"), std::nullopt);
}

TEST(BillingGuards, DayHoursTable) {
    struct Case {
        const char* what;
        GuardLine line;
        std::vector<GuardLine> others;
        // No value when the hours fit. The text gives the total with the added line included and
        // keeps at least one decimal: 24.5, 24.25, 30.0.
        std::optional<std::string> refusal;
    };
    // The other lines use a different billing code, which shows that hours add up per client and
    // day whatever the code: 8 + 8 + 8.25 gives 24.25. Exactly 24 is allowed. In the 23.72 + 0.29
    // row, 2372 and 29 hundredths make 2401, one over 2400; cutting 28.999 down to 28 would let
    // the line through.
    const std::vector<Case> cases = {
        {"23.5 + 0.5 is a full day",
         line(ANN, CODE_A, "2024-03-05", 0.5),
         {line(ANN, CODE_B, "2024-03-05", 23.5, "VN-0002", "Sent")},
         std::nullopt},
        {"23.5 + 1 is too many",
         line(ANN, CODE_A, "2024-03-05", 1.0),
         {line(ANN, CODE_B, "2024-03-05", 23.5, "VN-0002", "Sent")},
         "Ann Lee would have 24.5 hours on 2024-03-05; a day holds at most 24."},
        {"spread over invoices and this one",
         line(ANN, CODE_A, "2024-03-05", 8.0),
         {line(ANN, CODE_B, "2024-03-05", 8.0, "VN-0002", "Draft"), line(ANN, CODE_B, "2024-03-05", 8.25)},
         "Ann Lee would have 24.25 hours on 2024-03-05; a day holds at most 24."},
        // Counted in hundredths: one hundredth over is over, and hours that binary cannot hold exactly
        // (0.29 is 28.999... hundredths) count as typed.
        {"12.00 + 12.00 is a full day",
         line(ANN, CODE_A, "2024-03-05", 12.0),
         {line(ANN, CODE_B, "2024-03-05", 12.0, "VN-0002", "Sent")},
         std::nullopt},
        {"12.01 + 12.00 is a hundredth too many",
         line(ANN, CODE_A, "2024-03-05", 12.01),
         {line(ANN, CODE_B, "2024-03-05", 12.0, "VN-0002", "Sent")},
         "Ann Lee would have 24.01 hours on 2024-03-05; a day holds at most 24."},
        {"23.72 + 0.29 is a hundredth too many",
         line(ANN, CODE_A, "2024-03-05", 0.29),
         {line(ANN, CODE_B, "2024-03-05", 23.72, "VN-0002", "Sent")},
         "Ann Lee would have 24.01 hours on 2024-03-05; a day holds at most 24."},
        {"one line of 30 hours",
         line(ANN, CODE_A, "2024-03-05", 30.0),
         {},
         "Ann Lee would have 30.0 hours on 2024-03-05; a day holds at most 24."},
        {"a Cancelled invoice's hours",
         line(ANN, CODE_A, "2024-03-05", 1.0),
         {line(ANN, CODE_B, "2024-03-05", 23.5, "VN-0002", "Cancelled")},
         std::nullopt},
        {"a correction restates hours",
         line(ANN, CODE_A, "2024-03-05", 1.0),
         {line(ANN, CODE_B, "2024-03-05", 23.5, "VN-0002", "Sent", true)},
         std::nullopt},
        {"the added line a correction",
         line(ANN, CODE_A, "2024-03-05", 1.0, "VN-0009", "this invoice", true),
         {line(ANN, CODE_B, "2024-03-05", 23.5, "VN-0002", "Sent")},
         std::nullopt},
        {"another client's hours",
         line(ANN, CODE_A, "2024-03-05", 1.0),
         {line(BEN, CODE_B, "2024-03-05", 23.5, "VN-0002", "Sent")},
         std::nullopt},
        {"another day's hours",
         line(ANN, CODE_A, "2024-03-05", 1.0),
         {line(ANN, CODE_B, "2024-03-04", 23.5, "VN-0002", "Sent")},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(core::day_hours_refusal(c.line, c.others), c.refusal);
    }
}

// On save every pair is listed once, and each client and day over 24 hours once.
TEST(BillingGuards, WholeInvoice) {
    // The first two lines are the same service twice, and the fourth adds hours to that day under
    // another code. The last is a correction, so it must not be reported although `stored` has a
    // Sent line for the same client, code and day.
    const std::vector<GuardLine> lines = {
        line(ANN, CODE_A, "2024-03-05", 10.0),
        line(ANN, CODE_A, "2024-03-05", 10.0),
        line(BEN, CODE_B, "2024-03-04", 1.0),
        line(ANN, CODE_B, "2024-03-05", 5.0),
        line(BEN, CODE_A, "2024-03-06", 1.0, "VN-0009", "this invoice", true),
    };
    // The Cancelled line matches Ann's service and day but must add neither a finding nor hours.
    const std::vector<GuardLine> stored = {
        line(BEN, CODE_B, "2024-03-04", 2.0, "VN-0001", "Sent"),
        line(BEN, CODE_A, "2024-03-06", 2.0, "VN-0001", "Sent"),
        line(ANN, CODE_A, "2024-03-05", 2.0, "VN-0002", "Cancelled"),
    };
    // The two equal lines give one finding, not one from each side. Ann's 2024-03-05 stands before
    // Ben's 2024-03-04, so the list is not in date order.
    EXPECT_EQ(core::invoice_double_billing(lines, stored),
              (std::vector<std::string>{
                  "Ann Lee already has H0038 on 2024-03-05 on invoice VN-0009 (this invoice).",
                  "Ben Ray already has 90834 on 2024-03-04 on invoice VN-0001 (Sent).",
              }));
    // 10 + 10 + 5 makes 25.0, reported once although three lines share the day. With the Cancelled
    // 2.0 it would read 27.0.
    EXPECT_EQ(
        core::invoice_hours_refusals(lines, stored),
        (std::vector<std::string>{"Ann Lee would have 25.0 hours on 2024-03-05; a day holds at most 24."}));
    // A line must not be found as a duplicate of itself.
    EXPECT_TRUE(core::invoice_double_billing({lines[2]}, {}).empty());
    // Without the second 10-hour line Ann's day holds 10 + 5 = 15 hours, which fits.
    EXPECT_TRUE(core::invoice_hours_refusals({lines[0], lines[3]}, stored).empty());
}
