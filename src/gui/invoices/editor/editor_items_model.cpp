/*
 * Presents a list of editor items owned by someone else as rows of display text, alignment, font
 * and background for a table view. The list is held by pointer and read live at each request, so
 * whoever changes it must call for a reset before the view reads again. Nothing can be edited
 * through the model: changes are made to the list itself. Hover is one row number kept here, and
 * it decides only the background.
 */
#include "gui/invoices/editor/editor_items_model.h"

#include "core/money.h"
#include "gui/widgets/widget_helpers.h"

#include <QColor>
#include <QFont>

#include <array>

namespace {

// The widths of the rows' cells; the actions column takes what the window leaves, so that its two buttons
// are never cut off.
struct Heading {
    const char* text;
    int width;
};

// Looked up by column number, so the order must follow the Column enum. The widths add up to 940,
// which fits the editor's opening width of 1000.
const std::array<Heading, EditorItemsModel::ColumnCount> HEADINGS = {{{"Date", 110},
                                                                      {"Client", 150},
                                                                      {"Service", 120},
                                                                      {"Code", 120},
                                                                      {"Hours", 80},
                                                                      {"Rate", 80},
                                                                      {"Out of Area", 100},
                                                                      {"Total", 80},
                                                                      {"Actions", 100}}};

using gui::qs;

// X11 gray75 under the pointer and gray90 otherwise; Qt knows only the SVG names, not these.
const QColor HOVER_ROW(0xbf, 0xbf, 0xbf);
const QColor PLAIN_ROW(0xe5, 0xe5, 0xe5);

} // namespace

EditorItemsModel::EditorItemsModel(QObject* parent) : QAbstractTableModel(parent) {}

// Keeps the pointer, not a copy: the list must outlive its use here or be replaced with nullptr,
// which gives zero rows. The hovered row is dropped because after a reset its number may belong to
// another item or to none.
void EditorItemsModel::set_items(const std::vector<EditorItem>* items) {
    beginResetModel();
    m_items = items;
    m_hovered_row = -1;
    endResetModel();
}

void EditorItemsModel::reload() {
    set_items(m_items);
}

// Repaints just the two rows whose colour changes. Going from 2 to 5 signals rows 2 and 5; going
// from -1 to 3 signals row 3 alone, as -1 fails the range check.
void EditorItemsModel::set_hovered_row(int row) {
    if (row == m_hovered_row) {
        return;
    }
    const int old = m_hovered_row;
    m_hovered_row = row;
    for (const int changed : {old, row}) {
        if (changed >= 0 && changed < rowCount()) {
            emit dataChanged(index(changed, 0), index(changed, ColumnCount - 1), {Qt::BackgroundRole});
        }
    }
}

int EditorItemsModel::column_width(int column) {
    return column >= 0 && column < ColumnCount ? HEADINGS[static_cast<size_t>(column)].width : 0;
}

// A valid parent gets 0 because a table's cells have no children.
int EditorItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || m_items == nullptr ? 0 : static_cast<int>(m_items->size());
}

int EditorItemsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString EditorItemsModel::text_of(const EditorItem& entry, int column) const {
    const core::LineItemDraft& item = entry.draft;
    switch (column) {
    case Date:
        return qs(item.service_date);
    case Client:
        return qs(item.client_name);
    case Service:
        // Rows stored before the service kind was kept have none.
        return item.service_provided.empty() ? QStringLiteral("PSS") : qs(item.service_provided);
    case Code:
        return qs(item.billing_code);
    case Hours:
        return qs(core::format_hours(item.hours));
    case Rate:
        return qs(core::format_money(item.rate));
    case OutOfArea:
        // A fee of zero or less shows as a dash, not as an amount.
        return item.out_of_area_fee > 0 ? qs(core::format_money(core::round_to_cent(item.out_of_area_fee)))
                                        : QStringLiteral("-");
    // With a line total of 120.00 and a fee of 15.50, 12000 + 1550 = 13550 cents, shown as 135.50.
    case Total:
        // In whole cents, as the totals below add it up.
        return qs(core::format_money(
            core::from_cents(core::to_cents(item.line_total) + core::to_cents(item.out_of_area_fee))));
    // The actions column has no text of its own; its buttons are drawn by the view's delegate.
    default:
        return {};
    }
}

QVariant EditorItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const EditorItem& item = (*m_items)[static_cast<size_t>(index.row())];
    // Without a callback, the actions cell falls through to text_of and announces an empty text.
    if (role == Qt::AccessibleTextRole && index.column() == Actions && m_actions_text) {
        return m_actions_text(index);
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return text_of(item, index.column());
    case Qt::TextAlignmentRole:
        // Relies on Hours, Rate, OutOfArea and Total standing side by side in the enum; a column
        // put between them would be centred too.
        if (index.column() >= Hours && index.column() <= Total) {
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        }
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::FontRole:
        if (index.column() == Total) {
            return gui::font_of(12, true);
        }
        return gui::font_of(12);
    case Qt::BackgroundRole:
        return index.row() == m_hovered_row ? HOVER_ROW : PLAIN_ROW;
    default:
        return {};
    }
}

QVariant EditorItemsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole) {
        return QString::fromUtf8(HEADINGS[static_cast<size_t>(section)].text);
    }
    if (role == Qt::FontRole) {
        return gui::font_of(11, true);
    }
    return {};
}
