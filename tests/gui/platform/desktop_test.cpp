/*
 * Checks that static calls on Dialogs and Desktop are caught by a live TestDesktop and go to the
 * real system when there is none. A test creates the override as a local, queues the replies it
 * will need, makes the calls, then compares the returned values and the records left in the
 * override. Questions, save dialogs, open dialogs and button choices draw on separate queues,
 * first in first out. The override serves the whole process, so only one may live at a time and
 * its scope decides which calls it catches.
 */
#include "platform/desktop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

using platform::Answer;
using platform::BoxKind;
using platform::Desktop;
using platform::Dialogs;
using platform::TestDesktop;

class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    void boxes_are_recorded_and_questions_answered_in_order();
    void unanswered_question_or_save_dialog_throws_instead_of_blocking();
    void outside_calls_are_recorded_not_performed();
    void real_system_answers_without_override();
    void existing_file_is_replaced_only_after_asking_once();
    void choice_answered_by_button_text();
    void real_choice_box_answers_by_the_button_pressed();
};

void DesktopTest::boxes_are_recorded_and_questions_answered_in_order() {
    TestDesktop desktop;
    // Only questions take from this queue: No goes to Confirm Delete, Yes to Confirm, Cancel to
    // Unsaved. The information and error boxes need no reply.
    desktop.answers = {Answer::No, Answer::Yes, Answer::Cancel};
    desktop.save_paths = {QString("/tmp/out.pdf"), std::nullopt};
    desktop.open_paths = {std::nullopt, QString("/data/backups/b.db")};

    Dialogs::information(nullptr, "Success", "Saved");
    QCOMPARE(Dialogs::ask_yes_no(nullptr, "Confirm Delete", "Delete 'A'?", true), false);
    QCOMPARE(Dialogs::ask_yes_no(nullptr, "Confirm", "Go on?"), true);
    QCOMPARE(Dialogs::ask_yes_no_cancel(nullptr, "Unsaved", "Save first?"), Answer::Cancel);
    Dialogs::error(nullptr, "Error", "Failed to save");
    QCOMPARE(Dialogs::save_file(nullptr, "Export", "pdf", "PDF files (*.pdf)", "Invoice.pdf"),
             std::optional<QString>("/tmp/out.pdf"));
    // The queued nullopt plays a cancelled dialog.
    QCOMPARE(Dialogs::save_file(nullptr, "Export", "pdf", "PDF files (*.pdf)", "Other.pdf"),
             std::optional<QString>());

    QCOMPARE(Dialogs::open_file(nullptr, "Restore", "/data/backups", "Varnaby backups (*.db)"),
             std::optional<QString>());
    QCOMPARE(Dialogs::open_file(nullptr, "Restore 2", "/elsewhere", "All (*)"),
             std::optional<QString>("/data/backups/b.db"));

    // One information, two yes/no, one yes/no/cancel and one error box. File dialogs are not among
    // them; they go to save_requests and open_requests.
    QCOMPARE(desktop.boxes.size(), std::size_t{5});
    QCOMPARE(desktop.boxes[0].kind, BoxKind::Information);
    QCOMPARE(desktop.boxes[1].kind, BoxKind::YesNo);
    QCOMPARE(desktop.boxes[1].title, QString("Confirm Delete"));
    QCOMPARE(desktop.boxes[1].text, QString("Delete 'A'?"));
    // The fourth argument asked for the warning icon; the next question left it out and has none.
    QVERIFY(desktop.boxes[1].warning_icon);
    QVERIFY(!desktop.boxes[2].warning_icon);
    QCOMPARE(desktop.boxes[3].kind, BoxKind::YesNoCancel);
    QCOMPARE(desktop.boxes[4].kind, BoxKind::Error);
    QVERIFY(desktop.answers.empty());
    QCOMPARE(desktop.save_requests.size(), std::size_t{2});
    QCOMPARE(desktop.save_requests[1].suggested_name, QString("Other.pdf"));
    QCOMPARE(desktop.save_requests[1].default_suffix, QString("pdf"));
    QCOMPARE(desktop.open_requests.size(), std::size_t{2});
    QCOMPARE(desktop.open_requests[0].title, QString("Restore"));
    QCOMPARE(desktop.open_requests[0].folder, QString("/data/backups"));
    QCOMPARE(desktop.open_requests[0].filter, QString("Varnaby backups (*.db)"));
    QCOMPARE(desktop.open_requests[1].folder, QString("/elsewhere"));
}

// No replies are queued here, and a call that finds none throws std::logic_error, so a test that
// forgets one fails at once instead of hanging on a real dialog.
void DesktopTest::unanswered_question_or_save_dialog_throws_instead_of_blocking() {
    TestDesktop desktop;
    QVERIFY_THROWS_EXCEPTION(std::logic_error, Dialogs::ask_yes_no(nullptr, "Confirm", "Sure?"));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, Dialogs::ask_yes_no_cancel(nullptr, "Confirm", "Sure?"));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, Dialogs::save_file(nullptr, "Export", "pdf", "", "a.pdf"));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, Dialogs::open_file(nullptr, "Restore", "/tmp", ""));
    // A second override would silently steal the first one's records.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, TestDesktop());
}

void DesktopTest::outside_calls_are_recorded_not_performed() {
    TestDesktop desktop;
    desktop.os = "darwin";
    desktop.temp = "/var/folders/test";
    // Spaces, quotes and shell characters in one element: the record has to hold it unsplit and
    // unchanged.
    const QStringList arguments{"-compose", "to='a@b.org',subject='x; rm -rf ~'"};
    QVERIFY(Desktop::start_program("thunderbird", arguments));
    // Sets what open_url returns. The address is recorded even when opening is said to fail.
    desktop.url_opens = false;
    QVERIFY(!Desktop::open_url("mailto:a@b.org?subject=Hi"));

    QCOMPARE(desktop.started.size(), std::size_t{1});
    QCOMPARE(desktop.started[0].program, QString("thunderbird"));
    QCOMPARE(desktop.started[0].arguments, arguments);
    QCOMPARE(desktop.opened_urls, std::vector<QString>{"mailto:a@b.org?subject=Hi"});
    QCOMPARE(Desktop::os_name(), QString("darwin"));
    QCOMPARE(Desktop::temp_dir(), QString("/var/folders/test"));
    QCOMPARE(TestDesktop::instance(), &desktop);
}

void DesktopTest::real_system_answers_without_override() {
    // Holds only because the other tests' overrides died with their functions; a live one would
    // answer the calls below.
    QVERIFY(TestDesktop::instance() == nullptr);
    QCOMPARE(Desktop::os_name(), QString("linux"));
    QCOMPARE(Desktop::temp_dir(), QDir::tempPath());
    // A program that does not exist is reported, not started through a shell that would find something else.
    QVERIFY(!Desktop::start_program("/nonexistent/varnaby-test-program", {"--x"}));
}

// Runs save_file through five courses. An existing path brings a replace question; No shows the
// dialog again, Yes or a new path ends it, and a cancelled dialog gives nullopt.
void DesktopTest::existing_file_is_replaced_only_after_asking_once() {
    QTemporaryDir dir;
    const QString existing = dir.filePath("Invoice VN-0001.pdf");
    const QString fresh = dir.filePath("Invoice VN-0002.pdf");
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString question = "Invoice VN-0001.pdf already exists. Replace it?";

    // In "keep it, choose another" the first dialog returns the existing file, No rejects it, and
    // the second returns the fresh one without a question: 1 question, 2 dialogs.
    const struct {
        const char* what;
        std::deque<std::optional<QString>> paths;
        std::deque<Answer> answers;
        std::optional<QString> result;
        int questions;
        int dialogs;
    } cases[] = {
        {"a new file", {fresh}, {}, fresh, 0, 1},
        {"replace", {existing}, {Answer::Yes}, existing, 1, 1},
        {"keep it, choose another", {existing, fresh}, {Answer::No}, fresh, 1, 2},
        {"keep it, then cancel", {existing, std::nullopt}, {Answer::No}, std::nullopt, 1, 2},
        {"asked again for the same file", {existing, existing}, {Answer::No, Answer::Yes}, existing, 2, 2},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so the next case can create its own.
        TestDesktop desktop;
        desktop.save_paths = c.paths;
        desktop.answers = c.answers;
        QCOMPARE(Dialogs::save_file(nullptr, "Export Invoice PDF", "pdf", "PDF files (*.pdf)", "Invoice.pdf"),
                 c.result);
        QCOMPARE(int(desktop.boxes.size()), c.questions);
        for (const auto& box : desktop.boxes) {
            QCOMPARE(box.kind, BoxKind::YesNo);
            QCOMPARE(box.title, QString("Export Invoice PDF"));
            QCOMPARE(box.text, question);
            QVERIFY(box.warning_icon);
        }
        QCOMPARE(int(desktop.save_requests.size()), c.dialogs);
        QCOMPARE(desktop.save_requests[0].suggested_name, QString("Invoice.pdf"));
        if (c.dialogs > 1) {
            // Shown again at the file the user did not want to replace.
            QCOMPARE(desktop.save_requests[1].suggested_name, existing);
        }
        // Entries left over would mean too few dialogs or questions; too many would already have
        // thrown.
        QVERIFY2(desktop.answers.empty() && desktop.save_paths.empty(), c.what);
    }
    // Still the 0 bytes it was created with: save_file returns a path and writes nothing to it.
    QCOMPARE(QFileInfo(existing).size(), qint64(0));
}

// The override answers by the button's text, records the buttons offered, and refuses an answer that is not
// one of them rather than guessing.
void DesktopTest::choice_answered_by_button_text() {
    const QStringList buttons = {"Activate", "Add New", "Cancel"};
    TestDesktop desktop;
    // Replies are button texts, while ask_choice returns the position in buttons: "Add New" gives
    // 1, "Cancel" 2, "Activate" 0.
    desktop.choices = {"Add New", "Cancel", "Activate"};
    QCOMPARE(Dialogs::ask_choice(nullptr, "Inactive Record", "Bring it back?", buttons, 0, 2), 1);
    QCOMPARE(Dialogs::ask_choice(nullptr, "Inactive Record", "Bring it back?", buttons, 0, 2), 2);
    QCOMPARE(Dialogs::ask_choice(nullptr, "Inactive Record", "Bring it back?", buttons, 0, 2), 0);
    QCOMPARE(desktop.boxes.size(), std::size_t{3});
    QCOMPARE(desktop.boxes[0].kind, BoxKind::Choice);
    QCOMPARE(desktop.boxes[0].title, QString("Inactive Record"));
    QCOMPARE(desktop.boxes[0].buttons, buttons);

    // The three choices are used up, so this throws for want of a reply; the next throws because
    // Yes is not among the buttons.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, Dialogs::ask_choice(nullptr, "Q", "?", buttons, 0, 2));
    desktop.choices = {"Yes"};
    QVERIFY_THROWS_EXCEPTION(std::logic_error, Dialogs::ask_choice(nullptr, "Q", "?", buttons, 0, 2));
}

// Without the override a real box shows the given texts; the button pressed is the answer, and Escape is the
// cancel button's.
void DesktopTest::real_choice_box_answers_by_the_button_pressed() {
    QVERIFY(TestDesktop::instance() == nullptr);
    const QStringList buttons = {"Activate", "Add New", "Cancel"};
    const struct {
        const char* press; // a button's text, or empty for Escape
        int answer;
    } cases[] = {{"Add New", 1}, {"Activate", 0}, {"Cancel", 2}, {"", 2}};
    for (const auto& c : cases) {
        QStringList shown;
        // ask_choice blocks until the box closes, so the press is queued beforehand and runs
        // inside the box's own event loop. The captured references stay valid because the call
        // below outlasts the timer.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            for (QAbstractButton* button : box->buttons()) {
                shown << button->text();
            }
            if (*c.press == '\0') {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == c.press) {
                    button->click();
                }
            }
        });
        QCOMPARE(Dialogs::ask_choice(nullptr, "Inactive Record", "Bring it back?", buttons, 0, 2), c.answer);
        // Sorted, so that the order in which the box lists its buttons does not matter.
        shown.sort();
        QCOMPARE(shown, QStringList({"Activate", "Add New", "Cancel"}));
    }
}

// Makes the application object, without which no real message box could be shown.
QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
