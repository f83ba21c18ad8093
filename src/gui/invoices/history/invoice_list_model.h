#pragma once

#include "core/invoice_filter.h"
#include "database/models.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace gui {

// The invoice history's rows: every invoice as last loaded, and the positions of those the current
// filter lets through. Texts are made when a cell is drawn, so a list of any length costs only what is
// on screen.
class InvoiceListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Number, Date, Entity, Period, Status, Items, Total, Balance, Action, COLUMN_COUNT };

    explicit InvoiceListModel(QObject* parent = nullptr);

    // The names of each invoice's clients (by invoice id, line feeds between names), read once per load
    // when the keys are made; a failing read leaves the names out of the search.
    using ClientNamesSource = std::function<std::unordered_map<int64_t, std::string>()>;
    void set_client_names_source(ClientNamesSource source) { m_client_names_source = std::move(source); }

    // Takes the records in the store's order; shows none until filtered.
    void set_invoices(std::vector<Invoice> invoices);
    // Starts a load that arrives in pages: no records, payments or keys until append_page.
    void begin_load();
    // Makes room for `count` records at once: growing by doubling would move every record again each time.
    void reserve(size_t count) { m_invoices.reserve(count); }
    // Adds the next records in list order and their payments (invoice id, cents), and shows those the
    // current filter lets through. Rows already shown keep their place, so a selection or a scrolled view
    // stays as it was while the rest of the list arrives.
    void append_page(std::vector<Invoice> invoices, const std::vector<std::pair<int64_t, int64_t>>& paid);
    // Puts a whole list read afresh in place of the one shown (another user's changes), filtered as before,
    // in one reset; the caller restores the selection. Returns how many invoices were added, removed or
    // differ in what the list shows or counts.
    int64_t replace_invoices(std::vector<Invoice> invoices, std::map<int64_t, int64_t> paid);
    // Makes the search keys of the records not keyed yet; the client names are read once per load.
    // Filtering makes them when they are missing; the screen asks for them once the list is loaded so
    // that the first keystroke finds them ready.
    void prepare_keys();
    // Shows the records that pass `filter` on `today`, in stored order; later pages are filtered the same.
    void apply_filter(const core::InvoiceFilter& filter, const core::Date& today);
    // The sum of payments of each invoice, in cents, for the Balance column; taken with every load.
    void set_paid_cents(std::map<int64_t, int64_t> paid) { m_paid = std::move(paid); }
    // Narrows every later filtering to these invoices (a report's cell); no value lifts it.
    void set_id_restriction(std::optional<std::set<int64_t>> ids) { m_only_ids = std::move(ids); }
    bool has_id_restriction() const { return m_only_ids.has_value(); }
    // What an invoice still owes in cents: its total less its payments while Sent or Paid; no value for
    // Draft and Cancelled, which owe nothing.
    std::optional<int64_t> balance_cents(const Invoice& invoice) const;

    const std::vector<Invoice>& invoices() const { return m_invoices; }
    int shown_count() const { return static_cast<int>(m_rows.size()); }
    // The record shown in `row`; the row must exist.
    const Invoice& invoice_at(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVariant display_text(const Invoice& invoice, int column) const;
    // The positions the current filter and id restriction let through.
    std::vector<int> filtered_rows();

    std::vector<Invoice> m_invoices;
    std::vector<core::InvoiceFilterKey> m_keys;
    std::vector<int> m_rows;
    core::InvoiceFilter m_filter;
    core::Date m_today{};
    ClientNamesSource m_client_names_source;
    std::optional<std::unordered_map<int64_t, std::string>> m_client_names;
    std::map<int64_t, int64_t> m_paid;
    std::optional<std::set<int64_t>> m_only_ids;
};

} // namespace gui
