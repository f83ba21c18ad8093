/*
 * Follows one Sent invoice through the store's payment rules: partial and exact payments,
 * refusals, removal, marking paid by hand, due dates and the queries behind the reports. Recording
 * or removing money changes the status and writes a history line in the same call, so the tests
 * check the status, the balance and the stored rows together. Balances are compared as whole
 * cents. Due dates count from sent_at, which some tests overwrite by SQL to get fixed results. The
 * last test builds an old database by hand and checks what opening it adds and what it leaves
 * alone.
 */
#include "store_fixture.h"

#include "core/clock.h"
#include "core/receivables.h"
#include "core/reports.h"

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>

using ::testing::EndsWith;
using ::testing::HasSubstr;

// A Sent invoice of $112.50 on a store whose clock reads 2024-04-15.
class PaymentStoreTest : public ClockedStoreTest {
protected:
    // The store may be used only if the base fixture did not skip, because a skip there does not
    // end this function.
    void SetUp() override {
        ClockedStoreTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        m_invoice = store().create_invoice(invoice_data("VN-0001", m_refs), {item(m_refs)});
        // A fatal failure here keeps the test body from running, so each test can count on a Sent
        // invoice.
        ASSERT_TRUE(store().update_invoice_status(m_invoice, "Sent"));
    }

    std::string status() { return store().get_invoice_by_id(m_invoice)->status.value_or(""); }

    int64_t m_invoice = 0;
};

TEST_F(PaymentStoreTest, PartialThenExactPaymentSetsPaidWithANoteLine) {
    // 112.50 - 100.00 leaves 1250 cents, so the status must not move yet.
    store().record_payment(m_invoice, payment(100.0));
    EXPECT_EQ(status(), "Sent");
    EXPECT_EQ(store().get_invoice_account(m_invoice).balance_cents(), 1250);

    // The exact remainder brings the balance to zero and makes the store set Paid by itself.
    store().record_payment(m_invoice, payment(12.5, "2024-04-12", "EFT/ACH"));
    EXPECT_EQ(status(), "Paid");
    // The change goes to the status history; the payer's notes stay as the user wrote them.
    const auto paid = store().get_status_history(m_invoice);
    ASSERT_FALSE(paid.empty());
    EXPECT_EQ(paid.front().to_status, "Paid");
    EXPECT_EQ(paid.front().note, std::optional<std::string>("Payment of $12.50 recorded"));
    // The automatic line must appear only in the history, so the invoice's own notes are still
    // empty.
    EXPECT_EQ(store().get_invoice_by_id(m_invoice)->notes.value_or(""), "");
    const InvoiceAccount account = store().get_invoice_account(m_invoice);
    EXPECT_EQ(account.balance_cents(), 0);
    ASSERT_EQ(account.payments.size(), 2u);
    // Entries come back in date order here, 10 April before 12 April.
    EXPECT_EQ(account.payments[0].payment_date, "2024-04-10");
    EXPECT_EQ(account.payments[1].method, "EFT/ACH");
    EXPECT_EQ(account.payments[1].user_name, "Dana Provider");
}

TEST_F(PaymentStoreTest, RefusedPaymentsWriteNothing) {
    // One accepted payment leaves 112.00 owed, so the first case is over by a single cent. It also
    // gives the row count below something to keep.
    store().record_payment(m_invoice, payment(0.5));
    // 0.004 is positive but comes to no whole cent, so it is refused like zero. NaN compares false
    // with every number, so a bare test for amount <= 0 would let it through, and infinity needs
    // refusing as well. 30 February has the right shape but is no real day, and 16 April is one
    // day past the clock.
    const struct {
        PaymentData data;
        const char* error;
    } cases[] = {
        {payment(112.01), "Payment exceeds the balance of $112.00."},
        {payment(0.0), "The payment amount must be a number greater than 0."},
        {payment(-5.0), "The payment amount must be a number greater than 0."},
        {payment(0.004), "The payment amount must be a number greater than 0."},
        {payment(std::nan("")), "The payment amount must be a number greater than 0."},
        {payment(INFINITY), "The payment amount must be a number greater than 0."},
        {payment(1.0, "2024-04-16"), "The payment date cannot be in the future."},
        {payment(1.0, "2024-02-30"), "The payment date must be a real day written as YYYY-MM-DD."},
        {payment(1.0, "2024-04-10", "Barter"),
         "Invalid payment method. Must be one of: ['Check', 'EFT/ACH', 'Card', 'Cash', 'Other']"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { store().record_payment(m_invoice, c.data); }), c.error);
    }
    // The one row is the 0.50 recorded first; no refused case left anything behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 1);
    EXPECT_EQ(status(), "Sent");

    // Only a Sent invoice takes payments.
    const int64_t draft = store().create_invoice(invoice_data("VN-0002", m_refs), {item(m_refs)});
    EXPECT_EQ(error_of([&] { store().record_payment(draft, payment(1.0)); }),
              "Payments can be recorded only for Sent invoices.");
}

TEST_F(PaymentStoreTest, BalanceIsComparedInCents) {
    // 0.1 + 0.2 dollars is not 0.3 in binary; in cents it is.
    InvoiceData data = invoice_data("VN-0003", m_refs, "Draft");
    // The total is set apart from the line, which alone comes to 112.50. The invoice turns Paid at
    // 0.30, so the balance is taken from the stored total and not from the lines.
    data.total_amount = 0.3;
    const int64_t id = store().create_invoice(data, {item(m_refs)});
    store().update_invoice_status(id, "Sent");
    store().record_payment(id, payment(0.1));
    // As doubles the two payments add up to slightly more than 0.3 and could look like an
    // overpayment. As cents they are 10 + 20 = 30, an exact match.
    store().record_payment(id, payment(0.2));
    EXPECT_EQ(store().get_invoice_by_id(id)->status, "Paid");
}

TEST_F(PaymentStoreTest, RemovingAPaymentReopensAPaidInvoice) {
    const int64_t first = store().record_payment(m_invoice, payment(100.0));
    store().record_payment(m_invoice, payment(12.5));
    ASSERT_EQ(status(), "Paid");
    // Taking away the larger payment leaves 12.50 received and 100.00 owed, so the invoice goes
    // back to Sent.
    ASSERT_TRUE(store().delete_payment(first));
    EXPECT_EQ(status(), "Sent");
    const auto reopened = store().get_status_history(m_invoice);
    ASSERT_FALSE(reopened.empty());
    EXPECT_EQ(reopened.front().to_status, "Sent");
    EXPECT_EQ(reopened.front().note, std::optional<std::string>("Payment of $100.00 removed"));
    EXPECT_EQ(store().get_invoice_account(m_invoice).balance_cents(), 10000);
    // Removing the same id again reports false and does not throw.
    EXPECT_FALSE(store().delete_payment(first));

    // Only the 12.50 payment is left, so index 0 is that one.
    const int64_t second = store().get_payments(m_invoice).at(0).id;
    store().update_invoice_status(m_invoice, "Cancelled");
    // Cancelling keeps the payment row, and from then on the store refuses to remove it. The count
    // below confirms that it is still there.
    EXPECT_EQ(error_of([&] { store().delete_payment(second); }),
              "Payments of a Cancelled invoice cannot be removed.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 1);
}

TEST_F(PaymentStoreTest, MarkingPaidRecordsTheRemainingBalanceOnce) {
    store().record_payment(m_invoice, payment(40.0));
    // The store records the missing 112.50 - 40.00 = 72.50 itself, dated by its clock and with
    // method Other. The text given here does not become the payment's note, which is a fixed
    // "Marked paid".
    ASSERT_TRUE(store().update_invoice_status(m_invoice, "Paid", std::string("by phone")));
    auto payments = store().get_payments(m_invoice);
    ASSERT_EQ(payments.size(), 2u);
    EXPECT_DOUBLE_EQ(payments[1].amount, 72.5);
    EXPECT_EQ(payments[1].payment_date, "2024-04-15");
    EXPECT_EQ(payments[1].method, "Other");
    EXPECT_EQ(payments[1].note, "Marked paid");
    // Paid again (Paid to Sent to Paid by hand) adds nothing: nothing is owed.
    store().update_invoice_status(m_invoice, "Sent");
    // Going back to Sent left the automatic payment in place, so the balance is already zero and
    // no third row is written.
    store().update_invoice_status(m_invoice, "Paid");
    EXPECT_EQ(store().get_payments(m_invoice).size(), 2u);

    // The bulk update does the same for each invoice.
    const int64_t a = store().create_invoice(invoice_data("VN-0004", m_refs, "Sent"), {item(m_refs)});
    const int64_t b = store().create_invoice(invoice_data("VN-0005", m_refs, "Sent"), {item(m_refs)});
    // The two invoices differ on purpose: one owes its full total, the other only 12.50, so the
    // bulk update has to work out each remainder separately.
    store().record_payment(b, payment(100.0));
    EXPECT_EQ(store().bulk_update_invoice_status({a, b}, "Paid"), 2);
    EXPECT_EQ(store().get_invoice_account(a).balance_cents(), 0);
    EXPECT_EQ(store().get_invoice_account(b).balance_cents(), 0);
    EXPECT_EQ(store().get_payments(b).size(), 2u);
}

TEST_F(PaymentStoreTest, DueDateFollowsTheTermsSettingFromTheDaySent) {
    // Sent stamps are UTC; the day is read in the local zone, which is UTC in this test run.
    store().execute_query("UPDATE invoices SET sent_at = '2024-02-14 12:00:00' WHERE id = ?", {m_invoice});
    // The setting is the practice's default: it applies to a payer who was issued the invoice without terms.
    store().execute_query("UPDATE invoice_copies SET payment_terms = NULL WHERE invoice_id = ?", {m_invoice});
    // Counted from 14 February in a leap year, 15 days end on 29 February and 45 on 30 March. A
    // bare number is read as days. An empty or unreadable setting falls back to 30 days, which
    // gives 15 March.
    const struct {
        const char* terms;
        const char* due;
    } cases[] = {{"Net 15", "2024-02-29"}, {"45", "2024-03-30"}, {"", "2024-03-15"}, {"soon", "2024-03-15"}};
    for (const auto& c : cases) {
        // The due date is worked out when the account is read, so changing the setting shows at
        // once on an invoice already sent.
        store().set_setting("default_payment_terms", c.terms);
        EXPECT_EQ(store().get_invoice_account(m_invoice).due_date, c.due) << c.terms;
    }
    // A return from Paid keeps the day it was sent; a new send from Draft stamps a new one.
    store().update_invoice_status(m_invoice, "Paid");
    store().update_invoice_status(m_invoice, "Sent");
    EXPECT_EQ(store().get_invoice_account(m_invoice).sent_at, "2024-02-14 12:00:00");
    // Paid's own payment is taken back first: an invoice with payments does not return to Draft.
    for (const Payment& p : store().get_payments(m_invoice)) {
        store().delete_payment(p.id);
    }
    store().update_invoice_status(m_invoice, "Draft");
    // If the return to Draft had been refused, the old stamp would still be there and the check
    // below would fail.
    store().update_invoice_status(m_invoice, "Sent");
    EXPECT_NE(store().get_invoice_account(m_invoice).sent_at, "2024-02-14 12:00:00");
}

// The due date follows the terms the payer had when the invoice was issued (those on its document); the
// practice's default stands in only where the payer has none or they cannot be read.
TEST_F(PaymentStoreTest, DueDateFollowsThePayersTermsKeptWithTheInvoice) {
    // 20 days from 14 February is 5 March, a date no payer term in the table produces, so the
    // result shows which source was used.
    store().set_setting("default_payment_terms", "Net 20");
    // Terms of zero days are valid and make the invoice due on the day it was sent; they must not
    // be taken for missing terms. The last two cases fall back to the default, and the text says
    // whether the payer had no terms or unreadable ones.
    const struct {
        const char* payer;
        const char* due;
        const char* used;
    } cases[] = {
        {"Net 45", "2024-03-30", "Terms: Net 45 (the payer's)"},
        {"Due on receipt", "2024-02-14", "Terms: Due on receipt (the payer's)"},
        {"Net 0", "2024-02-14", "Terms: Net 0 (the payer's)"},
        {"", "2024-03-05", "Terms: Net 20 (the practice's default; the payer has none)"},
        {"whenever", "2024-03-05",
         "Terms: Net 20 (the practice's default; the payer's \"whenever\" could not be read)"},
    };
    std::vector<int64_t> ids;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payer);
        // The terms have to be on the payer before the invoice is issued, because sending keeps
        // them with the invoice.
        ASSERT_TRUE(store().update_billing_entity(m_refs.entity, "Payer One", "", "", "", "", "", c.payer));
        // The number of ids so far gives each invoice its own number and service day, VN-0010 on
        // 2024-03-10 up to VN-0014 on 2024-03-14. It fills a single digit, so an eleventh case
        // would give an impossible date.
        const std::string day = "2024-03-1" + std::to_string(ids.size());
        const int64_t id = store().create_invoice(invoice_data("VN-001" + std::to_string(ids.size()), m_refs),
                                                  {item(m_refs, day)});
        ASSERT_TRUE(store().update_invoice_status(id, "Sent"));
        // Replaces the real send time so the expected dates do not depend on when the test runs.
        store().execute_query("UPDATE invoices SET sent_at = '2024-02-14 12:00:00' WHERE id = ?", {id});
        const InvoiceAccount account = store().get_invoice_account(id);
        EXPECT_EQ(account.due_date, c.due);
        EXPECT_EQ(account.terms_used, c.used);
        // The aging and the dashboard read the same terms.
        const auto open = store().get_open_invoices();
        const auto found = std::find_if(open.begin(), open.end(), [&](const auto& o) { return o.id == id; });
        // The iterator is dereferenced next, so a missing invoice has to stop the test here.
        ASSERT_NE(found, open.end());
        // Works the date out a second time from the open-invoice row and the default terms, and it
        // must agree with the account.
        EXPECT_EQ(core::to_iso(core::open_invoice_due(*found, store().get_payment_terms(), core::today())),
                  c.due);
        ids.push_back(id);
    }
    // Terms changed after issue move no due date: the payer was sent the earlier ones.
    ASSERT_TRUE(store().update_billing_entity(m_refs.entity, "Payer One", "", "", "", "", "", "Net 90"));
    EXPECT_EQ(store().get_invoice_account(ids[0]).due_date, "2024-03-30");
    // This payer had no terms at issue, so the invoice stays on the practice's 20 days and does
    // not pick up the Net 90 given later.
    EXPECT_EQ(store().get_invoice_account(ids[3]).due_date, "2024-03-05");
}

TEST_F(PaymentStoreTest, ReportQueriesAddUpToTheInvoiceTotals) {
    // Two lines, of 2 and 1 hours, on one invoice make line counts and invoice counts differ in
    // the breakdowns below.
    const int64_t second = store().create_invoice(invoice_data("VN-0006", m_refs, "Draft"),
                                                  {item(m_refs, "2024-03-04", 2.0), item(m_refs)});
    store().update_invoice_status(second, "Sent");
    store().create_invoice(invoice_data("VN-0007", m_refs, "Draft"), {item(m_refs)}); // not billed
    store().record_payment(m_invoice, payment(12.34));

    const auto open = store().get_open_invoices();
    ASSERT_EQ(open.size(), 2u);
    // Only one invoice has a payment. Adding the two figures avoids depending on the order of the
    // list.
    EXPECT_EQ(open[0].paid_cents + open[1].paid_cents, 1234);
    EXPECT_EQ(open[0].payer, "Payer One");

    const core::ReportRange all{};
    EXPECT_EQ(store().get_billed_invoices(all).size(), 2u);
    const auto by_code = store().get_breakdown(core::BreakdownKind::BillingCode, all);
    ASSERT_EQ(by_code.size(), 1u);
    // Counts lines: one on the first invoice and two on the second. The Draft's line is left out.
    EXPECT_EQ(by_code[0].count, 3);
    // Quantities are kept in hundredths: 1.00 + 2.00 + 1.00 = 4.00.
    EXPECT_EQ(by_code[0].hundredths, 400);
    // Lines 100 + 200 + 100 and three fees of 12.50.
    EXPECT_EQ(by_code[0].cents, 43750);
    const auto by_provider = store().get_breakdown(core::BreakdownKind::Provider, all);
    ASSERT_EQ(by_provider.size(), 1u);
    EXPECT_EQ(by_provider[0].name, "Dana Provider");
    // Here the count is of invoices, so the second one counts once in spite of its two lines.
    EXPECT_EQ(by_provider[0].count, 2);
    const auto by_client = store().get_breakdown(core::BreakdownKind::Client, all);
    // Three lines with a fee of 12.50 each give 37.50.
    EXPECT_EQ(by_client.at(0).fee_cents, 3750);
    const auto by_payer = store().get_breakdown(core::BreakdownKind::Payer, all);
    // By payer the stored invoice totals are added, and the fixture data gives both invoices
    // 112.50 whatever their lines come to. That is why this differs from the 437.50 found by
    // billing code.
    EXPECT_EQ(by_payer.at(0).cents, 2 * 11250);

    // A range that ended before anything was sent holds nothing.
    const core::ReportRange past{core::Date{2020, 1, 1}, core::Date{2020, 12, 31}};
    EXPECT_TRUE(store().get_breakdown(core::BreakdownKind::Client, past).empty());
    EXPECT_TRUE(store().get_billed_invoices(past).empty());
    EXPECT_TRUE(store().get_payment_entries(past).empty());
    // Both ends of a range are included, so a range of one day finds the payment made on that day.
    EXPECT_EQ(store().get_payment_entries({core::Date{2024, 4, 10}, core::Date{2024, 4, 10}}).size(), 1u);
}

// A file of layout version 1: invoices without sent_at and no payments table.
TEST_F(StoreTest, SchemaStepFourAddsPaymentsForPaidInvoicesAndKeepsEveryRow) {
    SQLITE_ONLY("a file written in an earlier layout");
    {
        // This connection lives in its own block so that it is closed before the store opens the
        // same file.
        SQLite::Database db(m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // The old layout is derived from today's statements by leaving out the payments table and
        // cutting one column from invoices.
        for (const auto& [table, statement] : CREATE_TABLES_SQL) {
            if (table == "payments") {
                continue;
            }
            std::string text = statement;
            if (table == "invoices") {
                // The text must match the statement to the letter, indentation and line end
                // included. The assertion after the search stops the test if the statement is
                // reworded, since erasing at npos would throw.
                const std::string column = "    sent_at TIMESTAMP,\n";
                const auto at = text.find(column);
                ASSERT_NE(at, std::string::npos);
                text.erase(at, column.size());
            }
            db.exec(text);
        }
        // Every status is present, with two Paid invoices. Invoice 4 has two lines, so a step that
        // joined the items would write its payment twice. The updated_at values differ from
        // created_at wherever the source of a date matters.
        db.exec("INSERT INTO users (name, role, pay_rate) VALUES ('Dana', 'CM', 30);"
                "INSERT INTO clients (name) VALUES ('Client One');"
                "INSERT INTO billing_codes (code, description, rate) VALUES ('H0038', 'Peer', 20.0);"
                "INSERT INTO locations (city) VALUES ('Austin');"
                "INSERT INTO billing_entities (name) VALUES ('Payer');"
                "INSERT INTO invoices (id, invoice_number, user_id, billing_entity_id, billing_week_start, "
                "billing_week_end, total_amount, status, created_at, updated_at) VALUES "
                "(1, 'VN-1', 1, 1, '2024-03-03', '2024-03-09', 60.0, 'Draft', '2024-03-10 09:00:00', "
                "'2024-03-10 09:00:00'),"
                "(2, 'VN-2', 1, 1, '2024-03-03', '2024-03-09', 70.0, 'Sent', '2024-03-10 09:00:00', "
                "'2024-03-11 09:00:00'),"
                "(3, 'VN-3', 1, 1, '2024-03-03', '2024-03-09', 80.25, 'Paid', '2024-03-10 09:00:00', "
                "'2024-04-02 15:00:00'),"
                "(4, 'VN-4', 1, 1, '2024-03-03', '2024-03-09', 90.0, 'Paid', '2024-03-10 09:00:00', "
                "'2024-04-03 15:00:00'),"
                "(5, 'VN-5', 1, 1, '2024-03-03', '2024-03-09', 10.0, 'Cancelled', '2024-03-10 09:00:00', "
                "'2024-04-03 15:00:00');"
                "INSERT INTO invoice_items (invoice_id, client_id, billing_code_id, location_id, "
                "service_date, hours, rate, line_total) VALUES "
                "(1, 1, 1, 1, '2024-03-04', 1, 60, 60), (2, 1, 1, 1, '2024-03-04', 1, 70, 70),"
                "(3, 1, 1, 1, '2024-03-04', 1, 80.25, 80.25), (4, 1, 1, 1, '2024-03-04', 1, 90, 90),"
                "(4, 1, 1, 1, '2024-03-05', 1, 0, 0);"
                "PRAGMA user_version = 1;");
    }
    // Counted before the store opens, so the comparison covers the upgrade itself.
    const int64_t invoices_before = count("SELECT COUNT(*) FROM invoices");
    const int64_t items_before = count("SELECT COUNT(*) FROM invoice_items");

    open_store();
    EXPECT_EQ(store().schema_version(), SCHEMA_VERSION);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), invoices_before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), items_before);
    driver::Database db = raw();
    driver::Statement st(db,
                         "SELECT invoice_id, payment_date, amount, method FROM payments ORDER BY invoice_id");
    std::vector<std::string> rows;
    while (st.executeStep()) {
        rows.push_back(st.getColumn(0).getString() + "|" + st.getColumn(1).getString() + "|" +
                       st.getColumn(2).getString() + "|" + st.getColumn(3).getString());
    }
    // Only the Paid invoices get a payment, for the full total and dated by the day of updated_at.
    // The Draft, Sent and Cancelled ones get none.
    EXPECT_EQ(rows, (std::vector<std::string>{"3|2024-04-02|80.25|Other", "4|2024-04-03|90.0|Other"}));
    // Three of the five invoices get a stamp. For the Sent one it is checked to be created_at,
    // which is a day earlier than its updated_at.
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices WHERE sent_at IS NOT NULL"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices WHERE id = 2 AND sent_at = created_at"), 1);
    EXPECT_EQ(store().get_invoice_account(3).balance_cents(), 0);
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");

    // A second start writes nothing more.
    open_store();
    // Still one payment for each Paid invoice, so the step did not run again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 2);
}
