/*
 * Exercises the mailing and PDF export of invoices end to end, with a real database and real files
 * in a temporary directory and a test desktop in place of the user's system. That desktop plays
 * both sides: a test first sets the system name, which launches succeed and what the dialogs
 * answer, then calls the code and reads back the programs started, links opened and boxes shown.
 * The hand-off tests call the mail handler directly; the others go through the manager or the PDF
 * generator. Fixtures are rebuilt before every test function and data row, so no database row or
 * recorded launch carries over. Printed text is read with the external tool pdftotext, which must
 * be installed.
 */
#include "gui/invoices/invoice_email_manager.h"
#include "platform/email_handler.h"

#include "core/errors.h"
#include "core/mail.h"
#include "core/private_folder.h"
#include "database/database_manager.h"
#include "platform/desktop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

// Qt Test keeps table values in the meta-type system, so this type must be declared before it can
// be a column in hand_off_data.
Q_DECLARE_METATYPE(HandOff)

namespace {

const QString TO = "billing@acme.org";
const QString SUBJECT = "Invoice VN-0001 - Acme Health";
// The newline, comma, dollar sign, quotes and non-ASCII letter are there to stress quoting and
// encoding on every route the body can take.
const QString BODY = QString::fromUtf8("Dear Acme,\nTotal: $70.00, thanks 'Ü'");
// Everything outside the unreserved characters is percent-encoded as UTF-8, so the newline becomes
// %0A and Ü, two bytes long, becomes %C3%9C. The address keeps its literal @.
const QString MAILTO = "mailto:billing@acme.org?subject=Invoice%20VN-0001%20-%20Acme%20Health"
                       "&body=Dear%20Acme%2C%0ATotal%3A%20%2470.00%2C%20thanks%20%27%C3%9C%27";

// Turns a thrown StoreError into its text, so a test can compare the message directly. When
// nothing is thrown the marker text comes back, and the comparison then fails with a readable
// reason. Exceptions of other types pass through.
QString failure_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const StoreError& e) {
        return QString::fromUtf8(e.what());
    }
    return "(no failure)";
}

// Permission bits of what stands at `path`, not following a link; 0 when nothing does.
unsigned mode_of(const QString& path) {
    struct stat st {};
    // The mask drops the file type but keeps the setuid, setgid and sticky bits. A directory with
    // st_mode 040700 gives 0700, and a stray sticky bit would make a comparison with 0700 fail.
    return ::lstat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Gives the text of a PDF as pdftotext prints it; -layout keeps labels and values side by side,
// and "-" sends the result to standard output. A tool that is absent, slow or failing gives a
// marker text instead. That marker also satisfies a check that some word is absent, so pair such a
// check with one for a word that must be present.
QString pdf_text(const QString& path) {
    QProcess process;
    process.start("pdftotext", {"-layout", path, "-"});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return "(pdftotext failed)";
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// Qt Test runs the private slots as tests, except init and cleanup, which wrap each test function
// and each data row, and hand_off_data, which supplies the rows for hand_off. The plain private
// functions are helpers and are not run on their own.
class EmailPdfHandlerTest : public QObject {
    Q_OBJECT

private:
    // Declared first so that it is destroyed last: the database file lies inside this directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DatabaseManager> m_db;
    // The code under test is not handed this object, yet its effects are recorded here, so it has
    // to be alive whenever that code runs.
    std::unique_ptr<platform::TestDesktop> m_desktop;
    // Plays the system's temporary folder; the per-user private folder for mailed PDFs is expected
    // directly beneath it.
    QString m_temp;
    int64_t m_user_id = 0;
    int64_t m_entity_id = 0;
    int64_t m_invoice_id = 0;

    // Stores a Draft invoice with one line item and returns its id. The number is also worked into
    // the client, code and location names, so a test can create several invoices without reusing a
    // name. It reads m_user_id, so the user must exist first.
    int64_t create_invoice(const std::string& number, int64_t entity_id) {
        const int64_t client = m_db->create_client("Jordan " + number);
        const int64_t code = m_db->create_billing_code("T-" + number, "Test service", 40.0);
        const int64_t location = m_db->create_location("Springfield " + number, "TX", 10.0);
        InvoiceData data;
        data.invoice_number = number;
        data.user_id = m_user_id;
        data.billing_entity_id = entity_id;
        data.billing_week_start = "2024-03-03";
        data.billing_week_end = "2024-03-09";
        // The figures agree with each other: 1.5 hours at 40.00 make the line total and subtotal
        // of 60.00, and the fee of 10.00 brings the total to the 70.00 that the tests look for.
        data.subtotal = 60.0;
        data.out_of_area_total = 10.0;
        data.total_amount = 70.0;
        data.status = "Draft";
        LineItemData item;
        item.client_id = client;
        item.billing_code_id = code;
        item.location_id = location;
        item.service_date = "2024-03-04";
        item.service_location = "Community";
        item.hours = 1.5;
        item.rate = 40.0;
        item.out_of_area_fee = 10.0;
        item.line_total = 60.0;
        const int64_t id = m_db->create_invoice(data, {item});
        // The creation time is fixed because the file name carries its date: 2024-03-05 appears as
        // 03052024 in the expected names.
        m_db->execute_query("UPDATE invoices SET created_at = ? WHERE id = ?",
                            {std::string("2024-03-05 14:22:10"), id});
        return id;
    }

    // Points the main invoice at a payer id that does not exist. Foreign key checks are turned off
    // first, since they could refuse the update, and they stay off for this connection, so call it
    // after the steps that need an intact invoice.
    void lose_billing_entity() {
        m_db->execute_query("PRAGMA foreign_keys = OFF");
        m_db->execute_query("UPDATE invoices SET billing_entity_id = ? WHERE id = ?",
                            {int64_t{9999}, m_invoice_id});
    }

private slots:
    // The order matters: the directory comes before the database file in it, the tables before any
    // row, and the user and payer before the invoice that refers to them. A failed check here
    // makes Qt Test skip the test function.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = std::make_unique<DatabaseManager>(m_dir->filePath("varnaby.db").toStdString());
        m_db->create_tables();
        // This name is expected in the signature of the message and in the heading of the PDF.
        m_db->set_setting("company_name", "Riverside Counseling");
        m_desktop = std::make_unique<platform::TestDesktop>();
        m_temp = m_dir->filePath("tmp");
        QVERIFY(QDir().mkpath(m_temp));
        m_desktop->temp = m_temp;
        m_user_id = m_db->create_user("Pat Lee", "pat@example.org", "Peer Support", 25.0);
        m_entity_id = m_db->create_billing_entity("Acme Health", "Dana", "billing@acme.org");
        m_invoice_id = create_invoice("VN-0001", m_entity_id);
    }

    // Releases in reverse order of creation, so the database is gone before its directory is
    // deleted.
    void cleanup() {
        m_desktop.reset();
        m_db.reset();
        m_dir.reset();
    }

    // The hand-off frame on every system: program and arguments, mailto fallback, the box shown, the
    // result reported.
    void hand_off_data() {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("attachment"); // "file", "missing" (a path without a file) or "none"
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("link_opens");
        QTest::addColumn<QString>("program"); // the program tried, empty for none
        QTest::addColumn<bool>("mailto");
        QTest::addColumn<QString>("box"); // the one box's title, empty for none
        QTest::addColumn<HandOff>("result");

        // Six cases for each of three systems give 18 rows, and the four for an unlisted system
        // below make 22. The program column is filled just where a file exists to attach, because
        // without one the link is used straight away.
        for (const auto& [os, program] : {std::pair{"windows", "outlook"}, std::pair{"darwin", "osascript"},
                                          std::pair{"linux", "thunderbird"}}) {
            QTest::addRow("%s attached", os)
                << os << "file" << true << true << program << false << "" << HandOff::MailProgram;
            // A path was given but no file stands there: no program is tried, and the user is
            // still told which file to attach by hand.
            QTest::addRow("%s file missing", os) << os << "missing" << true << true << "" << true
                                                 << "Manual Attachment" << HandOff::MailLink;
            QTest::addRow("%s no attachment", os)
                << os << "none" << true << true << "" << true << "" << HandOff::MailLink;
            // The program is tried and fails, so both the launch attempt and the link are
            // expected, with a box because a mailto link here carries no attachment.
            QTest::addRow("%s cannot start", os) << os << "file" << false << true << program << true
                                                 << "Manual Attachment" << HandOff::MailLink;
            QTest::addRow("%s nothing opens", os)
                << os << "file" << false << false << program << true << "No Mail Program" << HandOff::Nothing;
            QTest::addRow("%s nothing opens, no attachment", os)
                << os << "none" << false << false << "" << true << "No Mail Program" << HandOff::Nothing;
        }
        // Programs could start here, but none is known for this system, so the link is used even
        // though the file exists.
        QTest::addRow("other system")
            << "freebsd"
            << "file" << true << true << "" << true << "Manual Attachment" << HandOff::MailLink;
        QTest::addRow("other system, file missing")
            << "freebsd"
            << "missing" << true << true << "" << true << "Manual Attachment" << HandOff::MailLink;
        QTest::addRow("other system, no attachment")
            << "freebsd"
            << "none" << true << true << "" << true << "" << HandOff::MailLink;
        QTest::addRow("other system, no link")
            << "freebsd"
            << "file" << true << false << "" << true << "No Mail Program" << HandOff::Nothing;
    }

    void hand_off() {
        QFETCH(QString, os);
        QFETCH(QString, attachment);
        QFETCH(bool, starts);
        QFETCH(bool, link_opens);
        QFETCH(QString, program);
        QFETCH(bool, mailto);
        QFETCH(QString, box);
        QFETCH(HandOff, result);

        m_desktop->os = os;
        m_desktop->program_starts = starts;
        m_desktop->url_opens = link_opens;
        // A name with a comma, quotes and a blank: none of them may split or end an argument.
        const QString path = m_temp + "/Invoice, 'VN-0001' \"x\".pdf";
        // For "missing" the path is passed on without a file being created, while "none" passes an
        // empty path.
        if (attachment == "file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("%PDF-1.4\n");
        }
        const QString given = attachment == "none" ? QString() : path;
        // With a file at hand the box is a question whether to show its folder, so an answer must
        // be queued. No keeps the folder from being opened, which leaves the mailto link as the
        // sole recorded link.
        if (box == "No Mail Program" && attachment == "file") {
            m_desktop->answers.push_back(platform::Answer::No);
        }

        QCOMPARE(EmailHandler::open_default_email_client(TO, SUBJECT, BODY, given), result);

        if (program.isEmpty()) {
            QVERIFY(m_desktop->started.empty());
        } else {
            QCOMPARE(m_desktop->started.size(), size_t{1});
            QCOMPARE(m_desktop->started[0].program, program);
            QStringList expected;
            if (os == "windows") {
                expected = {"/c", "ipm.note", "/m", TO, "/s", SUBJECT, "/body", BODY, "/a", path};
            } else if (os == "darwin") {
                // The values after "--" are separate arguments to the script and not part of its
                // text, so quotes in the body cannot change what the script does. Their order is
                // subject, body, recipient, path.
                expected = {"-e", QString::fromStdString(std::string(core::MAIL_COMPOSE_SCRIPT)),
                            "--", SUBJECT,
                            BODY, TO,
                            path};
            } else {
                // The whole message travels in one argument. The expected value comes from the
                // same core function, so this checks what is passed to it and not the format it
                // produces.
                expected = {"-compose", QString::fromStdString(core::thunderbird_compose_value(
                                            TO.toStdString(), SUBJECT.toStdString(), BODY.toStdString(),
                                            path.toStdString()))};
            }
            QCOMPARE(m_desktop->started[0].arguments, expected);
        }
        // Compares the whole list, so a second link or an unexpected one fails too.
        QCOMPARE(m_desktop->opened_urls, mailto ? std::vector<QString>{MAILTO} : std::vector<QString>{});
        if (box.isEmpty()) {
            QVERIFY(m_desktop->boxes.empty());
            return;
        }
        QCOMPARE(m_desktop->boxes.size(), size_t{1});
        QCOMPARE(m_desktop->boxes[0].title, box);
        // The same box serves a file that exists and one that does not; its text names the path
        // either way.
        if (box == "Manual Attachment") {
            QCOMPARE(m_desktop->boxes[0].kind, platform::BoxKind::Information);
            QCOMPARE(m_desktop->boxes[0].text, "Please manually attach the invoice PDF:\n" + path);
        } else if (attachment == "file") {
            QCOMPARE(m_desktop->boxes[0].kind, platform::BoxKind::YesNo);
            QCOMPARE(m_desktop->boxes[0].text,
                     "No mail program could be opened. The PDF is at " + path + ".\n\nShow the folder?");
        } else {
            QCOMPARE(m_desktop->boxes[0].kind, platform::BoxKind::Error);
            QCOMPARE(m_desktop->boxes[0].text, QString("No mail program could be opened."));
        }
    }

    // Nothing opened: a Yes shows the folder that holds the PDF.
    void nothing_opened_offers_the_folder() {
        m_desktop->program_starts = false;
        m_desktop->url_opens = false;
        const QString path = m_temp + "/Invoice_VN-0001.pdf";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        m_desktop->answers.push_back(platform::Answer::Yes);
        // Showing the folder does not count as a hand-off: the result stays Nothing even after a
        // Yes.
        QCOMPARE(EmailHandler::open_default_email_client(TO, SUBJECT, BODY, path), HandOff::Nothing);
        // The order is part of the check: the mail link is tried first, and the folder follows
        // after the answer.
        QCOMPARE(m_desktop->opened_urls,
                 (std::vector<QString>{
                     MAILTO, QUrl::fromLocalFile(QFileInfo(m_temp).absoluteFilePath()).toString()}));
        QCOMPARE(m_desktop->boxes.size(), size_t{1});
    }

    // The Linux hand-off names the attachment by its absolute path, whatever form the caller gave.
    void linux_attachment_is_absolute() {
        m_desktop->os = "linux";
        QFile file(m_temp + "/rel.pdf");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The working directory belongs to the whole process. It is put back before the
        // comparisons, because a failing one returns at once and would leave later tests in a
        // directory that gets deleted.
        const QString old_dir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_temp));
        EmailHandler::open_default_email_client(TO, SUBJECT, BODY, "rel.pdf");
        QDir::setCurrent(old_dir);
        QCOMPARE(m_desktop->started.size(), size_t{1});
        const std::string absolute = QFileInfo(m_temp + "/rel.pdf").absoluteFilePath().toStdString();
        QCOMPARE(m_desktop->started[0].arguments.at(1),
                 QString::fromStdString(core::thunderbird_compose_value(
                     TO.toStdString(), SUBJECT.toStdString(), BODY.toStdString(), absolute)));
    }

    void email_writes_dated_pdf_and_hands_it_over() {
        // The Windows form passes recipient, subject, body and path as separate arguments, so each
        // can be compared by itself. The mail tests below choose it for the same reason.
        m_desktop->os = "windows";
        InvoiceEmailManager manager(m_db.get());
        QCOMPARE(manager.email_invoice(m_invoice_id), HandOff::MailProgram);

        // The folder name ends in the effective user id, which keeps the folders of different
        // users apart in a shared temporary folder.
        const QString folder = m_temp + QString("/varnaby-%1").arg(::geteuid());
        const QString pdf = folder + "/Invoice_VN-0001_03052024.pdf";
        // Folder and file are open to their owner alone, as the PDF holds client and payment
        // details.
        QCOMPARE(mode_of(folder), 0700u);
        QCOMPARE(mode_of(pdf), 0600u);
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(5) == "%PDF-");
        // The Draft goes out as the Sent invoice it becomes.
        const QString printed = pdf_text(pdf);
        QVERIFY2(printed.contains(QRegularExpression("Status:\\s+Sent")) && !printed.contains("Draft"),
                 qPrintable(printed));
        QVERIFY(m_desktop->boxes.empty());
        QCOMPARE(m_desktop->started.size(), size_t{1});
        // The list fixes the positions that other tests rely on: 3 is the recipient, 5 the
        // subject, 7 the body and 9 the PDF path.
        const QStringList expected = {
            "/c",
            "ipm.note",
            "/m",
            "billing@acme.org",
            "/s",
            "Invoice VN-0001 - Acme Health",
            "/body",
            "Dear Acme Health,\n\nPlease find attached invoice VN-0001 for services provided during the "
            "billing "
            "period 2024-03-03 to 2024-03-09.\n\nInvoice Details:\n- Invoice Number: VN-0001\n"
            "- Total Amount: $70.00\n- Status: Sent\n\nPayment is due within 30 days of invoice date.\n\n"
            "Thank you for your business!\n\nBest regards,\nRiverside Counseling\n",
            "/a",
            pdf};
        QCOMPARE(m_desktop->started[0].arguments, expected);
    }

    void email_recipient_and_body_choices() {
        m_desktop->os = "windows";
        InvoiceEmailManager manager(m_db.get());

        // A recipient and body given by the caller replace the payer's address and the standard
        // letter.
        QCOMPARE(manager.email_invoice(m_invoice_id, "other@x.org", QString::fromUtf8("Hallo, Grüße")),
                 HandOff::MailProgram);
        QCOMPARE(m_desktop->started.at(0).arguments.at(3), QString("other@x.org"));
        QCOMPARE(m_desktop->started.at(0).arguments.at(7), QString::fromUtf8("Hallo, Grüße"));

        // No e-mail address on the payer and an empty company name.
        const int64_t bare_entity = m_db->create_billing_entity("Bare Payer");
        const int64_t invoice = create_invoice("VN-0002", bare_entity);
        m_db->set_setting("company_name", "");
        QCOMPARE(manager.email_invoice(invoice), HandOff::MailProgram);
        // The empty recipient still takes its place in the list; were it left out, the subject and
        // body would move and the next two checks would read the wrong entries.
        QCOMPARE(m_desktop->started.at(1).arguments.at(3), QString());
        QCOMPARE(m_desktop->started.at(1).arguments.at(5), QString("Invoice VN-0002 - Bare Payer"));
        // An empty company name is treated like an absent one, and the signature falls back to the
        // default name.
        QVERIFY(m_desktop->started.at(1).arguments.at(7).endsWith("Best regards,\nVarnaby\n"));
        QVERIFY(m_desktop->boxes.empty());
    }

    // Runs three failures in a row: unknown invoice, lost payer, and a temporary folder that
    // cannot be used. Each must give NotPrepared and exactly one box, and none may start a program
    // or open a link.
    void email_failures_show_a_box() {
        InvoiceEmailManager manager(m_db.get());
        QCOMPARE(manager.email_invoice(9999), HandOff::NotPrepared);

        lose_billing_entity();
        QCOMPARE(manager.email_invoice(m_invoice_id), HandOff::NotPrepared);

        m_desktop->temp = m_dir->filePath("no/such/folder");
        // The first invoice has lost its payer by now and would stop at that error, so reaching
        // the folder step takes a fresh invoice with a valid payer.
        const int64_t unwritable = create_invoice("VN-0003", m_entity_id);
        QCOMPARE(manager.email_invoice(unwritable), HandOff::NotPrepared);

        QCOMPARE(m_desktop->boxes.size(), size_t{3});
        QCOMPARE(m_desktop->boxes[0].kind, platform::BoxKind::Error);
        QCOMPARE(m_desktop->boxes[0].title, QString("Error"));
        QCOMPARE(m_desktop->boxes[0].text, QString("Invoice not found!"));
        QCOMPARE(m_desktop->boxes[1].title, QString("Error"));
        QCOMPARE(m_desktop->boxes[1].text, QString("Billing entity not found!"));
        QCOMPARE(m_desktop->boxes[2].kind, platform::BoxKind::Error);
        QCOMPARE(m_desktop->boxes[2].title, QString("Email Error"));
        QVERIFY(m_desktop->boxes[2].text.startsWith("Failed to prepare email:\n\n"));
        // Only the presence of a reason after the heading is checked, not its wording.
        QVERIFY(m_desktop->boxes[2].text.size() > QString("Failed to prepare email:\n\n").size());
        QVERIFY(m_desktop->started.empty());
        QVERIFY(m_desktop->opened_urls.empty());
    }

    // The private folder's name is predictable, so something else may already stand there. Both
    // cases must end in a refusal that neither writes into what was found nor changes it.
    void email_refuses_a_planted_folder_and_leaves_it_alone() {
        m_desktop->os = "windows";
        InvoiceEmailManager manager(m_db.get());
        const QString folder = m_temp + QString("/varnaby-%1").arg(::geteuid());
        const QString elsewhere = m_dir->filePath("elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));

        // A link to a folder of the attacker's choosing.
        QVERIFY(QFile::link(elsewhere, folder));
        QCOMPARE(manager.email_invoice(m_invoice_id), HandOff::NotPrepared);
        QCOMPARE(QFileInfo(folder).symLinkTarget(), elsewhere);
        // An empty target shows that nothing was written through the link.
        QVERIFY(QDir(elsewhere).isEmpty());

        // A folder of another user ("nobody"), left with its owner, mode and contents.
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkdir(folder));
        // With mode 0777 the permission bits would let anyone write here, so the refusal has to
        // come from a check of the folder itself.
        QVERIFY(::chmod(folder.toLocal8Bit().constData(), 0777) == 0);
        // Giving a folder to another user normally needs root rights; without them this check
        // fails and the test ends here.
        QVERIFY(::chown(folder.toLocal8Bit().constData(), 65534, 65534) == 0);
        QCOMPARE(manager.email_invoice(m_invoice_id), HandOff::NotPrepared);
        struct stat st {};
        QVERIFY(::lstat(folder.toLocal8Bit().constData(), &st) == 0);
        QCOMPARE(st.st_uid, uid_t{65534});
        // The mode must still be 0777: tightening it would already be a change to somebody else's
        // folder.
        QCOMPARE(mode_of(folder), 0777u);
        QVERIFY(QDir(folder).isEmpty());

        QCOMPARE(m_desktop->boxes.size(), size_t{2});
        for (const auto& box : m_desktop->boxes) {
            QCOMPARE(box.title, QString("Email Error"));
            QVERIFY2(
                box.text.startsWith("Failed to prepare email:\n\nFailed to use private folder '" + folder),
                qPrintable(box.text));
        }
        QVERIFY(m_desktop->started.empty());
        QVERIFY(m_desktop->opened_urls.empty());
    }

    void export_to_a_given_or_chosen_path() {
        InvoiceEmailManager manager(m_db.get());

        const QString given = m_dir->filePath("given.pdf");
        // The return value is the path written, and a path given by the caller means no save
        // dialog, as the empty request list shows.
        QCOMPARE(manager.export_invoice_pdf(m_invoice_id, given), given);
        QVERIFY(QFileInfo(given).size() > 0);
        QVERIFY(m_desktop->save_requests.empty());
        // A path the user chose gets the mode of any new file of the user.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        QCOMPARE(mode_of(given), 0666u & ~mask);

        const QString chosen = m_dir->filePath("chosen.pdf");
        // Queues the dialog's reply, which must be done before the export call that asks for a
        // path.
        m_desktop->save_paths.push_back(chosen);
        QCOMPARE(manager.export_invoice_pdf(m_invoice_id), chosen);
        QVERIFY(QFileInfo(chosen).size() > 0);
        QCOMPARE(m_desktop->save_requests.size(), size_t{1});
        QCOMPARE(m_desktop->save_requests[0].title, QString("Export Invoice PDF"));
        QCOMPARE(m_desktop->save_requests[0].default_suffix, QString("pdf"));
        QCOMPARE(m_desktop->save_requests[0].filter, QString("PDF files (*.pdf)"));
        QCOMPARE(m_desktop->save_requests[0].suggested_name, QString("Invoice_VN-0001_03052024.pdf"));
        QVERIFY(m_desktop->boxes.empty());
    }

    // Amounts in the document and the message carry the practice's symbol.
    void document_and_message_use_the_currency_symbol() {
        m_db->set_setting("currency_symbol", "€");
        InvoiceEmailManager manager(m_db.get());
        const QString path = m_dir->filePath("euro.pdf");
        manager.export_invoice_pdf(m_invoice_id, path);
        const QString printed = pdf_text(path);
        // 70.00 is the invoice total and 40.00 the hourly rate, so both the summary and the line
        // items are covered, and no dollar sign may remain anywhere.
        QVERIFY2(printed.contains("€70.00") && printed.contains("€40.00") && !printed.contains("$"),
                 qPrintable(printed));
        m_desktop->os = "windows";
        QCOMPARE(manager.email_invoice(m_invoice_id), HandOff::MailProgram);
        QVERIFY(m_desktop->started.at(0).arguments.at(7).contains("- Total Amount: €70.00\n"));
        m_db->set_setting("currency_symbol", "");
    }

    // Unlike mailing, which reports through boxes, an export throws a StoreError with a fixed
    // prefix and the reason, and leaves it to the caller to show it. That is why the box list must
    // stay empty.
    void export_failures_carry_their_reason() {
        InvoiceEmailManager manager(m_db.get());

        // An empty optional plays a save dialog closed without a choice, which counts as a failure
        // and not as a silent return.
        m_desktop->save_paths.push_back(std::nullopt);
        QCOMPARE(failure_text([&] { manager.export_invoice_pdf(m_invoice_id); }),
                 QString("Failed to export PDF: No save location selected"));
        QCOMPARE(failure_text([&] { manager.export_invoice_pdf(9999, m_dir->filePath("x.pdf")); }),
                 QString("Failed to export PDF: Invoice not found!"));
        const QString unwritable =
            failure_text([&] { manager.export_invoice_pdf(m_invoice_id, m_dir->filePath("no/such/x.pdf")); });
        // The prefix is 22 characters long, so a size above 23 asks for at least two characters of
        // reason after it.
        QVERIFY2(unwritable.startsWith("Failed to export PDF: ") && unwritable.size() > 23,
                 qPrintable(unwritable));
        // Comes last because the exports above need the payer to get as far as the error each of
        // them expects.
        lose_billing_entity();
        QCOMPARE(failure_text([&] { manager.export_invoice_pdf(m_invoice_id, m_dir->filePath("x.pdf")); }),
                 QString("Failed to export PDF: Billing entity not found!"));
        QVERIFY(m_desktop->boxes.empty());
    }

    // Calls the generator without the manager. With no output path it picks a name from the
    // invoice number alone, without the date, inside the private folder under the temporary
    // directory it was given.
    void generator_default_path_and_header_fallback() {
        InvoicePDFGenerator generator(m_db.get(), platform::Desktop::temp_dir().toStdString());
        const auto entity = m_db->get_billing_entity_by_id(m_entity_id);
        QVERIFY(entity.has_value());
        auto invoice = m_db->get_invoice_by_id(m_invoice_id);
        QVERIFY(invoice.has_value());

        // Both kinds of slash would act as folder separators on some system, so each becomes an
        // underscore: A/B\C gives A_B_C.
        invoice->invoice_number = "A/B\\C";
        const std::string slashed = generator.generate_invoice_pdf(*invoice, *entity, invoice->line_items);
        const QString folder = m_temp + QString("/varnaby-%1").arg(::geteuid());
        QCOMPARE(QString::fromStdString(slashed), folder + "/Invoice_A_B_C.pdf");
        QVERIFY(pdf_text(folder + "/Invoice_A_B_C.pdf").contains("Riverside Counseling"));
        QCOMPARE(mode_of(folder + "/Invoice_A_B_C.pdf"), 0600u);

        // An empty number would leave the name without its distinguishing part, so a fixed word
        // takes its place.
        invoice->invoice_number.clear();
        QCOMPARE(
            QString::fromStdString(generator.generate_invoice_pdf(*invoice, *entity, invoice->line_items)),
            folder + "/Invoice_UNKNOWN.pdf");

        // Settings that cannot be read still give a document, headed "Varnaby".
        m_db->execute_query("DROP TABLE settings");
        const QString fallback = m_dir->filePath("fallback.pdf");
        generator.generate_invoice_pdf(*invoice, *entity, invoice->line_items, fallback.toStdString());
        const QString text = pdf_text(fallback);
        // The absence of the configured name shows that the heading really came from the fallback
        // and not from a value read earlier.
        QVERIFY2(text.contains("Varnaby") && !text.contains("Riverside Counseling"), qPrintable(text));
    }
};

// Supplies main and runs the slots. The class is declared in a .cpp file, so the generated
// meta-object code has to be included after it, as the next line does.
QTEST_MAIN(EmailPdfHandlerTest)
#include "invoice_email_manager_test.moc"
