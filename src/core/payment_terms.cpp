/*
 * Reads written payment terms into a number of days, settles which terms apply to an invoice, and
 * derives the due date and the sentences about them. Text is first folded to one spelling, so the
 * reader has few forms to compare. terms_in_force tries the payer's terms, then the practice's,
 * then the built-in days, and records what it chose for terms_used_text to explain.
 */
#include "core/payment_terms.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace core {

namespace {

// Ten years is no payment term.
constexpr int64_t LONGEST_TERMS_DAYS = 3650;

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The result is a view into the caller's text, which must outlive it; text of blanks alone gives
// an empty view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Lower case with every run of blanks as one space, so that "Due  on Receipt" reads as "due on receipt".
std::string folded(std::string_view text) {
    std::string out;
    for (const char c : trimmed(text)) {
        if (is_space(c)) {
            if (out.empty() || out.back() != ' ') {
                out += ' ';
            }
        } else {
            out += lower(c);
        }
    }
    return out;
}

constexpr std::array<std::string_view, 2> ON_RECEIPT = {"due on receipt", "upon receipt"};

} // namespace

std::optional<int> read_payment_terms(std::string_view terms) {
    const std::string text = folded(terms);
    for (const std::string_view receipt : ON_RECEIPT) {
        if (text == receipt) {
            return 0;
        }
    }
    std::string_view rest = text;
    // Folding leaves at most one space after "net", so "Net 30", "net30" and "30" all come down to
    // "30", and "net" alone to nothing.
    if (rest.substr(0, 3) == "net") {
        rest.remove_prefix(3);
        if (!rest.empty() && rest.front() == ' ') {
            rest.remove_prefix(1);
        }
    }
    if (rest.empty()) {
        return std::nullopt;
    }
    int64_t days = 0;
    for (const char c : rest) {
        // One character that is no digit refuses the whole text: "15 days" fails at its space and
        // "-5" at its sign.
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        days = days * 10 + (c - '0');
        // Checked after each digit, so a long row of digits is refused before the sum can
        // overflow; 3650 is still read, 3651 is not.
        if (days > LONGEST_TERMS_DAYS) {
            return std::nullopt;
        }
    }
    return static_cast<int>(days);
}

TermsInForce terms_in_force(const std::optional<std::string>& payer_terms, std::string_view practice_terms) {
    TermsInForce terms;
    // Missing and blank terms both end up empty here and keep the initial source, DefaultNoTerms.
    terms.payer_text = std::string(trimmed(payer_terms.value_or("")));
    if (!terms.payer_text.empty()) {
        if (const auto days = read_payment_terms(terms.payer_text)) {
            terms.days = *days;
            terms.source = TermsInForce::Source::Payer;
            terms.text = terms.payer_text;
            return terms;
        }
        // Only the source is settled here; days and text come from the practice's terms below.
        terms.source = TermsInForce::Source::DefaultUnread;
    }
    if (const auto days = read_payment_terms(practice_terms)) {
        terms.days = *days;
        terms.text = std::string(trimmed(practice_terms));
    } else {
        terms.days = DEFAULT_PAYMENT_DAYS;
        terms.text = fmt::format("Net {}", DEFAULT_PAYMENT_DAYS);
    }
    return terms;
}

std::string terms_used_text(const TermsInForce& terms) {
    switch (terms.source) {
    case TermsInForce::Source::Payer:
        return "Terms: " + terms.text + " (the payer's)";
    case TermsInForce::Source::DefaultNoTerms:
        return "Terms: " + terms.text + " (the practice's default; the payer has none)";
    case TermsInForce::Source::DefaultUnread:
        return "Terms: " + terms.text + " (the practice's default; the payer's \"" + terms.payer_text +
               "\" could not be read)";
    }
    // Reached only by a value outside the enumeration, since each source returns above.
    return {};
}

std::string payment_terms_sentence(int days) {
    if (days == 0) {
        return "Payment is due on receipt. Thank you for your business!";
    }
    return fmt::format("Payment is due within {} days of invoice date. Thank you for your business!", days);
}

Date due_date(const Date& sent, int days) {
    return add_days(sent, days);
}

Date due_date(const Date& sent, std::string_view terms) {
    // No practice terms are consulted on this path: text that cannot be read counts as 30 days.
    return due_date(sent, payment_terms_days(terms));
}

} // namespace core
