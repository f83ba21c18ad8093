/*
 * Shows which database is in use and changes the one chosen for the next start; the database open
 * now stays the same. The choice lives in one local settings key: a URL there names a server, an
 * empty value means none is saved. update_details() compares that key with the manager's current
 * location, so it has to run after the key changes. Both ways to a server go through
 * ServerConnectionDialog, whose chosen() signal hands over a URL that is either saved or used as
 * the target of a copy. A copy leaves the saved choice as it is.
 */
#include "gui/settings/database_card.h"

#include "database/database_copy.h"
#include "database/database_manager.h"
#include "database/db_connection.h"
#include "database/server_address.h"
#include "gui/settings/server_connection_dialog.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"
#include "platform/local_settings.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <exception>

namespace {

// An absent key gives an empty string, which the callers read as "no server saved". The settings
// are read again on each call, so a change made a moment ago is seen.
QString saved_url() {
    return platform::local_settings().value(platform::DATABASE_URL_KEY).toString();
}

QString shown(const std::string& location) {
    return QString::fromStdString(driver::display_location(location));
}

// A part of the address left to libpq's defaults.
QString or_default(const std::string& part) {
    return part.empty() ? QString("(default)") : QString::fromStdString(part);
}

} // namespace

DatabaseCard::DatabaseCard(QWidget* parent, DatabaseManager* db) : QFrame(parent), m_db(db) {
    setObjectName("database_card");
    setFrameShape(QFrame::StyledPanel);
    setStyleSheet("QFrame#database_card { background-color: white; border: 1px solid #d0d4da;"
                  " border-radius: 8px; }");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(15, 15, 15, 15);

    auto* title = new QLabel("🗄️ Database", this);
    title->setObjectName("database_title");
    title->setFont(gui::font_of(16, true));
    column->addWidget(title);

    m_engine = new QLabel(this);
    m_engine->setObjectName("database_engine");
    m_engine->setFont(gui::font_of(12, true));
    column->addWidget(m_engine);

    m_details = new QFormLayout;
    column->addLayout(m_details);

    m_next_start = new QLabel(this);
    m_next_start->setObjectName("database_next_start");
    m_next_start->setFont(gui::font_of(12));
    m_next_start->setStyleSheet("color: gray;");
    m_next_start->setWordWrap(true);
    m_next_start->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_next_start);

    auto* buttons = new QHBoxLayout();
    // Pairs a button's look with the member function it calls, so a new action needs one more row
    // here. The first string is the object name, by which the loop below recognises the file
    // button.
    const struct {
        gui::ColouredButton look;
        void (DatabaseCard::*action)();
    } entries[] = {
        {{"connect_to_server", "Connect to a Server…", "#1f77b4", "#1565c0", "Connect to a Server"},
         &DatabaseCard::connect_to_server},
        {{"use_this_computers_file", "Use This Computer's File", "gray", "darkgray"},
         &DatabaseCard::use_this_computers_file},
        {{"copy_to_server", "Copy This Database to a Server…", "#7b1fa2", "#6a1b9a",
          "Copy This Database to a Server"},
         &DatabaseCard::copy_to_server},
    };
    for (const auto& entry : entries) {
        QPushButton* button = gui::make_button(this, entry.look);
        button->setMinimumHeight(35);
        connect(button, &QPushButton::clicked, this, entry.action);
        buttons->addWidget(button);
        // update_details() enables and disables this button, so its pointer is kept. If the name
        // here and in the table differed, m_use_file would stay null and the first update would
        // dereference it.
        if (button->objectName() == "use_this_computers_file") {
            m_use_file = button;
        }
    }
    buttons->addStretch(1);
    column->addLayout(buttons);

    // Comes last because it writes to m_engine, m_details, m_next_start and m_use_file, which are
    // set by now.
    update_details();
}

void DatabaseCard::add_detail(const char* name, const QString& label, const QString& value) {
    auto* text = new QLabel(value, this);
    text->setObjectName(name);
    text->setFont(gui::font_of(12));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* caption = new QLabel(label, this);
    caption->setFont(gui::font_of(12));
    caption->setBuddy(text);
    // A screen reader gets the caption without its colon: "Host:" becomes "Host".
    text->setAccessibleName(QString(label).remove(':'));
    m_details->addRow(caption, text);
}

void DatabaseCard::update_details() {
    // removeRow() deletes the row's labels too and the rows below move up, so taking row 0 until
    // none is left clears the form. Without this a second call would show the details twice.
    while (m_details->rowCount() > 0) {
        m_details->removeRow(0);
    }
    const std::string& location = m_db->db_path();
    if (!m_db->is_server()) {
        m_engine->setText("SQLite file");
        add_detail("database_file", "File:", QString::fromStdString(location));
    } else {
        m_engine->setText("PostgreSQL server");
        // A location that does not parse becomes a default-constructed address, so the four rows
        // are still drawn.
        const ServerAddress address = ServerAddress::parse(location).value_or(ServerAddress{});
        add_detail("database_host", "Host:", or_default(address.host));
        add_detail("database_port", "Port:", or_default(address.port));
        add_detail("database_name", "Database:", or_default(address.database));
        add_detail("database_user", "User:", or_default(address.user));
    }

    const QString saved = saved_url();
    // The button follows the saved key and not the database in use: on a server named by
    // --database, with nothing saved, there is nothing to remove and it stays disabled.
    m_use_file->setEnabled(!saved.isEmpty());
    // A saved URL other than the current location is announced as the next one. No saved URL while
    // on a server means the next start falls back to the file. Otherwise nothing will change and
    // the line is emptied, then hidden. Running on the file with a URL saved gives the first case;
    // running on that same URL gives the last.
    if (!saved.isEmpty() && saved.toStdString() != location) {
        m_next_start->setText("From the next start: " + shown(saved.toStdString()));
    } else if (saved.isEmpty() && m_db->is_server()) {
        m_next_start->setText("From the next start: this computer's file, unless the start names a server "
                              "(--database or VARNABY_DATABASE_URL).");
    } else {
        m_next_start->clear();
    }
    m_next_start->setVisible(!m_next_start->text().isEmpty());
}

void DatabaseCard::connect_to_server() {
    auto* dialog = new ServerConnectionDialog(this, "Connect to a Server", "save_connection", "Save");
    // Start from the server in use, or the one saved for the next start.
    const std::string start = m_db->is_server() ? m_db->db_path() : saved_url().toStdString();
    if (!start.empty()) {
        // A location that cannot be parsed leaves the dialog with its own starting values.
        if (const auto address = ServerAddress::parse(start)) {
            dialog->set_address(*address);
        }
    }
    // show() returns at once, so the answer arrives later through this signal; cancelling emits
    // nothing and the saved choice stays.
    connect(dialog, &ServerConnectionDialog::chosen, this, &DatabaseCard::save_server);
    dialog->show();
}

void DatabaseCard::save_server(const QString& url) {
    QSettings settings = platform::local_settings();
    settings.setValue(platform::DATABASE_URL_KEY, url);
    // Writes the value out now, so that status() below can tell of a failed write before success
    // is announced. The card is refreshed in between and is up to date behind either message.
    settings.sync();
    update_details();
    if (settings.status() != QSettings::NoError) {
        platform::Dialogs::error(this, "Database",
                                 "The choice could not be saved in " + settings.fileName() + ".");
        return;
    }
    platform::Dialogs::information(
        this, "Database", "Saved. Varnaby uses " + shown(url.toStdString()) + " from the next start.");
}

void DatabaseCard::use_this_computers_file() {
    const QString saved = saved_url();
    // The button is disabled in this state, but the method is public; with nothing saved there is
    // nothing to ask or remove.
    if (saved.isEmpty()) {
        return;
    }
    if (!platform::Dialogs::ask_yes_no(this, "Database",
                                       "Use this computer's file instead of " + shown(saved.toStdString()) +
                                           " from the next start?")) {
        return;
    }
    QSettings settings = platform::local_settings();
    settings.remove(platform::DATABASE_URL_KEY);
    settings.sync();
    update_details();
    platform::Dialogs::information(this, "Database",
                                   "Varnaby uses this computer's file from the next start.");
}

void DatabaseCard::copy_to_server() {
    auto* dialog = new ServerConnectionDialog(this, "Copy This Database to a Server", "start_copy", "Copy");
    // The dialog emits chosen() before it closes, so it still exists when the lambda reads the
    // password typed during a connection test.
    connect(dialog, &ServerConnectionDialog::chosen, this,
            [this, dialog](const QString& url) { copy_into(url, dialog->password()); });
    dialog->show();
}

void DatabaseCard::copy_into(const QString& url, std::optional<std::string> password) {
    const std::string target = url.toStdString();
    // A password from the dialog's test is used as it is; otherwise the user is asked only if the
    // server wants one. Cancelling the question ends here, before the copy begins.
    if (!password && driver::server_needs_password(target)) {
        const auto typed =
            platform::Dialogs::ask_password(this, "Database Password", "Password for " + shown(target) + ":");
        if (!typed) {
            return;
        }
        password = typed->toStdString();
    }
    // Override cursors stack, so this one needs its restore on the normal and on the exception
    // path, and before a message box opens, or the box would appear under a wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const database_copy::CopyResult result =
            database_copy::copy_database({m_db->db_path(), m_db->password()}, {target, password});
        QApplication::restoreOverrideCursor();
        const QString report = QString::fromStdString(database_copy::format_report(result));
        // A difference is a warning and not an error, because the copy itself ran to its end; the
        // report goes into both messages.
        if (result.matches) {
            platform::Dialogs::information(this, "Copy Complete",
                                           "Every row was copied to " + shown(target) + ".\n\n" + report);
        } else {
            platform::Dialogs::warning(
                this, "Copy Complete",
                "The copy was made, but its rows or sums differ from this database's:\n\n" + report);
        }
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        platform::Dialogs::error(this, "Copy Failed", QString::fromStdString(e.what()));
    }
}
