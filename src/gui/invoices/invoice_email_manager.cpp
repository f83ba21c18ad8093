/*
 * Turns a stored invoice into a PDF and either hands it to the e-mail program or saves it where
 * the user wants it. Both e-mail entry points go through _hand_off, which reads the invoice and
 * its billing entity, writes the PDF, composes the message and opens the mail client. send_invoice
 * wraps that in checks before and a status change after, so the store is written only once the
 * hand-off has succeeded or the user has confirmed it. The e-mail path reports failures in boxes,
 * while the export throws and leaves the display to its caller.
 */
#include "gui/invoices/invoice_email_manager.h"

#include "core/errors.h"
#include "core/invoice_file_name.h"
#include "core/invoice_status.h"
#include "core/mail.h"
#include "core/private_folder.h"
#include "database/database_manager.h"
#include "gui/invoices/line_guard.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"
#include "platform/email_handler.h"

#include <QDir>

#include <exception>
#include <optional>

namespace {

using gui::qs;

std::string utf8(const QString& text) {
    return text.toStdString();
}

} // namespace

InvoiceEmailManager::InvoiceEmailManager(DatabaseManager* db)
    : m_db(db), m_pdf_generator(db, platform::Desktop::temp_dir().toStdString()) {}

// The number and the former status are dropped here: this entry point leaves the stored invoice as
// it is, and the caller acts on the returned HandOff.
HandOff InvoiceEmailManager::email_invoice(int64_t invoice_id, const QString& custom_email,
                                           const QString& custom_message) {
    std::string number;
    std::string status_before;
    return _hand_off(invoice_id, custom_email, custom_message, number, status_before);
}

// The result tells the caller whether to read its list again, not whether the e-mail worked. A
// vanished invoice or a change by another user gives true although nothing was marked; a sent
// invoice that was no Draft gives false because its status did not change.
bool InvoiceEmailManager::send_invoice(QWidget* parent, int64_t invoice_id,
                                       std::optional<int64_t> shown_revision, bool check_guards) {
    try {
        // What goes to the payer is what the window showed: a change by another user since stops the
        // hand-off before anything leaves, and a Draft is checked as any other move to Sent.
        if (shown_revision && !m_db->check_invoice_revision(invoice_id, *shown_revision)) {
            platform::Dialogs::error(parent, "Email Error", "Invoice not found. It may have been deleted.");
            return true;
        }
        if (check_guards) {
            const std::optional<Invoice> invoice = m_db->get_invoice_by_id(invoice_id);
            // An invoice that cannot be found is let through here, because _hand_off looks it up
            // again and shows the box for it. A missing status counts as Draft, as it does
            // everywhere in this class.
            if (invoice && invoice->status.value_or("Draft") == "Draft" &&
                !LineGuard::confirm_send(parent, m_db, invoice_id, "Draft")) {
                return false;
            }
        }
    } catch (const StaleWrite& e) {
        platform::Dialogs::warning(parent, "Changed by Another User", QString::fromUtf8(e.what()));
        return true;
    } catch (const std::exception& e) {
        platform::Dialogs::error(parent, "Email Error",
                                 QStringLiteral("Failed to email invoice:\n\n%1").arg(e.what()));
        return false;
    }
    std::string number;
    std::string status_before;
    const HandOff result = _hand_off(invoice_id, QString(), QString(), number, status_before);
    // Only a Draft has a status to move. The string is still empty when _hand_off could not read
    // the invoice or its billing entity, so those failures leave here too.
    if (status_before != "Draft") {
        return false;
    }
    // Sent only when the message reached a mail program with its attachment, or the user says it went out
    // after a fallback; every failure has shown its own box already.
    bool sent = result == HandOff::MailProgram;
    // With the mail link alone, the program cannot tell whether the PDF was attached or the
    // message sent, so the user decides. Other results leave `sent` false and the invoice stays a
    // Draft.
    if (result == HandOff::MailLink) {
        sent = platform::Dialogs::ask_yes_no(
            parent, "Mark as Sent?",
            QStringLiteral("Did you send invoice %1? Mark it as Sent?").arg(qs(number)));
    }
    if (!sent) {
        return false;
    }
    // The message has already been handed over by now, so these handlers speak only about the
    // stored status. The revision is given again because another user may have changed the invoice
    // while the mail program or a question was open.
    try {
        return m_db->update_invoice_status(invoice_id, "Sent", std::string("Invoice emailed via system"),
                                           shown_revision);
    } catch (const StaleWrite& e) {
        platform::Dialogs::warning(parent, "Changed by Another User", QString::fromUtf8(e.what()));
        return true;
    } catch (const std::exception& e) {
        platform::Dialogs::error(parent, "Status Update Error",
                                 QStringLiteral("Failed to mark the invoice as Sent:\n\n%1").arg(e.what()));
        return false;
    }
}

// Everything up to the finished PDF and text happens inside the try, so a failure there ends as
// NotPrepared and the mail program is not opened.
HandOff InvoiceEmailManager::_hand_off(int64_t invoice_id, const QString& custom_email,
                                       const QString& custom_message, std::string& number,
                                       std::string& status_before) {
    QString attachment;
    QString recipient;
    QString subject;
    QString body = custom_message;
    try {
        std::optional<Invoice> invoice = m_db->get_invoice_by_id(invoice_id);
        if (!invoice) {
            platform::Dialogs::error(nullptr, "Error", "Invoice not found!");
            return HandOff::NotPrepared;
        }
        const std::optional<BillingEntity> entity =
            m_db->get_billing_entity_by_id(invoice->billing_entity_id);
        if (!entity) {
            platform::Dialogs::error(nullptr, "Error", "Billing entity not found!");
            return HandOff::NotPrepared;
        }
        // Both are set before the PDF is made, so the caller has them even if a later step fails.
        // The status must be taken before the next assignment changes it: otherwise a Draft would
        // be reported as Sent and send_invoice would not mark it in the store.
        number = invoice->invoice_number;
        status_before = invoice->status.value_or("Draft");
        // The payer reads the status the invoice has once this hand-off is done, not the Draft it was.
        invoice->status = core::status_once_sent(invoice->status.value_or("Draft"));

        // An address given by the caller wins over the one of the billing entity; with neither,
        // the recipient is left empty.
        recipient = !custom_email.isEmpty() ? custom_email : qs(entity->email.value_or(""));

        // The attachment holds client names: it goes to a folder of this user, readable by the user alone.
        const QString pdf_path =
            QDir(qs(core::private_folder(utf8(platform::Desktop::temp_dir()))))
                .filePath(qs(core::invoice_pdf_file_name(invoice->invoice_number, invoice->created_at)));
        // The path the generator returns is attached, not the one asked for, so the message points
        // to the file that was really written.
        attachment = qs(m_pdf_generator.generate_invoice_pdf(*invoice, *entity, invoice->line_items,
                                                             utf8(pdf_path), pdf::FileAccess::OwnerOnly));

        subject = qs(core::invoice_email_subject(invoice->invoice_number, entity->name));
        // The standard text is composed only when the caller gave none. It takes the status from
        // the changed copy, so the message and the PDF agree.
        if (body.isEmpty()) {
            core::InvoiceMailFields fields;
            fields.entity_name = entity->name;
            fields.invoice_number = invoice->invoice_number;
            fields.week_start = invoice->billing_week_start;
            fields.week_end = invoice->billing_week_end;
            fields.total_amount = invoice->total_amount;
            fields.status = invoice->status;
            fields.company_name = m_db->get_setting("company_name");
            body = qs(core::invoice_email_body(fields));
        }
    } catch (const std::exception& e) {
        platform::Dialogs::error(nullptr, "Email Error",
                                 "Failed to prepare email:\n\n" + QString::fromUtf8(e.what()));
        return HandOff::NotPrepared;
    }
    return EmailHandler::open_default_email_client(recipient, subject, body, attachment);
}

// The specific errors are thrown inside the try on purpose: the handler at the end gives them the
// common prefix, so a missing invoice reaches the caller as "Failed to export PDF: Invoice not
// found!".
QString InvoiceEmailManager::export_invoice_pdf(int64_t invoice_id, const QString& output_path) {
    try {
        const std::optional<Invoice> invoice = m_db->get_invoice_by_id(invoice_id);
        if (!invoice) {
            throw StoreError("Invoice not found!");
        }
        const std::optional<BillingEntity> entity =
            m_db->get_billing_entity_by_id(invoice->billing_entity_id);
        if (!entity) {
            throw StoreError("Billing entity not found!");
        }

        QString path = output_path;
        if (path.isEmpty()) {
            const std::optional<QString> chosen = platform::Dialogs::save_file(
                nullptr, "Export Invoice PDF", "pdf", "PDF files (*.pdf)",
                qs(core::invoice_pdf_file_name(invoice->invoice_number, invoice->created_at)));
            // A cancelled save dialog counts as a failure as well, so a caller has to expect an
            // exception when the user merely changes their mind.
            if (!chosen || chosen->isEmpty()) {
                throw StoreError("No save location selected");
            }
            path = *chosen;
        }
        // Unlike the e-mailed copy, this PDF shows the status as stored, so a Draft is exported as
        // a Draft.
        return qs(m_pdf_generator.generate_invoice_pdf(*invoice, *entity, invoice->line_items, utf8(path)));
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to export PDF: ") + e.what());
    }
}
