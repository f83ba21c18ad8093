#include "app/background_backup.h"

#include "app/startup_backup.h"
#include "core/logger.h"
#include "database/database_manager.h"

#include <QMetaObject>

#include <exception>
#include <iostream>
#include <utility>

BackgroundBackup::BackgroundBackup(std::string db_path, QObject* parent)
    : QObject(parent), m_db_path(std::move(db_path)) {}

BackgroundBackup::~BackgroundBackup() {
    wait();
}

void BackgroundBackup::start() {
    if (m_thread.joinable()) {
        return;
    }
    m_thread = std::thread([this] {
        bool ok = false;
        try {
            // A connection of its own: SQLite connections are not shared between threads here, and the
            // window's connection must stay free for the user's saves.
            DatabaseManager store(m_db_path, DatabaseManager::Announce::Quiet);
            ok = make_startup_backup(store);
        } catch (const std::exception& e) {
            const std::string line = std::string("Backup failed: ") + e.what();
            std::cout << line << std::endl;
            core::Logger::error(line);
        }
        // Queued: delivered on this object's thread, and dropped if the object is gone by then.
        QMetaObject::invokeMethod(
            this, [this, ok] { emit finished(ok); }, Qt::QueuedConnection);
    });
}

void BackgroundBackup::wait() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}
