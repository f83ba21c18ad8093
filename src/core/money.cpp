#include "core/money.h"

#include <fmt/format.h>

namespace core {

std::string format_fixed(double value, int decimals) {
    std::string text = fmt::format("{:.{}f}", value, decimals);
    // Never show a negative zero ("-0.00") for an amount that rounds to nothing.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) {
        text.erase(0, 1);
    }
    return text;
}

std::string format_money(double value) {
    // Appending (not "$" + ...) avoids a false -Wrestrict alarm of GCC 12 at -O3.
    std::string text = "$";
    text += format_fixed(value, 2);
    return text;
}

} // namespace core
