/*
 * Checks the reading of typed decimals and the writing of doubles as short text. The two
 * directions meet in the second test, where what shortest_decimal writes has to be read back by
 * parse_plain_decimal as the very same double.
 */
#include "core/decimal.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// No expected value means that the text is refused, which keeps a refusal apart from a valid 0.0.
struct ParseCase {
    std::string text;
    std::optional<double> expected;
};

TEST(ParseDecimal, ReadsWhatAPersonTypesAndRefusesTheRest) {
    const std::vector<ParseCase> cases = {
        {"25", 25.0},
        {" 22.5\t", std::nullopt}, // parse_decimal trims, this does not
        {"0", 0.0},
        {"-5", -5.0},
        {"+7.25", 7.25},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"12abc", std::nullopt},
        {"1,5", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {"0x10", std::nullopt},
        {"nan", std::nullopt},
        {"-nan", std::nullopt},
        {"inf", std::nullopt},
        {"-Infinity", std::nullopt},
        {"1e999", std::nullopt},
        {"-1e999", std::nullopt},
        {"$5", std::nullopt},
        {"5 5", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::parse_plain_decimal(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(ShortestDecimal, RoundTripsWithAtLeastOneDecimal) {
    EXPECT_EQ(core::shortest_decimal(25.0), "25.0");
    EXPECT_EQ(core::shortest_decimal(12.5), "12.5");
    EXPECT_EQ(core::shortest_decimal(0.1), "0.1");
    EXPECT_EQ(core::shortest_decimal(0.0), "0.0");
    EXPECT_EQ(core::shortest_decimal(-3.0), "-3.0");
    // 0.1 + 0.2 is stored as 0.30000000000000004, so writing fewer digits would fail here. The
    // largest double checks that its text stays within what the parser accepts, since 1e999 is
    // refused.
    for (const double value : {0.1 + 0.2, 1.0 / 3.0, 85.0, 123456.789, std::numeric_limits<double>::max()}) {
        EXPECT_EQ(core::parse_plain_decimal(core::shortest_decimal(value)), value);
    }
}

} // namespace
