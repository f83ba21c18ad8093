/*
 * Prints an invoice by writing it as a PDF and passing that file to the print system. After the
 * print dialog the way splits: a chosen file name gets the PDF directly and the job ends there,
 * while a printer gets a temporary copy that is deleted again after submission. The invoice, the
 * entity and the lines come from the caller and are not read from the store here. Failures while
 * writing or submitting end in one handler, which shows them and returns false.
 */
#include "gui/invoices/invoice_printer.h"

#include "core/invoice_file_name.h"
#include "core/private_folder.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"
#include "platform/printing.h"

#include <QDir>
#include <QFile>

#include <exception>

namespace {

using gui::qs;

} // namespace

InvoicePrinter::InvoicePrinter(DatabaseManager* db)
    : m_db(db), m_pdf_generator(db, platform::Desktop::temp_dir().toStdString()) {}

bool InvoicePrinter::print(QWidget* parent, const Invoice& invoice, const BillingEntity& entity,
                           const std::vector<LineItem>& items) {
    // Asked first, so the user is not led through a print dialog that has no printer to offer.
    if (!platform::Printing::has_printer()) {
        platform::Dialogs::error(parent, "Print", "No printer is set up on this computer.");
        return false;
    }
    const QString number = qs(invoice.invoice_number);
    const std::optional<platform::Printing::Choice> choice = platform::Printing::choose(parent, number);
    // Cancelling is the user's own choice, so it ends without a box.
    if (!choice) {
        return false;
    }
    try {
        // A file name in the choice means printing to a file: the PDF is the result itself, so it
        // stays where it is and needs neither the private folder nor a job.
        if (!choice->file.isEmpty()) {
            const QString written =
                qs(m_pdf_generator.generate_invoice_pdf(invoice, entity, items, choice->file.toStdString()));
            platform::Dialogs::information(
                parent, "Print",
                QStringLiteral("Invoice %1 was printed to the file:\n\n%2").arg(number, written));
            return true;
        }
        // The copy holds client names: the user's own folder, readable by the user alone, and gone again
        // as soon as the print system has taken it.
        const QString path =
            QDir(qs(core::private_folder(platform::Desktop::temp_dir().toStdString())))
                .filePath(qs(core::invoice_base_name(
                                 invoice.invoice_number.empty() ? "UNKNOWN" : invoice.invoice_number) +
                             "_print.pdf"));
        m_pdf_generator.generate_invoice_pdf(invoice, entity, items, path.toStdString(),
                                             pdf::FileAccess::OwnerOnly);
        // An empty answer means the job was accepted; otherwise it holds the reason shown to the
        // user.
        const QString refusal = platform::Printing::submit(choice->job, number, path);
        // Deleted before the answer is looked at, so an accepted and a refused job both leave no
        // copy behind. submit() must therefore be done with the file when it returns.
        QFile::remove(path);
        if (!refusal.isEmpty()) {
            platform::Dialogs::error(
                parent, "Print Error",
                QStringLiteral("The printer did not accept invoice %1:\n\n%2").arg(number, refusal));
            return false;
        }
        platform::Dialogs::information(
            parent, "Print",
            QStringLiteral("Invoice %1 was sent to the printer %2.").arg(number, qs(choice->job.printer)));
        return true;
    } catch (const std::exception& e) {
        platform::Dialogs::error(
            parent, "Print Error",
            QStringLiteral("Failed to print invoice:\n\n%1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}
