#include "database/backup_manager.h"

#include "core/errors.h"
#include "core/sha256.h"
#include "database/database_manager.h"
#include "database/models.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The newest data layout (PRAGMA user_version) this program reads. Files of a newer layout are refused.
constexpr int PROGRAM_SCHEMA_VERSION = SCHEMA_VERSION;

// One backup or restore at a time in this program: the start-up backup runs on a thread of its own while
// the user may ask for one. Recursive because a due backup creates one.
std::recursive_mutex& backup_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// How long a copy waits for another connection's write lock on the source before giving up.
constexpr int BUSY_WAIT_MS = 5000;
constexpr int BUSY_STEP_MS = 50;

std::string system_reason(int error) {
    return std::strerror(error);
}

// Copies the whole main database of `from` into `to` in one step, so the copy is one consistent
// snapshot. Throws std::runtime_error with SQLite's reason; `to` is left unchanged on failure unless
// it is a fresh file.
void copy_database(sqlite3* from, sqlite3* to) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (backup == nullptr) {
        throw std::runtime_error(sqlite3_errmsg(to));
    }
    int rc = sqlite3_backup_step(backup, -1);
    for (int waited = 0; (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && waited < BUSY_WAIT_MS;
         waited += BUSY_STEP_MS) {
        sqlite3_sleep(BUSY_STEP_MS);
        rc = sqlite3_backup_step(backup, -1);
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errstr(rc));
    }
}

// "ok", or the first problems PRAGMA integrity_check reports.
std::string integrity_of(SQLite::Database& db) {
    SQLite::Statement st(db, "PRAGMA integrity_check(5)");
    std::string result;
    while (st.executeStep()) {
        if (!result.empty()) {
            result += "; ";
        }
        result += st.getColumn(0).getString();
    }
    return result;
}

void fsync_path(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error(system_reason(errno));
    }
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0) {
        throw std::runtime_error(system_reason(error));
    }
}

// Renames `from` to `to` unless `to` exists; false when it exists.
bool rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        throw std::runtime_error(system_reason(errno));
    }
    // A file system without the flag: the check and the rename are two steps, which only a second copy of
    // the program writing a backup in the same second could tell apart.
    std::error_code ec;
    if (fs::exists(to, ec)) {
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        throw std::runtime_error(system_reason(errno));
    }
    return true;
}

constexpr std::string_view TEMP_PREFIX = ".varnaby-backup-";

// Whether `name` is one of the program's temporary backup files (mkostemp's six letters or digits).
bool is_temp_name(const std::string& name) {
    if (name.size() != TEMP_PREFIX.size() + 6 || !name.starts_with(TEMP_PREFIX)) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(TEMP_PREFIX.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A new temporary file in `folder`, held under an exclusive lock for as long as this object lives, so that
// a start-up sweep of another copy of the program can tell it from the leftover of a killed backup. Removed
// (with the journal SQLite may have left beside it) unless released.
class TempFile {
public:
    explicit TempFile(const fs::path& folder) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            std::string name = (folder / (std::string(TEMP_PREFIX) + "XXXXXX")).string();
            const int fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd < 0) {
                throw StoreError(fmt::format("Cannot write into the backup folder '{}': {}", folder.string(),
                                             system_reason(errno)));
            }
            struct stat st {};
            // A sweep may have taken the file for a leftover between its creation and the lock.
            if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
                m_fd = fd;
                m_path = name;
                return;
            }
            ::close(fd);
        }
        throw StoreError(fmt::format("Cannot write into the backup folder '{}': its temporary files keep "
                                     "disappearing",
                                     folder.string()));
    }
    ~TempFile() {
        if (!m_path.empty()) {
            std::error_code ec;
            fs::remove(m_path, ec);
            fs::remove(m_path.string() + "-journal", ec);
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const fs::path& path() const { return m_path; }
    // The file has its final name: it is no longer removed, and the lock goes with the object.
    void release() { m_path.clear(); }

private:
    fs::path m_path;
    int m_fd = -1;
};

// Writes the checksum file of `backup` in sha256sum's format, whole or not at all.
void write_checksum_file(const fs::path& backup, const std::string& digest) {
    TempFile temp(backup.parent_path());
    {
        std::ofstream out(temp.path(), std::ios::binary | std::ios::trunc);
        out << digest << "  " << backup.filename().string() << "\n";
        out.flush();
        if (!out) {
            throw std::runtime_error("the checksum file could not be written");
        }
    }
    fsync_path(temp.path(), O_RDONLY);
    if (::rename(temp.path().c_str(), BackupManager::checksum_file(backup).c_str()) != 0) {
        throw std::runtime_error(system_reason(errno));
    }
    temp.release();
}

// A journal (or write-ahead log) with content beside a database means a program is writing it, or was
// killed while writing it; either way its bytes are not yet what they will be.
bool has_journal_beside(const fs::path& file) {
    for (const char* suffix : {"-journal", "-wal"}) {
        std::error_code ec;
        const fs::path journal = file.string() + suffix;
        if (fs::is_regular_file(journal, ec) && fs::file_size(journal, ec) > 0 && !ec) {
            return true;
        }
    }
    return false;
}

bool by_time(const BackupInfo& a, const BackupInfo& b) {
    return wall_clock_seconds(a.time) < wall_clock_seconds(b.time);
}

uint32_t big_endian_32(const unsigned char* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// Checks of the file's header that SQLite itself would not report clearly: not a database at all, or a
// database cut short.
std::optional<std::string> header_problem(const fs::path& file) {
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (ec || !fs::is_regular_file(status)) {
        return ec ? "it cannot be read: " + ec.message() : "it is not a file";
    }
    const uintmax_t size = fs::file_size(file, ec);
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, 100> header{};
    if (ec || !in.read(reinterpret_cast<char*>(header.data()), header.size())) {
        return "it is not an SQLite database";
    }
    static constexpr char MAGIC[] = "SQLite format 3";
    if (std::memcmp(header.data(), MAGIC, sizeof MAGIC) != 0) {
        return "it is not an SQLite database";
    }
    // Page size at offset 16 (1 means 65536); the page count at 28 is valid when the change counter at 24
    // equals the "version valid for" number at 92.
    uint32_t page_size = (uint32_t{header[16]} << 8) | header[17];
    if (page_size == 1) {
        page_size = 65536;
    }
    const uint32_t pages = big_endian_32(&header[28]);
    if (big_endian_32(&header[24]) == big_endian_32(&header[92]) && pages > 0 &&
        size < uintmax_t{pages} * page_size) {
        return fmt::format("it is cut short ({} of {} bytes)", size, uintmax_t{pages} * page_size);
    }
    return std::nullopt;
}

std::optional<std::string> content_problem(SQLite::Database& db) {
    const std::string integrity = integrity_of(db);
    if (integrity != "ok") {
        return "it is damaged (" + integrity + ")";
    }
    std::vector<std::string> missing;
    SQLite::Statement st(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    for (const auto& table : CREATE_TABLES_SQL) {
        // A backup of an older layout is brought up to date by the schema steps once restored.
        if (std::find(TABLES_ADDED_BY_STEPS.begin(), TABLES_ADDED_BY_STEPS.end(), table.first) !=
            TABLES_ADDED_BY_STEPS.end()) {
            continue;
        }
        st.bind(1, table.first);
        st.executeStep();
        if (st.getColumn(0).getInt64() == 0) {
            missing.push_back(table.first);
        }
        st.reset();
    }
    if (!missing.empty()) {
        std::string names;
        for (const auto& name : missing) {
            names += (names.empty() ? "'" : ", '") + name + "'";
        }
        return fmt::format("it lacks the program's table{} {}", missing.size() > 1 ? "s" : "", names);
    }
    const int version = db.execAndGet("PRAGMA user_version").getInt();
    if (version > PROGRAM_SCHEMA_VERSION) {
        return fmt::format("it was written by a newer version of Varnaby (data layout {}; this version reads "
                           "up to {})",
                           version, PROGRAM_SCHEMA_VERSION);
    }
    return std::nullopt;
}

// The reason the file behind `db`, an open read-only connection whose header passed header_problem,
// cannot be restored.
std::optional<std::string> problem_of(SQLite::Database& db) {
    try {
        return content_problem(db);
    } catch (const SQLite::Exception& e) {
        if (e.getErrorCode() == SQLITE_NOTADB) {
            return "it is not an SQLite database";
        }
        if (e.getErrorCode() == SQLITE_CORRUPT) {
            return std::string("it is damaged (") + e.what() + ")";
        }
        return std::string("it cannot be read (") + e.what() + ")";
    }
}

} // namespace

BackupManager::BackupManager(DatabaseManager& store, fs::path folder)
    : m_store(store), m_folder(std::move(folder)) {}

fs::path BackupManager::default_folder(const std::string& db_path) {
    return fs::path(db_path).parent_path() / "backups";
}

int BackupManager::program_schema_version() {
    return PROGRAM_SCHEMA_VERSION;
}

void BackupManager::ensure_folder() const {
    struct stat st {};
    if (::lstat(m_folder.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            throw StoreError(fmt::format("The backup folder '{}' is a link; backups are written only into a "
                                         "real folder",
                                         m_folder.string()));
        }
        if (!S_ISDIR(st.st_mode)) {
            throw StoreError(fmt::format("The backup folder '{}' is not a folder", m_folder.string()));
        }
        return;
    }
    if (errno != ENOENT) {
        throw StoreError(
            fmt::format("Cannot use the backup folder '{}': {}", m_folder.string(), system_reason(errno)));
    }
    // The backups hold the same health information as the database: for this user's eyes only.
    if (::mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw StoreError(
            fmt::format("Cannot create the backup folder '{}': {}", m_folder.string(), system_reason(errno)));
    }
}

fs::path BackupManager::create_backup(BackupKind kind) {
    const std::lock_guard lock(backup_mutex());
    const fs::path written = _write_checked_copy(kind);
    if (kind == BackupKind::Automatic) {
        _delete_old_automatic_backups();
    }
    return written;
}

fs::path BackupManager::_write_checked_copy(BackupKind kind) {
    // A server's data is no file to copy: refused before anything is made on this computer.
    m_store.connection();
    ensure_folder();
    const core::LocalDateTime now = core::now_local();
    TempFile temp(m_folder);

    try {
        SQLite::Database copy(temp.path().string(), SQLite::OPEN_READWRITE);
        // The copy is checked and flushed as a whole before it gets its name, so it needs no journal of its
        // own and no flush per page.
        copy.exec("PRAGMA journal_mode = OFF");
        copy.exec("PRAGMA synchronous = OFF");
        copy_database(m_store.connection().getHandle(), copy.getHandle());
        const std::string integrity = integrity_of(copy);
        if (integrity != "ok") {
            throw StoreError("The new backup failed its integrity check: " + integrity);
        }
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception& e) {
        throw StoreError(fmt::format("Cannot write a backup into '{}': {}", m_folder.string(), e.what()));
    }

    std::optional<std::string> digest;
    try {
        fsync_path(temp.path(), O_RDONLY);
        digest = core::sha256_of_file(temp.path());
        if (!digest) {
            throw std::runtime_error("the new backup could not be read back");
        }
    } catch (const std::exception& e) {
        throw StoreError(fmt::format("Cannot write a backup into '{}': {}", m_folder.string(), e.what()));
    }

    fs::path final_path;
    for (int sequence = 1;; ++sequence) {
        final_path = m_folder / format_backup_file_name(BackupFileName{now, kind, sequence});
        try {
            if (rename_no_replace(temp.path(), final_path)) {
                break;
            }
        } catch (const std::exception& e) {
            throw StoreError(fmt::format("Cannot name the backup '{}': {}", final_path.string(), e.what()));
        }
        if (sequence >= 999) {
            throw StoreError(fmt::format("Cannot name the backup '{}': too many backups in one second",
                                         final_path.string()));
        }
    }
    temp.release();
    try {
        write_checksum_file(final_path, *digest);
    } catch (const std::exception& e) {
        // A backup that cannot prove itself later is no backup to count on.
        std::error_code ec;
        fs::remove(final_path, ec);
        throw StoreError(fmt::format("Cannot write a backup into '{}': {}", m_folder.string(), e.what()));
    }
    // The copy is whole and checked under its final name already; a folder that cannot be flushed only
    // leaves the name less certain to survive a power cut, which is no reason to call the backup failed.
    try {
        fsync_path(m_folder, O_RDONLY | O_DIRECTORY);
    } catch (const std::exception&) {
    }
    return final_path;
}

void BackupManager::_delete_old_automatic_backups() {
    std::vector<BackupInfo> automatic;
    for (auto& backup : list_backups()) {
        if (backup.kind == BackupKind::Automatic) {
            automatic.push_back(std::move(backup));
        }
    }
    if (automatic.size() <= static_cast<size_t>(KEEP_AUTOMATIC)) {
        return;
    }
    // Oldest first: everything before the newest KEEP_AUTOMATIC goes. A file that cannot be removed stays
    // and is tried again after the next backup.
    const size_t surplus = automatic.size() - KEEP_AUTOMATIC;
    for (size_t i = 0; i < surplus; ++i) {
        std::error_code ec;
        if (fs::remove(automatic[i].path, ec)) {
            fs::remove(checksum_file(automatic[i].path), ec);
        }
    }
}

std::vector<BackupInfo> BackupManager::list_backups() const {
    std::vector<BackupInfo> backups;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(m_folder, ec))) {
        return backups;
    }
    for (const auto& entry : fs::directory_iterator(m_folder, ec)) {
        std::error_code entry_ec;
        if (!entry.is_regular_file(entry_ec) || entry.is_symlink(entry_ec)) {
            continue;
        }
        const auto name = parse_backup_file_name(entry.path().filename().string());
        if (name) {
            backups.push_back(BackupInfo{entry.path(), name->time, name->kind});
        }
    }
    // Same second: the higher sequence number was written later, and its name sorts later.
    std::sort(backups.begin(), backups.end(), [](const BackupInfo& a, const BackupInfo& b) {
        if (wall_clock_seconds(a.time) != wall_clock_seconds(b.time)) {
            return by_time(a, b);
        }
        return a.path.filename().string().size() != b.path.filename().string().size()
                   ? a.path.filename().string().size() < b.path.filename().string().size()
                   : a.path.filename() < b.path.filename();
    });
    return backups;
}

std::optional<BackupInfo> BackupManager::newest_backup() const {
    const auto backups = list_backups();
    if (backups.empty()) {
        return std::nullopt;
    }
    return backups.back();
}

bool BackupManager::backup_due() {
    // A file without any table yet (a first start) holds nothing worth a copy.
    try {
        if (m_store.connection().execAndGet("SELECT COUNT(*) FROM sqlite_master").getInt64() == 0) {
            return false;
        }
    } catch (const std::exception& e) {
        throw StoreError(fmt::format("Cannot read the database: {}", e.what()));
    }
    const auto newest = newest_backup();
    if (newest) {
        const long long age = wall_clock_seconds(core::now_local()) - wall_clock_seconds(newest->time);
        // A backup dated more than a day ahead means the clock was wrong when it was named; it must not
        // hold back every backup until that day.
        if (age < AUTOMATIC_INTERVAL_SECONDS && age > -AUTOMATIC_INTERVAL_SECONDS) {
            return false;
        }
    }
    return true;
}

std::optional<fs::path> BackupManager::backup_if_due() {
    const std::lock_guard lock(backup_mutex());
    if (!backup_due()) {
        return std::nullopt;
    }
    return create_backup(BackupKind::Automatic);
}

core::LocalDateTime BackupManager::backup_time(const fs::path& file) {
    if (const auto name = parse_backup_file_name(file.filename().string())) {
        return name->time;
    }
    struct stat st {};
    core::LocalDateTime time;
    if (::stat(file.c_str(), &st) == 0) {
        std::tm local{};
        const time_t seconds = st.st_mtime;
        if (::localtime_r(&seconds, &local) != nullptr) {
            time = core::LocalDateTime{local.tm_year + 1900,
                                       local.tm_mon + 1,
                                       local.tm_mday,
                                       local.tm_hour,
                                       local.tm_min,
                                       local.tm_sec,
                                       0};
        }
    }
    return time;
}

std::optional<std::string> BackupManager::why_unusable(const fs::path& file) const {
    std::error_code ec;
    if (fs::equivalent(file, fs::path(m_store.db_path()), ec)) {
        return "it is the database in use";
    }
    if (auto problem = header_problem(file)) {
        return problem;
    }
    try {
        SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
        return problem_of(db);
    } catch (const std::exception& e) {
        return std::string("it cannot be opened (") + e.what() + ")";
    }
}

fs::path BackupManager::checksum_file(const fs::path& backup) {
    return backup.string() + ".sha256";
}

std::optional<std::string> BackupManager::recorded_checksum(const fs::path& backup) {
    std::ifstream in(checksum_file(backup), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string digest(64, '\0');
    if (!in.read(digest.data(), static_cast<std::streamsize>(digest.size())) ||
        !std::all_of(digest.begin(), digest.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
        return std::string();
    }
    return digest;
}

BackupChecksum BackupManager::verify_checksum(const fs::path& backup) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(checksum_file(backup), ec))) {
        return BackupChecksum::Missing;
    }
    // A checksum file that cannot be read or holds no digest proves nothing but that it was changed.
    const auto recorded = recorded_checksum(backup);
    const auto actual = core::sha256_of_file(backup);
    if (!recorded || recorded->empty() || !actual || *actual != *recorded) {
        return BackupChecksum::Mismatch;
    }
    return BackupChecksum::Matches;
}

std::optional<std::string> BackupManager::refusal(const fs::path& file) const {
    std::error_code ec;
    const bool in_use = fs::equivalent(file, fs::path(m_store.db_path()), ec);
    if (!in_use && has_journal_beside(file)) {
        return std::string(JOURNAL_BESIDE_TEXT);
    }
    if (!in_use && verify_checksum(file) == BackupChecksum::Mismatch) {
        return std::string(CHECKSUM_MISMATCH_TEXT);
    }
    if (const auto reason = why_unusable(file)) {
        return "This file is not a usable Varnaby backup:\n" + *reason;
    }
    return std::nullopt;
}

int BackupManager::remove_stale_temp_files() const {
    int removed = 0;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(m_folder, ec))) {
        return removed;
    }
    for (const auto& entry : fs::directory_iterator(m_folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!is_temp_name(name)) {
            continue;
        }
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        struct stat opened {};
        struct stat named {};
        // Only a regular file no running backup holds, and still the one under this name.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(entry.path().c_str(), &named) == 0 && named.st_ino == opened.st_ino &&
            named.st_dev == opened.st_dev && ::unlink(entry.path().c_str()) == 0) {
            std::error_code journal_ec;
            fs::remove(entry.path().string() + "-journal", journal_ec);
            ++removed;
        }
        ::close(fd);
    }
    return removed;
}

RestoreOutcome BackupManager::restore(const fs::path& file, MissingChecksum missing) {
    const std::lock_guard lock(backup_mutex());
    m_store.connection();
    std::error_code ec;
    if (fs::equivalent(file, fs::path(m_store.db_path()), ec)) {
        throw StoreError("This file is not a usable Varnaby backup:\nit is the database in use");
    }
    if (has_journal_beside(file)) {
        throw StoreError(JOURNAL_BESIDE_TEXT);
    }
    const BackupChecksum checksum = verify_checksum(file);
    if (checksum == BackupChecksum::Mismatch) {
        throw StoreError(CHECKSUM_MISMATCH_TEXT);
    }
    std::optional<std::string> problem = header_problem(file);
    std::unique_ptr<SQLite::Database> source;
    if (!problem) {
        // The checks read the same connection the copy is then made from.
        try {
            source = std::make_unique<SQLite::Database>(file.string(), SQLite::OPEN_READONLY);
            problem = problem_of(*source);
        } catch (const std::exception& e) {
            problem = std::string("it cannot be opened (") + e.what() + ")";
        }
    }
    if (problem) {
        throw StoreError("This file is not a usable Varnaby backup:\n" + *problem);
    }
    if (checksum == BackupChecksum::Missing && missing == MissingChecksum::Refuse) {
        throw StoreError(NO_CHECKSUM_TEXT);
    }

    fs::path before;
    try {
        before = _write_checked_copy(BackupKind::BeforeRestore);
    } catch (const std::exception& e) {
        throw StoreError(std::string("The current data could not be backed up first, so nothing was "
                                     "restored: ") +
                         e.what());
    }
    try {
        // One step inside one write transaction of the store's connection: a failure rolls it back.
        copy_database(source->getHandle(), m_store.connection().getHandle());
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to restore the backup: ") + e.what());
    }
    RestoreOutcome outcome{before, std::nullopt};
    try {
        m_store.create_tables();
    } catch (const std::exception& e) {
        outcome.schema_error = e.what();
    }
    return outcome;
}
