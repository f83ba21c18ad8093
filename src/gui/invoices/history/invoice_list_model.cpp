/*
 * Keeps the loaded invoices in list order and, beside them, the positions that pass the current
 * filter, from which a table view is served cell by cell. Adding a page, changing the filter and
 * replacing the list each work out those positions anew and then tell the view what changed.
 * Search keys run parallel to the records and are made when a narrowing filter needs them or the
 * caller asks. Payment sums are held by invoice id, apart from the records.
 */
#include "gui/invoices/history/invoice_list_model.h"

#include "core/invoice_display.h"
#include "core/invoice_status.h"
#include "core/money.h"
#include "core/receivables.h"
#include "gui/widgets/widget_helpers.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include <algorithm>
#include <exception>
#include <iostream>
#include <iterator>
#include <numeric>

namespace gui {

namespace {

// Indexed by Column, so the order must follow the enum and every column before COLUMN_COUNT needs
// an entry; headerData checks a section against COLUMN_COUNT, not against this array.
const char* const HEADINGS[] = {"Invoice #", "Date",  "Client/Entity", "Period", "Status",
                                "Items",     "Total", "Balance",       "Action"};

using gui::qs;

} // namespace

InvoiceListModel::InvoiceListModel(QObject* parent) : QAbstractTableModel(parent) {
    setObjectName("invoice_list_model");
}

// Payments, filter and id restriction stay as they were. Keys and positions must go with the old
// records, since both refer to them by place in the vector.
void InvoiceListModel::set_invoices(std::vector<Invoice> invoices) {
    beginResetModel();
    m_invoices = std::move(invoices);
    m_keys.clear();
    m_client_names.reset();
    m_rows.clear();
    endResetModel();
}

void InvoiceListModel::begin_load() {
    set_invoices({});
    m_paid.clear();
}

// Positions are worked out over old and new records together and compared with those shown: with
// {0, 2} shown and {0, 2, 5, 6} found, the front agrees and rows 2 to 3 are inserted. The records
// can be added before the view is told, because rowCount goes by m_rows, which changes only
// between the begin and end calls.
void InvoiceListModel::append_page(std::vector<Invoice> invoices,
                                   const std::vector<std::pair<int64_t, int64_t>>& paid) {
    for (const auto& [id, cents] : paid) {
        m_paid[id] = cents;
    }
    std::move(invoices.begin(), invoices.end(), std::back_inserter(m_invoices));
    std::vector<int> rows = filtered_rows();
    // One record without a readable day widens the period step for all, so the rows shown before may
    // change: then the view starts afresh instead.
    if (rows.size() >= m_rows.size() && std::equal(m_rows.begin(), m_rows.end(), rows.begin())) {
        if (rows.size() > m_rows.size()) {
            beginInsertRows(QModelIndex(), static_cast<int>(m_rows.size()),
                            static_cast<int>(rows.size()) - 1);
            m_rows = std::move(rows);
            endInsertRows();
        }
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Counts by striking matched ids from a map of the old list: an id not found is new, a found one
// is compared, and what is left at the end was removed. With 1, 2, 3 shown and 2, 3, 4 read, where
// 3 has a new revision, the result is 3.
int64_t InvoiceListModel::replace_invoices(std::vector<Invoice> invoices, std::map<int64_t, int64_t> paid) {
    const auto paid_of = [](const std::map<int64_t, int64_t>& sums, int64_t id) {
        const auto found = sums.find(id);
        return found == sums.end() ? int64_t{0} : found->second;
    };
    std::unordered_map<int64_t, const Invoice*> before;
    before.reserve(m_invoices.size());
    for (const Invoice& inv : m_invoices) {
        before.emplace(inv.id, &inv);
    }
    int64_t changed = 0;
    for (const Invoice& inv : invoices) {
        const auto found = before.find(inv.id);
        if (found == before.end()) {
            ++changed;
            continue;
        }
        const Invoice& old = *found->second;
        before.erase(found);
        // The revision is raised by every write; the rest also catches a write that did not raise it.
        const bool same = old.revision == inv.revision && old.updated_at == inv.updated_at &&
                          old.status == inv.status && old.total_amount == inv.total_amount &&
                          old.item_count == inv.item_count && old.invoice_number == inv.invoice_number &&
                          old.billing_entity_name == inv.billing_entity_name && old.notes == inv.notes &&
                          paid_of(m_paid, inv.id) == paid_of(paid, inv.id);
        changed += same ? 0 : 1;
    }
    changed += static_cast<int64_t>(before.size());
    // These pointers lead into m_invoices and must not be used once the records are replaced
    // below.
    before.clear();

    beginResetModel();
    m_invoices = std::move(invoices);
    m_paid = std::move(paid);
    m_keys.clear();
    m_client_names.reset();
    m_rows = filtered_rows();
    endResetModel();
    return changed;
}

// Keys are only ever added at the end, in record order, so their number tells where to go on: with
// 200 keys for 500 records the loop runs from 200 to 499.
void InvoiceListModel::prepare_keys() {
    if (m_keys.size() == m_invoices.size()) {
        return;
    }
    if (!m_client_names) {
        // Set to an empty map before the read, so that a failed read counts as done: the keys are
        // made without names, and the source isn't asked again until a new load resets this.
        m_client_names.emplace();
        if (m_client_names_source) {
            try {
                m_client_names = m_client_names_source();
            } catch (const std::exception& e) {
                std::cout << "Error loading client names: " << e.what() << std::endl;
            }
        }
    }
    m_keys.reserve(m_invoices.size());
    for (size_t at = m_keys.size(); at < m_invoices.size(); ++at) {
        const Invoice& inv = m_invoices[at];
        const auto names = m_client_names->find(inv.id);
        m_keys.push_back(core::make_filter_key(
            inv.invoice_number, inv.billing_entity_name.value_or(""), inv.notes.value_or(""),
            inv.status.value_or(""), inv.created_at.value_or(""),
            names == m_client_names->end() ? std::string_view() : names->second));
    }
}

std::vector<int> InvoiceListModel::filtered_rows() {
    std::vector<int> rows;
    if (m_filter.is_narrowing()) {
        prepare_keys();
        rows = m_filter.apply(m_keys, m_today);
    } else {
        // Nothing narrows: every record, without looking at one.
        rows.resize(m_invoices.size());
        std::iota(rows.begin(), rows.end(), 0);
    }
    // Applied after the filter, so a row must pass both. An empty set is still a restriction and
    // leaves no rows.
    if (m_only_ids) {
        std::erase_if(rows, [this](int row) {
            return m_only_ids->count(m_invoices[static_cast<size_t>(row)].id) == 0;
        });
    }
    return rows;
}

// The filter and the day are stored because append_page and replace_invoices filter by them again.
// The reset makes a view drop its selection, even when the same rows pass.
void InvoiceListModel::apply_filter(const core::InvoiceFilter& filter, const core::Date& today) {
    m_filter = filter;
    m_today = today;
    beginResetModel();
    m_rows = filtered_rows();
    endResetModel();
}

// A total of 150.00 with 5000 cents paid gives 10000. A missing total counts as 0, and payments
// above the total give a negative balance.
std::optional<int64_t> InvoiceListModel::balance_cents(const Invoice& invoice) const {
    const std::string status = invoice.status.value_or("");
    if (status != "Sent" && status != "Paid") {
        return std::nullopt;
    }
    const auto found = m_paid.find(invoice.id);
    return core::cents_of(invoice.total_amount.value_or(0.0)).value_or(0) -
           (found == m_paid.end() ? 0 : found->second);
}

// A row outside the list makes at() throw std::out_of_range; a negative one turns into a huge
// index and ends the same way. The reference holds only until records are added or replaced.
const Invoice& InvoiceListModel::invoice_at(int row) const {
    return m_invoices[static_cast<size_t>(m_rows.at(static_cast<size_t>(row)))];
}

int InvoiceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int InvoiceListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant InvoiceListModel::display_text(const Invoice& inv, int column) const {
    switch (column) {
    case Number:
        return qs(inv.invoice_number);
    case Date:
        return qs(core::list_date_text(inv.created_at.value_or("")));
    case Entity:
        return qs(core::list_entity_text(inv.billing_entity_name.value_or("")));
    case Period:
        return qs(core::list_period_text(inv.billing_week_start, inv.billing_week_end));
    case Status:
        return qs(inv.status.value_or(""));
    case Items:
        return QString::number(inv.item_count);
    case Total:
        return qs(core::format_money(core::round_to_cent(inv.total_amount.value_or(0.0))));
    case Balance: {
        const auto balance = balance_cents(inv);
        return balance ? qs(core::balance_text(*balance)) : QString();
    }
    default:
        return {};
    }
}

QVariant InvoiceListModel::data(const QModelIndex& index, int role) const {
    // Turns away invalid indexes and those past the current rows, for which invoice_at would
    // throw.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Invoice& inv = invoice_at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return display_text(inv, column);
    case Qt::AccessibleTextRole:
        return column == Action ? QVariant(QStringLiteral("Open invoice %1").arg(qs(inv.invoice_number)))
                                : display_text(inv, column);
    case Qt::ToolTipRole:
        return column == Entity ? QVariant(qs(inv.billing_entity_name.value_or(""))) : QVariant();
    case Qt::FontRole: {
        if (column == Number || column == Status || column == Total) {
            QFont font;
            font.setBold(true);
            return font;
        }
        if (column == Period) {
            QFont font;
            font.setPointSize(9);
            return font;
        }
        return {};
    }
    case Qt::ForegroundRole:
        if (column == Status) {
            return QBrush(QColor(QString::fromLatin1(core::list_status_color(inv.status.value_or("")))));
        }
        if (column == Total) {
            return QBrush(QColor(inv.total_amount.value_or(0.0) > 0.0 ? "green" : "gray"));
        }
        return {};
    case Qt::TextAlignmentRole:
        if (column == Items) {
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        }
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant InvoiceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and other roles go to the base class; the range check keeps the section
    // within HEADINGS.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= COLUMN_COUNT) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return QString::fromLatin1(HEADINGS[section]);
}

} // namespace gui
