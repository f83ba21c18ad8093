#pragma once

#include <QObject>

#include <csignal>
#include <iterator>

class QSocketNotifier;

// Turns a keyboard interrupt (SIGINT) from the console, and the requests to end that a desktop sends when
// the user logs out (SIGTERM, SIGHUP), into a Qt signal on the event loop. The signal handler only writes
// one byte into a pipe, which is all that is safe there; the rest happens in the loop.
// One instance at a time; it restores the previous handlers when destroyed.
class InterruptNotifier : public QObject {
    Q_OBJECT
public:
    // Throws std::runtime_error when the pipe or the handler cannot be set up.
    explicit InterruptNotifier(QObject* parent = nullptr);
    ~InterruptNotifier() override;
    InterruptNotifier(const InterruptNotifier&) = delete;
    InterruptNotifier& operator=(const InterruptNotifier&) = delete;

    // Gives the signals back their previous actions, so that a further Ctrl+C ends a program stuck in
    // shutdown.
    void release();

    static constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

signals:
    // `signal_number` is the signal that arrived (SIGINT for Ctrl+C).
    void interrupted(int signal_number);

private:
    void on_readable();

    int m_read_fd = -1;
    int m_write_fd = -1;
    bool m_installed = false;
    struct sigaction m_previous[std::size(HANDLED_SIGNALS)]{};
    QSocketNotifier* m_notifier = nullptr;
};
