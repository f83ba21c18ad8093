#pragma once

#include "core/date.h"
#include "core/line_item_draft.h"

#include <cstdint>
#include <optional>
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
// The totals a document prints under its rows, in cents: the rows' sums, then a rounding row where the
// invoice's stored total differs from them (one saved before amounts were rounded per line), so that the
// rows, the rounding and the total add up and the total is what was issued.
struct DocumentTotals {
    int64_t subtotal = 0;
    int64_t fees = 0;
    int64_t rounding = 0;
    int64_t total = 0;
};

class TotalsInCents {
public:
    void add_line(double line_total, double out_of_area_fee);
    InvoiceTotals totals() const;
    // With the invoice's stored total (none for one not yet stored: then no rounding).
    DocumentTotals document_totals(std::optional<double> stored_total) const;

private:
    int64_t m_subtotal = 0;
    int64_t m_fees = 0;
};

InvoiceTotals compute_totals(const std::vector<LineItemDraft>& items);

// "VN-" and the sequence number with at least four digits: 1 gives "VN-0001", 10000 gives "VN-10000".
std::string format_invoice_number(int64_t sequence);

// The billing weeks the creator offers.
enum class WeekChoice { Previous, Current, Next };

// The same with the practice's prefix: ("INV", 7) gives "INV-0007"; an empty prefix means "VN".
std::string format_invoice_number(std::string_view prefix, int64_t sequence);

// An invoice number prefix the settings accept: ASCII letters and digits only, or empty (meaning "VN").
bool is_valid_invoice_prefix(std::string_view prefix);

// The choice as weeks from the current one: -1, 0 or 1.
int week_offset_of(WeekChoice choice);

// Every reason the invoice on the creator cannot be saved yet, in a fixed order; empty when it can.
// `has_bill_to`: a billing entity is chosen; `has_week`: the week's dates could be worked out.
std::vector<std::string> validate_invoice_entry(size_t item_count, bool has_bill_to, bool has_week,
                                                std::string_view invoice_number);

// A date as the preview shows it: the English month name, the day in two digits, a comma and the year
// ("March 05, 2025").
std::string long_date_text(const Date& date);

} // namespace core
