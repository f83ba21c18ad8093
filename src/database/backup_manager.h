#pragma once

#include "core/clock.h"
#include "database/backup_file_name.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class DatabaseManager;

// One backup file in the backup folder.
struct BackupInfo {
    std::filesystem::path path;
    core::LocalDateTime time; // from the file's name
    BackupKind kind = BackupKind::Automatic;
};

// What a restore did: the backup of the data from before, and the failure of the schema step that ran on
// the restored data, if it failed.
struct RestoreOutcome {
    std::filesystem::path before;
    std::optional<std::string> schema_error;
};

// Copies of the store's database in a folder of their own, and the way back from one of them.
//
// Copies are made from the store's open connection with SQLite's online backup API (a file copy under an
// open connection can catch a half-written transaction), checked with PRAGMA integrity_check under a
// temporary name in the same folder, flushed to disk and only then renamed to their final name, so a file
// with a backup's name is always a whole, checked copy. Every failure throws StoreError with the reason a
// user is shown; nothing of a failed attempt is left behind and the store's data is never touched by a
// backup.
class BackupManager {
public:
    // Automatic backups kept; older ones are deleted after a new one has been checked. Manual and
    // before-restore backups are never deleted.
    static constexpr int KEEP_AUTOMATIC = 14;
    // An automatic backup is due when the newest backup is at least this old, or there is none.
    static constexpr long long AUTOMATIC_INTERVAL_SECONDS = 24 * 60 * 60;

    // `store` must outlive the manager. `folder` is where backups live; it is created (mode 0700) when
    // missing.
    BackupManager(DatabaseManager& store, std::filesystem::path folder);

    // "backups" beside the database file.
    static std::filesystem::path default_folder(const std::string& db_path);

    const std::filesystem::path& folder() const { return m_folder; }
    // Creates the folder (mode 0700) when missing; throws StoreError when it is a link or not a folder.
    void ensure_folder() const;

    // Writes a checked backup named after the clock's "now" and returns its path. For an automatic backup,
    // the automatic backups beyond the newest KEEP_AUTOMATIC are then deleted.
    std::filesystem::path create_backup(BackupKind kind);

    // The automatic backup of start-up: written when one is due, otherwise no value.
    std::optional<std::filesystem::path> backup_if_due();
    // Whether an automatic backup is due: the database holds tables and no backup is younger than a day.
    // Throws StoreError when the database cannot be read.
    bool backup_due();

    // The backups in the folder, oldest first; empty when the folder is missing or unusable.
    std::vector<BackupInfo> list_backups() const;
    std::optional<BackupInfo> newest_backup() const;

    // Why `file` cannot be restored (not an SQLite database, damaged, not the program's tables, a newer
    // layout than this program reads, the store's own file), or no value when it can.
    std::optional<std::string> why_unusable(const std::filesystem::path& file) const;

    // When the backup in `file` was taken: the time in its name, or the file's last change for other names.
    static core::LocalDateTime backup_time(const std::filesystem::path& file);

    // Replaces all data of the store with the backup in `file`: checks it again, writes a before-restore
    // backup of the current data, then copies the file into the open connection with the backup API and
    // runs the store's schema step on the result. When the check, the before-restore backup or the copy
    // fails, the current data is left as it was and StoreError is thrown. A failure of the schema step
    // after the copy is returned instead: the data has been replaced by then.
    RestoreOutcome restore(const std::filesystem::path& file);

    // The newest layout (PRAGMA user_version) this program reads.
    static int program_schema_version();

private:
    std::filesystem::path _write_checked_copy(BackupKind kind);
    void _delete_old_automatic_backups();

    DatabaseManager& m_store;
    std::filesystem::path m_folder;
};
