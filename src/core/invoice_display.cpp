/*
 * Turns stored invoice dates, names and change stamps into the wording shown to users. Each
 * function first deals with missing input, then tries to parse, and falls back to the raw text
 * when parsing fails, so nothing here reports an error. Billing week dates are taken as they
 * stand, while stamps with a time pass through the local zone, in created_at_day for creation days
 * and in change_time_text for the time of day.
 */
#include "core/invoice_display.h"

#include "core/clock.h"
#include "core/date.h"
#include "core/invoice_file_name.h"

#include <fmt/format.h>

#include <array>

namespace core {

namespace {

constexpr std::array<const char*, 12> MONTH_NAMES = {"January",   "February", "March",    "April",
                                                     "May",       "June",     "July",     "August",
                                                     "September", "October",  "November", "December"};

constexpr size_t ENTITY_CHARACTERS = 20;

// Needs a month from 1 to 12, since the index is not checked. Callers pass only dates that were
// parsed or converted from the clock's zone.
const char* month_name(const Date& d) {
    return MONTH_NAMES[static_cast<size_t>(d.month - 1)];
}

std::string joined_raw(std::string_view start, std::string_view end) {
    std::string text(start);
    text += " - ";
    text += end;
    return text;
}

} // namespace

std::string list_date_text(std::string_view created_at) {
    if (created_at.empty()) {
        return {};
    }
    // For a stamp with a time this is the local day, which can differ from the date written in the
    // text.
    const auto day = created_at_day(created_at);
    if (!day) {
        return std::string(created_at);
    }
    return fmt::format("{:02}/{:02}/{:02}", day->month, day->day, day->year % 100);
}

std::string list_period_text(std::string_view week_start, std::string_view week_end) {
    if (week_start.empty() || week_end.empty()) {
        return {};
    }
    const auto start = parse_iso_date(week_start);
    const auto end = parse_iso_date(week_end);
    // One unreadable end is enough to show both raw, so a formatted date is not mixed with a raw
    // one.
    if (!start || !end) {
        return joined_raw(week_start, week_end);
    }
    return fmt::format("{:02}/{:02} - {:02}/{:02}", start->month, start->day, end->month, end->day);
}

std::string list_entity_text(std::string_view name) {
    // Counts UTF-8 lead bytes so that a name is never cut inside a character.
    size_t characters = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        // A byte of the form 10xxxxxx continues a character and is not counted.
        if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) {
            continue;
        }
        // Tested at the start of the next character, so a name of exactly 20 characters leaves the
        // loop and is returned whole. With a 21st, the cut falls just before its first byte.
        if (characters == ENTITY_CHARACTERS) {
            return std::string(name.substr(0, i)) + "...";
        }
        ++characters;
    }
    return std::string(name);
}

std::string detail_date_text(std::string_view created_at) {
    if (created_at.empty()) {
        return "Unknown";
    }
    const auto day = created_at_day(created_at);
    if (!day) {
        return std::string(created_at);
    }
    return fmt::format("{} {:02}, {}", month_name(*day), day->day, day->year);
}

std::string authorship_text(std::string_view created_by, std::string_view created_at,
                            std::string_view changed_by, std::string_view changed_at) {
    // Builds one half of the line from whatever is known: with a date but no name it gives
    // "Created on June 01, 2025", and with neither it gives empty text.
    const auto part = [](std::string_view verb, std::string_view name, std::string_view at) {
        if (name.empty() && at.empty()) {
            return std::string();
        }
        std::string text(verb);
        if (!name.empty()) {
            text += fmt::format(" by {}", name);
        }
        if (!at.empty()) {
            text += fmt::format(" on {}", detail_date_text(at));
        }
        return text;
    };
    const std::string created = part("Created", created_by, created_at);
    const std::string changed = part("Last changed", changed_by, changed_at);
    // At most one half has text here, so joining them yields that half without a stray separator.
    if (created.empty() || changed.empty()) {
        return created + changed;
    }
    return created + " \u00b7 " + changed;
}

std::string detail_period_text(std::string_view week_start, std::string_view week_end) {
    if (week_start.empty() || week_end.empty()) {
        return "Unknown";
    }
    const auto start = parse_iso_date(week_start);
    const auto end = parse_iso_date(week_end);
    if (!start || !end) {
        return joined_raw(week_start, week_end);
    }
    // One year named once; a period across the year end names both, or its start reads as the later year.
    if (start->year != end->year) {
        return fmt::format("{} {:02}, {} - {} {:02}, {}", month_name(*start), start->day, start->year,
                           month_name(*end), end->day, end->year);
    }
    return fmt::format("{} {:02} - {} {:02}, {}", month_name(*start), start->day, month_name(*end), end->day,
                       end->year);
}

// Unlike created_at_day, this accepts no date without a time: "2025-06-01" comes back as it is,
// since there is no time of day to show.
std::string change_time_text(std::string_view stamp) {
    if (stamp.empty()) {
        return "an unknown time";
    }
    // The length test comes first, so the fixed positions read here and below lie inside the
    // stamp.
    const auto utc_day = stamp.size() == 19 && stamp[10] == ' ' && stamp[13] == ':' && stamp[16] == ':'
                             ? parse_iso_date(stamp.substr(0, 10))
                             : std::nullopt;
    // Gives -1 when either character is not a digit, which the range test below refuses along with
    // values such as 24 hours.
    const auto number = [stamp](size_t at) {
        const char a = stamp[at];
        const char b = stamp[at + 1];
        return a >= '0' && a <= '9' && b >= '0' && b <= '9' ? (a - '0') * 10 + (b - '0') : -1;
    };
    // The digits are read only once the shape and the day have been accepted; a shorter stamp
    // would otherwise be read past its end.
    const int hour = utc_day ? number(11) : -1;
    const int minute = utc_day ? number(14) : -1;
    const int second = utc_day ? number(17) : -1;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::string(stamp);
    }
    // With a zone four hours behind UTC, "2025-06-02 01:30:00" becomes 21:30 on June 01, 2025.
    const LocalDateTime local =
        local_from_utc(days_from_civil(*utc_day) * 86400LL + hour * 3600LL + minute * 60LL + second);
    // The day has to come from the converted reading and not from utc_day, because the conversion
    // can cross midnight.
    const Date day{local.year, local.month, local.day};
    return fmt::format("{:02}:{:02} on {} {:02}, {}", local.hour, local.minute, month_name(day), day.day,
                       day.year);
}

std::string changed_by_text(std::string_view name, std::string_view stamp) {
    return "Changed by " + std::string(name.empty() ? std::string_view("another user") : name) + " at " +
           change_time_text(stamp);
}

} // namespace core
