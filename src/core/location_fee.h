#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// The largest out-of-area fee a location may carry; anything above is taken for a typing mistake.
inline constexpr double MAX_LOCATION_FEE = 10000.0;

// A location's fee as typed, or why it is refused.
struct LocationFee {
    double fee = 0.0; // whole cents; 0 = no fee
    std::string error;
};

// Empty means no fee. A fee is a number of at most two decimals ("Out of Area Fee can have at most two
// decimals."), not negative, and at most MAX_LOCATION_FEE ("Out of Area Fee must be at most $10,000.00.").
LocationFee parse_location_fee(std::string_view typed);

// Whether a stored fee charges anything: one that rounds to 0 cents (written before fees were checked)
// counts as no fee.
bool charges_fee(double fee);

} // namespace core
