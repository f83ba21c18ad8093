#pragma once

#include "pdf/invoice_pdf_generator.h"

#include <QString>

#include <cstdint>

class DatabaseManager;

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
