#include "faulty_vfs.h"
#include "store_fixture.h"

#include "database/sql_dialect.h"

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>

#include <fstream>
#include <iterator>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// invoice_items as files of layout version 0 hold it: four service locations, no kept entries.
constexpr const char* VERSION_0_ITEMS_SQL = R"(CREATE TABLE IF NOT EXISTS invoice_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_id INTEGER NOT NULL,
    client_id INTEGER NOT NULL,
    billing_code_id INTEGER NOT NULL,
    location_id INTEGER NOT NULL,
    service_date DATE NOT NULL,
    service_location TEXT CHECK (service_location IN ('Community', 'Home', 'Office', 'Other')),
    is_correction BOOLEAN DEFAULT 0,
    hours REAL NOT NULL DEFAULT 1.0,
    rate REAL NOT NULL,
    out_of_area_fee REAL DEFAULT 0.00,
    line_total REAL NOT NULL,
    notes TEXT,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (invoice_id) REFERENCES invoices (id) ON DELETE CASCADE,
    FOREIGN KEY (client_id) REFERENCES clients (id),
    FOREIGN KEY (billing_code_id) REFERENCES billing_codes (id),
    FOREIGN KEY (location_id) REFERENCES locations (id)
))";

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

class SchemaMigrationTest : public StoreTest {
protected:
    const char* sqlite_only() const override { return "files written in the earlier layouts"; }

    // A file as the previous program left it: every other table as today, the old items table, seed rows,
    // two invoices whose items have ids 1, 2 and 4 (item 5 was deleted, so the counter stands at 5).
    void write_version_0_file() {
        SQLite::Database db(m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const auto& [table, statement] : CREATE_TABLES_SQL) {
            db.exec(table == "invoice_items" ? VERSION_0_ITEMS_SQL : statement);
        }
        for (const auto& statement : CREATE_INDEXES_SQL) {
            db.exec(statement);
        }
        db.exec(
            "INSERT INTO settings (key, value) VALUES ('billing_week_start', 'Sunday');"
            "INSERT INTO billing_codes (code, description, rate) VALUES ('H0038', 'Peer', 20.0);"
            "INSERT INTO users (name, role, pay_rate) VALUES ('Dana', 'CM', 30);"
            "INSERT INTO clients (name) VALUES ('Client One');"
            "INSERT INTO locations (city, out_of_area_fee) VALUES ('Austin', 12.5);"
            "INSERT INTO billing_entities (name) VALUES ('Payer');"
            "INSERT INTO invoices (id, invoice_number, user_id, billing_entity_id, billing_week_start, "
            "billing_week_end, subtotal, status, notes) VALUES "
            "(7, 'VN-0007', 1, 1, '2024-03-03', '2024-03-09', 60.0, 'Sent', 'kept'),"
            "(9, 'VN-0009', 1, 1, '2024-03-10', '2024-03-16', 40.0, 'Draft', NULL);"
            "INSERT INTO invoice_items (id, invoice_id, client_id, billing_code_id, location_id, "
            "service_date, service_location, is_correction, hours, rate, out_of_area_fee, line_total, "
            "notes, created_at) VALUES "
            "(1, 7, 1, 1, 1, '2024-03-04', 'Home', 0, 1.5, 20.0, 12.5, 30.0, 'first', '2024-03-04 10:00:00'),"
            "(2, 7, 1, 1, 1, '2024-03-05', NULL, 1, 1.5, 20.0, 0, 30.0, NULL, '2024-03-05 10:00:00'),"
            "(4, 9, 1, 1, 1, '2024-03-11', 'Other', 0, 2, 20.0, 0, 40.0, NULL, '2024-03-11 10:00:00'),"
            "(5, 9, 1, 1, 1, '2024-03-12', 'Office', 0, 1, 20.0, 0, 20.0, NULL, '2024-03-12 10:00:00');"
            "DELETE FROM invoice_items WHERE id = 5;");
        ASSERT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 0);
    }

    // A file as version 1 left it: no status history, the status changes appended to the invoices' notes.
    void write_version_1_file() {
        SQLite::Database db(m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const auto& [table, statement] : CREATE_TABLES_SQL) {
            if (table != "status_history") {
                db.exec(statement);
            }
        }
        db.exec(
            "INSERT INTO settings (key, value) VALUES ('billing_week_start', 'Sunday');"
            "INSERT INTO billing_codes (code, description, rate) VALUES ('H0038', 'Peer', 20.0);"
            "INSERT INTO users (name, role, pay_rate) VALUES ('Dana', 'CM', 30);"
            "INSERT INTO billing_entities (name) VALUES ('Payer');"
            "INSERT INTO invoices (id, invoice_number, user_id, billing_entity_id, billing_week_start, "
            "billing_week_end, status, notes, created_at, updated_at) VALUES "
            "(1, 'VN-0001', 1, 1, '2024-03-03', '2024-03-09', 'Paid', 'Please remit to PO Box 5. Thank you.' "
            "|| "
            "char(10) || 'Status changed to Sent: Invoice emailed via system' || char(10) || "
            "'Status changed to Paid: check #123 - client disputes 2 hours' || char(10) || 'do not rebill', "
            "'2024-03-09 10:00:00', '2024-03-20 16:45:00'),"
            "(2, 'VN-0002', 1, 1, '2024-03-10', '2024-03-16', 'Sent', char(10) || 'Status changed to Sent: "
            "Mailed', '2024-03-16 10:00:00', '2024-03-17 08:00:00'),"
            "(3, 'VN-0003', 1, 1, '2024-03-17', '2024-03-23', 'Draft', 'Call first' || char(10) || char(10) "
            "|| "
            "'We said Status changed to Paid: no', '2024-03-23 10:00:00', '2024-03-23 11:00:00'),"
            "(4, 'VN-0004', 1, 1, '2024-03-24', '2024-03-30', 'Draft', NULL, '2024-03-30 10:00:00', NULL);"
            "PRAGMA user_version = 1;");
    }

    // Every invoice as id|notes|updated_at, "NULL" for no value.
    std::vector<std::string> invoice_rows() const {
        driver::Database db = raw();
        driver::Statement st(db, "SELECT id, COALESCE(notes, 'NULL'), COALESCE(updated_at, 'NULL') FROM "
                                 "invoices ORDER BY id");
        std::vector<std::string> rows;
        while (st.executeStep()) {
            rows.push_back(st.getColumn(0).getString() + "|" + st.getColumn(1).getString() + "|" +
                           st.getColumn(2).getString());
        }
        return rows;
    }

    // Every item column of the old layout, in id order, as text.
    std::vector<std::string> old_item_rows() const {
        driver::Database db = raw();
        driver::Statement st(db,
                             "SELECT id, invoice_id, client_id, billing_code_id, location_id, service_date, "
                             "service_location, is_correction, hours, rate, out_of_area_fee, line_total, "
                             "notes, created_at FROM invoice_items ORDER BY id");
        std::vector<std::string> rows;
        while (st.executeStep()) {
            std::string row;
            for (int c = 0; c < st.getColumnCount(); ++c) {
                row += st.getColumn(c).isNull() ? "NULL" : st.getColumn(c).getString();
                row += '|';
            }
            rows.push_back(row);
        }
        return rows;
    }
};

TEST_F(SchemaMigrationTest, FreshFileIsWrittenInTheCurrentLayout) {
    open_store();
    EXPECT_EQ(store().schema_version(), SCHEMA_VERSION);
    EXPECT_EQ(raw().execAndGet("PRAGMA user_version").getInt(), SCHEMA_VERSION);
    close_store();
    // A second start finds nothing to do and says nothing about it.
    CoutCapture out;
    open_store();
    EXPECT_THAT(out.text(), Not(HasSubstr("upgraded")));
}

TEST_F(SchemaMigrationTest, OlderFileKeepsEveryRowAndIdAndGainsEmptyColumns) {
    write_version_0_file();
    const std::vector<std::string> before = old_item_rows();
    ASSERT_EQ(before.size(), 3U);

    CoutCapture out;
    open_store();
    EXPECT_THAT(out.text(),
                HasSubstr("Database schema upgraded to version " + std::to_string(SCHEMA_VERSION) + "\n"));
    EXPECT_EQ(store().schema_version(), SCHEMA_VERSION);
    EXPECT_EQ(old_item_rows(), before);

    driver::Database db = raw();
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM invoice_items WHERE service_provided IS NOT NULL OR "
                            "original_invoice IS NOT NULL OR correction_reason IS NOT NULL")
                  .getInt(),
              0);
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = "
                            "'idx_invoice_items_invoice_id'")
                  .getInt(),
              1);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name = 'invoice_items_new'").getInt(),
              0);
    // Every record starts at its first revision; who made the old invoices is not known.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM invoices WHERE revision = 1 AND created_by_user_id IS NULL "
                            "AND changed_by_user_id IS NULL")
                  .getInt(),
              db.execAndGet("SELECT COUNT(*) FROM invoices").getInt());
    EXPECT_EQ(db.execAndGet("SELECT MIN(revision) || '-' || MAX(revision) FROM clients").getString(), "1-1");

    // Reads see the old invoices unchanged, with no service kind stored.
    const auto inv = store().get_invoice_by_id(7);
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->invoice_number, "VN-0007");
    EXPECT_EQ(inv->notes, "kept");
    ASSERT_EQ(inv->line_items.size(), 2U);
    EXPECT_EQ(inv->line_items[0].id, 1);
    EXPECT_EQ(inv->line_items[0].service_location, "Home");
    EXPECT_EQ(inv->line_items[0].notes, "first");
    EXPECT_EQ(inv->line_items[0].service_provided, std::nullopt);
    EXPECT_EQ(inv->line_items[1].is_correction, 1);
    EXPECT_EQ(store().get_invoice_by_id(9)->line_items.at(0).id, 4);

    // The new layout accepts what the old refused, and the id of the deleted item is not handed out again.
    LineItemData telehealth;
    telehealth.client_id = 1;
    telehealth.billing_code_id = 1;
    telehealth.location_id = 1;
    telehealth.service_date = "2024-03-18";
    telehealth.service_location = "Telehealth";
    telehealth.rate = 20;
    telehealth.line_total = 20;
    telehealth.service_provided = "Training";
    InvoiceData data;
    data.invoice_number = "VN-0010";
    data.user_id = 1;
    data.billing_entity_id = 1;
    data.billing_week_start = "2024-03-17";
    data.billing_week_end = "2024-03-23";
    const int64_t id = store().create_invoice(data, {telehealth});
    const auto added = store().get_invoice_by_id(id);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->line_items.at(0).id, 6);
    EXPECT_EQ(added->line_items.at(0).service_provided, "Training");
}

TEST_F(SchemaMigrationTest, FailedUpgradeLeavesTheFileExactlyAsItWas) {
    write_version_0_file();
    // A table in the way of the rebuild makes the step fail midway.
    raw().exec("CREATE TABLE invoice_items_new (x)");
    const std::string before = file_bytes(m_path);

    DatabaseManager store(m_path);
    const std::string error = error_of([&] { store.create_tables(); });
    EXPECT_EQ(error, "Failed to create tables: table invoice_items_new already exists");
    store.close();
    EXPECT_EQ(file_bytes(m_path), before);
}

TEST_F(SchemaMigrationTest, FileOfANewerLayoutIsRefusedUntouched) {
    const int newer = SCHEMA_VERSION + 1;
    {
        SQLite::Database db(m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("PRAGMA user_version = " + std::to_string(newer));
    }
    const std::string before = file_bytes(m_path);
    DatabaseManager store(m_path);
    EXPECT_EQ(error_of([&] { store.create_tables(); }),
              "Failed to create tables: the file's layout version " + std::to_string(newer) +
                  " is newer than this program's (" + std::to_string(SCHEMA_VERSION) + ")");
    store.close();
    EXPECT_EQ(file_bytes(m_path), before);
}

TEST_F(SchemaMigrationTest, StatusLinesOfOlderNotesMoveIntoTheHistory) {
    write_version_1_file();
    CoutCapture out;
    open_store();
    EXPECT_THAT(out.text(),
                HasSubstr("Database schema upgraded to version " + std::to_string(SCHEMA_VERSION)));
    EXPECT_EQ(store().schema_version(), SCHEMA_VERSION);

    // Only what the user wrote stays in the notes, exactly; no invoice counts as updated by the move.
    EXPECT_EQ(invoice_rows(), (std::vector<std::string>{
                                  "1|Please remit to PO Box 5. Thank you.\ndo not rebill|2024-03-20 16:45:00",
                                  "2|NULL|2024-03-17 08:00:00",
                                  "3|Call first\n\nWe said Status changed to Paid: no|2024-03-23 11:00:00",
                                  "4|NULL|NULL",
                              }));

    // In order, newest first, dated with the invoice's last update; who and the status before are unknown.
    const auto first = store().get_status_history(1);
    ASSERT_EQ(first.size(), 2U);
    EXPECT_EQ(first[0].to_status, "Paid");
    EXPECT_EQ(first[0].note, "check #123 - client disputes 2 hours");
    EXPECT_EQ(first[1].to_status, "Sent");
    EXPECT_EQ(first[1].note, "Invoice emailed via system");
    for (const StatusChange& change : first) {
        EXPECT_EQ(change.changed_at, "2024-03-20 16:45:00");
        EXPECT_EQ(change.from_status, std::nullopt);
        EXPECT_EQ(change.user_id, std::nullopt);
    }
    const auto second = store().get_status_history(2);
    ASSERT_EQ(second.size(), 1U);
    EXPECT_EQ(second[0].to_status, "Sent");
    EXPECT_EQ(second[0].note, "Mailed");
    EXPECT_EQ(second[0].changed_at, "2024-03-17 08:00:00");
    EXPECT_TRUE(store().get_status_history(3).empty());
    EXPECT_TRUE(store().get_status_history(4).empty());
    EXPECT_EQ(raw().execAndGet("PRAGMA integrity_check").getString(), "ok");

    // Changes after the upgrade join the history, newest first.
    store().update_invoice_status(2, "Paid", "Check 77");
    const auto after = store().get_status_history(2);
    ASSERT_EQ(after.size(), 2U);
    EXPECT_EQ(after[0].note, "Check 77");
    EXPECT_EQ(after[0].from_status, "Sent");
    EXPECT_EQ(store().get_invoice_by_id(2)->notes, std::nullopt);

    // A second start finds nothing more to move.
    close_store();
    CoutCapture again;
    open_store();
    EXPECT_THAT(again.text(), Not(HasSubstr("upgraded")));
    EXPECT_EQ(store().get_status_history(1).size(), 2U);
}

TEST_F(SchemaMigrationTest, FailedHistoryStepLeavesTheFileExactlyAsItWas) {
    write_version_1_file();
    // A table of that name without the history's columns makes the move fail midway.
    raw().exec("CREATE TABLE status_history (x)");
    const std::string before = file_bytes(m_path);

    DatabaseManager store(m_path);
    EXPECT_THAT(error_of([&] { store.create_tables(); }), HasSubstr("Failed to create tables: "));
    store.close();
    EXPECT_EQ(file_bytes(m_path), before);
}

// A read that fails after the upgrade has committed is no failed upgrade and no damaged file: the file is
// whole in the new layout. Swept over every read of the start-up, once with a read failing for a moment and
// once with the disk failing for good from that read on.
TEST_F(SchemaMigrationTest, ReadFailuresAroundTheUpgradeNameTheStepThatFailed) {
    faulty_vfs::install();
    write_version_0_file();
    const std::string version_0_bytes = file_bytes(m_path);
    const std::vector<std::string> rows_before = old_item_rows();
    const struct {
        const char* what;
        bool persistent;
    } kinds[] = {{"a read failing once", false}, {"reads failing from then on", true}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        int failed_after_upgrade = 0;
        int fired = 0;
        for (int nth = 1; nth < 400; ++nth) {
            SCOPED_TRACE("read " + std::to_string(nth));
            std::filesystem::remove(m_path + "-journal");
            std::ofstream(m_path, std::ios::binary | std::ios::trunc) << version_0_bytes;
            std::string error;
            {
                CoutCapture quiet;
                DatabaseManager store(m_path);
                faulty_vfs::arm(nth, kind.persistent);
                error = error_of([&] { store.create_tables(); });
                faulty_vfs::disarm();
            }
            if (!faulty_vfs::fired()) {
                break; // every read of the start-up has been failed once
            }
            ++fired;
            const int version = raw().execAndGet("PRAGMA user_version").getInt();
            EXPECT_EQ(old_item_rows(), rows_before);
            if (version < SCHEMA_VERSION) {
                // A step of the upgrade failed and left the file at the last version it completed.
                EXPECT_THAT(error, ::testing::StartsWith("Failed to create tables: "));
            } else if (!kind.persistent) {
                // Tried again on a fresh read, the start succeeds.
                EXPECT_EQ(error, "");
                ++failed_after_upgrade;
            } else {
                EXPECT_THAT(error, ::testing::StartsWith("Failed to read the database after upgrading it: "));
                ++failed_after_upgrade;
            }
            if (version != 0) {
                // The next start on a sound disk finds the file whole.
                CoutCapture quiet;
                DatabaseManager again(m_path);
                EXPECT_NO_THROW(again.create_tables());
                EXPECT_EQ(again.schema_version(), SCHEMA_VERSION);
            }
        }
        EXPECT_GT(fired, 5);
        EXPECT_GT(failed_after_upgrade, 0);
    }
}

// Files upgraded while the step to version 2 still took the user's lines after a status line into the
// history: the next step gives those lines back to the end of the notes, in order, and leaves every change
// written by the program itself (which knows the status before) as it is. On both engines: a server may
// hold such rows copied from a file.
class ReturnedNoteLinesTest : public StoreTest {};

TEST_F(ReturnedNoteLinesTest, UserLinesMovedWithAStatusLineGoBackToTheNotes) {
    open_store();
    const Refs r = seed_refs();
    InvoiceData with_notes = invoice_data("VN-0001", r);
    with_notes.notes = "Please remit to PO Box 5.";
    const int64_t first = store().create_invoice(with_notes, {item(r)});
    const int64_t second = store().create_invoice(invoice_data("VN-0002", r), {item(r)});
    // A change made in the program, with a note of two lines of its own.
    ASSERT_TRUE(store().update_invoice_status(second, "Sent", std::string("Mailed\nsecond copy by fax")));
    {
        driver::Database db = raw();
        driver::Statement moved(db,
                                "INSERT INTO status_history (invoice_id, from_status, to_status, note, "
                                "changed_at, user_id) VALUES (?, NULL, ?, ?, '2024-03-20 16:45:00', NULL)");
        const struct {
            int64_t invoice;
            const char* status;
            const char* note;
        } rows[] = {
            {first, "Sent", "Invoice emailed via system"},
            {first, "Paid", "check #123\ndo not rebill\n\ncall Dana first"},
            {second, "Cancelled", "Payer closed\nask for a new address"},
        };
        for (const auto& row : rows) {
            moved.bind(1, row.invoice);
            moved.bind(2, row.status);
            moved.bind(3, row.note);
            moved.exec();
            moved.reset();
        }
        db.exec(driver::dialect::write_version_sql(db.engine(), 7));
    }
    close_store();
    {
        CoutCapture out;
        open_store();
        EXPECT_THAT(out.text(),
                    HasSubstr("Database schema upgraded to version " + std::to_string(SCHEMA_VERSION)));
    }
    EXPECT_EQ(store().get_invoice_by_id(first)->notes,
              std::optional<std::string>("Please remit to PO Box 5.\ndo not rebill\n\ncall Dana first"));
    EXPECT_EQ(store().get_invoice_by_id(second)->notes, std::optional<std::string>("ask for a new address"));
    std::vector<std::string> notes;
    for (const int64_t invoice : {first, second}) {
        for (const StatusChange& change : store().get_status_history(invoice)) {
            notes.push_back(change.to_status + ": " + change.note.value_or("NULL"));
        }
    }
    EXPECT_THAT(notes, ::testing::UnorderedElementsAre("Sent: Invoice emailed via system", "Paid: check #123",
                                                       "Sent: Mailed\nsecond copy by fax",
                                                       "Cancelled: Payer closed"));
    // A second start finds nothing more to give back.
    close_store();
    CoutCapture again;
    open_store();
    EXPECT_THAT(again.text(), Not(HasSubstr("upgraded")));
    EXPECT_EQ(store().get_invoice_by_id(second)->notes, std::optional<std::string>("ask for a new address"));
}
