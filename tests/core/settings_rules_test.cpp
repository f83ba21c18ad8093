/*
 * Checks the rules for two settings a user types: the first day of the week and the out-of-area
 * fee. Parsing the week start gives the stored spelling or nothing, while parsing the fee gives an
 * amount together with an error text that is empty on success. A separate test covers charges_fee,
 * which decides from a stored number whether there is anything to charge.
 */
#include "core/location_fee.h"
#include "core/week_start.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Blanks around the word and its case are forgiven, but the word itself must be complete, and the
// result has one fixed spelling: "mOnDaY" is stored as "Monday".
TEST(WeekStart, AcceptsTheTwoDaysInAnyCaseAndNothingElse) {
    const struct {
        const char* typed;
        std::optional<std::string> stored;
    } cases[] = {
        {"Sunday", "Sunday"},      {"sunday", "Sunday"},      {"Sunday ", "Sunday"},
        {"  SUNDAY\t", "Sunday"},  {"Monday", "Monday"},      {"mOnDaY", "Monday"},
        {" monday", "Monday"},     {"Tuesday", std::nullopt}, {"", std::nullopt},
        {"   ", std::nullopt},     {"Sun", std::nullopt},     {"Sundays", std::nullopt},
        {"Sun day", std::nullopt}, {"Monday.", std::nullopt}, {"0", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::parse_week_start(c.typed), c.stored) << "'" << c.typed << "'";
    }
}

TEST(LocationFee, KeepsCentsAndRefusesWhatNobodyMeans) {
    const std::string not_a_number = "Out-of-area fee must be a valid positive number!";
    const std::string decimals = "Out of Area Fee can have at most two decimals.";
    const std::string too_large = "Out of Area Fee must be at most $10,000.00.";
    const struct {
        const char* typed;
        double fee;
        std::string error;
    } cases[] = {
        {"", 0.0, ""},
        {"  ", 0.0, ""},
        {"0", 0.0, ""},
        {"0.00", 0.0, ""},
        {"12.5", 12.5, ""},
        {" 12.35 ", 12.35, ""},
        {"0.1", 0.1, ""},
        {"0.01", 0.01, ""},
        {"12.50000", 12.5, ""},
        {"10000", 10000.0, ""},
        {"10000.00", 10000.0, ""},
        {"1e2", 100.0, ""},
        {"0.004", 0.0, decimals},
        {"12.345", 0.0, decimals},
        {"0.001", 0.0, decimals},
        {"10000.01", 0.0, too_large},
        {"99999999999999999999", 0.0, too_large},
        {"1e300", 0.0, too_large},
        {"-1", 0.0, not_a_number},
        {"abc", 0.0, not_a_number},
        {"12,50", 0.0, not_a_number},
        {"nan", 0.0, not_a_number},
    };
    for (const auto& c : cases) {
        // Blank input is a valid fee of zero, not an error. Trailing zeros do not count as
        // decimals, so "12.50000" passes while "12.345" is refused.
        const core::LocationFee parsed = core::parse_location_fee(c.typed);
        EXPECT_EQ(parsed.error, c.error) << "'" << c.typed << "'";
        // A refused fee comes back as 0.0 beside its message, so both fields are compared in each
        // row.
        EXPECT_DOUBLE_EQ(parsed.fee, c.fee) << "'" << c.typed << "'";
    }
}

// The border is half a cent: 0.005 rounds up to a cent and charges, 0.0049 does not. Negative
// amounts and NaN charge nothing.
TEST(LocationFee, AFeeThatRoundsToNoCentsChargesNothing) {
    const struct {
        double fee;
        bool charges;
    } cases[] = {
        {0.0, false},
        {0.004, false},
        {0.0049, false},
        {-3.0, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {0.005, true},
        {0.01, true},
        {12.5, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::charges_fee(c.fee), c.charges) << c.fee;
    }
}

} // namespace
