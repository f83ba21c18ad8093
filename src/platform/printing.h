#pragma once

#include "core/print_job.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

class QWidget;

namespace platform {

// The print system. What is printed is a finished PDF file: nothing is drawn a second time.
class Printing {
public:
    // Whether at least one printer is set up on this computer.
    static bool has_printer();
    // The system print dialog (printer, copies, page range) for a document called `title`; no value when
    // the user cancelled. A choice with an empty printer and a non-empty `file` means "print to file".
    struct Choice {
        core::PrintChoice job;
        QString file;
    };
    static std::optional<Choice> choose(QWidget* parent, const QString& title);
    // Hands the PDF at `pdf_path` to the print system as one job named `title`. Returns the print system's
    // reason when it refused the job, an empty text once it has taken the file (it keeps a copy: the file
    // may be removed right after).
    static QString submit(const core::PrintChoice& choice, const QString& title, const QString& pdf_path);
};

// Test override of the print seam. While installed, no dialog is shown and nothing reaches the print
// system: choices come from the queue (a dialog with no queued choice throws std::logic_error so the test
// fails instead of hanging) and every job handed over is recorded with the file as it was then.
class TestPrinting {
public:
    TestPrinting();
    ~TestPrinting();
    TestPrinting(const TestPrinting&) = delete;
    TestPrinting& operator=(const TestPrinting&) = delete;

    static TestPrinting* instance();

    bool printer_available = true;
    std::deque<std::optional<Printing::Choice>> choices; // no value = the dialog was cancelled
    std::vector<QString> dialog_titles;
    QString refusal; // not empty: submit refuses every job with this reason

    struct Job {
        core::PrintChoice choice;
        QString title;
        QString file;
        QByteArray contents;
        unsigned file_mode = 0;   // permission bits of the file handed over
        unsigned folder_mode = 0; // and of its folder
    };
    std::vector<Job> jobs;
};

} // namespace platform
