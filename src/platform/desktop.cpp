/*
 * Puts message boxes, file dialogs, program starts and a few system queries behind functions that
 * a test can take over. Each one looks at the pointer held by installed(): when a TestDesktop is
 * there, the request is recorded in it and the reply comes from its queues or fields, otherwise Qt
 * does the real work. A question that finds its queue empty throws, so a test has to queue its
 * replies beforehand, in the order in which they will be asked for. Constructing a TestDesktop
 * switches the test mode on and destroying it switches it off.
 */
#include "platform/desktop.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSysInfo>
#include <QUrl>

#include <stdexcept>

namespace platform {
namespace {

// Returns a reference to the pointer, so that the constructor and destructor of TestDesktop can
// assign through it. Null means the real desktop is in use.
TestDesktop*& installed() {
    static TestDesktop* current = nullptr;
    return current;
}

// Records a box in tests; true when the box was recorded and must not be shown.
bool record(BoxKind kind, const QString& title, const QString& text, bool warning_icon = false,
            const QStringList& buttons = {}) {
    TestDesktop* test = installed();
    if (test == nullptr) {
        return false;
    }
    test->boxes.push_back(ShownBox{kind, title, text, warning_icon, buttons});
    return true;
}

// Requires an installed TestDesktop, which callers ensure by asking only after record() returned
// true. Answers are used up from the front, and the title in the exception tells which question
// came unexpectedly.
Answer next_answer(const QString& title) {
    TestDesktop* test = installed();
    if (test->answers.empty()) {
        throw std::logic_error("No answer queued for the question '" + title.toStdString() + "'");
    }
    const Answer answer = test->answers.front();
    test->answers.pop_front();
    return answer;
}

} // namespace

void Dialogs::information(QWidget* parent, const QString& title, const QString& text) {
    if (!record(BoxKind::Information, title, text)) {
        QMessageBox::information(parent, title, text);
    }
}

void Dialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    if (!record(BoxKind::Warning, title, text)) {
        QMessageBox::warning(parent, title, text);
    }
}

void Dialogs::error(QWidget* parent, const QString& title, const QString& text) {
    if (!record(BoxKind::Error, title, text)) {
        QMessageBox::critical(parent, title, text);
    }
}

bool Dialogs::ask_yes_no(QWidget* parent, const QString& title, const QString& text, bool warning_icon) {
    if (record(BoxKind::YesNo, title, text, warning_icon)) {
        // A queued Cancel counts as no here.
        return next_answer(title) == Answer::Yes;
    }
    QMessageBox box(warning_icon ? QMessageBox::Warning : QMessageBox::Question, title, text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    // A step that cannot be undone must not be taken by a stray Return.
    box.setDefaultButton(warning_icon ? QMessageBox::No : QMessageBox::Yes);
    // Closing the box without choosing yields something other than Yes and so counts as no.
    return box.exec() == QMessageBox::Yes;
}

Answer Dialogs::ask_yes_no_cancel(QWidget* parent, const QString& title, const QString& text,
                                  bool warning_icon) {
    if (record(BoxKind::YesNoCancel, title, text, warning_icon)) {
        return next_answer(title);
    }
    QMessageBox box(warning_icon ? QMessageBox::Warning : QMessageBox::Question, title, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    // As in ask_yes_no, a warning makes No the default button.
    box.setDefaultButton(warning_icon ? QMessageBox::No : QMessageBox::Yes);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    // Covers the Cancel button as well as Escape and closing the window.
    default:
        return Answer::Cancel;
    }
}

int Dialogs::ask_choice(QWidget* parent, const QString& title, const QString& text,
                        const QStringList& buttons, int default_index, int cancel_index) {
    if (record(BoxKind::Choice, title, text, false, buttons)) {
        TestDesktop* test = installed();
        if (test->choices.empty()) {
            throw std::logic_error("No choice queued for the question '" + title.toStdString() + "'");
        }
        const QString chosen = test->choices.front();
        test->choices.pop_front();
        // Tests queue the button's text, not its position, so a reordered button list still finds
        // the intended one. If two buttons share a text, the first is taken.
        const qsizetype index = buttons.indexOf(chosen);
        if (index < 0) {
            throw std::logic_error("The question '" + title.toStdString() + "' has no button '" +
                                   chosen.toStdString() + "'");
        }
        return static_cast<int>(index);
    }
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    // Kept in the order of `buttons`, so that a position here is the index to return; Qt may
    // arrange the buttons differently on screen.
    std::vector<QPushButton*> pushed;
    for (int i = 0; i < buttons.size(); ++i) {
        // The cancel button takes the reject role, so that Escape and the window's close button answer it.
        pushed.push_back(
            box.addButton(buttons[i], i == cancel_index ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    }
    // An index out of range, such as -1, leaves the choice of default button to Qt.
    if (default_index >= 0 && default_index < buttons.size()) {
        box.setDefaultButton(pushed[static_cast<size_t>(default_index)]);
    }
    if (cancel_index >= 0 && cancel_index < buttons.size()) {
        box.setEscapeButton(pushed[static_cast<size_t>(cancel_index)]);
    }
    box.exec();
    // For buttons added by hand the value of exec() is not an index, so the clicked button is
    // looked up by pointer.
    for (size_t i = 0; i < pushed.size(); ++i) {
        if (box.clickedButton() == pushed[i]) {
            return static_cast<int>(i);
        }
    }
    // Reached when the box closed without one of the listed buttons being clicked.
    return cancel_index;
}

std::optional<QString> Dialogs::save_file(QWidget* parent, const QString& title,
                                          const QString& default_suffix, const QString& filter,
                                          const QString& suggested_name) {
    QString start = suggested_name;
    // Asked here, once, for every export: a dialog that is not the desktop's own may not ask at all, and
    // one that does would ask a second time. "No" shows the dialog again.
    for (;;) {
        std::optional<QString> chosen;
        if (TestDesktop* test = installed()) {
            // Recorded on each pass: after a declined replacement a test sees a second request,
            // whose start is the refused path, and must have queued a second path.
            test->save_requests.push_back({title, default_suffix, filter, start});
            if (test->save_paths.empty()) {
                throw std::logic_error("No path queued for the save dialog '" + title.toStdString() + "'");
            }
            chosen = test->save_paths.front();
            test->save_paths.pop_front();
        } else {
            // The static getSaveFileName cannot take a default suffix, so the dialog is set up by hand.
            QFileDialog dialog(parent, title, start, filter);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            // Qt adds this to a name typed without a suffix, so the existence check below sees the
            // final file name. In tests the suffix is recorded but not added to the queued path.
            dialog.setDefaultSuffix(default_suffix);
            dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
                chosen = dialog.selectedFiles().constFirst();
            }
        }
        if (!chosen) {
            return std::nullopt;
        }
        const QFileInfo file(*chosen);
        // The disk is checked in tests too: a queued path that already exists also uses up a
        // queued answer. The warning flag makes No the default.
        if (!file.exists() || ask_yes_no(parent, title, replace_question(file.fileName()), true)) {
            return chosen;
        }
        // The dialog reopens at the refused path, so that the user can alter the name instead of
        // starting over.
        start = *chosen;
    }
}

QString Dialogs::replace_question(const QString& file_name) {
    return file_name + " already exists. Replace it?";
}

std::optional<QString> Dialogs::open_file(QWidget* parent, const QString& title, const QString& folder,
                                          const QString& filter) {
    if (TestDesktop* test = installed()) {
        test->open_requests.push_back({title, folder, filter});
        if (test->open_paths.empty()) {
            throw std::logic_error("No path queued for the open dialog '" + title.toStdString() + "'");
        }
        const std::optional<QString> path = test->open_paths.front();
        test->open_paths.pop_front();
        return path;
    }
    const QString path = QFileDialog::getOpenFileName(parent, title, folder, filter);
    // Qt reports a cancelled dialog as an empty path.
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

std::optional<QString> Dialogs::ask_password(QWidget* parent, const QString& title, const QString& text) {
    if (TestDesktop* test = installed()) {
        test->password_requests.push_back({title, text});
        if (test->passwords.empty()) {
            throw std::logic_error("No password queued for '" + title.toStdString() + "'");
        }
        const std::optional<QString> password = test->passwords.front();
        test->passwords.pop_front();
        return password;
    }
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(text);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setInputMode(QInputDialog::TextInput);
    // The dialog creates its own line edit, so it has to be looked up to be named; the accessible
    // name is what a screen reader announces.
    if (auto* entry = dialog.findChild<QLineEdit*>()) {
        entry->setObjectName("password_entry");
        entry->setAccessibleName("Password");
    }
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // An accepted but empty entry comes back as an empty string, which callers can tell from the
    // missing value of a cancelled dialog.
    return dialog.textValue();
}

bool Desktop::start_program(const QString& program, const QStringList& arguments) {
    if (TestDesktop* test = installed()) {
        test->started.push_back(StartedProgram{program, arguments});
        // Nothing is started in a test; the test sets program_starts to play through success or
        // failure.
        return test->program_starts;
    }
    // startDetached with a list hands the arguments to the program unchanged: no shell sees them.
    return QProcess::startDetached(program, arguments);
}

bool Desktop::open_url(const QString& url) {
    if (TestDesktop* test = installed()) {
        test->opened_urls.push_back(url);
        return test->url_opens;
    }
    return QDesktopServices::openUrl(QUrl(url));
}

QString Desktop::temp_dir() {
    // A test that leaves temp empty gets the system's real folder.
    if (TestDesktop* test = installed(); test != nullptr && !test->temp.isEmpty()) {
        return test->temp;
    }
    return QDir::tempPath();
}

QString Desktop::os_name() {
    if (TestDesktop* test = installed()) {
        // Returned as the test set it, without the translation below, so a test for Windows has to
        // say "windows".
        return test->os;
    }
    // Qt names the Windows kernel "winnt"; other names pass through in lower case, such as
    // "linux", or "darwin" on macOS.
    const QString kernel = QSysInfo::kernelType().toLower();
    if (kernel == "winnt") {
        return "windows";
    }
    return kernel;
}

TestDesktop::TestDesktop() {
    // Throwing before the assignment leaves the earlier instance in place, and the destructor does
    // not run for an object whose constructor threw.
    if (installed() != nullptr) {
        throw std::logic_error("A TestDesktop is already installed");
    }
    installed() = this;
}

TestDesktop::~TestDesktop() {
    installed() = nullptr;
}

TestDesktop* TestDesktop::instance() {
    return installed();
}

} // namespace platform
