/*
 * Builds a status dialog from top to bottom and reads the user's input back out of it. The
 * builders append to the one layout that begin() returns, so the order of the calls is the order
 * on the screen: heading, choices, notes, buttons. The widgets are children of the dialog and die
 * with it, so the returned pointers are valid only as long as it lives. The two readers at the end
 * turn those widgets into the plain values a save needs.
 */
#include "gui/invoices/history/status_dialog_parts.h"

#include "core/invoice_status.h"
#include "gui/widgets/widget_helpers.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace gui::status_dialog {

QVBoxLayout* begin(QDialog* dialog, const QString& object_name, const QString& title,
                   const QString& heading) {
    dialog->setObjectName(object_name);
    // The dialog has to be created with `new`: closing it deletes it, which would be fatal for one
    // on the stack.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setFixedSize(450, 400);
    // Placed after setFixedSize, so the window already has its final size when it is centred.
    center_on_screen(dialog);

    auto* layout = new QVBoxLayout(dialog);
    auto* heading_label = new QLabel(heading, dialog);
    heading_label->setFont(font_of(16, true));
    layout->addWidget(heading_label);
    return layout;
}

std::vector<QRadioButton*> add_choices(QDialog* dialog, QVBoxLayout* layout,
                                       const std::vector<QString>& statuses, const QString& name_prefix) {
    auto* select = new QLabel("Select New Status:", dialog);
    select->setFont(font_of(12, true));
    layout->addWidget(select);
    std::vector<QRadioButton*> choices;
    for (const QString& status : statuses) {
        auto* radio = new QRadioButton(
            QStringLiteral("%1 %2").arg(QString::fromUtf8(core::status_marker(status.toStdString())), status),
            dialog);
        radio->setObjectName(name_prefix + status);
        // The button's text starts with a marker, so the bare status is kept beside it for
        // checked_status to read, with no need to take the label apart.
        radio->setProperty("status", status);
        // The list is empty only on the first pass, so the first status starts checked. Radio
        // buttons under one parent exclude each other, so checking another one later clears it.
        radio->setChecked(choices.empty());
        choices.push_back(radio);
        layout->addWidget(radio);
    }
    return choices;
}

QPlainTextEdit* add_notes(QDialog* dialog, QVBoxLayout* layout, const QString& object_name) {
    auto* notes_label = new QLabel("Status Change Notes (Optional):", dialog);
    layout->addWidget(notes_label);
    auto* notes = new QPlainTextEdit(dialog);
    notes->setObjectName(object_name);
    notes->setAccessibleName("Status Change Notes (Optional)");
    notes->setFixedHeight(60);
    // Tab moves on to the next widget instead of typing a tab character, which keeps the buttons
    // reachable from the keyboard.
    notes->setTabChangesFocus(true);
    notes_label->setBuddy(notes);
    layout->addWidget(notes);
    // Takes up the spare height of the fixed-size window, so the button row added next sits at the
    // bottom.
    layout->addStretch(1);
    return notes;
}

QPushButton* add_buttons(QDialog* dialog, QVBoxLayout* layout, const QString& save_text,
                         const QString& save_name, const QString& cancel_name) {
    auto* buttons = new QHBoxLayout();
    auto* save = new QPushButton(QString::fromUtf8("💾 ") + save_text, dialog);
    save->setObjectName(save_name);
    // Assistive tools get the plain text, without the emoji of the visible label.
    save->setAccessibleName(save_text);
    save->setStyleSheet(button_style("green", "darkgreen"));
    auto* cancel = new QPushButton(QString::fromUtf8("❌ Cancel"), dialog);
    cancel->setObjectName(cancel_name);
    cancel->setAccessibleName("Cancel");
    cancel->setStyleSheet(button_style("red", "darkred"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(save);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    return save;
}

QString checked_status(const std::vector<QRadioButton*>& choices) {
    QString status;
    for (QRadioButton* radio : choices) {
        if (radio->isChecked()) {
            status = radio->property("status").toString();
        }
    }
    return status;
}

// Only the ends are trimmed: " paid \n" becomes "paid", line breaks inside the text stay, and a
// box with nothing but spaces gives no note at all.
std::optional<std::string> note_of(const QPlainTextEdit* notes) {
    const QString text = notes->toPlainText().trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text.toStdString();
}

} // namespace gui::status_dialog
