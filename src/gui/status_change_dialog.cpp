/*
 * Lets the user move one invoice to another status and stores the choice. The constructor builds
 * the form from its own copy of the record, with a radio button for each status that
 * core::status_transitions returns for the current one. The save button runs save_changes, which
 * reads the checked button, asks for confirmation and calls the database. Only a successful update
 * emits status_changed and accepts the dialog; a refusal or failure returns early, so the dialog
 * stays open with its input intact.
 */
#include "gui/status_change_dialog.h"

#include "core/invoice_status.h"
#include "database/database_manager.h"
#include "gui/widget_helpers.h"
#include "platform/desktop.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// Passing the length converts the whole string, even past an embedded null character.
QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Members are initialised in the order the class declares them, so m_record must be declared
// before m_current_status, which reads it. The parameter `record` cannot be read there instead,
// since it has been moved from. A record without a status is treated as "Draft".
StatusChangeDialog::StatusChangeDialog(QWidget* owner, DatabaseManager* db, Invoice record)
    : QDialog(owner), m_db(db), m_record(std::move(record)),
      m_current_status(qs(m_record.status.value_or("Draft"))) {
    setObjectName("status_change_dialog");
    // The dialog deletes itself once it closes, so it must be created with new, and its pointer
    // must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Change Status - %1").arg(qs(m_record.invoice_number)));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(450, 400);
    // This comes after setFixedSize because the centring is computed from the window's current
    // width and height.
    gui::center_on_screen(this);
    const std::string current = m_current_status.toStdString();

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QString::fromUtf8("📋 Change Invoice Status"), this);
    heading->setFont(gui::font_of(16, true));
    layout->addWidget(heading);

    auto* box = new QFrame(this);
    box->setObjectName("status_info_box");
    box->setFrameShape(QFrame::StyledPanel);
    auto* box_layout = new QVBoxLayout(box);
    auto* number = new QLabel(QStringLiteral("Invoice: %1").arg(qs(m_record.invoice_number)), box);
    number->setFont(gui::font_of(12, true));
    box_layout->addWidget(number);
    auto* current_label =
        new QLabel(QStringLiteral("Current Status: %1 %2")
                       .arg(QString::fromUtf8(core::status_marker(current)), m_current_status),
                   box);
    current_label->setObjectName("current_status_label");
    current_label->setStyleSheet(
        QStringLiteral("color: %1;").arg(QString::fromLatin1(core::list_status_color(current))));
    box_layout->addWidget(current_label);
    layout->addWidget(box);

    auto* select = new QLabel("Select New Status:", this);
    select->setFont(gui::font_of(12, true));
    layout->addWidget(select);
    for (const std::string& choice : core::status_transitions(current)) {
        auto* radio = new QRadioButton(
            QStringLiteral("%1 %2").arg(QString::fromUtf8(core::status_marker(choice)), qs(choice)), this);
        radio->setObjectName(QStringLiteral("status_choice_%1").arg(qs(choice)));
        // The button's text has a marker in front of the status, so the bare status is kept as a
        // property for save_changes to read back.
        radio->setProperty("status", qs(choice));
        // m_choices is empty only on the first pass, so the first transition starts out checked.
        // The buttons share one parent, which makes Qt keep them mutually exclusive.
        radio->setChecked(m_choices.empty());
        m_choices.push_back(radio);
        layout->addWidget(radio);
    }

    auto* notes_label = new QLabel("Status Change Notes (Optional):", this);
    layout->addWidget(notes_label);
    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName("status_notes");
    m_notes->setAccessibleName("Status Change Notes (Optional)");
    m_notes->setFixedHeight(60);
    // Tab leaves the notes for the next control instead of inserting a tab character, so keyboard
    // users are not held in the field.
    m_notes->setTabChangesFocus(true);
    notes_label->setBuddy(m_notes);
    layout->addWidget(m_notes);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout();
    auto* save = new QPushButton(QString::fromUtf8("💾 Save Changes"), this);
    save->setObjectName("save_status_button");
    save->setAccessibleName("Save Changes");
    save->setStyleSheet(gui::button_style("green", "darkgreen"));
    connect(save, &QPushButton::clicked, this, &StatusChangeDialog::save_changes);
    auto* cancel = new QPushButton(QString::fromUtf8("❌ Cancel"), this);
    cancel->setObjectName("cancel_status_button");
    cancel->setAccessibleName("Cancel");
    cancel->setStyleSheet(gui::button_style("red", "darkred"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(save);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

void StatusChangeDialog::save_changes() {
    QString new_status;
    for (QRadioButton* radio : m_choices) {
        if (radio->isChecked()) {
            new_status = radio->property("status").toString();
        }
    }
    // Nothing is checked when the current status has no transitions and the form therefore has no
    // radio buttons; saving then does nothing.
    if (new_status.isEmpty()) {
        return;
    }
    const QString notes = m_notes->toPlainText().trimmed();
    const QString number = qs(m_record.invoice_number);
    // All three values go into a single arg() call, which substitutes them in one pass: an invoice
    // number containing "%2" is shown as it is and not taken for a placeholder.
    if (!platform::Dialogs::ask_yes_no(
            this, "Confirm Status Change",
            QStringLiteral(
                "Change invoice %1 status from '%2' to '%3'?\n\nThis action will update the invoice "
                "status.")
                .arg(number, m_current_status, new_status))) {
        return;
    }
    try {
        // Notes that are blank after trimming are passed as no note at all, not as an empty
        // string.
        std::optional<std::string> note;
        if (!notes.isEmpty()) {
            note = notes.toStdString();
        }
        // An invoice removed meanwhile changes nothing, which must not be announced as a change.
        if (!m_db->update_invoice_status(m_record.id, new_status.toStdString(), note)) {
            platform::Dialogs::error(
                this, "Error",
                QStringLiteral("Failed to change status:\n\nInvoice %1 was not found.").arg(number));
            return;
        }
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error",
                                 QStringLiteral("Failed to change status:\n\n%1").arg(e.what()));
        return;
    }
    platform::Dialogs::information(
        this, "Status Updated",
        QStringLiteral("Invoice %1 status changed to '%2' successfully!").arg(number, new_status));
    // Listeners are told while the dialog still exists; accept() then closes it, which also
    // triggers its deletion.
    emit status_changed();
    accept();
}
