#pragma once

#include "core/date.h"
#include "core/line_item_draft.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The three amounts of an invoice, unrounded: the sum of the line totals, the sum of the out-of-area fees
// (each line's fee once), and the two added.
struct InvoiceTotals {
    double subtotal = 0.0;
    double out_of_area_total = 0.0;
    double total = 0.0;
};
InvoiceTotals compute_totals(const std::vector<LineItemDraft>& items);

// "VN-" and the sequence number with at least four digits: 1 gives "VN-0001", 10000 gives "VN-10000".
std::string format_invoice_number(int64_t sequence);

// The same with the practice's prefix: ("INV", 7) gives "INV-0007"; an empty prefix means "VN".
std::string format_invoice_number(std::string_view prefix, int64_t sequence);

// An invoice number prefix the settings accept: ASCII letters and digits only, or empty (meaning "VN").
bool is_valid_invoice_prefix(std::string_view prefix);

// The week box's choice as weeks from the current one: "Previous Week" -1, "Next Week" 1, anything else 0.
int week_offset_of(std::string_view week_choice);

// The Bill To texts that name no billing entity.
bool is_placeholder_bill_to(std::string_view bill_to);

// Every reason the invoice on the creator cannot be saved yet, in a fixed order; empty when it can.
std::vector<std::string> validate_invoice_entry(size_t item_count, std::string_view bill_to,
                                                std::string_view week_dates_label,
                                                std::string_view invoice_number);

// A date as the preview shows it: the English month name, the day in two digits, a comma and the year
// ("March 05, 2025").
std::string long_date_text(const Date& date);

} // namespace core
