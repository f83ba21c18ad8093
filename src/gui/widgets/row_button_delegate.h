#pragma once

#include <QPersistentModelIndex>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>

#include <vector>

class QAbstractItemView;
class QMenu;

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
    // What a screen reader and the row's menu call the button ("Delete" for "🗑️"); empty: the shown text
    // without its leading symbol.
    QString name = {};
    // The button the Delete key presses.
    bool deletes = false;
};

// Draws a row of buttons in each cell of the column it is set on and reports clicks, so that a list of
// any length needs no widget per row. The buttons sit side by side, centred in the cell, `spacing`
// pixels apart. The view must have mouse tracking on for the hover colours.
//
// Once attached to its view, every button is reachable without the pointer too: Return runs the current
// row's first button, Delete its delete button, and the Menu key, Shift+F10 and a right-click open a menu
// with one action per button. actions_text() is what the action cell should announce to a screen reader.
class RowButtonDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RowButtonDelegate(std::vector<RowButton> buttons, QObject* parent = nullptr, int spacing = 5);

    const std::vector<RowButton>& buttons() const { return m_buttons; }

    // Sets the delegate on `column` of `view` and binds the keys and the context menu described above.
    // Without `return_runs_first`, Return is left to the view.
    void attach(QAbstractItemView* view, int column, bool return_runs_first = true);
    // An action that only the row's menu and keys offer (it draws no button); it reports itself through
    // clicked() with the number buttons().size() + its position among the extras.
    void add_menu_action(const QString& name, bool deletes = false);

    // The name of button `button` (drawn or menu-only) in the row of `index`; empty when the row does
    // not offer it.
    QString button_name(const QModelIndex& index, int button) const;
    // The names of the buttons drawn in the row of `index`, in order: "Edit, Delete, Deactivate".
    QString actions_text(const QModelIndex& index) const;
    // A menu (owned by `parent`, deleted when closed) of the row's actions; not yet shown.
    QMenu* row_menu(const QModelIndex& index, QWidget* parent);
    // Presses the row's first button or its delete action; false when the row has none.
    bool run_first(const QModelIndex& index);
    bool run_delete(const QModelIndex& index);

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
    // A button pressed: a release of the first mouse button over the same button it was pressed on, a
    // key, or an action of the row's menu.
    void clicked(const QModelIndex& index, int button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int hit(const QRect& cell, const QPoint& pos, const QModelIndex& index) const;
    int action_count() const;
    void open_menu(const QModelIndex& index, const QPoint& global_pos);

    std::vector<RowButton> m_buttons;
    std::vector<RowButton> m_menu_actions;
    QAbstractItemView* m_view = nullptr;
    int m_column = -1;
    bool m_return_runs_first = true;
    int m_spacing;
    QPersistentModelIndex m_pressed_index;
    int m_pressed_button = -1;
};

} // namespace gui
