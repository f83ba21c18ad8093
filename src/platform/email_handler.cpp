/*
 * Tries the mail program of the running system first, then a mailto link, then a message box, and
 * returns how far the message got. The three system methods need an attachment that is a real
 * file, so a message without one goes straight to the link. Text is held as QString here and
 * turned into UTF-8 for the core functions that build commands and links. A failure to start or
 * open comes back as false, which is what moves the hand-off to its next step.
 */
#include "platform/email_handler.h"

#include "core/mail.h"
#include "platform/desktop.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <string>

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

// A folder, or a path whose file has gone, counts as no attachment, just like an empty path.
bool has_attachment_file(const QString& attachment_path) {
    return !attachment_path.isEmpty() && QFileInfo(attachment_path).isFile();
}

// True once the program has been started; any failure to start it counts as "cannot start".
bool start(const core::MailCommand& command) {
    // Arguments stay separate list elements, so spaces or quotes in a subject need no quoting
    // here.
    QStringList arguments;
    arguments.reserve(static_cast<qsizetype>(command.arguments.size()));
    for (const auto& argument : command.arguments) {
        arguments << qs(argument);
    }
    try {
        return platform::Desktop::start_program(qs(command.program), arguments);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

HandOff EmailHandler::open_default_email_client(const QString& to_email, const QString& subject,
                                                const QString& body, const QString& attachment_path) {
    // Another name, such as "freebsd", matches no branch and leaves `started` false, which leads
    // to the link.
    const QString system = platform::Desktop::os_name().toLower();
    bool started = false;
    if (system == "windows") {
        started = _open_windows_email(to_email, subject, body, attachment_path);
    } else if (system == "darwin") {
        started = _open_macos_email(to_email, subject, body, attachment_path);
    } else if (system == "linux") {
        started = _open_linux_email(to_email, subject, body, attachment_path);
    }
    if (started) {
        return HandOff::MailProgram;
    }
    if (_open_mailto_fallback(to_email, subject, body)) {
        // The link carries no attachment: whenever one was meant to go, the user attaches it by hand (a file
        // gone from its path included, so that a message never leaves silently without it).
        if (!attachment_path.isEmpty()) {
            platform::Dialogs::information(nullptr, "Manual Attachment",
                                           "Please manually attach the invoice PDF:\n" + attachment_path);
        }
        return HandOff::MailLink;
    }
    // Without a file there is no folder to offer, so this case gets a plain error box instead of
    // the question.
    if (!has_attachment_file(attachment_path)) {
        platform::Dialogs::error(nullptr, "No Mail Program", "No mail program could be opened.");
        return HandOff::Nothing;
    }
    // Made absolute so the user can find the file even when the attachment path was relative.
    const QString path = QDir::toNativeSeparators(QFileInfo(attachment_path).absoluteFilePath());
    if (platform::Dialogs::ask_yes_no(nullptr, "No Mail Program",
                                      "No mail program could be opened. The PDF is at " + path +
                                          ".\n\nShow the folder?")) {
        // Showing the folder hands no message over, so the result stays Nothing whatever the user
        // answers.
        platform::Desktop::open_url(
            QUrl::fromLocalFile(QFileInfo(attachment_path).absolutePath()).toString());
    }
    return HandOff::Nothing;
}

bool EmailHandler::_open_windows_email(const QString& to_email, const QString& subject, const QString& body,
                                       const QString& attachment_path) {
    // The file check comes first: without a file no command is built.
    return has_attachment_file(attachment_path) &&
           start(core::outlook_command(utf8(to_email), utf8(subject), utf8(body),
                                       utf8(QDir::toNativeSeparators(attachment_path))));
}

bool EmailHandler::_open_macos_email(const QString& to_email, const QString& subject, const QString& body,
                                     const QString& attachment_path) {
    return has_attachment_file(attachment_path) &&
           start(core::osascript_command(utf8(to_email), utf8(subject), utf8(body), utf8(attachment_path)));
}

bool EmailHandler::_open_linux_email(const QString& to_email, const QString& subject, const QString& body,
                                     const QString& attachment_path) {
    // An absolute path does not depend on the working directory of the program that reads it.
    return has_attachment_file(attachment_path) &&
           start(core::thunderbird_command(utf8(to_email), utf8(subject), utf8(body),
                                           utf8(QFileInfo(attachment_path).absoluteFilePath())));
}

bool EmailHandler::_open_mailto_fallback(const QString& to_email, const QString& subject,
                                         const QString& body) {
    // The try covers building the link as well as opening it.
    try {
        return platform::Desktop::open_url(qs(core::mailto_url(utf8(to_email), utf8(subject), utf8(body))));
    } catch (const std::exception&) {
        return false;
    }
}
