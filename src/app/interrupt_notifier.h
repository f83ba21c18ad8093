#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

// Turns a keyboard interrupt (SIGINT) from the console into a Qt signal on the event loop. The signal
// handler only writes one byte into a pipe, which is all that is safe there; the rest happens in the loop.
// One instance at a time; it restores the previous handler when destroyed.
class InterruptNotifier : public QObject {
    Q_OBJECT
public:
    // Throws std::runtime_error when the pipe or the handler cannot be set up.
    explicit InterruptNotifier(QObject* parent = nullptr);
    ~InterruptNotifier() override;
    InterruptNotifier(const InterruptNotifier&) = delete;
    InterruptNotifier& operator=(const InterruptNotifier&) = delete;

    // Gives SIGINT back its default action, so that a further Ctrl+C ends a program stuck in shutdown.
    void release();

signals:
    void interrupted();

private:
    void on_readable();

    int m_read_fd = -1;
    int m_write_fd = -1;
    bool m_installed = false;
    struct sigaction m_previous {};
    QSocketNotifier* m_notifier = nullptr;
};
