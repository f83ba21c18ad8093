#include "platform/email_handler.h"

#include "core/mail.h"
#include "platform/desktop.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <exception>
#include <string>

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

bool has_attachment_file(const QString& attachment_path) {
    return !attachment_path.isEmpty() && QFileInfo(attachment_path).isFile();
}

// True once the program has been started; any failure to start it counts as "cannot start".
bool start(const core::MailCommand& command) {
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

void EmailHandler::open_default_email_client(const QString& to_email, const QString& subject,
                                             const QString& body, const QString& attachment_path) {
    const QString system = platform::Desktop::os_name().toLower();
    try {
        if (system == "windows") {
            _open_windows_email(to_email, subject, body, attachment_path);
            return;
        }
        if (system == "darwin") {
            _open_macos_email(to_email, subject, body, attachment_path);
            return;
        }
        if (system == "linux") {
            _open_linux_email(to_email, subject, body, attachment_path);
            return;
        }
    } catch (const std::exception&) {
        // Even the hand-off's own mailto failed: try the link once more and ask for the attachment by hand.
    }
    _open_mailto_fallback(to_email, subject, body);
    if (!attachment_path.isEmpty()) {
        platform::Dialogs::information(nullptr, "Manual Attachment",
                                       "Please manually attach the invoice PDF:\n" + attachment_path);
    }
}

void EmailHandler::_open_windows_email(const QString& to_email, const QString& subject, const QString& body,
                                       const QString& attachment_path) {
    if (!has_attachment_file(attachment_path) ||
        !start(core::outlook_command(utf8(to_email), utf8(subject), utf8(body),
                                     utf8(QDir::toNativeSeparators(attachment_path))))) {
        _open_mailto_fallback(to_email, subject, body);
    }
}

void EmailHandler::_open_macos_email(const QString& to_email, const QString& subject, const QString& body,
                                     const QString& attachment_path) {
    if (!has_attachment_file(attachment_path) ||
        !start(core::osascript_command(utf8(to_email), utf8(subject), utf8(body), utf8(attachment_path)))) {
        _open_mailto_fallback(to_email, subject, body);
    }
}

void EmailHandler::_open_linux_email(const QString& to_email, const QString& subject, const QString& body,
                                     const QString& attachment_path) {
    if (!has_attachment_file(attachment_path) ||
        !start(core::thunderbird_command(utf8(to_email), utf8(subject), utf8(body),
                                         utf8(QFileInfo(attachment_path).absoluteFilePath())))) {
        _open_mailto_fallback(to_email, subject, body);
    }
}

void EmailHandler::_open_mailto_fallback(const QString& to_email, const QString& subject,
                                         const QString& body) {
    platform::Desktop::open_url(qs(core::mailto_url(utf8(to_email), utf8(subject), utf8(body))));
}
