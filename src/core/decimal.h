#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// A plain decimal number as people type it: optional sign, digits with an optional decimal point, optional
// exponent ("12", "-3.5", ".5", "1e3"). No value for anything else, and for numbers that are not finite
// once read ("1e999"): words such as "nan" or "inf" never count as numbers. A negative zero reads as 0.
std::optional<double> parse_plain_decimal(std::string_view text);

// The same after removing surrounding whitespace: what a person typed into an entry.
std::optional<double> parse_decimal(std::string_view text);

// The shortest plain decimal form that reads back as `value`, with at least one digit after the point:
// 15 -> "15.0", 12.5 -> "12.5", 0.1 -> "0.1". Never uses an exponent.
std::string shortest_decimal(double value);

} // namespace core
