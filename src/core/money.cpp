#include "core/money.h"

#include <fmt/format.h>

#include <utility>

namespace core {

std::string format_fixed(double value, int decimals) {
    std::string text = fmt::format("{:.{}f}", value, decimals);
    // Never show a negative zero ("-0.00") for an amount that rounds to nothing.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) {
        text.erase(0, 1);
    }
    return text;
}

namespace {

std::string& symbol_of_run() {
    static std::string symbol = "$";
    return symbol;
}

} // namespace

std::string format_money(double value) {
    // Appending (not symbol + ...) avoids a false -Wrestrict alarm of GCC 12 at -O3.
    std::string text = currency_symbol();
    text += format_fixed(value, 2);
    return text;
}

void set_currency_symbol(std::string symbol) {
    symbol_of_run() = symbol.empty() ? std::string("$") : std::move(symbol);
}

const std::string& currency_symbol() {
    return symbol_of_run();
}

} // namespace core
