#include "database/database_copy.h"

#include "core/logger.h"
#include "core/money.h"
#include "database/database_manager.h"
#include "database/db_connection.h"
#include "database/models.h"
#include "database/sql_support.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace database_copy {

namespace {

constexpr const char* TARGET_HOLDS_DATA =
    "The target database already holds data; copying needs an empty database.";

// Rows read from the source per statement, so that a large table never sits in memory whole.
constexpr int PAGE_ROWS = 2000;
// Parameters per INSERT: many rows per statement, far below both engines' limits.
constexpr size_t PARAMETERS_PER_INSERT = 1000;

// One table of the layout as the copy needs it, read from the layout's own CREATE TABLE statement.
struct TableLayout {
    std::string name;
    std::vector<std::string> columns;
    std::string key;                // the integer primary key, by which rows are paged
    bool identity = false;          // the key is an AUTOINCREMENT (identity) counter
    std::vector<std::string> reals; // amount columns (REAL), whose sums are compared
};

bool is_plain_name(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front())) != 0) {
        return false;
    }
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// The tables in creation order (parents before the tables that refer to them). The names come from the
// program's own layout statements, never from a database, and are checked to be plain words before any
// of them is put into a statement.
const std::vector<TableLayout>& layout() {
    static const std::vector<TableLayout> TABLES = [] {
        static const char* const TYPES[] = {"INTEGER", "TEXT", "REAL", "BOOLEAN", "DATE", "TIMESTAMP"};
        std::vector<TableLayout> tables;
        for (const auto& [name, ddl] : CREATE_TABLES_SQL) {
            // Kept sums are the target's own: its triggers fill them as the invoices and lines arrive.
            if (std::find(DERIVED_TABLES.begin(), DERIVED_TABLES.end(), name) != DERIVED_TABLES.end()) {
                continue;
            }
            TableLayout table;
            table.name = name;
            size_t start = ddl.find('(');
            while (start != std::string::npos && start < ddl.size()) {
                const size_t end = std::min(ddl.find('\n', start + 1), ddl.size());
                const std::string line = ddl.substr(start + 1, end - start - 1);
                start = end;
                size_t first = line.find_first_not_of(" \t");
                if (first == std::string::npos) {
                    continue;
                }
                const size_t name_end = line.find_first_of(" \t", first);
                if (name_end == std::string::npos) {
                    continue;
                }
                const size_t type_start = line.find_first_not_of(" \t", name_end);
                const size_t type_end = line.find_first_of(" \t,", type_start);
                const std::string type = line.substr(type_start, type_end - type_start);
                if (std::find(std::begin(TYPES), std::end(TYPES), type) == std::end(TYPES)) {
                    continue; // FOREIGN KEY, CHECK and other table constraints
                }
                const std::string column = line.substr(first, name_end - first);
                table.columns.push_back(column);
                if (line.find("PRIMARY KEY") != std::string::npos) {
                    table.key = column;
                    table.identity = line.find("AUTOINCREMENT") != std::string::npos;
                }
                if (type == "REAL") {
                    table.reals.push_back(column);
                }
            }
            const bool plain = is_plain_name(table.name) &&
                               std::all_of(table.columns.begin(), table.columns.end(), is_plain_name);
            if (!plain || table.key.empty()) {
                throw std::logic_error("the layout of table " + name + " cannot be copied");
            }
            tables.push_back(std::move(table));
        }
        return tables;
    }();
    return TABLES;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// Calls `take` with every row of `columns` of the table (the key first), in key order, a page at a time.
template <typename Take>
void for_each_row(driver::Database& db, const TableLayout& table, const std::vector<std::string>& columns,
                  Take take) {
    std::vector<std::string> selected = {table.key};
    selected.insert(selected.end(), columns.begin(), columns.end());
    driver::Statement page(db, "SELECT " + joined(selected) + " FROM " + table.name + " WHERE " + table.key +
                                   " > ? ORDER BY " + table.key + " LIMIT " + std::to_string(PAGE_ROWS));
    int64_t after = std::numeric_limits<int64_t>::min();
    for (;;) {
        page.bind(1, after);
        int rows = 0;
        while (page.executeStep()) {
            ++rows;
            after = page.getColumn(0).getInt64();
            take(page);
        }
        page.reset();
        if (rows < PAGE_ROWS) {
            return;
        }
    }
}

// A sum that does not depend on how large the values are (Neumaier's compensated sum); both sides add
// the same values in the same order, so equal data gives equal sums to the last bit.
class Sum {
public:
    void add(double value) {
        const double t = m_sum + value;
        m_compensation += std::fabs(m_sum) >= std::fabs(value) ? (m_sum - t) + value : (value - t) + m_sum;
        m_sum = t;
    }
    double value() const { return m_sum + m_compensation; }

private:
    double m_sum = 0;
    double m_compensation = 0;
};

struct Tally {
    int64_t rows = 0;
    std::vector<double> sums;
};

Tally tally(driver::Database& db, const TableLayout& table) {
    Tally result;
    result.sums.assign(table.reals.size(), 0.0);
    if (!db.tableExists(table.name)) {
        return result;
    }
    result.rows = db.execAndGet("SELECT COUNT(*) FROM " + table.name).getInt64();
    if (table.reals.empty()) {
        return result;
    }
    std::vector<Sum> sums(table.reals.size());
    for_each_row(db, table, table.reals, [&](driver::Statement& row) {
        for (size_t i = 0; i < sums.size(); ++i) {
            const driver::Column c = row.getColumn(static_cast<int>(i) + 1);
            if (!c.isNull()) {
                sums[i].add(c.getDouble());
            }
        }
    });
    for (size_t i = 0; i < sums.size(); ++i) {
        result.sums[i] = sums[i].value();
    }
    return result;
}

// The identity counter of a source table: the last id it handed out, which may lie above the highest id
// left (rows deleted at the end), so that the copy never hands out an id the source has used.
int64_t source_counter(driver::Database& db, const TableLayout& table) {
    if (db.is_server()) {
        driver::Statement st(db,
                             "SELECT pg_sequence_last_value(CAST(pg_get_serial_sequence(?, ?) AS regclass))");
        st.bind(1, table.name);
        st.bind(2, table.key);
        return st.executeStep() && !st.getColumn(0).isNull() ? st.getColumn(0).getInt64() : 0;
    }
    if (!db.tableExists("sqlite_sequence")) {
        return 0;
    }
    driver::Statement st(db, "SELECT seq FROM sqlite_sequence WHERE name = ?");
    st.bind(1, table.name);
    return st.executeStep() ? st.getColumn(0).getInt64() : 0;
}

void set_target_counter(driver::Database& db, const TableLayout& table, int64_t counter) {
    if (db.is_server()) {
        // setval(…, 1, false): the next id is 1, as in a table that never had a row.
        driver::Statement st(db, "SELECT setval(CAST(pg_get_serial_sequence(?, ?) AS regclass), ?, ?)");
        st.bind(1, table.name);
        st.bind(2, table.key);
        st.bind(3, std::max<int64_t>(counter, 1));
        st.bind(4, counter > 0 ? "true" : "false");
        st.executeStep();
        return;
    }
    driver::Statement update(db, "UPDATE sqlite_sequence SET seq = ? WHERE name = ?");
    update.bind(1, counter);
    update.bind(2, table.name);
    if (update.exec() == 0 && counter > 0) {
        driver::Statement insert(db, "INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)");
        insert.bind(1, table.name);
        insert.bind(2, counter);
        insert.exec();
    }
}

// Copies the table's rows in key order; returns the highest key copied (0 for none).
int64_t copy_rows(driver::Database& from, driver::Database& to, const TableLayout& table) {
    if (!from.tableExists(table.name)) {
        return 0;
    }
    const size_t width = table.columns.size();
    const size_t batch = std::max<size_t>(1, PARAMETERS_PER_INSERT / width);
    std::string row_marks = "(";
    for (size_t c = 0; c < width; ++c) {
        row_marks += c == 0 ? "?" : ", ?";
    }
    row_marks += ")";
    const auto insert_sql = [&](size_t rows) {
        std::string sql = "INSERT INTO " + table.name + " (" + joined(table.columns) + ") VALUES ";
        for (size_t r = 0; r < rows; ++r) {
            sql += (r == 0 ? "" : ", ") + row_marks;
        }
        return sql;
    };
    driver::Statement full(to, insert_sql(batch));
    std::vector<std::vector<SqlValue>> pending;
    pending.reserve(batch);
    const auto flush = [&] {
        if (pending.empty()) {
            return;
        }
        std::unique_ptr<driver::Statement> partial;
        driver::Statement* insert = &full;
        if (pending.size() < batch) {
            partial = std::make_unique<driver::Statement>(to, insert_sql(pending.size()));
            insert = partial.get();
        }
        int index = 0;
        for (const auto& row : pending) {
            for (const auto& value : row) {
                sql::bind_value(*insert, ++index, value);
            }
        }
        insert->exec();
        insert->reset();
        pending.clear();
    };
    int64_t highest = 0;
    for_each_row(from, table, table.columns, [&](driver::Statement& row) {
        std::vector<SqlValue> values;
        values.reserve(width);
        for (size_t c = 0; c < width; ++c) {
            values.push_back(sql::column_value(row.getColumn(static_cast<int>(c) + 1)));
        }
        highest = std::max(highest, row.getColumn(0).getInt64());
        pending.push_back(std::move(values));
        if (pending.size() == batch) {
            flush();
        }
    });
    flush();
    return highest;
}

// Whether the target holds anything but the rows a first start of the program seeds (settings and
// billing codes exactly as seeded). Tables that do not exist hold nothing.
bool holds_data(driver::Database& db) {
    for (const TableLayout& table : layout()) {
        if (!db.tableExists(table.name)) {
            continue;
        }
        if (table.name == "settings") {
            driver::Statement st(db, "SELECT key, value FROM settings");
            while (st.executeStep()) {
                const std::string key = st.getColumn(0).getString();
                const std::string value = st.getColumn(1).getString();
                const bool seeded =
                    std::any_of(DEFAULT_SETTINGS.begin(), DEFAULT_SETTINGS.end(),
                                [&](const DefaultSetting& s) { return key == s.key && value == s.value; });
                if (!seeded) {
                    return true;
                }
            }
        } else if (table.name == "billing_codes") {
            driver::Statement st(db, "SELECT code, description, rate, category, active FROM billing_codes");
            while (st.executeStep()) {
                const std::string code = st.getColumn(0).getString();
                const std::string description = st.getColumn(1).getString();
                const double rate = st.getColumn(2).getDouble();
                const std::string category = st.getColumn(3).getString();
                const bool active = st.getColumn(4).isNull() || st.getColumn(4).getInt64() == 1;
                const bool seeded =
                    active && std::any_of(DEFAULT_BILLING_CODES.begin(), DEFAULT_BILLING_CODES.end(),
                                          [&](const DefaultBillingCode& d) {
                                              return code == d.code && description == d.description &&
                                                     rate == d.rate && category == d.category;
                                          });
                if (!seeded) {
                    return true;
                }
            }
        } else if (db.execAndGet("SELECT COUNT(*) FROM " + table.name).getInt64() > 0) {
            return true;
        }
    }
    return false;
}

// Opening a store sets the currency symbol of the run from its settings; a copy must leave the running
// program's symbol as it was. Only the upgrade of an old-layout source opens a store that way, which a
// running program never asks for (its own database is upgraded when it starts).
class CurrencyKept {
public:
    CurrencyKept() : m_symbol(core::currency_symbol()) {}
    ~CurrencyKept() { core::set_currency_symbol(m_symbol); }
    CurrencyKept(const CurrencyKept&) = delete;
    CurrencyKept& operator=(const CurrencyKept&) = delete;

private:
    std::string m_symbol;
};

// A folder of this user's own (mode 0700) for the scratch copy of an old-layout source: it holds client
// names. Made on first use, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() = default;
    ~ScratchFolder() {
        if (!m_path.empty()) {
            std::error_code ec;
            fs::remove_all(m_path, ec);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() {
        if (m_path.empty()) {
            std::string pattern = (fs::temp_directory_path() / "varnaby-copy-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) {
                throw std::runtime_error("Cannot make a scratch folder for the copy: " +
                                         std::string(std::strerror(errno)));
            }
            m_path = pattern;
        }
        return m_path;
    }

private:
    fs::path m_path;
};

// A new file beside the target's place, removed (with any journal SQLite left) unless it was published.
class NewFile {
public:
    explicit NewFile(const fs::path& target) : m_target(target) {
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        std::string name = target.filename().string();
        name.insert(0, 1, '.');
        name.append(".copy-XXXXXX");
        std::string pattern = (folder / name).string();
        // mkstemp makes the file with mode 0600: the copy holds client names.
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            throw std::runtime_error("Cannot write a new file in " + folder.string() + ": " +
                                     std::strerror(errno));
        }
        ::close(fd);
        m_path = pattern;
    }
    ~NewFile() {
        if (!m_published) {
            for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
                ::unlink((m_path + suffix).c_str());
            }
        }
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    const std::string& path() const { return m_path; }

    // Gives the finished file its name, never replacing a file that appeared there meanwhile.
    void publish() {
        if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) {
                throw std::runtime_error(exists_text(m_target));
            }
            // A file system without that kind of rename: a hard link is as safe against replacing.
            if ((errno != EINVAL && errno != ENOSYS) || ::link(m_path.c_str(), m_target.c_str()) != 0) {
                throw std::runtime_error(errno == EEXIST ? exists_text(m_target)
                                                         : "Cannot name the copy " + m_target.string() +
                                                               ": " + std::strerror(errno));
            }
            ::unlink(m_path.c_str());
        }
        m_published = true;
        // The new name survives a power cut only once the folder is on disk.
        const fs::path folder = m_target.has_parent_path() ? m_target.parent_path() : fs::path(".");
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }

    static std::string exists_text(const fs::path& path) {
        return "The file " + path.string() + " already exists; a copy is only written to a new file.";
    }

private:
    fs::path m_target;
    std::string m_path;
    bool m_published = false;
};

// Which server database a connection reaches, however its address was spelt (another host name, the
// local socket or a TCP port, an address list): the moment its server started, which no two running
// servers share, the database's number, and the schema its tables live in (two schemas of one database
// are two databases to the program).
std::string server_database_identity(driver::Database& db) {
    driver::Statement query(db,
                            "SELECT CAST(pg_postmaster_start_time() AS TEXT) || ' ' || CAST(d.oid AS TEXT) "
                            "|| ' ' || COALESCE(current_schema(), '') FROM pg_database d "
                            "WHERE d.datname = current_database()");
    return query.executeStep() ? query.getColumn(0).getString() : std::string();
}

std::string no_data_text(const std::string& shown) {
    return "There is no Varnaby database at " + shown + ".";
}

// The source, opened as the program opens it and in the newest layout.
std::unique_ptr<DatabaseManager> open_source(const Endpoint& source, ScratchFolder& scratch) {
    const std::string shown = driver::display_location(source.location);
    const bool server = driver::is_server_location(source.location);
    if (!server && !fs::is_regular_file(source.location)) {
        // Opening a missing file would make an empty one.
        throw std::runtime_error(no_data_text(shown));
    }
    auto store =
        std::make_unique<DatabaseManager>(source.location, DatabaseManager::Announce::Quiet, source.password);
    int version = 0;
    try {
        if (!store->database().tableExists("invoice_items")) {
            throw std::runtime_error(no_data_text(shown));
        }
        version = store->schema_version();
    } catch (const std::runtime_error& e) {
        if (e.what() == no_data_text(shown)) {
            throw;
        }
        throw std::runtime_error("Cannot read " + shown + ": " + e.what());
    }
    if (version > SCHEMA_VERSION) {
        throw std::runtime_error("The database at " + shown + " has layout version " +
                                 std::to_string(version) + ", newer than this program's (" +
                                 std::to_string(SCHEMA_VERSION) + ").");
    }
    if (version == SCHEMA_VERSION) {
        return store;
    }
    CurrencyKept currency;
    if (!server) {
        // The user's file stays as it is: the upgrade runs on a copy made with SQLite's backup API.
        const std::string copy = (scratch.path() / "source.db").string();
        {
            SQLite::Database to(copy, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            sqlite3_backup* backup =
                sqlite3_backup_init(to.getHandle(), "main", store->connection().getHandle(), "main");
            if (backup == nullptr) {
                throw std::runtime_error("Cannot read " + shown + ": " + sqlite3_errmsg(to.getHandle()));
            }
            const int rc = sqlite3_backup_step(backup, -1);
            sqlite3_backup_finish(backup);
            if (rc != SQLITE_DONE) {
                throw std::runtime_error("Cannot read " + shown + ": " + sqlite3_errstr(rc));
            }
        }
        store = std::make_unique<DatabaseManager>(copy, DatabaseManager::Announce::Quiet);
    }
    store->create_tables();
    return store;
}

// The copy proper, inside the target's one write transaction. `shown_source` and `shown_target` name the
// two places in the report.
CopyResult copy_into(DatabaseManager& source, DatabaseManager& target, const std::string& shown_source,
                     const std::string& shown_target) {
    driver::Database& from = source.database();
    driver::Database& to = target.database();
    CopyResult result;
    result.source = shown_source;
    result.target = shown_target;

    // The source is read as one snapshot, even while others write to it.
    from.exec(from.is_server() ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
    struct EndRead {
        driver::Database& db;
        ~EndRead() { sql::rollback_if_open(db); }
    } end_read{from};

    sql::WriteTransaction tx(to);
    if (holds_data(to)) {
        throw std::runtime_error(TARGET_HOLDS_DATA);
    }
    // The newest layout by the store's own schema step: on a server the whole layout, on a new file its
    // version, and then the file's tables, indexes and trigger as the program makes them at start. Nothing
    // is seeded (the source brings its own settings and codes) and nothing of the running program is
    // touched (opening a store sets its currency symbol), so a copy may run beside it on a thread of its
    // own.
    target.migrate_schema();
    if (!to.is_server()) {
        for (const auto& [name, statement] : CREATE_TABLES_SQL) {
            to.exec(statement);
        }
        for (const auto& statement : CREATE_INDEXES_SQL) {
            to.tryExec(statement);
        }
        for (const auto& statement : CREATE_TRIGGERS_SQL) {
            to.exec(statement);
        }
    }
    // What a first start of the program seeded on a server gives way to the source's rows.
    for (auto table = layout().rbegin(); table != layout().rend(); ++table) {
        to.exec("DELETE FROM " + table->name);
    }
    for (const TableLayout& table : layout()) {
        try {
            const int64_t highest = copy_rows(from, to, table);
            if (table.identity) {
                set_target_counter(to, table,
                                   std::max(highest, from.tableExists(table.name)
                                                         ? source_counter(from, table)
                                                         : int64_t{0}));
            }
        } catch (const std::exception& e) {
            throw std::runtime_error("Failed to copy the table " + table.name + ": " + e.what());
        }
    }

    result.matches = true;
    for (const TableLayout& table : layout()) {
        const Tally before = tally(from, table);
        const Tally after = tally(to, table);
        TableTally line;
        line.table = table.name;
        line.source_rows = before.rows;
        line.target_rows = after.rows;
        result.matches = result.matches && before.rows == after.rows;
        for (size_t i = 0; i < table.reals.size(); ++i) {
            line.sums.push_back({table.reals[i], before.sums[i], after.sums[i]});
            result.matches = result.matches && before.sums[i] == after.sums[i];
        }
        result.tables.push_back(std::move(line));
    }
    if (!result.matches) {
        throw std::runtime_error("The copy differs from its source, so nothing was copied.\n" +
                                 format_report(result));
    }
    tx.commit();
    return result;
}

// The copy wrote a whole practice in one transaction. It has been committed by then: a failure here only
// leaves the tidying to the server's autovacuum.
void compact_copied_report_sums(driver::Database& db) {
    try {
        sql::compact_report_sums(db);
    } catch (const std::exception& e) {
        core::Logger::error(std::string("Could not compact the copied report sums: ") + e.what());
    }
}

} // namespace

CopyResult copy_database(const Endpoint& source, const Endpoint& target) {
    const bool to_server = driver::is_server_location(target.location);
    struct stat found {};
    if (!to_server && ::lstat(target.location.c_str(), &found) == 0) {
        throw std::runtime_error(NewFile::exists_text(target.location));
    }
    const std::string shown_source = driver::display_location(source.location);
    const std::string shown_target = driver::display_location(target.location);
    ScratchFolder scratch;
    const auto from = open_source(source, scratch);
    if (to_server) {
        DatabaseManager to(target.location, DatabaseManager::Announce::Quiet, target.password);
        // Copied onto itself, a database that holds only what a first start seeds would "match" and
        // report success while the data meant for it stayed behind.
        if (from->database().is_server() &&
            server_database_identity(from->database()) == server_database_identity(to.database())) {
            throw std::runtime_error("The source and the target are the same database (" + shown_target +
                                     "); nothing was copied.");
        }
        CopyResult result = copy_into(*from, to, shown_source, shown_target);
        compact_copied_report_sums(to.database());
        return result;
    }
    NewFile file(target.location);
    CopyResult result;
    {
        DatabaseManager to(file.path(), DatabaseManager::Announce::Quiet);
        // A snapshot holds what its source holds: rows an older file kept pointing nowhere included.
        to.database().exec("PRAGMA foreign_keys = OFF");
        result = copy_into(*from, to, shown_source, shown_target);
    }
    file.publish();
    return result;
}

std::string format_report(const CopyResult& result) {
    std::string text;
    if (!result.source.empty() || !result.target.empty()) {
        text += "From: " + result.source + "\nTo:   " + result.target + "\n";
    }
    text += fmt::format("{:<28} {:>16} {:>16}\n", "Table", "Source", "Copy");
    for (const TableTally& table : result.tables) {
        text += fmt::format("{:<28} {:>16} {:>16}{}\n", table.table, table.source_rows, table.target_rows,
                            table.source_rows == table.target_rows ? "" : "  DIFFERS");
        for (const TableTally::Sum& sum : table.sums) {
            if (sum.source == sum.target) {
                text += fmt::format("  {:<26} {:>16.2f} {:>16.2f}\n", "sum of " + sum.column, sum.source,
                                    sum.target);
            } else {
                // Shown in full: a difference may lie below the cent.
                text += fmt::format("  {:<26} {:>16} {:>16}  DIFFERS\n", "sum of " + sum.column, sum.source,
                                    sum.target);
            }
        }
    }
    text += result.matches ? "Every row count and sum matches.\n" : "The copy differs from its source.\n";
    return text;
}

} // namespace database_copy
