// The declared references hold alike on both engines: the same write succeeds or fails on the SQLite file
// and on the server, and a file that older versions left with broken references is upgraded whole.

#include "store_fixture.h"

#include "core/date.h"
#include "core/logger.h"

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

using ::testing::HasSubstr;

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

class ForeignKeyTest : public StoreTest {};

// Each write runs on a connection of its own, as another program would write, inside a transaction that is
// rolled back, so every case starts from the same invoice with a line, a payment and a status change.
TEST_F(ForeignKeyTest, SameWriteSucceedsOrFailsAlikeOnBothEngines) {
    open_store();
    const Refs r = seed_refs();
    const int64_t invoice = store().create_invoice(invoice_data("VN-0001", r), {item(r)});
    ASSERT_TRUE(store().update_invoice_status(invoice, "Sent", std::string("Mailed")));
    store().record_payment(invoice,
                           PaymentData{core::to_iso(core::today()), 50.0, "Check", std::string("1001"), {}});
    const int64_t unused_user = store().create_user("Sam Unused", "sam@example.org", "CM", 20.0);
    const std::string id = std::to_string(invoice);
    const std::string missing = std::to_string(invoice + 1000);

    const struct {
        const char* what;
        std::string write;
        bool refused;
        // Checked after a write that succeeded, before the rollback: a count and what it must be.
        std::string check = "SELECT 0";
        int64_t expected = 0;
    } cases[] = {
        {"a line for a missing invoice",
         "INSERT INTO invoice_items (invoice_id, client_id, billing_code_id, location_id, service_date, "
         "rate, "
         "line_total) VALUES (" +
             missing + ", " + std::to_string(r.client) + ", " + std::to_string(r.code) + ", " +
             std::to_string(r.location) + ", '2024-03-04', 10, 10)",
         true},
        {"a line for a missing client",
         "INSERT INTO invoice_items (invoice_id, client_id, billing_code_id, location_id, service_date, "
         "rate, "
         "line_total) VALUES (" +
             id + ", " + std::to_string(r.client + 1000) + ", " + std::to_string(r.code) + ", " +
             std::to_string(r.location) + ", '2024-03-04', 10, 10)",
         true},
        {"a payment for a missing invoice",
         "INSERT INTO payments (invoice_id, payment_date, amount, method) VALUES (" + missing +
             ", '2024-03-20', 5, 'Cash')",
         true},
        {"a status change of a missing invoice",
         "INSERT INTO status_history (invoice_id, to_status) VALUES (" + missing + ", 'Paid')", true},
        {"an invoice moved to a missing payer",
         "UPDATE invoices SET billing_entity_id = " + std::to_string(r.entity + 1000) + " WHERE id = " + id,
         true},
        {"deleting a client with lines", "DELETE FROM clients WHERE id = " + std::to_string(r.client), true},
        {"deleting a billing code in use", "DELETE FROM billing_codes WHERE id = " + std::to_string(r.code),
         true},
        {"deleting the user of an invoice", "DELETE FROM users WHERE id = " + std::to_string(r.user), true},
        {"deleting a user nothing refers to", "DELETE FROM users WHERE id = " + std::to_string(unused_user),
         false, "SELECT COUNT(*) FROM users", 1},
        {"deleting an invoice takes its lines, payments and history", "DELETE FROM invoices WHERE id = " + id,
         false,
         "SELECT (SELECT COUNT(*) FROM invoice_items) + (SELECT COUNT(*) FROM payments) + "
         "(SELECT COUNT(*) FROM status_history)",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        driver::Database db = raw();
        db.exec("BEGIN");
        std::string failure;
        try {
            db.exec(c.write);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (c.refused) {
            EXPECT_THAT(lower(failure), HasSubstr("foreign key")) << failure;
        } else {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(db.execAndGet(c.check).getInt64(), c.expected);
        }
        db.exec("ROLLBACK");
    }
    // Nothing of any case was kept.
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 2);
}

// A file of an older layout whose rows point at records deleted long ago (no version enforced the
// references) is upgraded with every such row kept, each one named in the log; nothing is deleted.
TEST_F(ForeignKeyTest, OlderFileWithBrokenReferencesIsUpgradedWhole) {
    if (on_server()) {
        GTEST_SKIP() << "SQLite only: a file written by an earlier version";
    }
    {
        SQLite::Database db(m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const auto& [table, statement] : CREATE_TABLES_SQL) {
            if (table != "status_history") {
                db.exec(statement);
            }
        }
        db.exec("INSERT INTO billing_codes (code, description, rate) VALUES ('H0038', 'Peer', 20.0);"
                "INSERT INTO users (name, role, pay_rate) VALUES ('Dana', 'CM', 30);"
                "INSERT INTO billing_entities (name) VALUES ('Payer');"
                "INSERT INTO locations (city, out_of_area_fee) VALUES ('Austin', 12.5);"
                "INSERT INTO invoices (id, invoice_number, user_id, billing_entity_id, billing_week_start, "
                "billing_week_end, status, notes) VALUES (1, 'VN-0001', 1, 1, '2024-03-03', '2024-03-09', "
                "'Sent', 'Status changed to Sent: Mailed');"
                // Client 42 and invoice 9 were deleted by a version that did not enforce references.
                "INSERT INTO invoice_items (id, invoice_id, client_id, billing_code_id, location_id, "
                "service_date, hours, rate, line_total) VALUES "
                "(1, 1, 42, 1, 1, '2024-03-04', 1, 20, 20), (2, 9, 42, 1, 1, '2024-03-05', 1, 20, 20);"
                "INSERT INTO payments (invoice_id, payment_date, amount, method) VALUES "
                "(9, '2024-03-20', 20, 'Cash');"
                "PRAGMA user_version = 1;");
    }
    const std::string log_path = (m_dir / "varnaby.log").string();
    ASSERT_TRUE(core::Logger::open(log_path));
    {
        CoutCapture quiet;
        open_store();
    }
    core::Logger::close();
    EXPECT_EQ(store().schema_version(), SCHEMA_VERSION);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 1);
    EXPECT_EQ(store().get_status_history(1).size(), 1U);
    std::ifstream in(log_path);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_THAT(log, HasSubstr("invoice_items row 1 refers to a missing row of clients"));
    EXPECT_THAT(log, HasSubstr("invoice_items row 2 refers to a missing row of invoices"));
    EXPECT_THAT(log, HasSubstr("payments row 1 refers to a missing row of invoices"));
    EXPECT_THAT(log, HasSubstr("kept 4 row(s)"));
    // The references hold for what is written from now on.
    EXPECT_THROW(raw().exec("INSERT INTO payments (invoice_id, payment_date, amount, method) VALUES "
                            "(77, '2024-03-21', 5, 'Cash')"),
                 std::exception);
}
