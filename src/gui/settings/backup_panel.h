#pragma once

#include "database/backup_manager.h"

#include <QFrame>

class DatabaseManager;
class QLabel;
class QVBoxLayout;

// What the Backups card says on a server database.
inline constexpr const char* SERVER_BACKUP_NOTE =
    "This database is on a server: the server's own backups (pg_dump) protect the shared data. A copy saved "
    "as a Varnaby file is a snapshot of this moment; it is restored onto a server by copying it into an "
    "empty database.";

// The "💾 Backups" card of the data management tab: the newest backup's time, path and checksum state, and
// the buttons "Back Up Now", "Restore…" and "Open Backup Folder". Its host places it and, on restored(),
// reloads what it shows of the data (the main window shows the dashboard with the new counts). On a server
// database, whose own backups protect it, the card offers "Save a Copy as a Varnaby File…" instead.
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
    // Server databases only: copies the server's data into a new SQLite file chosen in the save dialog.
    void save_copy_as_file();

    // The line that says whether the backup still has the bytes it was written with.
    static QString checksum_text(const std::filesystem::path& backup);

signals:
    // All data has been replaced from a backup.
    void restored();

private:
    QVBoxLayout* create_card();
    void create_widgets();
    void create_server_widgets();

    DatabaseManager* m_db;
    BackupManager m_backups;
    QLabel* m_newest_label = nullptr;
    QLabel* m_path_label = nullptr;
    QLabel* m_checksum_label = nullptr;
};
