/*
 * Exercises copying a practice's database between an SQLite file and a PostgreSQL schema, and the
 * report that describes the result. A fixture fills a source through the store, hands its location
 * and a fresh target to copy_database, then reads the target back through the store or with plain
 * SQL. Refused and failed copies are judged by their message and by what is left at the target. A
 * source has to be filled before its Picture or file bytes are taken, and cases that need a server
 * are skipped when none can be reached.
 */
#include "core/date.h"
#include "core/money.h"
#include "database/database_copy.h"
#include "store_fixture.h"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <fstream>
#include <iterator>
#include <set>

#include <sys/stat.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A path that cannot be opened gives an empty string and no error, which the case with a link to
// nowhere relies on. Binary mode keeps the bytes as they are on disk.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Turns a thrown failure into text the tests can compare; an empty string means the copy returned
// normally. The CopyResult is dropped, so tests that need the tallies call copy_database
// themselves.
std::string copy_error(const database_copy::Endpoint& from, const database_copy::Endpoint& to) {
    try {
        database_copy::copy_database(from, to);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The pointer leads into `result.tables`, so it is valid only while that result lives. A table the
// copy did not report gives null, which callers assert on before reading the counts.
const database_copy::TableTally* tally_of(const database_copy::CopyResult& result, const std::string& table) {
    for (const auto& t : result.tables) {
        if (t.table == table) {
            return &t;
        }
    }
    return nullptr;
}

// What a practice's data reads as through the store: enough to tell any lost or changed row.
struct Picture {
    std::vector<std::string> invoices;
    std::vector<std::string> items;
    std::vector<std::string> history;
    std::vector<std::string> payments;
    std::optional<std::string> company;
    size_t codes = 0;
    size_t clients = 0;

    // Vectors compare element by element, so two Pictures are equal only if the store also lists
    // the rows in the same order.
    bool operator==(const Picture&) const = default;
};

Picture picture_of(DatabaseManager& db) {
    Picture p;
    for (const Invoice& listed : db.get_invoices()) {
        // The line items are taken from this read by id. The dereference relies on a listed
        // invoice still being there.
        const Invoice i = *db.get_invoice_by_id(listed.id);
        // A missing total reads as -1, so it cannot pass for a total of 0. std::to_string writes
        // six decimals: 225.0 becomes 225.000000, and a change of 0.001 still shows.
        p.invoices.push_back(std::to_string(i.id) + "|" + i.invoice_number + "|" + i.status.value_or("") +
                             "|" + std::to_string(i.total_amount.value_or(-1)) + "|" +
                             i.created_at.value_or(""));
        for (const LineItem& item : i.line_items) {
            p.items.push_back(std::to_string(item.id) + "|" + std::to_string(item.invoice_id) + "|" +
                              item.service_date + "|" + std::to_string(item.hours) + "|" +
                              std::to_string(item.line_total) + "|" + item.billing_code.value_or(""));
        }
        for (const StatusChange& change : db.get_status_history(i.id)) {
            p.history.push_back(std::to_string(change.id) + "|" + change.to_status + "|" + change.changed_at);
        }
        for (const Payment& payment : db.get_payments(i.id)) {
            p.payments.push_back(std::to_string(payment.id) + "|" + std::to_string(payment.amount));
        }
    }
    p.company = db.get_setting("company_name");
    // Codes and clients are compared by number alone, so a changed name or rate in them would not
    // show in a Picture.
    p.codes = db.get_billing_codes(false).size();
    p.clients = db.get_clients(false).size();
    return p;
}

} // namespace

enum class TargetKind { File, Server };

// GoogleTest finds this by its name and uses it to print the parameter in words; without it a
// failure would show only the raw value.
void PrintTo(TargetKind kind, std::ostream* out) {
    *out << (kind == TargetKind::File ? "a new file" : "a server schema");
}

// The fixture's store (a file, or a schema on the server for the postgresql. run) is the copy's source;
// the target is a new file in the test's folder or a schema of its own on the server.
class DatabaseCopyTest : public StoreTest {
protected:
    // Schemas go first, while the admin connection is still open. A recorded schema implies that
    // connection exists, so the dereference holds, and the loop does nothing in tests without a
    // server target. CASCADE is needed because PostgreSQL refuses to drop a schema that still
    // contains tables.
    void TearDown() override {
        for (const auto& schema : m_target_schemas) {
            m_target_admin->exec("DROP SCHEMA " + schema + " CASCADE");
        }
        StoreTest::TearDown();
    }

    // Only names the path. The file must not exist yet, since a copy is refused when something is
    // already there.
    std::string file_target() const { return (m_dir / "copy.db").string(); }

    // A new empty schema on the server; no value when no server can be reached.
    std::optional<std::string> server_target() {
        // One admin connection serves all schemas of a test. If opening it fails, the pointer
        // stays null and the next call tries again.
        if (!m_target_admin) {
            try {
                m_target_admin = driver::open_postgresql("");
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
        std::random_device random;
        // Random digits keep tests that run side by side on one server out of each other's
        // schemas.
        const std::string schema = "varnaby_copy_" + std::to_string(random()) + std::to_string(random());
        m_target_admin->exec("CREATE SCHEMA " + schema);
        // Recorded only after CREATE SCHEMA has succeeded, so TearDown never tries to drop a
        // schema that was not made.
        m_target_schemas.push_back(schema);
        // The setting travels in the connection string, so whoever connects with it, the copy or a
        // test, finds and creates unqualified table names in this schema.
        return "options='-c search_path=" + schema + "'";
    }

    // A file target always has a value; only the server kind can come back empty.
    std::optional<std::string> target(TargetKind kind) {
        return kind == TargetKind::File ? std::optional<std::string>(file_target()) : server_target();
    }

    // Chooses the driver from the location itself, so a test can open its source or target without
    // knowing which engine is behind it.
    static std::unique_ptr<driver::Database> connect(const std::string& location) {
        return driver::is_server_location(location) ? driver::open_postgresql(location)
                                                    : driver::open_sqlite(location, 5000);
    }

    // A practice with reference data, an issued and paid invoice, a Draft and an invoice deleted after the
    // others (so the counters stand above the highest ids left).
    void fill_source() {
        // The store must be open before reference data is seeded, and the invoices below need the
        // ids kept in m_refs.
        open_store();
        m_refs = seed_refs();
        store().set_setting("company_name", "Riverside Counseling");
        store().create_billing_code("X100", "Extra service", 33.33, "Other");
        m_draft = store().create_invoice(invoice_data("VN-0001", m_refs),
                                         {item(m_refs), item(m_refs, "2024-03-05", 2.5)});
        m_sent = store().create_invoice(invoice_data("VN-0002", m_refs), {item(m_refs, "2024-03-06")});
        // ASSERT_TRUE leaves by a plain return, which is why this function returns void.
        ASSERT_TRUE(store().update_invoice_status(m_sent, "Sent", std::string("Mailed")));
        store().record_payment(
            m_sent, PaymentData{core::to_iso(core::today()), 50.0, "Check", std::string("1001"), {}});
        // In a fresh store the Draft takes items 1 and 2, the sent invoice item 3 and this one
        // item 4. Deleting it leaves 3 as the highest item id while the counter stands at 4, so a
        // copy that derived its counters from the rows would hand out 4 again.
        const int64_t last =
            store().create_invoice(invoice_data("VN-0003", m_refs), {item(m_refs, "2024-03-07")});
        ASSERT_TRUE(store().delete_invoice(last));
        m_deleted_invoice = last;
    }

    database_copy::Endpoint source() const { return {m_path, std::nullopt}; }

    Refs m_refs;
    int64_t m_draft = 0;
    int64_t m_sent = 0;
    int64_t m_deleted_invoice = 0;
    // Null until the first call of server_target, so tests with only file targets never connect.
    std::unique_ptr<driver::Database> m_target_admin;
    std::vector<std::string> m_target_schemas;
};

class DatabaseCopyToTest : public DatabaseCopyTest, public ::testing::WithParamInterface<TargetKind> {
protected:
    // Cannot skip the test itself, because GTEST_SKIP returns only from the function it stands in.
    // It sets `skipped` and gives an empty string that the macro never lets the test use.
    std::string take_target() {
        const auto location = target(GetParam());
        if (!location) {
            skipped = true;
        }
        return location.value_or("");
    }
    bool skipped = false;
};

// A macro, so that the return inside GTEST_SKIP ends the test body. It expands to a declaration
// and an if, so it must stand as a statement of its own in the body's scope.
#define TARGET_OR_SKIP(var)                                                                                  \
    const std::string var = take_target();                                                                   \
    if (skipped) {                                                                                           \
        GTEST_SKIP() << "PostgreSQL is not available for the copy's target";                                 \
    }

TEST_P(DatabaseCopyToTest, CopiesEveryRowWithItsIdsAndCounters) {
    fill_source();
    const Picture before = picture_of(store());
    TARGET_OR_SKIP(to);
    // Read once the source is filled and its Picture taken, directly before the copy, so a
    // difference afterwards comes from the copying. On a server run m_path is no file, hence the
    // empty string.
    const std::string source_bytes = on_server() ? "" : file_bytes(m_path);

    // The running program's currency symbol is its own business, not the copy's.
    core::set_currency_symbol("€");
    const database_copy::CopyResult result = database_copy::copy_database(source(), {to, std::nullopt});
    EXPECT_EQ(core::currency_symbol(), "€");
    core::set_currency_symbol("$");

    EXPECT_TRUE(result.matches);
    // Two invoices remain of three, with 2 + 1 = 3 items, and X100 adds one to the default codes.
    // History and settings rows are written by the store itself, so their numbers are asked of the
    // source instead of being fixed here.
    const struct {
        const char* table;
        int64_t rows;
    } expected_rows[] = {
        {"invoices", 2},
        {"invoice_items", 3},
        {"payments", 1},
        {"status_history", count("SELECT COUNT(*) FROM status_history")},
        {"billing_codes", static_cast<int64_t>(DEFAULT_BILLING_CODES.size()) + 1},
        {"settings", count("SELECT COUNT(*) FROM settings")},
    };
    for (const auto& expected : expected_rows) {
        const auto* tally = tally_of(result, expected.table);
        ASSERT_NE(tally, nullptr) << expected.table;
        EXPECT_EQ(tally->source_rows, expected.rows) << expected.table;
        EXPECT_EQ(tally->target_rows, expected.rows) << expected.table;
    }
    const auto* invoices = tally_of(result, "invoices");
    ASSERT_NE(invoices, nullptr);
    // Guards the index below: the sums are read by position, and total_amount is expected third.
    // The column name is checked too, so a changed order is not mistaken for a wrong amount.
    ASSERT_EQ(invoices->sums.size(), 3u);
    EXPECT_EQ(invoices->sums[2].column, "total_amount");
    EXPECT_DOUBLE_EQ(invoices->sums[2].source, 225.0);
    EXPECT_DOUBLE_EQ(invoices->sums[2].target, 225.0);
    if (!on_server()) {
        EXPECT_EQ(file_bytes(m_path), source_bytes) << "the source file was changed";
    }

    DatabaseManager copy(to, DatabaseManager::Announce::Quiet);
    // Runs on the finished copy before it is compared, so the test also covers that starting the
    // program on a copy leaves its data alone.
    copy.create_tables();
    EXPECT_EQ(picture_of(copy), before);
    // The counters stand where the source's stood: the deleted invoice's id and its item's are not reused.
    const int64_t next = copy.create_invoice(invoice_data("VN-0004", m_refs), {item(m_refs, "2024-03-08")});
    EXPECT_EQ(next, m_deleted_invoice + 1);
    // Items 1 to 3 were copied and 4 went with the deleted invoice, so the next one must be 5.
    EXPECT_EQ(copy.get_invoice_by_id(next)->line_items.front().id, 5);
    // Clients have a counter as well; one that began again from 1 would clash with the copied
    // client or fall below it.
    EXPECT_GT(copy.create_client("Client Two"), m_refs.client);

    if (GetParam() == TargetKind::File) {
        struct stat info {};
        ASSERT_EQ(::stat(to.c_str(), &info), 0);
        // The mask drops the file type bits and leaves the permissions: 0600 is read and write for
        // the owner and nothing for others.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << "the copy holds client names";
        std::set<std::string> names;
        // The whole folder is listed, so a journal or scratch file left beside the copy fails the
        // test. On a server run the source has no file here.
        for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
            names.insert(entry.path().filename().string());
        }
        std::set<std::string> expected = {"copy.db"};
        if (!on_server()) {
            expected.insert("varnaby.db");
        }
        EXPECT_EQ(names, expected);
    }
}

// A constraint the target keeps, broken in the source behind the store's back: the copy stops at that
// table, after others were copied, and leaves no trace.
TEST_P(DatabaseCopyToTest, FailureMidwayLeavesNothing) {
    fill_source();
    TARGET_OR_SKIP(to);
    {
        auto db = connect(m_path);
        if (on_server()) {
            db->exec("ALTER TABLE invoices DROP CONSTRAINT invoices_status_check");
        } else {
            db->exec("PRAGMA ignore_check_constraints = ON");
        }
        driver::Statement planted(*db, "UPDATE invoices SET status = 'Bogus' WHERE id = ?");
        planted.bind(1, m_sent);
        // Makes sure the bad value really went in; with no row changed the copy would succeed and
        // the test would fail for a misleading reason.
        ASSERT_EQ(planted.exec(), 1);
    }
    const std::string error = copy_error(source(), {to, std::nullopt});
    // The same wording is expected for a file and a server target, although the two engines phrase
    // a broken check differently themselves.
    EXPECT_THAT(error, HasSubstr("Failed to copy the table invoices: CHECK constraint failed"));
    if (GetParam() == TargetKind::File) {
        EXPECT_FALSE(std::filesystem::exists(to));
        for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
            EXPECT_EQ(entry.path().filename(), "varnaby.db") << "left beside the target";
        }
    } else {
        auto db = connect(to);
        // The schema was empty before the copy, so undoing it has to remove the tables too, not
        // only their rows.
        for (const char* table : {"users", "invoices", "settings", "varnaby_schema"}) {
            EXPECT_FALSE(db->tableExists(table)) << table << " was left in the server database";
        }
    }
}

// Names the two runs File and Server in the test list, where GoogleTest would otherwise number
// them 0 and 1.
INSTANTIATE_TEST_SUITE_P(Targets, DatabaseCopyToTest, ::testing::Values(TargetKind::File, TargetKind::Server),
                         [](const auto& info) { return info.param == TargetKind::File ? "File" : "Server"; });

// A server database a practice has used is refused and left as it was, whatever it holds: records without
// invoices, or only settings that differ from a first start's.
TEST_F(DatabaseCopyTest, ServerTargetHoldingDataIsRefusedAndKept) {
    fill_source();
    const struct {
        const char* what;
        std::function<void(DatabaseManager&)> use;
        const char* kept; // counts 1 while what the practice left is there
    } cases[] = {
        {"a client", [](DatabaseManager& db) { db.create_client("Someone Else"); },
         "SELECT COUNT(*) FROM clients WHERE name = 'Someone Else'"},
        {"a location", [](DatabaseManager& db) { db.create_location("Temple", "TX", 7.5); },
         "SELECT COUNT(*) FROM locations WHERE city = 'Temple'"},
        {"its company name", [](DatabaseManager& db) { db.set_setting("company_name", "Hillside Care"); },
         "SELECT COUNT(*) FROM settings WHERE key = 'company_name' AND value = 'Hillside Care'"},
        {"its invoice prefix", [](DatabaseManager& db) { db.set_setting("invoice_number_prefix", "HC"); },
         "SELECT COUNT(*) FROM settings WHERE key = 'invoice_number_prefix' AND value = 'HC'"},
        {"a seeded code's rate",
         [](DatabaseManager& db) {
             for (const BillingCode& code : db.get_billing_codes()) {
                 // Only the rate is new; the other fields are passed back as read, so the target
                 // differs from a first start's by this single value.
                 if (code.code == "T1016") {
                     db.update_billing_code(code.id, code.code, code.description, 26.0,
                                            code.category.value_or(""));
                 }
             }
         },
         "SELECT COUNT(*) FROM billing_codes WHERE code = 'T1016' AND rate = 26.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own schema; otherwise data left by an earlier case could cause the
        // refusal this one is meant to cause.
        const auto to = server_target();
        if (!to) {
            GTEST_SKIP() << "PostgreSQL is not available for the copy's target";
        }
        {
            // The block closes this store before the copy connects, as if the practice had used
            // the program and quit.
            DatabaseManager other(*to, DatabaseManager::Announce::Quiet);
            other.create_tables();
            c.use(other);
        }
        EXPECT_EQ(copy_error(source(), {*to, std::nullopt}),
                  "The target database already holds data; copying needs an empty database.");
        auto db = connect(*to);
        EXPECT_EQ(db->execAndGet(c.kept).getInt64(), 1);
        // The source holds two invoices, so a zero here shows that none of them came across before
        // the refusal.
        EXPECT_EQ(db->execAndGet("SELECT COUNT(*) FROM invoices").getInt64(), 0);
    }
}

// A server database copied onto itself, however its address is spelt, is refused and left as it was: a
// practice whose server holds only its seeds would otherwise "match" while the file meant for it stayed
// behind.
TEST_F(DatabaseCopyTest, SameServerDatabaseAsTargetIsRefused) {
    if (!on_server()) {
        GTEST_SKIP() << "a file target must be a new file; the same file is refused as existing";
    }
    open_store();
    const size_t codes_before = store().get_billing_codes(false).size();
    // The second spelling adds options that change how the connection is made but not which
    // database it reaches, so comparing the two strings would not be enough to notice.
    for (const std::string& spelling : {m_path, m_path + " connect_timeout=10 application_name=copy"}) {
        SCOPED_TRACE(spelling);
        const std::string error = copy_error(source(), {spelling, std::nullopt});
        // Only the fixed parts of the message are checked; what it says between the brackets is
        // left open.
        EXPECT_NE(error.find("The source and the target are the same database ("), std::string::npos)
            << error;
        EXPECT_NE(error.find("nothing was copied"), std::string::npos) << error;
    }
    EXPECT_EQ(store().get_billing_codes(false).size(), codes_before);
}

// A server database the program has only started on once holds nothing but its seeds: those give way.
TEST_F(DatabaseCopyTest, ServerTargetWithOnlySeedsIsTaken) {
    fill_source();
    store().delete_billing_code(store().get_billing_codes().back().id);
    // Taken after the deletion, so it shows the source exactly as the copy will find it.
    const Picture before = picture_of(store());
    const auto to = server_target();
    if (!to) {
        GTEST_SKIP() << "PostgreSQL is not available for the copy's target";
    }
    // The temporary store creates the tables with their seeds and is closed at the end of this
    // statement, before the copy starts.
    DatabaseManager(*to, DatabaseManager::Announce::Quiet).create_tables();
    const auto result = database_copy::copy_database(source(), {*to, std::nullopt});
    EXPECT_TRUE(result.matches);
    DatabaseManager copy(*to, DatabaseManager::Announce::Quiet);
    EXPECT_EQ(picture_of(copy), before);
}

// Every copied line updates the kept report sums; on a server the copy leaves that table holding its rows
// and not the versions each update left behind, which would slow every breakdown until a vacuum.
TEST_F(DatabaseCopyTest, ServerCopyLeavesTheReportSumsCompact) {
    open_store();
    m_refs = seed_refs();
    // Gives 40 invoices of 25 lines, 1,000 lines in all, dated from 2 January to 10 February 2024.
    // A day comes to 25 x 0.5 = 12.5 hours.
    for (int i = 1; i <= 40; ++i) {
        // Half an hour each, on a day of its own: the day's hours stay within what a day holds.
        const std::vector<LineItemData> lines(
            25, item(m_refs, core::to_iso(core::add_days(core::Date{2024, 1, 1}, i)), 0.5));
        const int64_t id = store().create_invoice(invoice_data(fmt::format("VN-{:04}", i), m_refs), lines);
        ASSERT_TRUE(store().update_invoice_status(id, "Sent", std::nullopt));
    }
    // A database of its own: a vacuum keeps what any open transaction in the same database may still see,
    // and other cases run beside this one.
    if (!server_target()) {
        GTEST_SKIP() << "PostgreSQL is not available for the copy's target";
    }
    std::random_device random;
    const std::string name = "varnaby_compact_" + std::to_string(random());
    m_target_admin->exec("CREATE DATABASE " + name);
    // Drops the database on every way out, including a failed ASSERT, as TearDown knows only about
    // schemas. It is declared before `db` and so destroyed after it, and FORCE ends any session
    // still connected.
    struct Drop {
        driver::Database& admin;
        std::string name;
        ~Drop() { admin.tryExec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)"); }
    } drop{*m_target_admin, name};
    const std::string to = "dbname=" + name;
    ASSERT_TRUE(database_copy::copy_database(source(), {to, std::nullopt}).matches);
    auto db = connect(to);
    const int64_t rows = db->execAndGet("SELECT COUNT(*) FROM report_sums").getInt64();
    // The size is in bytes, and 8192 is PostgreSQL's usual page size, so this gives the number of
    // pages.
    const int64_t pages = db->execAndGet("SELECT pg_relation_size('report_sums') / 8192").getInt64();
    db.reset();
    EXPECT_GT(rows, 40);
    // About a hundred such rows fit a page; the 4,000 updates of the copy would fill dozens.
    EXPECT_LE(pages, 1 + rows / 40) << rows << " rows";
}

// The comparison is what stands between a faulty copy and a committed one: a target that changes what
// it receives (a trigger planted there) fails the copy, which then leaves the target as it was.
TEST_F(DatabaseCopyTest, DifferenceFoundByTheComparisonFailsTheCopy) {
    fill_source();
    const struct {
        const char* what;
        const char* table;
        const char* body;
        std::vector<std::string> differing_lines;
    } cases[] = {
        {"an amount changed",
         "invoices",
         "NEW.total_amount := NEW.total_amount + 0.001; RETURN NEW;",
         {"  sum of total_amount"}},
        {"a row dropped", "payments", "RETURN NULL;", {"payments", "  sum of amount"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto to = server_target();
        if (!to) {
            GTEST_SKIP() << "PostgreSQL is not available for the copy's target";
        }
        // The tables must exist before a trigger can be put on one. With nothing but seeds in it,
        // the target is still accepted by the copy.
        DatabaseManager(*to, DatabaseManager::Announce::Quiet).create_tables();
        auto db = connect(*to);
        db->exec(std::string("CREATE FUNCTION tamper() RETURNS trigger LANGUAGE plpgsql AS $fn$ BEGIN ") +
                 c.body + " END $fn$");
        db->exec(std::string("CREATE TRIGGER tamper BEFORE INSERT ON ") + c.table +
                 " FOR EACH ROW EXECUTE FUNCTION tamper()");
        const std::string error = copy_error(source(), {*to, std::nullopt});
        EXPECT_THAT(error, HasSubstr("The copy differs from its source, so nothing was copied."));
        std::vector<std::string> differing;
        std::istringstream lines(error);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("DIFFERS") != std::string::npos) {
                // Keeps only the label. The search starts at 2 to pass over the indent of a sum
                // line, so "  sum of amount" followed by its columns is cut after "amount", and a
                // line starting with "payments" is cut to that word.
                differing.push_back(line.substr(0, line.find("  ", 2)));
            }
        }
        EXPECT_EQ(differing, c.differing_lines) << error;
        EXPECT_EQ(db->execAndGet("SELECT COUNT(*) FROM invoices").getInt64(), 0);
        // The source has one code more than the defaults, so this count shows that the target's
        // own seeds are back and the source's codes are not.
        EXPECT_EQ(db->execAndGet("SELECT COUNT(*) FROM billing_codes").getInt64(),
                  static_cast<int64_t>(DEFAULT_BILLING_CODES.size()));
    }
}

TEST_F(DatabaseCopyTest, ExistingFileAtTheTargetIsRefusedAndKept) {
    fill_source();
    const struct {
        const char* what;
        std::function<void(const std::string&)> plant;
    } cases[] = {
        {"a file",
         [](const std::string& path) {
             std::ofstream(path) << "my notes";
         }},
        {"a link to nowhere",
         [this](const std::string& path) {
             std::filesystem::create_symlink(m_dir / "nowhere.db", path);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string to = file_target();
        // Clears what the previous case planted. For a link this removes the link itself, and on
        // the first round, with nothing there, it does nothing.
        std::filesystem::remove(to);
        c.plant(to);
        const std::string before = file_bytes(to);
        const std::string error = copy_error(source(), {to, std::nullopt});
        EXPECT_EQ(error, "The file " + to + " already exists; a copy is only written to a new file.");
        EXPECT_EQ(file_bytes(to), before);
        EXPECT_FALSE(std::filesystem::exists(m_dir / "nowhere.db"));
    }
}

TEST_F(DatabaseCopyTest, MissingSourceIsReportedAndNotCreated) {
    SQLITE_ONLY("a source file that does not exist");
    const std::string missing = (m_dir / "missing.db").string();
    EXPECT_EQ(copy_error({missing, std::nullopt}, {file_target(), std::nullopt}),
              "There is no Varnaby database at " + missing + ".");
    // SQLite can create a missing file when it opens one, so a mistyped source could otherwise
    // turn into a new, empty database.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(std::filesystem::exists(file_target()));
}

// A file of an earlier layout (version 1: status changes kept in the notes) is copied in the newest
// layout, upgraded on a scratch copy: the user's file stays byte for byte as it was.
TEST_F(DatabaseCopyTest, OlderFileIsCopiedInTheNewestLayoutAndLeftAsItWas) {
    SQLITE_ONLY("files written in the earlier layouts");
    {
        // Written with SQLite directly, because opening the store here would bring the file to the
        // newest layout at once.
        SQLite::Database db(m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const auto& [table, statement] : CREATE_TABLES_SQL) {
            if (table != "status_history") {
                db.exec(statement);
            }
        }
        db.exec("INSERT INTO settings (key, value) VALUES ('billing_week_start', 'Sunday');"
                "INSERT INTO billing_codes (code, description, rate) VALUES ('H0038', 'Peer', 20.0);"
                "INSERT INTO users (name, role, pay_rate) VALUES ('Dana', 'CM', 30);"
                "INSERT INTO billing_entities (name) VALUES ('Payer');"
                "INSERT INTO invoices (id, invoice_number, user_id, billing_entity_id, billing_week_start, "
                "billing_week_end, total_amount, status, notes, created_at, updated_at) VALUES "
                "(4, 'VN-0004', 1, 1, '2024-03-10', '2024-03-16', 80.5, 'Sent', 'Call first' || char(10) || "
                "'Status changed to Sent: Mailed', '2024-03-16 10:00:00', '2024-03-17 08:00:00');"
                "PRAGMA user_version = 1;");
    }
    // Read after the block has closed the connection, when everything written above is in the
    // file.
    const std::string before = file_bytes(m_path);
    const std::string to = file_target();
    // Upgrading the scratch copy opens a store on it, which sets the run's currency symbol; the copy puts
    // the running program's back.
    core::set_currency_symbol("€");
    const auto result = database_copy::copy_database(source(), {to, std::nullopt});
    EXPECT_EQ(core::currency_symbol(), "€");
    core::set_currency_symbol("$");
    EXPECT_TRUE(result.matches);
    EXPECT_EQ(file_bytes(m_path), before);

    // Opened read-only and without the store, so the layout found is the one the copy wrote and
    // not the result of a later upgrade.
    SQLite::Database copy(to, SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("PRAGMA user_version").getInt(), SCHEMA_VERSION);
    EXPECT_EQ(copy.execAndGet("SELECT notes FROM invoices WHERE id = 4").getString(), "Call first");
    EXPECT_EQ(copy.execAndGet("SELECT to_status || '|' || note FROM status_history WHERE invoice_id = 4")
                  .getString(),
              "Sent|Mailed");
    EXPECT_EQ(copy.execAndGet("SELECT total_amount FROM invoices WHERE id = 4").getDouble(), 80.5);
}

TEST(DatabaseCopyReport, ShowsEveryTableAndMarksEachDifference) {
    database_copy::CopyResult same;
    same.source = "/data/varnaby.db";
    same.target = "postgresql://billing@db/varnaby";
    same.tables = {{"invoices", 2, 2, {{"total_amount", 225.0, 225.0}}}, {"clients", 3, 3, {}}};
    same.matches = true;

    // Starts from the matching result, so the two cases share their From and To lines and differ
    // only in tables and verdict.
    database_copy::CopyResult differs = same;
    differs.tables = {{"invoices", 2, 2, {{"total_amount", 225.0, 225.001}}}, {"clients", 3, 2, {}}};
    differs.matches = false;

    const struct {
        const char* what;
        database_copy::CopyResult result;
        std::vector<std::string> lines;
    } cases[] = {
        {"matching",
         same,
         {"From: /data/varnaby.db", "To:   postgresql://billing@db/varnaby",
          "Table                                  Source             Copy",
          "invoices                                    2                2",
          "  sum of total_amount                  225.00           225.00",
          "clients                                     3                3",
          "Every row count and sum matches."}},
        {"differing",
         differs,
         {"From: /data/varnaby.db", "To:   postgresql://billing@db/varnaby",
          "Table                                  Source             Copy",
          "invoices                                    2                2",
          "  sum of total_amount                     225          225.001  DIFFERS",
          "clients                                     3                2  DIFFERS",
          "The copy differs from its source."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        std::istringstream text(database_copy::format_report(c.result));
        // getline yields no extra entry for a final line break, so the comparison does not depend
        // on whether the report ends with one.
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines);
    }
}
