#pragma once

#include "database/backup_manager.h"

#include <QFrame>

class DatabaseManager;
class QLabel;

// The "💾 Backups" card of the data management tab: the newest backup's time, path and checksum state, and
// the buttons "Back Up Now", "Restore…" and "Open Backup Folder". Its host places it and, on restored(),
// reloads what it shows of the data (the main window shows the dashboard with the new counts).
class BackupPanel : public QFrame {
    Q_OBJECT
public:
    // Builds the card as a child of `parent` without placing it; `db` must outlive the card. Backups live in
    // the folder "backups" beside the database file.
    BackupPanel(QWidget* parent, DatabaseManager* db);

    void update_newest_backup();
    void back_up_now();
    // Writes a manual backup with `backups` and tells the user where it went, or why it failed, in a box
    // over `parent`. The one way to back up, for the card and the window's menu alike.
    static bool write_backup(QWidget* parent, BackupManager& backups);
    void restore_backup();
    void open_backup_folder();

    // The line that says whether the backup still has the bytes it was written with.
    static QString checksum_text(const std::filesystem::path& backup);

signals:
    // All data has been replaced from a backup.
    void restored();

private:
    void create_widgets();

    BackupManager m_backups;
    QLabel* m_newest_label = nullptr;
    QLabel* m_path_label = nullptr;
    QLabel* m_checksum_label = nullptr;
};
