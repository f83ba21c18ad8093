#pragma once

class DatabaseManager;

// The status bar's warning after a failed start-up backup.
inline constexpr const char* BACKUP_FAILED_STATUS = "Backup failed — see Settings → Data Management";

// The automatic backup of start-up, into "backups" beside the database file: written when the newest
// backup is a day old or there is none. Prints "Backup written: {path}" or "Backup failed: {error}" and
// logs the same line. Never throws: a failed backup must not stop the program. False when it failed.
bool make_startup_backup(DatabaseManager& store);

// Whether the start-up backup has anything to do. True when that cannot be told, so that the backup
// itself reports the failure.
bool startup_backup_due(DatabaseManager& store);

// The status bar while the start-up backup runs beside the window, and once it has been written.
inline constexpr const char* BACKUP_RUNNING_STATUS = "Backing up…";
inline constexpr const char* BACKUP_WRITTEN_STATUS = "Backup written";
