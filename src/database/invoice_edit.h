#pragma once

#include "core/line_item_draft.h"
#include "database/models.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The invoice editor's data without the window: its working list, its totals and what saving it writes.

// One item of the editor's working list.
struct EditorItem {
    // The item as the store returned it, while it is unchanged; saving writes it back exactly so, id and
    // reference ids included. Empty for an item the line-item dialog made (added or edited).
    std::optional<LineItem> stored;
    // What the list shows and the dialog is preset with; for an edited item, `id` names the stored item it
    // replaces. An empty `service_provided` means none is stored (rows written before it was kept).
    core::LineItemDraft draft;

    // The working-list item of a stored item: unchanged, with the names the read joined in.
    static EditorItem from_stored(const LineItem& item);
    // An item the line-item dialog made.
    static EditorItem from_draft(core::LineItemDraft draft);
};

struct EditorTotals {
    double subtotal = 0.0;
    double out_of_area_total = 0.0;
    double total_amount = 0.0;
};

// Every stored client, billing code and location, withdrawn ones included: the records a line may still
// name. Saving checks each line's ids against them.
struct ReferenceLists {
    std::vector<Client> clients;
    std::vector<BillingCode> billing_codes;
    std::vector<Location> locations;
};

// What the editor's fields hold when "💾 Save Changes" is pressed, as entered.
struct EditorFields {
    std::string billing_week_start;
    std::string billing_week_end;
    std::string status;
    std::string notes;
};

// The arguments of DatabaseManager::update_invoice.
struct InvoiceUpdate {
    InvoiceData invoice;
    std::vector<LineItemData> items;
};

// A save the editor refuses before anything is written; what() is the reason shown under "Failed to save
// changes:".
class InvoiceEditError : public std::runtime_error {
public:
    explicit InvoiceEditError(const std::string& message) : std::runtime_error(message) {}
};

// Sums of line totals and fees over the list, and the two added.
EditorTotals editor_totals(const std::vector<EditorItem>& items);

// "The client 'James Whitfield' no longer exists." (or the billing code, or the city) for the first record
// the line names that is not among `refs` or that it names by no id at all; no value when all are there.
std::optional<std::string> missing_record_text(const core::LineItemDraft& item, const ReferenceLists& refs);

// Builds the edited invoice from the invoice as read (`current`, with its line items), the entered fields
// and the working list. Unchanged items are written back as read; an added or edited item keeps the ids the
// dialog recorded (names are never looked up), and an edited item keeps the correction flag, original
// invoice and reason of the stored item it replaces. The totals are recomputed from the list. Throws
// InvoiceEditError for invalid period dates, a record that no longer exists, or an invoice whose items were
// not read (`item_count` differs from its `line_items`).
InvoiceUpdate build_invoice_update(const Invoice& current, const EditorFields& fields,
                                   const std::vector<EditorItem>& items, const ReferenceLists& refs);
