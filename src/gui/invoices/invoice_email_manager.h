#pragma once

#include "pdf/invoice_pdf_generator.h"
#include "platform/email_handler.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

class QWidget;

class DatabaseManager;

// E-mailing and exporting a stored invoice, for the screens.
class InvoiceEmailManager {
public:
    explicit InvoiceEmailManager(DatabaseManager* db);

    // Writes the invoice's PDF, readable by the user alone, into the user's own folder inside the temporary
    // directory (core::private_folder) and hands the message with it to the e-mail program. The document
    // and the message carry the status the invoice has once handed off (a Draft goes out as "Sent"); the
    // stored status is the caller's to change, by the result. Non-empty `custom_email` and
    // `custom_message` replace the recipient and the body. HandOff::NotPrepared after an error box said
    // why; otherwise what EmailHandler reports (which shows its own box). One failure, one box.
    HandOff email_invoice(int64_t invoice_id, const QString& custom_email = QString(),
                          const QString& custom_message = QString());

    // E-mails the stored invoice as email_invoice does and, when it was a Draft, marks it Sent through the
    // store's status operation, which records the change in its history: once the message reached the mail
    // program with its attachment, or, when only the mail link opened, once the user says it went out. Boxes
    // belong to `parent`. With `shown_revision` (a window that shows what it read), nothing leaves when the
    // invoice changed since, and the move to Sent is written over that revision only. With `check_guards`,
    // a Draft meets the billing guards of any move to Sent first (the creator, which has just saved and
    // asked, leaves them out). True when the invoice was marked Sent here or the caller's list is stale.
    bool send_invoice(QWidget* parent, int64_t invoice_id,
                      std::optional<int64_t> shown_revision = std::nullopt, bool check_guards = true);

    // Writes the invoice's PDF to `output_path`, or to a path chosen in a save dialog when it is empty, and
    // returns the path written. Shows nothing; every failure throws StoreError("Failed to export PDF: ...").
    QString export_invoice_pdf(int64_t invoice_id, const QString& output_path = QString());

private:
    // email_invoice, telling the caller the invoice's number and the status it had before the hand-off
    // (both left as they were when it was not read).
    HandOff _hand_off(int64_t invoice_id, const QString& custom_email, const QString& custom_message,
                      std::string& number, std::string& status_before);

    DatabaseManager* m_db;
    InvoicePDFGenerator m_pdf_generator;
};
