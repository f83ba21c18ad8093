#pragma once

#include <string>
#include <string_view>

// How the invoice history writes an invoice's dates, names and amounts.
namespace core {

// The creation day as MM/DD/YY; the raw text when it cannot be read; empty when there is none.
std::string list_date_text(std::string_view created_at);

// The billing week as "MM/DD - MM/DD"; both raw texts joined by " - " when either cannot be read; empty
// when either is missing.
std::string list_period_text(std::string_view week_start, std::string_view week_end);

// The name whole up to 20 characters, else its first 20 characters and "...". Characters, not bytes.
std::string list_entity_text(std::string_view name);

// The creation day as "June 01, 2025"; the raw text when it cannot be read; "Unknown" when empty.
std::string detail_date_text(std::string_view created_at);

// "Created by {name} on {date} · Last changed by {name} on {date}", dates as detail_date_text writes them.
// What is not known is left out: "by {name}" without a name, "on {date}" without a date, a whole part
// without either, and both give empty text. An empty name counts as none.
std::string authorship_text(std::string_view created_by, std::string_view created_at,
                            std::string_view changed_by, std::string_view changed_at);

// "May 26 - June 01, 2025", or "December 27, 2026 - January 02, 2027" when the dates fall in two years; the
// raw texts joined by " - " when either cannot be read; "Unknown" when either is empty.
std::string detail_period_text(std::string_view week_start, std::string_view week_end);

// A stored UTC time stamp ("YYYY-MM-DD HH:MM:SS") as the practice's local clock and day: "14:05 on
// June 01, 2025"; the raw text when it cannot be read; "an unknown time" when empty.
std::string change_time_text(std::string_view stamp);

// What a window says when another user changed the record it shows: "Changed by {name} at {time}", the time
// as change_time_text gives it; "another user" for an empty name.
std::string changed_by_text(std::string_view name, std::string_view stamp);

} // namespace core
