#pragma once

class DatabaseManager;

// The status bar's warning after a failed start-up backup.
inline constexpr const char* BACKUP_FAILED_STATUS = "Backup failed — see Settings → Data Management";

// The automatic backup of start-up, into "backups" beside the database file, after the temporary files of
// killed backups have been removed: written when the newest
// backup is a day old or there is none. Prints "Backup written: {path}" or "Backup failed: {error}" and
// logs the same line. Never throws: a failed backup must not stop the program. False when it failed.
bool make_startup_backup(DatabaseManager& store);
