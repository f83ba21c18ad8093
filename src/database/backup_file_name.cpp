/*
 * Converts a backup's time, kind and sequence number to a file name and back, and turns local
 * times into display text or seconds. Parsing strips the prefix and extension, cuts the
 * fixed-width date and time out by position, then consumes the kind and finally the number; any
 * other remainder rejects the name. Both directions share the same spelling constants, so changing
 * one also stops older names from being recognised.
 */
#include "database/backup_file_name.h"

#include "core/date.h"

#include <fmt/format.h>

namespace {

constexpr std::string_view PREFIX = "varnaby-";
constexpr std::string_view EXTENSION = ".db";
constexpr std::string_view MANUAL = "-manual";
constexpr std::string_view BEFORE_RESTORE = "-before-restore";

// Empty text gives 0 and overflow isn't checked, so callers limit the length: eight digits at
// most.
std::optional<int> digits(std::string_view text) {
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

bool consume(std::string_view& text, std::string_view part) {
    if (text.substr(0, part.size()) != part) {
        return false;
    }
    text.remove_prefix(part.size());
    return true;
}

// The date must come back unchanged from a trip through ISO text. Only upper limits are tested for
// the time, since digits accepts no sign.
bool is_real_time(const core::LocalDateTime& t) {
    const core::Date date{t.year, t.month, t.day};
    const auto iso = core::parse_iso_date(core::to_iso(date));
    return iso && *iso == date && t.hour < 24 && t.minute < 60 && t.second < 60;
}

} // namespace

std::string format_backup_file_name(const BackupFileName& name) {
    const core::LocalDateTime& t = name.time;
    std::string_view suffix;
    if (name.kind == BackupKind::Manual) {
        suffix = MANUAL;
    } else if (name.kind == BackupKind::BeforeRestore) {
        suffix = BEFORE_RESTORE;
    }
    std::string sequence = name.sequence > 1 ? fmt::format("-{}", name.sequence) : std::string();
    return fmt::format("{}{:04}{:02}{:02}-{:02}{:02}{:02}{}{}{}", PREFIX, t.year, t.month, t.day, t.hour,
                       t.minute, t.second, suffix, sequence, EXTENSION);
}

std::optional<BackupFileName> parse_backup_file_name(std::string_view file_name) {
    std::string_view rest = file_name;
    // The 15 characters are eight for the date, a dash and six for the time; this check keeps the
    // fixed positions read below in range.
    if (!consume(rest, PREFIX) || rest.size() < 15 + EXTENSION.size() || !rest.ends_with(EXTENSION)) {
        return std::nullopt;
    }
    rest.remove_suffix(EXTENSION.size());
    const auto date = digits(rest.substr(0, 8));
    const auto time = digits(rest.substr(9, 6));
    if (!date || !time || rest[8] != '-') {
        return std::nullopt;
    }
    rest.remove_prefix(15);
    BackupFileName name;
    // 20240315 splits into 2024, 3 and 15; 90507 (from "090507") into 9, 5 and 7.
    name.time = core::LocalDateTime{
        *date / 10000, *date / 100 % 100, *date % 100, *time / 10000, *time / 100 % 100, *time % 100, 0};
    if (!is_real_time(name.time)) {
        return std::nullopt;
    }
    if (consume(rest, MANUAL)) {
        name.kind = BackupKind::Manual;
    } else if (consume(rest, BEFORE_RESTORE)) {
        name.kind = BackupKind::BeforeRestore;
    }
    if (!rest.empty()) {
        // "-N" with N >= 2 and no leading zero: the only spelling format_backup_file_name writes.
        if (rest.size() < 2 || rest.size() > 6 || rest[0] != '-' || rest[1] == '0') {
            return std::nullopt;
        }
        const auto sequence = digits(rest.substr(1));
        if (!sequence || *sequence < 2) {
            return std::nullopt;
        }
        name.sequence = *sequence;
    }
    return name;
}

std::string format_backup_time(const core::LocalDateTime& t) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute,
                       t.second);
}

long long wall_clock_seconds(const core::LocalDateTime& t) {
    const long long days = core::days_from_civil(core::Date{t.year, t.month, t.day});
    // 01:01:01 adds 3600 + 60 + 1 = 3661 seconds to the day's start.
    return days * 86400 + t.hour * 3600LL + t.minute * 60LL + t.second;
}
