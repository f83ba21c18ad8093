#pragma once

#include "database/models.h"
#include "pdf/atomic_file.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class DatabaseManager;

// Writes the PDF of one stored invoice through the document engine, headed by the company details from
// the store. Shows nothing; failures reach the caller.
class InvoicePDFGenerator {
public:
    explicit InvoicePDFGenerator(DatabaseManager* db);

    // Writes the document and returns its path. An empty `output_path` means the user's own folder in the
    // temporary directory (core::private_folder) under "Invoice_" + number + ".pdf" (slashes and backslashes
    // in the number as "_", "UNKNOWN" for no number), readable by the user alone.
    // Settings that cannot be read give the document's fallback header; every other failure throws.
    // `access` says who may read the file written.
    std::string generate_invoice_pdf(const Invoice& invoice_data, const BillingEntity& billing_entity,
                                     const std::vector<LineItem>& line_items,
                                     const std::string& output_path = "",
                                     pdf::FileAccess access = pdf::FileAccess::Usual);

private:
    DatabaseManager* m_db;
};

// Hands a prepared message to the desktop's own e-mail program; the system never sends mail itself.
// Stateless: every operation is class-level. An empty attachment path means no attachment.
class EmailHandler {
public:
    // Runs the hand-off of this system ("windows", "darwin", "linux"). On any other system, or when a
    // hand-off fails even in its own mailto fallback, opens the mailto link and then asks the user to attach
    // the file by hand. A failure of that last mailto reaches the caller.
    static void open_default_email_client(const QString& to_email = QString(),
                                          const QString& subject = QString(), const QString& body = QString(),
                                          const QString& attachment_path = QString());

    // Each starts the system's mail program with the message and the attachment, or opens the mailto link
    // instead when there is no file to attach or the program cannot be started.
    static void _open_windows_email(const QString& to_email, const QString& subject, const QString& body,
                                    const QString& attachment_path);
    static void _open_macos_email(const QString& to_email, const QString& subject, const QString& body,
                                  const QString& attachment_path);
    static void _open_linux_email(const QString& to_email, const QString& subject, const QString& body,
                                  const QString& attachment_path);

    // Opens "mailto:" + recipient + "?subject=...&body=..." with the desktop's handler, unexamined.
    static void _open_mailto_fallback(const QString& to_email, const QString& subject, const QString& body);
};

// E-mailing and exporting a stored invoice, for the screens.
class InvoiceEmailManager {
public:
    explicit InvoiceEmailManager(DatabaseManager* db);

    // Writes the invoice's PDF, readable by the user alone, into the user's own folder inside the temporary
    // directory (core::private_folder) and hands the message with it to the e-mail
    // program. Non-empty `custom_email` and `custom_message` replace the recipient and the body. True once
    // handed over; false after an error box has been shown.
    bool email_invoice(int64_t invoice_id, const QString& custom_email = QString(),
                       const QString& custom_message = QString());

    // Writes the invoice's PDF to `output_path`, or to a path chosen in a save dialog when it is empty, and
    // returns the path written. Shows nothing; every failure throws StoreError("Failed to export PDF: ...").
    QString export_invoice_pdf(int64_t invoice_id, const QString& output_path = QString());

private:
    DatabaseManager* m_db;
    InvoicePDFGenerator m_pdf_generator;
};
