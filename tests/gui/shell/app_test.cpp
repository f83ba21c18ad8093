#include "app/guarded_application.h"
#include "app/interrupt_notifier.h"
#include "app/startup_backup.h"
#include "app/varnaby_app.h"
#include "core/clock.h"
#include "core/logger.h"
#include "database/backup_manager.h"
#include "database/database_manager.h"
#include "database/db_connection.h"
#include "platform/desktop.h"

#include <SQLiteCpp/Database.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

class AppTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void damaged_database_shows_its_reason_and_aborts_with_1();
    void unreachable_server_is_named_without_its_password_and_aborts_with_1();
    void server_database_is_used_instead_of_the_data_folder();
    void escaped_error_is_shown_and_exits_1();
    void failed_startup_backup_shows_in_the_status_bar();
    void startup_backup_runs_beside_the_window();
    void closing_during_the_startup_backup_leaves_only_whole_backups();
    void interrupt_arrives_as_signal_and_handler_is_restored();
    void exception_escaping_a_handler_ends_the_loop_and_is_kept();
    void startup_backup_is_written_once_a_day();
    void startup_backup_failure_is_reported_and_logged();
    void startup_removes_unfinished_backup_files_first();
    void named_file_is_treated_like_the_data_folders_file_data();
    void named_file_is_treated_like_the_data_folders_file();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<platform::TestDesktop> m_desktop;
};

void AppTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_desktop = std::make_unique<platform::TestDesktop>();
}

void AppTest::cleanup() {
    qunsetenv("VARNABY_DATA_DIR");
    qunsetenv("VARNABY_DATABASE_URL");
    m_desktop.reset();
    m_dir.reset();
}

// The box names what is wrong with the file, and the start ends with status 1 and no window.
void AppTest::damaged_database_shows_its_reason_and_aborts_with_1() {
    const QString data = m_dir->filePath("data");
    QVERIFY(QDir().mkpath(data));
    const QByteArray damage = "this is not a database file, only some text that must stay as it is\n";
    {
        QFile file(data + "/varnaby.db");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damage);
    }
    qputenv("VARNABY_DATA_DIR", data.toLocal8Bit());
    int exit_code = -1;
    try {
        VarnabyApp app;
        QFAIL("the application started on a damaged file");
    } catch (const VarnabyApp::Aborted& aborted) {
        exit_code = aborted.exit_code();
    }
    QCOMPARE(exit_code, 1);
    QCOMPARE(m_desktop->boxes.size(), std::size_t{1});
    QCOMPARE(m_desktop->boxes[0].kind, platform::BoxKind::Error);
    QCOMPARE(m_desktop->boxes[0].title, QString("Database Error"));
    QCOMPARE(m_desktop->boxes[0].text,
             QString("Failed to initialize database: Failed to create tables: file is not a database"));
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
    QFile file(data + "/varnaby.db");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), damage);
}

// A server that cannot be reached ends the start like an unopenable file: the box gives libpq's reason and
// the server's address, never its password, and no data folder is made.
void AppTest::unreachable_server_is_named_without_its_password_and_aborts_with_1() {
    const QString data = m_dir->filePath("data");
    qputenv("VARNABY_DATA_DIR", data.toLocal8Bit());
    qputenv("VARNABY_DATABASE_URL", "postgresql://billing:topsecret@127.0.0.1:1/varnaby?connect_timeout=5");
    int exit_code = -1;
    try {
        VarnabyApp app;
        QFAIL("the application started without its server");
    } catch (const VarnabyApp::Aborted& aborted) {
        exit_code = aborted.exit_code();
    }
    QCOMPARE(exit_code, 1);
    QCOMPARE(m_desktop->boxes.size(), std::size_t{1});
    QCOMPARE(m_desktop->boxes[0].kind, platform::BoxKind::Error);
    QCOMPARE(m_desktop->boxes[0].title, QString("Database Error"));
    const QString text = m_desktop->boxes[0].text;
    QVERIFY2(text.startsWith("Failed to initialize database: Database connection failed: "),
             qPrintable(text));
    QVERIFY2(text.contains("127.0.0.1"), qPrintable(text));
    QVERIFY2(text.endsWith("\n\nDatabase server: postgresql://billing@127.0.0.1:1/varnaby?connect_timeout=5"),
             qPrintable(text));
    QVERIFY(!text.contains("topsecret"));
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
    QVERIFY(!QFileInfo::exists(data));
}

// With a server chosen the window works on it: the data folder is neither made nor backed up.
void AppTest::server_database_is_used_instead_of_the_data_folder() {
    std::unique_ptr<driver::Database> admin;
    try {
        admin = driver::open_postgresql("");
    } catch (const std::exception& e) {
        QSKIP(qPrintable(QString("PostgreSQL is not available: ") + e.what()));
    }
    std::random_device random;
    const std::string schema = "varnaby_app_" + std::to_string(random());
    admin->exec("CREATE SCHEMA " + schema);
    const QString data = m_dir->filePath("data");
    qputenv("VARNABY_DATA_DIR", data.toLocal8Bit());
    qputenv("VARNABY_DATABASE_URL", QByteArray::fromStdString("options='-c search_path=" + schema + "'"));
    {
        VarnabyApp app;
        QVERIFY(app.db_manager()->is_server());
        QCOMPARE(app.db_manager()->count_invoices(), int64_t{0});
        // File → Back Up Now would copy a file there is none of: it is off and says why.
        auto* back_up = app.main_window()->findChild<QAction*>("back_up_action");
        QVERIFY(back_up != nullptr);
        QVERIFY(!back_up->isEnabled());
        QCOMPARE(back_up->toolTip(), QString(SERVER_BACK_UP_TOOLTIP));
        QVERIFY(app.main_window()->findChild<QMenu*>("file_menu")->toolTipsVisible());
        app.cleanup();
    }
    QCOMPARE(admin->execAndGet("SELECT COUNT(*) FROM " + schema + ".billing_codes").getInt64(), int64_t{26});
    admin->exec("DROP SCHEMA " + schema + " CASCADE");
    QVERIFY(!QFileInfo::exists(data));
}

// A failure that escapes the event loop is shown and ends the program with status 1 after the usual
// shutdown. The start made a private folder (with its missing parents) and a private database file.
void AppTest::escaped_error_is_shown_and_exits_1() {
    auto* guarded = qobject_cast<GuardedApplication*>(QCoreApplication::instance());
    QVERIFY(guarded != nullptr && !guarded->escaped_error());
    const QString data = m_dir->filePath("home/share/varnaby");
    qputenv("VARNABY_DATA_DIR", data.toLocal8Bit());
    int status = -1;
    {
        VarnabyApp app;
        QVERIFY(app.main_window()->findChild<QAction*>("back_up_action")->isEnabled());
        QCOMPARE(QFileInfo(data).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner |
                                                             QFile::ExeOwner | QFile::ReadUser |
                                                             QFile::WriteUser | QFile::ExeUser);
        QCOMPARE(QFileInfo(data + "/varnaby.db").permissions() & 0x7777,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QObject context;
        QTimer::singleShot(0, &context, [] { throw std::runtime_error("the disk went away"); });
        QTimer::singleShot(5000, &context, [] { QCoreApplication::exit(99); });
        status = app.run();
    }
    QCOMPARE(status, 1);
    const auto& boxes = m_desktop->boxes;
    QVERIFY(!boxes.empty());
    QCOMPARE(boxes.back().kind, platform::BoxKind::Error);
    QCOMPARE(boxes.back().title, QString("Application Error"));
    QCOMPARE(boxes.back().text, QString("An unexpected error occurred: the disk went away"));
    guarded->clear_escaped_error();
}

// A backup that cannot be written does not stop the start; the status bar says where to look.
void AppTest::failed_startup_backup_shows_in_the_status_bar() {
    const QString data = m_dir->filePath("data");
    QVERIFY(QDir().mkpath(data));
    {
        DatabaseManager existing((data + "/varnaby.db").toStdString());
        existing.create_tables();
    }
    {
        QFile blocker(data + "/backups");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
    }
    qputenv("VARNABY_DATA_DIR", data.toLocal8Bit());
    VarnabyApp app;
    QLabel* status = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* label = window->findChild<QLabel*>("status_label"); label != nullptr) {
            status = label;
        }
    }
    QVERIFY(status != nullptr);
    // The backup runs beside the window: its failure arrives once it has ended.
    QTRY_COMPARE(status->text(), QString("Backup failed — see Settings → Data Management"));
}

// The daily backup runs beside the window on a connection of its own: the status bar follows it, the
// user's own backup and saves meanwhile succeed, and no two backups run at once.
void AppTest::startup_backup_runs_beside_the_window() {
    const QString data = m_dir->filePath("data");
    QVERIFY(QDir().mkpath(data));
    const std::string db_path = (data + "/varnaby.db").toStdString();
    {
        DatabaseManager existing(db_path);
        existing.create_tables();
    }
    qputenv("VARNABY_DATA_DIR", data.toLocal8Bit());
    VarnabyApp app;
    QLabel* status = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* label = window->findChild<QLabel*>("status_label"); label != nullptr) {
            status = label;
        }
    }
    QVERIFY(status != nullptr);
    // The daily backup asks whether a backup of the last day exists before it writes; a backup of the
    // user's own made before that would rightly stand in for it. So the user's one follows the daily one's
    // first file (or its end, on a file this small).
    const QString folder = data + "/backups";
    QTRY_VERIFY(status->text() == "Backup written" ||
                !QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // A save and a backup of the user's own while the daily one may still run.
    app.db_manager()->set_setting("company_name", "Harbor Counseling");
    BackupManager manual(*app.db_manager(), BackupManager::default_folder(db_path));
    const auto written = manual.create_backup(BackupKind::Manual);
    QVERIFY(std::filesystem::exists(written));
    QTRY_COMPARE(status->text(), QString("Backup written"));

    const QStringList all = QDir(data + "/backups").entryList(QDir::Files | QDir::Hidden);
    // Each backup with its checksum beside it, and nothing else.
    QStringList names = all.filter(QRegularExpression("\\.db$"));
    names.sort();
    QVERIFY2(names.size() == 2 && all.size() == 4, qPrintable(all.join(",")));
    for (const QString& name : names) {
        QVERIFY2(all.contains(name + ".sha256"), qPrintable(all.join(",")));
    }
    QVERIFY2(names[0].endsWith("-manual.db") || names[1].endsWith("-manual.db"), qPrintable(names.join(",")));
    QVERIFY2(!names.join(",").contains(".varnaby-backup"), qPrintable(names.join(",")));
    QCOMPARE(app.db_manager()->get_setting("company_name"), std::optional<std::string>("Harbor Counseling"));
}

// Closing the program right after the start, with the daily backup still copying: the close waits for it,
// and the backup folder then holds one whole, checked backup with its checksum and nothing else.
void AppTest::closing_during_the_startup_backup_leaves_only_whole_backups() {
    const QString data = m_dir->filePath("data");
    QVERIFY(QDir().mkpath(data));
    const std::string db_path = (data + "/varnaby.db").toStdString();
    {
        DatabaseManager existing(db_path);
        existing.create_tables();
        // Enough pages that the copy is still running when the program closes.
        existing.execute_query("CREATE TABLE padding (text TEXT)");
        existing.execute_query(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
            "INSERT INTO padding SELECT printf('%.500d', i) FROM n");
    }
    qputenv("VARNABY_DATA_DIR", data.toLocal8Bit());
    {
        VarnabyApp app;
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCOMPARE(app.run(), 0);
    }
    const QStringList all = QDir(data + "/backups").entryList(QDir::Files | QDir::Hidden);
    const QStringList copies = all.filter(QRegularExpression("\\.db$"));
    QVERIFY2(copies.size() == 1 && all.size() == 2, qPrintable(all.join(",")));
    QVERIFY2(all.contains(copies[0] + ".sha256"), qPrintable(all.join(",")));
    SQLite::Database copy((data + "/backups/" + copies[0]).toStdString(), SQLite::OPEN_READONLY);
    QCOMPARE(copy.execAndGet("PRAGMA integrity_check").getString(), std::string("ok"));
    QCOMPARE(copy.execAndGet("SELECT COUNT(*) FROM padding").getInt64(), int64_t{20000});
}

namespace {
sighandler_t current_handler(int signal_number) {
    struct sigaction now {};
    sigaction(signal_number, nullptr, &now);
    return now.sa_handler;
}
// Collects what std::cout receives while it lives.
class CoutCapture {
public:
    CoutCapture() : m_old(std::cout.rdbuf(m_buffer.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(m_old); }
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;
    QString text() const { return QString::fromStdString(m_buffer.str()); }

private:
    std::ostringstream m_buffer;
    std::streambuf* m_old;
};

void pin_clock(int day, int hour) {
    core::set_now_override([=] { return core::LocalDateTime{2026, 12, day, hour, 0, 0, 0}; });
}
} // namespace

// Ctrl+C, and the requests to end of a desktop logging out, arrive on the event loop with their number.
void AppTest::interrupt_arrives_as_signal_and_handler_is_restored() {
    const int numbers[] = {SIGINT, SIGTERM, SIGHUP};
    sighandler_t before[3];
    for (int i = 0; i < 3; ++i) {
        before[i] = current_handler(numbers[i]);
    }
    {
        InterruptNotifier notifier;
        QSignalSpy spy(&notifier, &InterruptNotifier::interrupted);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(current_handler(numbers[i]) != before[i]);
            QCOMPARE(std::raise(numbers[i]), 0);
            QVERIFY(spy.wait(5000));
            QCOMPARE(spy.count(), i + 1);
            QCOMPARE(spy.at(i).at(0).toInt(), numbers[i]);
        }

        notifier.release();
        for (int i = 0; i < 3; ++i) {
            QVERIFY(current_handler(numbers[i]) == before[i]);
        }
    }
    for (int i = 0; i < 3; ++i) {
        QVERIFY(current_handler(numbers[i]) == before[i]);
    }
}

void AppTest::exception_escaping_a_handler_ends_the_loop_and_is_kept() {
    auto* app = qobject_cast<GuardedApplication*>(QCoreApplication::instance());
    QVERIFY(app != nullptr);

    QObject context; // takes any timer that did not fire with it
    QTimer::singleShot(0, &context, [] { throw std::runtime_error("disk vanished"); });
    // A watchdog in case the loop were not ended.
    QTimer::singleShot(5000, &context, [] { QCoreApplication::exit(99); });
    QCOMPARE(QCoreApplication::exec(), 1);
    QVERIFY(app->escaped_error());
    QCOMPARE(*app->escaped_error(), QString("disk vanished"));
}

void AppTest::startup_backup_is_written_once_a_day() {
    QTemporaryDir dir;
    const QString db_path = dir.filePath("varnaby.db");
    DatabaseManager store(db_path.toStdString());
    {
        CoutCapture quiet;
        store.create_tables();
    }
    const struct {
        int day, hour;
        const char* expected; // the console line, or nothing
    } starts[] = {
        {15, 9, "varnaby-20261215-090000.db"},
        {16, 8, nullptr},
        {16, 9, "varnaby-20261216-090000.db"},
    };
    for (const auto& start : starts) {
        pin_clock(start.day, start.hour);
        CoutCapture console;
        QVERIFY(make_startup_backup(store));
        if (start.expected == nullptr) {
            QCOMPARE(console.text(), QString());
        } else {
            const QString path = dir.filePath(QString("backups/") + start.expected);
            QCOMPARE(console.text(), "Backup written: " + path + "\n");
            QVERIFY(QFile::exists(path));
        }
    }
    core::set_now_override({});
}

void AppTest::startup_backup_failure_is_reported_and_logged() {
    QTemporaryDir dir;
    const QString log_path = dir.filePath("varnaby.log");
    QVERIFY(core::Logger::open(log_path.toStdString()));
    DatabaseManager store(dir.filePath("varnaby.db").toStdString());
    {
        CoutCapture quiet;
        store.create_tables();
    }
    std::ofstream(dir.filePath("backups").toStdString()) << "in the way";

    CoutCapture console;
    QVERIFY(!make_startup_backup(store));
    core::Logger::close();

    const QString line = "Backup failed: The backup folder '" + dir.filePath("backups") + "' is not a folder";
    QCOMPARE(console.text(), line + "\n");
    QFile log(log_path);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(log.readAll()).endsWith(" - ERROR - " + line + "\n"));
}

void AppTest::startup_removes_unfinished_backup_files_first() {
    const QString data = m_dir->filePath("data");
    QVERIFY(QDir().mkpath(data));
    {
        CoutCapture quiet;
        DatabaseManager store(QString(data + "/varnaby.db").toStdString());
        store.create_tables();
        // A fresh backup: no daily backup is due, and the start does not write one.
        BackupManager(store, BackupManager::default_folder(store.db_path()))
            .create_backup(BackupKind::Manual);
    }
    // Left by a backup that was killed, and one that a backup of another running copy is still writing.
    const QString stale = data + "/backups/.varnaby-backup-k1LLed";
    const QString running = data + "/backups/.varnaby-backup-RuN123";
    for (const QString& path : {stale, running}) {
        std::ofstream(path.toStdString()) << "partial copy of the data";
    }
    const int held = ::open(running.toStdString().c_str(), O_RDONLY);
    QVERIFY(held >= 0);
    QVERIFY(::flock(held, LOCK_EX) == 0);

    qputenv("VARNABY_DATA_DIR", data.toLocal8Bit());
    {
        CoutCapture console;
        VarnabyApp app;
        QVERIFY(!QFile::exists(stale));
        QVERIFY(QFile::exists(running));
    }
    ::close(held);
    QVERIFY(m_desktop->boxes.empty());
}

enum class NamedFile { Existing, Missing, MissingFolder };
Q_DECLARE_METATYPE(NamedFile)

void AppTest::named_file_is_treated_like_the_data_folders_file_data() {
    QTest::addColumn<NamedFile>("file");
    QTest::addColumn<bool>("confirm"); // the answer to "Create New Database?", when it is asked
    QTest::addColumn<bool>("starts");
    QTest::newRow("an existing file") << NamedFile::Existing << false << true;
    QTest::newRow("a new file, confirmed") << NamedFile::Missing << true << true;
    QTest::newRow("a new file, declined") << NamedFile::Missing << false << false;
    QTest::newRow("a mistyped folder") << NamedFile::MissingFolder << true << false;
}

// A file named for the run (here through VARNABY_DATABASE_URL; --database names it the same way) is made
// only when the user says so, made private, backed up once a day beside itself, and a mistyped path is
// refused instead of becoming a new, empty practice. The data folder is neither made nor used.
void AppTest::named_file_is_treated_like_the_data_folders_file() {
    QFETCH(NamedFile, file);
    QFETCH(bool, confirm);
    QFETCH(bool, starts);
    const QString data = m_dir->filePath("data");
    const QString folder = m_dir->filePath(file == NamedFile::MissingFolder ? "no/such/folder" : "practice");
    const QString path = folder + "/riverside.db";
    if (file != NamedFile::MissingFolder) {
        QVERIFY(QDir().mkpath(folder));
    }
    if (file == NamedFile::Existing) {
        CoutCapture quiet;
        DatabaseManager(path.toStdString()).create_tables();
    }
    qputenv("VARNABY_DATA_DIR", data.toLocal8Bit());
    qputenv("VARNABY_DATABASE_URL", path.toLocal8Bit());
    m_desktop->answers.push_back(confirm ? platform::Answer::Yes : platform::Answer::No);
    {
        CoutCapture console;
        try {
            VarnabyApp app;
            QVERIFY(starts);
            QCOMPARE(QString::fromStdString(app.db_manager()->db_path()), path);
            if (file == NamedFile::Missing) {
                QCOMPARE(QFileInfo(path).permissions() & 0x7777,
                         QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
            }
            // An existing file's daily backup lands beside it (a new, empty one has nothing to back up yet).
            if (file == NamedFile::Existing) {
                QTRY_VERIFY(!QDir(folder + "/backups").entryList({"*.db"}, QDir::Files).isEmpty());
            }
            app.cleanup();
        } catch (const VarnabyApp::Aborted& aborted) {
            QVERIFY2(!starts, "the start was refused");
            QCOMPARE(aborted.exit_code(), 1);
        }
    }
    const bool asked = file == NamedFile::Missing;
    QCOMPARE(m_desktop->answers.empty(), asked);
    if (asked) {
        QCOMPARE(m_desktop->boxes.front().kind, platform::BoxKind::YesNo);
        QCOMPARE(m_desktop->boxes.front().title, QString("Create New Database?"));
        QVERIFY(m_desktop->boxes.front().text.startsWith("There is no Varnaby database at " + path + "."));
    }
    if (!starts) {
        QCOMPARE(m_desktop->boxes.back().kind, platform::BoxKind::Error);
        QCOMPARE(m_desktop->boxes.back().text,
                 "Failed to initialize database: There is no Varnaby database at " + path + ".");
        QVERIFY(!QFileInfo::exists(path));
    }
    QVERIFY(!QFileInfo::exists(data));
}

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    AppTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "app_test.moc"
