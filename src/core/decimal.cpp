#include "core/decimal.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace core {

namespace {
constexpr std::string_view WHITESPACE = " \t\n\r\f\v";
} // namespace

std::string trim(std::string_view text) {
    const size_t first = text.find_first_not_of(WHITESPACE);
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(WHITESPACE);
    return std::string(text.substr(first, last - first + 1));
}

std::optional<double> parse_decimal(std::string_view text) {
    const std::string trimmed = trim(text);
    std::string_view digits = trimmed;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // from_chars would take "inf" and "nan" and a second sign; a number starts with a digit or a point.
    if (digits.empty() ||
        !(std::isdigit(static_cast<unsigned char>(digits.front())) != 0 || digits.front() == '.')) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string decimal_field_text(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (text.find_first_of(".eE") == std::string::npos && std::isfinite(value)) {
        text += ".0";
    }
    return text;
}

} // namespace core
