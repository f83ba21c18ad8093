// Every way an invoice's status changes (the status dialog's operation, the editor's save, the bulk change)
// keeps the same rules and brings the same effects.
#include "store_fixture.h"

#include "core/clock.h"
#include "core/receivables.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;

namespace {

enum class Path { Status, Editor, Bulk };

const char* path_name(Path path) {
    switch (path) {
    case Path::Status:
        return "status";
    case Path::Editor:
        return "editor";
    case Path::Bulk:
        return "bulk";
    }
    return "?";
}

} // namespace

class StatusRulesTest : public ClockedStoreTest {
protected:
    int64_t draft(const std::string& number, double hours = 1.0, std::optional<int64_t> code = std::nullopt,
                  const std::string& day = "2024-03-04") {
        LineItemData line = item(m_refs, day, hours);
        if (code) {
            line.billing_code_id = *code;
        }
        InvoiceData data = invoice_data(number, m_refs);
        data.subtotal = line.line_total;
        data.total_amount = line.line_total + 12.5;
        return store().create_invoice(data, {line});
    }

    // Moves the invoice to `status` the way `path` does; an editor keeps the lines as they are stored.
    void move(Path path, int64_t id, const std::string& status) {
        switch (path) {
        case Path::Status:
            store().update_invoice_status(id, status);
            return;
        case Path::Bulk: {
            const BulkStatusResult result = store().bulk_update_invoice_status_as_read(
                {{id, store().get_invoice_by_id(id)->revision}}, status);
            if (result.changed != 1) {
                throw StoreError("bulk change left the invoice (" + std::to_string(result.refused) +
                                 " refused)");
            }
            return;
        }
        case Path::Editor: {
            const Invoice stored = *store().get_invoice_by_id(id);
            InvoiceData data = invoice_data(stored.invoice_number, m_refs, status);
            data.subtotal = stored.subtotal.value_or(0);
            data.out_of_area_total = stored.out_of_area_total.value_or(0);
            data.total_amount = stored.total_amount.value_or(0);
            std::vector<LineItemData> lines;
            for (const LineItem& kept : stored.line_items) {
                LineItemData line = item(m_refs, kept.service_date, kept.hours);
                line.id = kept.id;
                line.billing_code_id = kept.billing_code_id;
                lines.push_back(line);
            }
            store().update_invoice(id, data, lines, stored.revision);
            return;
        }
        }
    }

    std::string status_of(int64_t id) { return store().get_invoice_by_id(id)->status.value_or(""); }
    std::string sent_at_of(int64_t id) {
        auto db = raw();
        driver::Statement st(db, "SELECT COALESCE(sent_at, '') FROM invoices WHERE id = ?");
        st.bind(1, id);
        st.executeStep();
        return st.getColumn(0).getString();
    }
    void exec(const std::string& sql) { raw().exec(sql); }
};

TEST_F(StatusRulesTest, EveryPathToSentStampsTheSendDayAndTheHistory) {
    int day = 4;
    for (const Path path : {Path::Status, Path::Editor, Path::Bulk}) {
        SCOPED_TRACE(path_name(path));
        // Each on a day of its own, so that no invoice bills another's service.
        const int64_t id = draft(std::string("VN-") + path_name(path), 1.0, std::nullopt,
                                 "2024-03-0" + std::to_string(day++));
        // Sent once long ago and reverted since: the new send day counts, not the old one.
        exec("UPDATE invoices SET sent_at = '2020-01-01 00:00:00' WHERE id = " + std::to_string(id));
        move(path, id, "Sent");
        EXPECT_EQ(status_of(id), "Sent");
        EXPECT_NE(sent_at_of(id), "2020-01-01 00:00:00");
        EXPECT_NE(sent_at_of(id), "");
        const auto history = store().get_status_history(id);
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(history.front().to_status, "Sent");
        EXPECT_EQ(history.front().user_name.value_or(""), "Dana Provider");
    }
}

TEST_F(StatusRulesTest, EveryPathToPaidRecordsThePaymentOfTheOpenBalance) {
    const struct {
        Path path;
        bool sent_first;
    } cases[] = {{Path::Status, true}, {Path::Bulk, true}, {Path::Editor, false}};
    int day = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(path_name(c.path));
        const int64_t id = draft(std::string("VN-P") + path_name(c.path), 1.0, std::nullopt,
                                 "2024-03-0" + std::to_string(day++));
        if (c.sent_first) {
            store().update_invoice_status(id, "Sent");
            store().record_payment(id, payment(12.5));
        }
        move(c.path, id, "Paid");
        EXPECT_EQ(status_of(id), "Paid");
        const InvoiceAccount account = store().get_invoice_account(id);
        EXPECT_EQ(account.balance_cents(), 0);
        int64_t paid = 0;
        for (const Payment& p : account.payments) {
            paid += core::cents_of(p.amount).value_or(0);
        }
        EXPECT_EQ(paid, 11250);
        EXPECT_EQ(store().get_status_history(id).front().to_status, "Paid");
    }
}

TEST_F(StatusRulesTest, SendingAgainRunsTheBillingGuardsOnEveryPath) {
    // VN-A (2 hours) is cancelled; VN-B bills the same client, code and day afterwards and goes out, and
    // VN-C 21.5 hours of another code that day: with VN-A back, the day would hold 24.5 hours.
    const int64_t a = draft("VN-A", 2.0);
    store().update_invoice_status(a, "Sent");
    store().update_invoice_status(a, "Cancelled");
    const int64_t b = draft("VN-B");
    store().update_invoice_status(b, "Sent");
    const int64_t other_code = store().get_billing_codes().back().id;
    ASSERT_NE(other_code, m_refs.code);
    const int64_t c = draft("VN-C", 21.5, other_code);
    store().update_invoice_status(c, "Sent");

    // Cancelled goes back to Draft only.
    EXPECT_EQ(error_of([&] { store().update_invoice_status(a, "Sent"); }),
              "Invoice VN-A is Cancelled; it can only go back to Draft.");
    store().update_invoice_status(a, "Draft");

    // The same service billed twice is a question the screens ask; the store names it, and the bulk
    // change, which asks nobody, leaves the invoice.
    const core::SendFindings findings = store().get_send_findings(a);
    ASSERT_EQ(findings.duplicates.size(), 1u);
    EXPECT_THAT(findings.duplicates.front(), HasSubstr("on invoice VN-B (Sent)"));
    ASSERT_EQ(findings.hours.size(), 1u);
    EXPECT_EQ(findings.hours.front(),
              "Client One would have 24.5 hours on 2024-03-04; a day holds at most 24.");
    const BulkStatusResult bulk =
        store().bulk_update_invoice_status_as_read({{a, store().get_invoice_by_id(a)->revision}}, "Sent");
    EXPECT_EQ(bulk.changed, 0);
    EXPECT_EQ(bulk.refused, 1);
    EXPECT_EQ(status_of(a), "Draft");

    // The day over 24 hours is refused whoever sends it.
    for (const Path path : {Path::Status, Path::Editor}) {
        SCOPED_TRACE(path_name(path));
        EXPECT_THAT(error_of([&] { move(path, a, "Sent"); }), HasSubstr("a day holds at most 24"));
        EXPECT_EQ(status_of(a), "Draft");
    }
}

TEST_F(StatusRulesTest, PaymentsKeepAnInvoiceFromDraftAndFromBeingDeleted) {
    const int64_t id = draft("VN-0042");
    store().update_invoice_status(id, "Sent");
    store().record_payment(id, payment(80.0));
    const std::string edit = "VN-0042 has $80.00 of payments; remove them first to edit the invoice.";
    EXPECT_EQ(error_of([&] { store().update_invoice_status(id, "Draft"); }), edit);
    EXPECT_EQ(status_of(id), "Sent");

    store().update_invoice_status(id, "Cancelled");
    EXPECT_EQ(error_of([&] { store().update_invoice_status(id, "Draft"); }), edit);
    EXPECT_EQ(
        error_of([&] { store().delete_invoice(id); }),
        "VN-0042 has $80.00 of payments recorded; an invoice with payments cannot be deleted. Cancel it "
        "instead.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 1);
    EXPECT_EQ(status_of(id), "Cancelled");

    // Older data may hold a Draft with payments: its lines are not edited down below what was paid.
    exec("UPDATE invoices SET status = 'Draft' WHERE id = " + std::to_string(id));
    const Invoice stored = *store().get_invoice_by_id(id);
    InvoiceData less = invoice_data("VN-0042", m_refs);
    less.subtotal = 40.0;
    less.total_amount = 52.5;
    LineItemData line = item(m_refs, "2024-03-04", 0.4);
    line.id = stored.line_items.front().id;
    EXPECT_EQ(error_of([&] { store().update_invoice(id, less, {line}); }), edit);
    EXPECT_DOUBLE_EQ(store().get_invoice_by_id(id)->total_amount.value_or(0), 112.5);
}

TEST_F(StatusRulesTest, PaymentsAreRefusedForAThirdDecimalAnEarlierDayOrAStaleInvoice) {
    const int64_t id = draft("VN-0007");
    store().update_invoice_status(id, "Sent");
    exec("UPDATE invoices SET created_at = '2024-04-12 18:00:00' WHERE id = " + std::to_string(id));
    const int64_t revision = store().get_invoice_by_id(id)->revision;
    const struct {
        PaymentData data;
        const char* error;
    } cases[] = {
        {payment(10.005, "2024-04-14"), "Amount can have at most two decimals."},
        {payment(10.0, "2024-04-11"),
         "The payment date cannot be before the invoice was created (2024-04-12)."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { store().record_payment(id, c.data, revision); }), c.error);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);

    // Another user's change since the payment dialog read the invoice refuses the payment.
    store().update_invoice_status(id, "Sent", std::string("a note by someone else"));
    EXPECT_THROW(store().record_payment(id, payment(10.0, "2024-04-14"), revision), StaleWrite);
    EXPECT_THROW(store().check_invoice_revision(id, revision), StaleWrite);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
    const int64_t now = store().get_invoice_by_id(id)->revision;
    EXPECT_TRUE(store().check_invoice_revision(id, now));
    store().record_payment(id, payment(10.0, "2024-04-14"), now);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 1);
}
