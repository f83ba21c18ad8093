#pragma once

#include "core/clock.h"

#include <string>
#include <string_view>

namespace core {

// The diagnostic log: one line per message, "YYYY-MM-DD HH:MM:SS,mmm - LEVEL - message", appended to a file
// in a shared temporary folder. Every level is written. Until a file is opened, and after opening failed,
// messages are dropped: the log is a diagnostic aid and never stops the program.
class Logger {
public:
    enum class Level { Debug, Info, Error };

    static constexpr const char* DEFAULT_PATH = "/tmp/varnaby.log";

    // Opens `path` for appending, replacing any log opened before. The file is created with mode 0600
    // when missing; a symbolic link at `path`, or anything but a regular file owned by this user, is
    // refused so that no other user can redirect the log. On failure prints one console line and
    // returns false.
    static bool open(const std::string& path = DEFAULT_PATH);
    static void close();
    static bool is_open();

    static void debug(std::string_view message) { write(Level::Debug, message); }
    static void info(std::string_view message) { write(Level::Info, message); }
    static void error(std::string_view message) { write(Level::Error, message); }
    static void write(Level level, std::string_view message);

    // One log line, without the line break.
    static std::string format_line(const LocalDateTime& when, Level level, std::string_view message);
};

} // namespace core
