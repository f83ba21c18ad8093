/*
 * Builds the frame around a record form and turns its buttons and keys into two outcomes: a save
 * request or a rejection. The constructor lays out a heading above an initially empty field
 * column, with a fixed button bar below. The owner then appends fields in display order and
 * finally calls open_with_focus, which closes the column with a stretch and shows the window.
 * Nothing here stores data or accepts the dialog; save_requested leaves that to whoever is
 * connected to it.
 */
#include "gui/reference/record_dialog.h"

#include "gui/widgets/widget_helpers.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace gui {

namespace {

// Strips marks from the end one at a time, in whatever order they stand, so "Code:*" and "Code*:"
// both give "Code". Marks inside the text stay.
QString accessible_name_of(QString label) {
    // "First Name*:" is read out as "First Name".
    while (label.endsWith(':') || label.endsWith('*')) {
        label.chop(1);
    }
    return label;
}

} // namespace

RecordDialog::RecordDialog(QWidget* owner, const QString& title, QSize size, bool scrolling)
    : QDialog(owner) {
    setObjectName("record_dialog");
    // Closing frees the dialog, so a pointer held elsewhere must be able to notice that, as a
    // QPointer does.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(size);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Created without a parent because its place depends on `scrolling`: the scroll area takes
    // ownership in setWidget, otherwise the dialog becomes the parent.
    auto* content = new QWidget;
    content->setObjectName("record_dialog_content");
    m_fields = new QVBoxLayout(content);
    m_fields->setContentsMargins(20, 20, 20, 10);
    m_fields->setSpacing(6);
    auto* heading = new QLabel(title, content);
    heading->setObjectName("dialog_heading");
    heading->setFont(font_of(20, true));
    heading->setAlignment(Qt::AlignCenter);
    m_fields->addWidget(heading);
    m_fields->addSpacing(10);

    if (scrolling) {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName("record_dialog_scroll");
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(content);
        outer->addWidget(scroll, 1);
    } else {
        content->setParent(this);
        outer->addWidget(content, 1);
    }

    auto* bar = new QWidget(this);
    bar->setObjectName("dialog_button_bar");
    auto* bar_layout = new QHBoxLayout(bar);
    bar_layout->setContentsMargins(20, 10, 20, 15);
    const struct {
        ColouredButton look;
    } buttons[] = {{{"save_button", "💾 SAVE", "green", "darkgreen", "Save"}},
                   {{"cancel_button", "❌ CANCEL", "red", "darkred", "Cancel"}}};
    for (const auto& b : buttons) {
        QPushButton* button = make_button(bar, b.look);
        button->setFixedSize(150, 40);
        button->setFont(font_of(14, true));
        // Return is the manager's to bind, not the focused button's.
        button->setAutoDefault(false);
        bar_layout->addWidget(button);
        // The count is read just after the button is added: 1 for the first, which gets the
        // stretch and the save signal, and 3 for the second (button, stretch, button), which
        // rejects. Reordering the array would therefore swap the roles.
        if (bar_layout->count() == 1) {
            bar_layout->addStretch(1);
            connect(button, &QPushButton::clicked, this, &RecordDialog::save_requested);
        } else {
            connect(button, &QPushButton::clicked, this, &QDialog::reject);
        }
    }
    outer->addWidget(bar);
}

// Caption and entry start without a parent; adding them to m_fields hands them to the content
// widget. The caption's object name is derived, so "city_entry" gets "city_entry_label".
QLineEdit* RecordDialog::add_line_edit(const QString& label, const QString& name, int width,
                                       const QString& placeholder) {
    auto* caption = new QLabel(label);
    caption->setObjectName(name + "_label");
    caption->setFont(font_of(14));
    auto* entry = new QLineEdit;
    entry->setObjectName(name);
    entry->setFixedWidth(width);
    entry->setPlaceholderText(placeholder);
    entry->setAccessibleName(accessible_name_of(label));
    caption->setBuddy(entry);
    m_fields->addWidget(caption);
    m_fields->addWidget(entry);
    return entry;
}

QPlainTextEdit* RecordDialog::add_text_box(const QString& label, const QString& name, QSize size) {
    auto* caption = new QLabel(label);
    caption->setObjectName(name + "_label");
    caption->setFont(font_of(14));
    auto* box = new QPlainTextEdit;
    box->setObjectName(name);
    box->setFixedSize(size);
    box->setTabChangesFocus(true);
    box->setAccessibleName(accessible_name_of(label));
    caption->setBuddy(box);
    m_fields->addWidget(caption);
    m_fields->addWidget(box);
    return box;
}

QLabel* RecordDialog::add_help_text(const QString& text, int point_size) {
    auto* help = new QLabel(text);
    help->setObjectName("dialog_help_label");
    help->setFont(font_of(point_size));
    help->setStyleSheet("color: gray;");
    help->setWordWrap(true);
    m_fields->addWidget(help);
    return help;
}

// Call this once, after the last field: the stretch takes the spare height and keeps the fields at
// the top, and a field added later would land below it. It returns at once, as show() does not
// wait for the dialog to close.
void RecordDialog::open_with_focus(QWidget* first) {
    m_fields->addStretch(1);
    center_on_screen(this);
    show();
    activateWindow();
    if (first != nullptr) {
        first->setFocus(Qt::OtherFocusReason);
    }
}

void RecordDialog::keyPressEvent(QKeyEvent* event) {
    // Key_Return is the main key and Key_Enter the one on the keypad; both count.
    const bool is_return = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (is_return && m_return_saves) {
        emit save_requested();
        return;
    }
    // Other keys need the base class, which rejects on Escape. Return also goes there when saving
    // on Return is off.
    QDialog::keyPressEvent(event);
}

} // namespace gui
