#pragma once

#include "core/csv_writer.h"
#include "core/receivables.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core {

// --- what the store reads for the reports ---

// A Sent invoice with what it is owed. `sent_at` is the UTC stamp it was last set to Sent (its creation
// when never stamped).
struct OpenInvoice {
    int64_t id = 0;
    std::string invoice_number;
    int64_t payer_id = 0;
    std::string payer;
    std::string sent_at;
    int64_t total_cents = 0;
    int64_t paid_cents = 0;
    // The payer's payment terms as kept with the issued invoice (those its document prints); no value when
    // the payer has none.
    std::optional<std::string> payer_terms = std::nullopt;
    // What tells the payer from another of the same name (e-mail, phone), as the lists show it.
    std::vector<std::string> payer_details = {};
};

// The day an open invoice falls due: its send day (today for an unreadable stamp, so that it cannot be
// late yet) plus the terms in force for it (terms_in_force with the practice's `practice_terms`).
Date open_invoice_due(const OpenInvoice& invoice, std::string_view practice_terms, const Date& today);

// An invoice billed (Sent or Paid) with its send stamp and total.
struct BilledInvoice {
    std::string sent_at;
    int64_t total_cents = 0;
};

// A payment row's local day ("YYYY-MM-DD", as entered), amount (positive) and kind ("Payment",
// "Adjustment" or "Refund").
struct PaymentEntry {
    std::string payment_date;
    int64_t cents = 0;
    std::string kind = "Payment";
};

// One group of a breakdown as the store sums it.
struct BreakdownGroup {
    std::string name;
    int64_t count = 0;      // invoices or lines, by breakdown
    int64_t hundredths = 0; // hours in hundredths
    int64_t cents = 0;      // fees included
    int64_t fee_cents = 0;
    // The record grouped by, and what tells it from another of the same name (e-mail, phone), as the lists
    // show it.
    int64_t id = 0;
    std::vector<std::string> details = {};
};

// --- report tables ---

enum class ReportColumn { Text, Count, Hours, Money };

// A report as a table: the same values feed the screen, the CSV file and the PDF. Counts are whole
// numbers, hours hundredths and money cents in `number`; text columns use `text`.
struct ReportValue {
    std::string text;
    int64_t number = 0;
    // A cell with nothing to say (the count of a rounding row): empty on the screen and in the files.
    bool blank = false;
};

struct ReportTable {
    std::string title;
    std::string range_text;
    std::vector<std::string> headings;
    std::vector<ReportColumn> columns;
    std::vector<std::vector<ReportValue>> rows;
    // The last row sums the others.
    bool has_total_row = false;
    // Aging only: the invoice ids behind each cell, parallel to `rows` (empty for other reports).
    std::vector<std::vector<std::vector<int64_t>>> cell_invoice_ids;
};

// The text of one value as the screen and the PDF show it ("$12.50", "3.25", "12").
std::string report_value_text(ReportColumn column, const ReportValue& value);
// The whole table as CSV: a heading row, then the rows; money and hours as plain numbers with two
// decimals.
std::string report_csv(const ReportTable& table);

// Open balance of Sent invoices by payer (sorted by name), a column per aging bucket and a total, then a
// total row. Invoices fully paid are left out. Due dates are those of open_invoice_due, with the practice's
// default terms `practice_terms`. A last column, "Credit", holds what invoices paid beyond their total owe
// back to the payer; it is not part of the total owed (AGING_TOTAL_COLUMN).
inline constexpr size_t AGING_TOTAL_COLUMN = 1 + AGING_BUCKET_COUNT;
ReportTable aging_report(const std::vector<OpenInvoice>& open, std::string_view practice_terms,
                         const Date& today);

// One row per month ("YYYY-MM") of the range, or from the first to the last month holding data when
// the range is unbounded: billed by the local month each invoice was sent, collected and adjusted by
// payment month. Collected is money received less money paid back; Adjusted what was written off.
// Columns: Month, Billed, Collected, Adjusted; then a total row.
ReportTable billed_collected_report(const std::vector<BilledInvoice>& billed,
                                    const std::vector<PaymentEntry>& payments, const ReportRange& range);

// The row that holds what an older invoice's stored total and the sum of its rounded lines differ by.
inline constexpr const char* ROUNDING_ROW_NAME = "Rounding on older invoices";

enum class BreakdownKind { Payer, BillingCode, Provider, Client };
// A breakdown's table, sorted by amount (largest first, then by name as people read it), and a total row.
// Names that repeat are told apart as choice_labels tells them. The client breakdown shows the services,
// the out-of-area fees and their sum, so that each row adds up across. With `billed_cents`, the stored
// totals of the range's billed invoices, a difference between them and the rows (invoices stored before
// amounts were rounded per line) stands on a row of its own (ROUNDING_ROW_NAME), so that the total row is
// what was billed.
ReportTable breakdown_report(BreakdownKind kind, std::vector<BreakdownGroup> groups, const ReportRange& range,
                             std::optional<int64_t> billed_cents = std::nullopt);

} // namespace core
