#pragma once

#include "core/clock.h"

#include <optional>
#include <string>
#include <string_view>

// The names of backup files: "varnaby-YYYYMMDD-HHMMSS.db" for automatic ones, with "-manual" or
// "-before-restore" before ".db" for the others, and "-2", "-3", ... at the very end when a name of the
// same second is taken. The time is local wall-clock time. Files with other names are never treated as
// backups (in particular, never deleted).
enum class BackupKind { Automatic, Manual, BeforeRestore };

struct BackupFileName {
    core::LocalDateTime time;
    BackupKind kind = BackupKind::Automatic;
    int sequence = 1; // 1 for the first name of a second, written without a number
};

std::string format_backup_file_name(const BackupFileName& name);
// No value for anything that is not exactly such a name (no folder part).
std::optional<BackupFileName> parse_backup_file_name(std::string_view file_name);

// "YYYY-MM-DD HH:MM:SS", as the backup's time is shown to the user.
std::string format_backup_time(const core::LocalDateTime& time);

// Seconds since 1970-01-01 00:00:00 of the same wall-clock reading (no time zone): for telling how far
// apart two readings are.
long long wall_clock_seconds(const core::LocalDateTime& time);
