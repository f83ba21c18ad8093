/*
 * Runs the store against a real database and checks what a start leaves behind: the table layout,
 * the seeded rows, the console lines and the refusals. A typical test calls open_store(), acts
 * through store(), then looks at the result through raw(), a separate connection, so that it sees
 * what was committed and not what the store remembers. Reopening after close_store() stands for a
 * later program start. Some cases apply to the SQLite file and others to a PostgreSQL server, and
 * these skip themselves on the other engine. Expected layouts sit in one table at the top, which
 * drives both the printed lines and the column checks.
 */
#include "store_fixture.h"

#include "core/errors.h"
#include "database/backup_manager.h"
#include "database/sql_dialect.h"

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>

#include <fstream>
#include <iterator>

#include <unistd.h>

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

struct Column {
    std::string name;
    std::string type;
    bool notnull;
    // The default as SQL text, not as a value: a text default keeps its quotes ('TX'), and 0.00
    // differs from 0. No value means that no default is declared.
    std::optional<std::string> dflt;
    bool pk;
    bool operator==(const Column&) const = default;
};

// One foreign key of a table. The referenced column has no field because the layout test checks
// separately that it is "id".
struct Reference {
    std::string table;
    std::string from;
    std::string on_delete;
    bool operator==(const Reference&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Column. Without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const Column& c, std::ostream* os) {
    *os << c.name << " " << c.type << (c.notnull ? " NOT NULL" : "") << " DEFAULT "
        << c.dflt.value_or("(none)") << (c.pk ? " PK" : "");
}

void PrintTo(const Reference& r, std::ostream* os) {
    *os << r.from << " -> " << r.table << " " << r.on_delete;
}

// NONE and NOW must stay above EXPECTED_TABLES: objects at namespace scope in one source file are
// initialised in the order they are defined, and the table copies both.
const std::optional<std::string> NONE;
const std::string NOW = "CURRENT_TIMESTAMP";

struct TableShape {
    std::string table;
    std::vector<Column> columns;
    std::vector<Reference> references; // in declaration order
};

// The order of the entries is part of the expectation, because the "Table '...' ready" lines are
// compared in this order. A new table needs its entry at the place where the store creates it, and
// a new column at its declared position. The id columns have notnull false because SQLite reports
// a declared NOT NULL there, which INTEGER PRIMARY KEY alone does not set.
const std::vector<TableShape> EXPECTED_TABLES = {
    {"users",
     {{"id", "INTEGER", false, NONE, true},
      {"name", "TEXT", true, NONE, false},
      {"email", "TEXT", false, NONE, false},
      {"role", "TEXT", true, NONE, false},
      {"pay_rate", "REAL", true, "0.00", false},
      {"phone", "TEXT", false, NONE, false},
      {"address", "TEXT", false, NONE, false},
      {"created_at", "TIMESTAMP", false, NOW, false},
      {"updated_at", "TIMESTAMP", false, NOW, false},
      {"revision", "INTEGER", true, "1", false}},
     {}},
    {"clients",
     {{"id", "INTEGER", false, NONE, true},
      {"name", "TEXT", true, NONE, false},
      {"email", "TEXT", false, NONE, false},
      {"phone", "TEXT", false, NONE, false},
      {"address", "TEXT", false, NONE, false},
      {"insurance_info", "TEXT", false, NONE, false},
      {"notes", "TEXT", false, NONE, false},
      {"active", "BOOLEAN", false, "1", false},
      {"created_at", "TIMESTAMP", false, NOW, false},
      {"updated_at", "TIMESTAMP", false, NOW, false},
      {"revision", "INTEGER", true, "1", false}},
     {}},
    {"billing_codes",
     {{"id", "INTEGER", false, NONE, true},
      {"code", "TEXT", true, NONE, false},
      {"description", "TEXT", true, NONE, false},
      {"rate", "REAL", false, "0.00", false},
      {"category", "TEXT", false, NONE, false},
      {"active", "BOOLEAN", false, "1", false},
      {"created_at", "TIMESTAMP", false, NOW, false},
      {"revision", "INTEGER", true, "1", false}},
     {}},
    {"locations",
     {{"id", "INTEGER", false, NONE, true},
      {"city", "TEXT", true, NONE, false},
      {"state", "TEXT", false, "'TX'", false},
      {"out_of_area_fee", "REAL", false, "0.00", false},
      {"active", "BOOLEAN", false, "1", false},
      {"created_at", "TIMESTAMP", false, NOW, false},
      {"revision", "INTEGER", true, "1", false}},
     {}},
    {"billing_entities",
     {{"id", "INTEGER", false, NONE, true},
      {"name", "TEXT", true, NONE, false},
      {"contact_person", "TEXT", false, NONE, false},
      {"email", "TEXT", false, NONE, false},
      {"phone", "TEXT", false, NONE, false},
      {"address", "TEXT", false, NONE, false},
      {"billing_address", "TEXT", false, NONE, false},
      {"payment_terms", "TEXT", false, "'Net 30'", false},
      {"active", "BOOLEAN", false, "1", false},
      {"created_at", "TIMESTAMP", false, NOW, false},
      {"updated_at", "TIMESTAMP", false, NOW, false},
      {"revision", "INTEGER", true, "1", false}},
     {}},
    {"invoices",
     {{"id", "INTEGER", false, NONE, true},
      {"invoice_number", "TEXT", true, NONE, false},
      {"user_id", "INTEGER", true, NONE, false},
      {"billing_entity_id", "INTEGER", true, NONE, false},
      {"billing_week_start", "DATE", true, NONE, false},
      {"billing_week_end", "DATE", true, NONE, false},
      {"subtotal", "REAL", false, "0.00", false},
      {"out_of_area_total", "REAL", false, "0.00", false},
      {"total_amount", "REAL", false, "0.00", false},
      {"status", "TEXT", false, "'Draft'", false},
      {"notes", "TEXT", false, NONE, false},
      {"created_at", "TIMESTAMP", false, NOW, false},
      {"updated_at", "TIMESTAMP", false, NOW, false},
      {"sent_at", "TIMESTAMP", false, NONE, false},
      {"revision", "INTEGER", true, "1", false},
      {"created_by_user_id", "INTEGER", false, NONE, false},
      {"changed_by_user_id", "INTEGER", false, NONE, false}},
     {{"users", "user_id", "NO ACTION"},
      {"billing_entities", "billing_entity_id", "NO ACTION"},
      {"users", "created_by_user_id", "SET NULL"},
      {"users", "changed_by_user_id", "SET NULL"}}},
    {"invoice_items",
     {{"id", "INTEGER", false, NONE, true},
      {"invoice_id", "INTEGER", true, NONE, false},
      {"client_id", "INTEGER", true, NONE, false},
      {"billing_code_id", "INTEGER", true, NONE, false},
      {"location_id", "INTEGER", true, NONE, false},
      {"service_date", "DATE", true, NONE, false},
      {"service_location", "TEXT", false, NONE, false},
      {"is_correction", "BOOLEAN", false, "0", false},
      {"hours", "REAL", true, "1.0", false},
      {"rate", "REAL", true, NONE, false},
      {"out_of_area_fee", "REAL", false, "0.00", false},
      {"line_total", "REAL", true, NONE, false},
      {"notes", "TEXT", false, NONE, false},
      {"created_at", "TIMESTAMP", false, NOW, false},
      {"service_provided", "TEXT", false, NONE, false},
      {"original_invoice", "TEXT", false, NONE, false},
      {"correction_reason", "TEXT", false, NONE, false}},
     {{"invoices", "invoice_id", "CASCADE"},
      {"clients", "client_id", "NO ACTION"},
      {"billing_codes", "billing_code_id", "NO ACTION"},
      {"locations", "location_id", "NO ACTION"}}},
    {"payments",
     {{"id", "INTEGER", false, NONE, true},
      {"invoice_id", "INTEGER", true, NONE, false},
      {"payment_date", "DATE", true, NONE, false},
      {"amount", "REAL", true, NONE, false},
      {"method", "TEXT", true, NONE, false},
      {"reference", "TEXT", false, NONE, false},
      {"note", "TEXT", false, NONE, false},
      {"user_id", "INTEGER", false, NONE, false},
      {"created_at", "TIMESTAMP", false, NOW, false},
      {"kind", "TEXT", true, "'Payment'", false}},
     {{"invoices", "invoice_id", "CASCADE"}, {"users", "user_id", "NO ACTION"}}},
    {"settings",
     {{"id", "INTEGER", false, NONE, true},
      {"key", "TEXT", true, NONE, false},
      {"value", "TEXT", true, NONE, false},
      {"description", "TEXT", false, NONE, false},
      {"updated_at", "TIMESTAMP", false, NOW, false}},
     {}},
    {"invoice_copies",
     {{"invoice_id", "INTEGER", false, NONE, true},
      {"billing_entity_name", "TEXT", false, NONE, false},
      {"contact_person", "TEXT", false, NONE, false},
      {"email", "TEXT", false, NONE, false},
      {"phone", "TEXT", false, NONE, false},
      {"address", "TEXT", false, NONE, false},
      {"billing_address", "TEXT", false, NONE, false},
      {"payment_terms", "TEXT", false, NONE, false},
      {"company_name", "TEXT", false, NONE, false},
      {"company_address", "TEXT", false, NONE, false},
      {"company_phone", "TEXT", false, NONE, false},
      {"company_email", "TEXT", false, NONE, false},
      {"kept_at", "TIMESTAMP", false, NOW, false}},
     {}},
    {"invoice_item_copies",
     {{"item_id", "INTEGER", false, NONE, true},
      {"invoice_id", "INTEGER", true, NONE, false},
      {"client_name", "TEXT", false, NONE, false},
      {"billing_code", "TEXT", false, NONE, false},
      {"billing_description", "TEXT", false, NONE, false},
      {"service_city", "TEXT", false, NONE, false}},
     {}},
    {"email_settings",
     {{"id", "INTEGER", false, NONE, true},
      {"smtp_server", "TEXT", true, "'smtp.office365.com'", false},
      {"smtp_port", "INTEGER", false, "587", false},
      {"email_address", "TEXT", true, NONE, false},
      {"email_password", "TEXT", true, NONE, false},
      {"use_tls", "BOOLEAN", false, "1", false},
      {"signature", "TEXT", false, NONE, false},
      {"created_at", "TIMESTAMP", false, NOW, false},
      {"updated_at", "TIMESTAMP", false, NOW, false}},
     {}},
    {"status_history",
     {{"id", "INTEGER", false, NONE, true},
      {"invoice_id", "INTEGER", true, NONE, false},
      {"from_status", "TEXT", false, NONE, false},
      {"to_status", "TEXT", true, NONE, false},
      {"note", "TEXT", false, NONE, false},
      {"changed_at", "TIMESTAMP", false, NOW, false},
      {"user_id", "INTEGER", false, NONE, false}},
     {{"invoices", "invoice_id", "CASCADE"}, {"users", "user_id", "SET NULL"}}},
    {"report_sums",
     {{"dimension", "INTEGER", true, NONE, true},
      {"month", "TEXT", true, NONE, true},
      {"key_id", "INTEGER", true, NONE, true},
      {"invoices", "INTEGER", true, "0", false},
      {"lines", "INTEGER", true, "0", false},
      {"hundredths", "INTEGER", true, "0", false},
      {"cents", "INTEGER", true, "0", false},
      {"fee_cents", "INTEGER", true, "0", false}},
     {}},
    {"applied_operations",
     {{"operation_key", "TEXT", false, NONE, true},
      {"kind", "TEXT", true, NONE, false},
      {"invoice_id", "INTEGER", false, NONE, false},
      {"result", "TEXT", false, NONE, false},
      {"applied_at", "TIMESTAMP", false, "CURRENT_TIMESTAMP", false}},
     {}},
};

// Splits captured output at newlines. A final newline adds no empty last entry, so "a\nb\n" gives
// two lines, while a blank line in the middle is kept as an empty string. Empty text gives no
// lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST_F(StoreTest, FreshFileGetsTheTenTablesAsDeclaredWithConsoleLines) {
    SQLITE_ONLY("the file's declared layout");
    // The capture has to start before open_store(), since the lines under test are printed during
    // that call.
    CoutCapture out;
    open_store();
    // Builds the complete output: the connection line, one line per table, then the seeding and
    // closing lines. Whole lists are compared, so an extra, absent or reordered line fails.
    std::vector<std::string> expected_lines = {"Connected to database: " + m_path};
    for (const auto& shape : EXPECTED_TABLES) {
        expected_lines.push_back("Table '" + shape.table + "' ready");
    }
    expected_lines.insert(expected_lines.end(),
                          {"Default settings inserted", "Default billing codes inserted",
                           "Database schema created successfully"});
    EXPECT_EQ(lines_of(out.text()), expected_lines);

    driver::Database db = raw();
    // The loop below looks up the tables it knows by name and would not notice an additional one;
    // this count does. SQLite creates sqlite_sequence by itself for AUTOINCREMENT, so it is left
    // out.
    EXPECT_EQ(
        db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'")
            .getInt(),
        static_cast<int>(EXPECTED_TABLES.size()));
    for (const auto& shape : EXPECTED_TABLES) {
        SCOPED_TRACE(shape.table);
        std::vector<Column> columns;
        driver::Statement info(db,
                               "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
        info.bind(1, shape.table);
        while (info.executeStep()) {
            // The isNull test keeps "no default" apart from a default that is an empty text.
            columns.push_back(
                {info.getColumn(0).getString(), info.getColumn(1).getString(),
                 info.getColumn(2).getInt() != 0,
                 info.getColumn(3).isNull() ? NONE : std::optional(info.getColumn(3).getString()),
                 info.getColumn(4).getInt() != 0});
        }
        EXPECT_EQ(columns, shape.columns);

        // SQLite numbers references from the last declared one, so descending ids give declaration order.
        std::vector<Reference> references;
        driver::Statement fks(db,
                              "SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list(?) "
                              "ORDER BY id DESC");
        fks.bind(1, shape.table);
        while (fks.executeStep()) {
            // Checked for each reference as it is read, because Reference does not carry the
            // target column.
            EXPECT_EQ(fks.getColumn(2).getString(), "id");
            references.push_back(
                {fks.getColumn(0).getString(), fks.getColumn(1).getString(), fks.getColumn(3).getString()});
        }
        EXPECT_EQ(references, shape.references);
    }
    // Enforced on the store's own connection, as on a server.
    const auto fk = store().execute_query("SELECT * FROM pragma_foreign_keys");
    // SQLite holds foreign_keys per connection, so the question is put through the store; asking
    // through raw() would describe a different connection.
    ASSERT_EQ(fk.size(), 1U);
    EXPECT_EQ(fk[0].columns[0].second, SqlValue{int64_t{1}});
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = "
                            "'idx_invoice_items_invoice_id'")
                  .getInt(),
              1);
}

// Pins the seed data exactly: values and order for both tables, plus a few descriptions whose text
// is easy to damage.
TEST_F(StoreTest, SeedsTenSettingsAndTheTwentySixCodesInOrder) {
    open_store();
    const std::map<std::string, std::string> settings = {{"billing_week_start", "Sunday"},
                                                         {"invoice_number_prefix", "VN"},
                                                         {"invoice_counter", "1000"},
                                                         {"company_name", "Varnaby User"},
                                                         {"company_address", ""},
                                                         {"company_phone", ""},
                                                         {"company_email", ""},
                                                         {"default_payment_terms", "Net 30"},
                                                         {"currency_symbol", "$"},
                                                         {"user_pay_rate", "25.00"}};
    // The map comparison shows that keys and values match but says nothing about the order of
    // insertion; the group_concat query further down covers that.
    EXPECT_EQ(store().get_all_settings(), settings);
    EXPECT_EQ(raw().execAndGet("SELECT description FROM settings WHERE key = 'user_pay_rate'").getString(),
              "Current user hourly pay rate for Professional services");
    // The inner query sorts by id, so the joined text lists the keys in the order they were
    // inserted.
    EXPECT_EQ(
        raw()
            .execAndGet("SELECT group_concat(key, ',') FROM (SELECT key FROM settings ORDER BY id) AS k")
            .getString(),
        "billing_week_start,invoice_number_prefix,invoice_counter,company_name,company_address,"
        "company_phone,company_email,default_payment_terms,currency_symbol,user_pay_rate");

    // Listed in id order, so comparing the two vectors checks the seeding order along with the
    // rates. The rates are whole numbers, which a double holds exactly, so plain equality is
    // enough.
    const std::vector<std::pair<std::string, double>> codes = {
        {"99484", 85}, {"99492", 140}, {"99493", 120}, {"99494", 65},  {"T1016", 25}, {"T1017", 30},
        {"G9001", 45}, {"G9002", 45},  {"H2017", 35},  {"H2019", 40},  {"H0038", 20}, {"H0039", 35},
        {"H0046", 50}, {"90832", 90},  {"90834", 120}, {"90837", 150}, {"90833", 45}, {"90836", 60},
        {"90838", 75}, {"90853", 40},  {"90846", 110}, {"90847", 120}, {"90849", 50}, {"90839", 180},
        {"90840", 90}, {"90785", 25}};
    driver::Database db = raw();
    driver::Statement st(db,
                         "SELECT code, rate, active, description, category FROM billing_codes ORDER BY id");
    std::vector<std::pair<std::string, double>> stored;
    std::vector<std::string> descriptions;
    while (st.executeStep()) {
        stored.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getDouble());
        EXPECT_EQ(st.getColumn(2).getInt(), 1);
        descriptions.push_back(st.getColumn(3).getString());
    }
    EXPECT_EQ(stored, codes);
    // Stops the test here if the count is wrong, because the fixed positions 0, 13 and 14 used
    // below could otherwise lie past the end of the vector.
    ASSERT_EQ(descriptions.size(), 26U);
    // The exact UTF-8 bytes: U+2265 and U+2013.
    EXPECT_EQ(descriptions[0], "General Behavioral Health Integration, \xE2\x89\xA5"
                               "20 min/month");
    // Position 13 is code 90832 in the list above. The literal is split after \x93 because a hex
    // escape takes in as many hex digits as follow it: joined, "\x93" and "37" would be read as
    // one escape, \x9337.
    EXPECT_EQ(descriptions[13], "30 min (16\xE2\x80\x93"
                                "37 min)");
    EXPECT_EQ(descriptions[14], "45 min (38\xE2\x80\x93"
                                "52 min)");
    EXPECT_EQ(db.execAndGet("SELECT category FROM billing_codes WHERE code = 'H2019'").getString(), "CBRS");
}

// Changes a seeded value and adds a client before the second start, so that overwriting a setting,
// seeding again or rebuilding a table would each show up.
TEST_F(StoreTest, SecondStartSeedsNothingAndKeepsData) {
    open_store();
    store().set_setting("company_name", "Northside Counseling");
    const int64_t client = store().create_client("Kept Client");
    close_store();

    // Started after the first open, so the text holds the second start's output alone. Both
    // seeding lines end in "inserted", so one check rules out both.
    CoutCapture out;
    open_store();
    EXPECT_THAT(out.text(), Not(HasSubstr("inserted")));
    EXPECT_THAT(out.text(), HasSubstr("Database schema created successfully"));
    EXPECT_EQ(store().get_setting("company_name"), "Northside Counseling");
    // Still the ten settings and twenty-six codes of the first start, so nothing was added a
    // second time.
    EXPECT_EQ(store().get_all_settings().size(), 10U);
    EXPECT_EQ(store().get_billing_codes().size(), 26U);
    ASSERT_TRUE(store().get_client_by_id(client));
}

// A later start that finds the whole layout leaves it alone; one that misses an index or a trigger (dropped
// by hand, or a table once without the index's columns) makes it again.
TEST_F(StoreTest, LaterStartPutsBackAMissingIndexOrTrigger) {
    SQLITE_ONLY("the file's own layout statements");
    open_store();
    close_store();
    // Looks the name up among all schema objects whatever their type, so the same check serves an
    // index and a trigger. It opens its own connection on each call and therefore works while the
    // store is closed.
    auto present = [this](const std::string& name) {
        driver::Database db = raw();
        driver::Statement st(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = ?");
        st.bind(1, name);
        // The result of the step needs no check, because COUNT(*) without grouping yields exactly
        // one row, with 0 when nothing matches.
        st.executeStep();
        return st.getColumn(0).getInt() == 1;
    };
    for (const char* name : {"idx_payments_invoice_id", "report_sums_on_line_insert"}) {
        SCOPED_TRACE(name);
        // rfind with position 0 is a test for a prefix. "idx_payments_invoice_id" gives DROP
        // INDEX, and "report_sums_on_line_insert" gives DROP TRIGGER.
        const bool index = std::string(name).rfind("idx_", 0) == 0;
        raw().exec(std::string(index ? "DROP INDEX " : "DROP TRIGGER ") + name);
        // Proves that the drop took effect. Without it, the final check would also pass if the
        // object had never gone.
        ASSERT_FALSE(present(name));
        open_store();
        close_store();
        EXPECT_TRUE(present(name));
    }
}

// Seeding is decided per table: an empty one is filled completely, while one that has lost a
// single row is left as it is.
TEST_F(StoreTest, EachSeedTableIsRefilledOnlyByItsOwnEmptiness) {
    struct Case {
        // Statement that empties one seed table; its default rows are expected back after the next
        // start.
        const char* emptied;
        // Statement that removes one row from the other seed table; that row must stay gone.
        const char* touch_other;
        const char* printed;
        const char* not_printed;
        int64_t settings_after;
        int64_t codes_after;
    };
    // The first case gives 10 - 1 = 9 settings, not topped up, and all 26 codes again. The second
    // gives all 10 settings again and 26 - 1 = 25 codes.
    const std::vector<Case> cases = {
        {"DELETE FROM billing_codes", "DELETE FROM settings WHERE key = 'company_phone'",
         "Default billing codes inserted", "Default settings inserted", 9, 26},
        {"DELETE FROM settings", "DELETE FROM billing_codes WHERE code = '90785'",
         "Default settings inserted", "Default billing codes inserted", 10, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.emptied);
        open_store();
        close_store();
        {
            // The inner block ends this connection before the store opens the database again.
            driver::Database db = raw();
            db.exec(c.emptied);
            db.exec(c.touch_other);
        }
        CoutCapture out;
        open_store();
        EXPECT_THAT(out.text(), HasSubstr(c.printed));
        EXPECT_THAT(out.text(), Not(HasSubstr(c.not_printed)));
        EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), c.settings_after);
        EXPECT_EQ(count("SELECT COUNT(*) FROM billing_codes"), c.codes_after);
        close_store();
        // Each case begins with a new file. The expected counts do not hinge on it: starting from
        // 9 settings and 26 codes, the second case would still end at 10 and 25.
        std::filesystem::remove(m_path);
    }
}

TEST_F(StoreTest, ExistingTableIsKeptWhateverItsColumns) {
    SQLITE_ONLY("tables kept from an older file");
    {
        // Writes the file with SQLite directly, before the store has touched it, so the two tables
        // have columns the store did not choose. OPEN_CREATE is needed because the file does not
        // exist yet.
        SQLite::Database db(m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE clients (id INTEGER PRIMARY KEY, legacy TEXT)");
        db.exec("INSERT INTO clients (legacy) VALUES ('old row')");
        db.exec("CREATE TABLE invoices (id INTEGER PRIMARY KEY, number TEXT)");
    }
    // The start must succeed although these tables lack nearly all the expected columns; an
    // existing table is neither rebuilt nor extended here.
    open_store();
    EXPECT_EQ(
        raw().execAndGet("SELECT group_concat(name, ',') FROM pragma_table_info('invoices')").getString(),
        "id,number");
    EXPECT_EQ(
        raw().execAndGet("SELECT group_concat(name, ',') FROM pragma_table_info('clients')").getString(),
        "id,legacy");
    // The row put in before the start is still the only one, so the table was not dropped and made
    // again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 1);
}

// A server database made by the previous layout gains the revision and authorship columns in place.
TEST_F(StoreTest, ServerDatabaseOfThePreviousLayoutGainsRevisions) {
    if (!on_server()) {
        GTEST_SKIP() << "the file's earlier layouts are covered by the schema migration cases";
    }
    // Starts with the current layout and then takes it back by hand, which gives the second start
    // an older database that already contains a client.
    open_store();
    const int64_t client = store().create_client("Kept Client");
    close_store();
    {
        driver::Database db = raw();
        for (const char* table :
             {"users", "clients", "billing_codes", "locations", "billing_entities", "invoices"}) {
            // These six tables are the ones that carry a revision column in EXPECTED_TABLES. A
            // table that gains one belongs in this list too.
            db.exec(std::string("ALTER TABLE ") + table + " DROP COLUMN revision");
        }
        db.exec("ALTER TABLE invoices DROP COLUMN created_by_user_id");
        db.exec("ALTER TABLE invoices DROP COLUMN changed_by_user_id");
        // Records layout version 5 to match the columns just removed. The SQL for this depends on
        // the engine, so it comes from the dialect helper.
        db.exec(driver::dialect::write_version_sql(db.engine(), 5));
    }
    open_store();
    EXPECT_EQ(store().schema_version(), SCHEMA_VERSION);
    // The client was stored before the column was put back, so its 1 shows that existing rows
    // receive the default as well.
    EXPECT_EQ(raw().execAndGet("SELECT revision FROM clients WHERE id = " + std::to_string(client)).getInt(),
              1);
    // Both counts agree when there are no invoices, and this test adds none. The query still
    // proves that the three columns exist, since naming an absent column would be an error.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM invoices WHERE created_by_user_id IS NULL AND changed_by_user_id IS "
              "NULL AND revision = 1"),
        count("SELECT COUNT(*) FROM invoices"));
}

TEST_F(StoreTest, SetSettingReplacesTheWholeRow) {
    open_store();
    // Kept so that the id after the change shows whether the row was replaced or updated.
    const int64_t old_id = raw().execAndGet("SELECT id FROM settings WHERE key = 'company_name'").getInt64();
    store().set_setting("company_name", "Hill Country Care");
    {
        driver::Database db = raw();
        driver::Statement st(
            db, "SELECT id, value, description, updated_at FROM settings WHERE key = 'company_name'");
        ASSERT_TRUE(st.executeStep());
        // SQLite's REPLACE writes a new row; the server updates the one it has.
        if (!on_server()) {
            // REPLACE deletes the conflicting row and inserts another under a new id. company_name
            // is fourth of the ten seeded keys, so its new id comes after those of the later ones.
            // Code that holds on to a settings id would lose its row here.
            EXPECT_GT(st.getColumn(0).getInt64(), old_id);
        }
        EXPECT_EQ(st.getColumn(1).getString(), "Hill Country Care");
        // The call passed no description, so the seeded one is gone and not carried over. A caller
        // who wants to keep it has to pass it again.
        EXPECT_EQ(st.getColumn(2).getString(), "");
        EXPECT_FALSE(st.getColumn(3).isNull());
    }
    // Still ten: the old row went when the new one came, so the key is not stored twice.
    EXPECT_EQ(store().get_all_settings().size(), 10U);

    store().set_setting("new_key", "v", "what it is");
    EXPECT_EQ(store().get_setting("new_key"), "v");
    // An absent key gives no value, which callers can tell apart from a setting stored as empty
    // text.
    EXPECT_EQ(store().get_setting("absent_key"), std::nullopt);
}

// The choice older versions kept in the shared settings is read only to be taken over; how it is read.
TEST_F(StoreTest, SharedCurrentUserIsReadForTheTakeOver) {
    open_store();
    const int64_t dana = store().create_user("Dana", "", "CM", 30.0);
    struct Case {
        std::optional<std::string> stored; // no value: the key is absent
        std::optional<int64_t> id;
        bool error_line;
    };
    // An absent key and an empty text both mean no choice, without a message. The whole text must
    // be a number, so "12x" is an error and not 12. The ids 0 and 999 come back as stored although
    // no such user was created, so existence is left to the caller.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, false},
        {"", std::nullopt, false},
        {"abc", std::nullopt, true},
        {"12x", std::nullopt, true},
        {std::to_string(dana), dana, false},
        {"0", 0, false},
        {"999", 999, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(absent)"));
        // Removes the row left by the previous case, so that the case without a stored value
        // really finds no key.
        raw().exec("DELETE FROM settings WHERE key = 'current_user_id'");
        if (c.stored) {
            store().set_setting("current_user_id", *c.stored);
        }
        CoutCapture out;
        EXPECT_EQ(store().get_shared_current_user_id(), c.id);
        // The shared row is nobody's choice on this connection.
        EXPECT_EQ(store().get_current_user_id(), std::nullopt);
        EXPECT_EQ(store().get_current_user(), std::nullopt);
        if (c.error_line) {
            // A value that cannot be read is reported on the console and returned as no value;
            // nothing is thrown.
            EXPECT_THAT(out.text(), StartsWith("Error getting current user ID: "));
        } else {
            EXPECT_EQ(out.text(), "");
        }
    }
}

// The current user is this connection's (this computer's) own: choosing one leaves the shared settings
// alone, and a second connection to the same database keeps its own choice.
TEST_F(StoreTest, CurrentUserBelongsToTheConnection) {
    open_store();
    const int64_t dana = store().create_user("Dana", "", "CM", 30.0);
    const int64_t lee = store().create_user("Lee", "", "CM", 30.0);
    raw().exec("DELETE FROM settings WHERE key = 'current_user_id'");
    // A second store on the same database, open throughout the test, plays the part of another
    // computer.
    DatabaseManager other(m_path, DatabaseManager::Announce::Quiet);

    struct Case {
        std::optional<int64_t> chosen; // no value: none chosen on this connection
        std::optional<std::string> user_found;
    };
    // Ids 0 and 999 are accepted as a choice, but no user is found for them: the id is returned as
    // chosen while the lookup gives nothing. Lee comes last to show that a valid choice works
    // again after those.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt}, {dana, "Dana"}, {0, std::nullopt}, {999, std::nullopt}, {lee, "Lee"},
    };
    // Set once before the loop and checked after each case, so a choice that leaked from one
    // connection to the other would show.
    ASSERT_TRUE(other.set_current_user_id(dana));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen ? std::to_string(*c.chosen) : std::string("(none)"));
        if (c.chosen) {
            EXPECT_TRUE(store().set_current_user_id(*c.chosen));
        } else {
            store().clear_current_user();
        }
        CoutCapture out;
        EXPECT_EQ(store().get_current_user_id(), c.chosen);
        const auto user = store().get_current_user();
        EXPECT_EQ(user ? std::optional<std::string>(user->name) : std::nullopt, c.user_found);
        const auto read = store().read_current_user();
        EXPECT_EQ(read ? std::optional<std::string>(read->name) : std::nullopt, c.user_found);
        EXPECT_EQ(out.text(), "");
        // The key was deleted at the start, so a value here would mean that choosing a user had
        // written to the shared settings.
        EXPECT_EQ(store().get_setting("current_user_id"), std::nullopt);
        EXPECT_EQ(other.get_current_user_id(), dana);
    }

    // Deleting the user forgets the choice of the connection that deleted it; another connection still
    // names the id, which reads as no user.
    ASSERT_TRUE(store().set_current_user_id(dana));
    // Puts the shared key back by hand, so that the last check can show delete_user() removing it.
    // Choosing a user does not write it.
    store().set_setting("current_user_id", std::to_string(dana));
    EXPECT_TRUE(store().delete_user(dana));
    EXPECT_EQ(store().get_current_user_id(), std::nullopt);
    EXPECT_EQ(store().get_current_user(), std::nullopt);
    EXPECT_EQ(other.get_current_user_id(), dana);
    EXPECT_EQ(other.get_current_user(), std::nullopt);
    EXPECT_EQ(other.read_current_user(), std::nullopt);
    // A shared choice naming the deleted user is not handed to a computer that takes it over later.
    EXPECT_EQ(store().get_shared_current_user_id(), std::nullopt);
}

TEST_F(StoreTest, SetCurrentUserIdReportsAFailureAsFalse) {
    open_store();
    // Closing the connection first is what makes the call fail; the id itself plays no part. The
    // failure arrives as false and a console line, not as an exception.
    store().close();
    CoutCapture out;
    EXPECT_FALSE(store().set_current_user_id(3));
    EXPECT_THAT(out.text(), StartsWith("Error setting current user ID: "));
}

TEST_F(StoreTest, ExecuteQueryReturnsRowsOnlyForSelect) {
    open_store();
    const int64_t id = store().create_client("Ann", "ann@example.org");
    // The leading blanks, newline and tab and the lower-case keyword are deliberate: the statement
    // must still be recognised as a SELECT and return its rows.
    const auto rows =
        store().execute_query("  \n\t select id, name, email, notes FROM clients WHERE id = ?", {id});
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].get("name"), SqlValue{std::string("Ann")});
    EXPECT_EQ(rows[0].get("id"), SqlValue{id});
    // The client was created without notes, which read as an empty text. A column that is not in
    // the result, as in the next check, gives no value at all.
    EXPECT_EQ(rows[0].get("notes"), SqlValue{std::string("")});
    EXPECT_EQ(rows[0].get("missing"), std::nullopt);

    // A statement that is not a SELECT returns an empty list. The default-constructed SqlValue
    // binds NULL, which the second connection confirms below.
    EXPECT_TRUE(store()
                    .execute_query("UPDATE clients SET name = ?, notes = ? WHERE id = ?",
                                   {std::string("Anne"), SqlValue{}, id})
                    .empty());
    // Committed: a second connection sees it.
    driver::Database db = raw();
    EXPECT_EQ(db.execAndGet("SELECT name FROM clients").getString(), "Anne");
    EXPECT_TRUE(db.execAndGet("SELECT notes FROM clients").isNull());

    try {
        // The store wraps the engine's message in its own prefix, and the exact comparison pins
        // both parts.
        store().execute_query("UPDATE no_such_table SET x = 1");
        FAIL() << "no error";
    } catch (const StoreError& e) {
        EXPECT_STREQ(e.what(), "Query execution failed: no such table: no_such_table");
    }
}

// The schema itself refuses these, even when the store's own checks are bypassed.
TEST_F(StoreTest, DatabaseRefusesRowsOutsideItsConstraints) {
    open_store();
    // The raw statements below use the literal id 1 for the user, entity, client, code, location
    // and invoice, so they depend on these being the first rows of a new database.
    const Refs r = seed_refs();
    store().create_invoice(invoice_data("VN-0001", r), {});
    // The one placeholder is the service location. The same statement is refused with "Park" and
    // later accepted with NULL, so the refusal rests on that value alone. SQL does not count a
    // CHECK that yields NULL as violated.
    const std::string item_insert =
        "INSERT INTO invoice_items (invoice_id, client_id, billing_code_id, location_id, service_date, "
        "service_location, rate, line_total) VALUES (1, 1, 1, 1, '2024-03-04', ?, 1, 1)";
    struct Case {
        std::string sql;
        std::vector<SqlValue> params;
        // Compared as a prefix. Where it stops after "failed: ", the key is an exact duplicate,
        // which also breaks the index that ignores case, so the case leaves open which of them is
        // named.
        std::string error;
    };
    const std::vector<Case> cases = {
        {"INSERT INTO users (name, email, role) VALUES ('X', 'dana@example.org', 'CM')",
         {},
         "UNIQUE constraint failed: "},
        // Keys unique without regard to case and surrounding blanks.
        {"INSERT INTO users (name, email, role) VALUES ('X', ' DANA@example.org', 'CM')",
         {},
         "UNIQUE constraint failed: index 'idx_users_email_nocase'"},
        {"INSERT INTO locations (city) VALUES ('austin ')",
         {},
         "UNIQUE constraint failed: index 'idx_locations_city_nocase'"},
        {"INSERT INTO billing_codes (code, description) VALUES ('h0038', 'x')",
         {},
         "UNIQUE constraint failed: index 'idx_billing_codes_code_nocase'"},
        {"INSERT INTO users (name, role) VALUES ('X', 'Admin')", {}, "CHECK constraint failed"},
        {"INSERT INTO users (name, role) VALUES ('X', 'cm')", {}, "CHECK constraint failed"},
        {"UPDATE invoices SET status = 'Void'", {}, "CHECK constraint failed"},
        {item_insert, {std::string("Park")}, "CHECK constraint failed"},
        {"INSERT INTO locations (city) VALUES ('Austin')", {}, "UNIQUE constraint failed: "},
        {"INSERT INTO billing_codes (code, description) VALUES ('90834', 'x')",
         {},
         "UNIQUE constraint failed: "},
        {"INSERT INTO invoices (invoice_number, user_id, billing_entity_id, billing_week_start, "
         "billing_week_end) "
         "VALUES ('VN-0001', 1, 1, 'a', 'b')",
         {},
         "UNIQUE constraint failed: invoices.invoice_number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            store().execute_query(c.sql, c.params);
            // ADD_FAILURE records the failure and goes on to the next case, whereas FAIL would
            // leave the test at the first statement that was accepted.
            ADD_FAILURE() << "accepted";
        } catch (const StoreError& e) {
            EXPECT_THAT(e.what(), StartsWith("Query execution failed: " + c.error));
        }
    }
    // Accepted: users without an e-mail (blank or none), a city that differs by more than case, an item
    // without a service location.
    store().execute_query("INSERT INTO users (name, role, email) VALUES ('A', 'CM', NULL), ('B', 'CM', ''), "
                          "('C', 'CM', ' ')");
    store().execute_query("INSERT INTO locations (city) VALUES ('Austin North')");
    store().execute_query(item_insert, {SqlValue{}});
    // One user from seed_refs() plus A, B and C makes four, so the refused inserts left nothing
    // behind. The three users without an address do not collide with each other.
    EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 4);
    // The invoice was created without items and "Park" was refused, which leaves the one insert
    // with NULL.
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), 1);
}

TEST_F(StoreTest, ConnectionFailureNamesSqlitesReason) {
    try {
        // SQLite can create a database file but not the folder around it, so the constructor
        // itself throws.
        DatabaseManager store((m_dir / "missing-folder" / "varnaby.db").string());
        FAIL() << "opened";
    } catch (const StoreError& e) {
        EXPECT_STREQ(e.what(), "Database connection failed: unable to open database file");
    }
}

TEST_F(StoreTest, NonDatabaseFileIsReportedAndLeftAsItWas) {
    SQLITE_ONLY("a file that is not a database");
    const std::string content = "this is not a database file, only some text that must stay as it is\n";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the store opens the file.
    std::ofstream(m_path, std::ios::binary) << content;
    // Opening succeeds because SQLite does not read the file's header until the first statement
    // needs it. The error therefore comes from create_tables() and not from here.
    DatabaseManager store(m_path);
    try {
        store.create_tables();
        FAIL() << "accepted";
    } catch (const StoreError& e) {
        EXPECT_STREQ(e.what(), "Failed to create tables: file is not a database");
    }
    std::ifstream in(m_path, std::ios::binary);
    // A byte-for-byte comparison: the failed start must not have added to, cut or replaced the
    // user's file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
}

// SQLite opens a file it may not write read-only without a word; start-up proves the file takes writes,
// and the proof leaves the file as it was.
TEST_F(StoreTest, WritabilityCheckLeavesTheFileAndReportsWhatCannotBeWritten) {
    SQLITE_ONLY("the file's writability check");
    open_store();
    // The store's own connection is closed first, so that nothing but the check can change the
    // file between the two readings.
    store().close();
    // Reads the whole file again on each call, in binary mode so that no byte is translated.
    auto bytes = [this] {
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytes();
    {
        DatabaseManager writable(m_path);
        EXPECT_NO_THROW(writable.check_writable());
    }
    EXPECT_EQ(bytes(), before);
    // SQLite keeps its rollback journal beside the file under this name while a write is under
    // way. One left behind would mean that the check had not finished its transaction.
    EXPECT_FALSE(std::filesystem::exists(m_path + "-journal"));

    // A connection that refuses writes.
    DatabaseManager query_only(m_path);
    // The setting belongs to this connection alone, so the file stays writable for others and the
    // refusal comes from SQLite, whose text appears in the message.
    query_only.execute_query("PRAGMA query_only = 1");
    EXPECT_EQ(error_of([&] { query_only.check_writable(); }),
              "The data in " + m_path + " cannot be written: attempt to write a readonly database");
    query_only.close();

    // A read-only file (permissions do not bind the superuser, so only checked for other users).
    if (::geteuid() != 0) {
        // Replaces the permissions with reading by the owner, which still lets bytes() read the
        // file afterwards. The message expected below names the read-only file, unlike the SQLite
        // text in the case above.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_read);
        DatabaseManager read_only(m_path);
        EXPECT_EQ(error_of([&] { read_only.check_writable(); }),
                  "The data in " + m_path + " cannot be written: the file is read-only");
    }
    EXPECT_EQ(bytes(), before);
}

// The layout version is kept where each engine keeps it; a database of a newer layout is refused.
TEST_F(StoreTest, StoredVersionIsCurrentAndANewerOneIsRefused) {
    open_store();
    EXPECT_EQ(store().schema_version(), SCHEMA_VERSION);
    {
        driver::Database db = raw();
        // Goes one past the current version, so the case stays valid when SCHEMA_VERSION is
        // raised.
        db.exec(driver::dialect::write_version_sql(db.engine(), SCHEMA_VERSION + 1));
    }
    close_store();
    // The refusal must come from the start itself, before a caller can use the store, and it must
    // name the version that was found.
    EXPECT_THAT(
        error_of([&] { open_store(); }),
        HasSubstr("layout version " + std::to_string(SCHEMA_VERSION + 1) + " is newer than this program's"));
}

// A server connection cut between two operations, noticed first by a save or by a read: the statement never
// reached the server, so the operation runs again once on a new connection and succeeds, stored once; the
// next save runs there as an ordinary save (committed for everyone to see, no savepoint of a transaction
// that went with the old one).
TEST_F(StoreTest, LostServerConnectionFailsTheSaveAndTheNextOneReconnects) {
    if (!on_server()) {
        GTEST_SKIP() << "PostgreSQL only: a server connection that is cut";
    }
    open_store();
    // The cases below capture this by reference and create invoices from it, so the rows have to
    // exist before the first connection is cut.
    const Refs refs = seed_refs();
    const struct {
        const char* noticed_by;
        std::function<void()> notice;
    } cases[] = {
        {"a save",
         [&] {
             // error_of() gives an empty text when nothing was thrown, so this expects the save to
             // succeed although its connection has just been ended.
             EXPECT_EQ(error_of([&] { store().create_invoice(invoice_data("VN-LOST", refs), {item(refs)}); }),
                       "");
         }},
        {"a read", [&] { EXPECT_EQ(error_of([&] { store().get_invoices(); }), ""); }},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.noticed_by);
        // Asked again for each case, because reconnecting gives the store a new server process and
        // the earlier number no longer applies.
        const auto pid = store().execute_query("SELECT pg_backend_pid() AS pid").at(0).get("pid");
        ASSERT_TRUE(pid);
        // Sent over another connection, since the store's own is the one being ended. The 5000
        // makes PostgreSQL wait up to that many milliseconds for the process to go, so the next
        // operation does not race with its end.
        m_admin->exec("SELECT pg_terminate_backend(" + std::to_string(std::get<int64_t>(*pid)) + ", 5000)");
        c.notice();

        const std::string number = "VN-" + std::to_string(++serial);
        int64_t id = 0;
        // Two items, so that the counts below can reveal a save that was stored in part or twice.
        // The numbers are VN-1 for the first case and VN-2 for the second.
        EXPECT_NO_THROW(id = store().create_invoice(invoice_data(number, refs), {item(refs), item(refs)}));
        EXPECT_EQ(store().get_invoice_by_id(id)->item_count, 2);
        // Committed: another connection sees it, and the store's connection holds no transaction open.
        EXPECT_EQ(count("SELECT COUNT(*) FROM invoices WHERE invoice_number = '" + number + "'"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items ii JOIN invoices i ON i.id = ii.invoice_id "
                        "WHERE i.invoice_number = '" + number + "'"),
                  2);
        // A transaction left open would keep later saves invisible to other connections until
        // something committed it.
        EXPECT_FALSE(store().database().in_transaction());
    }
    // The save that met the cut connection is stored once: running it again neither lost it nor
    // doubled it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices WHERE invoice_number = 'VN-LOST'"), 1);
}

// Backups are copies of this computer's file: on a server they are refused with the reason, before any
// folder is made.
TEST_F(StoreTest, BackupsAreRefusedOnAServer) {
    if (!on_server()) {
        GTEST_SKIP() << "PostgreSQL only: backups of a file are tested with the file";
    }
    open_store();
    const std::filesystem::path folder = m_dir / "backups";
    // Creating the manager must not make the folder either; the last check of the test covers this
    // step as well.
    BackupManager backups(store(), folder);
    const std::string refusal =
        "This copy of Varnaby uses a database server; backups and restores work on this "
        "computer's own file. The server's own backups (pg_dump) protect the shared data.";
    EXPECT_EQ(error_of([&] { backups.create_backup(BackupKind::Manual); }), refusal);
    // This test creates no old.db, yet the answer is the same refusal, so the server is ruled out
    // before the file is looked for.
    EXPECT_EQ(error_of([&] { backups.restore(m_dir / "old.db", MissingChecksum::Accept); }), refusal);
    EXPECT_FALSE(std::filesystem::exists(folder));
}
