#include "core/money.h"

#include "core/payment_terms.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

namespace core {

std::string format_fixed(double value, int decimals) {
    std::string text = fmt::format("{:.{}f}", value, decimals);
    // Never show a negative zero ("-0.00") for an amount that rounds to nothing.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) {
        text.erase(0, 1);
    }
    return text;
}

namespace {

std::string& symbol_of_run() {
    static std::string symbol = "$";
    return symbol;
}

} // namespace

namespace {
// Millionths of a cent per cent.
constexpr int64_t FINE_PER_CENT = 1000000;
// Beyond this many dollars the fine reading would overflow; such amounts are rounded directly.
constexpr double FINE_LIMIT = 9.0e10;
} // namespace

std::string format_money(double value) {
    // Appending (not symbol + ...) avoids a false -Wrestrict alarm of GCC 12 at -O3.
    std::string text = currency_symbol();
    if (!std::isfinite(value) || std::fabs(value) >= FINE_LIMIT) {
        text += format_fixed(value, 2);
        return text;
    }
    // Rates and fees print as amounts are rounded: half away from zero as the value is written, so that a
    // stored 2.675 prints $2.68 (its binary value lies just below).
    const int64_t cents = to_cents(value);
    const uint64_t magnitude = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
    text += fmt::format("{}{}.{:02}", cents < 0 ? "-" : "", magnitude / 100, magnitude % 100);
    return text;
}

int64_t to_cents(double dollars) {
    if (!std::isfinite(dollars)) {
        return 0;
    }
    if (std::fabs(dollars) >= FINE_LIMIT) {
        return std::llround(dollars * 100.0);
    }
    // 1.005 is 1.00499999999999989... in binary: read to a millionth of a cent first, then round the
    // decimal half away from zero in whole numbers.
    const int64_t fine = std::llround(dollars * 100.0 * static_cast<double>(FINE_PER_CENT));
    const int64_t half = FINE_PER_CENT / 2;
    return fine >= 0 ? (fine + half) / FINE_PER_CENT : -((-fine + half) / FINE_PER_CENT);
}

double from_cents(int64_t cents) {
    return static_cast<double>(cents) / 100.0;
}

double round_to_cent(double dollars) {
    return from_cents(to_cents(dollars));
}

double line_amount(double hours, double rate) {
    return round_to_cent(hours * rate);
}

std::string format_hours(double hours) {
    const std::string two = format_fixed(hours, 2);
    if (two.back() != '0') {
        return two;
    }
    return format_fixed(hours, 1);
}

bool hours_within_two_decimals(double hours) {
    const double hundredths = hours * 100.0;
    // A typed decimal is not exact in binary; what is left over beyond the hundredths is only that error.
    return std::isfinite(hundredths) && std::fabs(hundredths - std::round(hundredths)) < 1e-6;
}

int payment_terms_days(std::string_view terms) {
    return read_payment_terms(terms).value_or(DEFAULT_PAYMENT_DAYS);
}

void set_currency_symbol(std::string symbol) {
    symbol_of_run() = symbol.empty() ? std::string("$") : std::move(symbol);
}

const std::string& currency_symbol() {
    return symbol_of_run();
}

} // namespace core
