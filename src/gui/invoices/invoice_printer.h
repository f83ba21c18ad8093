#pragma once

#include "database/models.h"
#include "pdf/invoice_pdf_generator.h"

#include <QString>

#include <vector>

class DatabaseManager;
class QWidget;

// Printing one invoice: the system print dialog, then the invoice's PDF, written as the PDF export writes
// it, handed to the print system under the invoice number. The PDF goes to the user's own folder in the
// temporary directory, readable by the user alone, and is removed once the print system has it.
// Every outcome is shown in a box.
class InvoicePrinter {
public:
    explicit InvoicePrinter(DatabaseManager* db);

    // True once the print system took the job (or, printing to a file, the file was written); false when
    // there is no printer, the user cancelled or the job failed.
    bool print(QWidget* parent, const Invoice& invoice, const BillingEntity& entity,
               const std::vector<LineItem>& items);

private:
    DatabaseManager* m_db;
    InvoicePDFGenerator m_pdf_generator;
};
