/*
 * Tests the database card, its server dialog and the start-up functions that pick a database, by
 * clicking real widgets and then reading what was saved or shown. Each test runs between init and
 * cleanup, which open and close a test bed with a file database, a folder and a recording desktop.
 * Answers, passwords and save paths are queued on that desktop before a click, and the boxes it
 * recorded are read afterwards. build must run before open_dialog, because buttons are looked up
 * in the card it stores. The widgets and the start-up functions meet in the saved address in the
 * local settings, which VARNABY_DATABASE_URL can override.
 */
#include "app/database_choice.h"
#include "app/varnaby_app.h"
#include "database/database_manager.h"
#include "database/db_connection.h"
#include "database/server_address.h"
#include "gui/settings/backup_panel.h"
#include "gui/settings/database_card.h"
#include "gui/settings/server_connection_dialog.h"
#include "gui_test_support.h"
#include "platform/desktop.h"
#include "platform/local_settings.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QtTest>

#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using platform::Answer;
using platform::BoxKind;

namespace {

// The data folder's file, as start-up would name it.
const char* const DATA_FILE = "/opt/varnaby/data/varnaby.db";

// An unset variable and one set to nothing both come back empty, so the isEmpty() checks in the
// tests treat them alike.
QString env(const char* name) {
    return qEnvironmentVariable(name);
}

// The throwaway server of the test command (libpq's PG* variables), or why there is none.
std::optional<QString> no_server_reason() {
    // With neither variable set, libpq would fall back to its default socket and port, which may
    // belong to the machine's ordinary server. One of the two is enough, since libpq fills in the
    // other.
    if (env("PGHOST").isEmpty() && env("PGPORT").isEmpty()) {
        return QString("no throwaway PostgreSQL server (the test command starts one with pg_virtualenv)");
    }
    try {
        // Opened only to see whether it throws; the connection itself is not kept. Success falls
        // through to nullopt, which means there is no reason to skip.
        driver::open_postgresql("");
    } catch (const std::exception& e) {
        return QString("PostgreSQL is not available: ") + e.what();
    }
    return std::nullopt;
}

// A macro and not a function, because QSKIP returns from the function it is written in: inside a
// helper it would leave only the helper, and the test would go on without a server. The do/while
// wrapper makes it one statement that takes a semicolon.
#define REQUIRE_SERVER()                                                                                     \
    do {                                                                                                     \
        if (const auto why = no_server_reason()) {                                                           \
            QSKIP(qPrintable(*why));                                                                         \
        }                                                                                                    \
    } while (false)

// A local port nobody listens on: one that was free a moment ago.
int unused_port() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so sin_port is 0 and bind lets the kernel pick a free port. getsockname then writes
    // the picked port back into the same struct.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(local);
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        throw std::runtime_error("no local port to probe");
    }
    ::close(probe);
    // sin_port is in network byte order: on a little-endian machine port 5432 would read as 14357
    // without ntohs. The socket is already closed here, so a connection to the port is refused as
    // long as no other process has taken it in the meantime.
    return ntohs(local.sin_port);
}

// A new, empty database on the throwaway server, dropped when the test ends.
class ScratchServerDatabase {
public:
    ScratchServerDatabase() {
        std::random_device random;
        // Two random numbers make a clash with a parallel run or a leftover database unlikely. The
        // name goes into the SQL unquoted, so it must stay lower case: PostgreSQL folds unquoted
        // names, and location() would then look for a different one. At most 13 + 10 + 10 = 33
        // characters, it also fits PostgreSQL's limit of 63 bytes.
        m_name = "varnaby_card_" + std::to_string(random()) + std::to_string(random());
        driver::open_postgresql("")->exec("CREATE DATABASE " + m_name);
    }
    // Errors are swallowed because an exception that leaves a destructor ends the whole test
    // program. The price is a database left behind on the throwaway server.
    ~ScratchServerDatabase() {
        try {
            // FORCE ends sessions that are still connected; without it PostgreSQL refuses to drop
            // a database in use.
            driver::open_postgresql("")->exec("DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
        } catch (const std::exception&) {
        }
    }
    // A copy would drop the database at the end of its own life while the other object still names
    // it.
    ScratchServerDatabase(const ScratchServerDatabase&) = delete;
    ScratchServerDatabase& operator=(const ScratchServerDatabase&) = delete;

    const std::string& name() const { return m_name; }
    // libpq's key=value form: every other part comes from the PG* variables.
    std::string location() const { return "dbname=" + m_name; }

private:
    std::string m_name;
};

} // namespace

// A slot whose name ends in _data supplies the rows for the slot of the same name without that
// ending. Qt Test runs the latter once per row, with init and cleanup around each run, so every
// row gets a newly opened bed.
class DatabaseCardTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void file_database_is_shown_with_its_path();
    void server_database_is_shown_without_its_password();
    void connect_dialog_saves_a_url_that_keeps_awkward_input_data();
    void connect_dialog_saves_a_url_that_keeps_awkward_input();
    void saved_choice_is_used_at_start_unless_option_or_environment_names_one_data();
    void saved_choice_is_used_at_start_unless_option_or_environment_names_one();
    void use_this_computers_file_removes_the_saved_choice();
    void unreachable_saved_server_says_how_to_get_the_file_back();
    void connect_dialog_keeps_what_it_does_not_show_data();
    void connect_dialog_keeps_what_it_does_not_show();
    void connect_dialog_needs_a_database_name();
    void test_connection_succeeds_on_the_throwaway_server();
    void test_connection_asks_for_a_password_the_server_wants();
    void test_connection_reports_a_refused_server();
    void password_without_a_terminal_is_asked_in_a_box();
    void copy_to_server_copies_every_row_and_refuses_a_second_time();
    void save_a_copy_on_a_server_writes_a_varnaby_file();

private:
    DatabaseCard* build(DatabaseManager* db);
    ServerConnectionDialog* open_dialog(const char* button);
    void fill(ServerConnectionDialog* dialog, const QString& host, int port, const QString& database,
              const QString& user, const QString& ssl_mode);
    static QString saved_url();
    static void save_url(const QString& url);

    ScreenTestBed m_bed;
    // Not owned: the card belongs to the host widget that build creates. It is null between tests,
    // so build has to come first in a test that uses it.
    DatabaseCard* m_card = nullptr;
};

void DatabaseCardTest::init() {
    QVERIFY(m_bed.open());
    // The variable outranks a saved address, so a value inherited from the shell would change
    // which database the start-up functions choose.
    qunsetenv("VARNABY_DATABASE_URL");
}

void DatabaseCardTest::cleanup() {
    m_card = nullptr;
    m_bed.close();
    // Qt Test calls cleanup after a failed check too, so a value set by a test that returned early
    // does not reach the next one.
    qunsetenv("VARNABY_DATABASE_URL");
}

// The host is shown because isVisible() is false for a child of a hidden window, and several tests
// check whether a label is visible. The card keeps working on db, so db must outlive the host.
DatabaseCard* DatabaseCardTest::build(DatabaseManager* db) {
    auto* host = new QWidget;
    host->resize(900, 400);
    m_card = new DatabaseCard(host, db);
    host->show();
    return m_card;
}

// Returns null when the button is missing or the click opened no such dialog, so callers check the
// result before using it. It relies on the click handler returning while the dialog is still open:
// a dialog that ran its own event loop would hold mouseClick until it was closed.
ServerConnectionDialog* DatabaseCardTest::open_dialog(const char* button) {
    auto* push = m_card->findChild<QPushButton*>(button);
    if (push == nullptr) {
        return nullptr;
    }
    QTest::mouseClick(push, Qt::LeftButton);
    // The cast gives null both when no modal window is open and when the open one is of another
    // type.
    return qobject_cast<ServerConnectionDialog*>(QApplication::activeModalWidget());
}

// The lookups are not checked, so the dialog must have all five object names. A spin box clamps
// its value to its range, and a combo box that is not editable ignores a text missing from its
// list, so the values passed must be ones the fields accept.
void DatabaseCardTest::fill(ServerConnectionDialog* dialog, const QString& host, int port,
                            const QString& database, const QString& user, const QString& ssl_mode) {
    dialog->findChild<QLineEdit*>("server_host")->setText(host);
    dialog->findChild<QSpinBox*>("server_port")->setValue(port);
    dialog->findChild<QLineEdit*>("server_database")->setText(database);
    dialog->findChild<QLineEdit*>("server_user")->setText(user);
    dialog->findChild<QComboBox*>("server_ssl_mode")->setCurrentText(ssl_mode);
}

// Reads through a fresh settings object, so it sees what the dialog stored. A missing key and an
// empty value both give an empty string; a test that must tell them apart asks contains() as well.
QString DatabaseCardTest::saved_url() {
    return platform::local_settings().value(platform::DATABASE_URL_KEY).toString();
}

// The tests call this before build or the start-up functions, so that the address is already there
// when they look. sync writes it out at once instead of leaving that to the event loop.
void DatabaseCardTest::save_url(const QString& url) {
    QSettings settings = platform::local_settings();
    settings.setValue(platform::DATABASE_URL_KEY, url);
    settings.sync();
}

void DatabaseCardTest::file_database_is_shown_with_its_path() {
    build(m_bed.db.get());
    QCOMPARE(m_card->findChild<QLabel*>("database_title")->text(), QString::fromUtf8("🗄️ Database"));
    QCOMPARE(m_card->findChild<QLabel*>("database_engine")->text(), QString("SQLite file"));
    QCOMPARE(m_card->findChild<QLabel*>("database_file")->text(), m_bed.dir->filePath("varnaby.db"));
    // The labels of the other engine are not created at all, so the lookup gives null. The
    // next-start label does exist here but is hidden, which is why it is checked with isVisible()
    // instead.
    QVERIFY(m_card->findChild<QLabel*>("database_host") == nullptr);
    QVERIFY(!m_card->findChild<QLabel*>("database_next_start")->isVisible());
    // Nothing saved: there is no choice to take back.
    QVERIFY(!m_card->findChild<QPushButton*>("use_this_computers_file")->isEnabled());
    // Text and accessible name differ only in the closing ellipsis, which the accessible name
    // leaves out, so each is compared with its own expected string.
    const struct {
        const char* name;
        const char* text;
        const char* accessible;
    } buttons[] = {
        {"connect_to_server", "Connect to a Server…", "Connect to a Server"},
        {"use_this_computers_file", "Use This Computer's File", "Use This Computer's File"},
        {"copy_to_server", "Copy This Database to a Server…", "Copy This Database to a Server"},
    };
    for (const auto& expected : buttons) {
        auto* button = m_card->findChild<QPushButton*>(expected.name);
        QVERIFY2(button != nullptr, expected.name);
        QCOMPARE(button->text(), QString::fromUtf8(expected.text));
        QCOMPARE(button->accessibleName(), QString::fromUtf8(expected.accessible));
    }
}

void DatabaseCardTest::server_database_is_shown_without_its_password() {
    REQUIRE_SERVER();
    // The throwaway server's own password when it has one; a server that trusts its clients ignores it.
    const QString password = env("PGPASSWORD").isEmpty() ? QString("not-shown-anywhere") : env("PGPASSWORD");
    const QString host = env("PGHOST").isEmpty() ? QString("localhost") : env("PGHOST");
    const QString port = env("PGPORT").isEmpty() ? QString("5432") : env("PGPORT");
    // Follows libpq's own defaults, the login name for the user and the user name for the
    // database, so the URL reaches the same place as a connection made from the PG* variables.
    // With PGUSER=ann and no PGDATABASE, the database is ann.
    const QString user = env("PGUSER").isEmpty() ? QString::fromLocal8Bit(qgetenv("USER")) : env("PGUSER");
    const QString database = env("PGDATABASE").isEmpty() ? user : env("PGDATABASE");
    // Every part that may hold a delimiter is percent-encoded. PGHOST can be a socket folder: /tmp
    // becomes %2Ftmp, where a bare slash would end the host and start the database name.
    const QString url = "postgresql://" + QUrl::toPercentEncoding(user) + ":" +
                        QUrl::toPercentEncoding(password) + "@" + QUrl::toPercentEncoding(host) + ":" + port +
                        "/" + QUrl::toPercentEncoding(database);
    DatabaseManager server(url.toStdString(), DatabaseManager::Announce::Quiet);
    build(&server);
    QCOMPARE(m_card->findChild<QLabel*>("database_engine")->text(), QString("PostgreSQL server"));
    QCOMPARE(m_card->findChild<QLabel*>("database_host")->text(), host);
    QCOMPARE(m_card->findChild<QLabel*>("database_port")->text(), port);
    QCOMPARE(m_card->findChild<QLabel*>("database_name")->text(), database);
    QCOMPARE(m_card->findChild<QLabel*>("database_user")->text(), user);
    QVERIFY(m_card->findChild<QLabel*>("database_file") == nullptr);
    // Nothing saved and on a server: the next start goes back to the file unless the start names a server.
    QVERIFY(m_card->findChild<QLabel*>("database_next_start")->text().startsWith("From the next start: "));

    // The Backups card offers the one thing that works on a server.
    auto* backups = new BackupPanel(m_card->parentWidget(), &server);
    QVERIFY(backups->findChild<QPushButton*>("save_copy_as_file") != nullptr);
    QCOMPARE(backups->findChild<QPushButton*>("save_copy_as_file")->accessibleName(),
             QString("Save a Copy as a Varnaby File"));
    for (const char* file_only : {"back_up_now", "restore_backup", "open_backup_folder"}) {
        QVERIFY2(backups->findChild<QPushButton*>(file_only) == nullptr, file_only);
    }
    QCOMPARE(backups->findChild<QLabel*>("server_backup_note")->text(), QString(SERVER_BACKUP_NOTE));

    // Starts from the host and not from the card, so the labels of the Backups panel are searched
    // too, hidden ones included. Accessible names are checked separately because they can carry
    // text the screen does not show.
    for (const QLabel* label : m_card->parentWidget()->findChildren<QLabel*>()) {
        QVERIFY2(!label->text().contains(password), qPrintable(label->objectName()));
        QVERIFY2(!label->accessibleName().contains(password), qPrintable(label->objectName()));
    }
    delete m_card->parentWidget(); // before the store it shows
}

void DatabaseCardTest::connect_dialog_saves_a_url_that_keeps_awkward_input_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("ssl_mode");
    QTest::addColumn<QString>("url");
    QTest::newRow("plain") << "db.practice.lan" << 5432 << "varnaby"
                           << "billing"
                           << "require"
                           << "postgresql://billing@db.practice.lan:5432/varnaby?sslmode=require";
    QTest::newRow("spaces")
        << "db practice" << 6543 << "my practice"
        << "office manager"
        << "prefer"
        << "postgresql://office%20manager@db%20practice:6543/my%20practice?sslmode=prefer";
    // Each delimiter typed into a field has to come out encoded: @ as %40, / as %2F, ? as %3F and
    // = as %3D. Left bare, the end of db/?sslmode=disable would be read as a parameter and compete
    // with the verify-full that was chosen.
    QTest::newRow("@ / ? in every field")
        << "evil@db/x?y" << 5432 << "db/?sslmode=disable"
        << "a@b/c?d"
        << "verify-full"
        << "postgresql://a%40b%2Fc%3Fd@evil%40db%2Fx%3Fy:5432/db%2F%3Fsslmode%3Ddisable?sslmode=verify-full";
    // The colon becomes %3A, so bill:secret stays one user name. Bare, libpq would split it into
    // the user bill and the password secret.
    QTest::newRow("a password slipped into the user")
        << "db" << 5432 << "varnaby"
        << "bill:secret"
        << "disable"
        << "postgresql://bill%3Asecret@db:5432/varnaby?sslmode=disable";
    // An empty user takes the @ with it, and the empty host leaves nothing before the colon, so
    // the address starts with :5432.
    QTest::newRow("empty host: this computer's socket") << "" << 5432 << "varnaby"
                                                        << ""
                                                        << "prefer"
                                                        << "postgresql://:5432/varnaby?sslmode=prefer";
}

void DatabaseCardTest::connect_dialog_saves_a_url_that_keeps_awkward_input() {
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, ssl_mode);
    QFETCH(QString, url);
    build(m_bed.db.get());
    ServerConnectionDialog* dialog = open_dialog("connect_to_server");
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->windowTitle(), QString("Connect to a Server"));
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    // The defaults: libpq's port and SSL mode.
    QCOMPARE(dialog->findChild<QSpinBox*>("server_port")->value(), 5432);
    QCOMPARE(dialog->findChild<QComboBox*>("server_ssl_mode")->currentText(), QString("prefer"));
    QStringList modes;
    for (int i = 0; i < dialog->findChild<QComboBox*>("server_ssl_mode")->count(); ++i) {
        modes << dialog->findChild<QComboBox*>("server_ssl_mode")->itemText(i);
    }
    // The lists are compared in order, so moving a mode in the dialog fails here as much as adding
    // or removing one.
    QCOMPARE(modes, QStringList({"disable", "prefer", "require", "verify-full"}));
    for (const char* name : {"server_host", "server_port", "server_database", "server_user",
                             "server_ssl_mode", "test_connection", "save_connection", "cancel_connection"}) {
        auto* control = dialog->findChild<QWidget*>(name);
        QVERIFY2(control != nullptr, name);
        QVERIFY2(!control->accessibleName().isEmpty(), name);
    }

    fill(dialog, host, port, database, user, ssl_mode);
    // Turns null when the dialog is destroyed. The plain pointer would dangle after the save and
    // could not show that.
    QPointer<ServerConnectionDialog> guard(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton*>("save_connection"), Qt::LeftButton);
    QCOMPARE(saved_url(), url);
    // deleteLater only posts an event, and no event loop runs inside a test body. Delivering the
    // deferred deletes by hand is what destroys the closed dialog before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());

    // libpq reads back exactly what was typed, part by part.
    const auto parsed = ServerAddress::parse(url.toStdString());
    QVERIFY(parsed.has_value());
    QCOMPARE(QString::fromStdString(parsed->host), host);
    QCOMPARE(QString::fromStdString(parsed->port), QString::number(port));
    QCOMPARE(QString::fromStdString(parsed->database), database);
    QCOMPARE(QString::fromStdString(parsed->user), user);
    QCOMPARE(QString::fromStdString(parsed->ssl_mode), ssl_mode);

    QCOMPARE(m_bed.desktop->boxes.size(), size_t(1));
    QCOMPARE(m_bed.desktop->boxes[0].kind, BoxKind::Information);
    QCOMPARE(m_bed.desktop->boxes[0].title, QString("Database"));
    QCOMPARE(m_bed.desktop->boxes[0].text,
             "Saved. Varnaby uses " + QString::fromStdString(driver::display_location(url.toStdString())) +
                 " from the next start.");
    // The card says so, and the choice can be taken back.
    QVERIFY(m_card->findChild<QLabel*>("database_next_start")->isVisible());
    QVERIFY(m_card->findChild<QPushButton*>("use_this_computers_file")->isEnabled());
    // The next start uses it.
    QCOMPARE(chosen_server_url({"varnaby"}), std::optional<std::string>(url.toStdString()));
}

void DatabaseCardTest::saved_choice_is_used_at_start_unless_option_or_environment_names_one_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("chosen"); // empty: a file, the named one or the data folder's
    QTest::addColumn<QString>("copied"); // what --copy-to copies
    const QString saved = "postgresql://billing@saved.lan/varnaby";
    const QString data_file = DATA_FILE;
    QTest::newRow("nothing") << QStringList{"varnaby"} << ""
                             << ""
                             << "" << data_file;
    // The saved server is where a practice's file is copied to, never what is copied.
    QTest::newRow("saved only") << QStringList{"varnaby"} << "" << saved << saved << data_file;
    QTest::newRow("environment wins")
        << QStringList{"varnaby"} << "postgresql://env.lan/v" << saved << "postgresql://env.lan/v"
        << "postgresql://env.lan/v";
    QTest::newRow("option wins") << QStringList{"varnaby", "--database", "postgresql://opt.lan/v"}
                                 << "postgresql://env.lan/v" << saved << "postgresql://opt.lan/v"
                                 << "postgresql://opt.lan/v";
    // The option may also be joined to its value by an equals sign, and only the first one splits:
    // --database=host=opt.lan gives host=opt.lan. That key=value form counts as a server although
    // it is no URL.
    QTest::newRow("option= wins") << QStringList{"varnaby", "--database=host=opt.lan"} << "" << saved
                                  << "host=opt.lan"
                                  << "host=opt.lan";
    // A file named for the run also outranks the saved server. No server is chosen then, so the
    // chosen column is empty while the copied column holds the file.
    QTest::newRow("file option over a saved server")
        << QStringList{"varnaby", "--database", "/home/ann/practice.db"} << "" << saved << ""
        << "/home/ann/practice.db";
    QTest::newRow("file in the environment over a saved server")
        << QStringList{"varnaby"} << "/home/ann/practice.db" << saved << ""
        << "/home/ann/practice.db";
    // The option wins even when the two name different kinds of database. The relative name comes
    // back as it was typed, not joined to a folder.
    QTest::newRow("file option over a server in the environment")
        << QStringList{"varnaby", "--database=snapshot.db"} << "postgresql://env.lan/v" << saved << ""
        << "snapshot.db";
}

void DatabaseCardTest::saved_choice_is_used_at_start_unless_option_or_environment_names_one() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    QFETCH(QString, saved);
    QFETCH(QString, chosen);
    QFETCH(QString, copied);
    // An empty column means the variable stays unset and, below, that no address is saved, which
    // is not the same as storing an empty value.
    if (!environment.isEmpty()) {
        qputenv("VARNABY_DATABASE_URL", environment.toUtf8());
    }
    if (!saved.isEmpty()) {
        save_url(saved);
    }
    const auto url = chosen_server_url(arguments);
    QCOMPARE(url.has_value(), !chosen.isEmpty());
    if (url) {
        QCOMPARE(QString::fromStdString(*url), chosen);
    }
    QCOMPARE(QString::fromStdString(copy_source(arguments, DATA_FILE)), copied);
    // A file named for the run is opened as a file; otherwise none is named.
    const auto file = named_database_file(arguments);
    // A file is named for the run only when no server was chosen and the copy source is not the
    // data folder's own file. The "nothing" row has an empty chosen but copies DATA_FILE, so it
    // expects false; the row with /home/ann/practice.db expects true. QString compares the text
    // here, not the pointer.
    QCOMPARE(file.has_value(), chosen.isEmpty() && copied != DATA_FILE);
}

void DatabaseCardTest::use_this_computers_file_removes_the_saved_choice() {
    // The address carries a password so that the label and the question below can be seen to leave
    // it out: billing:pw@ is shown as billing@.
    save_url("postgresql://billing:pw@db.practice.lan/varnaby");
    build(m_bed.db.get());
    auto* next = m_card->findChild<QLabel*>("database_next_start");
    QVERIFY(next->isVisible());
    QCOMPARE(next->text(), QString("From the next start: postgresql://billing@db.practice.lan/varnaby"));
    auto* use_file = m_card->findChild<QPushButton*>("use_this_computers_file");
    QVERIFY(use_file->isEnabled());

    // "No" keeps the choice.
    m_bed.desktop->answers.push_back(Answer::No);
    QTest::mouseClick(use_file, Qt::LeftButton);
    QCOMPARE(m_bed.desktop->boxes.back().kind, BoxKind::YesNo);
    QCOMPARE(
        m_bed.desktop->boxes.back().text,
        QString("Use this computer's file instead of postgresql://billing@db.practice.lan/varnaby from the "
                "next start?"));
    QVERIFY(!saved_url().isEmpty());

    m_bed.desktop->answers.push_back(Answer::Yes);
    QTest::mouseClick(use_file, Qt::LeftButton);
    QVERIFY(saved_url().isEmpty());
    // saved_url() is empty for a blank value too; this shows that the key itself is gone.
    QVERIFY(!platform::local_settings().contains(platform::DATABASE_URL_KEY));
    QCOMPARE(m_bed.desktop->boxes.back().kind, BoxKind::Information);
    QCOMPARE(m_bed.desktop->boxes.back().text,
             QString("Varnaby uses this computer's file from the next start."));
    QVERIFY(!chosen_server_url({"varnaby"}).has_value());
    QVERIFY(!use_file->isEnabled());
    QVERIFY(!next->isVisible());
}

// The saved choice is not on the command line: when its server cannot be reached, the box says where it is.
void DatabaseCardTest::unreachable_saved_server_says_how_to_get_the_file_back() {
    const QString url = QStringLiteral("postgresql://billing:pw@127.0.0.1:%1/varnaby").arg(unused_port());
    save_url(url);
    qputenv("VARNABY_DATA_DIR", m_bed.dir->filePath("data").toUtf8());
    // Runs on every way out, the early return of QFAIL included. cleanup does not clear this
    // variable, so without the guard it would stay set for the tests that follow.
    const auto restore = qScopeGuard([] { qunsetenv("VARNABY_DATA_DIR"); });
    // The constructor reports a failed start by throwing Aborted with the exit code instead of
    // ending the process, so the test can go on to look at the box.
    try {
        VarnabyApp app;
        QFAIL("the start went on without its database");
    } catch (const VarnabyApp::Aborted& aborted) {
        QCOMPARE(aborted.exit_code(), 1);
    }
    QCOMPARE(m_bed.desktop->boxes.size(), size_t(1));
    const platform::ShownBox& box = m_bed.desktop->boxes[0];
    QCOMPARE(box.title, QString("Database Error"));
    // The port is left out of the expected text because it differs from run to run. The user and
    // host must be shown, while the next check makes sure the password is not.
    QVERIFY2(box.text.contains(QStringLiteral("postgresql://billing@127.0.0.1:")), qPrintable(box.text));
    QVERIFY2(!box.text.contains(":pw@"), qPrintable(box.text));
    QVERIFY2(box.text.endsWith("To start with this computer's file, remove \"database/url\" from " +
                               platform::local_settings().fileName() + "."),
             qPrintable(box.text));

    // Named on the command line or in the environment, the server is no saved choice: no such sentence.
    qputenv("VARNABY_DATABASE_URL", url.toUtf8());
    QVERIFY(saved_choice_note({"varnaby"}).isEmpty());
    qunsetenv("VARNABY_DATABASE_URL");
    QVERIFY(saved_choice_note({"varnaby", "--database", url}).isEmpty());
    QVERIFY(!saved_choice_note({"varnaby"}).isEmpty());
}

void DatabaseCardTest::connect_dialog_keeps_what_it_does_not_show_data() {
    QTest::addColumn<QString>("saved");
    QTest::addColumn<int>("new_port"); // 0: the port is left alone
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("ssl_mode");
    QTest::addColumn<QStringList>("other"); // keyword=value, in libpq's order
    // The single port field cannot show 5432,5433, so an edit that touches only the user must
    // leave the whole list as it was.
    QTest::newRow("several hosts with their own ports")
        << "postgresql://billing@db1.lan:5432,db2.lan:5433/varnaby?target_session_attrs=read-write&sslmode="
           "verify-full"
        << 0 << "db1.lan,db2.lan"
        << "5432,5433"
        << "verify-full" << QStringList{"target_session_attrs=read-write"};
    // One port given for several hosts applies to each of them in libpq, so 6000 takes the place
    // of both 5432 and 5433. The address names no SSL mode, and prefer is what gets saved.
    QTest::newRow("a new port replaces the list")
        << "postgresql://billing@db1.lan:5432,db2.lan:5433/varnaby?target_session_attrs=read-write" << 6000
        << "db1.lan,db2.lan"
        << "6000"
        << "prefer" << QStringList{"target_session_attrs=read-write"};
    // verify-ca is not among the four modes of a fresh dialog, yet it has to survive the save. The
    // quotes around front desk belong to the key=value syntax and are no part of the value.
    QTest::newRow("key=value with parameters of its own")
        << "host=db.lan port=6543 dbname=varnaby user=billing sslmode=verify-ca connect_timeout=10 "
           "application_name='front desk'"
        << 0 << "db.lan"
        << "6543"
        << "verify-ca" << QStringList{"connect_timeout=10", "application_name=front desk"};
}

// Edited and saved, an address keeps every part the dialog has no field for.
void DatabaseCardTest::connect_dialog_keeps_what_it_does_not_show() {
    QFETCH(QString, saved);
    QFETCH(int, new_port);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, ssl_mode);
    QFETCH(QStringList, other);
    save_url(saved);
    build(m_bed.db.get());
    ServerConnectionDialog* dialog = open_dialog("connect_to_server");
    QVERIFY(dialog != nullptr);
    auto* user = dialog->findChild<QLineEdit*>("server_user");
    user->clear();
    // Typed key by key because QLineEdit sends textEdited for typed text but not for setText, so
    // the dialog sees the change as it would from a person.
    QTest::keyClicks(user, "office");
    if (new_port != 0) {
        dialog->findChild<QSpinBox*>("server_port")->setValue(new_port);
    }
    QTest::mouseClick(dialog->findChild<QPushButton*>("save_connection"), Qt::LeftButton);
    const auto parsed = ServerAddress::parse(saved_url().toStdString());
    QVERIFY2(parsed.has_value(), qPrintable(saved_url()));
    QCOMPARE(QString::fromStdString(parsed->user), QString("office"));
    QCOMPARE(QString::fromStdString(parsed->host), host);
    QCOMPARE(QString::fromStdString(parsed->port), port);
    QCOMPARE(QString::fromStdString(parsed->ssl_mode), ssl_mode);
    QStringList kept;
    for (const auto& [keyword, value] : parsed->other) {
        kept << QString::fromStdString(keyword + "=" + value);
    }
    QCOMPARE(kept, other);
}

void DatabaseCardTest::connect_dialog_needs_a_database_name() {
    build(m_bed.db.get());
    ServerConnectionDialog* dialog = open_dialog("connect_to_server");
    QVERIFY(dialog != nullptr);
    // Two spaces count as no name. The refusal leaves the dialog open, so the other fields need
    // not be typed again, and nothing is saved.
    fill(dialog, "db.lan", 5432, "  ", "billing", "prefer");
    QTest::mouseClick(dialog->findChild<QPushButton*>("save_connection"), Qt::LeftButton);
    QCOMPARE(m_bed.desktop->boxes.size(), size_t(1));
    QCOMPARE(m_bed.desktop->boxes.back().kind, BoxKind::Error);
    QVERIFY(dialog->isVisible());
    QVERIFY(saved_url().isEmpty());
}

void DatabaseCardTest::test_connection_succeeds_on_the_throwaway_server() {
    REQUIRE_SERVER();
    build(m_bed.db.get());
    ServerConnectionDialog* dialog = open_dialog("connect_to_server");
    QVERIFY(dialog != nullptr);
    const QString host = env("PGHOST").isEmpty() ? QString("localhost") : env("PGHOST");
    const int port = env("PGPORT").isEmpty() ? 5432 : env("PGPORT").toInt();
    fill(dialog, host, port, env("PGDATABASE"), env("PGUSER"), "prefer");
    QTest::mouseClick(dialog->findChild<QPushButton*>("test_connection"), Qt::LeftButton);
    // Read straight after the click, so the attempt has to finish while the click is handled. The
    // outcome goes to this label and not to a box, on success as on failure.
    const QString result = dialog->findChild<QLabel*>("connection_result")->text();
    QVERIFY2(result.startsWith(QString::fromUtf8("✅ Connected to ")), qPrintable(result));
    QVERIFY(m_bed.desktop->boxes.empty());
    QVERIFY(dialog->isVisible());
    // Testing saves nothing.
    QVERIFY(saved_url().isEmpty());
}

void DatabaseCardTest::test_connection_asks_for_a_password_the_server_wants() {
    REQUIRE_SERVER();
    const QByteArray password = qgetenv("PGPASSWORD");
    if (password.isEmpty()) {
        QSKIP("the throwaway server has no password to ask for");
    }
    // With the variable set, libpq would use the password without anyone being asked. The guard
    // below puts it back for later tests, also when this one skips or fails.
    qunsetenv("PGPASSWORD");
    const auto restore = qScopeGuard([&] { qputenv("PGPASSWORD", password); });
    const QString host = env("PGHOST").isEmpty() ? QString("localhost") : env("PGHOST");
    const int port = env("PGPORT").isEmpty() ? 5432 : env("PGPORT").toInt();
    // Built from the values that fill types in below, so this probe meets the server on the same
    // terms as the dialog will.
    ServerAddress address{host.toStdString(), std::to_string(port), env("PGDATABASE").toStdString(),
                          env("PGUSER").toStdString(), "prefer"};
    if (!driver::server_needs_password(address.to_url())) {
        QSKIP("the throwaway server lets this user in without a password (~/.pgpass or trust)");
    }
    build(m_bed.db.get());
    ServerConnectionDialog* dialog = open_dialog("connect_to_server");
    QVERIFY(dialog != nullptr);
    fill(dialog, host, port, env("PGDATABASE"), env("PGUSER"), "prefer");
    auto* result = dialog->findChild<QLabel*>("connection_result");

    // A wrong one: libpq's reason, and nothing kept.
    m_bed.desktop->passwords.push_back(QString("wrong-") + QString::fromUtf8(password));
    QTest::mouseClick(dialog->findChild<QPushButton*>("test_connection"), Qt::LeftButton);
    QVERIFY2(result->text().startsWith(QString::fromUtf8("❌ Could not connect: ")),
             qPrintable(result->text()));
    QVERIFY2(result->text().contains("password"), qPrintable(result->text()));
    // A rejected password must not be kept, or the second attempt would use it again without
    // asking. The count of two requests further down confirms that it asked both times.
    QVERIFY(!dialog->password().has_value());

    m_bed.desktop->passwords.push_back(QString::fromUtf8(password));
    QTest::mouseClick(dialog->findChild<QPushButton*>("test_connection"), Qt::LeftButton);
    QVERIFY2(result->text().startsWith(QString::fromUtf8("✅ Connected to ")), qPrintable(result->text()));
    QCOMPARE(m_bed.desktop->password_requests.size(), size_t(2));
    QCOMPARE(m_bed.desktop->password_requests.back().title, QString("Database Password"));
    QCOMPARE(dialog->password(), std::optional<std::string>(password.toStdString()));

    // Saved without the password; a changed part forgets it.
    QTest::mouseClick(dialog->findChild<QPushButton*>("save_connection"), Qt::LeftButton);
    QVERIFY(!saved_url().isEmpty());
    QVERIFY(!saved_url().contains(QString::fromUtf8(password)));
}

void DatabaseCardTest::test_connection_reports_a_refused_server() {
    const int port = unused_port();

    build(m_bed.db.get());
    ServerConnectionDialog* dialog = open_dialog("copy_to_server");
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->windowTitle(), QString("Copy This Database to a Server"));
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    // The number and not localhost, because unused_port probed only the IPv4 loopback address,
    // while localhost may also resolve to ::1.
    fill(dialog, "127.0.0.1", port, "varnaby", "billing", "disable");
    QTest::mouseClick(dialog->findChild<QPushButton*>("test_connection"), Qt::LeftButton);
    const QString result = dialog->findChild<QLabel*>("connection_result")->text();
    QVERIFY2(result.startsWith(QString::fromUtf8("❌ Could not connect: ")), qPrintable(result));
    QVERIFY2(result.contains("refused", Qt::CaseInsensitive), qPrintable(result));
    QVERIFY(m_bed.desktop->boxes.empty());
    // A refused connection says nothing about passwords, so the failure must not lead to a
    // question.
    QVERIFY(m_bed.desktop->password_requests.empty());
    QVERIFY(dialog->isVisible());
}

void DatabaseCardTest::password_without_a_terminal_is_asked_in_a_box() {
    if (::isatty(STDIN_FILENO) != 0) {
        QSKIP("standard input is a terminal here: the password would be asked on it");
    }
    m_bed.desktop->passwords.push_back(QString("s3cret"));
    QCOMPARE(ask_server_password("postgresql://billing@db.lan/varnaby"),
             std::optional<std::string>("s3cret"));
    QCOMPARE(m_bed.desktop->password_requests.size(), size_t(1));
    QCOMPARE(m_bed.desktop->password_requests[0].title, QString("Database Password"));
    QCOMPARE(m_bed.desktop->password_requests[0].text,
             QString("Password for postgresql://billing@db.lan/varnaby:"));
    // A queued nullopt plays a box that was dismissed. It has to come back as no password at all,
    // which differs from an empty one.
    m_bed.desktop->passwords.push_back(std::nullopt);
    QVERIFY(!ask_server_password("postgresql://billing@db.lan/varnaby").has_value());
}

void DatabaseCardTest::copy_to_server_copies_every_row_and_refuses_a_second_time() {
    REQUIRE_SERVER();
    ScratchServerDatabase target;
    m_bed.db->create_client("Ann Lee");
    m_bed.db->create_client("Bo Chen");
    build(m_bed.db.get());
    const QString host = env("PGHOST").isEmpty() ? QString("localhost") : env("PGHOST");
    const int port = env("PGPORT").isEmpty() ? 5432 : env("PGPORT").toInt();
    // The first round fills the empty target and the second finds those rows and is refused. Each
    // round opens a new dialog, and the copy must end within the click, since both boxes are
    // counted right after the loop.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ServerConnectionDialog* dialog = open_dialog("copy_to_server");
        QVERIFY(dialog != nullptr);
        fill(dialog, host, port, QString::fromStdString(target.name()), env("PGUSER"), "prefer");
        QTest::mouseClick(dialog->findChild<QPushButton*>("start_copy"), Qt::LeftButton);
        QVERIFY(m_bed.desktop->password_requests.empty());
    }
    QCOMPARE(m_bed.desktop->boxes.size(), size_t(2));
    QCOMPARE(m_bed.desktop->boxes[0].title, QString("Copy Complete"));
    QVERIFY2(m_bed.desktop->boxes[0].text.contains("clients"), qPrintable(m_bed.desktop->boxes[0].text));
    QCOMPARE(m_bed.desktop->boxes[1].kind, BoxKind::Error);
    QCOMPARE(m_bed.desktop->boxes[1].text,
             QString("The target database already holds data; copying needs an empty database."));
    // The copy is a choice for later: this computer's database stays what it was.
    QVERIFY(saved_url().isEmpty());

    // Declared after target and so destroyed before it: this connection is closed by the time the
    // scratch database is dropped.
    DatabaseManager copied(target.location(), DatabaseManager::Announce::Quiet);
    QStringList names;
    for (const auto& client : copied.get_clients(false)) {
        names << QString::fromStdString(client.name);
    }
    // Sorted so that the comparison does not depend on the order in which the clients are
    // returned.
    names.sort();
    QCOMPARE(names, QStringList({"Ann Lee", "Bo Chen"}));
}

void DatabaseCardTest::save_a_copy_on_a_server_writes_a_varnaby_file() {
    REQUIRE_SERVER();
    ScratchServerDatabase source;
    {
        // Lives in an inner block, so its connection is closed before source drops the database at
        // the end of the test.
        DatabaseManager server(source.location(), DatabaseManager::Announce::Quiet);
        server.create_tables();
        server.create_client("Ann Lee");
        auto* host = new QWidget;
        auto* panel = new BackupPanel(host, &server);
        host->show();
        const QString file = m_bed.dir->filePath("snapshot.db");
        m_bed.desktop->save_paths.push_back(file);
        QTest::mouseClick(panel->findChild<QPushButton*>("save_copy_as_file"), Qt::LeftButton);
        QCOMPARE(m_bed.desktop->save_requests.size(), size_t(1));
        QCOMPARE(m_bed.desktop->save_requests[0].title, QString("Save a Copy"));
        QCOMPARE(m_bed.desktop->boxes.size(), size_t(1));
        QCOMPARE(m_bed.desktop->boxes[0].kind, BoxKind::Information);
        QVERIFY2(m_bed.desktop->boxes[0].text.contains(file), qPrintable(m_bed.desktop->boxes[0].text));

        // Again over the same file, once the user agreed to replace it: the new copy takes its place whole.
        server.create_client("Bo Chen");
        m_bed.desktop->save_paths.push_back(file);
        // The file exists now, so this click also asks whether to replace it. The first click had
        // no such question and needed no queued answer.
        m_bed.desktop->answers.push_back(Answer::Yes);
        QTest::mouseClick(panel->findChild<QPushButton*>("save_copy_as_file"), Qt::LeftButton);
        QCOMPARE(m_bed.desktop->boxes.back().kind, BoxKind::Information);
        QVERIFY(!QFile::exists(file + ".partial"));
        // Takes the panel along while server is still alive, since the panel was given a pointer
        // to it.
        delete host;

        // Opened anew to read what is really on disk. The first copy held only Ann Lee, so finding
        // both names shows that the second one replaced it.
        DatabaseManager copy(file.toStdString(), DatabaseManager::Announce::Quiet);
        QVERIFY(!copy.is_server());
        QStringList names;
        for (const auto& client : copy.get_clients(false)) {
            names << QString::fromStdString(client.name);
        }
        names.sort();
        QCOMPARE(names, QStringList({"Ann Lee", "Bo Chen"}));
    }
}

// Creates the QApplication that widgets need and runs the slots. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(DatabaseCardTest)
#include "database_card_test.moc"
