#pragma once

#include "database/invoice_edit.h"

#include <QAbstractTableModel>

#include <functional>
#include <vector>

// The invoice editor's working list as a table: date, client, service, code, hours, rate, out-of-area fee,
// total and the actions column. The row under the pointer is coloured as a whole.
class EditorItemsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Date, Client, Service, Code, Hours, Rate, OutOfArea, Total, Actions, ColumnCount };

    explicit EditorItemsModel(QObject* parent = nullptr);

    void set_items(const std::vector<EditorItem>* items);
    // Redraws every row after the working list changed.
    void reload();
    // The row under the pointer, or -1 when there is none.
    void set_hovered_row(int row);
    int hovered_row() const { return m_hovered_row; }
    // What the actions cell announces to a screen reader, row by row.
    void set_actions_text(std::function<QString(const QModelIndex&)> text) {
        m_actions_text = std::move(text);
    }

    // Heading widths, by column.
    static int column_width(int column);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString text_of(const EditorItem& item, int column) const;

    const std::vector<EditorItem>* m_items = nullptr;
    int m_hovered_row = -1;
    std::function<QString(const QModelIndex&)> m_actions_text;
};
