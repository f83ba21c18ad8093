#include "core/invoice_rules.h"
#include "core/money.h"
#include "support/money_cases.h"

#include <gtest/gtest.h>

#include <cmath>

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
        {40.0, "$40.00"},      {24.9975, "$25.00"}, {0.125, "$0.13"},         {2.675, "$2.68"},
        {-24.9975, "$-25.00"}, {-0.004, "$0.00"},   {100000.0, "$100000.00"}, {0.0, "$0.00"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(core::format_money(value), text);
    }
}

// Half away from zero on the decimal the amount stands for, not on its binary neighbour.
TEST(Money, CentsRoundHalfAwayFromZero) {
    const std::vector<std::pair<double, int64_t>> cases = {
        {0.005, 1},
        {1.005, 101},
        {2.675, 268},
        {0.125, 13},
        {8.3325, 833},
        {12.5025, 1250},
        {-0.005, -1},
        {-1.005, -101},
        {-2.675, -268},
        {0.0049, 0},
        {-0.0049, 0},
        {0.0, 0},
        {1234567.895, 123456790},
        {24.9975, 2500},
        {1e12 + 0.5, 100000000000050LL},
    };
    for (const auto& [dollars, cents] : cases) {
        SCOPED_TRACE(dollars);
        EXPECT_EQ(core::to_cents(dollars), cents);
    }
    EXPECT_EQ(core::from_cents(833), 8.33);
    EXPECT_EQ(core::round_to_cent(1.005), 1.01);
}

// A line's amount is the product of what was typed, rounded once to the cent.
TEST(Money, LineAmountIsTheRoundedProduct) {
    const struct {
        double hours, rate, amount;
    } cases[] = {
        {0.25, 33.33, 8.33},  {0.75, 16.67, 12.50}, {1, 0.005, 0.01},
        {1.5, 40, 60.00},     {0.35, 45.10, 15.79}, // 15.785: the half goes up
        {-1, 0.005, -0.01},   {1.05, 16.67, 17.50}, // 17.5035
        {1.15, 33.33, 38.33},                       // 38.3295
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hours) + " x " + std::to_string(c.rate));
        EXPECT_EQ(core::line_amount(c.hours, c.rate), c.amount);
    }
}

TEST(Money, HoursShowOneDecimalOrTwoWhenTheSecondCounts) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.25, "0.25"},   {0.5, "0.5"},    {1.0, "1.0"}, {1.05, "1.05"}, {1.75, "1.75"},
        {0.75, "0.75"},   {2.1, "2.1"},    {10, "10.0"}, {0.1, "0.1"},   {0.01, "0.01"},
        {-0.25, "-0.25"}, {1.333, "1.33"}, // stored before the rule: two decimals at most
    };
    for (const auto& [hours, text] : cases) {
        SCOPED_TRACE(hours);
        EXPECT_EQ(core::format_hours(hours), text);
    }
}

TEST(Money, HoursAcceptAtMostTwoDecimals) {
    const std::vector<std::pair<double, bool>> cases = {
        {0.25, true},
        {0.5, true},
        {1.0, true},
        {1.05, true},
        {99.99, true},
        {1.333, false},
        {1.005, false},
        {0.001, false},
        {0.125, false},
        {1.25, true},
        {-0.75, true},
        // Two decimals that binary holds only nearly (1.15 is 114.99999999999999 hundredths).
        {1.15, true},
        {2.3, true},
        {0.29, true},
        {1.155, false},
    };
    for (const auto& [hours, ok] : cases) {
        SCOPED_TRACE(hours);
        EXPECT_EQ(core::hours_within_two_decimals(hours), ok);
    }
}

TEST(Money, PaymentTermsReadAsDays) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"Net 15", 15},        {"Net 30", 30},      {"net 45", 45}, {"NET60", 60},
        {" Net  10 ", 10},     {"15", 15},          {" 7 ", 7},     {"", 30},
        {"Net", 30},           {"Net 0", 0},        {"-5", 30},     {"Net -5", 30},
        {"Due on receipt", 0}, {"Net 15 days", 30}, {"15.5", 30},   {"Net 99999999999999999999", 30},
        {"2/10 Net 30", 30},
    };
    for (const auto& [terms, days] : cases) {
        SCOPED_TRACE(terms);
        EXPECT_EQ(core::payment_terms_days(terms), days);
    }
}

// Through the rules the screens use: each line's amount is rounded once, and the totals are the sums of
// the rounded rows, so the rows printed above a total add up to it.
TEST(Money, TotalsAreSumsOfTheRoundedRows) {
    for (const auto& c : money_cases::cases()) {
        SCOPED_TRACE(c.name);
        std::vector<core::LineItemDraft> drafts;
        int64_t shown_rows = 0;
        int64_t shown_fees = 0;
        for (const auto& line : c.lines) {
            core::LineItemDraft d;
            d.hours = line.hours;
            d.rate = line.rate;
            d.line_total = core::line_amount(line.hours, line.rate);
            d.out_of_area_fee = line.fee;
            drafts.push_back(d);
            // What a row shows, read back as a person adds it up.
            shown_rows += std::llround(std::stod(core::format_fixed(d.line_total, 2)) * 100);
            shown_fees += std::llround(std::stod(core::format_fixed(d.out_of_area_fee, 2)) * 100);
        }
        EXPECT_EQ(drafts.front().line_total, c.line_amount);
        const core::InvoiceTotals totals = core::compute_totals(drafts);
        EXPECT_EQ(core::format_money(totals.subtotal), core::format_money(c.subtotal));
        EXPECT_EQ(core::format_money(totals.out_of_area_total), core::format_money(c.fees));
        EXPECT_EQ(core::format_money(totals.total), core::format_money(c.total));
        EXPECT_EQ(core::to_cents(totals.subtotal), shown_rows);
        EXPECT_EQ(core::to_cents(totals.out_of_area_total), shown_fees);
        EXPECT_EQ(core::to_cents(totals.total), shown_rows + shown_fees);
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
