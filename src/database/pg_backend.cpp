// The server engine behind the statement layer: libpq, statements translated by the dialect module,
// parameters sent as text for the server to type by their place, results read whole.

#include "database/db_connection.h"
#include "database/sql_dialect.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace driver {

namespace {

constexpr const char* LOST_TEXT = "Lost the connection to the database server: ";

// Type ids of the server's built-in types (pg_type.oid), as the results name them.
constexpr Oid BOOL_OID = 16;
constexpr Oid INT8_OID = 20;
constexpr Oid INT2_OID = 21;
constexpr Oid INT4_OID = 23;
constexpr Oid OID_OID = 26;
constexpr Oid FLOAT4_OID = 700;
constexpr Oid FLOAT8_OID = 701;
constexpr Oid NUMERIC_OID = 1700;

std::string trimmed(const char* text) {
    std::string s = text == nullptr ? "" : text;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

// The channel on which every committed write is told to the other copies. A note reads
// "{schema} {origin} {area}={count};{area}={count}...": the schema keeps two practices in one server
// database apart, the origin lets a copy skip its own notes.
constexpr const char* CHANGE_CHANNEL = "varnaby_changes";
constexpr const char* NOTIFY_SQL = "SELECT pg_notify('varnaby_changes', current_schema() || ' ' || $1)";

// The tables whose writes are told, the area each belongs to, and the column that names the record
// written (an invoice's lines, history, payments and copies count as the invoice).
struct TrackedTable {
    const char* table;
    const char* area;
    const char* key;
};
constexpr TrackedTable TRACKED_TABLES[] = {
    {"invoices", "invoices", "id"},
    {"invoice_items", "invoices", "invoice_id"},
    {"status_history", "invoices", "invoice_id"},
    {"payments", "invoices", "invoice_id"},
    {"invoice_copies", "invoices", "invoice_id"},
    {"invoice_item_copies", "invoices", "invoice_id"},
    {"clients", "clients", "id"},
    {"billing_codes", "billing_codes", "id"},
    {"locations", "locations", "id"},
    {"billing_entities", "billing_entities", "id"},
    {"users", "users", "id"},
    {"settings", "settings", "id"},
    {"email_settings", "settings", "id"},
};

// The tracked table a statement writes (INSERT INTO t, UPDATE t, DELETE FROM t); nullptr for any other.
const TrackedTable* written_table(const std::string& sql) {
    size_t at = 0;
    const auto word = [&]() {
        while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at])) != 0) {
            ++at;
        }
        std::string text;
        while (at < sql.size() &&
               (std::isalnum(static_cast<unsigned char>(sql[at])) != 0 || sql[at] == '_')) {
            text += static_cast<char>(std::tolower(static_cast<unsigned char>(sql[at++])));
        }
        return text;
    };
    const std::string verb = word();
    std::string table;
    if (verb == "insert" || verb == "delete") {
        if (word() != (verb == "insert" ? "into" : "from")) {
            return nullptr;
        }
        table = word();
    } else if (verb == "update") {
        table = word();
    } else {
        return nullptr;
    }
    for (const TrackedTable& tracked : TRACKED_TABLES) {
        if (table == tracked.table) {
            return &tracked;
        }
    }
    return nullptr;
}

// `sql` made to return the key of every row it writes, so that a note counts records, not statements.
std::string returning_key(std::string sql, const TrackedTable& table) {
    while (!sql.empty() && (std::isspace(static_cast<unsigned char>(sql.back())) != 0 || sql.back() == ';')) {
        sql.pop_back();
    }
    return sql + " RETURNING " + table.key;
}

// A random text that names one connection's notes.
std::string new_origin() {
    std::random_device random;
    std::uniform_int_distribution<uint64_t> any;
    char buffer[17];
    const auto [end, ec] = std::to_chars(buffer, buffer + 16, any(random) | (uint64_t{1} << 63), 16);
    (void)ec;
    return std::string(buffer, end);
}

std::string field(const PGresult* result, int code) {
    const char* value = PQresultErrorField(result, code);
    return value == nullptr ? "" : value;
}

// A desktop's session: a vanished computer (asleep, frozen, cut off) must not keep a transaction or a lock
// for long, so the server ends a transaction left idle, a wait for a lock gives up after seconds, and
// keep-alives find a dead peer in about half a minute. The URL may set its own keep-alives.
constexpr const char* KEEPALIVE_KEYS[] = {"keepalives", "keepalives_idle", "keepalives_interval",
                                          "keepalives_count", "connect_timeout"};
constexpr const char* KEEPALIVE_VALUES[] = {"1", "10", "5", "3", "10"};
constexpr const char* SESSION_SQL =
    "SET client_min_messages = warning; SET idle_in_transaction_session_timeout = '20s'; "
    "SET lock_timeout = '5s'; SET statement_timeout = '30s'; SET tcp_keepalives_idle = 10; "
    "SET tcp_keepalives_interval = 5; SET tcp_keepalives_count = 3";
// Servers from version 14 on also notice a vanished client while its statement runs.
constexpr const char* CONNECTION_CHECK_SQL = "SET client_connection_check_interval = '5s'";

// A new connection; nullptr when none could be made (`reason` says why).
PGconn* connect_to(const std::string& url, const std::optional<std::string>& password, std::string& reason) {
    std::vector<const char*> keys(std::begin(KEEPALIVE_KEYS), std::end(KEEPALIVE_KEYS));
    std::vector<const char*> values(std::begin(KEEPALIVE_VALUES), std::end(KEEPALIVE_VALUES));
    // After the defaults, so that what the URL says wins.
    keys.insert(keys.end(), {"dbname", "client_encoding"});
    values.insert(values.end(), {url.c_str(), "UTF8"});
    if (password) {
        keys.push_back("password");
        values.push_back(password->c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
        reason = conn == nullptr ? "out of memory" : trimmed(PQerrorMessage(conn));
        PQfinish(conn);
        return nullptr;
    }
    return conn;
}

// Whether a connection that waits for no answer has heard from the server: an idle session is sent
// nothing but its end (a restart, a failover, a timeout), so anything to read means it is gone.
bool ended_while_idle(PGconn* conn) {
    pollfd fd{PQsocket(conn), POLLIN, 0};
    return fd.fd < 0 || poll(&fd, 1, 0) != 0;
}

// A read that may run again on a fresh connection: it changes nothing.
bool is_plain_read(const std::string& sql) {
    size_t at = 0;
    while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at])) != 0) {
        ++at;
    }
    return sql.compare(at, 6, "SELECT") == 0 && sql.find("pg_notify") == std::string::npos &&
           sql.find("nextval") == std::string::npos;
}

class PgConnection;

class PgStatement final : public StatementBackend {
public:
    PgStatement(PgConnection& connection, const std::string& sql);
    ~PgStatement() override {
        clear();
        PQclear(m_description);
    }

    void bind_int(int index, int64_t value) override { set(index, std::to_string(value)); }
    void bind_real(int index, double value) override {
        char buffer[64];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        (void)ec;
        set(index, std::string(buffer, end));
    }
    void bind_text(int index, const std::string& value) override {
        // Parameters travel as C strings: a NUL would silently cut the text short.
        if (value.find('\0') != std::string::npos) {
            throw Error("text with a NUL character cannot be stored on the database server",
                        Error::Kind::Other);
        }
        set(index, value);
    }
    void bind_null(int index) override {
        check_index(index);
        m_values[static_cast<size_t>(index - 1)].reset();
    }
    bool step() override {
        if (m_result == nullptr) {
            run();
            m_row = 0;
        } else {
            ++m_row;
        }
        return m_row < PQntuples(m_result);
    }
    int exec() override {
        clear();
        run(true);
        const char* changed = PQcmdTuples(m_result);
        const int count = changed == nullptr || *changed == '\0' ? 0 : std::atoi(changed);
        clear();
        return count;
    }
    void reset() override { clear(); }
    int column_count() const override { return PQnfields(columns()); }
    std::string column_name(int index) const override { return PQfname(columns(), index); }
    bool is_null(int index) const override { return PQgetisnull(m_result, m_row, index) == 1; }
    bool is_integer(int index) const override {
        if (is_null(index)) {
            return false;
        }
        const Oid type = PQftype(m_result, index);
        if (type == NUMERIC_OID) {
            return std::strpbrk(PQgetvalue(m_result, m_row, index), ".eE") == nullptr;
        }
        return type == INT8_OID || type == INT4_OID || type == INT2_OID || type == OID_OID ||
               type == BOOL_OID;
    }
    bool is_float(int index) const override {
        if (is_null(index)) {
            return false;
        }
        const Oid type = PQftype(m_result, index);
        return type == FLOAT8_OID || type == FLOAT4_OID || (type == NUMERIC_OID && !is_integer(index));
    }
    int64_t get_int64(int index) const override {
        const char* text = PQgetvalue(m_result, m_row, index);
        if (PQftype(m_result, index) == BOOL_OID) {
            return text[0] == 't' ? 1 : 0;
        }
        const char* end = text + std::strlen(text);
        int64_t value = 0;
        const auto [stop, ec] = std::from_chars(text, end, value);
        if (ec == std::errc() && stop == end) {
            return value;
        }
        // A real converts as SQLite converts it: cut toward zero.
        return static_cast<int64_t>(get_double(index));
    }
    double get_double(int index) const override {
        const char* text = PQgetvalue(m_result, m_row, index);
        if (PQftype(m_result, index) == BOOL_OID) {
            return text[0] == 't' ? 1.0 : 0.0;
        }
        double value = 0.0;
        std::from_chars(text, text + std::strlen(text), value);
        return value;
    }
    std::string get_string(int index) const override {
        return std::string(PQgetvalue(m_result, m_row, index),
                           static_cast<size_t>(PQgetlength(m_result, m_row, index)));
    }

private:
    void check_index(int index) {
        if (index < 1 || index > static_cast<int>(m_values.size())) {
            throw Error("column index out of range", Error::Kind::Other);
        }
    }
    void set(int index, std::string value) {
        check_index(index);
        m_values[static_cast<size_t>(index - 1)] = std::move(value);
    }
    void clear() {
        if (m_result != nullptr) {
            PQclear(m_result);
            m_result = nullptr;
        }
        m_row = -1;
    }
    // `keyed`: a tracked write returns the keys it wrote (exec only; a stepped statement keeps its rows).
    void run(bool keyed = false);
    // The result that names the columns: the last run's, or a description of the statement not yet run,
    // as SQLite tells them after prepare.
    const PGresult* columns() const;

    PgConnection& m_connection;
    std::string m_sql;
    const TrackedTable* m_written = nullptr;
    std::string m_keyed_sql;
    std::vector<std::optional<std::string>> m_values;
    PGresult* m_result = nullptr;
    mutable PGresult* m_description = nullptr;
    int m_row = -1;
};

class PgConnection final : public ConnectionBackend {
public:
    PgConnection(const std::string& url, const std::optional<std::string>& password)
        : m_url(url), m_password(password), m_origin(new_origin()) {
        std::string reason;
        m_conn = connect_to(url, password, reason);
        if (m_conn == nullptr) {
            throw Error(reason, Error::Kind::ConnectionLost);
        }
        session_setup();
    }
    ~PgConnection() override { PQfinish(m_conn); }

    Engine engine() const override { return Engine::PostgreSQL; }

    int exec(const std::string& sql) override {
        if (m_lost_in_transaction && is_rollback(sql)) {
            // The server ended the transaction with the connection; there is nothing left to undo.
            m_lost_in_transaction = false;
            m_written.clear();
            return 0;
        }
        if (sql.rfind("COMMIT", 0) == 0 && in_transaction()) {
            // Inside the transaction, so that the note goes out exactly when the writes it tells of do.
            send_note();
            commit();
            return 0;
        }
        const std::string server_sql = dialect::to_server_sql(sql);
        PGresult* result = write(server_sql, {}, 0, written_table(server_sql), false);
        if (sql.rfind("BEGIN", 0) == 0 || sql == "ROLLBACK") {
            m_written.clear();
        }
        const char* changed = PQcmdTuples(result);
        const int count = changed == nullptr || *changed == '\0' ? 0 : std::atoi(changed);
        PQclear(result);
        return count;
    }

    std::unique_ptr<StatementBackend> prepare(const std::string& sql) override {
        return std::make_unique<PgStatement>(*this, sql);
    }

    int64_t last_insert_id() override {
        PGresult* result = execute("SELECT lastval()", {}, 0);
        const int64_t id = std::strtoll(PQgetvalue(result, 0, 0), nullptr, 10);
        PQclear(result);
        return id;
    }

    bool in_transaction() const override {
        // A broken connection answers "unknown": that is no open transaction unless one was lost with it,
        // or the next write would take itself for a nested one and send a savepoint to the new connection.
        const PGTransactionStatusType status = PQtransactionStatus(m_conn);
        return m_lost_in_transaction || (status != PQTRANS_IDLE && status != PQTRANS_UNKNOWN);
    }

    std::unique_ptr<ChangeListener> listen() override;

    bool inject_fault(Fault fault) override {
        m_fault = fault;
        return true;
    }

    // Runs a statement as execute does and notes what a tracked write wrote; `keyed` when the statement
    // returns the written keys. A tracked write outside a transaction gets one of its own, so that its
    // note is sent with it.
    PGresult* write(const std::string& sql, const char* const* values, int count, const TrackedTable* table,
                    bool keyed) {
        if (table == nullptr) {
            return execute(sql, values, count);
        }
        const bool own_transaction = !in_transaction();
        if (own_transaction) {
            PQclear(execute("BEGIN", {}, 0));
        }
        PGresult* result = nullptr;
        try {
            result = execute(sql, values, count);
            note(*table, result, keyed);
            if (own_transaction) {
                send_note();
                PQclear(execute("COMMIT", {}, 0));
            }
        } catch (...) {
            PQclear(result);
            if (own_transaction) {
                m_written.clear();
                if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_IDLE) {
                    PQclear(PQexec(m_conn, "ROLLBACK"));
                }
                m_lost_in_transaction = false;
            }
            throw;
        }
        return result;
    }

    bool table_exists(const std::string& table) override {
        const char* values[] = {table.c_str()};
        PGresult* result = execute("SELECT to_regclass($1) IS NOT NULL", values, 1);
        const bool exists = PQgetvalue(result, 0, 0)[0] == 't';
        PQclear(result);
        return exists;
    }

    // Runs server text with its parameters; throws Error for a failure, with SQLite's wording for a
    // refused constraint, and the loss text when the connection went away.
    PGresult* execute(const std::string& sql, const char* const* values, int count) {
        if (m_lost_in_transaction) {
            throw Error(LOST_TEXT + m_lost_reason, Error::Kind::ConnectionLost);
        }
        // Outside a transaction a connection that the server ended while it sat idle is made again before
        // anything is sent, so that the first operation after a restart does not fail.
        if (PQstatus(m_conn) != CONNECTION_OK ||
            (PQtransactionStatus(m_conn) == PQTRANS_IDLE && ended_while_idle(m_conn))) {
            reconnect();
        }
        const bool in_transaction_before = PQtransactionStatus(m_conn) != PQTRANS_IDLE;
        PGresult* result = send(sql, values, count);
        if (PQstatus(m_conn) != CONNECTION_OK && !in_transaction_before &&
            (is_plain_read(sql) || sql == "BEGIN")) {
            // A read, or the start of a transaction, changed nothing: it runs once more on a fresh
            // connection. A write whose fate is unknown is never sent twice.
            PQclear(result);
            reconnect();
            result = send(sql, values, count);
        }
        const ExecStatusType status = result == nullptr ? PGRES_FATAL_ERROR : PQresultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            return result;
        }
        if (PQstatus(m_conn) != CONNECTION_OK) {
            const std::string reason = trimmed(PQerrorMessage(m_conn));
            PQclear(result);
            if (in_transaction_before) {
                m_lost_in_transaction = true;
                m_lost_reason = reason;
                if (sql != "COMMIT") {
                    // The server ends a transaction with its connection: none of it was kept.
                    throw Error(LOST_TEXT + reason + "." + NOTHING_SAVED_TEXT, Error::Kind::ConnectionLost);
                }
            }
            throw Error(LOST_TEXT + reason, Error::Kind::ConnectionLost);
        }
        const std::string state = field(result, PG_DIAG_SQLSTATE);
        std::string text = dialect::constraint_text(
            state, field(result, PG_DIAG_TABLE_NAME), field(result, PG_DIAG_COLUMN_NAME),
            field(result, PG_DIAG_CONSTRAINT_NAME),
            field(result, state == "42P01" ? PG_DIAG_MESSAGE_PRIMARY : PG_DIAG_MESSAGE_DETAIL));
        if (text.empty()) {
            text = field(result, PG_DIAG_MESSAGE_PRIMARY);
        }
        PQclear(result);
        Error::Kind kind = Error::Kind::Other;
        if (state.rfind("23", 0) == 0) {
            kind = Error::Kind::Constraint;
        } else if (state == "55P03" || state == "40P01" || state == "40001") {
            kind = Error::Kind::Busy;
        } else if (state.rfind("08", 0) == 0 || state == "57P01") {
            kind = Error::Kind::ConnectionLost;
            text = LOST_TEXT + text;
        }
        throw Error(text, kind, state);
    }

    PGresult* describe(const std::string& sql) {
        PGresult* prepared = PQprepare(m_conn, "", sql.c_str(), 0, nullptr);
        PQclear(prepared);
        return PQdescribePrepared(m_conn, "");
    }

private:
    struct Written {
        std::set<int64_t> keys;
        int64_t unkeyed = 0;
    };

    void note(const TrackedTable& table, const PGresult* result, bool keyed) {
        Written& written = m_written[table.area];
        if (!keyed) {
            const char* changed = PQcmdTuples(const_cast<PGresult*>(result));
            written.unkeyed += changed == nullptr || *changed == '\0' ? 0 : std::atoll(changed);
            return;
        }
        for (int row = 0; row < PQntuples(result); ++row) {
            if (PQgetisnull(result, row, 0) == 0) {
                written.keys.insert(std::strtoll(PQgetvalue(result, row, 0), nullptr, 10));
            }
        }
    }

    // Tells the other copies what this transaction wrote; nothing when it wrote nothing they list.
    void send_note() {
        std::string text = m_origin + " ";
        bool any = false;
        for (const auto& [area, written] : m_written) {
            const int64_t count = static_cast<int64_t>(written.keys.size()) + written.unkeyed;
            if (count > 0) {
                text += (any ? ";" : "") + area + "=" + std::to_string(count);
                any = true;
            }
        }
        m_written.clear();
        if (any) {
            const char* values[] = {text.c_str()};
            PQclear(execute(NOTIFY_SQL, values, 1));
        }
    }

    PGresult* send(const std::string& sql, const char* const* values, int count) {
        // Without parameters several statements may be sent at once, as SQLite's exec takes them.
        return count == 0 ? PQexec(m_conn, sql.c_str())
                          : PQexecParams(m_conn, sql.c_str(), count, nullptr, values, nullptr, nullptr, 0);
    }

    void reconnect() {
        PQreset(m_conn);
        if (PQstatus(m_conn) != CONNECTION_OK) {
            throw Error(LOST_TEXT + trimmed(PQerrorMessage(m_conn)), Error::Kind::ConnectionLost);
        }
        session_setup();
    }

    // COMMIT, and when the answer is lost, the truth about it before anything is reported: the server is
    // asked on a fresh connection about the transaction id read before. Returns when it committed; throws
    // a loss that says "nothing was saved" when it did not, or that the outcome is unknown.
    void commit() {
        const Fault fault = std::exchange(m_fault, Fault::None);
        PGresult* id = execute("SELECT txid_current()", {}, 0);
        const std::string txid = PQgetvalue(id, 0, 0);
        PQclear(id);
        const int backend = PQbackendPID(m_conn);
        if (fault == Fault::BrokenBeforeCommit) {
            shutdown(PQsocket(m_conn), SHUT_RDWR);
        }
        std::string reason;
        try {
            PQclear(execute("COMMIT", {}, 0));
            if (fault == Fault::None) {
                return;
            }
            // The seam: the server committed, and this copy is made to lose the answer.
            shutdown(PQsocket(m_conn), SHUT_RDWR);
            reason = "server closed the connection unexpectedly";
        } catch (const Error& e) {
            if (e.kind() != Error::Kind::ConnectionLost) {
                throw;
            }
            reason =
                m_lost_reason.empty() ? std::string(e.what()).substr(std::strlen(LOST_TEXT)) : m_lost_reason;
        }
        m_lost_in_transaction = false;
        m_lost_reason.clear();
        const std::string outcome =
            fault == Fault::CommitAnswerLostServerGone ? std::string() : transaction_outcome(txid, backend);
        if (outcome == "committed") {
            return;
        }
        throw Error(LOST_TEXT + reason + "." +
                        (outcome == "aborted" ? NOTHING_SAVED_TEXT : OUTCOME_UNKNOWN_TEXT),
                    Error::Kind::ConnectionLost);
    }

    // "committed", "aborted", or empty when the server cannot tell (unreachable, or the id is unknown to
    // it, as on a standby promoted before it heard of the transaction).
    std::string transaction_outcome(const std::string& txid, int backend) const {
        std::string reason;
        PGconn* conn = connect_to(m_url, m_password, reason);
        if (conn == nullptr) {
            return {};
        }
        const char* values[] = {txid.c_str()};
        std::string outcome;
        const auto started = std::chrono::steady_clock::now();
        for (int attempt = 0;; ++attempt) {
            PGresult* result =
                PQexecParams(conn, "SELECT txid_status($1::bigint)", 1, nullptr, values, nullptr, nullptr, 0);
            const bool read = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1 &&
                              PQgetisnull(result, 0, 0) == 0;
            outcome = read ? PQgetvalue(result, 0, 0) : "";
            PQclear(result);
            if (outcome != "in progress" ||
                std::chrono::steady_clock::now() - started > std::chrono::seconds(5)) {
                break;
            }
            // Its session has not yet heard that this copy is gone: end it, so that the answer is final.
            if (attempt == 0 && backend != 0) {
                const std::string pid = std::to_string(backend);
                const char* pids[] = {pid.c_str()};
                PQclear(PQexecParams(conn, "SELECT pg_terminate_backend($1::integer)", 1, nullptr, pids,
                                     nullptr, nullptr, 0));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        PQfinish(conn);
        return outcome == "committed" || outcome == "aborted" ? outcome : std::string();
    }

    static bool is_rollback(const std::string& sql) {
        return sql.rfind("ROLLBACK", 0) == 0 || sql.rfind("RELEASE", 0) == 0;
    }

    void session_setup() {
        PQsetNoticeProcessor(
            m_conn, [](void*, const char*) {}, nullptr);
        PQclear(PQexec(m_conn, SESSION_SQL));
        PQclear(PQexec(m_conn, CONNECTION_CHECK_SQL));
    }

    std::string m_url;
    std::optional<std::string> m_password;
    std::string m_origin;
    std::map<std::string, Written> m_written;
    PGconn* m_conn = nullptr;
    bool m_lost_in_transaction = false;
    std::string m_lost_reason;
    Fault m_fault = Fault::None;
};

// Its own connection, which LISTENs and is only ever read without waiting.
class PgListener final : public ChangeListener {
public:
    PgListener(std::string url, std::optional<std::string> password, std::string origin)
        : m_url(std::move(url)), m_password(std::move(password)), m_origin(std::move(origin)) {
        connect();
    }
    ~PgListener() override { PQfinish(m_conn); }

    int socket() const override { return m_conn == nullptr ? -1 : PQsocket(m_conn); }

    ChangeNotes take() override {
        ChangeNotes notes;
        if (m_conn == nullptr || PQstatus(m_conn) != CONNECTION_OK) {
            // Whatever was written while the server was out of reach has not been told: say so once the
            // listener hears again.
            if (!connect()) {
                return notes;
            }
            notes.missed = true;
        }
        if (PQconsumeInput(m_conn) == 0) {
            PQfinish(m_conn);
            m_conn = nullptr;
            return notes;
        }
        while (PGnotify* notify = PQnotifies(m_conn)) {
            read_note(notify->extra == nullptr ? "" : notify->extra, notes);
            PQfreemem(notify);
        }
        return notes;
    }

private:
    bool connect() {
        PQfinish(m_conn);
        std::string reason;
        m_conn = connect_to(m_url, m_password, reason);
        if (m_conn == nullptr) {
            return false;
        }
        PGresult* schema = PQexec(m_conn, "SELECT current_schema()");
        const bool read = PQresultStatus(schema) == PGRES_TUPLES_OK && PQntuples(schema) == 1;
        m_schema = read ? PQgetvalue(schema, 0, 0) : "";
        PQclear(schema);
        PGresult* listen = PQexec(m_conn, (std::string("LISTEN ") + CHANGE_CHANNEL).c_str());
        const bool listening = PQresultStatus(listen) == PGRES_COMMAND_OK;
        PQclear(listen);
        if (!read || !listening) {
            PQfinish(m_conn);
            m_conn = nullptr;
            return false;
        }
        PQsetnonblocking(m_conn, 1);
        return true;
    }

    // "{schema} {origin} {area}={count};..." of another copy of the same schema adds to `notes`.
    void read_note(const std::string& text, ChangeNotes& notes) const {
        const size_t first = text.find(' ');
        const size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
        if (second == std::string::npos || text.compare(0, first, m_schema) != 0 ||
            first != m_schema.size() || text.compare(first + 1, second - first - 1, m_origin) == 0) {
            return;
        }
        size_t at = second + 1;
        while (at < text.size()) {
            size_t end = text.find(';', at);
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::string part = text.substr(at, end - at);
            const size_t equals = part.find('=');
            if (equals != std::string::npos) {
                int64_t count = 0;
                const char* digits = part.data() + equals + 1;
                std::from_chars(digits, part.data() + part.size(), count);
                notes.areas[part.substr(0, equals)] += count;
            }
            at = end + 1;
        }
    }

    std::string m_url;
    std::optional<std::string> m_password;
    std::string m_origin;
    std::string m_schema;
    PGconn* m_conn = nullptr;
};

std::unique_ptr<ChangeListener> PgConnection::listen() {
    return std::make_unique<PgListener>(m_url, m_password, m_origin);
}

PgStatement::PgStatement(PgConnection& connection, const std::string& sql) : m_connection(connection) {
    int parameters = 0;
    m_sql = dialect::to_server_sql(sql, &parameters);
    m_values.resize(static_cast<size_t>(parameters));
    m_written = written_table(m_sql);
    if (m_written != nullptr) {
        m_keyed_sql = returning_key(m_sql, *m_written);
    }
}

void PgStatement::run(bool keyed) {
    std::vector<const char*> values(m_values.size());
    for (size_t i = 0; i < m_values.size(); ++i) {
        values[i] = m_values[i] ? m_values[i]->c_str() : nullptr;
    }
    keyed = keyed && m_written != nullptr;
    m_result = m_connection.write(keyed ? m_keyed_sql : m_sql, values.data(), static_cast<int>(values.size()),
                                  m_written, keyed);
}

const PGresult* PgStatement::columns() const {
    if (m_result != nullptr) {
        return m_result;
    }
    if (m_description == nullptr) {
        m_description = m_connection.describe(m_sql);
    }
    return m_description;
}

} // namespace

bool server_needs_password(const std::string& url) {
    const char* keys[] = {"dbname", nullptr};
    const char* values[] = {url.c_str(), nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    const bool needs =
        conn != nullptr && PQstatus(conn) != CONNECTION_OK && PQconnectionNeedsPassword(conn) == 1;
    PQfinish(conn);
    return needs;
}

std::unique_ptr<Database> open_postgresql(const std::string& url,
                                          const std::optional<std::string>& password) {
    return std::make_unique<Database>(std::make_unique<PgConnection>(url, password));
}

} // namespace driver
