#pragma once

#include <string>

namespace core {

// `value` with `decimals` places, rounded from the exact binary value (as printf does), a point as separator
// and no thousands separator: format_fixed(1.5, 1) == "1.5".
std::string format_fixed(double value, int decimals);

// The currency symbol and two decimals: format_money(40) == "$40.00" with the symbol "$".
std::string format_money(double value);

// The symbol format_money puts before every amount of this run, the practice's "currency_symbol"
// setting: the store sets it when it opens its file and whenever the setting is saved. An empty symbol
// (or none set) means "$".
void set_currency_symbol(std::string symbol);
const std::string& currency_symbol();

} // namespace core
