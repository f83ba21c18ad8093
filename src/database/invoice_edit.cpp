/*
 * Turns what an invoice editor holds into the update to be stored, without writing anything
 * itself. Each editor line carries a draft for display and sums, and an untouched line also keeps
 * the stored record it came from. That record decides the path on saving: with it the line is
 * copied back as it was, without it the draft is checked against the reference lists and
 * converted. Totals come from the drafts in both cases. Input that cannot be saved raises
 * InvoiceEditError, so a caller gets either a complete update or none.
 */
#include "database/invoice_edit.h"

#include "core/date.h"
#include "core/invoice_rules.h"
#include "core/money.h"

#include <algorithm>

namespace {

constexpr const char* WHITESPACE = " \t\n\r\f\v";

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(WHITESPACE);
    if (first == std::string::npos) {
        return "";
    }
    // The second search cannot fail, because a non-blank character was found above. For "  ab "
    // the first is at 2 and the last at 3, which gives a length of 2.
    return text.substr(first, text.find_last_not_of(WHITESPACE) - first + 1);
}

// Keeps an empty entry as an absent value rather than as empty text. Blanks count as text here, so
// callers that want them ignored trim first.
std::optional<std::string> text_or_none(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

// A missing id counts as not found, so true also promises that the id may be dereferenced.
template <typename Record> bool has_id(const std::vector<Record>& records, std::optional<int64_t> id) {
    return id && std::any_of(records.begin(), records.end(), [&](const Record& r) { return r.id == *id; });
}

// Copies from the stored record rather than the draft, because the draft shows absent texts as
// empty and would lose the difference. The references are not checked, so a line whose client has
// since been deleted does not block saving the rest of the invoice. An absent correction mark or
// out-of-area fee becomes 0.
LineItemData written_back(const LineItem& item) {
    LineItemData data;
    data.id = item.id;
    data.client_id = item.client_id;
    data.billing_code_id = item.billing_code_id;
    data.location_id = item.location_id;
    data.service_date = item.service_date;
    data.service_location = item.service_location;
    data.is_correction = item.is_correction.value_or(0);
    data.hours = item.hours;
    data.rate = item.rate;
    data.out_of_area_fee = item.out_of_area_fee.value_or(0.0);
    data.line_total = item.line_total;
    data.notes = item.notes;
    data.service_provided = item.service_provided;
    data.original_invoice = item.original_invoice;
    data.correction_reason = item.correction_reason;
    return data;
}

LineItemData entered(const core::LineItemDraft& item, const Invoice& current, const ReferenceLists& refs) {
    // This check must come before the ids are dereferenced below: it also reports an id that is
    // not set, so past this point all three have values.
    if (auto missing = missing_record_text(item, refs)) {
        throw InvoiceEditError(*missing);
    }
    LineItemData data;
    data.id = item.id;
    data.client_id = *item.client_id;
    data.billing_code_id = *item.billing_code_id;
    data.location_id = *item.location_id;
    data.service_date = item.service_date;
    data.service_location = item.service_location_type;
    data.hours = item.hours;
    data.rate = item.rate;
    data.out_of_area_fee = item.out_of_area_fee;
    data.line_total = item.line_total;
    data.notes = text_or_none(trimmed(item.service_notes));
    data.service_provided = text_or_none(item.service_provided);
    // The editor's dialog has no correction block, so an edit must not drop what the replaced line recorded.
    if (item.id) {
        // The correction details come from the invoice's stored line with the same id, not from
        // the draft's own fields. A new line has no id, and a line no longer in the invoice finds
        // no match; both keep the defaults.
        const auto& stored = current.line_items;
        const auto replaced =
            std::find_if(stored.begin(), stored.end(), [&](const LineItem& l) { return l.id == *item.id; });
        if (replaced != stored.end()) {
            data.is_correction = replaced->is_correction.value_or(0);
            data.original_invoice = replaced->original_invoice;
            data.correction_reason = replaced->correction_reason;
        }
    }
    return data;
}

} // namespace

EditorItem EditorItem::from_stored(const LineItem& item) {
    EditorItem e;
    // Keeping the record marks the line as untouched, which makes saving copy it back instead of
    // checking and converting the draft.
    e.stored = item;
    core::LineItemDraft& d = e.draft;
    d.id = item.id;
    d.client_id = item.client_id;
    d.billing_code_id = item.billing_code_id;
    d.location_id = item.location_id;
    d.service_date = item.service_date;
    d.client_name = item.client_name.value_or("");
    d.service_provided = item.service_provided.value_or("");
    d.billing_code = item.billing_code.value_or("");
    d.billing_description = item.billing_description.value_or("");
    d.service_city = item.service_city.value_or("");
    d.service_location_type = item.service_location.value_or("");
    d.hours = item.hours;
    d.rate = item.rate;
    d.line_total = item.line_total;
    d.out_of_area_fee = item.out_of_area_fee.value_or(0.0);
    d.service_notes = item.notes.value_or("");
    d.is_correction = item.is_correction.value_or(0) != 0;
    d.original_invoice = item.original_invoice.value_or("");
    d.correction_reason = item.correction_reason.value_or("");
    return e;
}

// Leaves the stored record unset, so saving treats the line as entered. A draft that replaces a
// stored line has to keep that line's id, or its correction details are not carried over.
EditorItem EditorItem::from_draft(core::LineItemDraft draft) {
    EditorItem e;
    e.draft = std::move(draft);
    return e;
}

// Takes each line's total and fee as they stand in the draft; hours and rate are not multiplied
// again. Untouched lines count too, since from_stored copies both amounts into the draft.
EditorTotals editor_totals(const std::vector<EditorItem>& items) {
    core::TotalsInCents sum;
    for (const auto& item : items) {
        sum.add_line(item.draft.line_total, item.draft.out_of_area_fee);
    }
    const core::InvoiceTotals totals = sum.totals();
    return EditorTotals{totals.subtotal, totals.out_of_area_total, totals.total};
}

// Returns the text for the first reference that fails, in the order client, billing code, city,
// and nothing when all three exist. The names come from the draft, because the missing record can
// no longer supply one.
std::optional<std::string> missing_record_text(const core::LineItemDraft& item, const ReferenceLists& refs) {
    if (!has_id(refs.clients, item.client_id)) {
        return "The client '" + item.client_name + "' no longer exists.";
    }
    if (!has_id(refs.billing_codes, item.billing_code_id)) {
        return "The billing code '" + item.billing_code + "' no longer exists.";
    }
    if (!has_id(refs.locations, item.location_id)) {
        return "The city '" + item.service_city + "' no longer exists.";
    }
    return std::nullopt;
}

InvoiceUpdate build_invoice_update(const Invoice& current, const EditorFields& fields,
                                   const std::vector<EditorItem>& items, const ReferenceLists& refs) {
    const std::string start = trimmed(fields.billing_week_start);
    const std::string end = trimmed(fields.billing_week_end);
    const auto first = core::parse_iso_date(start);
    const auto last = core::parse_iso_date(end);
    // The comparison comes last because it needs both dates to have parsed. Equal dates pass, so a
    // period may be a single day.
    if (!first || !last || *last < *first) {
        throw InvoiceEditError("Billing period dates must be valid dates (YYYY-MM-DD), start before end.");
    }

    // An invoice whose items could not be read would lose them all on saving.
    if (current.line_items.size() != static_cast<size_t>(current.item_count)) {
        // With an item count of 3 and no lines loaded, saving stops here, whatever lines the
        // editor itself holds.
        throw InvoiceEditError("The line items of invoice " + current.invoice_number +
                               " could not be read, so saving would remove them. Close the editor and open "
                               "the invoice again.");
    }

    InvoiceUpdate update;
    for (const auto& item : items) {
        // The lines keep the editor's order, and the first one that names a missing record ends
        // the whole build.
        update.items.push_back(item.stored ? written_back(*item.stored) : entered(item.draft, current, refs));
    }

    const EditorTotals totals = editor_totals(items);
    InvoiceData& invoice = update.invoice;
    // The number, user and billing entity are carried over from the current invoice; the editor's
    // fields supply only the period, status and notes.
    invoice.invoice_number = current.invoice_number;
    invoice.user_id = current.user_id;
    invoice.billing_entity_id = current.billing_entity_id;
    // The trimmed texts that were checked above are stored, not the raw entries.
    invoice.billing_week_start = start;
    invoice.billing_week_end = end;
    invoice.subtotal = totals.subtotal;
    invoice.out_of_area_total = totals.out_of_area_total;
    invoice.total_amount = totals.total_amount;
    invoice.status = fields.status;
    invoice.notes = text_or_none(trimmed(fields.notes));
    return update;
}
