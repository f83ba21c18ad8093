#include "store_fixture.h"

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>

using ::testing::HasSubstr;

namespace {

// What an invoice's list row and document name, as the store reads them back.
struct Shown {
    std::string entity, client, code, description, city;
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << s.entity << " | " << s.client << " | " << s.code << " | " << s.description << " | "
               << s.city;
}

const Shown BEFORE = {"Payer One", "Client One", "T1016", "Case management, per 15 min", "Austin"};
const Shown AFTER = {"Zenith Insurance", "Client Renamed", "Z1016", "Renamed code", "Round Rock"};

} // namespace

class IssuedCopyTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        open_store();
        m_refs = seed_refs();
        for (const auto& code : store().get_billing_codes()) {
            if (code.code == "T1016") {
                m_refs.code = code.id;
            }
        }
        store().update_billing_entity(m_refs.entity, "Payer One", "", "", "", "1 First St", "PO Box 7");
        store().set_setting("company_name", "Riverside Counseling");
    }

    // Each invoice bills a day of its own, so that sending one never meets another's service.
    int64_t add(const std::string& number, const std::string& status = "Draft") {
        const std::string day = "2024-03-0" + std::to_string(m_next_day++);
        return store().create_invoice(invoice_data(number, m_refs, status), {item(m_refs, day)});
    }
    int m_next_day = 1;

    // Every record the documents name changes, and the practice's own name too.
    void rename_everything() {
        store().update_billing_entity(m_refs.entity, "Zenith Insurance", "", "", "", "99 Other Rd",
                                      "PO Box 99");
        store().update_client(m_refs.client, "Client Renamed");
        store().update_billing_code(m_refs.code, "Z1016", "Renamed code", 25.0);
        store().update_location(m_refs.location, "Round Rock", "TX", 12.5);
        store().set_setting("company_name", "New Practice Name");
    }

    Shown shown(int64_t id) {
        const auto invoice = store().get_invoice_by_id(id);
        EXPECT_TRUE(invoice && invoice->line_items.size() == 1);
        if (!invoice || invoice->line_items.empty()) {
            return {};
        }
        const LineItem& line = invoice->line_items.front();
        return {invoice->billing_entity_name.value_or(""), line.client_name.value_or(""),
                line.billing_code.value_or(""), line.billing_description.value_or(""),
                line.service_city.value_or("")};
    }

    std::string listed_entity(int64_t id) {
        for (const auto& invoice : store().get_invoices()) {
            if (invoice.id == id) {
                return invoice.billing_entity_name.value_or("");
            }
        }
        return "(not listed)";
    }

    Refs m_refs;
};

// Each way an invoice leaves Draft keeps what it showed then; Drafts follow today's records.
TEST_F(IssuedCopyTest, IssuedInvoicesKeepTheNamesTheyWereIssuedWith) {
    const int64_t sent = add("VN-0001");
    const int64_t cancelled = add("VN-0002");
    const int64_t bulk = add("VN-0003");
    const int64_t created_sent = add("VN-0004", "Sent");
    const int64_t draft = add("VN-0005");
    ASSERT_TRUE(store().update_invoice_status(sent, "Sent", std::string("Invoice emailed via system")));
    ASSERT_TRUE(store().update_invoice_status(cancelled, "Cancelled"));
    ASSERT_EQ(store().bulk_update_invoice_status({bulk}, "Sent"), 1);

    rename_everything();

    for (const int64_t id : {sent, cancelled, bulk, created_sent}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(shown(id), BEFORE);
        EXPECT_EQ(listed_entity(id), BEFORE.entity);
        const auto copy = store().get_issued_copy(id);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->billing_entity_name, "Payer One");
        EXPECT_EQ(copy->address, "1 First St");
        EXPECT_EQ(copy->billing_address, "PO Box 7");
        EXPECT_EQ(copy->company_name, "Riverside Counseling");
    }
    EXPECT_EQ(shown(draft), AFTER);
    EXPECT_EQ(listed_entity(draft), AFTER.entity);
    EXPECT_FALSE(store().get_issued_copy(draft));

    // Paid stays with the copy taken when the invoice was sent.
    ASSERT_TRUE(store().update_invoice_status(sent, "Paid"));
    EXPECT_EQ(shown(sent), BEFORE);

    // Back to Draft it follows today's records, and sent again it keeps those.
    ASSERT_TRUE(store().update_invoice_status(cancelled, "Draft"));
    EXPECT_EQ(shown(cancelled), AFTER);
    EXPECT_FALSE(store().get_issued_copy(cancelled));
    ASSERT_TRUE(store().update_invoice_status(cancelled, "Sent"));
    store().update_client(m_refs.client, "Third Name");
    EXPECT_EQ(shown(cancelled), AFTER);
    EXPECT_EQ(store().get_issued_copy(cancelled)->billing_entity_name, "Zenith Insurance");
}

// Saving a Draft renews its copy, so sending it later cannot pick up a stale one; removed lines lose
// theirs, and deleting the invoice leaves no copy behind.
TEST_F(IssuedCopyTest, DraftSavesRenewTheCopyAndDeletingRemovesIt) {
    const int64_t id = add("VN-0001");
    store().update_client(m_refs.client, "Client Renamed");
    auto invoice = store().get_invoice_by_id(id);
    ASSERT_TRUE(invoice);
    LineItemData kept = item(m_refs);
    kept.id = invoice->line_items.at(0).id;
    LineItemData added = item(m_refs, "2024-03-05");
    InvoiceData data = invoice_data("VN-0001", m_refs);
    ASSERT_TRUE(store().update_invoice(id, data, {kept, added}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_item_copies WHERE invoice_id = 1 AND client_name = "
                    "'Client Renamed'"),
              2);
    ASSERT_TRUE(store().update_invoice(id, data, {kept}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_item_copies WHERE invoice_id = 1"), 1);

    ASSERT_TRUE(store().delete_invoice(id));
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_item_copies"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_copies"), 0);
}

// Withdrawn records are found by their key without regard to case and blanks, and brought back.
TEST_F(IssuedCopyTest, ReferenceRecordsAreFoundAndActivatedByKind) {
    const int64_t client = store().create_client("Ann Lee");
    const int64_t code = store().create_billing_code("Q100", "Quiet code");
    const int64_t city = store().create_location("Waco");
    const int64_t payer = store().create_billing_entity("Acme Health");
    const struct {
        ReferenceKind kind;
        int64_t id;
        std::string other_spelling;
    } cases[] = {
        {ReferenceKind::Client, client, " ann lee"},
        {ReferenceKind::BillingCode, code, "q100 "},
        {ReferenceKind::Location, city, "WACO"},
        {ReferenceKind::BillingEntity, payer, "acme HEALTH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other_spelling);
        ASSERT_TRUE(store().set_reference_active(c.kind, c.id, false));
        EXPECT_EQ(store().get_reference_active(c.kind, c.id), false);
        auto found = store().find_reference(c.kind, c.other_spelling);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->id, c.id);
        EXPECT_FALSE(found->active);
        ASSERT_TRUE(store().set_reference_active(c.kind, c.id, true));
        EXPECT_EQ(store().get_reference_active(c.kind, c.id), true);
        EXPECT_TRUE(store().find_reference(c.kind, c.other_spelling)->active);
        EXPECT_FALSE(store().find_reference(c.kind, c.other_spelling + "x"));
        EXPECT_FALSE(store().set_reference_active(c.kind, 9999, true));
        EXPECT_EQ(store().get_reference_active(c.kind, 9999), std::nullopt);
    }
    // Two clients of one name: the active one is the match.
    const int64_t twin = store().create_client("ANN LEE");
    store().set_reference_active(ReferenceKind::Client, client, false);
    EXPECT_EQ(store().find_reference(ReferenceKind::Client, "Ann Lee")->id, twin);
}

namespace {

// The invoices and items of a file written in layout version 1: no copies, no case-insensitive indexes,
// and two codes that differ only in case.
void write_version_1_file(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    for (const auto& [table, statement] : CREATE_TABLES_SQL) {
        if (table != "invoice_copies" && table != "invoice_item_copies") {
            db.exec(statement);
        }
    }
    db.exec("CREATE INDEX idx_invoice_items_invoice_id ON invoice_items (invoice_id)");
    db.exec("INSERT INTO settings (key, value) VALUES ('company_name', 'Old Practice');"
            "INSERT INTO billing_codes (code, description, rate) VALUES ('H0038', 'Peer', 20.0);"
            "INSERT INTO billing_codes (code, description, rate) VALUES ('h0038 ', 'Peer again', 20.0);"
            "INSERT INTO users (name, email, role, pay_rate) VALUES ('Dana', 'dana@x.org', 'CM', 30);"
            "INSERT INTO clients (name) VALUES ('Client One');"
            "INSERT INTO locations (city, out_of_area_fee) VALUES ('Austin', 12.5);"
            "INSERT INTO billing_entities (name, address) VALUES ('Payer', '1 First St');"
            "INSERT INTO invoices (id, invoice_number, user_id, billing_entity_id, billing_week_start, "
            "billing_week_end, status) VALUES "
            "(7, 'VN-0007', 1, 1, '2024-03-03', '2024-03-09', 'Sent'),"
            "(9, 'VN-0009', 1, 1, '2024-03-10', '2024-03-16', 'Draft');"
            "INSERT INTO invoice_items (id, invoice_id, client_id, billing_code_id, location_id, "
            "service_date, rate, line_total) VALUES "
            "(1, 7, 1, 1, 1, '2024-03-04', 20.0, 20.0), (2, 9, 1, 2, 1, '2024-03-11', 20.0, 20.0);"
            "PRAGMA user_version = 1;");
}

int64_t index_count(driver::Database& db, const std::string& name) {
    driver::Statement st(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?");
    st.bind(1, name);
    st.executeStep();
    return st.getColumn(0).getInt64();
}

} // namespace

// The layout step fills the copies from the records of the day it runs, and reports case duplicates it
// cannot index instead of failing or merging them.
TEST_F(StoreTest, UpgradeKeepsCopiesOfStoredInvoicesAndReportsCaseDuplicates) {
    SQLITE_ONLY("a file written in an earlier layout");
    write_version_1_file(m_path);
    CoutCapture out;
    open_store();
    EXPECT_EQ(store().schema_version(), SCHEMA_VERSION);
    EXPECT_THAT(out.text(), HasSubstr("Billing codes that differ only in case are kept as they are: H0038, "
                                      "h0038 \n"));
    EXPECT_THAT(out.text(),
                HasSubstr("Database schema upgraded to version " + std::to_string(SCHEMA_VERSION) + "\n"));

    driver::Database db = raw();
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    EXPECT_EQ(index_count(db, "idx_billing_codes_code_nocase"), 0);
    EXPECT_EQ(index_count(db, "idx_locations_city_nocase"), 1);
    EXPECT_EQ(index_count(db, "idx_users_email_nocase"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM billing_codes"), 2);

    // Both invoices have their copy; the Sent one reads from it from now on.
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_copies"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_item_copies"), 2);
    store().update_billing_entity(1, "Renamed Payer");
    store().update_client(1, "Renamed Client");
    store().set_setting("company_name", "New Practice");
    EXPECT_EQ(store().get_invoice_by_id(7)->billing_entity_name, "Payer");
    EXPECT_EQ(store().get_invoice_by_id(7)->line_items.at(0).client_name, "Client One");
    EXPECT_EQ(store().get_issued_copy(7)->company_name, "Old Practice");
    EXPECT_EQ(store().get_issued_copy(7)->address, "1 First St");
    EXPECT_EQ(store().get_invoice_by_id(9)->billing_entity_name, "Renamed Payer");

    // Without the index the store's own check still refuses a third spelling, and the trigger was added.
    EXPECT_EQ(error_of([&] { store().create_billing_code("H0038", "Third"); }),
              "Billing code already exists: H0038");
    ASSERT_TRUE(store().update_invoice_status(9, "Sent"));
    store().update_client(1, "Third Client");
    EXPECT_EQ(store().get_invoice_by_id(9)->line_items.at(0).client_name, "Renamed Client");

    // A second start has nothing more to do.
    close_store();
    CoutCapture again;
    open_store();
    EXPECT_THAT(again.text(), ::testing::Not(HasSubstr("upgraded")));
}
