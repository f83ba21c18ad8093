#pragma once

// The store's statement layer: one connection and statement type for both engines, shaped like the
// SQLiteCpp calls the store was written with (Statement(db, sql), bind, executeStep, getColumn, exec), so
// that a store operation reads the same whichever engine runs it. SQL is written once in SQLite's words
// with `?` parameters; the server backend translates what must differ (see sql_dialect.h).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace SQLite {
class Database;
}

namespace driver {

enum class Engine { SQLite, PostgreSQL };

// A failure reported by the server. The SQLite backend lets SQLiteCpp's own exceptions through unchanged.
class Error : public std::runtime_error {
public:
    enum class Kind { Other, Constraint, Busy, ConnectionLost };
    Error(const std::string& what, Kind kind, std::string sql_state = {})
        : std::runtime_error(what), m_kind(kind), m_sql_state(std::move(sql_state)) {}
    Kind kind() const { return m_kind; }
    const std::string& sql_state() const { return m_sql_state; }

private:
    Kind m_kind;
    std::string m_sql_state;
};

// What a failure's text adds when a connection was lost during a write: the truth about the write.
inline constexpr const char* NOTHING_SAVED_TEXT = " Nothing was saved.";
inline constexpr const char* OUTCOME_UNKNOWN_TEXT =
    " Whether the last change was saved is not known: check it before making it again.";

// What a test makes the next COMMIT meet, to prove that the store reports a write's true outcome.
enum class Fault {
    None,
    // The server commits, the answer is lost on the way back; the server can still be asked.
    CommitAnswerLost,
    // The same, and the server cannot be asked either (it is gone for now): the outcome is unknown.
    CommitAnswerLostServerGone,
    // The connection breaks before COMMIT is sent: the server ends the transaction.
    BrokenBeforeCommit,
};

// One column of a statement's current row (or a value kept from one).
class StatementBackend;
class Column {
public:
    Column(const StatementBackend* statement, int index) : m_statement(statement), m_index(index) {}
    bool isNull() const;
    bool isInteger() const;
    bool isFloat() const;
    int64_t getInt64() const;
    int getInt() const { return static_cast<int>(getInt64()); }
    double getDouble() const;
    std::string getString() const;

private:
    const StatementBackend* m_statement;
    int m_index;
};

// A value read on its own (execAndGet): kept after its statement is gone.
class Value {
public:
    using Data = std::variant<std::monostate, int64_t, double, std::string>;
    explicit Value(Data data) : m_data(std::move(data)) {}
    bool isNull() const { return std::holds_alternative<std::monostate>(m_data); }
    int64_t getInt64() const;
    int getInt() const { return static_cast<int>(getInt64()); }
    double getDouble() const;
    std::string getString() const;

private:
    Data m_data;
};

class StatementBackend {
public:
    virtual ~StatementBackend() = default;
    virtual void bind_int(int index, int64_t value) = 0;
    virtual void bind_real(int index, double value) = 0;
    virtual void bind_text(int index, const std::string& value) = 0;
    virtual void bind_null(int index) = 0;
    virtual bool step() = 0;
    virtual int exec() = 0;
    virtual void reset() = 0;
    virtual int column_count() const = 0;
    virtual std::string column_name(int index) const = 0;
    virtual bool is_null(int index) const = 0;
    virtual bool is_integer(int index) const = 0;
    virtual bool is_float(int index) const = 0;
    virtual int64_t get_int64(int index) const = 0;
    virtual double get_double(int index) const = 0;
    virtual std::string get_string(int index) const = 0;
};

// What other connections to the same server database committed, as their notes tell it: for each area
// ("invoices", "clients", "settings", ...) the number of its records that were written.
struct ChangeNotes {
    std::map<std::string, int64_t> areas;
    // Notes may have been missed (the listening connection was lost and made again): anything may have
    // changed.
    bool missed = false;
    bool empty() const { return areas.empty() && !missed; }
};

// A connection of its own that hears the notes every committed write of another copy sends. Reading
// never blocks and never throws; a lost server is tried again at the next read.
class ChangeListener {
public:
    virtual ~ChangeListener() = default;
    // The socket that becomes readable when a note may have arrived; -1 while there is no connection.
    virtual int socket() const = 0;
    // The notes received since the last call, without this connection's own copy's.
    virtual ChangeNotes take() = 0;
};

class ConnectionBackend {
public:
    virtual ~ConnectionBackend() = default;
    virtual Engine engine() const = 0;
    virtual int exec(const std::string& sql) = 0;
    virtual std::unique_ptr<StatementBackend> prepare(const std::string& sql) = 0;
    virtual int64_t last_insert_id() = 0;
    virtual bool in_transaction() const = 0;
    virtual bool table_exists(const std::string& table) = 0;
    virtual SQLite::Database* sqlite() { return nullptr; }
    // Test seam: the next COMMIT meets `fault`. False when this engine cannot meet it.
    virtual bool inject_fault(Fault fault) {
        (void)fault;
        return false;
    }
    // A listener for the notes of other copies' writes; nullptr for an engine without notes (a file).
    virtual std::unique_ptr<ChangeListener> listen() { return nullptr; }
};

// One open connection to either engine.
class Database {
public:
    explicit Database(std::unique_ptr<ConnectionBackend> backend) : m_backend(std::move(backend)) {}

    Engine engine() const { return m_backend->engine(); }
    bool is_server() const { return engine() == Engine::PostgreSQL; }
    // Runs statements without results; returns the rows changed by the last one.
    int exec(const std::string& sql) { return m_backend->exec(sql); }
    // exec() that reports a failure as false. On the server a failure inside a transaction is confined to a
    // savepoint, so the transaction goes on as SQLite's would.
    bool tryExec(const std::string& sql);
    // The first column of the first row; throws when there is no row.
    Value execAndGet(const std::string& sql);
    bool tableExists(const std::string& table) { return m_backend->table_exists(table); }
    // The id the last INSERT of an identity (AUTOINCREMENT) row received.
    int64_t getLastInsertRowid() { return m_backend->last_insert_id(); }
    // Whether a transaction is open (SQLite: not in autocommit mode; the server: not idle).
    bool in_transaction() const { return m_backend->in_transaction(); }
    // The SQLite connection underneath, for the file's own services; nullptr on a server.
    SQLite::Database* sqlite() { return m_backend->sqlite(); }
    // On a server, a connection of its own that hears what other copies commit (see ChangeListener).
    std::unique_ptr<ChangeListener> listen() { return m_backend->listen(); }
    ConnectionBackend& backend() { return *m_backend; }
    // Test seam: the next COMMIT meets `fault`; false when this engine cannot simulate it.
    bool inject_fault(Fault fault) { return m_backend->inject_fault(fault); }

private:
    std::unique_ptr<ConnectionBackend> m_backend;
};

class Statement {
public:
    Statement(Database& db, const std::string& sql) : m_backend(db.backend().prepare(sql)) {}

    void bind(int index, int64_t value) { m_backend->bind_int(index, value); }
    void bind(int index, int value) { m_backend->bind_int(index, value); }
    void bind(int index, long long value) { m_backend->bind_int(index, static_cast<int64_t>(value)); }
    void bind(int index, unsigned value) { m_backend->bind_int(index, value); }
    void bind(int index, bool value) { m_backend->bind_int(index, value ? 1 : 0); }
    void bind(int index, double value) { m_backend->bind_real(index, value); }
    void bind(int index, const std::string& value) { m_backend->bind_text(index, value); }
    void bind(int index, const char* value) { m_backend->bind_text(index, value); }
    void bind(int index) { m_backend->bind_null(index); }

    // Moves to the next row; false when there is none.
    bool executeStep() { return m_backend->step(); }
    // Runs a statement without results; returns the rows it changed.
    int exec() { return m_backend->exec(); }
    // Makes the statement ready to run again with new bindings.
    void reset() { m_backend->reset(); }

    Column getColumn(int index) const { return Column(m_backend.get(), index); }
    int getColumnCount() const { return m_backend->column_count(); }
    std::string getColumnName(int index) const { return m_backend->column_name(index); }
    bool isColumnNull(int index) const { return m_backend->is_null(index); }

private:
    std::unique_ptr<StatementBackend> m_backend;
};

// Opens a SQLite file (created when missing), waiting up to busy_ms for a lock on every statement.
std::unique_ptr<Database> open_sqlite(const std::string& path, int busy_ms);
// Connects to a server by a libpq URI or key=value string; throws Error with libpq's reason.
// `password` (asked at start, kept in memory only) is used when the server asks for one.
std::unique_ptr<Database> open_postgresql(const std::string& url,
                                          const std::optional<std::string>& password = std::nullopt);

// Whether the server at `url` refused the connection only for want of a password.
bool server_needs_password(const std::string& url);

// Whether `location` names a server (a postgresql:// URI or libpq's key=value form) rather than a file.
bool is_server_location(const std::string& location);
// `location` fit to be shown: a URI's or key=value password removed.
std::string display_location(const std::string& location);

} // namespace driver
