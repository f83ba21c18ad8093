/*
 * Collects the parts of a PostgreSQL address, tries them on request and hands the finished URL to
 * whoever listens to chosen(). Parts come in through set_address() and go out through address(),
 * which merges the fields with m_given so that what the form cannot show survives an edit. A
 * password proved by a successful test is remembered apart from the parts and dropped when the
 * host, port, database or user changes. Testing is optional: accepting checks only that a database
 * name was entered.
 */
#include "gui/settings/server_connection_dialog.h"

#include "database/db_connection.h"
#include "gui/widgets/pick_list.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <exception>

// The order is that of the combo box. "prefer" has to stay in the list, because the constructor
// selects it by its text and a box that is not editable ignores text it does not hold.
const QStringList ServerConnectionDialog::SSL_MODES = {"disable", "prefer", "require", "verify-full"};

namespace {

// The port shown at the start, and the fallback when a given port cannot be shown.
constexpr int DEFAULT_PORT = 5432;

} // namespace

ServerConnectionDialog::ServerConnectionDialog(QWidget* parent, const QString& title,
                                               const QString& accept_name, const QString& accept_text)
    : QDialog(parent) {
    setObjectName("server_connection_dialog");
    // The dialog is shown without anyone waiting for a result, so closing it has to free it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(title);
    setFixedSize(520, 420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* heading = new QLabel(title, this);
    heading->setFont(gui::font_of(18, true));
    layout->addWidget(heading);

    auto* form = new QFormLayout;
    auto add_entry = [&](const char* name, const QString& label, const QString& placeholder) {
        auto* entry = new QLineEdit(this);
        entry->setObjectName(name);
        entry->setPlaceholderText(placeholder);
        form->addRow(gui::make_field_label(this, label, entry), entry);
        // textChanged fires for setText() as well, so filling the form through set_address() also
        // drops an earlier password when a text really differs.
        connect(entry, &QLineEdit::textChanged, this, [this] { m_password.reset(); });
        return entry;
    };
    m_host = add_entry("server_host", "Host:", "db.practice.lan (empty: this computer)");
    m_port = new QSpinBox(this);
    m_port->setObjectName("server_port");
    m_port->setRange(1, 65535);
    m_port->setValue(DEFAULT_PORT);
    form->addRow(gui::make_field_label(this, "Port:", m_port), m_port);
    // Connected after the starting value is set, so that value does not count as a change of port.
    connect(m_port, &QSpinBox::valueChanged, this, [this] {
        m_password.reset();
        m_port_changed = true;
    });
    m_database = add_entry("server_database", "Database:", "varnaby");
    m_user = add_entry("server_user", "User:", "billing");
    m_ssl_mode = new QComboBox(this);
    m_ssl_mode->setObjectName("server_ssl_mode");
    m_ssl_mode->addItems(SSL_MODES);
    m_ssl_mode->setCurrentText("prefer");
    form->addRow(gui::make_field_label(this, "SSL Mode:", m_ssl_mode), m_ssl_mode);
    layout->addLayout(form);

    auto* note = new QLabel("The password is never saved: libpq's ~/.pgpass or PGPASSWORD gives it, or it is "
                            "asked when needed.",
                            this);
    note->setObjectName("password_note");
    note->setWordWrap(true);
    note->setFont(gui::font_of(11));
    note->setStyleSheet("color: gray;");
    layout->addWidget(note);

    m_result = new QLabel(this);
    m_result->setObjectName("connection_result");
    m_result->setAccessibleName("Connection Test Result");
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_result, 1);

    auto* bar = new QHBoxLayout;
    auto* test = new QPushButton("Test Connection", this);
    test->setObjectName("test_connection");
    test->setAccessibleName("Test Connection");
    auto* accept_button = new QPushButton(accept_text, this);
    accept_button->setObjectName(accept_name);
    accept_button->setAccessibleName(accept_text);
    accept_button->setStyleSheet(gui::button_style("green", "darkgreen"));
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cancel_connection");
    cancel->setAccessibleName("Cancel");
    for (QPushButton* button : {test, accept_button, cancel}) {
        // Push buttons in a QDialog are auto-default, so Enter in a text field would press one of
        // them. With that off, a test or an accept needs the button itself.
        button->setAutoDefault(false);
        button->setMinimumHeight(35);
    }
    connect(test, &QPushButton::clicked, this, &ServerConnectionDialog::test_connection);
    connect(accept_button, &QPushButton::clicked, this, &ServerConnectionDialog::accept_address);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    bar->addWidget(test);
    bar->addStretch(1);
    bar->addWidget(accept_button);
    bar->addWidget(cancel);
    layout->addLayout(bar);

    gui::center_on_screen(this);
    m_host->setFocus();
}

void ServerConnectionDialog::set_address(const ServerAddress& address) {
    m_host->setText(QString::fromStdString(address.host));
    // A port list shows its first port; the list itself is kept until the port is changed.
    bool number = false;
    // Only the first item is tried: "5432,5433" gives 5432. Empty text leaves `number` false and
    // 70000 is out of range, so both show 5432.
    const int port = QString::fromStdString(address.port).section(',', 0, 0).toInt(&number);
    m_port->setValue(number && port >= 1 && port <= 65535 ? port : DEFAULT_PORT);
    m_database->setText(QString::fromStdString(address.database));
    m_user->setText(QString::fromStdString(address.user));
    const QString ssl_mode = QString::fromStdString(address.ssl_mode);
    // Another mode, such as libpq's "allow", is added first, since setCurrentText() can only
    // select what the list holds.
    if (!ssl_mode.isEmpty() && m_ssl_mode->findText(ssl_mode) < 0) {
        m_ssl_mode->addItem(ssl_mode);
    }
    if (!ssl_mode.isEmpty()) {
        m_ssl_mode->setCurrentText(ssl_mode);
    }
    m_given = address;
    // Must follow setValue() above, whose valueChanged signal sets the flag; left true, it would
    // make address() give up the port list.
    m_port_changed = false;
}

ServerAddress ServerConnectionDialog::address() const {
    ServerAddress address;
    address.host = m_host->text().trimmed().toStdString();
    // With "5432,5433" given and the port untouched, the whole list is returned; after a change to
    // 5434 the result is "5434" alone. The flag stays set when the user goes back to 5432, so a
    // list once given up does not return.
    address.port = !m_port_changed && m_given.port.find(',') != std::string::npos
                       ? m_given.port
                       : QString::number(m_port->value()).toStdString();
    address.database = m_database->text().trimmed().toStdString();
    address.user = m_user->text().trimmed().toStdString();
    address.ssl_mode = m_ssl_mode->currentText().toStdString();
    address.other = m_given.other;
    return address;
}

// Opens the address with the password at hand, and a second time only after asking for one.
// Failure arrives as an exception, which the outer catch turns into the text of the result label.
// The URL is built once, so both attempts use the same parts.
void ServerConnectionDialog::test_connection() {
    const std::string location = url();
    const std::string shown = driver::display_location(location);
    m_result->setText("Connecting…");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::string failure;
    try {
        try {
            driver::open_postgresql(location, m_password);
        } catch (const std::exception&) {
            // A server that wants a password nobody gave (~/.pgpass, PGPASSWORD) gets one asked for.
            if (m_password || !driver::server_needs_password(location)) {
                throw;
            }
            // The wait cursor is lifted while the user types and set again before the answer is
            // looked at, so the single restore at the end always has one cursor to take off.
            QApplication::restoreOverrideCursor();
            const auto typed = platform::Dialogs::ask_password(
                this, "Database Password", QString::fromStdString("Password for " + shown + ":"));
            QApplication::setOverrideCursor(Qt::WaitCursor);
            if (!typed) {
                // The question was cancelled: the first attempt's error is thrown on and shown as
                // the reason.
                throw;
            }
            driver::open_postgresql(location, typed->toStdString());
            // Reached only when the second attempt succeeded, so a mistyped password is not kept
            // and the next test asks again.
            m_password = typed->toStdString();
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    QApplication::restoreOverrideCursor();
    if (failure.empty()) {
        m_result->setText(QString::fromStdString("✅ Connected to " + shown + "."));
    } else {
        m_result->setText(QString::fromStdString("❌ Could not connect: " + failure));
    }
}

void ServerConnectionDialog::accept_address() {
    // The database name is the one part that must be filled in; an empty host is accepted and
    // stands for this computer.
    if (m_database->text().trimmed().isEmpty()) {
        platform::Dialogs::error(this, "Database", "Enter the name of the database on the server.");
        m_database->setFocus();
        return;
    }
    // Emitted before accept(), so that receivers can still read password() from the open dialog;
    // accept() then closes it, which frees it.
    emit chosen(QString::fromStdString(url()));
    accept();
}
