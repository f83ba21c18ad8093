/*
 * Converts between typed text and doubles, leaving the grammar to from_chars and to_chars and
 * handling around them what those two do differently: outer white space, a leading plus,
 * non-finite values and whole numbers without a point.
 */
#include "core/decimal_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace core {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

std::optional<double> parse_decimal(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    // from_chars takes a minus but no plus; a second sign ("+-5") stays refused.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return std::nullopt;
        }
    }
    // Reached by blank text and also by a lone "+", whose sign was removed above.
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing `end` refuses trailing characters, as in "12x"; the finiteness test is needed
    // because from_chars reads "inf" and "nan" without an error.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string shortest_decimal(double value) {
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc()) {
        return {};
    }
    std::string text(buffer.data(), end);
    // Looking for "e" as well keeps "1e+20" from turning into "1e+20.0".
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

} // namespace core
