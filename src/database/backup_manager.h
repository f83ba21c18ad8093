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

// Whether a backup still has the bytes it was written with.
enum class BackupChecksum {
    Matches,
    Missing,  // written before checksums were kept, or copied in from elsewhere without one
    Mismatch, // changed after it was made, or its checksum file was
};

// Whether a restore goes ahead with a backup that has no checksum (the user has been asked).
enum class MissingChecksum { Refuse, Accept };

inline constexpr const char* CHECKSUM_MISMATCH_TEXT =
    "This backup was changed after it was made (its checksum does not match); it cannot be restored.";
inline constexpr const char* NO_CHECKSUM_QUESTION =
    "This backup has no checksum, so changes made to it later cannot be detected. Restore it anyway?";
inline constexpr const char* NO_CHECKSUM_TEXT =
    "This backup has no checksum, so changes made to it later cannot be detected.";
inline constexpr const char* JOURNAL_BESIDE_TEXT =
    "It is being written by another program (a journal file lies beside it); try again when that program "
    "has finished.";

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
// with a backup's name is always a whole, checked copy. Each backup gets a SHA-256 checksum of its finished
// file beside it ("{name}.sha256", in sha256sum's format); SQLite keeps no checksums of its own, so bytes
// changed later inside a page would otherwise pass every check and be restored. Every failure throws
// StoreError with the reason a user is shown; nothing of a failed attempt is left behind and the store's data
// is never touched by a backup.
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

    // The file beside a backup that holds its checksum.
    static std::filesystem::path checksum_file(const std::filesystem::path& backup);
    // Compares the backup's bytes with the checksum written beside it when it was made.
    static BackupChecksum verify_checksum(const std::filesystem::path& backup);
    // The checksum recorded for the backup (64 hex digits), or no value when there is none to read.
    static std::optional<std::string> recorded_checksum(const std::filesystem::path& backup);

    // The complete text of why `file` must not be restored now: a journal beside it, a checksum that does
    // not match, or "This file is not a usable Varnaby backup:\n{why_unusable}". No value when it may be
    // restored (a missing checksum is the caller's question to ask, see verify_checksum).
    std::optional<std::string> refusal(const std::filesystem::path& file) const;

    // Removes the temporary files that a backup killed midway left in the folder (".varnaby-backup-" and
    // six letters or digits). A running backup holds a lock on its temporary file, and that file is kept.
    // Returns how many were removed; never throws.
    int remove_stale_temp_files() const;

    // When the backup in `file` was taken: the time in its name, or the file's last change for other names.
    static core::LocalDateTime backup_time(const std::filesystem::path& file);

    // Replaces all data of the store with the backup in `file`: checks it again (refusal(); a backup
    // without checksum only with MissingChecksum::Accept), writes a before-restore
    // backup of the current data, then copies the file into the open connection with the backup API and
    // runs the store's schema step on the result. When the check, the before-restore backup or the copy
    // fails, the current data is left as it was and StoreError is thrown. A failure of the schema step
    // after the copy is returned instead: the data has been replaced by then.
    RestoreOutcome restore(const std::filesystem::path& file,
                           MissingChecksum missing = MissingChecksum::Refuse);

    // The newest layout (PRAGMA user_version) this program reads.
    static int program_schema_version();

private:
    std::filesystem::path _write_checked_copy(BackupKind kind);
    void _delete_old_automatic_backups();

    DatabaseManager& m_store;
    std::filesystem::path m_folder;
};
