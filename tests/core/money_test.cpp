#include "core/money.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FixedCase {
    double value;
    int decimals;
    std::string text;
};

} // namespace

// Rounded from the exact binary value: a true half goes to the even digit, a value stored just below or
// above a half goes down or up, and nothing is cut off.
TEST(Money, FixedDecimalsRoundFromTheStoredValue) {
    const std::vector<FixedCase> cases = {
        {24.9975, 2, "25.00"},          // rounds up; cutting off would give 24.99
        {24.994999, 2, "24.99"},        //
        {0.125, 2, "0.12"},             // an exact half: to even
        {0.135, 2, "0.14"},             // stored just above the half
        {2.675, 2, "2.67"},             // stored just below the half
        {1.005, 2, "1.00"},             //
        {0.005, 2, "0.01"},             //
        {0.75, 1, "0.8"},               // hours with one decimal
        {0.25, 1, "0.2"},               //
        {0.35, 1, "0.3"},               //
        {1.45, 1, "1.4"},               //
        {2.5, 0, "2"},                  //
        {-24.9975, 2, "-25.00"},        // negative amounts round away from zero alike
        {-1.25, 1, "-1.2"},             //
        {-0.004, 2, "0.00"},            // no negative zero
        {-0.04, 1, "0.0"},              //
        {1234567.895, 2, "1234567.90"}, // no thousands separator
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(core::format_fixed(c.value, c.decimals), c.text);
    }
}

TEST(Money, MoneyIsDollarSignAndTwoRoundedDecimals) {
    const std::vector<std::pair<double, std::string>> cases = {
        {40.0, "$40.00"},      {24.9975, "$25.00"}, {0.125, "$0.12"},         {2.675, "$2.67"},
        {-24.9975, "$-25.00"}, {-0.004, "$0.00"},   {100000.0, "$100000.00"}, {0.0, "$0.00"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(core::format_money(value), text);
    }
}

TEST(Money, AmountsCarryThePracticesSymbol) {
    const struct {
        std::string symbol, text;
    } cases[] = {
        {"€", "€40.50"},
        {"CHF ", "CHF 40.50"},
        {"", "$40.50"}, // no symbol set means dollars
        {"$", "$40.50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        core::set_currency_symbol(c.symbol);
        EXPECT_EQ(core::format_money(40.5), c.text);
        EXPECT_EQ(core::currency_symbol(), c.symbol.empty() ? "$" : c.symbol);
    }
    core::set_currency_symbol("");
}
