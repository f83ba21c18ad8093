#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

class QWidget;

namespace platform {

enum class BoxKind { Information, Warning, Error, YesNo, YesNoCancel, Choice };
enum class Answer { Ok, Yes, No, Cancel };

// A message box that was shown (or, in tests, recorded instead of shown).
struct ShownBox {
    BoxKind kind;
    QString title;
    QString text;
    bool warning_icon = false; // yes/no questions about steps that cannot be undone
    QStringList buttons;       // a choice's button texts, in order
};

// Message boxes. Everything a screen tells or asks the user goes through here.
class Dialogs {
public:
    static void information(QWidget* parent, const QString& title, const QString& text);
    static void warning(QWidget* parent, const QString& title, const QString& text);
    static void error(QWidget* parent, const QString& title, const QString& text);
    // True for "Yes".
    static bool ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                           bool warning_icon = false);
    // Answer::Yes, Answer::No or Answer::Cancel.
    static Answer ask_yes_no_cancel(QWidget* parent, const QString& title, const QString& text,
                                    bool warning_icon = false);
    // A question answered by one of `buttons`, which name what each answer does ("Activate", "Add New",
    // "Cancel"). Returns the index of the button pressed; Escape or closing the box gives `cancel_index`.
    // Return presses `default_index`.
    static int ask_choice(QWidget* parent, const QString& title, const QString& text,
                          const QStringList& buttons, int default_index, int cancel_index);
    // The chosen path, or no value when the user cancelled. `default_suffix` without the dot ("pdf"),
    // `filter` in Qt's form ("PDF files (*.pdf)"). A path that exists is taken only after "Yes" to
    // replace_question (asked with the dialog's title); "No" shows the dialog again.
    static std::optional<QString> save_file(QWidget* parent, const QString& title,
                                            const QString& default_suffix, const QString& filter,
                                            const QString& suggested_name);
    // The chosen existing file, or no value when the user cancelled. The dialog starts in `folder`;
    // `filter` in Qt's form ("Varnaby backups (*.db)").
    static std::optional<QString> open_file(QWidget* parent, const QString& title, const QString& folder,
                                            const QString& filter);
    // "{file_name} already exists. Replace it?"
    static QString replace_question(const QString& file_name);
    // A password typed without being shown; no value when the user cancelled. The caller keeps it in
    // memory only.
    static std::optional<QString> ask_password(QWidget* parent, const QString& title, const QString& text);
};

// The desktop outside the process.
class Desktop {
public:
    // Starts `program` detached with an argument list (never through a shell); false when it cannot start.
    static bool start_program(const QString& program, const QStringList& arguments);
    // Opens a URL with the desktop's default handler; false when no handler took it.
    static bool open_url(const QString& url);
    static QString temp_dir();
    // "windows", "darwin", "linux", or another system's name in lower case.
    static QString os_name();
};

// A program start or URL open that a test recorded instead of performing.
struct StartedProgram {
    QString program;
    QStringList arguments;
};

// Test override of every seam. While installed, nothing is shown and nothing leaves the process:
// boxes are recorded and answered from the queue; a question with no queued answer throws
// std::logic_error so the test fails instead of hanging.
class TestDesktop {
public:
    TestDesktop();
    ~TestDesktop();
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    static TestDesktop* instance();

    std::vector<ShownBox> boxes;                   // every box, in order
    std::deque<Answer> answers;                    // answers for ask_yes_no / ask_yes_no_cancel
    std::deque<std::optional<QString>> save_paths; // answers for save_file (no value = cancelled)
    struct SaveRequest {
        QString title, default_suffix, filter, suggested_name;
    };
    std::vector<SaveRequest> save_requests;
    std::deque<std::optional<QString>> open_paths; // answers for open_file (no value = cancelled)
    struct OpenRequest {
        QString title, folder, filter;
    };
    std::vector<OpenRequest> open_requests;
    std::deque<std::optional<QString>> passwords; // answers for ask_password (no value = cancelled)
    struct PasswordRequest {
        QString title, text;
    };
    std::vector<PasswordRequest> password_requests;
    // Answers for ask_choice, as the text of the button pressed; a text that is not one of the question's
    // buttons throws std::logic_error.
    std::deque<QString> choices;

    QString os = "linux";
    QString temp = QString();   // empty: the real temporary directory
    bool program_starts = true; // what start_program answers
    bool url_opens = true;      // what open_url answers
    std::vector<StartedProgram> started;
    std::vector<QString> opened_urls;
};

} // namespace platform
