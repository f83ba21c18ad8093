#pragma once

// Internal helpers of DatabaseManager's translation units: the write transaction, optional binds and reads,
// and whole-number parsing. Not part of the store's interface.

#include "database/db_connection.h"
#include "database/models.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace sql {

using driver::Column;
using driver::Database;
using driver::Statement;

// How a connection waits for another connection's lock (a second running copy of the program). A read waits
// up to read_ms; inside a WriteTransaction, a save the user asked for, up to write_ms, and once such a save
// has waited a moment `notice(true)` is called, then `notice(false)` when the transaction ends.
struct BusyWait {
    int read_ms = 5000;
    int write_ms = 30000;
    std::function<void(bool waiting)> notice;

    int open_writes = 0;
    bool noticed = false;
};

// Makes `wait` the busy handler of `db`; nullptr removes it. `wait` must outlive the connection's use.
// On a server the save wait bounds how long a write transaction waits for the write lock.
void install_busy_wait(Database& db, BusyWait* wait);

// The text a failed save shows: the sentence for a lock another copy kept, otherwise `prefix` + what().
std::string save_failure(const std::string& prefix, const std::exception& e);

inline constexpr const char* BUSY_SAVE_TEXT =
    "Another copy of Varnaby kept the data busy; nothing was saved. Try again.";

// One BEGIN IMMEDIATE transaction (on a server, a plain one: its rows are locked as it writes them, so that
// two copies writing different records never wait for each other): a second running copy waits for the
// lock (busy timeout) instead of failing midway. Rolled back on destruction unless commit()
// succeeded. Opened inside another one it is a savepoint, so that one store operation can call another and
// both stay one write.
class WriteTransaction {
public:
    // `serial`: also takes the lock that serialises number allocation and layout changes (see
    // take_serial_lock).
    explicit WriteTransaction(Database& db, bool serial = false);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    // Throws when the transaction is no longer open (SQLite rolled it back by itself after disk full or
    // an I/O error): committing then would report success for writes that are gone.
    void commit();

    // Takes the lock on invoice numbers and the layout until the transaction ends, waiting up to the save
    // wait, so that a number found free is still free at the insert. On SQLite the transaction holds the
    // file already.
    void take_serial_lock();

private:
    void _end();

    Database& m_db;
    BusyWait* m_wait = nullptr;
    bool m_nested = false;
    bool m_finished = false;
};

// On a server, takes the lock of one invoice inside the open write transaction, waiting as a save waits
// (see BusyWait): two copies writing one invoice go one after the other, and a holder that stopped is
// waited for until the server ends its transaction. Nothing on SQLite, whose writer holds the file.
void lock_invoice(Database& db, int64_t invoice_id);

// The open connection; an operation on a closed store fails instead of dereferencing nothing.
inline Database& open(const std::unique_ptr<Database>& db) {
    if (!db) {
        throw std::runtime_error("the database connection is closed");
    }
    return *db;
}

// Rolls back the open transaction, if SQLite has not already ended it; never throws.
void rollback_if_open(Database& db) noexcept;

// On a server, rewrites the report sums to the rows they hold and refreshes the planner's statistics. A
// whole practice written in one transaction (a copy, a generated database) leaves every trigger update of
// those sums behind as a dead row version, about 26 for each row kept, which no vacuum of autovacuum's
// kind gives back and which slows every breakdown several times over. Run outside a transaction.
void compact_report_sums(Database& db);

// Whether `e` is a constraint violation (UNIQUE, CHECK, NOT NULL, ...).
bool is_constraint_error(const std::exception& e);

// "['a', 'b', ...]": the fixed lists as the check texts show them.
std::string quoted_list(const std::vector<std::string>& values);

// Whether `table` has `column`, on either engine. `table` is one of the program's own names, never input.
bool column_exists(Database& db, const std::string& table, const std::string& column);

// Throws "{field} must be a finite number" for NaN and the infinities, which SQLite would store as NULL or
// as a value no display can show. Called before a write touches the database.
void require_finite(double value, const char* field);

// Optional whitespace, an optional sign, at least one digit, optional whitespace; no value otherwise or
// on overflow.
std::optional<int64_t> parse_whole_number(std::string_view text);

inline void bind_text_or_null(Statement& st, int index, const std::optional<std::string>& value) {
    if (value) {
        st.bind(index, *value);
    } else {
        st.bind(index);
    }
}

// A loosely typed value (a query's parameter or a copied cell) bound or read as what it holds.
void bind_value(Statement& st, int index, const SqlValue& value);
SqlValue column_value(const Column& c);

inline std::optional<std::string> opt_text(const Column& c) {
    if (c.isNull()) {
        return std::nullopt;
    }
    return c.getString();
}

inline std::optional<int64_t> opt_int(const Column& c) {
    if (c.isNull()) {
        return std::nullopt;
    }
    return c.getInt64();
}

inline std::optional<double> opt_real(const Column& c) {
    if (c.isNull()) {
        return std::nullopt;
    }
    return c.getDouble();
}

} // namespace sql
