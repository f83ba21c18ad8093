// Printing through a real print system: a private CUPS daemon with a virtual PDF printer, started by the
// test and stopped after it. Where the daemon or the printer's driver is missing the test is skipped and
// says why.
#include "core/date.h"
#include "pdf/invoice_document.h"
#include "platform/printing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const CUPSD = "/usr/sbin/cupsd";
const char* const BACKEND = "/usr/lib/cups/backend/cups-pdf";
const char* const PPD = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
const char* const PRINTER = "VarnabyPDF";

// Forks and runs args[0] with both output streams sent to the given file, and returns at once with
// the child's pid. The caller owns that child and has to wait for it, as run and TearDown do.
pid_t start(const std::vector<std::string>& args, const std::string& output) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, and 127 makes run return false.
        _exit(127);
    }
    return pid;
}

// Runs a program to its end; true when it exited with 0.
bool run(const std::vector<std::string>& args, const std::string& output) {
    const pid_t pid = start(args, output);
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal has no exit status, so WIFEXITED is asked first and such an end
    // counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string read_all(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Polls the condition every 200 ms on the steady clock, which changes to the system time do not
// move. The limit is checked between polls only, so a slow condition can run past it.
template <typename Condition> bool wait_for(Condition done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // One last look, for a condition that came true during the final sleep.
    return done();
}

// gtest calls TearDown even when SetUp skips or fails, so m_dir, m_daemon and m_printed start with
// values that tell TearDown there is nothing to undo.
class CupsPrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* needed : {CUPSD, BACKEND, PPD}) {
            if (!fs::exists(needed)) {
                GTEST_SKIP() << "no print system to test against: " << needed
                             << " is missing (packages cups-daemon and printer-driver-cups-pdf)";
            }
        }
        std::string pattern = "/tmp/varnaby-cups-XXXXXX";
        // mkdtemp replaces the X's in pattern itself, and m_dir is set only after it worked, so
        // TearDown never removes a folder that was not made here.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        // mkdtemp creates the folder as 0700; this widens it to 0755 so that processes under
        // another user can enter it.
        fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        for (const char* sub : {"spool/tmp", "cache", "state", "log"}) {
            fs::create_directories(m_dir / sub);
        }
        m_socket = (m_dir / "cups.sock").string();
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before the daemon reads it.
        std::ofstream(m_dir / "cupsd.conf") << "Listen " << m_socket << "\nLogLevel warn\nWebInterface No\n"
                                            << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
        std::ofstream(m_dir / "cups-files.conf")
            << "ServerRoot " << m_dir.string() << "\nRequestRoot " << (m_dir / "spool").string()
            << "\nCacheDir " << (m_dir / "cache").string() << "\nStateDir " << (m_dir / "state").string()
            << "\nTempDir " << (m_dir / "spool/tmp").string() << "\nErrorLog "
            << (m_dir / "log/error_log").string() << "\nAccessLog " << (m_dir / "log/access_log").string()
            << "\nPageLog " << (m_dir / "log/page_log").string()
            << "\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n";
        // -f keeps cupsd in the foreground: the pid stored here is then the daemon itself, which
        // TearDown can signal and wait for.
        m_daemon = start(
            {CUPSD, "-f", "-c", (m_dir / "cupsd.conf").string(), "-s", (m_dir / "cups-files.conf").string()},
            (m_dir / "cupsd.out").string());
        if (!wait_for([&] { return fs::exists(m_socket); }, std::chrono::seconds(15))) {
            GTEST_SKIP() << "the CUPS daemon cannot run here: " << read_all(m_dir / "cupsd.out")
                         << read_all(m_dir / "log/error_log");
        }
        // The program's print calls reach this daemon only.
        setenv("CUPS_SERVER", m_socket.c_str(), 1);
    }

    void TearDown() override {
        // The check matters: kill with pid -1 would signal every process this user may signal.
        if (m_daemon > 0) {
            kill(m_daemon, SIGTERM);
            waitpid(m_daemon, nullptr, 0);
        }
        unsetenv("CUPS_SERVER");
        if (!m_printed.empty()) {
            std::error_code ignored;
            fs::remove(m_printed, ignored);
        }
        // After the wait above the daemon no longer writes here. The error_code overload keeps a
        // failed removal from throwing.
        if (!m_dir.empty()) {
            std::error_code ignored;
            fs::remove_all(m_dir, ignored);
        }
    }

    fs::path m_dir;
    std::string m_socket;
    pid_t m_daemon = -1;
    fs::path m_printed; // the driver's output, removed after the test
};

TEST_F(CupsPrintTest, VirtualPdfPrinterPrintsTheInvoicesWords) {
    EXPECT_FALSE(platform::Printing::has_printer());
    // lpadmin inherits CUPS_SERVER and so adds the queue to the private daemon; -E after -p
    // enables it and lets it accept jobs.
    ASSERT_TRUE(run({"/usr/sbin/lpadmin", "-p", PRINTER, "-v", "cups-pdf:/", "-P", PPD, "-E"},
                    (m_dir / "lpadmin.out").string()))
        << read_all(m_dir / "lpadmin.out");
    EXPECT_TRUE(platform::Printing::has_printer());

    // The process id sets this run's output apart from files left in the same folder: pid 4321
    // gives VN-P4321.
    const std::string number = "VN-P" + std::to_string(getpid());
    Invoice invoice;
    invoice.invoice_number = number;
    invoice.billing_week_start = "2024-03-03";
    invoice.billing_week_end = "2024-03-09";
    invoice.total_amount = 80.0;
    BillingEntity entity;
    entity.name = "Riverside County";
    LineItem item;
    item.service_date = "2024-03-04";
    item.client_name = "Marisol Quintero";
    item.billing_code = "H0038";
    item.hours = 2;
    item.rate = 40;
    item.line_total = 80;
    const std::string pdf = (m_dir / "invoice.pdf").string();
    pdf::write_invoice_pdf(invoice, entity, {item}, std::nullopt, core::Date{2024, 3, 5}, pdf);

    // The driver writes into the printing user's own folder, under the job's title.
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    const fs::path out_dir = fs::path(user->pw_dir) / "PDF";
    core::PrintChoice choice;
    choice.printer = PRINTER;
    // An empty string means the job was accepted; a refusal returns its reason.
    EXPECT_EQ(platform::Printing::submit(choice, QString::fromStdString(number), QString::fromStdString(pdf)),
              QString());
    // A reference to the fixture's member, so TearDown removes the file even when a later
    // assertion ends the test.
    fs::path& printed = m_printed;
    const bool done = wait_for(
        [&] {
            std::error_code error;
            // While the folder does not exist the error overload yields an empty range, and
            // polling goes on.
            for (const auto& entry : fs::directory_iterator(out_dir, error)) {
                if (entry.path().filename().string().rfind(number, 0) == 0) {
                    printed = entry.path();
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(90));
    ASSERT_TRUE(done) << "no output in " << out_dir << ": " << read_all(m_dir / "log/error_log");
    // The driver writes the file in place: it reads as a PDF once it is whole.
    const std::string text_path = (m_dir / "printed.txt").string();
    const bool readable = wait_for(
        [&] {
            return run({"/usr/bin/pdftotext", printed.string(), text_path},
                       (m_dir / "pdftotext.out").string());
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(readable) << read_all(m_dir / "pdftotext.out");
    const std::string text = read_all(text_path);
    // 2 hours at 40 make the 80 that the page shows as $80.00.
    for (const std::string& word :
         {number, std::string("Riverside County"), std::string("Marisol Quintero"), std::string("$80.00")}) {
        EXPECT_NE(text.find(word), std::string::npos) << word << " not in:\n" << text;
    }

    // A job for a printer that is not there is refused, with the print system's reason.
    choice.printer = "NoSuchPrinter";
    const QString refusal =
        platform::Printing::submit(choice, QString::fromStdString(number), QString::fromStdString(pdf));
    EXPECT_FALSE(refusal.isEmpty());
}

} // namespace
