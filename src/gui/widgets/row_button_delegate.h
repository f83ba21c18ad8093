#pragma once

#include <QPersistentModelIndex>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>

#include <vector>

namespace gui {

// One button drawn inside a list cell. Colours are SVG/X11 names or #rrggbb; an empty background gives
// the program's default button colours.
struct RowButton {
    QString text;
    QSize size;
    QString background;
    QString hover_background;
    QString foreground = QStringLiteral("white");
    int point_size = 0; // 0: the view's font size
    bool bold = false;
    // When set, the text comes from the cell's data under this role instead of `text`, so that it can
    // differ from row to row; a row whose text is empty shows no such button and takes no click on it.
    int text_role = 0;
};

// Draws a row of buttons in each cell of the column it is set on and reports clicks, so that a list of
// any length needs no widget per row. The buttons sit side by side, centred in the cell, `spacing`
// pixels apart. The view must have mouse tracking on for the hover colours. Keyboard users reach the
// same actions through the view's `activated` signal, which the owner connects.
class RowButtonDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RowButtonDelegate(std::vector<RowButton> buttons, QObject* parent = nullptr, int spacing = 5);

    const std::vector<RowButton>& buttons() const { return m_buttons; }

    // Where button `button` lies in a cell drawn in `cell`.
    QRect button_rect(const QRect& cell, int button) const;
    // The text button `button` shows in the row of `index`; empty when the row has no such button.
    QString button_text(const QModelIndex& index, int button) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    // A release of the first mouse button over the same button it was pressed on.
    void clicked(const QModelIndex& index, int button);

private:
    int hit(const QRect& cell, const QPoint& pos, const QModelIndex& index) const;

    std::vector<RowButton> m_buttons;
    int m_spacing;
    QPersistentModelIndex m_pressed_index;
    int m_pressed_button = -1;
};

} // namespace gui
