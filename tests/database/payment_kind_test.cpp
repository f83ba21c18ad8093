/*
 * Runs a real store through the three kinds of ledger entry and checks what each does to an
 * invoice's balance, status and history. Payments and adjustments lower what is owed, while a
 * refund raises it again, and the status follows the balance between Sent and Paid. Tests build
 * their entries with one helper and read results back through the store, so nothing depends on
 * values kept in memory. The later tests feed the same rows to every report and compare the sums
 * in whole cents, then take the kind column away to check the upgrade of an earlier layout.
 */
#include "store_fixture.h"

#include "core/clock.h"
#include "core/money.h"
#include "core/receivables.h"
#include "core/reports.h"
#include "database/sql_dialect.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The default day lies five days before the fixture's clock, so an entry is refused for its date
// only when a case passes a later one. An absent note stays nullopt, which the store treats
// differently from a written reason.
PaymentData entry(const std::string& kind, double amount, std::optional<std::string> note = std::nullopt,
                  const std::string& day = "2024-04-10") {
    PaymentData p;
    p.payment_date = day;
    p.amount = amount;
    p.method = "Check";
    p.kind = kind;
    p.note = std::move(note);
    return p;
}

} // namespace

// Sent invoices of $112.50 each on a store whose clock reads 2024-04-15.
class PaymentKindTest : public ClockedStoreTest {
protected:
    // A skip in the base SetUp returns only from that function, so it must be asked for here
    // before the store is used.
    void SetUp() override {
        ClockedStoreTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        m_invoice = sent_invoice("VN-0001");
    }

    // Goes through the status update instead of creating the invoice as Sent, so it takes the same
    // path as a user's send. The check is an EXPECT because ASSERT macros cannot be used in a
    // function that returns a value.
    int64_t sent_invoice(const std::string& number) {
        const int64_t id = store().create_invoice(invoice_data(number, m_refs), {item(m_refs)});
        EXPECT_TRUE(store().update_invoice_status(id, "Sent"));
        return id;
    }
    // The id must belong to a stored invoice, since the result is dereferenced without a check.
    std::string status(int64_t id) { return store().get_invoice_by_id(id)->status.value_or(""); }
    int64_t balance(int64_t id) { return store().get_invoice_account(id).balance_cents(); }
    // Relies on the history being ordered newest first. An invoice without history gives an empty
    // string, so a missing entry shows up as a failed comparison and not as a crash.
    std::string last_change(int64_t id) {
        const auto history = store().get_status_history(id);
        return history.empty() ? "" : history.front().to_status + ": " + history.front().note.value_or("");
    }

    int64_t m_invoice = 0;
};

TEST_F(PaymentKindTest, AnAdjustmentSettlesWhatThePaymentsLeaveAndSetsPaid) {
    store().record_payment(m_invoice, entry("Payment", 100.0));
    // 112.50 less 100.00 leaves 12.50, so this write-off takes the balance to exactly zero, which
    // is what turns the status to Paid.
    store().record_payment(m_invoice, entry("Adjustment", 12.5, std::string("Contracted rate is $100.00")));
    EXPECT_EQ(status(m_invoice), "Paid");
    EXPECT_EQ(last_change(m_invoice), "Paid: Adjustment of $12.50 recorded");
    const InvoiceAccount account = store().get_invoice_account(m_invoice);
    EXPECT_EQ(account.balance_cents(), 0);
    // The size must be asserted before the entries are indexed. Both carry the same date, so the
    // order checked below is the order in which they were recorded.
    ASSERT_EQ(account.payments.size(), 2u);
    EXPECT_EQ(account.payments[0].kind, "Payment");
    EXPECT_EQ(account.payments[1].kind, "Adjustment");
    EXPECT_EQ(account.payments[1].note, std::optional<std::string>("Contracted rate is $100.00"));
    // A Paid invoice takes no more write-offs.
    EXPECT_EQ(
        error_of([&] { store().record_payment(m_invoice, entry("Adjustment", 1.0, std::string("again"))); }),
        "Payments can be recorded only for Sent invoices.");
}

TEST_F(PaymentKindTest, RefusedKindsWriteNothing) {
    // These two accepted entries leave 112.50 - 40.00 - 10.00 = 62.50, the limit the cases below
    // pass by one cent. Received money is only the 40.00, so the refund limit is lower than the
    // 50.00 settled.
    store().record_payment(m_invoice, entry("Payment", 40.0));
    store().record_payment(m_invoice, entry("Adjustment", 10.0, std::string("write-off")));
    // Each case breaks one rule and expects its exact message. A note of blanks and line breaks
    // counts as no reason, 1.005 has a fraction of a cent, and 2024-04-16 is the day after the
    // fixture's clock.
    const struct {
        PaymentData data;
        const char* error;
    } cases[] = {
        {entry("Adjustment", 5.0), "An adjustment needs a reason."},
        {entry("Adjustment", 5.0, std::string(" \n ")), "An adjustment needs a reason."},
        {entry("Adjustment", 62.51, std::string("too much")), "Adjustment exceeds the balance of $62.50."},
        {entry("Payment", 62.51), "Payment exceeds the balance of $62.50."},
        // Only money received can be paid back, not what was written off.
        {entry("Refund", 40.01), "Refund exceeds the $40.00 received."},
        {entry("Refund", 1.005), core::AMOUNT_DECIMALS_ERROR},
        {entry("Refund", 1.0, std::nullopt, "2024-04-16"), "The payment date cannot be in the future."},
        {entry("Gift", 1.0), "Invalid payment kind. Must be one of: ['Payment', 'Adjustment', 'Refund']"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { store().record_payment(m_invoice, c.data); }), c.error) << c.data.kind;
    }
    // Only the two entries from the start remain, and the balance has not moved, so a refusal
    // leaves neither a row nor a partial change.
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 2);
    EXPECT_EQ(balance(m_invoice), 6250);

    // A refund of a Draft has nothing to return.
    const int64_t draft = store().create_invoice(invoice_data("VN-0002", m_refs), {item(m_refs)});
    EXPECT_EQ(error_of([&] { store().record_payment(draft, entry("Refund", 1.0)); }),
              "Refunds can be recorded only for Sent or Paid invoices.");
}

TEST_F(PaymentKindTest, ARefundOfAPaidInvoiceOwesItAgainUntilItIsRemoved) {
    store().record_payment(m_invoice, entry("Payment", 112.5));
    ASSERT_EQ(status(m_invoice), "Paid");
    // Net received falls to 112.50 - 20.00 = 92.50, so 20.00 is owed and the invoice has to leave
    // Paid.
    const int64_t refund = store().record_payment(m_invoice, entry("Refund", 20.0));
    EXPECT_EQ(status(m_invoice), "Sent");
    EXPECT_EQ(last_change(m_invoice), "Sent: Refund of $20.00 recorded");
    EXPECT_EQ(balance(m_invoice), 2000);
    const auto open = store().get_open_invoices();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].total_cents - open[0].paid_cents, 2000);
    // The paid sum is net of refunds: 11250 - 2000 cents.
    EXPECT_EQ(store().get_paid_cents_by_invoice().at(m_invoice), 9250);

    // Taking the refund back settles the invoice again.
    ASSERT_TRUE(store().delete_payment(refund));
    // Removal works out the status from the balance just as recording does, so deleting a refund
    // can move an invoice forward to Paid.
    EXPECT_EQ(status(m_invoice), "Paid");
    EXPECT_EQ(last_change(m_invoice), "Paid: Refund of $20.00 removed");

    // Paid back in full, the invoice still has its history of money: it stays out of Draft.
    store().record_payment(m_invoice, entry("Refund", 112.5));
    // A refund equal to everything received is accepted, and the whole total is owed once more.
    EXPECT_EQ(balance(m_invoice), 11250);
    // The net sum is zero here, so a check on the sum alone would allow Draft; the entries
    // themselves have to block it. Only the invoice number is looked for in the message.
    EXPECT_THAT(error_of([&] { store().update_invoice_status(m_invoice, "Draft"); }), HasSubstr("VN-0001"));
    EXPECT_EQ(status(m_invoice), "Sent");
}

// Every report over the same data: a payer paid part and wrote off the rest, one was paid and refunded in
// part, one only wrote off a part. What was billed is what was collected, adjusted and is still owed, to
// the cent, in every report and the dashboard's figure.
TEST_F(PaymentKindTest, EveryReportAddsUpWithAdjustmentsAndRefunds) {
    // With the fixture's invoice this makes three of 11250 cents, 33750 billed in all.
    const int64_t refunded = sent_invoice("VN-0002");
    const int64_t written_off = sent_invoice("VN-0003");
    store().record_payment(m_invoice, entry("Payment", 100.0, std::nullopt, "2024-03-20"));
    store().record_payment(m_invoice, entry("Adjustment", 12.5, std::string("Contracted rate")));
    store().record_payment(refunded, entry("Payment", 112.5, std::nullopt, "2024-03-21"));
    store().record_payment(refunded, entry("Refund", 30.01, std::nullopt, "2024-04-02"));
    store().record_payment(written_off, entry("Adjustment", 10.0, std::string("Forgiven")));
    ASSERT_EQ(status(m_invoice), "Paid");
    ASSERT_EQ(status(refunded), "Sent");

    // A range with neither end set covers every day.
    const core::ReportRange all{};
    const auto billed = store().get_billed_invoices(all);
    const auto entries = store().get_payment_entries(all);
    const core::ReportTable months = core::billed_collected_report(billed, entries, all);
    // The cells below are read by position, so the headings are pinned first.
    ASSERT_EQ(months.headings, (std::vector<std::string>{"Month", "Billed", "Collected", "Adjusted"}));
    const auto& total = months.rows.back();
    // 18249 cents collected: the refund is subtracted from this column, while write-offs go only
    // to the next one.
    EXPECT_EQ(total[2].number, 10000 + 11250 - 3001);
    EXPECT_EQ(total[3].number, 1250 + 1000);
    // The months of payments: March collected, April refunded (less than nothing) and adjusted.
    int64_t march = 0;
    int64_t april = 0;
    // Months without a row would leave their sum at 0 and fail the checks below. The April
    // write-offs are absent from this column.
    for (const auto& row : months.rows) {
        if (row[0].text == "2024-03") {
            march = row[2].number;
        } else if (row[0].text == "2024-04") {
            april = row[2].number;
        }
    }
    EXPECT_EQ(march, 21250);
    EXPECT_EQ(april, -3001);

    const core::ReportTable aging = core::aging_report(store().get_open_invoices(), "", core::today());
    const int64_t owed = aging.rows.back()[core::AGING_TOTAL_COLUMN].number;
    // The settled invoice is not open. The refunded one owes 30.01 and the partly written-off one
    // 112.50 - 10.00 = 102.50.
    EXPECT_EQ(owed, 3001 + 10250);
    // In cents, 33750 = 18249 + 2250 + 13251.
    EXPECT_EQ(total[1].number, total[2].number + total[3].number + owed);

    const auto by_payer = core::breakdown_report(core::BreakdownKind::Payer,
                                                 store().get_breakdown(core::BreakdownKind::Payer, all), all);
    EXPECT_EQ(by_payer.rows.back().back().number, total[1].number);
    // These breakdowns split invoices by their lines and fees, yet must reach the same total as
    // the payer breakdown.
    for (const core::BreakdownKind kind :
         {core::BreakdownKind::BillingCode, core::BreakdownKind::Provider, core::BreakdownKind::Client}) {
        const auto table = core::breakdown_report(kind, store().get_breakdown(kind, all), all);
        EXPECT_EQ(table.rows.back().back().number, total[1].number);
    }
    // The history's list reads the same settled sums.
    const auto page = store().get_invoice_page(std::nullopt, 10);
    int64_t settled = 0;
    for (const auto& [id, cents] : page.paid_cents) {
        settled += cents;
    }
    // The list's figure counts write-offs as settled, so it equals collected plus adjusted: 18249
    // + 2250 = 20499.
    EXPECT_EQ(settled, total[2].number + total[3].number);
}

// A store of layout version 9: payments without a kind. The step makes every row a payment and keeps it.
class PaymentKindStepTest : public PaymentKindTest {};

TEST_F(PaymentKindStepTest, RowsOfTheEarlierLayoutBecomePayments) {
    // 12.34 + 100.16 is exactly 112.50, so the invoice is Paid before the layout is changed.
    store().record_payment(m_invoice, entry("Payment", 12.34));
    store().record_payment(m_invoice, entry("Payment", 100.16));
    ASSERT_EQ(status(m_invoice), "Paid");
    {
        // The block closes this second connection before the store is shut and reopened. Without
        // the column and with version 9 written back, the next start has to run the step that adds
        // the kind.
        driver::Database db = raw();
        db.exec("ALTER TABLE payments DROP COLUMN kind");
        db.exec(driver::dialect::write_version_sql(db.engine(), 9));
    }
    close_store();
    {
        CoutCapture out;
        open_store();
        EXPECT_THAT(out.text(),
                    HasSubstr("Database schema upgraded to version " + std::to_string(SCHEMA_VERSION)));
    }
    EXPECT_EQ(store().schema_version(), SCHEMA_VERSION);
    std::vector<std::string> rows;
    for (const Payment& p : store().get_payments(m_invoice)) {
        // An amount that cannot be read as cents would show as $0.00 and fail the comparison
        // instead of throwing.
        rows.push_back(p.kind + " " + core::format_cents(core::cents_of(p.amount).value_or(0)));
    }
    EXPECT_THAT(rows, ElementsAre("Payment $12.34", "Payment $100.16"));
    EXPECT_EQ(balance(m_invoice), 0);
    // The new column takes the kinds from now on.
    store().record_payment(m_invoice, entry("Refund", 2.0));
    EXPECT_EQ(balance(m_invoice), 200);
    close_store();
    // Once the version is current, another start must not repeat the step.
    CoutCapture again;
    open_store();
    EXPECT_THAT(again.text(), Not(HasSubstr("upgraded")));
}
