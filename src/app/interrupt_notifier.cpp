/*
 * Carries a signal from its handler to the event loop through a pipe: on_signal writes the
 * signal's number, the socket notifier wakes the loop, and on_readable empties the pipe and emits
 * `interrupted`. The handler finds the pipe through a global descriptor, which is why only one
 * instance can work at a time.
 */
#include "app/interrupt_notifier.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler may only touch this plain integer.
volatile sig_atomic_t g_write_fd = -1;

extern "C" void on_signal(int signal_number) {
    // write() may change errno, and the interrupted code may be about to read its own value.
    const int saved_errno = errno;
    // Signal numbers of interest are small; the byte carries which one arrived.
    const auto byte = static_cast<char>(signal_number);
    // Non-blocking: when the pipe is full an interrupt is already pending, so losing this byte is fine.
    const ssize_t written = ::write(g_write_fd, &byte, 1);
    (void)written;
    errno = saved_errno;
}

} // namespace

InterruptNotifier::InterruptNotifier(QObject* parent) : QObject(parent) {
    int fds[2];
    // Non-blocking at both ends: the handler must not stall, and on_readable's loop ends when a
    // read finds the pipe empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error(std::string("Cannot watch for interrupts: ") + std::strerror(errno));
    }
    m_read_fd = fds[0];
    m_write_fd = fds[1];
    g_write_fd = m_write_fd;

    m_notifier = new QSocketNotifier(m_read_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InterruptNotifier::on_readable);

    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(HANDLED_SIGNALS); ++i) {
        if (::sigaction(HANDLED_SIGNALS[i], &action, &m_previous[i]) != 0) {
            const std::string reason = std::strerror(errno);
            // The destructor does not run when a constructor throws, so the work is undone here.
            // If SIGHUP fails (i = 2), SIGINT and SIGTERM get their old actions back.
            for (std::size_t j = 0; j < i; ++j) {
                ::sigaction(HANDLED_SIGNALS[j], &m_previous[j], nullptr);
            }
            g_write_fd = -1;
            ::close(m_read_fd);
            ::close(m_write_fd);
            throw std::runtime_error("Cannot watch for interrupts: " + reason);
        }
    }
    m_installed = true;
}

InterruptNotifier::~InterruptNotifier() {
    // Handlers go before the pipe closes; otherwise a late signal could write to a closed or
    // reused descriptor.
    release();
    g_write_fd = -1;
    ::close(m_read_fd);
    ::close(m_write_fd);
}

void InterruptNotifier::release() {
    if (m_installed) {
        for (std::size_t i = 0; i < std::size(HANDLED_SIGNALS); ++i) {
            ::sigaction(HANDLED_SIGNALS[i], &m_previous[i], nullptr);
        }
        m_installed = false;
    }
}

void InterruptNotifier::on_readable() {
    char buffer[64];
    int first = 0;
    ssize_t n = 0;
    while ((n = ::read(m_read_fd, buffer, sizeof buffer)) > 0) {
        // Signals that pile up are reported once, by the first: bytes 2 and 15 give
        // `interrupted(2)`.
        if (first == 0) {
            first = static_cast<unsigned char>(buffer[0]);
        }
    }
    if (first != 0) {
        emit interrupted(first);
    }
}
