#pragma once

#include "core/date.h"
#include "database/models.h"
#include "pdf/atomic_file.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pdf {

// Writes the US Letter invoice document of `invoice` to `output_path` and replaces any file (or link)
// that stands there; the file appears whole or not at all.
//
// entity: the payer ("Bill To"); items: the line items in print order.
// settings: the settings map, or no value when reading them failed (the header then falls back to the
// single line "Varnaby"). invoice_date: the local day printed as "Invoice Date" (the day the invoice was
// made). Optional fields with no value take the document's defaults (status "Draft", totals 0, ...).
// The totals are the sums of the printed rows in whole cents; only an invoice without items prints its
// stored totals. The payment terms come from the payer's "Net N" terms.
//
// access: who may read the file (OwnerOnly for copies in shared places such as the temporary folder).
//
// Throws StoreError with a user-facing text when the file cannot be written.
void write_invoice_pdf(const Invoice& invoice, const BillingEntity& entity,
                       const std::vector<LineItem>& items,
                       const std::optional<std::map<std::string, std::string>>& settings,
                       const core::Date& invoice_date, const std::string& output_path,
                       FileAccess access = FileAccess::Usual);

} // namespace pdf
