/*
 * Adds up invoice lines and supplies the small text and validity rules used around an invoice.
 * Amounts are turned into whole cents as they enter TotalsInCents, so the sums are integer sums,
 * and they become doubles again only in totals(). compute_totals() runs the same accumulator over
 * a list of drafts.
 */
#include "core/invoice_rules.h"

#include "core/money.h"

#include <fmt/format.h>

namespace core {

void TotalsInCents::add_line(double line_total, double out_of_area_fee) {
    // Converting before adding matters: summing the doubles first and converting once could give a
    // subtotal that differs from the sum of the rows.
    m_subtotal += to_cents(line_total);
    m_fees += to_cents(out_of_area_fee);
}

InvoiceTotals TotalsInCents::totals() const {
    return InvoiceTotals{from_cents(m_subtotal), from_cents(m_fees), from_cents(m_subtotal + m_fees)};
}

DocumentTotals TotalsInCents::document_totals(std::optional<double> stored_total) const {
    DocumentTotals document{m_subtotal, m_fees, 0, m_subtotal + m_fees};
    if (stored_total) {
        document.total = to_cents(*stored_total);
        // The stored total wins and the difference gets its own row: rows of 10000 cents with a
        // stored total of 10001 give a rounding of 1, and a lower stored total gives a negative
        // one.
        document.rounding = document.total - (m_subtotal + m_fees);
    }
    return document;
}

InvoiceTotals compute_totals(const std::vector<LineItemDraft>& items) {
    TotalsInCents sum;
    for (const auto& item : items) {
        sum.add_line(item.line_total, item.out_of_area_fee);
    }
    return sum.totals();
}

std::string format_invoice_number(int64_t sequence) {
    return format_invoice_number("VN", sequence);
}

std::string format_invoice_number(std::string_view prefix, int64_t sequence) {
    return fmt::format("{}-{:04d}", prefix.empty() ? std::string_view("VN") : prefix, sequence);
}

bool is_valid_invoice_prefix(std::string_view prefix) {
    for (const char c : prefix) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

int week_offset_of(WeekChoice choice) {
    switch (choice) {
    case WeekChoice::Previous:
        return -1;
    case WeekChoice::Next:
        return 1;
    case WeekChoice::Current:
        break;
    }
    return 0;
}

std::vector<std::string> validate_invoice_entry(size_t item_count, bool has_bill_to, bool has_week,
                                                std::string_view invoice_number) {
    // The checks are independent, so one call can report up to four problems.
    std::vector<std::string> errors;
    if (item_count == 0) {
        errors.emplace_back("Invoice must have at least one line item");
    }
    if (!has_bill_to) {
        errors.emplace_back("Please select a billing entity");
    }
    if (!has_week) {
        errors.emplace_back("Please select a valid billing week");
    }
    if (invoice_number.empty()) {
        errors.emplace_back("Invoice number is missing");
    }
    return errors;
}

std::string long_date_text(const Date& date) {
    static const char* const MONTHS[] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
    // A month outside 1 to 12 falls back to January, which keeps the index inside the table.
    const int month = date.month >= 1 && date.month <= 12 ? date.month : 1;
    return fmt::format("{} {:02d}, {:04d}", MONTHS[month - 1], date.day, date.year);
}

} // namespace core
