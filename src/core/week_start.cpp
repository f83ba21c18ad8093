/*
 * Narrows a view of the typed text from both ends, then returns the matching day name in its
 * listed spelling.
 */
#include "core/week_start.h"

#include <algorithm>
#include <cctype>

namespace core {

std::optional<std::string> parse_week_start(std::string_view typed) {
    auto blank = [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) != 0;
    };
    while (!typed.empty() && blank(typed.front())) {
        typed.remove_prefix(1);
    }
    while (!typed.empty() && blank(typed.back())) {
        typed.remove_suffix(1);
    }
    for (const char* day : {"Sunday", "Monday"}) {
        const std::string_view name(day);
        // Sizes are compared first because std::equal reads as many characters from name as typed
        // holds, so longer input would run past its end.
        if (typed.size() == name.size() &&
            std::equal(typed.begin(), typed.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return std::string(name);
        }
    }
    return std::nullopt;
}

} // namespace core
