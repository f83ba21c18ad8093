#include "core/invoice_rules.h"
#include "gui/invoices/creator/invoice_creator.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

namespace {

std::optional<std::string> text_or_none(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

} // namespace

DraftInvoice InvoiceCreator::draft_invoice() const {
    DraftInvoice draft;
    // The payer picked, by the id its choice carries: the label may tell two payers of one name apart by a
    // detail, which is no part of the name. A payer typed rather than picked is shown by its name alone.
    if (const BillingEntity* entity = _chosen_billing_entity()) {
        draft.entity = *entity;
    } else {
        draft.entity.name = m_bill_to->currentText().toStdString();
    }
    Invoice& invoice = draft.invoice;
    invoice.invoice_number = m_invoice_number.toStdString();
    invoice.billing_entity_id = draft.entity.id;
    invoice.billing_entity_name = draft.entity.name;
    // The week as the screen shows it ("first to last"); nothing is read from the store.
    const QStringList week = m_week_dates->text().split(" to ");
    if (week.size() == 2) {
        invoice.billing_week_start = week[0].toStdString();
        invoice.billing_week_end = week[1].toStdString();
    }
    const core::InvoiceTotals totals = core::compute_totals(m_items);
    invoice.subtotal = totals.subtotal;
    invoice.out_of_area_total = totals.out_of_area_total;
    invoice.total_amount = totals.total;
    invoice.status = "Draft";
    invoice.notes = text_or_none(m_notes->toPlainText().trimmed().toStdString());
    invoice.item_count = static_cast<int64_t>(m_items.size());

    // In the creator's order, as the creator lists them.
    for (const core::LineItemDraft& line : m_items) {
        LineItem item;
        item.service_date = line.service_date;
        item.service_location = text_or_none(line.service_location_type);
        item.is_correction = line.is_correction ? 1 : 0;
        item.hours = line.hours;
        item.rate = line.rate;
        item.out_of_area_fee = line.out_of_area_fee;
        item.line_total = line.line_total;
        item.notes = text_or_none(line.service_notes);
        item.service_provided = text_or_none(line.service_provided);
        item.original_invoice = text_or_none(line.original_invoice);
        item.correction_reason = text_or_none(line.correction_reason);
        item.client_name = line.client_name;
        item.billing_code = line.billing_code;
        item.billing_description = line.billing_description;
        item.service_city = line.service_city;
        draft.items.push_back(std::move(item));
    }
    invoice.line_items = draft.items;
    return draft;
}
