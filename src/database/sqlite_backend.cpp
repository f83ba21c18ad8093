// The embedded engine behind the statement layer: SQLite's own calls for statements, SQLiteCpp's
// connection and exceptions, so that every failure reads and is classified as before.

#include "database/db_connection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace driver {

namespace {

class SqliteStatement final : public StatementBackend {
public:
    SqliteStatement(sqlite3* db, const std::string& sql) : m_db(db) {
        check(sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &m_handle, nullptr));
    }
    ~SqliteStatement() override { sqlite3_finalize(m_handle); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bind_int(int index, int64_t value) override { check(sqlite3_bind_int64(m_handle, index, value)); }
    void bind_real(int index, double value) override { check(sqlite3_bind_double(m_handle, index, value)); }
    void bind_text(int index, const std::string& value) override {
        check(sqlite3_bind_text(m_handle, index, value.data(), static_cast<int>(value.size()),
                                SQLITE_TRANSIENT));
    }
    void bind_null(int index) override { check(sqlite3_bind_null(m_handle, index)); }
    bool step() override {
        const int rc = sqlite3_step(m_handle);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        throw SQLite::Exception(m_db, rc);
    }
    int exec() override {
        if (step()) {
            throw SQLite::Exception("exec() does not expect results. Use executeStep.");
        }
        return sqlite3_changes(m_db);
    }
    void reset() override { check(sqlite3_reset(m_handle)); }
    int column_count() const override { return sqlite3_column_count(m_handle); }
    std::string column_name(int index) const override { return sqlite3_column_name(m_handle, index); }
    bool is_null(int index) const override { return sqlite3_column_type(m_handle, index) == SQLITE_NULL; }
    bool is_integer(int index) const override {
        return sqlite3_column_type(m_handle, index) == SQLITE_INTEGER;
    }
    bool is_float(int index) const override { return sqlite3_column_type(m_handle, index) == SQLITE_FLOAT; }
    int64_t get_int64(int index) const override { return sqlite3_column_int64(m_handle, index); }
    double get_double(int index) const override { return sqlite3_column_double(m_handle, index); }
    std::string get_string(int index) const override {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_handle, index));
        if (text == nullptr) {
            return {};
        }
        return std::string(text, static_cast<size_t>(sqlite3_column_bytes(m_handle, index)));
    }

private:
    void check(int rc) const {
        if (rc != SQLITE_OK) {
            throw SQLite::Exception(m_db, rc);
        }
    }

    sqlite3* m_db;
    sqlite3_stmt* m_handle = nullptr;
};

class SqliteConnection final : public ConnectionBackend {
public:
    SqliteConnection(const std::string& path, int busy_ms)
        : m_db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX, busy_ms) {
        // SQLite leaves the declared references unenforced unless each connection asks: with them on, a
        // write that would leave a row pointing nowhere fails here as it does on a server, and deleting an
        // invoice takes its lines, payments and history with it on both.
        m_db.exec("PRAGMA foreign_keys = ON");
    }

    Engine engine() const override { return Engine::SQLite; }
    int exec(const std::string& sql) override {
        const int changed = m_db.exec(sql);
        if (m_fault != Fault::None && sql.rfind("COMMIT", 0) == 0) {
            // A file answers every commit; the seam plays a server whose answer and then whose whole
            // host went missing, so that a retry can be tried on either engine.
            m_fault = Fault::None;
            throw Error(std::string("Lost the connection to the database server: the answer to COMMIT was "
                                    "lost.") +
                            OUTCOME_UNKNOWN_TEXT,
                        Error::Kind::ConnectionLost);
        }
        return changed;
    }
    bool inject_fault(Fault fault) override {
        if (fault != Fault::CommitAnswerLostServerGone && fault != Fault::None) {
            return false;
        }
        m_fault = fault;
        return true;
    }
    std::unique_ptr<StatementBackend> prepare(const std::string& sql) override {
        return std::make_unique<SqliteStatement>(m_db.getHandle(), sql);
    }
    int64_t last_insert_id() override { return m_db.getLastInsertRowid(); }
    bool in_transaction() const override { return sqlite3_get_autocommit(m_db.getHandle()) == 0; }
    bool table_exists(const std::string& table) override { return m_db.tableExists(table); }
    SQLite::Database* sqlite() override { return &m_db; }

private:
    SQLite::Database m_db;
    Fault m_fault = Fault::None;
};

} // namespace

std::unique_ptr<Database> open_sqlite(const std::string& path, int busy_ms) {
    return std::make_unique<Database>(std::make_unique<SqliteConnection>(path, busy_ms));
}

} // namespace driver
