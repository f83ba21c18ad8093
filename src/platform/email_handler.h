#pragma once

#include <QString>

// Hands a prepared message to the desktop's own e-mail program; the system never sends mail itself.
// Stateless: every operation is class-level. An empty attachment path means no attachment.
class EmailHandler {
public:
    // Runs the hand-off of this system ("windows", "darwin", "linux"). On any other system, or when a
    // hand-off fails even in its own mailto fallback, opens the mailto link and then asks the user to attach
    // the file by hand. A failure of that last mailto reaches the caller.
    static void open_default_email_client(const QString& to_email = QString(),
                                          const QString& subject = QString(), const QString& body = QString(),
                                          const QString& attachment_path = QString());

    // Each starts the system's mail program with the message and the attachment, or opens the mailto link
    // instead when there is no file to attach or the program cannot be started.
    static void _open_windows_email(const QString& to_email, const QString& subject, const QString& body,
                                    const QString& attachment_path);
    static void _open_macos_email(const QString& to_email, const QString& subject, const QString& body,
                                  const QString& attachment_path);
    static void _open_linux_email(const QString& to_email, const QString& subject, const QString& body,
                                  const QString& attachment_path);

    // Opens "mailto:" + recipient + "?subject=...&body=..." with the desktop's handler, unexamined.
    static void _open_mailto_fallback(const QString& to_email, const QString& subject, const QString& body);
};
