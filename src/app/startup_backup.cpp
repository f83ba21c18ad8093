/*
 * Runs the start-up backup through BackupManager and turns a std::exception into a bool, with each
 * call building its own manager over the folder derived from the store's path.
 */
#include "app/startup_backup.h"

#include "core/logger.h"
#include "database/backup_manager.h"
#include "database/database_manager.h"

#include <exception>
#include <iostream>
#include <string>

bool make_startup_backup(DatabaseManager& store) {
    try {
        BackupManager backups(store, BackupManager::default_folder(store.db_path()));
        // An empty result means no copy was due, which still counts as success: true does not
        // prove that a file was written.
        if (const auto written = backups.backup_if_due()) {
            const std::string line = "Backup written: " + written->string();
            std::cout << line << std::endl;
            core::Logger::info(line);
        }
        return true;
    } catch (const std::exception& e) {
        const std::string line = std::string("Backup failed: ") + e.what();
        std::cout << line << std::endl;
        core::Logger::error(line);
        return false;
    }
}

bool startup_backup_due(DatabaseManager& store) {
    try {
        return BackupManager(store, BackupManager::default_folder(store.db_path())).backup_due();
    } catch (const std::exception&) {
        return true;
    }
}
