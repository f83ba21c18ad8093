#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

inline constexpr const char* WEEK_START_ERROR = "Billing Week Start must be Sunday or Monday.";

// The billing week's first day as typed into the settings: "Sunday" or "Monday" in any case, with blanks
// around it, stored as "Sunday" or "Monday"; no value for anything else (the week would silently start on
// Monday otherwise).
std::optional<std::string> parse_week_start(std::string_view typed);

} // namespace core
