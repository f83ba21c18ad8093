/*
 * Looks for printers, runs the print dialog and hands finished PDF files to CUPS. Each Printing
 * method first asks installed() for a test override and, when there is one, answers from it
 * without touching the dialog or CUPS. The constructor of TestPrinting fills that single slot and
 * its destructor empties it, so the override lasts as long as the object.
 */
#include "platform/printing.h"

#include <QFile>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <cups/cups.h>

#include <stdexcept>
#include <sys/stat.h>

namespace platform {
namespace {

// Returns a reference to the pointer so that the constructor and destructor can assign through it.
TestPrinting*& installed() {
    static TestPrinting* current = nullptr;
    return current;
}

// lstat describes a symbolic link itself, not its target. The mask drops the file type: 0100600
// becomes 0600. A path that cannot be read gives 0.
unsigned mode_of(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return 0;
    }
    return static_cast<unsigned>(info.st_mode & 07777);
}

} // namespace

bool Printing::has_printer() {
    if (TestPrinting* test = installed()) {
        return test->printer_available;
    }
    // CUPS allocates the list, so it must be freed although just the count is used.
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    cupsFreeDests(count, dests);
    return count > 0;
}

std::optional<Printing::Choice> Printing::choose(QWidget* parent, const QString& title) {
    if (TestPrinting* test = installed()) {
        test->dialog_titles.push_back(title);
        if (test->choices.empty()) {
            throw std::logic_error("No print choice queued for '" + title.toStdString() + "'");
        }
        std::optional<Choice> choice = test->choices.front();
        test->choices.pop_front();
        return choice;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Print %1").arg(title));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    Choice choice;
    // Returns before the job is filled in: a choice with `file` set names no printer.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        choice.file = printer.outputFileName();
        return choice;
    }
    choice.job.printer = printer.printerName().toStdString();
    choice.job.copies = printer.copyCount();
    if (printer.printRange() == QPrinter::PageRange) {
        choice.job.first_page = printer.fromPage();
        choice.job.last_page = printer.toPage();
    }
    return choice;
}

QString Printing::submit(const core::PrintChoice& choice, const QString& title, const QString& pdf_path) {
    if (TestPrinting* test = installed()) {
        // Modes and contents are read now because the caller may remove the file after submit
        // returns. A job that `refusal` turns down is recorded too.
        TestPrinting::Job job{
            choice, title, pdf_path, {}, mode_of(pdf_path), mode_of(QFileInfo(pdf_path).absolutePath())};
        QFile file(pdf_path);
        if (file.open(QIODevice::ReadOnly)) {
            job.contents = file.readAll();
        }
        test->jobs.push_back(std::move(job));
        return test->refusal;
    }
    cups_option_t* options = nullptr;
    int count = 0;
    // cupsAddOption may move the array and returns the new count, so both are carried from call to
    // call.
    for (const auto& [name, value] : core::print_job_options(choice)) {
        count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
    }
    // The file is a PDF whatever its name says.
    count = cupsAddOption("document-format", "application/pdf", count, &options);
    // The temporary byte arrays live until the call ends, which keeps these pointers valid. A job
    // id of 0 means failure.
    const int job = cupsPrintFile(choice.printer.c_str(), QFile::encodeName(pdf_path).constData(),
                                  title.toUtf8().constData(), count, options);
    cupsFreeOptions(count, options);
    if (job == 0) {
        const char* reason = cupsLastErrorString();
        return reason != nullptr && *reason != '\0'
                   ? QString::fromUtf8(reason)
                   : QStringLiteral("The print system did not take the job.");
    }
    return QString();
}

// Throws before assigning, so the override installed first stays in place.
TestPrinting::TestPrinting() {
    if (installed() != nullptr) {
        throw std::logic_error("A TestPrinting is already installed");
    }
    installed() = this;
}

TestPrinting::~TestPrinting() {
    installed() = nullptr;
}

TestPrinting* TestPrinting::instance() {
    return installed();
}

} // namespace platform
