#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// `value` with `decimals` places, rounded from the exact binary value (as printf does), a point as separator
// and no thousands separator: format_fixed(1.5, 1) == "1.5".
std::string format_fixed(double value, int decimals);

// The currency symbol and two decimals: format_money(40) == "$40.00" with the symbol "$". Rounded to the cent
// as to_cents rounds amounts: format_money(2.675) == "$2.68".
std::string format_money(double value);

// An amount in whole cents, rounded half away from zero as the amount is written in decimals: 0.005 gives 1
// and 1.005 gives 101 although neither is exact in binary. Amounts are first read to a millionth of a cent,
// which absorbs the error of one product of two typed numbers.
int64_t to_cents(double dollars);

// Whole cents as dollars: 833 gives 8.33.
double from_cents(int64_t cents);

// `dollars` rounded to the cent, half away from zero.
double round_to_cent(double dollars);

// The amount of a line: hours × rate, rounded to the cent. What is stored and what every total adds up.
double line_amount(double hours, double rate);

// Hours as shown everywhere: one decimal, or two when the second is not zero (0.25, 0.5, 1.0, 1.75).
std::string format_hours(double hours);

// Whether hours as read from what was typed have at most two decimals (1.25 yes, 1.333 no; "1.250" and
// "125e-2" are a quarter past one).
bool hours_within_two_decimals(double hours);

inline constexpr const char* HOURS_DECIMALS_ERROR = "Hours can have at most two decimals.";
// Amounts of money are checked by the same rule: a third decimal is refused, never rounded away.
inline constexpr const char* AMOUNT_DECIMALS_ERROR = "Amount can have at most two decimals.";

// The days written payment terms allow, as read_payment_terms reads them ("Net 0" and "Due on receipt" give
// 0); empty or unreadable terms give the usual 30.
int payment_terms_days(std::string_view terms);

inline constexpr int DEFAULT_PAYMENT_DAYS = 30;
// The symbol format_money puts before every amount of this run, the practice's "currency_symbol"
// setting: the store sets it when it opens its file and whenever the setting is saved. An empty symbol
// (or none set) means "$".
void set_currency_symbol(std::string symbol);
const std::string& currency_symbol();

} // namespace core
