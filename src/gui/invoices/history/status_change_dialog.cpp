/*
 * Builds the status window for one invoice and carries a save from the checked radio button to the
 * store. The constructor reads the current status once, and the label, its colour and the offered
 * choices all follow from that copy. A save passes the user's confirmation, the billing guards
 * when the target is Sent, and the store's revision check, in that order. Leaving at one of these
 * steps keeps the window open; the signal goes out and the dialog closes only once the store has
 * reported the change.
 */
#include "gui/invoices/history/status_change_dialog.h"

#include "core/errors.h"
#include "core/invoice_status.h"
#include "database/database_manager.h"
#include "gui/invoices/history/status_dialog_parts.h"
#include "gui/invoices/line_guard.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace {

using gui::qs;

} // namespace

// The status is read from m_record, since the `record` parameter has been moved from by then. This
// relies on the header declaring m_record before m_current_status, because members are initialised
// in declaration order. An invoice stored without a status counts as a Draft.
StatusChangeDialog::StatusChangeDialog(QWidget* owner, DatabaseManager* db, Invoice record)
    : QDialog(owner), m_db(db), m_record(std::move(record)),
      m_current_status(qs(m_record.status.value_or("Draft"))) {
    auto* layout = gui::status_dialog::begin(
        this, "status_change_dialog", QStringLiteral("Change Status - %1").arg(qs(m_record.invoice_number)),
        QString::fromUtf8("📋 Change Invoice Status"));
    const std::string current = m_current_status.toStdString();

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

    // Only the moves allowed from the current status become buttons, so save_changes does not
    // check the transition again.
    std::vector<QString> statuses;
    for (const std::string& choice : core::status_transitions(current)) {
        statuses.push_back(qs(choice));
    }
    m_choices = gui::status_dialog::add_choices(this, layout, statuses, "status_choice_");
    m_notes = gui::status_dialog::add_notes(this, layout, "status_notes");
    QPushButton* save = gui::status_dialog::add_buttons(this, layout, "Save Changes", "save_status_button",
                                                        "cancel_status_button");
    connect(save, &QPushButton::clicked, this, &StatusChangeDialog::save_changes);
}

void StatusChangeDialog::save_changes() {
    const QString new_status = gui::status_dialog::checked_status(m_choices);
    // Nothing is checked when no choices were offered; without this return an empty status would
    // go on to the store.
    if (new_status.isEmpty()) {
        return;
    }
    const QString number = qs(m_record.invoice_number);
    if (!platform::Dialogs::ask_yes_no(
            this, "Confirm Status Change",
            QStringLiteral(
                "Change invoice %1 status from '%2' to '%3'?\n\nThis action will update the invoice "
                "status.")
                .arg(number, m_current_status, new_status))) {
        return;
    }
    try {
        // The guard reads the store and can throw, so it runs inside the try. It gets the old
        // status because only a move out of Draft or Cancelled is examined; from another status it
        // agrees at once.
        if (new_status == "Sent" &&
            !LineGuard::confirm_send(this, m_db, m_record.id, m_current_status.toStdString())) {
            return;
        }
        const std::optional<std::string> note = gui::status_dialog::note_of(m_notes);
        // An invoice removed meanwhile changes nothing, which must not be announced as a change.
        if (!m_db->update_invoice_status(m_record.id, new_status.toStdString(), note, m_record.revision)) {
            platform::Dialogs::error(
                this, "Error",
                QStringLiteral("Failed to change status:\n\nInvoice %1 was not found.").arg(number));
            return;
        }
    } catch (const StaleWrite& e) {
        // The dialog stays open with the choice and the note as they are.
        platform::Dialogs::warning(this, "Changed by Another User", QString::fromUtf8(e.what()));
        return;
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error",
                                 QStringLiteral("Failed to change status:\n\n%1").arg(e.what()));
        return;
    }
    platform::Dialogs::information(
        this, "Status Updated",
        QStringLiteral("Invoice %1 status changed to '%2' successfully!").arg(number, new_status));
    // Emitted while the dialog is still open. accept() then closes it, and the delete-on-close
    // attribute set by begin() disposes of it, so no member should be used after that call.
    emit status_changed();
    accept();
}
