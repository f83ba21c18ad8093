/*
 * Checks the rules for line items and invoices through tables of inputs with the exact results or
 * messages expected. The tests start with reading and writing decimals, go on to how a service or
 * billing code picks a rate, then to the checks on a whole line item, and end with invoice totals,
 * numbers and problem lists. Each test builds its own data and passes it straight to functions in
 * core, so the tests share no state and can run in any order. Messages are compared whole, so a
 * change to one word or punctuation mark in core needs the same change here.
 */
#include "core/decimal.h"
#include "core/invoice_rules.h"
#include "core/line_item_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace core;

// A refusal is std::nullopt, which keeps "0" (a real zero) apart from "" (no number). Spaces
// around the number are dropped but a space inside it, as in "1 2", refuses the text, and so does
// anything left over, as in "1.5h". Words such as "nan" and overflowing values such as "1e999" are
// refused here because a NaN compares false with every bound and could slip through a later range
// check.
TEST(Decimal, ParsesWhatAPersonTypesAndRefusesTheRest) {
    const struct {
        std::string text;
        std::optional<double> value;
    } cases[] = {
        {"1.5", 1.5},
        {" 40 ", 40.0},
        {"+2", 2.0},
        {"-1", -1.0},
        {".5", 0.5},
        {"3.", 3.0},
        {"1e2", 100.0},
        {"0", 0.0},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"abc", std::nullopt},
        {"1.5h", std::nullopt},
        {"1,5", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"infinity", std::nullopt},
        {"1e999", std::nullopt},
        {"-1e999", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const auto& c : cases) {
        // The quotes make blank inputs visible in a failure: '' and '  ' would otherwise look the
        // same.
        SCOPED_TRACE("'" + c.text + "'");
        // Exact comparison of doubles works here because each expected value, such as 0.5 or 100,
        // has an exact binary form.
        EXPECT_EQ(parse_decimal(c.text), c.value);
    }
}

// A whole number keeps one decimal, so 20 becomes "20.0", while other values get no padding or
// noise digits: 0.1 stays "0.1" although the stored double is not exactly one tenth.
TEST(Decimal, FieldTextAlwaysShowsAPoint) {
    EXPECT_EQ(shortest_decimal(20.0), "20.0");
    EXPECT_EQ(shortest_decimal(25.0), "25.0");
    EXPECT_EQ(shortest_decimal(22.75), "22.75");
    EXPECT_EQ(shortest_decimal(0.1), "0.1");
    // One third has no finite decimal form, so this passes only if the text carries enough digits
    // to read back as the identical double.
    EXPECT_EQ(parse_decimal(shortest_decimal(1.0 / 3.0)), 1.0 / 3.0);
}

// The rows fall into three groups. "Training" gives 20 whatever the pay rate is, "Professional"
// gives the pay rate when that is above zero, and the rest leave the rate to the billing code. The
// service name must match exactly, which is why "training" and " Training" land in the last group.
TEST(RateRules, ServiceAndCodePicks) {
    const struct {
        std::string service;
        double pay_rate;
        std::string info;
        // No value means that picking the service supplies no rate, which in this table goes
        // together with keeping the billing code.
        std::optional<double> service_pick_rate;
        bool clears_code;
        std::optional<double> code_pick_rate; // picking a code whose rate is 40
    } cases[] = {
        {"Training", 25, "Fixed Rate: $20.00/hr", 20.0, true, 20.0},
        {"Training", 0, "Fixed Rate: $20.00/hr", 20.0, true, 20.0},
        {"Professional", 25, "Your Rate: $25.00/hr", 25.0, true, 25.0},
        // Paid by the code's rate: the code decides.
        {"Professional", 0, "Your Rate: $0.00/hr", std::nullopt, false, 40.0},
        {"Professional", -5, "Your Rate: $0.00/hr", std::nullopt, false, 40.0},
        {"PSS", 25, "Rate from billing code", std::nullopt, false, 40.0},
        {"CM", 25, "Rate from billing code", std::nullopt, false, 40.0},
        {"Home visit", 25, "Rate from billing code", std::nullopt, false, 40.0},
        {"training", 25, "Rate from billing code", std::nullopt, false, 40.0},
        {" Training", 25, "Rate from billing code", std::nullopt, false, 40.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service + " / " + std::to_string(c.pay_rate));
        EXPECT_EQ(rate_info_text(c.service, c.pay_rate), c.info);
        // For "Professional" at 25 the pick yields 25 and clears the code, and a code of 40 picked
        // later still gives 25. At -5 the info text shows $0.00, the pick yields nothing and the
        // code's 40 is used.
        const ServicePick pick = on_service_picked(c.service, c.pay_rate);
        EXPECT_EQ(pick.rate, c.service_pick_rate);
        EXPECT_EQ(pick.clear_billing_code, c.clears_code);
        // The code's rate of 40 differs from both 20 and 25, so the result shows which source won.
        EXPECT_EQ(rate_after_code_pick(c.service, 40.0, c.pay_rate), c.code_pick_rate);
    }
    // A code of rate 0 still writes 0; a code that matches nothing loaded changes nothing.
    EXPECT_EQ(rate_after_code_pick("PSS", 0.0, 25), 0.0);
    EXPECT_EQ(rate_after_code_pick("PSS", std::nullopt, 25), std::nullopt);
    // Without a pay rate "Professional" follows the code, so zero and no match must stay distinct
    // on this path too.
    EXPECT_EQ(rate_after_code_pick("Professional", 0.0, 0), 0.0);
    EXPECT_EQ(rate_after_code_pick("Professional", std::nullopt, 0), std::nullopt);
}

// The parts of a choice are divided by " - ". The code is the text before the first divider and
// the description runs only to the second, so "X1 - part one - part two" gives "X1" and "part
// one". Text without a divider is all code and has an empty description.
TEST(RateRules, CodeAndDescriptionOfAChoice) {
    EXPECT_EQ(code_of_choice("H0038 - Self-help/peer services, per 15 min"), "H0038");
    EXPECT_EQ(code_of_choice("X1 - part one - part two"), "X1");
    EXPECT_EQ(code_of_choice("typed"), "typed");
    EXPECT_EQ(code_of_choice(""), "");
    EXPECT_EQ(description_of_choice("X1 - part one - part two"), "part one");
    EXPECT_EQ(description_of_choice("X1 - only"), "only");
    EXPECT_EQ(description_of_choice("typed"), "");
}

// Text that is not a number makes the total 0.00 instead of an error, and a negative total puts
// its sign after the dollar sign. The amount is rounded to cents: 0.333 times 3 is 0.999 and shows
// as $1.00.
TEST(RateRules, LineTotalText) {
    const struct {
        std::string hours, rate, text;
    } cases[] = {
        {"1.5", "40", "Line Total: $60.00"},     {"-1", "40", "Line Total: $-40.00"},
        {"abc", "40", "Line Total: $0.00"},      {"", "40", "Line Total: $0.00"},
        {" 2 ", " 12.5 ", "Line Total: $25.00"}, {"nan", "1", "Line Total: $0.00"},
        {"0.333", "3", "Line Total: $1.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hours + " × " + c.rate);
        EXPECT_EQ(line_total_text(c.hours, c.rate), c.text);
    }
}

TEST(LineItemEntryCheck, FirstProblemInFieldOrder) {
    // The values are matched to the fields by position: date, client, service, code, city,
    // location kind, hours, rate. They are all strings, so two in the wrong order would still
    // compile. This entry must pass under both rules, because each case below is a copy of it with
    // something broken.
    const LineItemEntry good{"2024-03-05", "Client One", "PSS", "H0038", "Austin", "Telehealth", "1.5", "40"};
    EXPECT_EQ(validate_line_item_entry(good, NumberRule::PositiveRate), std::nullopt);
    EXPECT_EQ(validate_line_item_entry(good, NumberRule::ZeroRateAllowed), std::nullopt);

    using Edit = void (*)(LineItemEntry&);
    // Only the first problem is reported, so an entry without code and hours complains about the
    // code alone. The two rules differ on the placeholder city and on a zero rate, both accepted
    // when ZeroRateAllowed is given, and in the wording for bad numbers. Decimals are judged by
    // value, not by length: "1.750" passes and "1e-3" does not.
    const struct {
        const char* name;
        Edit edit;
        // The message under PositiveRate, where an empty text means accepted as well.
        std::string positive_rate;
        std::string zero_rate_allowed; // empty: accepted
    } cases[] = {
        {"everything empty", [](LineItemEntry& e) { e = {}; }, "Service Date is required!",
         "Service Date is required!"},
        {"blank client", [](LineItemEntry& e) { e.client = "  "; }, "Client is required!",
         "Client is required!"},
        {"no service", [](LineItemEntry& e) { e.service_provided = ""; }, "Service Provided is required!",
         "Service Provided is required!"},
        {"no code and no hours", [](LineItemEntry& e) { e.billing_code = "", e.hours = ""; },
         "Billing Code is required!", "Billing Code is required!"},
        {"placeholder city", [](LineItemEntry& e) { e.service_city = "Choose a Location"; },
         "Service City is required!", ""},
        {"no location kind", [](LineItemEntry& e) { e.service_location = " "; },
         "Service Location is required!", "Service Location is required!"},
        {"no hours", [](LineItemEntry& e) { e.hours = ""; }, "Hours is required!", "Hours is required!"},
        {"no rate", [](LineItemEntry& e) { e.rate = " "; }, "Rate is required!", "Rate is required!"},
        {"impossible day", [](LineItemEntry& e) { e.service_date = "2024-02-30"; },
         "Service Date must be a valid date (YYYY-MM-DD)!",
         "Service Date must be a valid date (YYYY-MM-DD)!"},
        {"US form", [](LineItemEntry& e) { e.service_date = "3/5/24"; },
         "Service Date must be a valid date (YYYY-MM-DD)!",
         "Service Date must be a valid date (YYYY-MM-DD)!"},
        {"date with spaces", [](LineItemEntry& e) { e.service_date = " 2024-02-29 "; }, "", ""},
        {"typed kind", [](LineItemEntry& e) { e.service_location = "Park"; },
         "Service Location must be one of: Community, Home, Office, School, Telehealth, Other",
         "Service Location must be one of: Community, Home, Office, School, Telehealth, Other"},
        {"kind in other case", [](LineItemEntry& e) { e.service_location = "home"; },
         "Service Location must be one of: Community, Home, Office, School, Telehealth, Other",
         "Service Location must be one of: Community, Home, Office, School, Telehealth, Other"},
        {"hours text", [](LineItemEntry& e) { e.hours = "abc"; }, "Hours and rate must be valid numbers!",
         "Hours and Rate must be valid positive numbers!"},
        {"nan rate", [](LineItemEntry& e) { e.rate = "nan"; }, "Hours and rate must be valid numbers!",
         "Hours and Rate must be valid positive numbers!"},
        {"inf hours", [](LineItemEntry& e) { e.hours = "inf"; }, "Hours and rate must be valid numbers!",
         "Hours and Rate must be valid positive numbers!"},
        {"overflowing rate", [](LineItemEntry& e) { e.rate = "1e999"; },
         "Hours and rate must be valid numbers!", "Hours and Rate must be valid positive numbers!"},
        {"negative hours", [](LineItemEntry& e) { e.hours = "-1"; },
         "Hours and rate must be positive numbers!", "Hours and Rate must be valid positive numbers!"},
        {"zero hours", [](LineItemEntry& e) { e.hours = "0"; }, "Hours and rate must be positive numbers!",
         "Hours and Rate must be valid positive numbers!"},
        {"zero rate", [](LineItemEntry& e) { e.rate = "0"; }, "Hours and rate must be positive numbers!", ""},
        {"negative rate", [](LineItemEntry& e) { e.rate = "-3"; }, "Hours and rate must be positive numbers!",
         "Hours and Rate must be valid positive numbers!"},
        {"third decimal", [](LineItemEntry& e) { e.hours = "1.333"; }, "Hours can have at most two decimals.",
         "Hours can have at most two decimals."},
        {"third decimal as exponent", [](LineItemEntry& e) { e.hours = "1e-3"; },
         "Hours can have at most two decimals.", "Hours can have at most two decimals."},
        {"quarter hour", [](LineItemEntry& e) { e.hours = "0.25"; }, "", ""},
        {"trailing zero", [](LineItemEntry& e) { e.hours = "1.750"; }, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one edit from carrying over into the next.
        LineItemEntry entry = good;
        c.edit(entry);
        // Turns "no problem" into an empty string so that it can be compared with the table's
        // plain strings.
        const auto as_text = [](const std::optional<std::string>& e) {
            return e.value_or("");
        };
        EXPECT_EQ(as_text(validate_line_item_entry(entry, NumberRule::PositiveRate)), c.positive_rate);
        EXPECT_EQ(as_text(validate_line_item_entry(entry, NumberRule::ZeroRateAllowed)), c.zero_rate_allowed);
    }
}

// The subtotal adds the stored line totals, 80 + 20 = 100, and leaves the fee out. The fee of 15
// has its own sum and joins only in the total of 115. An empty list gives 0.
TEST(InvoiceRules, TotalsAddEveryLineAndEachFeeOnce) {
    LineItemDraft a;
    a.hours = 2;
    a.rate = 40;
    a.line_total = 80;
    a.out_of_area_fee = 15;
    LineItemDraft b;
    b.hours = 1;
    b.rate = 20;
    b.line_total = 20;
    const InvoiceTotals totals = compute_totals({a, b});
    EXPECT_EQ(totals.subtotal, 100.0);
    EXPECT_EQ(totals.out_of_area_total, 15.0);
    EXPECT_EQ(totals.total, 115.0);
    const InvoiceTotals none = compute_totals({});
    EXPECT_EQ(none.total, 0.0);
    // Whole cents: a line of half a cent counts as the cent it shows, three times.
    LineItemDraft c;
    c.line_total = 0.005;
    // Each 0.005 is rounded to 0.01 before adding. Adding first would give 0.015, which cannot
    // round to 0.03.
    EXPECT_EQ(compute_totals({c, c, c}).subtotal, 0.03);
}

// Numbers are padded to at least four digits and longer ones are not cut, so 42 gives "0042" and
// 10000 stays whole. An empty prefix gives the same "VN" as the form without a prefix.
TEST(InvoiceRules, NumbersWeeksAndDates) {
    EXPECT_EQ(format_invoice_number(1), "VN-0001");
    EXPECT_EQ(format_invoice_number(42), "VN-0042");
    EXPECT_EQ(format_invoice_number(10), "VN-0010");
    EXPECT_EQ(format_invoice_number(10000), "VN-10000");
    EXPECT_EQ(format_invoice_number(0), "VN-0000");
    EXPECT_EQ(week_offset_of(WeekChoice::Previous), -1);
    EXPECT_EQ(week_offset_of(WeekChoice::Current), 0);
    EXPECT_EQ(week_offset_of(WeekChoice::Next), 1);
    EXPECT_EQ(format_invoice_number("INV", 7), "INV-0007");
    EXPECT_EQ(format_invoice_number("A1", 12345), "A1-12345");
    EXPECT_EQ(format_invoice_number("", 7), "VN-0007");
    EXPECT_EQ(long_date_text({2025, 3, 5}), "March 05, 2025");
    EXPECT_EQ(long_date_text({2024, 12, 31}), "December 31, 2024");
}

// An empty prefix is valid, in step with format_invoice_number, which then uses its default.
// Letters outside ASCII, such as "É", are refused, and so is a hyphen, which the number format
// adds itself.
TEST(InvoiceRules, PrefixTakesLettersAndDigitsOnly) {
    const struct {
        const char* prefix;
        bool ok;
    } cases[] = {
        {"VN", true},   {"INV2026", true}, {"", true},   {"IN V", false}, {"VN-", false},
        {"A/B", false}, {"%", false},      {"É", false}, {" VN", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_invoice_prefix(c.prefix), c.ok) << c.prefix;
    }
}

// Unlike the line item check, which stops at its first problem, this one gathers them all in a
// fixed order: line count, billing entity, week, invoice number.
TEST(InvoiceRules, ValidationListsEveryProblem) {
    using Errors = std::vector<std::string>;
    EXPECT_EQ(validate_invoice_entry(1, true, true, "VN-0001"), Errors{});
    // EXPECT_EQ is a macro, so the expected list stands in parentheses; braces alone would not
    // stop its commas from splitting the macro's arguments.
    EXPECT_EQ(validate_invoice_entry(0, false, true, "VN-0001"),
              (Errors{"Invoice must have at least one line item", "Please select a billing entity"}));
    EXPECT_EQ(validate_invoice_entry(0, false, false, ""),
              (Errors{"Invoice must have at least one line item", "Please select a billing entity",
                      "Please select a valid billing week", "Invoice number is missing"}));
    EXPECT_EQ(validate_invoice_entry(2, false, false, "VN-0001"),
              (Errors{"Please select a billing entity", "Please select a valid billing week"}));
    EXPECT_EQ(validate_invoice_entry(3, true, false, "VN-0001"),
              (Errors{"Please select a valid billing week"}));
}
