#include "core/logger.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {
namespace {

std::mutex& log_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The open log's descriptor, -1 when there is none.
int& log_fd() {
    static int fd = -1;
    return fd;
}

const char* level_name(Logger::Level level) {
    switch (level) {
    case Logger::Level::Debug:
        return "DEBUG";
    case Logger::Level::Info:
        return "INFO";
    case Logger::Level::Error:
        return "ERROR";
    }
    return "INFO";
}

void report_unusable(const std::string& path, const std::string& reason) {
    std::cout << "Log file " << path << " not used: " << reason << std::endl;
}

} // namespace

bool Logger::open(const std::string& path) {
    const std::lock_guard lock(log_mutex());
    if (log_fd() >= 0) {
        ::close(log_fd());
        log_fd() = -1;
    }
    // O_NOFOLLOW: a link planted at the path (the folder is world-writable) must not redirect our writes.
    // O_NONBLOCK: opening a FIFO planted there would otherwise wait for a reader for ever; the flag is
    // cleared once the file has proved to be a regular one.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        report_unusable(path, std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        report_unusable(path, std::strerror(errno));
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        report_unusable(path, "not a regular file");
        ::close(fd);
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        report_unusable(path, "owned by another user");
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        report_unusable(path, std::strerror(errno));
        ::close(fd);
        return false;
    }
    log_fd() = fd;
    return true;
}

void Logger::close() {
    const std::lock_guard lock(log_mutex());
    if (log_fd() >= 0) {
        ::close(log_fd());
        log_fd() = -1;
    }
}

bool Logger::is_open() {
    const std::lock_guard lock(log_mutex());
    return log_fd() >= 0;
}

std::string Logger::format_line(const LocalDateTime& when, Level level, std::string_view message) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02},{:03} - {} - {}", when.year, when.month, when.day,
                       when.hour, when.minute, when.second, when.millisecond, level_name(level), message);
}

void Logger::write(Level level, std::string_view message) {
    const std::lock_guard lock(log_mutex());
    if (log_fd() < 0) {
        return;
    }
    // One write per line: with O_APPEND the line lands whole even when another process appends too.
    const std::string line = format_line(now_local(), level, message) + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(log_fd(), line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace core
