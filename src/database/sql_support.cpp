/*
 * Waits for locks held by other copies, runs writes as transactions or savepoints, and converts
 * loosely typed values for statements. The BusyWait registered for a connection ties the waiting
 * to the writing: a WriteTransaction looks it up and counts itself in open_writes, and the waiting
 * code takes its limits and its notice from there. On SQLite the engine calls back into the wait;
 * on a server a loop retries an advisory lock. Register the BusyWait before opening a transaction,
 * because the transaction keeps the pointer it found at its start.
 */
#include "database/sql_support.h"

#include "database/sql_dialect.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace sql {

namespace {

// A save that waits no longer than this is not worth a word in the status bar.
constexpr auto NOTICE_AFTER = std::chrono::milliseconds(300);

// Guards the map only; the BusyWait objects it points to are read and changed without it.
std::mutex g_waits_mutex;
std::unordered_map<const void*, BusyWait*> g_waits;

BusyWait* wait_of(const void* db) {
    std::lock_guard lock(g_waits_mutex);
    const auto found = g_waits.find(db);
    return found == g_waits.end() ? nullptr : found->second;
}

// SQLite passes the number of earlier calls for the same lock. Returning 0 gives up, so the
// statement fails with SQLITE_BUSY; 1 makes SQLite try again.
int busy_handler(void* arg, int count) {
    auto* wait = static_cast<BusyWait*>(arg);
    const auto now = std::chrono::steady_clock::now();
    // Only the count arrives from SQLite, so the start time has to survive between calls; count 0
    // marks a new wait and resets it.
    static thread_local std::chrono::steady_clock::time_point started;
    if (count == 0) {
        started = now;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - started);
    const int limit = wait->open_writes > 0 ? wait->write_ms : wait->read_ms;
    if (waited.count() >= limit) {
        return 0;
    }
    // Setting noticed first keeps it to one notice until _end clears the flag. The callback runs
    // inside a SQLite call, so it must not use this connection.
    if (wait->open_writes > 0 && !wait->noticed && waited >= NOTICE_AFTER && wait->notice) {
        wait->noticed = true;
        wait->notice(true);
    }
    // Short steps first, so a lock held for a moment costs a moment.
    static constexpr int STEPS_MS[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    const int step = STEPS_MS[std::min<size_t>(static_cast<size_t>(count), std::size(STEPS_MS) - 1)];
    // The last sleep is cut to the time left: at 29950 ms of a 30000 ms limit, the 100 ms step
    // becomes 50.
    sqlite3_sleep(std::min<int>(step, limit - static_cast<int>(waited.count())));
    return 1;
}

} // namespace

void install_busy_wait(Database& connection, BusyWait* wait) {
    {
        std::lock_guard lock(g_waits_mutex);
        if (wait != nullptr) {
            g_waits[&connection] = wait;
        } else {
            g_waits.erase(&connection);
        }
    }
    // A server connection has no SQLite handle; its entry in the map is enough, since
    // wait_for_lock receives the BusyWait from there.
    if (connection.sqlite() == nullptr) {
        return;
    }
    sqlite3* db = connection.sqlite()->getHandle();
    if (wait != nullptr) {
        sqlite3_busy_handler(db, busy_handler, wait);
    } else {
        sqlite3_busy_handler(db, nullptr, nullptr);
    }
}

std::string save_failure(const std::string& prefix, const std::exception& e) {
    const auto* sqlite_error = dynamic_cast<const SQLite::Exception*>(&e);
    // The low byte is the primary code, so extended forms match too: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff is 5, SQLITE_BUSY.
    if (sqlite_error != nullptr && (sqlite_error->getErrorCode() & 0xff) == SQLITE_BUSY) {
        return BUSY_SAVE_TEXT;
    }
    if (const auto* server_error = dynamic_cast<const driver::Error*>(&e)) {
        if (server_error->kind() == driver::Error::Kind::Busy) {
            return BUSY_SAVE_TEXT;
        }
        // The loss says it all: what was being saved is the operation the user just asked for.
        if (server_error->kind() == driver::Error::Kind::ConnectionLost) {
            return e.what();
        }
    }
    return prefix + e.what();
}

WriteTransaction::WriteTransaction(Database& db, bool serial)
    : m_db(db), m_wait(wait_of(&db)), m_nested(db.in_transaction()) {
    // Counted before BEGIN IMMEDIATE runs, because that statement may already wait and
    // busy_handler must then apply write_ms, not read_ms.
    if (m_wait != nullptr) {
        ++m_wait->open_writes;
    }
    try {
        if (m_nested) {
            // The fixed name works at any depth, since RELEASE and ROLLBACK TO act on the most
            // recent savepoint with that name.
            m_db.exec("SAVEPOINT varnaby_nested");
        } else {
            m_db.exec(m_db.is_server() ? "BEGIN" : "BEGIN IMMEDIATE");
            if (serial) {
                take_serial_lock();
            }
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the transaction and the
        // open_writes count are undone here.
        if (!m_nested) {
            rollback_if_open(m_db);
        }
        _end();
        throw;
    }
}

WriteTransaction::~WriteTransaction() {
    if (m_finished) {
        return;
    }
    if (!m_nested) {
        rollback_if_open(m_db);
    } else if (m_db.in_transaction()) {
        // Undoes this part only; the enclosing transaction decides about the rest.
        try {
            m_db.exec("ROLLBACK TO varnaby_nested");
            // ROLLBACK TO undoes the writes but leaves the savepoint in place; RELEASE removes it.
            m_db.exec("RELEASE varnaby_nested");
        } catch (const std::exception&) {
            // The enclosing transaction fails as a whole then.
        }
    }
    _end();
}

namespace {

// The server's counterpart of SQLite's busy handler: an advisory lock is tried in short steps until the
// save wait is over, and a wait that lasts is told to the window as it is for a file. A holder that stopped
// (asleep, frozen) loses its locks when the server ends its idle transaction, well within the save wait.
void wait_for_lock(Database& db, BusyWait* wait, const std::string& try_sql, std::optional<int64_t> key) {
    // With no BusyWait registered, the default save limit of 30000 ms applies.
    const int wait_ms = wait != nullptr ? wait->write_ms : BusyWait{}.write_ms;
    Statement attempt(db, try_sql);
    const auto started = std::chrono::steady_clock::now();
    for (int count = 0;; ++count) {
        if (key) {
            attempt.bind(1, *key);
        }
        const bool taken = attempt.executeStep() && attempt.getColumn(0).getInt64() != 0;
        // Reset before returning as well as before the next try, so the statement can be bound and
        // run again.
        attempt.reset();
        if (taken) {
            return;
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        // Checked after the attempt, so the lock is tried at least once even with a limit of 0.
        // The Busy kind lets save_failure show BUSY_SAVE_TEXT.
        if (waited.count() >= wait_ms) {
            throw driver::Error("the database is locked by another copy", driver::Error::Kind::Busy);
        }
        if (wait != nullptr && !wait->noticed && waited >= NOTICE_AFTER && wait->notice) {
            wait->noticed = true;
            wait->notice(true);
        }
        static constexpr int STEPS_MS[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
        const int step = STEPS_MS[std::min<size_t>(static_cast<size_t>(count), std::size(STEPS_MS) - 1)];
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<int64_t>(step, wait_ms - waited.count())));
    }
}

} // namespace

void WriteTransaction::take_serial_lock() {
    if (m_db.is_server()) {
        wait_for_lock(m_db, m_wait, driver::dialect::try_write_lock_sql(), std::nullopt);
    }
}

void lock_invoice(Database& db, int64_t invoice_id) {
    if (db.is_server()) {
        wait_for_lock(db, wait_of(&db), driver::dialect::try_invoice_lock_sql(), invoice_id);
    }
}

void WriteTransaction::_end() {
    m_finished = true;
    if (m_wait == nullptr) {
        return;
    }
    // Only the last open write ends the notice: with a nested transaction inside another, the
    // count goes from 2 to 1 silently, then to 0 with notice(false).
    if (--m_wait->open_writes == 0 && m_wait->noticed) {
        m_wait->noticed = false;
        if (m_wait->notice) {
            m_wait->notice(false);
        }
    }
    // Cleared so that this object cannot lower the shared count twice.
    m_wait = nullptr;
}

void WriteTransaction::commit() {
    if (!m_db.in_transaction()) {
        _end();
        throw std::runtime_error("the transaction was rolled back by the database");
    }
    // If this throws, m_finished is still false and the destructor rolls back.
    m_db.exec(m_nested ? "RELEASE varnaby_nested" : "COMMIT");
    _end();
}

void compact_report_sums(Database& db) {
    // VACUUM FULL rewrites the table under an exclusive lock, so other connections using it wait
    // until it ends.
    db.exec("VACUUM FULL report_sums");
    db.exec("ANALYZE");
}

void rollback_if_open(Database& db) noexcept {
    // After disk full or an I/O error SQLite may have rolled back on its own; a ROLLBACK then would
    // fail, and any further statement would run outside a transaction.
    if (db.in_transaction()) {
        try {
            db.exec("ROLLBACK");
        } catch (const std::exception&) {
            // Nothing is left to undo.
        }
    }
}

bool is_constraint_error(const std::exception& e) {
    const auto* sqlite_error = dynamic_cast<const SQLite::Exception*>(&e);
    if (sqlite_error != nullptr) {
        return sqlite_error->getErrorCode() == SQLITE_CONSTRAINT;
    }
    const auto* server_error = dynamic_cast<const driver::Error*>(&e);
    return server_error != nullptr && server_error->kind() == driver::Error::Kind::Constraint;
}

std::string quoted_list(const std::vector<std::string>& values) {
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += "'" + values[i] + "'";
    }
    return text + "]";
}

void require_finite(double value, const char* field) {
    if (!std::isfinite(value)) {
        throw std::invalid_argument(std::string(field) + " must be a finite number");
    }
}

std::optional<int64_t> parse_whole_number(std::string_view text) {
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars accepts a minus but no plus, hence the stripping above; without this test
        // "+-5" would read as -5.
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects leftovers: "12a" stops at the a and gives no value.
    // 9223372036854775808, one above the int64_t maximum, fails through ec.
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

void bind_value(Statement& st, int index, const SqlValue& value) {
    if (const auto* i = std::get_if<int64_t>(&value)) {
        st.bind(index, *i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        st.bind(index, *d);
    } else if (const auto* s = std::get_if<std::string>(&value)) {
        st.bind(index, *s);
    } else {
        // What remains is the empty alternative, bound as NULL; column_value returns it for NULL,
        // so copied cells keep it.
        st.bind(index);
    }
}

SqlValue column_value(const Column& c) {
    if (c.isNull()) {
        return std::monostate{};
    }
    if (c.isInteger()) {
        return c.getInt64();
    }
    if (c.isFloat()) {
        return c.getDouble();
    }
    // Anything not null, integer or real is read as a string.
    return c.getString();
}

bool column_exists(Database& db, const std::string& table, const std::string& column) {
    // A statement that returns no row still names its columns.
    Statement st(db, "SELECT * FROM " + table + " WHERE 1 = 0");
    st.executeStep();
    for (int i = 0; i < st.getColumnCount(); ++i) {
        // The comparison is exact, so a name differing only in case counts as absent.
        if (st.getColumnName(i) == column) {
            return true;
        }
    }
    return false;
}

} // namespace sql
