#pragma once

#include <string>

namespace core {

// `value` with `decimals` places, rounded from the exact binary value (as printf does), a point as separator
// and no thousands separator: format_fixed(1.5, 1) == "1.5".
std::string format_fixed(double value, int decimals);

// "$" and two decimals: format_money(40) == "$40.00".
std::string format_money(double value);

} // namespace core
