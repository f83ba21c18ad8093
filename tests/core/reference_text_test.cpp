/*
 * Pins down the helpers that turn typed text into values and values into display text: decimals,
 * client names, table cells, addresses and e-mail addresses. Each test stands alone, and the
 * longer ones walk a table of inputs whose text is added to the failure message. The two decimal
 * functions are tested as a pair, because what one writes the other must read back as the
 * identical double.
 */
#include "core/decimal.h"
#include "core/reference_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(PlainDecimal, ReadsWhatPeopleTypeAndRefusesTheRest) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"85", 85.0},
        {"12.5", 12.5},
        {"+3", 3.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"2.5E-1", 0.25},
        {"-1", -1.0},
        {"0", 0.0},
        {"-0", 0.0},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"inf", std::nullopt},
        {"-Infinity", std::nullopt},
        {"1e999", std::nullopt},
        {"0x10", std::nullopt},
        {"1,5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {".", std::nullopt},
        {"12 ", std::nullopt},
        {"1_000", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<double> got = core::parse_plain_decimal(c.text);
        // Stops the test on a disagreement, so the dereference of c.value below cannot hit an
        // empty optional.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, *c.value) << c.text;
            // 0.0 and -0.0 compare equal, so the line above would accept either. The sign bit is
            // what shows that "-0" was turned into a plain zero.
            EXPECT_FALSE(std::signbit(*got) && *got == 0.0) << "negative zero from " << c.text;
        }
    }
}

// Large and small values are written out in full, without an exponent: 1e16 becomes 17 digits and
// ".0".
TEST(PlainDecimal, ShortestFormKeepsOneDigitAfterThePoint) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {85.0, "85.0"},
        {12.5, "12.5"},
        {0.1, "0.1"},
        {120.0, "120.0"},
        {1e16, "10000000000000000.0"},
        {0.000125, "0.000125"},
        {33.333333333333336, "33.333333333333336"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::shortest_decimal(c.value), c.text);
        // Exact comparison, with no tolerance: 33.333333333333336 needs all 17 of its digits to
        // come back as the same double.
        EXPECT_EQ(core::parse_plain_decimal(core::shortest_decimal(c.value)), c.value);
    }
}

TEST(ClientName, SplitsAtTheFirstBlankAndJoinsTrimmedParts) {
    EXPECT_EQ(core::split_name("Mary Ann Lee"), std::make_pair(std::string("Mary"), std::string("Ann Lee")));
    EXPECT_EQ(core::split_name("Cher"), std::make_pair(std::string("Cher"), std::string()));
    // Splitting removes one blank only, so the second stays at the front of the last name.
    // Trimming is left to join_name.
    EXPECT_EQ(core::split_name("Ann  Lee"), std::make_pair(std::string("Ann"), std::string(" Lee")));
    EXPECT_EQ(core::join_name("Mary", "Ann Lee"), "Mary Ann Lee");
    EXPECT_EQ(core::join_name("  Dan \t", " Brown  "), "Dan Brown");
}

TEST(CellText, CutsByCharactersNotBytes) {
    const std::string forty_five(45, 'x');
    EXPECT_EQ(core::cut_text(forty_five, 45), forty_five);
    // The limit counts the characters kept, not the dots: 46 characters in give 45 + 3 = 48 out.
    EXPECT_EQ(core::cut_text(forty_five + "y", 45), forty_five + "...");
    // Two-byte characters: 45 of them stay whole, the 46th is cut without splitting a character.
    std::string accents;
    for (int i = 0; i < 46; ++i) {
        accents += "é";
    }
    // 45 characters of two bytes each are the first 90 bytes.
    EXPECT_EQ(core::cut_text(accents, 45), accents.substr(0, 90) + "...");
}

TEST(CellText, AddressIsCutBeforeItsLineBreaksAreFlattened) {
    // Exactly 30 characters, so nothing is cut. The line break becomes a comma and a blank, which
    // makes the result 31 long.
    EXPECT_EQ(core::flatten_address("Street Address\nCity, State ZIP"), "Street Address, City, State ZIP");
    // 31 characters with the line break inside the first 30: cut first, so the cell ends up longer than 33.
    EXPECT_EQ(core::flatten_address("12 Long Street\nSpringfield, IL6"),
              "12 Long Street, Springfield, IL...");
    EXPECT_EQ(core::flatten_address(""), "");
}

// Stricter than the mail standards in places: a quoted local part is refused, and the domain must
// contain a dot, so "a@b" fails.
TEST(Email, OneAddressAMailProgramTakes) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"billing@payer.org", true},
        {"a.b@c.co.uk", true},
        {"a@b", false},
        {"@b.org", false},
        {"a@.org", false},
        {"a@b.", false},
        {"a b@c.org", false},
        {"a@b@c.org", false},
        {"plain", false},
        {"", false},
        // What a mail link or program would cut short or split.
        {"claims#2@acme.com", false},
        {"who?@acme.com", false},
        {"a%41@acme.com", false},
        {"a@b.org,c@d.org", false},
        {"a@b.org;c@d.org", false},
        {"a.@b.org", false},
        {".a@b.org", false},
        {"a..b@c.org", false},
        {"a@b..org", false},
        {"a@-b.org", false},
        {"a@b-.org", false},
        {"a@b_c.org", false},
        {"\"a b\"@c.org", false},
        // Dot-atom characters and non-ASCII are kept.
        {"a+b@acme.com", true},
        {"o'brien@acme.com", true},
        {"x!$&*/=^_`{|}~-y@acme.com", true},
        {"jos\xC3\xA9@caf\xC3\xA9.example", true},
        {"claims@my-payer.example.org", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::looks_like_email(c.text), c.ok) << c.text;
    }
}

} // namespace
