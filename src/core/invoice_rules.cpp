#include "core/invoice_rules.h"

#include <fmt/format.h>

namespace core {

InvoiceTotals compute_totals(const std::vector<LineItemDraft>& items) {
    InvoiceTotals totals;
    for (const auto& item : items) {
        totals.subtotal += item.line_total;
        totals.out_of_area_total += item.out_of_area_fee;
    }
    totals.total = totals.subtotal + totals.out_of_area_total;
    return totals;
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

int week_offset_of(std::string_view week_choice) {
    if (week_choice == "Previous Week") {
        return -1;
    }
    if (week_choice == "Next Week") {
        return 1;
    }
    return 0;
}

bool is_placeholder_bill_to(std::string_view bill_to) {
    return bill_to.empty() || bill_to == "Loading..." || bill_to == "No billing entities found";
}

std::vector<std::string> validate_invoice_entry(size_t item_count, std::string_view bill_to,
                                                std::string_view week_dates_label,
                                                std::string_view invoice_number) {
    std::vector<std::string> errors;
    if (item_count == 0) {
        errors.emplace_back("Invoice must have at least one line item");
    }
    if (is_placeholder_bill_to(bill_to)) {
        errors.emplace_back("Please select a billing entity");
    }
    if (week_dates_label.empty() || week_dates_label.find("Error") != std::string_view::npos) {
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
    const int month = date.month >= 1 && date.month <= 12 ? date.month : 1;
    return fmt::format("{} {:02d}, {:04d}", MONTHS[month - 1], date.day, date.year);
}

} // namespace core
