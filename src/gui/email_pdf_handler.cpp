/*
 * Turns a stored invoice into a PDF and either exports it or hands it to the desktop's mail
 * program. InvoiceEmailManager loads the invoice and its billing entity, has InvoicePDFGenerator
 * write the document, and for e-mail passes the resulting path to EmailHandler, which picks a
 * hand-off by operating system and can fall back to a mailto link. The PDF must be on disk before
 * that hand-off, because the attachment is checked as a file there. email_invoice reports failures
 * in a box and returns false, whereas export_invoice_pdf throws.
 */
#include "gui/email_pdf_handler.h"

#include "core/date.h"
#include "core/errors.h"
#include "core/invoice_file_name.h"
#include "core/mail.h"
#include "core/private_folder.h"
#include "database/database_manager.h"
#include "gui/widget_helpers.h"
#include "pdf/invoice_document.h"
#include "platform/desktop.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <exception>
#include <map>
#include <optional>

namespace {

using gui::qs;

std::string utf8(const QString& text) {
    return text.toStdString();
}

// A folder or a path that no longer exists counts as no attachment, which sends the callers to the
// mailto link.
bool has_attachment_file(const QString& attachment_path) {
    return !attachment_path.isEmpty() && QFileInfo(attachment_path).isFile();
}

// True once the program has been started; any failure to start it counts as "cannot start".
bool start(const core::MailCommand& command) {
    // The arguments stay a list instead of being joined into one command line, so spaces and
    // quotes in a subject or body need no quoting here.
    QStringList arguments;
    arguments.reserve(static_cast<qsizetype>(command.arguments.size()));
    for (const auto& argument : command.arguments) {
        arguments << qs(argument);
    }
    try {
        return platform::Desktop::start_program(qs(command.program), arguments);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// --- InvoicePDFGenerator ---

InvoicePDFGenerator::InvoicePDFGenerator(DatabaseManager* db) : m_db(db) {}

std::string InvoicePDFGenerator::generate_invoice_pdf(const Invoice& invoice_data,
                                                      const BillingEntity& billing_entity,
                                                      const std::vector<LineItem>& line_items,
                                                      const std::string& output_path,
                                                      pdf::FileAccess access) {
    // Unreadable settings must not cost the user the document: the engine then prints its fallback header.
    std::optional<std::map<std::string, std::string>> settings;
    try {
        // A null database leaves settings without a value, the same result as a failed read, so
        // both cases print alike.
        if (m_db != nullptr) {
            settings = m_db->get_all_settings();
        }
    } catch (...) {
        settings.reset();
    }

    std::string path = output_path;
    if (path.empty()) {
        // A copy in the shared temporary directory is this user's alone, as the e-mailed one.
        const std::string number =
            invoice_data.invoice_number.empty() ? "UNKNOWN" : invoice_data.invoice_number;
        // An empty number becomes UNKNOWN, so unnumbered invoices share one file name in this
        // folder.
        path = utf8(QDir(qs(core::private_folder(utf8(platform::Desktop::temp_dir()))))
                        .filePath(qs(core::invoice_base_name(number) + ".pdf")));
        // Overrides what the caller passed: a copy placed in the temporary folder is readable by
        // its owner alone even when access came in as Usual.
        access = pdf::FileAccess::OwnerOnly;
    }
    pdf::write_invoice_pdf(invoice_data, billing_entity, line_items, settings, core::today(), path, access);
    // The path is returned because it differs from output_path when that was empty; email_invoice
    // attaches exactly this file.
    return path;
}

// --- EmailHandler ---

void EmailHandler::open_default_email_client(const QString& to_email, const QString& subject,
                                             const QString& body, const QString& attachment_path) {
    // Lower case makes the comparisons below independent of spelling: "Darwin" and "darwin" take
    // the same branch.
    const QString system = platform::Desktop::os_name().toLower();
    try {
        if (system == "windows") {
            _open_windows_email(to_email, subject, body, attachment_path);
            return;
        }
        if (system == "darwin") {
            _open_macos_email(to_email, subject, body, attachment_path);
            return;
        }
        if (system == "linux") {
            _open_linux_email(to_email, subject, body, attachment_path);
            return;
        }
    } catch (const std::exception&) {
        // Even the hand-off's own mailto failed: try the link once more and ask for the attachment by hand.
    }
    // Reached on a system that none of the branches names, or after a hand-off threw. It stands
    // outside the try, so an exception from this last attempt is not swallowed.
    _open_mailto_fallback(to_email, subject, body);
    // The mailto link is built without the attachment, so the user is shown the path of the file
    // to add.
    if (!attachment_path.isEmpty()) {
        platform::Dialogs::information(nullptr, "Manual Attachment",
                                       "Please manually attach the invoice PDF:\n" + attachment_path);
    }
}

void EmailHandler::_open_windows_email(const QString& to_email, const QString& subject, const QString& body,
                                       const QString& attachment_path) {
    // The file check comes first, so Outlook is not started without something to attach; a failure
    // of either test opens the link. Qt writes paths with forward slashes, and toNativeSeparators
    // gives the command the backslash form on Windows.
    if (!has_attachment_file(attachment_path) ||
        !start(core::outlook_command(utf8(to_email), utf8(subject), utf8(body),
                                     utf8(QDir::toNativeSeparators(attachment_path))))) {
        _open_mailto_fallback(to_email, subject, body);
    }
}

void EmailHandler::_open_macos_email(const QString& to_email, const QString& subject, const QString& body,
                                     const QString& attachment_path) {
    // Same order as on Windows, the file check before the start, but the path goes into the script
    // command unchanged.
    if (!has_attachment_file(attachment_path) ||
        !start(core::osascript_command(utf8(to_email), utf8(subject), utf8(body), utf8(attachment_path)))) {
        _open_mailto_fallback(to_email, subject, body);
    }
}

void EmailHandler::_open_linux_email(const QString& to_email, const QString& subject, const QString& body,
                                     const QString& attachment_path) {
    // absoluteFilePath resolves a relative path against this process's current directory, so the
    // result does not depend on the directory Thunderbird runs in.
    if (!has_attachment_file(attachment_path) ||
        !start(core::thunderbird_command(utf8(to_email), utf8(subject), utf8(body),
                                         utf8(QFileInfo(attachment_path).absoluteFilePath())))) {
        _open_mailto_fallback(to_email, subject, body);
    }
}

void EmailHandler::_open_mailto_fallback(const QString& to_email, const QString& subject,
                                         const QString& body) {
    platform::Desktop::open_url(qs(core::mailto_url(utf8(to_email), utf8(subject), utf8(body))));
}

// --- InvoiceEmailManager ---

InvoiceEmailManager::InvoiceEmailManager(DatabaseManager* db) : m_db(db), m_pdf_generator(db) {}

// The whole preparation runs inside one try, so a failed database read, PDF write or hand-off ends
// in the same error box and a false result. The two missing-record cases show their own box and
// return early.
bool InvoiceEmailManager::email_invoice(int64_t invoice_id, const QString& custom_email,
                                        const QString& custom_message) {
    try {
        const std::optional<Invoice> invoice = m_db->get_invoice_by_id(invoice_id);
        if (!invoice) {
            platform::Dialogs::error(nullptr, "Error", "Invoice not found!");
            return false;
        }
        const std::optional<BillingEntity> entity =
            m_db->get_billing_entity_by_id(invoice->billing_entity_id);
        if (!entity) {
            platform::Dialogs::error(nullptr, "Error", "Billing entity not found!");
            return false;
        }

        // A custom address wins over the stored one; with neither, the recipient is empty and the
        // user has to fill it in.
        const QString recipient = !custom_email.isEmpty() ? custom_email : qs(entity->email.value_or(""));

        // The attachment holds client names: it goes to a folder of this user, readable by the user alone.
        const QString pdf_path =
            QDir(qs(core::private_folder(utf8(platform::Desktop::temp_dir()))))
                .filePath(qs(core::invoice_pdf_file_name(invoice->invoice_number, invoice->created_at)));
        // OwnerOnly has to be given here: the generator sets it by itself for an empty path alone,
        // and this path is not empty.
        const std::string attachment = m_pdf_generator.generate_invoice_pdf(
            *invoice, *entity, invoice->line_items, utf8(pdf_path), pdf::FileAccess::OwnerOnly);

        const std::string subject = core::invoice_email_subject(invoice->invoice_number, entity->name);

        // A custom message replaces the whole body, so the fields below are gathered only when
        // there is none.
        QString body = custom_message;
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

        EmailHandler::open_default_email_client(recipient, qs(subject), body, qs(attachment));
        // True means the message was handed over, which includes the case where a mailto link was
        // opened instead of a mail program with the file.
        return true;
    } catch (const std::exception& e) {
        platform::Dialogs::error(nullptr, "Email Error",
                                 "Failed to prepare email:\n\n" + QString::fromUtf8(e.what()));
        return false;
    }
}

QString InvoiceEmailManager::export_invoice_pdf(int64_t invoice_id, const QString& output_path) {
    try {
        const std::optional<Invoice> invoice = m_db->get_invoice_by_id(invoice_id);
        if (!invoice) {
            // Thrown inside the try on purpose of the shared handler below, so the caller reads
            // "Failed to export PDF: Invoice not found!".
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
            // A cancelled dialog and an empty file name are treated alike and leave as an
            // exception, so a caller has to expect one when the user merely cancels.
            if (!chosen || chosen->isEmpty()) {
                throw StoreError("No save location selected");
            }
            path = *chosen;
        }
        // Access is left at its default, Usual, unlike the owner-only copy that email_invoice
        // writes.
        return qs(m_pdf_generator.generate_invoice_pdf(*invoice, *entity, invoice->line_items, utf8(path)));
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to export PDF: ") + e.what());
    }
}
