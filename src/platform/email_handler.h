#pragma once

#include <QString>

// How far a message got. NotPrepared is never returned by the hand-off itself: callers that build the
// message first use it for "nothing was handed over, an error box said why".
enum class HandOff {
    NotPrepared,
    Nothing,     // no mail program or mailto handler could be opened; a box said so
    MailLink,    // only the mailto link was opened: the message may lack its attachment
    MailProgram, // the mail program started with the message and its attachment
};

// Hands a prepared message to the desktop's own e-mail program; the system never sends mail itself.
// Stateless: every operation is class-level. An empty attachment path means no attachment.
class EmailHandler {
public:
    // Runs the hand-off of this system ("windows", "darwin", "linux"): starts the mail program with the
    // attachment, and when that is not possible (another system, no file, the program does not start)
    // opens the mailto link and, when an attachment path was given, asks the user to attach it by hand. When
    // not even the link opens, one error box says so with the file's path and offers to show its folder.
    // Shows at most one box; never throws.
    static HandOff open_default_email_client(const QString& to_email = QString(),
                                             const QString& subject = QString(),
                                             const QString& body = QString(),
                                             const QString& attachment_path = QString());

    // Each starts the system's mail program with the message and the attachment; false when there is no
    // file to attach or the program cannot be started.
    static bool _open_windows_email(const QString& to_email, const QString& subject, const QString& body,
                                    const QString& attachment_path);
    static bool _open_macos_email(const QString& to_email, const QString& subject, const QString& body,
                                  const QString& attachment_path);
    static bool _open_linux_email(const QString& to_email, const QString& subject, const QString& body,
                                  const QString& attachment_path);

    // Opens "mailto:" + recipient + "?subject=...&body=..." with the desktop's handler; false when no
    // handler took it.
    static bool _open_mailto_fallback(const QString& to_email, const QString& subject, const QString& body);
};
