#pragma once

// Set-up and clean-up shared by the screen tests that open whole windows.

#include "core/logger.h"
#include "database/database_manager.h"
#include "platform/desktop.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

// Deletes the windows without a parent, chosen before any is deleted: the others (combo box pop-ups,
// owned windows) die with their owner.
inline void delete_parentless_windows() {
    QList<QPointer<QWidget>> owners;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->parentWidget() == nullptr) {
            owners.append(window);
        }
    }
    for (const QPointer<QWidget>& window : owners) {
        delete window.data();
    }
}

// A fresh store in a temporary folder, the log beside it, and the desktop seams answered by the test.
struct ScreenTestBed {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<platform::TestDesktop> desktop;
    std::unique_ptr<DatabaseManager> db;

    // False when the folder or the log cannot be made.
    bool open() {
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid() || !core::Logger::open(dir->filePath("varnaby.log").toStdString())) {
            return false;
        }
        // The window keeps its place in the user's settings: never the real user's in a test.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir->filePath("config"));
        desktop = std::make_unique<platform::TestDesktop>();
        db = std::make_unique<DatabaseManager>(dir->filePath("varnaby.db").toStdString());
        db->create_tables();
        return true;
    }

    // Deletes the windows first: they may still use the store.
    void close() {
        delete_parentless_windows();
        db.reset();
        desktop.reset();
        core::Logger::close();
        dir.reset();
    }
};
