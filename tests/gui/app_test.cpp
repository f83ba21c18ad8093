/*
 * Sends real signals and a throwing timer through the event loop and checks what InterruptNotifier
 * and GuardedApplication make of them. main builds the GuardedApplication, which the second test
 * gets back from QCoreApplication::instance. QTest::qExec calls the tests without a running event
 * loop, so each runs one itself, the first inside QSignalSpy::wait and the second with exec.
 */
#include "app/guarded_application.h"
#include "app/interrupt_notifier.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <stdexcept>

class AppTest : public QObject {
    Q_OBJECT

private slots:
    void interrupt_arrives_as_signal_and_handler_is_restored();
    void exception_escaping_a_handler_ends_the_loop_and_is_kept();
};

namespace {
sighandler_t current_handler(int signal_number) {
    // A null new action makes sigaction report the present one without changing it.
    struct sigaction now {};
    sigaction(signal_number, nullptr, &now);
    return now.sa_handler;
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
            // Checked before the raise, as a default action still in place would end the test
            // process.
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
    // The destructor, run after release, must leave the handlers restored.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(current_handler(numbers[i]) == before[i]);
    }
}

void AppTest::exception_escaping_a_handler_ends_the_loop_and_is_kept() {
    auto* app = qobject_cast<GuardedApplication*>(QCoreApplication::instance());
    QVERIFY(app != nullptr);
    QVERIFY(!app->escaped_error());
    QObject context; // takes any timer that did not fire with it
    QTimer::singleShot(0, &context, [] { throw std::runtime_error("disk vanished"); });
    // A watchdog in case the loop were not ended.
    QTimer::singleShot(5000, &context, [] { QCoreApplication::exit(99); });
    // The exit code tells who ended the loop: 1 the exception, 99 the watchdog.
    QCOMPARE(QCoreApplication::exec(), 1);
    QVERIFY(app->escaped_error());
    QCOMPARE(*app->escaped_error(), QString("disk vanished"));
}

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    AppTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "app_test.moc"
