/*
 * Reads decimal numbers from text and writes doubles back without an exponent. parse_decimal trims
 * and hands over to parse_plain_decimal, which lets is_plain_decimal settle the shape before
 * from_chars works out the value.
 */
#include "core/decimal.h"

#include "core/reference_text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace core {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Checks the shape by hand: from_chars alone would take "inf", "nan" and hexadecimal forms.
bool is_plain_decimal(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    // Counted on both sides of the point together, so "5." and ".5" pass while "." and a lone sign
    // do not.
    size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
            ++exponent_digits;
        }
        // An "e" needs digits after it: "1e" and "1e+" are refused.
        if (exponent_digits == 0) {
            return false;
        }
    }
    return i == text.size();
}

} // namespace

std::optional<double> parse_plain_decimal(std::string_view text) {
    if (!is_plain_decimal(text)) {
        return std::nullopt;
    }
    // front() is valid here because the shape check has already refused empty text.
    if (text.front() == '+') {
        text.remove_prefix(1); // from_chars knows no plus sign
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value + 0.0; // -0.0 + 0.0 is +0.0
}

std::optional<double> parse_decimal(std::string_view text) {
    return parse_plain_decimal(trim(text));
}

std::string shortest_decimal(double value) {
    // Fixed notation gets long: the smallest doubles need over 300 zeros after the point. No
    // double takes more than 330 characters, so the result fits and its error code is not looked
    // at.
    std::array<char, 400> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    std::string text(buffer.data(), result.ptr);
    if (text.find('.') == std::string::npos && std::isfinite(value)) {
        text += ".0";
    }
    return text;
}

} // namespace core
