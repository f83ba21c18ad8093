#pragma once

#include "database/models.h"
#include "pdf/atomic_file.h"

#include <string>
#include <vector>

class DatabaseManager;

// Writes the PDF of one stored invoice through the document engine, headed by the company details from
// the store. Shows nothing; failures reach the caller.
class InvoicePDFGenerator {
public:
    // `temp_dir` is where a document without an output path goes (inside the user's own folder there).
    InvoicePDFGenerator(DatabaseManager* db, std::string temp_dir);

    // Writes the document and returns its path. An empty `output_path` means the user's own folder in the
    // temporary directory (core::private_folder) under "Invoice_" + number + ".pdf" (slashes and backslashes
    // in the number as "_", "UNKNOWN" for no number), readable by the user alone.
    // An invoice stored as issued (not Draft) is drawn with the payer and practice details of its kept copy
    // instead of `billing_entity` and today's settings; its line items come as read (the store reads them
    // from the copy too). Settings that cannot be read give the document's fallback header; every other
    // failure throws.
    // `access` says who may read the file written.
    std::string generate_invoice_pdf(const Invoice& invoice_data, const BillingEntity& billing_entity,
                                     const std::vector<LineItem>& line_items,
                                     const std::string& output_path = "",
                                     pdf::FileAccess access = pdf::FileAccess::Usual);

private:
    DatabaseManager* m_db;
    std::string m_temp_dir;
};
