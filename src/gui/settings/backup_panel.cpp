/*
 * Builds a card for making, checking and restoring backups of a database, in one of two forms
 * fixed at construction. For a local file it shows the newest backup with its checksum state and
 * offers backup, restore and the folder, all working through one BackupManager; actions that may
 * change the set of backups finish by reading the newest one again. For a server it offers only a
 * copy into a file. Exceptions from backing up, copying and restoring are caught here, logged and
 * shown as a box, and a completed restore is announced by a signal.
 */
#include "gui/settings/backup_panel.h"

#include "core/date.h"
#include "core/logger.h"
#include "database/backup_file_name.h"
#include "database/database_copy.h"
#include "database/database_manager.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>
#include <system_error>

namespace {

QString to_qt(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

} // namespace

// A mismatch leaves the switch and gets the warning at the end, so a state not handled above it
// reads as a changed backup rather than a good one. A match without a recorded value would show
// empty parentheses instead of throwing.
QString BackupPanel::checksum_text(const std::filesystem::path& backup) {
    switch (BackupManager::verify_checksum(backup)) {
    case BackupChecksum::Matches:
        return "Checksum matches (SHA-256 " +
               QString::fromStdString(BackupManager::recorded_checksum(backup).value_or("")) + ")";
    case BackupChecksum::Missing:
        return "No checksum: changes made to this backup later cannot be detected";
    case BackupChecksum::Mismatch:
        break;
    }
    return "⚠️ Changed after it was made: its checksum does not match";
}

// On a server the constructor returns before the three labels exist, so they stay null. On a file
// database create_widgets must run before update_newest_backup, which writes into those labels.
BackupPanel::BackupPanel(QWidget* parent, DatabaseManager* db)
    : QFrame(parent), m_db(db), m_backups(*db, BackupManager::default_folder(db->db_path())) {
    // The style sheet in create_card selects the card by this name, so the two must change
    // together.
    setObjectName("backups_card");
    if (db->is_server()) {
        create_server_widgets();
        return;
    }
    create_widgets();
    update_newest_backup();
}

// The card's frame and title, the same on either engine; returns the column its contents go into.
QVBoxLayout* BackupPanel::create_card() {
    setFrameShape(QFrame::StyledPanel);
    // The selector names this one frame because QLabel is itself a QFrame: a plain QFrame rule
    // would draw the border around each label on the card as well.
    setStyleSheet("QFrame#backups_card { background-color: white; border: 1px solid #d0d4da;"
                  " border-radius: 8px; }");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(15, 15, 15, 15);

    auto* title = new QLabel("💾 Backups", this);
    title->setObjectName("backups_title");
    title->setFont(gui::font_of(16, true));
    column->addWidget(title);
    return column;
}

// Lays out the three labels empty; their text comes from update_newest_backup.
void BackupPanel::create_widgets() {
    QVBoxLayout* column = create_card();

    m_newest_label = new QLabel(this);
    m_newest_label->setObjectName("newest_backup_label");
    m_newest_label->setFont(gui::font_of(12));
    column->addWidget(m_newest_label);

    m_path_label = new QLabel(this);
    m_path_label->setObjectName("newest_backup_path");
    m_path_label->setFont(gui::font_of(12));
    m_path_label->setStyleSheet("color: gray;");
    m_path_label->setWordWrap(true);
    // Lets the user select the path with the mouse and copy it.
    m_path_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_path_label);

    m_checksum_label = new QLabel(this);
    m_checksum_label->setObjectName("newest_backup_checksum");
    m_checksum_label->setFont(gui::font_of(12));
    m_checksum_label->setWordWrap(true);
    m_checksum_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_checksum_label);

    auto* buttons = new QHBoxLayout();
    // Pairs each button's look with the member function its click runs, so one loop builds and
    // connects them in this order. A further button needs only a row here.
    const struct {
        gui::ColouredButton look;
        void (BackupPanel::*action)();
    } entries[] = {
        {{"back_up_now", "Back Up Now", "green", "darkgreen"}, &BackupPanel::back_up_now},
        // Replacing all data is the one step here that discards something.
        {{"restore_backup", "Restore…", "red", "darkred"}, &BackupPanel::restore_backup},
        {{"open_backup_folder", "Open Backup Folder", "gray", "darkgray"}, &BackupPanel::open_backup_folder},
    };
    for (const auto& entry : entries) {
        QPushButton* button = gui::make_button(this, entry.look);
        button->setFixedSize(180, 35);
        connect(button, &QPushButton::clicked, this, entry.action);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
}

// Takes the place of create_widgets on a server and leaves the newest-backup labels null.
void BackupPanel::create_server_widgets() {
    QVBoxLayout* column = create_card();

    auto* note = new QLabel(SERVER_BACKUP_NOTE, this);
    note->setObjectName("server_backup_note");
    note->setFont(gui::font_of(12));
    note->setWordWrap(true);
    column->addWidget(note);

    auto* buttons = new QHBoxLayout();
    QPushButton* save = gui::make_button(this, {"save_copy_as_file", "Save a Copy as a Varnaby File…",
                                                "green", "darkgreen", "Save a Copy as a Varnaby File"});
    // Only the height is bounded, so the long caption sets the width; the other form's buttons are
    // fixed at 180 pixels.
    save->setMinimumHeight(35);
    connect(save, &QPushButton::clicked, this, &BackupPanel::save_copy_as_file);
    buttons->addWidget(save);
    buttons->addStretch(1);
    column->addLayout(buttons);
}

// Copies into the chosen file directly when it is new, or through a temporary neighbour when it
// exists. Cancelling the save dialog ends it with nothing written.
void BackupPanel::save_copy_as_file() {
    // With an ISO date of 2024-05-01 the dialog proposes "varnaby-copy-2024-05-01.db".
    const QString suggested = QString::fromStdString("varnaby-copy-" + core::to_iso(core::today()) + ".db");
    const auto chosen =
        platform::Dialogs::save_file(this, "Save a Copy", "db", "Varnaby files (*.db)", suggested);
    if (!chosen) {
        return;
    }
    const std::filesystem::path file = QFile::encodeName(*chosen).toStdString();
    // The copy only writes a new file; one the user agreed to replace is replaced only once the copy is
    // whole, so a failed copy leaves it as it was.
    std::error_code ec;
    const bool replacing = std::filesystem::exists(file, ec);
    std::filesystem::path target = file;
    if (replacing) {
        // The suffix is appended to the whole name: "a.db" is written as "a.db.partial" in the
        // same folder, so the later rename does not have to cross file systems.
        target += ".partial";
        // Clears what an interrupted copy may have left under this name. With the error code
        // passed, a file that is not there or cannot be removed does not throw.
        std::filesystem::remove(target, ec);
    }
    // Override cursors stack up, so this one needs its own restore on the success path and on the
    // failure path.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const database_copy::CopyResult result = database_copy::copy_database(
            {m_db->db_path(), m_db->password()}, {target.string(), std::nullopt});
        // Done inside the try block, so a rename that fails is reported like a failed copy and the
        // partial file is removed.
        if (replacing) {
            std::filesystem::rename(target, file);
        }
        QApplication::restoreOverrideCursor();
        core::Logger::info("Copy of the server's data saved to " + file.string());
        const QString report = QString::fromStdString(database_copy::format_report(result));
        // A difference in rows or sums is a result, not an exception: the file is already in its
        // final place and stays there, and the user gets the report as a warning.
        if (result.matches) {
            platform::Dialogs::information(this, "Save a Copy",
                                           "A copy of the server's data was saved to:\n" + to_qt(file) +
                                               "\n\n" + report);
        } else {
            platform::Dialogs::warning(this, "Save a Copy",
                                       "The copy was saved to:\n" + to_qt(file) +
                                           "\nbut its rows or sums differ from the server's:\n\n" + report);
        }
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        if (replacing) {
            std::filesystem::remove(target, ec);
        }
        core::Logger::error(std::string("Saving a copy failed: ") + e.what());
        platform::Dialogs::error(this, "Save a Copy", QString("The copy could not be saved: ") + e.what());
    }
}

// Does nothing on a server, where the labels it fills were not created. Without a backup, path and
// checksum are cleared so that nothing of an earlier one remains on show.
void BackupPanel::update_newest_backup() {
    if (m_db->is_server()) {
        return;
    }
    const auto newest = m_backups.newest_backup();
    if (!newest) {
        m_newest_label->setText("No backup yet");
        m_path_label->clear();
        m_checksum_label->clear();
        return;
    }
    m_newest_label->setText("Newest backup: " + QString::fromStdString(format_backup_time(newest->time)));
    m_path_label->setText(to_qt(newest->path));
    m_checksum_label->setText(checksum_text(newest->path));
}

// Refreshes whether or not the backup succeeded, since write_backup has already told the user the
// outcome.
void BackupPanel::back_up_now() {
    write_backup(this, m_backups);
    update_newest_backup();
}

bool BackupPanel::write_backup(QWidget* parent, BackupManager& backups) {
    try {
        const auto written = backups.create_backup(BackupKind::Manual);
        core::Logger::info("Backup written: " + written.string());
        platform::Dialogs::information(parent, "Backup", "Backup written to:\n" + to_qt(written));
        return true;
    } catch (const std::exception& e) {
        core::Logger::error(std::string("Backup failed: ") + e.what());
        platform::Dialogs::error(parent, "Backup", QString("Backup failed: ") + e.what());
        return false;
    }
}

// Goes from choice to refusal check, checksum question, confirmation and then the restore itself.
// Leaving at a step before the restore changes no data and emits no signal.
void BackupPanel::restore_backup() {
    const auto chosen =
        platform::Dialogs::open_file(this, "Restore", to_qt(m_backups.folder()), "Varnaby backups (*.db)");
    if (!chosen) {
        return;
    }
    const std::filesystem::path file = chosen->toStdString();
    if (const auto refusal = m_backups.refusal(file)) {
        platform::Dialogs::error(this, "Restore", QString::fromStdString(*refusal));
        return;
    }
    // Stays at Refuse unless the user agrees to a backup without a checksum. Only the Missing
    // state is asked about here; the answer is passed on to restore().
    MissingChecksum missing = MissingChecksum::Refuse;
    if (BackupManager::verify_checksum(file) == BackupChecksum::Missing) {
        if (!platform::Dialogs::ask_yes_no(this, "Restore", NO_CHECKSUM_QUESTION, true)) {
            return;
        }
        missing = MissingChecksum::Accept;
    }
    const QString when = QString::fromStdString(format_backup_time(BackupManager::backup_time(file)));
    if (!platform::Dialogs::ask_yes_no(this, "Restore",
                                       "Replace all current data with the backup of " + when +
                                           "?\n\nThe current data is backed up first.",
                                       true)) {
        return;
    }
    // Declared outside the try block because the messages after it need the schema error and the
    // path of the earlier data.
    RestoreOutcome outcome;
    try {
        outcome = m_backups.restore(file, missing);
        core::Logger::info("Data restored from " + file.string() + "; the data before is in " +
                           outcome.before.string());
    } catch (const std::exception& e) {
        core::Logger::error(std::string("Restore failed: ") + e.what());
        // The current data is backed up before it is replaced, so even a failed restore may have
        // left a newer backup to show.
        update_newest_backup();
        platform::Dialogs::error(this, "Restore", e.what());
        return;
    }
    update_newest_backup();
    if (outcome.schema_error) {
        // The data has been replaced all the same: say so, and let the host show what is there now.
        core::Logger::error("Restored data could not be prepared: " + *outcome.schema_error);
        platform::Dialogs::error(this, "Restore",
                                 "The backup of " + when +
                                     " was restored, but preparing it for this version "
                                     "failed:\n" +
                                     QString::fromStdString(*outcome.schema_error) +
                                     "\n\nThe data from before the restore is in:\n" + to_qt(outcome.before));
    } else {
        platform::Dialogs::information(this, "Restore", "Data restored from the backup of " + when + ".");
    }
    // Reached also when preparing the restored data failed, but not when the restore threw.
    emit restored();
}

void BackupPanel::open_backup_folder() {
    const QString folder = to_qt(m_backups.folder());
    try {
        // Comes before opening because the folder need not exist until a backup has been made.
        m_backups.ensure_folder();
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Backup", e.what());
        return;
    }
    if (!platform::Desktop::open_url(QUrl::fromLocalFile(folder).toString())) {
        platform::Dialogs::warning(this, "Backup", "Could not open the backup folder:\n" + folder);
    }
}
