#include "pdf/invoice_pdf_generator.h"

#include "core/date.h"
#include "core/invoice_file_name.h"
#include "core/private_folder.h"
#include "database/database_manager.h"
#include "pdf/invoice_document.h"

#include <filesystem>
#include <map>
#include <optional>
#include <utility>

InvoicePDFGenerator::InvoicePDFGenerator(DatabaseManager* db, std::string temp_dir)
    : m_db(db), m_temp_dir(std::move(temp_dir)) {}

std::string InvoicePDFGenerator::generate_invoice_pdf(const Invoice& invoice_data,
                                                      const BillingEntity& billing_entity,
                                                      const std::vector<LineItem>& line_items,
                                                      const std::string& output_path,
                                                      pdf::FileAccess access) {
    // Unreadable settings must not cost the user the document: the engine then prints its fallback header.
    std::optional<std::map<std::string, std::string>> settings;
    try {
        if (m_db != nullptr) {
            settings = m_db->get_all_settings();
        }
    } catch (...) {
        settings.reset();
    }

    // An issued invoice shows the payer and practice it was issued with, not today's records.
    BillingEntity entity = billing_entity;
    if (m_db != nullptr && invoice_data.id != 0) {
        if (const std::optional<InvoiceCopy> copy = m_db->get_issued_copy(invoice_data.id)) {
            entity.name = copy->billing_entity_name.value_or(entity.name);
            entity.contact_person = copy->contact_person;
            entity.email = copy->email;
            entity.phone = copy->phone;
            entity.address = copy->address;
            entity.billing_address = copy->billing_address;
            entity.payment_terms = copy->payment_terms;
            if (settings) {
                const std::pair<const char*, const std::optional<std::string>*> company[] = {
                    {"company_name", &copy->company_name},
                    {"company_address", &copy->company_address},
                    {"company_phone", &copy->company_phone},
                    {"company_email", &copy->company_email}};
                for (const auto& [key, value] : company) {
                    if (*value) {
                        (*settings)[key] = **value;
                    } else {
                        settings->erase(key);
                    }
                }
            }
        }
    }

    std::string path = output_path;
    if (path.empty()) {
        // A copy in the shared temporary directory is this user's alone, as the e-mailed one.
        const std::string number =
            invoice_data.invoice_number.empty() ? "UNKNOWN" : invoice_data.invoice_number;
        path = (std::filesystem::path(core::private_folder(m_temp_dir)) /
                (core::invoice_base_name(number) + ".pdf"))
                   .string();
        access = pdf::FileAccess::OwnerOnly;
    }
    // The day the invoice was made, in the practice's zone, as its file name says; today when not stored.
    const core::Date invoice_date =
        core::created_at_day(invoice_data.created_at.value_or("")).value_or(core::today());
    pdf::write_invoice_pdf(invoice_data, entity, line_items, settings, invoice_date, path, access);
    return path;
}
