#include "database/database_manager.h"

#include "core/logger.h"

#include "core/errors.h"
#include "core/invoice_status.h"
#include "core/money.h"
#include "database/sql_dialect.h"
#include "database/sql_support.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

#include <cctype>
#include <iostream>
#include <optional>

namespace {

bool is_select(const std::string& query) {
    size_t pos = 0;
    while (pos < query.size() && std::isspace(static_cast<unsigned char>(query[pos])) != 0) {
        ++pos;
    }
    static constexpr std::string_view KEYWORD = "select";
    if (query.size() - pos < KEYWORD.size()) {
        return false;
    }
    for (size_t i = 0; i < KEYWORD.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(query[pos + i])) != KEYWORD[i]) {
            return false;
        }
    }
    return true;
}

// A failure of the disk or of reading what it returned, as opposed to a statement the file's tables refuse.
bool is_read_failure(const std::exception& e) {
    const auto* sqlite_error = dynamic_cast<const SQLite::Exception*>(&e);
    if (sqlite_error == nullptr) {
        return false;
    }
    const int code = sqlite_error->getErrorCode() & 0xff;
    return code == SQLITE_IOERR || code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_BUSY;
}

} // namespace

DatabaseManager::DatabaseManager(std::string db_path, Announce announce, std::optional<std::string> password)
    : m_db_path(std::move(db_path)), m_announce(announce), m_server(driver::is_server_location(m_db_path)),
      m_password(std::move(password)), m_busy_wait(std::make_unique<sql::BusyWait>()) {
    m_busy_wait->read_ms = READ_WAIT_MS;
    m_busy_wait->write_ms = SAVE_WAIT_MS;
    connect();
}

// Releases the connection silently: the shutdown line belongs to an explicit close(), and a start that
// failed after connecting ends without one.
DatabaseManager::~DatabaseManager() {
    if (m_db) {
        sql::install_busy_wait(*m_db, nullptr);
    }
}

std::string DatabaseManager::display_location() const {
    return driver::display_location(m_db_path);
}

void DatabaseManager::set_save_wait_ms(int ms) {
    m_busy_wait->write_ms = ms;
}

void DatabaseManager::set_busy_notice(std::function<void(bool waiting)> notice) {
    m_busy_wait->notice = std::move(notice);
}

void DatabaseManager::connect() {
    try {
        m_db = m_server ? driver::open_postgresql(m_db_path, m_password)
                        : driver::open_sqlite(m_db_path, READ_WAIT_MS);
        sql::install_busy_wait(*m_db, m_busy_wait.get());
    } catch (const std::exception& e) {
        m_db.reset();
        throw StoreError(std::string("Database connection failed: ") + e.what());
    }
    if (m_announce == Announce::Console) {
        std::cout << "Connected to database: " << display_location() << std::endl;
    }
}

void DatabaseManager::close() {
    if (m_db) {
        sql::install_busy_wait(*m_db, nullptr);
        m_db.reset();
        std::cout << "Database connection closed" << std::endl;
    }
}

SQLite::Database& DatabaseManager::connection() {
    if (!m_db) {
        throw StoreError("The database connection is closed");
    }
    if (m_db->sqlite() == nullptr) {
        throw StoreError("This copy of Varnaby uses a database server; backups and restores work on this "
                         "computer's own file. The server's own backups (pg_dump) protect the shared data.");
    }
    return *m_db->sqlite();
}

driver::Database& DatabaseManager::database() {
    if (!m_db) {
        throw StoreError("The database connection is closed");
    }
    return *m_db;
}

void DatabaseManager::create_tables() {
    bool upgrading = false;
    try {
        driver::Database& db = sql::open(m_db);
        upgrading = db.tableExists("invoice_items") && schema_version() < SCHEMA_VERSION;
        // Before any table is read, so that nothing sees a file half in the old layout.
        migrate_schema();
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to create tables: ") + e.what());
    }
    // From here on the file is whole in the current layout. A read that fails now says nothing about the
    // upgrade, and a read error of a moment (a network folder, a disk that retries) must not be taken for a
    // damaged file: the steps are idempotent and are tried once more on a fresh page cache.
    for (int attempt = 1;; ++attempt) {
        try {
            _create_missing_tables();
            break;
        } catch (const std::exception& e) {
            const bool read_failure = is_read_failure(e);
            if (read_failure && attempt < 2) {
                sql::rollback_if_open(*m_db);
                if (m_db->sqlite() != nullptr) {
                    sqlite3_db_release_memory(m_db->sqlite()->getHandle());
                }
                continue;
            }
            throw StoreError(std::string(upgrading && read_failure
                                             ? "Failed to read the database after upgrading it: "
                                             : "Failed to create tables: ") +
                             e.what());
        }
    }
    std::cout << "Database schema created successfully" << std::endl;
}

namespace {

// The name a layout statement creates: the word after "IF NOT EXISTS".
std::string created_name(const std::string& statement) {
    static const std::string MARK = "IF NOT EXISTS ";
    const size_t start = statement.find(MARK);
    if (start == std::string::npos) {
        return {};
    }
    const size_t from = start + MARK.size();
    const size_t end = statement.find_first_of(" (\n", from);
    return statement.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// True when the file holds every table, index and trigger the layout statements create.
bool layout_present(driver::Database& db) {
    std::vector<std::string> names;
    for (const auto& [table, statement] : CREATE_TABLES_SQL) {
        names.push_back(table);
    }
    for (const auto* list : {&CREATE_INDEXES_SQL, &CREATE_TRIGGERS_SQL}) {
        for (const auto& statement : *list) {
            names.push_back(created_name(statement));
        }
    }
    std::string sql = "SELECT COUNT(DISTINCT name) FROM sqlite_master WHERE name IN (";
    for (size_t i = 0; i < names.size(); ++i) {
        sql += i == 0 ? "?" : ", ?";
    }
    driver::Statement st(db, sql + ")");
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) {
            return false;
        }
        st.bind(static_cast<int>(i + 1), names[i]);
    }
    return st.executeStep() && st.getColumn(0).getInt64() == static_cast<int64_t>(names.size());
}

} // namespace

void DatabaseManager::_create_missing_tables() {
    driver::Database& db = sql::open(m_db);
    // A server database got its whole layout in one transaction when it was new (migrate_schema); other
    // copies may be working on it, so it is not touched here.
    if (!db.is_server()) {
        // Every start but the first finds the whole layout; saying so in one read spares parsing each
        // statement again.
        const bool whole = layout_present(db);
        for (const auto& [table, statement] : CREATE_TABLES_SQL) {
            if (!whole) {
                db.exec(statement);
            }
            std::cout << "Table '" << table << "' ready" << std::endl;
        }
        if (!whole) {
            // The indexes only speed reads up: a table kept from an older file without their columns must
            // not stop the program from starting, so a failed index is skipped.
            for (const auto& statement : CREATE_INDEXES_SQL) {
                db.tryExec(statement);
            }
            for (const auto& statement : CREATE_TRIGGERS_SQL) {
                db.exec(statement);
            }
        }
    }
    // Both seed tables in one transaction, each seeded only when it is itself empty.
    sql::WriteTransaction tx(db);
    if (db.execAndGet("SELECT COUNT(*) FROM settings").getInt64() == 0) {
        _insert_default_settings();
    }
    if (db.execAndGet("SELECT COUNT(*) FROM billing_codes").getInt64() == 0) {
        _insert_default_billing_codes();
    }
    tx.commit();
    // Every amount shown from now on carries the practice's symbol.
    driver::Statement symbol(db, "SELECT value FROM settings WHERE key = 'currency_symbol'");
    core::set_currency_symbol(symbol.executeStep() && !symbol.getColumn(0).isNull()
                                  ? symbol.getColumn(0).getString()
                                  : std::string());
}

void DatabaseManager::check_writable() {
    // A server tells of its own refusals at the first write, with its reason.
    if (m_server) {
        return;
    }
    try {
        // A file that cannot even be read is no question of writing: the schema step reports it.
        sql::open(m_db).execAndGet("SELECT COUNT(*) FROM sqlite_master");
    } catch (const std::exception&) {
        return;
    }
    std::string reason;
    try {
        driver::Database& db = sql::open(m_db);
        if (sqlite3_db_readonly(db.sqlite()->getHandle(), "main") == 1) {
            reason = "the file is read-only";
        } else {
            // Writing the file's header makes SQLite create its journal beside the file; the rollback leaves
            // the file as it was. Rewriting the layout number with its own value changes no table, so the
            // schema SQLite has read stays valid for the statements that follow.
            sql::WriteTransaction tx(db);
            const int version = db.execAndGet("PRAGMA user_version").getInt();
            db.exec("PRAGMA user_version = " + std::to_string(version));
        }
    } catch (const std::exception& e) {
        reason = e.what();
    }
    if (!reason.empty()) {
        throw StoreError("The data in " + m_db_path + " cannot be written: " + reason);
    }
}

int DatabaseManager::schema_version() {
    driver::Database& db = sql::open(m_db);
    if (db.is_server() && !db.tableExists("varnaby_schema")) {
        return 0;
    }
    return db.execAndGet(driver::dialect::read_version_sql(db.engine())).getInt();
}

namespace {

// Rows an older version left pointing at a record that no longer exists are kept as they are (deleting
// them would lose invoice lines or payments); the log names each one, so that they can be looked into.
// The upgrade has been committed by then: a file that cannot be read through here is reported by the
// reads that follow, not by this report.
void log_broken_references(driver::Database& db) {
    try {
        driver::Statement check(db, "PRAGMA foreign_key_check");
        int64_t count = 0;
        while (check.executeStep()) {
            ++count;
            core::Logger::info("Kept a row whose reference points nowhere: " +
                               check.getColumn(0).getString() + " row " + check.getColumn(1).getString() +
                               " refers to a missing row of " + check.getColumn(2).getString());
        }
        if (count > 0) {
            core::Logger::info("The upgrade kept " + std::to_string(count) +
                               " row(s) whose references point nowhere; nothing was deleted");
        }
    } catch (const std::exception& e) {
        core::Logger::error(std::string("Could not look for rows whose references point nowhere: ") +
                            e.what());
    }
}

} // namespace

void DatabaseManager::migrate_schema() {
    driver::Database& db = sql::open(m_db);
    const int version = schema_version();
    if (version > SCHEMA_VERSION) {
        throw std::runtime_error("the file's layout version " + std::to_string(version) +
                                 " is newer than this program's (" + std::to_string(SCHEMA_VERSION) + ")");
    }
    if (version == SCHEMA_VERSION) {
        return;
    }
    // A file without the items table is new: its tables are about to be created in the current layout.
    if (!db.tableExists("invoice_items")) {
        if (db.is_server()) {
            _create_server_layout();
        } else {
            db.exec(driver::dialect::write_version_sql(db.engine(), SCHEMA_VERSION));
        }
        return;
    }
    // The steps rebuild tables by copying their rows, which older files may hold with references that
    // point nowhere (earlier versions did not enforce them): the references are off while the steps run,
    // so that such rows are kept, and on again afterwards, whatever happened.
    struct References {
        driver::Database& db;
        explicit References(driver::Database& d) : db(d) { db.exec("PRAGMA foreign_keys = OFF"); }
        ~References() {
            try {
                db.exec("PRAGMA foreign_keys = ON");
            } catch (const std::exception& e) {
                core::Logger::error(std::string("Could not switch the references back on: ") + e.what());
            }
        }
        References(const References&) = delete;
        References& operator=(const References&) = delete;
    };
    std::optional<References> references;
    if (!db.is_server()) {
        references.emplace(db);
    }
    // One step per version, in order; each commits on its own, so a failure leaves the last whole version.
    if (version < 1) {
        _migrate_to_version_1();
    }
    if (version < 2) {
        _migrate_to_version_2();
    }
    if (version < 3) {
        _migrate_to_version_3();
    }
    if (version < 4) {
        _migrate_to_version_4();
    }
    if (version < 5) {
        _migrate_to_version_5();
    }
    if (version < 6) {
        _migrate_to_version_6();
    }
    if (version < 7) {
        _migrate_to_version_7();
    }
    if (version < 8) {
        _migrate_to_version_8();
    }
    if (version < 9) {
        _migrate_to_version_9();
    }
    if (version < 10) {
        _migrate_to_version_10();
    }
    if (!db.is_server()) {
        log_broken_references(db);
    }
    std::cout << "Database schema upgraded to version " << SCHEMA_VERSION << std::endl;
}

namespace {

int64_t count_broken_item_references(driver::Database& db) {
    driver::Statement st(db, "PRAGMA foreign_key_check(invoice_items)");
    int64_t count = 0;
    while (st.executeStep()) {
        ++count;
    }
    return count;
}

} // namespace

// Version 0 to 1: invoice_items gains service_provided, original_invoice and correction_reason and accepts
// six service locations. SQLite cannot change a CHECK in place, so the table is rebuilt with every row and
// id, and its AUTOINCREMENT counter, so that ids of deleted items are never handed out again.
void DatabaseManager::_migrate_to_version_1() {
    driver::Database& db = *m_db;
    sql::WriteTransaction tx(db);
    const bool has_new_columns =
        db.execAndGet(
              "SELECT COUNT(*) FROM pragma_table_info('invoice_items') WHERE name = 'service_provided'")
            .getInt() > 0;
    if (!has_new_columns) {
        const int64_t broken_before = count_broken_item_references(db);
        std::optional<int64_t> sequence;
        {
            driver::Statement seq(db, "SELECT seq FROM sqlite_sequence WHERE name = 'invoice_items'");
            if (seq.executeStep()) {
                sequence = seq.getColumn(0).getInt64();
            }
        }
        // A trigger naming the items table would stop the rename below; the tables step makes the copy's
        // again, step 7 the report sums' (and fills the sums afresh).
        db.exec("DROP TRIGGER IF EXISTS invoice_copy_on_issue");
        db.exec("DROP TRIGGER IF EXISTS report_sums_on_invoice_insert");
        db.exec("DROP TRIGGER IF EXISTS report_sums_on_invoice_update");
        db.exec(CREATE_INVOICE_ITEMS_NEW_SQL);
        db.exec("INSERT INTO invoice_items_new (id, invoice_id, client_id, billing_code_id, location_id, "
                "service_date, service_location, is_correction, hours, rate, out_of_area_fee, line_total, "
                "notes, created_at) SELECT id, invoice_id, client_id, billing_code_id, location_id, "
                "service_date, service_location, is_correction, hours, rate, out_of_area_fee, line_total, "
                "notes, created_at FROM invoice_items");
        db.exec("DROP TABLE invoice_items");
        db.exec("ALTER TABLE invoice_items_new RENAME TO invoice_items");
        if (sequence) {
            driver::Statement update(
                db, "UPDATE sqlite_sequence SET seq = MAX(seq, ?) WHERE name = 'invoice_items'");
            update.bind(1, *sequence);
            if (update.exec() == 0) {
                driver::Statement insert(
                    db, "INSERT INTO sqlite_sequence (name, seq) VALUES ('invoice_items', ?)");
                insert.bind(1, *sequence);
                insert.exec();
            }
        }
        for (const auto& statement : CREATE_INDEXES_SQL) {
            db.tryExec(statement);
        }
        // Rows that pointed nowhere before may still do so; the copy must not add any.
        if (count_broken_item_references(db) > broken_before) {
            throw std::runtime_error("line items lost their references while the layout was upgraded");
        }
    }
    db.exec(driver::dialect::write_version_sql(db.engine(), 1));
    tx.commit();
}

// Version 1 to 2: status changes get a history of their own. The "Status changed to ..." lines that earlier
// versions appended to an invoice's notes move into it, in order, dated with the invoice's last update
// (they carry no time of their own) and with no known previous status or user; every other line of the
// notes, those after a status line included, is kept as it was.
void DatabaseManager::_migrate_to_version_2() {
    driver::Database& db = *m_db;
    sql::WriteTransaction tx(db);
    for (const auto& [table, statement] : CREATE_TABLES_SQL) {
        if (table == "status_history") {
            db.exec(statement);
        }
    }
    struct Noted {
        int64_t id;
        std::string notes;
        std::string updated_at;
    };
    std::vector<Noted> noted;
    {
        driver::Statement st(db, "SELECT id, notes, COALESCE(updated_at, created_at, CURRENT_TIMESTAMP) "
                                 "FROM invoices WHERE notes LIKE '%Status changed to %' ORDER BY id");
        while (st.executeStep()) {
            noted.push_back(
                {st.getColumn(0).getInt64(), st.getColumn(1).getString(), st.getColumn(2).getString()});
        }
    }
    driver::Statement insert(db, "INSERT INTO status_history (invoice_id, from_status, to_status, note, "
                                 "changed_at, user_id) VALUES (?, NULL, ?, NULLIF(?, ''), ?, NULL)");
    driver::Statement update(db, "UPDATE invoices SET notes = NULLIF(?, '') WHERE id = ?");
    for (const Noted& invoice : noted) {
        const core::SplitStatusNotes split = core::split_status_notes(invoice.notes);
        if (split.lines.empty()) {
            continue;
        }
        for (const core::StatusNoteLine& line : split.lines) {
            insert.bind(1, invoice.id);
            insert.bind(2, line.status);
            insert.bind(3, line.note);
            insert.bind(4, invoice.updated_at);
            insert.exec();
            insert.reset();
        }
        update.bind(1, split.rest);
        update.bind(2, invoice.id);
        update.exec();
        update.reset();
    }
    for (const auto& statement : CREATE_INDEXES_SQL) {
        db.tryExec(statement);
    }
    db.exec(driver::dialect::write_version_sql(db.engine(), 2));
    tx.commit();
}

// Version 2 to 3: invoices keep a copy of what their document shows, filled for every stored invoice from
// today's records (the best that can be known of what was sent), and codes, cities and users' e-mail
// addresses become unique without regard to case. Keys that are already stored twice in that sense are
// reported and left as they are, without their index: merging records would change invoices, and the
// store's own checks still refuse new duplicates.
void DatabaseManager::_migrate_to_version_3() {
    driver::Database& db = *m_db;
    sql::WriteTransaction tx(db);
    for (const auto& [table, statement] : CREATE_TABLES_SQL) {
        if (table == "invoice_copies" || table == "invoice_item_copies") {
            db.exec(statement);
        }
    }
    db.exec(
        "CREATE INDEX IF NOT EXISTS idx_invoice_item_copies_invoice_id ON invoice_item_copies (invoice_id)");
    db.exec(FILL_INVOICE_COPIES_SQL);
    db.exec(FILL_ITEM_COPIES_SQL);
    for (const CaseInsensitiveIndex& index : CASE_INSENSITIVE_INDEXES) {
        driver::Statement duplicates(db, index.duplicates);
        std::string found;
        while (duplicates.executeStep()) {
            found += (found.empty() ? "" : "; ") + duplicates.getColumn(0).getString();
        }
        if (found.empty()) {
            db.exec(index.create);
        } else {
            std::cout << index.what << " that differ only in case are kept as they are: " << found
                      << std::endl;
        }
    }
    // This layout's trigger only: the report sums and their triggers come with step 7.
    for (const auto& statement : CREATE_TRIGGERS_SQL) {
        if (statement.find(" report_sums_on_") == std::string::npos) {
            db.exec(statement);
        }
    }
    db.exec(driver::dialect::write_version_sql(db.engine(), 3));
    tx.commit();
}

// A new server database: the helpers, tables, indexes and trigger of the newest layout and its version, in
// one transaction, so that a failure leaves the database empty and a second copy starting at the same
// moment waits and then finds it whole.
void DatabaseManager::_create_server_layout() {
    driver::Database& db = *m_db;
    sql::WriteTransaction tx(db, true);
    if (db.tableExists("invoice_items")) {
        return;
    }
    for (const auto& statement : driver::dialect::server_prelude()) {
        db.exec(statement);
    }
    for (const auto& [table, statement] : CREATE_TABLES_SQL) {
        for (const auto& server_statement : driver::dialect::schema_statements(db.engine(), statement)) {
            db.exec(server_statement);
        }
        std::cout << "Table '" << table << "' ready" << std::endl;
    }
    for (const auto& group : {CREATE_INDEXES_SQL, CREATE_TRIGGERS_SQL}) {
        for (const auto& statement : group) {
            for (const auto& server_statement : driver::dialect::schema_statements(db.engine(), statement)) {
                db.exec(server_statement);
            }
        }
    }
    db.exec(driver::dialect::write_version_sql(db.engine(), SCHEMA_VERSION));
    tx.commit();
}

void DatabaseManager::_insert_default_settings() {
    driver::Statement st(*m_db, "INSERT INTO settings (key, value, description) VALUES (?, ?, ?)");
    for (const auto& setting : DEFAULT_SETTINGS) {
        st.bind(1, setting.key);
        st.bind(2, setting.value);
        st.bind(3, setting.description);
        st.exec();
        st.reset();
    }
    std::cout << "Default settings inserted" << std::endl;
}

void DatabaseManager::_insert_default_billing_codes() {
    driver::Statement st(*m_db,
                         "INSERT INTO billing_codes (code, description, rate, category) VALUES (?, ?, ?, ?)");
    for (const auto& code : DEFAULT_BILLING_CODES) {
        st.bind(1, code.code);
        st.bind(2, code.description);
        st.bind(3, code.rate);
        st.bind(4, code.category);
        st.exec();
        st.reset();
    }
    std::cout << "Default billing codes inserted" << std::endl;
}

// --- settings ---

std::optional<std::string> DatabaseManager::get_setting(const std::string& key) {
    try {
        driver::Statement st(sql::open(m_db), "SELECT value FROM settings WHERE key = ?");
        st.bind(1, key);
        if (!st.executeStep()) {
            return std::nullopt;
        }
        return st.getColumn(0).getString();
    } catch (const std::exception& e) {
        throw StoreError(e.what());
    }
}

void DatabaseManager::set_setting(const std::string& key, const std::string& value,
                                  const std::string& description) {
    try {
        driver::Statement st(sql::open(m_db),
                             "INSERT OR REPLACE INTO settings (key, value, description, updated_at) "
                             "VALUES (?, ?, ?, CURRENT_TIMESTAMP)");
        st.bind(1, key);
        st.bind(2, value);
        st.bind(3, description);
        st.exec();
    } catch (const std::exception& e) {
        throw StoreError(e.what());
    }
    if (key == "currency_symbol") {
        core::set_currency_symbol(value);
    }
}

std::vector<std::string> DatabaseManager::set_settings_as_read(const std::vector<SettingChange>& changes,
                                                               const std::string& description) {
    std::vector<std::string> stale;
    try {
        driver::Database& db = sql::open(m_db);
        sql::WriteTransaction tx(db);
        for (const SettingChange& change : changes) {
            const bool untouched = change.value == change.read.value_or("");
            if (change.read) {
                // The comparison and the write are one statement: a writer between them cannot be missed.
                driver::Statement st(db, "UPDATE settings SET value = ?, description = ?, "
                                         "updated_at = CURRENT_TIMESTAMP WHERE key = ? AND value = ?");
                st.bind(1, change.value);
                st.bind(2, description);
                st.bind(3, change.key);
                st.bind(4, *change.read);
                if (st.exec() > 0) {
                    continue;
                }
            }
            const std::optional<std::string> stored = get_setting(change.key);
            if (!stored) {
                set_setting(change.key, change.value, description);
            } else if (!untouched && *stored != change.value) {
                stale.push_back(change.key);
            }
        }
        if (!stale.empty()) {
            return stale;
        }
        tx.commit();
    } catch (const std::exception& e) {
        throw StoreError(e.what());
    }
    for (const SettingChange& change : changes) {
        if (change.key == "currency_symbol") {
            if (const auto symbol = get_setting(change.key)) {
                core::set_currency_symbol(*symbol);
            }
        }
    }
    return stale;
}

std::map<std::string, std::string> DatabaseManager::get_all_settings() {
    try {
        std::map<std::string, std::string> settings;
        driver::Statement st(sql::open(m_db), "SELECT key, value FROM settings");
        while (st.executeStep()) {
            settings[st.getColumn(0).getString()] = st.getColumn(1).getString();
        }
        return settings;
    } catch (const std::exception& e) {
        throw StoreError(e.what());
    }
}

// --- current user ---

std::optional<int64_t> DatabaseManager::get_current_user_id() {
    return m_current_user_id;
}

bool DatabaseManager::set_current_user_id(int64_t user_id) {
    if (!is_open()) {
        std::cout << "Error setting current user ID: the database is closed" << std::endl;
        return false;
    }
    m_current_user_id = user_id;
    return true;
}

void DatabaseManager::clear_current_user() {
    m_current_user_id.reset();
}

std::optional<int64_t> DatabaseManager::get_shared_current_user_id() {
    try {
        const auto value = get_setting("current_user_id");
        if (!value || value->empty()) {
            return std::nullopt;
        }
        const auto id = sql::parse_whole_number(*value);
        if (!id) {
            throw StoreError("current_user_id is not a whole number: '" + *value + "'");
        }
        return id;
    } catch (const std::exception& e) {
        std::cout << "Error getting current user ID: " << e.what() << std::endl;
        return std::nullopt;
    }
}

std::optional<User> DatabaseManager::get_current_user() {
    const auto id = get_current_user_id();
    if (!id || *id == 0) {
        return std::nullopt;
    }
    try {
        return get_user_by_id(*id);
    } catch (const std::exception& e) {
        std::cout << "Error getting current user: " << e.what() << std::endl;
        return std::nullopt;
    }
}

std::optional<User> DatabaseManager::read_current_user() {
    if (!m_current_user_id || *m_current_user_id == 0) {
        return std::nullopt;
    }
    try {
        return get_user_by_id(*m_current_user_id);
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to read the current user: ") + e.what());
    }
}

// --- raw statements ---

std::vector<Row> DatabaseManager::execute_query(const std::string& query,
                                                const std::vector<SqlValue>& params) {
    try {
        for (size_t i = 0; i < params.size(); ++i) {
            if (const auto* d = std::get_if<double>(&params[i])) {
                sql::require_finite(*d, ("parameter " + std::to_string(i + 1)).c_str());
            }
        }
        driver::Statement st(sql::open(m_db), query);
        for (size_t i = 0; i < params.size(); ++i) {
            sql::bind_value(st, static_cast<int>(i + 1), params[i]);
        }
        std::vector<Row> rows;
        if (is_select(query)) {
            const int count = st.getColumnCount();
            while (st.executeStep()) {
                Row row;
                row.columns.reserve(static_cast<size_t>(count));
                for (int c = 0; c < count; ++c) {
                    row.columns.emplace_back(st.getColumnName(c), sql::column_value(st.getColumn(c)));
                }
                rows.push_back(std::move(row));
            }
            return rows;
        }
        while (st.executeStep()) {
        }
        // A statement that opened a transaction of its own is committed too.
        if (sql::open(m_db).in_transaction()) {
            sql::open(m_db).exec("COMMIT");
        }
        return rows;
    } catch (const std::exception& e) {
        if (m_db) {
            sql::rollback_if_open(*m_db);
        }
        throw StoreError(std::string("Query execution failed: ") + e.what());
    }
}
