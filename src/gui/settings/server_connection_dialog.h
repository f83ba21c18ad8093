#pragma once

#include "database/server_address.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// Asks where a server database is: host, port (5432 unless changed), database, user and SSL mode.
// "Test Connection" connects with those parts and says in the dialog whether it worked or libpq's reason;
// a server that wants a password gets one asked through the password box, kept in memory only. The accept
// button (its object name and text are the caller's: Save, or Copy for a copy's target) emits chosen() with
// the URL built from the parts and closes the dialog. Application-modal, deletes itself.
class ServerConnectionDialog : public QDialog {
    Q_OBJECT
public:
    ServerConnectionDialog(QWidget* parent, const QString& title, const QString& accept_name,
                           const QString& accept_text);

    // Fills the fields from `address`; an empty port or SSL mode keeps the default. What the fields cannot
    // show is kept and comes back in address(): the address's other parameters always, its port list
    // ("5432,5433", a port per host) until the port is changed, an SSL mode outside SSL_MODES as a choice
    // of its own.
    void set_address(const ServerAddress& address);
    ServerAddress address() const;
    // The libpq URL of the parts as they are now.
    std::string url() const { return address().to_url(); }
    // The password asked while testing these parts, if one was; forgotten when a part changes.
    const std::optional<std::string>& password() const { return m_password; }

    void test_connection();
    void accept_address();

    // The choices of the SSL mode, libpq's words; "prefer" is libpq's own default.
    static const QStringList SSL_MODES;

signals:
    void chosen(const QString& url);

private:
    QLineEdit* m_host = nullptr;
    QSpinBox* m_port = nullptr;
    QLineEdit* m_database = nullptr;
    QLineEdit* m_user = nullptr;
    QComboBox* m_ssl_mode = nullptr;
    QLabel* m_result = nullptr;
    std::optional<std::string> m_password;
    // The address given to set_address, for what the fields do not show.
    ServerAddress m_given;
    bool m_port_changed = false;
};
