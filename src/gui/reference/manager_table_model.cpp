/*
 * Presents a chosen list of record positions as a flat table. Each view row is translated to a
 * loaded record before the manager's cell function is asked, while row background, alignment and
 * the spoken text of the last column are answered here first. The hovered row is a view row, not a
 * record position.
 */
#include "gui/reference/manager_table_model.h"

#include "gui/widgets/widget_helpers.h"

namespace gui {

ManagerTableModel::ManagerTableModel(QStringList headers, CellFunction cell, QObject* parent)
    : QAbstractTableModel(parent), m_headers(std::move(headers)), m_cell(std::move(cell)) {}

void ManagerTableModel::set_records(std::vector<int> records) {
    beginResetModel();
    m_records = std::move(records);
    // The old row number would highlight an unrelated record in the new list.
    m_hovered = -1;
    endResetModel();
}

void ManagerTableModel::set_row_colors(const QColor& rest, const QColor& hover) {
    m_rest = rest;
    m_hover = hover;
}

void ManagerTableModel::set_hovered_row(int row) {
    if (row == m_hovered) {
        return;
    }
    const int old = m_hovered;
    m_hovered = row;
    // Repaints just the row that was left and the row that was entered: going from 2 to 5 signals
    // rows 2 and 5. The value -1, meaning no row, fails the range check.
    for (const int changed : {old, row}) {
        if (changed >= 0 && changed < rowCount()) {
            emit dataChanged(index(changed, 0), index(changed, columnCount() - 1), {Qt::BackgroundRole});
        }
    }
}

int ManagerTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_records.size());
}

int ManagerTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant ManagerTableModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    // Until set_row_colors is called m_rest is an invalid colour, and the question goes on to the
    // cell function.
    if (role == Qt::BackgroundRole && m_rest.isValid()) {
        return index.row() == m_hovered ? m_hover : m_rest;
    }
    if (role == Qt::AccessibleTextRole && m_actions_text && index.column() == columnCount() - 1) {
        return m_actions_text(index);
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    return m_cell(record_at(index.row()), index.column(), role);
}

QVariant ManagerTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headers.size()) {
        // Vertical headers and sections out of range get Qt's default answer.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (role) {
    case Qt::DisplayRole:
        return m_headers.at(section);
    case Qt::FontRole:
        return font_of(14, true);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

Qt::ItemFlags ManagerTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace gui
