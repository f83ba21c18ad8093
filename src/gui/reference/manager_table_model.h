#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>

#include <functional>
#include <vector>

namespace gui {

// The rows a reference-data manager shows: positions into the manager's loaded records, with the cells
// drawn by the manager's own function. Holds no copy of the records, so showing another selection of them
// is one reset of a list of integers.
class ManagerTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // `cell(record, column, role)` answers for a record's cell; it is only asked about positions given to
    // set_records, and only while they are valid.
    using CellFunction = std::function<QVariant(int record, int column, int role)>;

    ManagerTableModel(QStringList headers, CellFunction cell, QObject* parent = nullptr);

    void set_records(std::vector<int> records);
    // What the last column (the row buttons) announces to a screen reader, row by row.
    void set_actions_text(std::function<QString(const QModelIndex&)> text) {
        m_actions_text = std::move(text);
    }
    // The loaded record shown in row `row`.
    int record_at(int row) const { return m_records[static_cast<size_t>(row)]; }

    // Row backgrounds that follow the mouse pointer: `rest` for every row, `hover` for the row the
    // pointer is over. Without a call rows keep the view's own background.
    void set_row_colors(const QColor& rest, const QColor& hover);
    void set_hovered_row(int row);
    int hovered_row() const { return m_hovered; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QStringList m_headers;
    CellFunction m_cell;
    std::function<QString(const QModelIndex&)> m_actions_text;
    std::vector<int> m_records;
    QColor m_rest;
    QColor m_hover;
    int m_hovered = -1;
};

} // namespace gui
