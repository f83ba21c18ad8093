/*
 * Paints buttons into the cells of one column and turns mouse, keyboard and menu input into a
 * single clicked signal carrying the cell's index and a button number. Numbers run through the
 * drawn buttons first and then the menu-only actions. button_text and button_name decide what a
 * row offers, and painting, hit testing, keys and menus all consult them, so a hidden button is
 * skipped everywhere. Mouse events reach editorEvent through the view, while keys and context
 * menus come through eventFilter once attach has been called.
 */
#include "gui/widgets/row_button_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace gui {

namespace {
// The program's default button colours (see apply_light_theme).
const QColor DEFAULT_BACKGROUND(0x2f, 0x7f, 0xc1);
const QColor DEFAULT_HOVER(0x25, 0x64, 0x99);

// "✏️ Edit" → "Edit": the words after the leading symbols.
QString words_of(const QString& text) {
    // An emoji's UTF-16 units are neither letters nor digits, so they are skipped. Text made only
    // of symbols gives an empty result, which button_name's callers take as "not offered"; such a
    // button needs an explicit name.
    qsizetype start = 0;
    while (start < text.size() && !text.at(start).isLetterOrNumber()) {
        ++start;
    }
    return text.mid(start).trimmed();
}

bool is_menu_key(const QKeyEvent* key) {
    return key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
}

// Enter on the numeric keypad carries KeypadModifier, so that one is ignored; Return with Shift,
// Ctrl or Alt is left to the view.
bool is_return_key(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool is_delete_key(const QKeyEvent* key) {
    return key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier;
}
} // namespace

RowButtonDelegate::RowButtonDelegate(std::vector<RowButton> buttons, QObject* parent, int spacing)
    : QStyledItemDelegate(parent), m_buttons(std::move(buttons)), m_spacing(spacing) {}

// The group's width counts hidden buttons too, so each button keeps its place from row to row. For
// widths 60 and 80 with spacing 5 in a cell at x 100 that is 245 wide, the total is 145, the first
// button starts at 150 and the second at 215. A group wider than the cell sticks out on both
// sides. A number outside the drawn buttons gives an empty rectangle.
QRect RowButtonDelegate::button_rect(const QRect& cell, int button) const {
    if (button < 0 || button >= static_cast<int>(m_buttons.size())) {
        return {};
    }
    int total = 0;
    for (const RowButton& b : m_buttons) {
        total += b.size.width();
    }
    total += m_spacing * (static_cast<int>(m_buttons.size()) - 1);
    int left = cell.x() + (cell.width() - total) / 2;
    for (int i = 0; i < button; ++i) {
        left += m_buttons[static_cast<size_t>(i)].size.width() + m_spacing;
    }
    const QSize size = m_buttons[static_cast<size_t>(button)].size;
    const int top = cell.y() + (cell.height() - size.height()) / 2;
    return {left, top, size.width(), size.height()};
}

QString RowButtonDelegate::button_text(const QModelIndex& index, int button) const {
    if (button < 0 || button >= static_cast<int>(m_buttons.size())) {
        return {};
    }
    const RowButton& b = m_buttons[static_cast<size_t>(button)];
    return b.text_role != 0 ? index.data(b.text_role).toString() : b.text;
}

void RowButtonDelegate::attach(QAbstractItemView* view, int column, bool return_runs_first) {
    // Attaching again moves the filters to the new view, so the earlier one no longer sends its
    // events here.
    if (m_view != nullptr) {
        m_view->removeEventFilter(this);
        m_view->viewport()->removeEventFilter(this);
    }
    m_view = view;
    m_column = column;
    m_return_runs_first = return_runs_first;
    view->setItemDelegateForColumn(column, this);
    // Keys arrive at the view itself but context menu events at its viewport, so both need the
    // filter.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
}

// Extras are kept apart from m_buttons so that painting, layout and hit testing never see them.
// With two drawn buttons the first extra is number 2.
void RowButtonDelegate::add_menu_action(const QString& name, bool deletes) {
    RowButton action;
    action.text = name;
    action.name = name;
    action.deletes = deletes;
    m_menu_actions.push_back(action);
}

int RowButtonDelegate::action_count() const {
    return static_cast<int>(m_buttons.size() + m_menu_actions.size());
}

QString RowButtonDelegate::button_name(const QModelIndex& index, int button) const {
    const int drawn = static_cast<int>(m_buttons.size());
    // Menu-only actions have no per-row text and are therefore offered in every row.
    if (button >= drawn && button < action_count()) {
        return m_menu_actions[static_cast<size_t>(button - drawn)].name;
    }
    const QString text = button_text(index, button);
    // The text is also empty for a number out of range, so this return keeps the access to
    // m_buttons below within bounds.
    if (text.isEmpty()) {
        return {};
    }
    const QString& name = m_buttons[static_cast<size_t>(button)].name;
    return name.isEmpty() ? words_of(text) : name;
}

QString RowButtonDelegate::actions_text(const QModelIndex& index) const {
    QStringList names;
    for (int i = 0; i < static_cast<int>(m_buttons.size()); ++i) {
        const QString name = button_name(index, i);
        if (!name.isEmpty()) {
            names << name;
        }
    }
    return names.join(QStringLiteral(", "));
}

QMenu* RowButtonDelegate::row_menu(const QModelIndex& index, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName("row_actions_menu");
    menu->setAccessibleName("Row actions");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The model may change while the menu is open. A persistent index follows its row when others
    // are inserted or removed, and becomes invalid when the row itself goes, in which case nothing
    // is emitted.
    const QPersistentModelIndex row(index);
    for (int i = 0; i < action_count(); ++i) {
        const QString name = button_name(index, i);
        // Skipping does not renumber: if button 0 is hidden, the first menu entry still reports 1.
        if (name.isEmpty()) {
            continue;
        }
        QAction* action = menu->addAction(name);
        action->setObjectName(QStringLiteral("row_action_%1").arg(i));
        connect(action, &QAction::triggered, this, [this, menu, row, i] {
            // A click closes the menu before the action runs; an action triggered by assistive
            // technology would otherwise leave it open over what the action shows.
            menu->close();
            if (row.isValid()) {
                emit clicked(QModelIndex(row), i);
            }
        });
    }
    return menu;
}

// Hidden buttons are passed over, so "first" means the first one this row offers, and a menu-only
// action when it offers no drawn button. An invalid index ends the loop at once and gives false.
bool RowButtonDelegate::run_first(const QModelIndex& index) {
    for (int i = 0; index.isValid() && i < action_count(); ++i) {
        if (!button_name(index, i).isEmpty()) {
            emit clicked(index, i);
            return true;
        }
    }
    return false;
}

// Drawn buttons are searched before the extras, and only the first offered one marked `deletes`
// runs.
bool RowButtonDelegate::run_delete(const QModelIndex& index) {
    for (int i = 0; index.isValid() && i < action_count(); ++i) {
        const int drawn = static_cast<int>(m_buttons.size());
        const RowButton& b =
            i < drawn ? m_buttons[static_cast<size_t>(i)] : m_menu_actions[static_cast<size_t>(i - drawn)];
        if (b.deletes && !button_name(index, i).isEmpty()) {
            emit clicked(index, i);
            return true;
        }
    }
    return false;
}

void RowButtonDelegate::open_menu(const QModelIndex& index, const QPoint& global_pos) {
    QMenu* menu = row_menu(index, m_view);
    // A menu that is never shown never closes, so WA_DeleteOnClose would not free it; it is
    // deleted here.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    // popup, not exec: the menu is a window of its own that a screen reader and a test can walk.
    menu->popup(global_pos);
}

bool RowButtonDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (m_view == nullptr || (watched != m_view && watched != m_view->viewport())) {
        // The base class filters the editors it opens.
        return QStyledItemDelegate::eventFilter(watched, event);
    }
    // The current cell may be in any column, but the button texts are read from the action column,
    // so the index is moved there.
    const QModelIndex current = m_view->currentIndex();
    const QModelIndex row = current.isValid() ? current.siblingAtColumn(m_column) : QModelIndex();
    if (watched == m_view &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Without a current row none of these keys is claimed, and the view handles them as usual.
        const bool ours = row.isValid() && ((m_return_runs_first && is_return_key(key)) ||
                                            is_delete_key(key) || is_menu_key(key));
        if (!ours) {
            return false;
        }
        // Qt sends this event before the key press itself. Accepting it makes the key arrive as an
        // ordinary KeyPress, and only that second event runs the action, so it runs once.
        if (event->type() == QEvent::ShortcutOverride) {
            // The list's keys win over a window's shortcut on the same key (the menu's Delete).
            event->accept();
            return true;
        }
        if (is_menu_key(key)) {
            const QRect cell = m_view->visualRect(row);
            open_menu(row, m_view->viewport()->mapToGlobal(cell.center()));
        } else if (is_delete_key(key)) {
            run_delete(row);
        } else {
            run_first(row);
        }
        // The key is consumed even when the row offered nothing to run, so the view does not act
        // on it as well.
        return true;
    }
    if (watched == m_view->viewport() && event->type() == QEvent::ContextMenu) {
        auto* menu_event = static_cast<QContextMenuEvent*>(event);
        const QModelIndex at = m_view->indexAt(menu_event->pos());
        if (!at.isValid()) {
            return false;
        }
        // The row under the pointer becomes current first, so that the menu and the highlighted
        // row agree.
        m_view->setCurrentIndex(at);
        open_menu(at.siblingAtColumn(m_column), menu_event->globalPos());
        return true;
    }
    return false;
}

// A hidden button keeps its space but takes no hit; that space, the gaps between buttons and the
// rest of the cell give -1.
int RowButtonDelegate::hit(const QRect& cell, const QPoint& pos, const QModelIndex& index) const {
    for (int i = 0; i < static_cast<int>(m_buttons.size()); ++i) {
        if (button_rect(cell, i).contains(pos) && !button_text(index, i).isEmpty()) {
            return i;
        }
    }
    return -1;
}

void RowButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // The cell's own background (selection, hover) first, without its text.
    QStyleOptionViewItem cell = option;
    // initStyleOption fills in the text from the model, so the text has to be cleared after it,
    // not before.
    initStyleOption(&cell, index);
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    int hovered = -1;
    if (widget != nullptr && (option.state & QStyle::State_MouseOver)) {
        hovered = hit(option.rect, widget->mapFromGlobal(QCursor::pos()), index);
    }
    // The view uses the same painter for other cells, so the pen, font and render hint changed
    // below must be restored.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < static_cast<int>(m_buttons.size()); ++i) {
        const RowButton& b = m_buttons[static_cast<size_t>(i)];
        const QString text = button_text(index, i);
        if (text.isEmpty()) {
            continue;
        }
        const QRect rect = button_rect(option.rect, i);
        QColor fill = b.background.isEmpty() ? DEFAULT_BACKGROUND : QColor(b.background);
        if (i == hovered) {
            fill = b.hover_background.isEmpty() ? DEFAULT_HOVER : QColor(b.hover_background);
        }
        QPainterPath path;
        path.addRoundedRect(QRectF(rect), 5, 5);
        painter->fillPath(path, fill);
        QFont font = option.font;
        if (b.point_size > 0) {
            font.setPointSize(b.point_size);
        }
        font.setBold(b.bold);
        painter->setFont(font);
        painter->setPen(QColor(b.foreground));
        painter->drawText(rect, Qt::AlignCenter, text);
    }
    painter->restore();
}

// There is one more spacing than there are buttons, which leaves a margin at both ends. Buttons of
// 60x24 and 80x24 with spacing 5 ask for 155 by 28; the base class's hint wins where it is larger.
QSize RowButtonDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize hint = QStyledItemDelegate::sizeHint(option, index);
    int width = m_spacing * (static_cast<int>(m_buttons.size()) + 1);
    int height = 0;
    for (const RowButton& b : m_buttons) {
        width += b.size.width();
        height = std::max(height, b.size.height());
    }
    return {std::max(hint.width(), width), std::max(hint.height(), height + 4)};
}

bool RowButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int button = hit(option.rect, mouse->position().toPoint(), index);
        if (mouse->button() != Qt::LeftButton || button < 0) {
            break;
        }
        // The press is only remembered here; the release decides whether it was a click. The index
        // is persistent so that it still names the same cell if the model changes in between.
        m_pressed_index = index;
        m_pressed_button = button;
        // Consumed, so that a double-click on a button is not also the row's double-click.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int button = hit(option.rect, mouse->position().toPoint(), index);
        // Pressing one button and releasing over another, or over the same button in a different
        // row, emits nothing.
        const bool same = mouse->button() == Qt::LeftButton && button >= 0 && button == m_pressed_button &&
                          QModelIndex(m_pressed_index) == index;
        // The press is forgotten before the signal goes out, because a slot may change the model
        // or open a window, and no later release may match this press.
        m_pressed_index = QPersistentModelIndex();
        m_pressed_button = -1;
        if (same) {
            emit clicked(index, button);
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
        // Redraw the cell so the hover colour follows the pointer from one button to the next.
        if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget); view != nullptr) {
            view->viewport()->update(option.rect);
        }
        break;
    default:
        break;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace gui
