#include "core/location_fee.h"

#include "core/decimal.h"

#include <cmath>

namespace core {

LocationFee parse_location_fee(std::string_view typed) {
    const std::optional<double> value = parse_decimal(typed);
    if (!value) {
        const bool blank = typed.find_first_not_of(" \t\r\n") == std::string_view::npos;
        return blank ? LocationFee{} : LocationFee{0.0, "Out-of-area fee must be a valid positive number!"};
    }
    if (*value < 0) {
        return {0.0, "Out-of-area fee must be a valid positive number!"};
    }
    if (*value > MAX_LOCATION_FEE) {
        return {0.0, "Out of Area Fee must be at most $10,000.00."};
    }
    const double cents = *value * 100.0;
    // A double holds 0.1 or 12.35 only nearly; a remainder far below a thousandth of a cent is that, not a
    // third decimal.
    if (std::fabs(cents - std::round(cents)) > 1e-6) {
        return {0.0, "Out of Area Fee can have at most two decimals."};
    }
    return {std::round(cents) / 100.0, ""};
}

bool charges_fee(double fee) {
    return std::isfinite(fee) && std::round(fee * 100.0) > 0;
}

} // namespace core
