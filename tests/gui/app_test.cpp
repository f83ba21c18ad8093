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
sighandler_t current_sigint_handler() {
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    return now.sa_handler;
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

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    AppTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "app_test.moc"
