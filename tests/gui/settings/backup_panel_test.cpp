/*
 * Exercises the backup card against real files in a temporary folder: making a backup, showing the
 * newest one with its checksum, restoring, and opening the folder. init() gives each test a new
 * folder, database and TestDesktop, and fixes the clock that supplies the time in the backup
 * names. A test queues the file choice and the answers in the TestDesktop, clicks a button by its
 * object name, and then compares the recorded boxes, the files on disk and the database rows. The
 * number and order of boxes matter throughout, because they show at which step a restore stopped.
 */
#include "core/clock.h"
#include "database/database_manager.h"
#include "database/models.h"
#include "gui/settings/backup_panel.h"
#include "gui/shell/main_window.h"
#include "gui_test_support.h"
#include "platform/desktop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <SQLiteCpp/Database.h>

#include <memory>

using platform::Answer;
using platform::BoxKind;

class BackupPanelTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void card_texts_without_and_with_a_backup();
    void back_up_now_writes_a_manual_backup();
    void back_up_now_failure_is_shown();
    void restore_answered_no_changes_nothing();
    void restore_answered_yes_replaces_data_and_dashboard_counts();
    void unusable_file_is_refused_before_any_question();
    void restored_data_that_cannot_be_prepared_is_reported_and_shown();
    void cancelled_dialog_does_nothing();
    void checksum_is_shown_and_a_changed_backup_is_refused_before_any_question();
    void backup_without_checksum_asks_first();
    void open_backup_folder_opens_it_through_the_desktop();

private:
    BackupPanel* build();
    QString text_of(const char* name) const;
    void click(const char* name);
    // Must name the folder that the panel uses for a database in m_dir, since the expected paths
    // are put together from it.
    QString backups_dir() const { return m_dir->filePath("backups"); }
    void set_now(int hour, int minute);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<platform::TestDesktop> m_desktop;
    std::unique_ptr<DatabaseManager> m_db;
    // Set by build() or by a test that places the card in a main window. It does not own the panel
    // and can outlive it, so cleanup() clears it.
    BackupPanel* m_panel = nullptr;
};

// The tables are created by an explicit call, since the panel needs a working store. At 09:30 a
// manual backup gets "093000" in its name, which many of the expected paths rely on.
void BackupPanelTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_desktop = std::make_unique<platform::TestDesktop>();
    m_db = std::make_unique<DatabaseManager>(m_dir->filePath("varnaby.db").toStdString());
    m_db->create_tables();
    set_now(9, 30);
}

// Takes things down in order of use: windows first, as they hold a pointer to the database, then
// the database, so that its file is closed before the temporary folder is removed.
void BackupPanelTest::cleanup() {
    delete_parentless_windows();
    m_panel = nullptr;
    m_db.reset();
    m_desktop.reset();
    core::set_now_override({});
    m_dir.reset();
}

// Time stands still until the next call. A test that makes a second backup to be told apart from
// the first moves the clock in between.
void BackupPanelTest::set_now(int hour, int minute) {
    core::set_now_override([=] { return core::LocalDateTime{2026, 12, 15, hour, minute, 0, 0}; });
}

// Overwrites m_panel without deleting an earlier panel; a test that builds twice deletes the first
// one itself.
BackupPanel* BackupPanelTest::build() {
    m_panel = new BackupPanel(nullptr, m_db.get());
    m_panel->show();
    return m_panel;
}

// Tries labels first, then buttons. A missing widget gives a text that no comparison expects, so
// it cannot be taken for a label that is present but empty.
QString BackupPanelTest::text_of(const char* name) const {
    if (auto* label = m_panel->findChild<QLabel*>(name)) {
        return label->text();
    }
    if (auto* button = m_panel->findChild<QPushButton*>(name)) {
        return button->text();
    }
    return "<no widget " + QString(name) + ">";
}

// A failed QVERIFY2 records the failure and returns from this helper alone; the calling test
// carries on with its next line.
void BackupPanelTest::click(const char* name) {
    auto* button = m_panel->findChild<QPushButton*>(name);
    QVERIFY2(button != nullptr, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

void BackupPanelTest::card_texts_without_and_with_a_backup() {
    build();
    QCOMPARE(text_of("backups_title"), QString("💾 Backups"));
    QCOMPARE(text_of("newest_backup_label"), QString("No backup yet"));
    // An empty string here means that the label exists without text; a missing one would read "<no
    // widget ...>".
    QCOMPARE(text_of("newest_backup_path"), QString());
    QCOMPARE(text_of("back_up_now"), QString("Back Up Now"));
    QCOMPARE(text_of("restore_backup"), QString("Restore…"));
    QCOMPARE(text_of("open_backup_folder"), QString("Open Backup Folder"));
    delete m_panel;

    // Backups of other kinds count too; the newest is the one shown.
    BackupManager backups(*m_db, BackupManager::default_folder(m_db->db_path()));
    backups.create_backup(BackupKind::Automatic);
    // The later time makes the second backup the newest and puts "100500" into its name.
    set_now(10, 5);
    backups.create_backup(BackupKind::BeforeRestore);
    build();
    QCOMPARE(text_of("newest_backup_label"), QString("Newest backup: 2026-12-15 10:05:00"));
    QCOMPARE(text_of("newest_backup_path"), backups_dir() + "/varnaby-20261215-100500-before-restore.db");
}

void BackupPanelTest::back_up_now_writes_a_manual_backup() {
    build();
    click("back_up_now");
    // The name is made of the program, the date, the time and the kind of backup; the 09:30:00 set
    // in init() becomes "093000".
    const QString path = backups_dir() + "/varnaby-20261215-093000-manual.db";
    QCOMPARE(m_desktop->boxes.size(), std::size_t{1});
    QCOMPARE(m_desktop->boxes[0].kind, BoxKind::Information);
    QCOMPARE(m_desktop->boxes[0].title, QString("Backup"));
    QCOMPARE(m_desktop->boxes[0].text, "Backup written to:\n" + path);
    QVERIFY(QFile::exists(path));
    QCOMPARE(text_of("newest_backup_label"), QString("Newest backup: 2026-12-15 09:30:00"));
    QCOMPARE(text_of("newest_backup_path"), path);
}

void BackupPanelTest::back_up_now_failure_is_shown() {
    // A plain file takes the place of the backup folder, so the folder cannot be created and the
    // backup has to fail.
    QFile blocker(backups_dir());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.write("in the way");
    blocker.close();
    build();
    click("back_up_now");
    QCOMPARE(m_desktop->boxes.size(), std::size_t{1});
    QCOMPARE(m_desktop->boxes[0].kind, BoxKind::Error);
    QCOMPARE(m_desktop->boxes[0].title, QString("Backup"));
    QCOMPARE(m_desktop->boxes[0].text,
             "Backup failed: The backup folder '" + backups_dir() + "' is not a folder");
    // A failed attempt must not be shown as the newest backup.
    QCOMPARE(text_of("newest_backup_label"), QString("No backup yet"));
}

void BackupPanelTest::restore_answered_no_changes_nothing() {
    build();
    click("back_up_now");
    // This client is not in the backup, so it would be gone if the restore went ahead; finding it
    // at the end proves that nothing was replaced.
    m_db->create_client("Added after the backup");
    m_desktop->boxes.clear();

    const QString backup = backups_dir() + "/varnaby-20261215-093000-manual.db";
    // Both the file and the answer are queued before the click, as the dialogs are answered while
    // the click is being handled.
    m_desktop->open_paths = {backup};
    m_desktop->answers = {Answer::No};
    click("restore_backup");

    QCOMPARE(m_desktop->open_requests.size(), std::size_t{1});
    QCOMPARE(m_desktop->open_requests[0].title, QString("Restore"));
    QCOMPARE(m_desktop->open_requests[0].folder, backups_dir());
    QCOMPARE(m_desktop->open_requests[0].filter, QString("Varnaby backups (*.db)"));
    QCOMPARE(m_desktop->boxes.size(), std::size_t{1});
    QCOMPARE(m_desktop->boxes[0].kind, BoxKind::YesNo);
    QVERIFY(m_desktop->boxes[0].warning_icon);
    QCOMPARE(m_desktop->boxes[0].title, QString("Restore"));
    QCOMPARE(m_desktop->boxes[0].text, QString("Replace all current data with the backup of 2026-12-15 "
                                               "09:30:00?\n\nThe current data is backed up first."));
    QCOMPARE(m_db->get_clients().size(), std::size_t{1});
    // Just the first backup and its checksum file: the safety copy is made after a Yes, so a No
    // leaves no further file behind.
    QCOMPARE(QDir(backups_dir()).entryList(QDir::Files),
             (QStringList{"varnaby-20261215-093000-manual.db", "varnaby-20261215-093000-manual.db.sha256"}));
}

// Checks the whole path in a real main window: the card restores, emits restored, and the window
// reloads the dashboard. The counts go from 2 clients and 1 location back to the 1 and 0 held by
// the backup.
void BackupPanelTest::restore_answered_yes_replaces_data_and_dashboard_counts() {
    m_db->create_client("Kept Client");
    auto* window = new MainWindow(m_db.get());
    QWidget* root = window;
    // The host of the card: a content frame of the main window, as the settings screen gives it.
    QFrame* frame = window->clear_main_area();
    m_panel = new BackupPanel(frame, m_db.get());
    connect(m_panel, &BackupPanel::restored, window, &MainWindow::load_initial_data);
    click("back_up_now");

    m_db->create_client("Later Client");
    m_db->create_location("Later City");
    // Shows the dashboard with the later data, so that the counts after the restore are known to
    // have changed.
    window->load_initial_data();
    auto card_count = [&](const char* card) {
        return root->findChild<QWidget*>(card)->findChild<QLabel*>("count_label")->text();
    };
    QCOMPARE(card_count("clients_card"), QString("2"));
    QCOMPARE(card_count("locations_card"), QString("1"));

    // The dashboard has taken over the main area, so a new card is placed and connected again; the
    // first one is no longer used.
    frame = window->clear_main_area();
    m_panel = new BackupPanel(frame, m_db.get());
    connect(m_panel, &BackupPanel::restored, window, &MainWindow::load_initial_data);
    m_desktop->boxes.clear();
    // Gives the safety copy a name of its own, with "110000" in it.
    set_now(11, 0);
    m_desktop->open_paths = {backups_dir() + "/varnaby-20261215-093000-manual.db"};
    m_desktop->answers = {Answer::Yes};
    // The reload replaces the card while its own button click is still running, so the card can
    // only be deleted later. The QPointer turns null when that happens, whereas m_panel would keep
    // the old address.
    QPointer<BackupPanel> panel = m_panel;
    click("restore_backup");

    // The question, then the result.
    QCOMPARE(m_desktop->boxes.size(), std::size_t{2});
    QCOMPARE(m_desktop->boxes[1].kind, BoxKind::Information);
    QCOMPARE(m_desktop->boxes[1].title, QString("Restore"));
    QCOMPARE(m_desktop->boxes[1].text, QString("Data restored from the backup of 2026-12-15 09:30:00."));
    QCOMPARE(m_db->get_clients().size(), std::size_t{1});
    QCOMPARE(m_db->get_clients()[0].name, std::string("Kept Client"));
    // The dashboard replaced the card and shows the restored counts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(panel.isNull());
    QCOMPARE(card_count("clients_card"), QString("1"));
    QCOMPARE(card_count("locations_card"), QString("0"));
    QVERIFY(QFile::exists(backups_dir() + "/varnaby-20261215-110000-before-restore.db"));
}

void BackupPanelTest::unusable_file_is_refused_before_any_question() {
    const QString file = m_dir->filePath("invoices.db");
    QFile text(file);
    QVERIFY(text.open(QIODevice::WriteOnly));
    // 20 lines of 14 bytes make 280 bytes, more than SQLite's 100-byte file header, so the file is
    // refused for what it contains and not for being too short.
    text.write(QByteArray("Client,Amount\n").repeated(20));
    text.close();
    m_db->create_client("Still Here");
    build();
    m_desktop->open_paths = {file};
    click("restore_backup");
    QCOMPARE(m_desktop->boxes.size(), std::size_t{1});
    QCOMPARE(m_desktop->boxes[0].kind, BoxKind::Error);
    QCOMPARE(m_desktop->boxes[0].title, QString("Restore"));
    QCOMPARE(m_desktop->boxes[0].text,
             QString("This file is not a usable Varnaby backup:\nit is not an SQLite database"));
    QCOMPARE(m_db->get_clients().size(), std::size_t{1});
    // The refusal comes before the safety copy, so not even the backup folder has been created.
    QVERIFY(!QFile::exists(backups_dir()));
}

void BackupPanelTest::restored_data_that_cannot_be_prepared_is_reported_and_shown() {
    // The program's table names, but a settings table that cannot take the default settings.
    const QString file = m_dir->filePath("odd.db");
    {
        // The block closes this connection before the panel opens the file.
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const auto& [table, create] : CREATE_TABLES_SQL) {
            db.exec(table == "settings" ? std::string("CREATE TABLE settings (key TEXT)") : create);
        }
    }
    build();
    QSignalSpy restored(m_panel, &BackupPanel::restored);
    m_desktop->open_paths = {file};
    // A file made elsewhere has no checksum: that question comes first.
    m_desktop->answers = {Answer::Yes, Answer::Yes};
    click("restore_backup");

    // The signal is due even though the preparation failed: the data has been replaced, so
    // listeners must reload.
    QCOMPARE(restored.count(), 1);
    // The checksum question, the replace question and the error, in that order.
    QCOMPARE(m_desktop->boxes.size(), std::size_t{3});
    QCOMPARE(m_desktop->boxes[0].text, QString(NO_CHECKSUM_QUESTION));
    QCOMPARE(m_desktop->boxes[2].kind, BoxKind::Error);
    const QString before = backups_dir() + "/varnaby-20261215-093000-before-restore.db";
    // The date is cut out of the second question, between "backup of " and "?", so the test needs
    // no fixed date for odd.db and both boxes must name the same one.
    QVERIFY2(m_desktop->boxes[2].text.startsWith(
                 "The backup of " + m_desktop->boxes[1].text.section("backup of ", 1).section("?", 0, 0) +
                 " was restored, but preparing it for this version failed:\nFailed to create tables: "),
             qPrintable(m_desktop->boxes[2].text));
    QVERIFY(m_desktop->boxes[2].text.endsWith("\n\nThe data from before the restore is in:\n" + before));
    QVERIFY(QFile::exists(before));
}

void BackupPanelTest::checksum_is_shown_and_a_changed_backup_is_refused_before_any_question() {
    m_db->create_client("Current Client");
    build();
    click("back_up_now");
    const QString backup = backups_dir() + "/varnaby-20261215-093000-manual.db";
    const auto digest = BackupManager::recorded_checksum(backup.toStdString());
    // A SHA-256 digest is 32 bytes, or 64 hexadecimal digits. The optional is tested first, so a
    // missing checksum fails here instead of being dereferenced.
    QVERIFY(digest && digest->size() == 64);
    QCOMPARE(text_of("newest_backup_checksum"),
             "Checksum matches (SHA-256 " + QString::fromStdString(*digest) + ")");

    // One byte near the end of the file changed, as a failing disk or a sync tool would.
    QFile file(backup);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Overwrites one byte in place. The file keeps its length, so a comparison of sizes would not
    // notice the change.
    QVERIFY(file.seek(file.size() - 10));
    QVERIFY(file.write("#") == 1);
    file.close();
    // The file was changed without the panel's knowledge, so it is told to read the newest backup
    // again.
    m_panel->update_newest_backup();
    QCOMPARE(text_of("newest_backup_checksum"),
             QString("⚠️ Changed after it was made: its checksum does not match"));

    m_db->create_client("Later Client");
    m_desktop->boxes.clear();
    m_desktop->open_paths = {backup};
    click("restore_backup");
    QCOMPARE(m_desktop->boxes.size(), std::size_t{1});
    QCOMPARE(m_desktop->boxes[0].kind, BoxKind::Error);
    QCOMPARE(m_desktop->boxes[0].title, QString("Restore"));
    QCOMPARE(m_desktop->boxes[0].text, QString(CHECKSUM_MISMATCH_TEXT));
    // Both clients are still there; the backup held just the first.
    QCOMPARE(m_db->get_clients().size(), std::size_t{2});
}

void BackupPanelTest::backup_without_checksum_asks_first() {
    m_db->create_client("Old Client");
    build();
    click("back_up_now");
    const QString backup = backups_dir() + "/varnaby-20261215-093000-manual.db";
    // Without its ".sha256" file the backup is intact but can no longer be compared with anything,
    // which calls for a question and not a refusal.
    QVERIFY(QFile::remove(backup + ".sha256"));
    m_panel->update_newest_backup();
    QCOMPARE(text_of("newest_backup_checksum"),
             QString("No checksum: changes made to this backup later cannot be detected"));
    m_db->create_client("Later Client");

    // Each row gives the answers in order, the number of boxes and the clients left afterwards.
    // The restoring row must come last: it brings the count down to 1, while the two refusals
    // expect the 2 clients to be untouched.
    const struct {
        std::vector<Answer> answers;
        std::size_t boxes;
        std::size_t clients_after;
    } cases[] = {
        {{Answer::No}, 1, 2},               // refused at the checksum question
        {{Answer::Yes, Answer::No}, 2, 2},  // refused at the replace question
        {{Answer::Yes, Answer::Yes}, 3, 1}, // restored
    };
    for (const auto& c : cases) {
        m_desktop->boxes.clear();
        m_desktop->open_paths = {backup};
        m_desktop->answers = {c.answers.begin(), c.answers.end()};
        click("restore_backup");
        QCOMPARE(m_desktop->boxes.size(), c.boxes);
        QCOMPARE(m_desktop->boxes[0].kind, BoxKind::YesNo);
        QVERIFY(m_desktop->boxes[0].warning_icon);
        QCOMPARE(m_desktop->boxes[0].text, QString(NO_CHECKSUM_QUESTION));
        QCOMPARE(m_db->get_clients().size(), c.clients_after);
    }
    QCOMPARE(m_desktop->boxes[2].text, QString("Data restored from the backup of 2026-12-15 09:30:00."));
}

void BackupPanelTest::cancelled_dialog_does_nothing() {
    build();
    // An empty optional stands for a file dialog closed without a choice.
    m_desktop->open_paths = {std::nullopt};
    click("restore_backup");
    QCOMPARE(m_desktop->open_requests.size(), std::size_t{1});
    QVERIFY(m_desktop->boxes.empty());
}

void BackupPanelTest::open_backup_folder_opens_it_through_the_desktop() {
    build();
    click("open_backup_folder");
    // No backup was made in this test, so the folder did not exist yet; the button has to create
    // it before handing its file URL to the desktop.
    QCOMPARE(m_desktop->opened_urls, std::vector<QString>{QUrl::fromLocalFile(backups_dir()).toString()});
    QVERIFY(QFileInfo(backups_dir()).isDir());
    QVERIFY(m_desktop->boxes.empty());

    // Makes the desktop report that the URL could not be opened. The warning then gives the folder
    // as a plain path, which the user can open by hand.
    m_desktop->url_opens = false;
    click("open_backup_folder");
    QCOMPARE(m_desktop->boxes.size(), std::size_t{1});
    QCOMPARE(m_desktop->boxes[0].kind, BoxKind::Warning);
    QCOMPARE(m_desktop->boxes[0].text, "Could not open the backup folder:\n" + backups_dir());
}

QTEST_MAIN(BackupPanelTest)
#include "backup_panel_test.moc"
