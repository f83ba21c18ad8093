#pragma once

#include "core/date.h"
#include "core/money.h"

#include <optional>
#include <string>
#include <string_view>

namespace core {

// The days that written payment terms allow, or no value when they cannot be read: "Net 15" and "15" give
// 15; "Net 0", "0", "Due on receipt" and "Upon receipt" give 0 (case and spaces do not matter). Empty,
// negative, fractional and other texts ("2/10 Net 30", "15 days") are not read.
std::optional<int> read_payment_terms(std::string_view terms);

// The terms an invoice falls due by, and where they came from.
struct TermsInForce {
    enum class Source {
        Payer,          // the payer's own terms, read
        DefaultNoTerms, // the payer has none: the practice's default
        DefaultUnread,  // the payer's terms could not be read: the practice's default
    };
    int days = DEFAULT_PAYMENT_DAYS;
    Source source = Source::DefaultNoTerms;
    // The terms as written where they were read ("Net 45"), else "Net 30" for the built-in days.
    std::string text;
    // The payer's terms as written (trimmed), kept for saying why they were not used.
    std::string payer_text;
};

// The one rule for an invoice's terms: the payer's terms as kept with the invoice (those printed on its
// document), the practice's default where the payer has none or they cannot be read, and the usual 30 days
// where the default cannot be read either.
TermsInForce terms_in_force(const std::optional<std::string>& payer_terms, std::string_view practice_terms);

// "Terms: Net 45 (the payer's)", "Terms: Net 30 (the practice's default; the payer has none)" and
// "Terms: Net 30 (the practice's default; the payer's "soon" could not be read)".
std::string terms_used_text(const TermsInForce& terms);

// The sentence an invoice's document closes with: "Payment is due within 45 days of invoice date. Thank you
// for your business!", or "Payment is due on receipt. Thank you for your business!" for 0 days.
std::string payment_terms_sentence(int days);

// The day an invoice sent on `sent` falls due `days` later.
Date due_date(const Date& sent, int days);
// The same under written `terms` (read by payment_terms_days).
Date due_date(const Date& sent, std::string_view terms);

} // namespace core
