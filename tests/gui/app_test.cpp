#include "app/guarded_application.h"
#include "app/interrupt_notifier.h"
#include "app/startup_backup.h"
#include "core/clock.h"
#include "core/logger.h"
#include "database/database_manager.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

class AppTest : public QObject {
    Q_OBJECT

private slots:
    void interrupt_arrives_as_signal_and_handler_is_restored();
    void exception_escaping_a_handler_ends_the_loop_and_is_kept();
    void startup_backup_is_written_once_a_day();
    void startup_backup_failure_is_reported_and_logged();
};

namespace {
sighandler_t current_sigint_handler() {
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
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

void AppTest::interrupt_arrives_as_signal_and_handler_is_restored() {
    const sighandler_t before = current_sigint_handler();
    {
        InterruptNotifier notifier;
        QVERIFY(current_sigint_handler() != before);
        QSignalSpy spy(&notifier, &InterruptNotifier::interrupted);
        QCOMPARE(std::raise(SIGINT), 0);
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.count(), 1);

        notifier.release();
        QVERIFY(current_sigint_handler() == before);
    }
    QVERIFY(current_sigint_handler() == before);
}

void AppTest::exception_escaping_a_handler_ends_the_loop_and_is_kept() {
    auto* app = qobject_cast<GuardedApplication*>(QCoreApplication::instance());
    QVERIFY(app != nullptr);
    QVERIFY(!app->escaped_error());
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

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    AppTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "app_test.moc"
