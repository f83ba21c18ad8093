#pragma once

#include "core/date.h"
#include "core/line_item_draft.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The three amounts of an invoice: the sum of the line amounts, the sum of the out-of-area fees (each line's
// fee once), and the two added. Each is a whole number of cents.
struct InvoiceTotals {
    double subtotal = 0.0;
    double out_of_area_total = 0.0;
    double total = 0.0;
};

// Adds line amounts and fees in whole cents, each taken to the cent as it is shown, so that the totals are
// exactly the sum of the rows printed above them.
class TotalsInCents {
public:
    void add_line(double line_total, double out_of_area_fee);
    InvoiceTotals totals() const;

private:
    int64_t m_subtotal = 0;
    int64_t m_fees = 0;
};

InvoiceTotals compute_totals(const std::vector<LineItemDraft>& items);

// "VN-" and the sequence number with at least four digits: 1 gives "VN-0001", 10000 gives "VN-10000".
std::string format_invoice_number(int64_t sequence);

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
