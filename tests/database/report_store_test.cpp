#include "store_fixture.h"

#include "core/date.h"
#include "core/receivables.h"
#include "core/reports.h"

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Group =
    std::tuple<std::string, int64_t, int64_t, int64_t, int64_t>; // name, count, hours/100, cents, fees

std::vector<Group> sorted_groups(const std::vector<core::BreakdownGroup>& groups) {
    std::vector<Group> out;
    for (const auto& g : groups) {
        out.emplace_back(g.name, g.count, g.hundredths, g.cents, g.fee_cents);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string midnight(int year, int month, int day) {
    return core::utc_stamp_of_local_midnight(core::Date{year, month, day});
}

// The indexes that the layout step of version 5 adds.
const std::vector<std::string> REPORT_INDEXES = {
    "idx_invoice_items_code_sums", "idx_invoice_items_client_sums", "idx_invoice_items_invoice_sums",
    "idx_invoices_user_billed"};

} // namespace

// Invoices of every status, sent at the edges of March 2024 (local days), with lines that round to the cent
// only line by line, a correction line below zero and a line without a fee. Written as rows, so that each
// invoice's status and stamps are exactly what the case needs.
class ReportStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        open_store();
        const Refs r = seed_refs();
        const auto codes = store().get_billing_codes();
        ASSERT_GE(codes.size(), 2u);
        m_code1 = codes[0].code;
        m_code2 = codes[1].code;
        const int64_t client2 = store().create_client("Client Two");
        const int64_t user2 = store().create_user("Eli Second", "eli@example.org", "CM", 30.0);
        const int64_t code2 = codes[1].id;
        const std::string march1 = midnight(2024, 3, 1);
        const std::string april1 = midnight(2024, 4, 1);
        const std::string march15 = midnight(2024, 3, 15);
        const std::string march31 = midnight(2024, 3, 31);
        const std::string leap_day = midnight(2024, 2, 29);

        driver::Database db = raw();
        driver::Statement invoice(db,
                                  "INSERT INTO invoices (id, invoice_number, user_id, billing_entity_id, "
                                  "billing_week_start, billing_week_end, total_amount, status, sent_at, "
                                  "created_at) VALUES (?, ?, ?, ?, '2024-02-25', '2024-03-02', ?, ?, ?, ?)");
        const struct {
            int64_t id;
            int64_t user;
            double total;
            const char* status;
            std::string sent_at; // empty: never stamped
            std::string created_at;
        } invoices[] = {
            {1, r.user, 170.83, "Sent", march1, leap_day},    // sent at the range's first instant
            {2, user2, 167.35, "Paid", march31, leap_day},    // sent on its last day
            {3, r.user, 0.07, "Sent", "", march15},           // an older invoice: its creation counts
            {4, r.user, 100.0, "Sent", april1, march15},      // sent at the instant after the range
            {5, r.user, 100.0, "Sent", leap_day, march15},    // sent before it; created within
            {6, r.user, 50.0, "Cancelled", march15, march15}, // never billed
            {7, r.user, 60.0, "Draft", "", march15},          // not yet billed
        };
        for (const auto& inv : invoices) {
            invoice.bind(1, inv.id);
            invoice.bind(2, "VN-000" + std::to_string(inv.id));
            invoice.bind(3, inv.user);
            invoice.bind(4, r.entity);
            invoice.bind(5, inv.total);
            invoice.bind(6, inv.status);
            if (inv.sent_at.empty()) {
                invoice.bind(7);
            } else {
                invoice.bind(7, inv.sent_at);
            }
            invoice.bind(8, inv.created_at);
            invoice.exec();
            invoice.reset();
        }
        db.exec(
            "INSERT INTO invoice_items (invoice_id, client_id, billing_code_id, location_id, service_date, "
            "is_correction, hours, rate, out_of_area_fee, line_total) VALUES "
            "(1, " +
            std::to_string(r.client) + ", " + std::to_string(r.code) + ", " + std::to_string(r.location) +
            ", '2024-02-26', 0, 1.5, 100, 12.5, 150.0),"
            "(1, " +
            std::to_string(client2) + ", " + std::to_string(code2) + ", " + std::to_string(r.location) +
            ", '2024-02-27', 0, 0.25, 33.33, 0, 8.3325),"
            "(2, " +
            std::to_string(client2) + ", " + std::to_string(r.code) + ", " + std::to_string(r.location) +
            ", '2024-02-26', 0, 2, 100.05, 7.25, 200.1),"
            "(2, " +
            std::to_string(r.client) + ", " + std::to_string(r.code) + ", " + std::to_string(r.location) +
            ", '2024-02-26', 1, -1, 40.004, 0, -40.004),"
            "(3, " +
            std::to_string(r.client) + ", " + std::to_string(code2) + ", " + std::to_string(r.location) +
            ", '2024-02-26', 0, 1, 0.07, NULL, 0.07)");
        for (int64_t id = 4; id <= 7; ++id) {
            db.exec("INSERT INTO invoice_items (invoice_id, client_id, billing_code_id, location_id, "
                    "service_date, hours, rate, out_of_area_fee, line_total) VALUES (" +
                    std::to_string(id) + ", " + std::to_string(r.client) + ", " + std::to_string(r.code) +
                    ", " + std::to_string(r.location) + ", '2024-02-26', 1, 100, 0, 100.0)");
        }
    }

    std::string m_code1;
    std::string m_code2;
};

TEST_F(ReportStoreTest, BreakdownsTakeTheBilledLinesOfTheRangeToTheCent) {
    const core::ReportRange march{core::Date{2024, 3, 1}, core::Date{2024, 3, 31}};
    const core::ReportRange all{};
    const struct {
        const char* what;
        core::ReportRange range;
        core::BreakdownKind kind;
        std::vector<Group> expected;
    } cases[] = {
        // Lines 150.00 + 12.50 fee, 200.10 + 7.25 fee and the correction -40.00 (from -40.004).
        {"codes in March",
         march,
         core::BreakdownKind::BillingCode,
         {{m_code1, 3, 250, 32985, 1975}, {m_code2, 2, 125, 840, 0}}},
        {"clients in March",
         march,
         core::BreakdownKind::Client,
         {{"Client One", 3, 150, 12257, 1250}, {"Client Two", 2, 225, 21568, 725}}},
        {"providers in March",
         march,
         core::BreakdownKind::Provider,
         {{"Dana Provider", 2, 275, 17090, 1250}, {"Eli Second", 1, 100, 16735, 725}}},
        {"payers in March", march, core::BreakdownKind::Payer, {{"Payer One", 3, 0, 33825, 0}}},
        // All time adds the two Sent invoices outside March; Cancelled and Draft stay out.
        {"codes of all time",
         all,
         core::BreakdownKind::BillingCode,
         {{m_code1, 5, 450, 52985, 1975}, {m_code2, 2, 125, 840, 0}}},
        {"providers of all time",
         all,
         core::BreakdownKind::Provider,
         {{"Dana Provider", 4, 475, 37090, 1250}, {"Eli Second", 1, 100, 16735, 725}}},
        {"payers of all time", all, core::BreakdownKind::Payer, {{"Payer One", 5, 0, 53825, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sorted_groups(store().get_breakdown(c.kind, c.range)), c.expected);
    }
    // Every line breakdown adds up to the billed invoices' totals.
    for (const auto kind : {core::BreakdownKind::BillingCode, core::BreakdownKind::Client,
                            core::BreakdownKind::Provider, core::BreakdownKind::Payer}) {
        int64_t cents = 0;
        for (const auto& g : store().get_breakdown(kind, march)) {
            cents += g.cents;
        }
        EXPECT_EQ(cents, 17083 + 16735 + 7);
    }
}

TEST_F(ReportStoreTest, BilledInvoicesFollowTheSameRangeEdges) {
    const auto billed = store().get_billed_invoices({core::Date{2024, 3, 1}, core::Date{2024, 3, 31}});
    std::vector<int64_t> cents;
    for (const auto& b : billed) {
        cents.push_back(b.total_cents);
    }
    std::sort(cents.begin(), cents.end());
    EXPECT_EQ(cents, (std::vector<int64_t>{7, 16735, 17083}));
}

// An invoice written as Sent from the start has no stamp and counts as sent on its creation day; paying it in
// full must not move it into the month of the payment.
TEST_F(StoreTest, SettlingAnUnstampedSentInvoiceKeepsItsBillingMonth) {
    open_store();
    const Refs r = seed_refs();
    const int64_t id = store().create_invoice(invoice_data("VN-0001", r, "Sent"), {item(r)});
    store().execute_query("UPDATE invoices SET created_at = '2024-03-10 15:00:00' WHERE id = ?", {id});
    ASSERT_EQ(count("SELECT COUNT(*) FROM invoices WHERE sent_at IS NULL"), 1);
    PaymentData paid;
    paid.payment_date = core::to_iso(core::today());
    paid.amount = 112.5;
    paid.method = "Check";
    store().record_payment(id, paid);
    ASSERT_EQ(store().get_invoice_by_id(id)->status.value_or(""), "Paid");
    const auto billed = store().get_billed_invoices({});
    ASSERT_EQ(billed.size(), 1u);
    EXPECT_EQ(billed[0].sent_at, "2024-03-10 15:00:00");
}

// A file of layout version 4: today's tables with the indexes of that layout.
TEST_F(StoreTest, SchemaStepFiveAddsTheReportIndexesAndKeepsEveryRow) {
    SQLITE_ONLY("a file written in an earlier layout");
    {
        SQLite::Database db(m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const auto& [table, statement] : CREATE_TABLES_SQL) {
            db.exec(statement);
        }
        for (const auto& statement : CREATE_INDEXES_SQL) {
            const bool added_later =
                std::any_of(REPORT_INDEXES.begin(), REPORT_INDEXES.end(), [&](const std::string& name) {
                    return statement.find(name + " ") != std::string::npos;
                });
            if (!added_later) {
                db.exec(statement);
            }
        }
        db.exec("INSERT INTO users (name, role, pay_rate) VALUES ('Dana', 'CM', 30);"
                "INSERT INTO clients (name) VALUES ('Client One');"
                "INSERT INTO billing_codes (code, description, rate) VALUES ('H0038', 'Peer', 20.0);"
                "INSERT INTO locations (city) VALUES ('Austin');"
                "INSERT INTO billing_entities (name) VALUES ('Payer');"
                "INSERT INTO invoices (id, invoice_number, user_id, billing_entity_id, billing_week_start, "
                "billing_week_end, total_amount, status, sent_at, created_at) VALUES "
                "(1, 'VN-1', 1, 1, '2024-03-03', '2024-03-09', 60.0, 'Sent', '2024-03-10 09:00:00', "
                "'2024-03-10 09:00:00'),"
                "(2, 'VN-2', 1, 1, '2024-03-03', '2024-03-09', 70.0, 'Draft', NULL, '2024-03-10 09:00:00');"
                "INSERT INTO invoice_items (invoice_id, client_id, billing_code_id, location_id, "
                "service_date, hours, rate, line_total) VALUES "
                "(1, 1, 1, 1, '2024-03-04', 1, 60, 60), (2, 1, 1, 1, '2024-03-04', 1, 70, 70);"
                "INSERT INTO payments (invoice_id, payment_date, amount, method) VALUES "
                "(1, '2024-03-20', 10.0, 'Check');"
                "PRAGMA user_version = 4;");
    }
    const int64_t items_before = count("SELECT COUNT(*) FROM invoice_items");

    CoutCapture out;
    open_store();
    EXPECT_THAT(out.text(), ::testing::HasSubstr("Database schema upgraded to version " +
                                                 std::to_string(SCHEMA_VERSION)));
    EXPECT_EQ(store().schema_version(), SCHEMA_VERSION);
    for (const auto& name : REPORT_INDEXES) {
        SCOPED_TRACE(name);
        driver::Database db = raw();
        driver::Statement st(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?");
        st.bind(1, name);
        ASSERT_TRUE(st.executeStep());
        EXPECT_EQ(st.getColumn(0).getInt(), 1);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), items_before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 1);
    EXPECT_EQ(raw().execAndGet("PRAGMA integrity_check").getString(), "ok");
    const auto by_code = store().get_breakdown(core::BreakdownKind::BillingCode, {});
    ASSERT_EQ(by_code.size(), 1u);
    EXPECT_EQ(by_code[0].cents, 6000);
}
