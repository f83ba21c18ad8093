/*
 * Supplies the look and the small layout and accessibility steps shared by the program's widgets.
 * apply_light_theme sets the application-wide style, palette and style sheet, and button_style
 * gives a single button its own colours on top of that. The other functions name, build, place or
 * centre one widget at a time and keep no state.
 */
#include "gui/widgets/widget_helpers.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace gui {

void name_control(QWidget* control, const QString& name) {
    control->setAccessibleName(name);
    // In an editable combo box the focus sits in the inner line edit, so the name has to be set
    // there too. A box that is not editable has no line edit.
    if (auto* box = qobject_cast<QComboBox*>(control); box != nullptr && box->lineEdit() != nullptr) {
        box->lineEdit()->setAccessibleName(name);
    }
}

QPushButton* make_button(QWidget* parent, const ColouredButton& look) {
    const QString text = QString::fromUtf8(look.text);
    auto* button = new QPushButton(text, parent);
    button->setObjectName(look.name);
    if (look.accessible != nullptr) {
        button->setAccessibleName(look.accessible);
    } else {
        // "💾 Save as Draft" is read as "Save as Draft"; "&&" is one ampersand on the button.
        qsizetype start = 0;
        while (start < text.size() && !text.at(start).isLetterOrNumber()) {
            ++start;
        }
        // Text without any letter or digit leaves an empty name here, so a button that shows only
        // a symbol needs look.accessible.
        button->setAccessibleName(text.mid(start).replace("&&", "&").trimmed());
    }
    button->setStyleSheet(button_style(look.color, look.hover));
    return button;
}

void place_in(QWidget* container, QWidget* content) {
    // A missing container or content is accepted and nothing happens.
    if (container == nullptr || content == nullptr) {
        return;
    }
    // A widget can have only one layout, so an existing one is reused and a new one is made only
    // when there is none. In a grid or box layout the content also gets stretch, so it takes up
    // the spare height or length.
    if (auto* grid = qobject_cast<QGridLayout*>(container->layout())) {
        grid->addWidget(content, 0, 0);
        grid->setRowStretch(0, 1);
    } else if (auto* box = qobject_cast<QBoxLayout*>(container->layout())) {
        box->addWidget(content, 1);
    } else if (container->layout() == nullptr) {
        auto* layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
    } else {
        container->layout()->addWidget(content);
    }
}

// Starting from the application's font keeps its family, so the QApplication has to exist by then.
// The point size must be above zero.
QFont font_of(int point_size, bool bold) {
    QFont font = QApplication::font();
    font.setPointSize(point_size);
    font.setBold(bold);
    return font;
}

// A style sheet set on a button overrides the application's only for the properties it names, so
// the border, radius and padding from apply_light_theme still apply.
QString button_style(const QString& color, const QString& hover_color) {
    return QStringLiteral("QPushButton { background-color: %1; color: white; }"
                          "QPushButton:hover { background-color: %2; }")
        .arg(color, hover_color);
}

// The window's current size is used, so it should be resized before this call. A window 450 wide
// on a screen that starts at x 1920 and is 1920 wide goes to 1920 + 960 - 225 = 2655. Without any
// screen the window stays where it is.
void center_on_screen(QWidget* window) {
    QScreen* screen = window->screen();
    if (screen == nullptr) {
        screen = QApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->geometry();
    const int left = area.x() + area.width() / 2 - window->width() / 2;
    const int top = area.y() + area.height() / 2 - window->height() / 2;
    window->move(left, top);
}

namespace {
// Buttons painted in lists take the same two colours from constants in row_button_delegate.cpp, so
// both places must change together to keep matching.
const QColor ACCENT(0x2f, 0x7f, 0xc1);
const QColor ACCENT_HOVER(0x25, 0x64, 0x99);
} // namespace

void apply_light_theme() {
    // The style is set first because the palette below starts from that style's standard one.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QPalette palette = QApplication::style()->standardPalette();
    const QColor window(0xeb, 0xeb, 0xeb);
    const QColor text(0x1a, 0x1a, 0x1a);
    // The Disabled group is left out, so disabled controls keep the colours of Fusion's standard
    // palette.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::AlternateBase, QColor(0xf5, 0xf5, 0xf5));
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, QColor(0xf2, 0xf2, 0xf2));
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::ToolTipBase, Qt::white);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
        palette.setColor(group, QPalette::Highlight, ACCENT);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Link, ACCENT);
    }
    QApplication::setPalette(palette);
    // The transparent border keeps a button's size when its focus mark appears, and shows whatever background
    // colour a screen gives the button.
    qApp->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white;"
                       " border: 2px solid transparent; border-radius: 6px; padding: 4px 12px; }"
                       "QPushButton:hover { background-color: %2; }"
                       "QPushButton:focus { border-color: #0d3a63; }"
                       "QPushButton:disabled { background-color: #a7b7c6; color: #eef2f5; }"
                       "QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }")
            .arg(ACCENT.name(), ACCENT_HOVER.name()));
}

} // namespace gui
