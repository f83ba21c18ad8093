#include "gui/widgets/row_button_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace gui {

namespace {
// The program's default button colours (see apply_light_theme).
const QColor DEFAULT_BACKGROUND(0x2f, 0x7f, 0xc1);
const QColor DEFAULT_HOVER(0x25, 0x64, 0x99);
} // namespace

RowButtonDelegate::RowButtonDelegate(std::vector<RowButton> buttons, QObject* parent, int spacing)
    : QStyledItemDelegate(parent), m_buttons(std::move(buttons)), m_spacing(spacing) {}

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
    initStyleOption(&cell, index);
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    int hovered = -1;
    if (widget != nullptr && (option.state & QStyle::State_MouseOver)) {
        hovered = hit(option.rect, widget->mapFromGlobal(QCursor::pos()), index);
    }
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
        m_pressed_index = index;
        m_pressed_button = button;
        // Consumed, so that a double-click on a button is not also the row's double-click.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int button = hit(option.rect, mouse->position().toPoint(), index);
        const bool same = mouse->button() == Qt::LeftButton && button >= 0 && button == m_pressed_button &&
                          QModelIndex(m_pressed_index) == index;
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
