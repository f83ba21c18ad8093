/*
 * Exercises the main window through its real widgets: child widgets are found by object name,
 * buttons are clicked, and texts, sizes, log lines and message boxes are compared. The usual path
 * is to put rows into the database of m_bed, call build(), then read the result through helpers
 * that reach the window by m_root. That order matters, because the window takes its counts,
 * greeting and setup check from the database while it starts, and a later change shows only when a
 * screen is opened again. init() and cleanup() open and close the test bed around each test
 * function and data row, and cleanup() also drops the clock override that date-dependent tests
 * set. AttentionList is also tested on its own, without a window or database rows.
 */
#include "gui_test_support.h"

#include "core/clock.h"
#include "core/logger.h"
#include "database/database_manager.h"
#include "gui/shell/attention_list.h"
#include "gui/shell/main_window.h"
#include "gui/shell/window_geometry.h"
#include "platform/desktop.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// The expected warning is joined from these pieces in this order: intro, then whichever of the two
// middle lines apply, then outro. The result is compared as a whole, so each line break and space
// counts.
const QString SETUP_INTRO = "Please complete your setup in the Settings tab:\n";
const QString SETUP_USER_LINE =
    "- Add or select a user with complete profile information (name, role, pay rate).\n";
const QString SETUP_COMPANY_LINE = "- Fill out company information (name and address).\n";
const QString SETUP_OUTRO = "Click 'Settings' in the sidebar to proceed.";

// States of the current user that the setup check must tell apart. Complete is the one that
// satisfies it; a zero pay rate, an empty name or an id without a user row counts the same as
// having no user.
enum class UserSetup { None, Complete, ZeroPayRate, StaleId, EmptyName };

} // namespace

// Lets UserSetup travel through a test data column and QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(UserSetup)

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void window_geometry_and_minimum_size();
    // Qt Test pairs the two slots by name: the one ending in _data fills a table, then the other
    // runs once per row. Renaming one without the other breaks the pair. Tests run in the order
    // declared here, not in the order of the definitions below.
    void setup_warning_lists_what_is_missing_data();
    void setup_warning_lists_what_is_missing();
    void setup_check_failure_shows_setup_error();
    void setup_box_opens_after_the_window_is_shown_centred_on_it();
    void greeting_follows_current_user_data();
    void greeting_follows_current_user();
    void greeting_refreshes_when_dashboard_is_shown();
    void navigation_replaces_screen_and_sets_status_data();
    void navigation_replaces_screen_and_sets_status();
    void dashboard_counts_fresh_database();
    void dashboard_texts_are_whole_at_minimum_size();
    void dashboard_skips_withdrawn_rows_and_counts_every_status();
    void unreadable_invoice_count_gives_zero_and_keeps_other_cards();
    void failed_reference_read_is_logged_and_dashboard_still_shown();
    void clock_shows_local_minute_and_rearms_every_minute();
    void needs_attention_lists_old_drafts_and_late_invoices();
    void needs_attention_makes_its_first_entries_and_the_rest_when_asked();

private:
    MainWindow* build();
    QString card_count(const char* card) const;
    QString log_text() const;
    QString status_text() const;
    int64_t add_user(const std::string& name, const std::string& role, double pay_rate);
    void set_company(const std::string& name, const std::string& address);

    // Holds what a test works on: the database, the directory with the log, and a desktop object
    // that records message boxes in a list instead of showing them.
    ScreenTestBed m_bed;
    // The window built last. The lookup helpers read through this pointer without a null check, so
    // they may be called only after a window has been built.
    QWidget* m_root = nullptr;
};

// Runs before each test function and each data row. When the QVERIFY here fails, Qt Test skips the
// test body, so no test goes on with a bed that did not open.
void MainWindowTest::init() {
    QVERIFY(m_bed.open());
}

// Runs after a failed test as well, which is why the clock is reset here and not at the end of the
// tests that override it: a QCOMPARE that fails returns early and would leave the fixed time to
// the next test.
void MainWindowTest::cleanup() {
    m_bed.close();
    m_root = nullptr;
    core::set_now_override({});
}

// Builds the window and lets the event loop make its first pass, in which the setup check runs.
MainWindow* MainWindowTest::build() {
    // Rows the window should show at startup have to be in the database before this call. The
    // return value gives access to MainWindow's own methods; m_root serves the plain widget
    // lookups.
    auto* window = new MainWindow(m_bed.db.get());
    m_root = window;
    QCoreApplication::processEvents();
    return window;
}

QString MainWindowTest::card_count(const char* card) const {
    auto* frame = m_root->findChild<QWidget*>(card);
    if (frame == nullptr) {
        // Gives a text no count can equal, so a missing or renamed card shows up as a readable
        // mismatch and not as a null dereference.
        return "<no card>";
    }
    // Searched from the card and not from the window, because all five cards name their number
    // "count_label".
    return frame->findChild<QLabel*>("count_label")->text();
}

QString MainWindowTest::log_text() const {
    QFile file(m_bed.dir->filePath("varnaby.log"));
    if (!file.open(QIODevice::ReadOnly)) {
        // An unreadable log comes back as empty text: checks that a line is present then fail,
        // while checks that a line is absent pass.
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

QString MainWindowTest::status_text() const {
    return m_root->findChild<QLabel*>("status_label")->text();
}

// Creates the user and also makes it the current one, which the greeting and the setup check
// depend on. Tests that only need an owner for invoices call create_user() directly and leave the
// current user unset.
int64_t MainWindowTest::add_user(const std::string& name, const std::string& role, double pay_rate) {
    const int64_t id = m_bed.db->create_user(name, "", role, pay_rate);
    m_bed.db->set_current_user_id(id);
    return id;
}

// Stores both settings even when a value is empty, so the tests cover a setting that is present
// but blank.
void MainWindowTest::set_company(const std::string& name, const std::string& address) {
    m_bed.db->set_setting("company_name", name);
    m_bed.db->set_setting("company_address", address);
}

void MainWindowTest::window_geometry_and_minimum_size() {
    build();
    QCOMPARE(m_root->windowTitle(), QString("Varnaby - Behavioral Health Invoicing"));
    QCOMPARE(m_root->size(), QSize(1200, 800));
    QVERIFY(m_root->isVisible());

    auto* sidebar = m_root->findChild<QWidget*>("sidebar_frame");
    auto* main_area = m_root->findChild<QWidget*>("main_frame");
    auto* status_bar = m_root->findChild<QWidget*>("status_bar");
    auto* menu_bar = m_root->findChild<QWidget*>("menu_bar");
    QVERIFY(sidebar && main_area && status_bar && menu_bar);

    // Asks for less than the minimum in both directions; Qt raises the size to the window's
    // minimum, 1000 by 600.
    m_root->resize(900, 500);
    QCOMPARE(m_root->size(), QSize(1000, 600));

    m_root->resize(1600, 1000);
    // Layouts pass a new size on to the children through the event loop, so the child sizes below
    // are read only after this call.
    QApplication::processEvents();
    QCOMPARE(sidebar->width(), 200);
    QCOMPARE(status_bar->height(), 30);
    // 1600 less the 200 of the sidebar: the sidebar keeps its width and the screen area takes up
    // all the growth.
    QCOMPARE(main_area->width(), 1400);
    // The menu bar above and the status bar below take the window's whole width; sidebar and screens
    // share what lies between.
    QCOMPARE(status_bar->width(), 1600);
    QCOMPARE(menu_bar->width(), 1600);
    // The menu bar's height depends on style and font, so it is measured, while the status bar's
    // 30 is fixed. With a menu bar of 22 the sidebar would be 1000 - 22 - 30 = 948 high.
    QCOMPARE(sidebar->height(), 1000 - menu_bar->height() - 30);
    QCOMPARE(main_area->height(), sidebar->height());
}

void MainWindowTest::setup_warning_lists_what_is_missing_data() {
    QTest::addColumn<UserSetup>("user");
    QTest::addColumn<QString>("company_name");
    QTest::addColumn<QString>("company_address");
    QTest::addColumn<QString>("expected"); // empty: no box

    // A company name alone is not enough: the address is empty here, so the company line is
    // expected next to the user line.
    QTest::newRow("first start") << UserSetup::None << "Varnaby User"
                                 << "" << SETUP_INTRO + SETUP_USER_LINE + SETUP_COMPANY_LINE + SETUP_OUTRO;
    QTest::newRow("pay rate 0.00") << UserSetup::ZeroPayRate << "Clinic"
                                   << "1 Main St" << SETUP_INTRO + SETUP_USER_LINE + SETUP_OUTRO;
    QTest::newRow("empty user name") << UserSetup::EmptyName << "Clinic"
                                     << "1 Main St" << SETUP_INTRO + SETUP_USER_LINE + SETUP_OUTRO;
    QTest::newRow("stale current user id") << UserSetup::StaleId << "Clinic"
                                           << "1 Main St" << SETUP_INTRO + SETUP_USER_LINE + SETUP_OUTRO;
    // This row and the next leave out one company field each, showing that either gap brings up
    // the same single line.
    QTest::newRow("no company address") << UserSetup::Complete << "Clinic"
                                        << "" << SETUP_INTRO + SETUP_COMPANY_LINE + SETUP_OUTRO;
    QTest::newRow("no company name") << UserSetup::Complete << ""
                                     << "1 Main St" << SETUP_INTRO + SETUP_COMPANY_LINE + SETUP_OUTRO;
    QTest::newRow("complete") << UserSetup::Complete << "Clinic"
                              << "1 Main St" << QString();
}

void MainWindowTest::setup_warning_lists_what_is_missing() {
    QFETCH(UserSetup, user);
    QFETCH(QString, company_name);
    QFETCH(QString, company_address);
    QFETCH(QString, expected);

    switch (user) {
    case UserSetup::None:
        break;
    case UserSetup::Complete:
        add_user("Ana Ruiz", "CM", 30.0);
        break;
    case UserSetup::ZeroPayRate:
        add_user("Ana Ruiz", "CM", 0.0);
        break;
    case UserSetup::StaleId:
        add_user("Ana Ruiz", "CM", 30.0);
        // The only user was just created by add_user(), and 999 is not its id, so the current user
        // setting points at no row.
        m_bed.db->set_current_user_id(999);
        break;
    case UserSetup::EmptyName:
        add_user("", "CM", 30.0);
        break;
    }
    // User and company must be stored before build(), since the setup check runs in the event loop
    // pass that build() makes.
    set_company(company_name.toStdString(), company_address.toStdString());

    build();

    const auto& boxes = m_bed.desktop->boxes;
    const QString log = log_text();
    // A complete setup has to stay silent in both places, the list of boxes and the log.
    if (expected.isEmpty()) {
        QVERIFY(boxes.empty());
        QVERIFY(!log.contains("Displaying initial setup warning"));
        return;
    }
    // Comes before any use of boxes[0]: QCOMPARE returns from the test on failure, so the element
    // is read only when it exists.
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].kind, platform::BoxKind::Warning);
    QCOMPARE(boxes[0].title, QString("Setup Required"));
    QCOMPARE(boxes[0].text, expected);
    // Compares two truth values, so it works both ways: the debug line must be logged when the
    // user line is expected and must be absent when it is not. The company check below does the
    // same.
    QCOMPARE(log.contains(" - DEBUG - User info incomplete: no current user or missing required fields\n"),
             expected.contains(SETUP_USER_LINE));
    QCOMPARE(log.contains(" - DEBUG - Company info incomplete: missing company_name or company_address\n"),
             expected.contains(SETUP_COMPANY_LINE));
    QVERIFY(log.contains(" - INFO - Displaying initial setup warning\n"));
}

// Removes the table that the setup check reads. The failure must end in one error box that names
// the table and in one log entry, while the dashboard still loads behind it.
void MainWindowTest::setup_check_failure_shows_setup_error() {
    m_bed.db->execute_query("DROP TABLE settings");
    build();
    const auto& boxes = m_bed.desktop->boxes;
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].kind, platform::BoxKind::Error);
    QCOMPARE(boxes[0].title, QString("Setup Error"));
    QVERIFY2(boxes[0].text.startsWith("Failed to check setup: ") && boxes[0].text.contains("settings"),
             qPrintable(boxes[0].text));
    QVERIFY(log_text().contains(" - ERROR - Error checking initial setup: "));
    QCOMPARE(status_text(), QString("Dashboard loaded"));
}

// The box waits until the window is up and placed, then opens over the middle of the window (not of the
// screen, which the window need not be centred on).
void MainWindowTest::setup_box_opens_after_the_window_is_shown_centred_on_it() {
    // Without the recording desktop the box is modal and runs its own event loop, which holds up
    // the test until the box is closed.
    m_bed.desktop.reset(); // a real message box
    QString title;
    QPoint box_centre;
    bool root_visible = false;
    bool constructed = false;
    bool constructed_when_shown = false;
    // The timer also fires inside the box's event loop, so its handler is the place where the open
    // box can be inspected and closed.
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // An active box that is not yet visible may not have its final position, so the handler
        // waits for the next tick, 10 ms later.
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        // Stopped before the box is closed, so the values are captured exactly once.
        poll.stop();
        title = box->windowTitle();
        box_centre = box->frameGeometry().center();
        root_visible = m_root->isVisible();
        constructed_when_shown = constructed;
        // Ends the box's event loop. Without this the wait below could not continue, because
        // control would stay inside the box.
        box->done(QMessageBox::Ok);
    });
    poll.start();

    // A window kept at 40,30 by an earlier run: the box follows the window, not the screen.
    gui::save_window_place("main_window", {QRect(40, 30, 1200, 800), false});
    // Built by hand and not through build(), because the flag must be set between the constructor
    // and the first event loop pass. A box opened from within the constructor would be seen while
    // the flag is still false.
    m_root = new MainWindow(m_bed.db.get());
    constructed = true;
    QTRY_VERIFY_WITH_TIMEOUT(!title.isEmpty(), 10000);
    QCOMPARE(title, QString("Setup Required"));
    QVERIFY2(constructed_when_shown, "the box opened while the window was still being built");
    QVERIFY(root_visible);
    const QPoint root_centre = m_root->frameGeometry().center();
    // Adds the horizontal and vertical distance; up to 4 pixels in total are allowed for rounding
    // when the box is centred.
    QVERIFY2((box_centre - root_centre).manhattanLength() <= 4,
             qPrintable(QStringLiteral("box centre %1,%2, window centre %3,%4")
                            .arg(box_centre.x())
                            .arg(box_centre.y())
                            .arg(root_centre.x())
                            .arg(root_centre.y())));
    const QPoint screen_centre = m_root->screen()->geometry().center();
    // Makes the check above meaningful: if the window happened to sit in the middle of the screen,
    // a box centred on the screen would pass as well.
    QVERIFY((box_centre - screen_centre).manhattanLength() > 20);
}

void MainWindowTest::greeting_follows_current_user_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("expected");
    QTest::newRow("name and role") << "Ana Ruiz"
                                   << "Peer Support"
                                   << "Welcome, Ana Ruiz!\nPeer Support • Varnaby";
    QTest::newRow("name, empty role") << "Ana Ruiz"
                                      << ""
                                      << "Welcome, Ana Ruiz!\nVarnaby Dashboard";
    QTest::newRow("empty name") << ""
                                << "CM"
                                << "Welcome!\nSelect a user in Settings";
    // Null strings stand for having no user at all. They differ from the "empty name" row, whose
    // name is empty but not null and which does create a user.
    QTest::newRow("no current user") << QString() << QString() << "Welcome!\nSelect a user in Settings";
}

void MainWindowTest::greeting_follows_current_user() {
    QFETCH(QString, name);
    QFETCH(QString, role);
    QFETCH(QString, expected);
    // Must test for null and not for empty, or the row with an empty name would create no user and
    // merely repeat the last row.
    if (!name.isNull()) {
        if (role.isEmpty()) {
            // The store refuses an empty role; a file made by an older program may still hold one.
            m_bed.db->execute_query("DROP TABLE users");
            // The same table without a rule against empty roles, so that the insert below can
            // store one.
            m_bed.db->execute_query(
                "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                "email TEXT, role TEXT NOT NULL, pay_rate REAL NOT NULL DEFAULT 0.00, phone "
                "TEXT, address TEXT, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, updated_at "
                "TIMESTAMP DEFAULT CURRENT_TIMESTAMP, revision INTEGER NOT NULL DEFAULT 1)");
            m_bed.db->execute_query("INSERT INTO users (name, role, pay_rate) VALUES (?, '', 25.0)",
                                    {name.toStdString()});
            // The table has just been created and holds a single row, so its generated id is 1.
            m_bed.db->set_current_user_id(1);
        } else {
            add_user(name.toStdString(), role.toStdString(), 25.0);
        }
    }
    build();
    QCOMPARE(m_root->findChild<QLabel*>("user_label")->text(), expected);
}

void MainWindowTest::greeting_refreshes_when_dashboard_is_shown() {
    build();
    auto* label = m_root->findChild<QLabel*>("user_label");
    QCOMPARE(label->text(), QString("Welcome!\nSelect a user in Settings"));
    add_user("Bo Chen", "Psychotherapy", 40.0);
    // A change in the database alone does not reach the label; the greeting is read again when the
    // dashboard is opened, as the click below shows.
    QCOMPARE(label->text(), QString("Welcome!\nSelect a user in Settings"));
    QTest::mouseClick(m_root->findChild<QPushButton*>("show_dashboard"), Qt::LeftButton);
    QCOMPARE(label->text(), QString("Welcome, Bo Chen!\nPsychotherapy • Varnaby"));
}

// The first four rows use the sidebar's buttons, the last four the quick buttons of the dashboard.
// Both routes to a screen must give the same status text and the same widget.
void MainWindowTest::navigation_replaces_screen_and_sets_status_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("screen"); // objectName of the widget the new content frame holds

    QTest::newRow("sidebar dashboard") << "show_dashboard"
                                       << "Dashboard loaded"
                                       << "dashboard";
    QTest::newRow("sidebar new invoice") << "show_invoice_creator"
                                         << "Invoice Creator loaded - Ready to create invoices"
                                         << "invoice_creator";
    QTest::newRow("sidebar history") << "show_invoice_history"
                                     << "Invoice History loaded - View and manage all invoices"
                                     << "invoice_history_manager";
    QTest::newRow("sidebar settings") << "show_settings"
                                      << "Settings loaded"
                                      << "settings_window";
    QTest::newRow("quick create invoice") << "create_new_invoice"
                                          << "Invoice Creator loaded - Ready to create invoices"
                                          << "invoice_creator";
    QTest::newRow("quick history") << "view_invoice_history"
                                   << "Invoice History loaded - View and manage all invoices"
                                   << "invoice_history_manager";
    QTest::newRow("quick add client") << "add_client"
                                      << "Client Manager loaded"
                                      << "client_manager";
    QTest::newRow("quick settings") << "view_settings"
                                    << "Settings loaded"
                                    << "settings_window";
}

void MainWindowTest::navigation_replaces_screen_and_sets_status() {
    QFETCH(QString, button);
    QFETCH(QString, status);
    QFETCH(QString, screen);

    MainWindow* window = build();
    QCOMPARE(status_text(), QString("Dashboard loaded"));
    // Replaces the startup text, because the dashboard row expects "Dashboard loaded" again and
    // would otherwise pass even if the click did nothing.
    window->update_status("something else");
    // A QPointer turns null when its object is destroyed, so the test can later ask about the old
    // frame without touching freed memory.
    QPointer<QFrame> old_frame = window->content_frame();
    QVERIFY(old_frame);

    auto* target = m_root->findChild<QPushButton*>(button);
    QVERIFY2(target != nullptr, qPrintable(button));
    QTest::mouseClick(target, Qt::LeftButton);

    QCOMPARE(status_text(), status);
    QFrame* frame = window->content_frame();
    // Navigation must make a new frame even when the screen asked for is the one already open, as
    // in the dashboard row.
    QVERIFY(frame != nullptr && frame != old_frame);
    QVERIFY(frame->isVisible());
    QVERIFY(frame->findChild<QWidget*>(screen) != nullptr);

    // The old screen is gone from the window at once and destroyed once the event loop runs.
    QCOMPARE(m_root->findChildren<QFrame*>("content_frame").size(), 1);
    // Deferred deletions are not carried out by an ordinary processEvents() call at this level, so
    // they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(old_frame.isNull());
}

void MainWindowTest::dashboard_counts_fresh_database() {
    MainWindow* window = build();
    QCOMPARE(card_count("clients_card"), QString("0"));
    // The test adds no billing codes: a new database already holds 26, while the other four tables
    // start empty.
    QCOMPARE(card_count("billing_codes_card"), QString("26"));
    QCOMPARE(card_count("locations_card"), QString("0"));
    QCOMPARE(card_count("billing_entities_card"), QString("0"));
    QCOMPARE(card_count("invoices_card"), QString("0"));
    QCOMPARE(window->billing_codes_count(), 26);
    QCOMPARE(status_text(), QString("Dashboard loaded"));

    // Five equal columns sharing the band.
    const int width = m_root->findChild<QWidget*>("clients_card")->width();
    for (const char* card :
         {"billing_codes_card", "locations_card", "billing_entities_card", "invoices_card"}) {
        // A band whose width does not divide by five leaves spare pixels, so the columns may
        // differ by one.
        QVERIFY(qAbs(m_root->findChild<QWidget*>(card)->width() - width) <= 1);
    }
}

// At the smallest window every card's icon, count and label is drawn whole, the longest label and a
// seven-digit count included.
void MainWindowTest::dashboard_texts_are_whole_at_minimum_size() {
    // The invoices name a user and a payer that exist: the file keeps its references.
    const int64_t user = m_bed.db->create_user("Ana Ruiz", "", "CM", 30.0);
    const int64_t payer = m_bed.db->create_billing_entity("County Health");
    // One recursive statement makes all 1234567 rows, numbered VN-1 onwards, which spares over a
    // million separate calls and gives the card a count of seven digits.
    m_bed.db->execute_query(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1234567) "
        "INSERT INTO invoices (invoice_number, user_id, billing_entity_id, billing_week_start, "
        "billing_week_end) SELECT 'VN-' || i, ?, ?, '2024-03-03', '2024-03-09' FROM n",
        {user, payer});
    build();
    m_root->resize(1000, 600);
    QCOMPARE(m_root->size(), QSize(1000, 600));
    // The main area is 1000 - 200 = 800 wide once the layout has run; the wait keeps the labels
    // from being measured at their old size.
    QTRY_COMPARE(m_root->findChild<QWidget*>("main_frame")->width(), 800);
    QCOMPARE(card_count("invoices_card"), QString("1234567"));

    for (const char* name :
         {"clients_card", "billing_codes_card", "locations_card", "billing_entities_card", "invoices_card"}) {
        auto* card = m_root->findChild<QWidget*>(name);
        QVERIFY(card != nullptr);
        for (const char* part : {"icon_label", "count_label", "card_label"}) {
            auto* label = card->findChild<QLabel*>(part);
            QVERIFY2(label != nullptr, part);
            // Measures the text in the label's current font, so the check follows any shrinking of
            // the font in narrow cards.
            const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
            QVERIFY2(needed <= label->contentsRect().width(),
                     qPrintable(QStringLiteral("%1 %2 '%3' needs %4 px, has %5")
                                    .arg(name, part, label->text())
                                    .arg(needed)
                                    .arg(label->contentsRect().width())));
            QVERIFY(card->rect().contains(label->geometry()));
            // Keeps a card from passing by shrinking its text until it cannot be read.
            QVERIFY(label->font().pointSize() >= 6);
        }
    }
    // The full window keeps the nominal sizes.
    m_root->resize(1920, 1000);
    auto* label = m_root->findChild<QWidget*>("billing_entities_card")->findChild<QLabel*>("card_label");
    // Waited for, since the font grows back only after the layout has dealt with the new size.
    QTRY_COMPARE(label->font().pointSize(), 14);
}

// Sets up two invoices: VN-1000 uses the location and payer that stay, VN-1001 those that are
// withdrawn later, and both share the client and the code. Every row deleted afterwards is
// therefore in use by an invoice, and the cards must leave it out although it still exists.
void MainWindowTest::dashboard_skips_withdrawn_rows_and_counts_every_status() {
    const int64_t user = m_bed.db->create_user("Ana Ruiz", "", "CM", 30.0);
    const int64_t entity = m_bed.db->create_billing_entity("County Health");
    const int64_t location = m_bed.db->create_location("Austin", "TX", 10.0);
    const int64_t old_entity = m_bed.db->create_billing_entity("Former Payer");
    const int64_t old_location = m_bed.db->create_location("Dallas", "TX", 5.0);
    const int64_t used_client = m_bed.db->create_client("Used Client");
    m_bed.db->create_client("Other Client");
    const int64_t code = m_bed.db->get_billing_codes().front().id;

    for (const char* number : {"VN-1000", "VN-1001"}) {
        const bool second = std::string(number) == "VN-1001";
        InvoiceData invoice;
        invoice.invoice_number = number;
        invoice.user_id = user;
        invoice.billing_entity_id = second ? old_entity : entity;
        invoice.billing_week_start = "2024-03-03";
        invoice.billing_week_end = "2024-03-09";
        LineItemData item;
        item.client_id = used_client;
        item.billing_code_id = code;
        item.location_id = second ? old_location : location;
        item.service_date = "2024-03-04";
        item.rate = 30.0;
        item.line_total = 30.0;
        const int64_t id = m_bed.db->create_invoice(invoice, {item});
        if (std::string(number) == "VN-1001") {
            // A cancelled invoice still counts, so the invoices card is expected to show 2.
            m_bed.db->update_invoice_status(id, "Cancelled");
        }
    }
    m_bed.db->delete_client(used_client); // used by invoices: withdrawn, not removed
    m_bed.db->delete_billing_code(code);
    m_bed.db->delete_location(old_location);
    m_bed.db->delete_billing_entity(old_entity);
    // Passing false brings in the withdrawn rows too: both locations are still stored, and so are
    // both payers. The drop to 1 on the cards thus comes from skipping rows and not from their
    // removal.
    QCOMPARE(m_bed.db->get_locations(false).size(), std::size_t{2});
    QCOMPARE(m_bed.db->get_billing_entities(false).size(), std::size_t{2});

    build();
    QCOMPARE(card_count("clients_card"), QString("1"));
    // 26 codes in a new database less the withdrawn one.
    QCOMPARE(card_count("billing_codes_card"), QString("25"));
    QCOMPARE(card_count("locations_card"), QString("1"));
    QCOMPARE(card_count("billing_entities_card"), QString("1"));
    QCOMPARE(card_count("invoices_card"), QString("2"));
}

void MainWindowTest::unreadable_invoice_count_gives_zero_and_keeps_other_cards() {
    m_bed.db->create_client("A Client");
    // Renaming the table makes only the invoice count fail. That card falls back to 0 without a
    // "Data Error" in the log, unlike a failed read of reference data such as locations.
    m_bed.db->execute_query("ALTER TABLE invoices RENAME TO invoices_elsewhere");
    build();
    QCOMPARE(card_count("invoices_card"), QString("0"));
    QCOMPARE(card_count("clients_card"), QString("1"));
    QCOMPARE(card_count("billing_codes_card"), QString("26"));
    QCOMPARE(status_text(), QString("Dashboard loaded"));
    QVERIFY(!log_text().contains("Data Error"));
}

void MainWindowTest::failed_reference_read_is_logged_and_dashboard_still_shown() {
    m_bed.db->create_client("A Client");
    m_bed.db->create_billing_entity("Payer");
    // Locations are read after clients and billing codes but before billing entities, so the
    // failure falls in the middle of the load.
    m_bed.db->execute_query("DROP TABLE locations");
    MainWindow* window = build();

    const QString log = log_text();
    // The dot does not match a line break, so the table's name has to appear in the same log line
    // as the error.
    QVERIFY2(log.contains(QRegularExpression(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - ERROR - Data Error: )"
                                             R"(Failed to load initial data: .*locations)")),
             qPrintable(log));
    // Counts read before the failure are kept; those after it were never read.
    QCOMPARE(window->clients_count(), 1);
    QCOMPARE(window->billing_codes_count(), 26);
    // A payer was created above, so 0 here shows that the load stopped before it reached the
    // billing entities.
    QCOMPARE(window->billing_entities_count(), 0);
    QCOMPARE(card_count("clients_card"), QString("1"));
    QCOMPARE(status_text(), QString("Dashboard loaded"));
}

void MainWindowTest::clock_shows_local_minute_and_rearms_every_minute() {
    // 41.5 seconds past the minute: the label must cut off the seconds and not round up to 09:08.
    core::set_now_override([] { return core::LocalDateTime{2024, 3, 5, 9, 7, 41, 500}; });
    build();
    auto* label = m_root->findChild<QLabel*>("datetime_label");
    QCOMPARE(label->text(), QString("2024-03-05 09:07"));
    auto* timer = m_root->findChild<QTimer*>("clock_timer");
    QVERIFY(timer != nullptr);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 60000);

    // Let the timer fire now instead of in a minute: the label follows the clock and the timer re-arms.
    core::set_now_override([] { return core::LocalDateTime{2024, 12, 31, 23, 59, 2, 0}; });
    // Sets the interval to 0 as well, so finding 60000 afterwards proves that the timer's handler
    // restored it.
    timer->start(0);
    QTRY_COMPARE(label->text(), QString("2024-12-31 23:59"));
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 60000);
}

// Provides main() for the test program. The definitions after it still belong to the class, whose
// slots were all declared above.
QTEST_MAIN(MainWindowTest)
// Years of old drafts: the first fifty are buttons at once, the others behind "Show N More", in order.
void MainWindowTest::needs_attention_makes_its_first_entries_and_the_rest_when_asked() {
    // 50 is the largest list without an extra button, 51 the smallest with one ("Show 1 More"),
    // and 130 leaves 80 behind it.
    for (const int count : {50, 51, 130}) {
        std::vector<core::AttentionEntry> entries;
        for (int i = 0; i < count; ++i) {
            entries.push_back({core::AttentionKind::StaleDraft, 1000 + i, "VN-" + std::to_string(1000 + i)});
        }
        auto list = std::make_unique<AttentionList>(nullptr);
        list->set_entries(entries);
        QCOMPARE(list->entry_count(), count);
        QCOMPARE(list->findChildren<QPushButton*>("needs_attention_entry").size(), std::min(count, 50));
        auto* more = list->findChild<QPushButton*>("needs_attention_more");
        if (count <= 50) {
            QVERIFY(more == nullptr);
            continue;
        }
        QVERIFY(more != nullptr);
        QCOMPARE(more->text(), QString("Show %1 More").arg(count - 50));
        QCOMPARE(more->accessibleName(), more->text());
        QTest::mouseClick(more, Qt::LeftButton);
        // Carries out the pending deletion of the clicked button, so that the search below no
        // longer finds it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(list->findChild<QPushButton*>("needs_attention_more") == nullptr);
        const auto buttons = list->findChildren<QPushButton*>("needs_attention_entry");
        QCOMPARE(buttons.size(), count);
        // Created after the first click, so it records only what the click on an entry emits.
        QSignalSpy opened(list.get(), &AttentionList::invoice_requested);
        QTest::mouseClick(buttons.last(), Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        // Ids start at 1000, so for 130 entries the last button must report 1129. This shows that
        // the added buttons keep the order and carry their own ids.
        QCOMPARE(opened.front().front().toLongLong(), qint64{1000 + count - 1});
    }
}

#include "main_window_test.moc"

// Drafts older than 14 days and unpaid invoices past due are listed; each opens its invoice's detail window;
// none: a sentence says so.
void MainWindowTest::needs_attention_lists_old_drafts_and_late_invoices() {
    // Fixes today's date, from which every age and due date below is worked out.
    core::set_now_override([] { return core::LocalDateTime{2026, 12, 15, 9, 0, 0, 0}; });
    build();
    QCOMPARE(m_root->findChild<QLabel*>("needs_attention_empty")->text(),
             QString("Nothing needs attention."));
    QVERIFY(m_root->findChildren<QPushButton*>("needs_attention_entry").isEmpty());
    // Closes the first window before rows are added. m_root points at freed memory until build()
    // sets it again, so no lookup helper may be used in between.
    delete m_root;

    const int64_t user = m_bed.db->create_user("Ana Ruiz", "", "CM", 30.0);
    const int64_t entity = m_bed.db->create_billing_entity("County Health");
    // Ages go by calendar day, not by hours: VN-0042 is 14 days and 13 hours old but counts as 15
    // days and is listed, while VN-0043 counts as 14 and is not.
    const struct {
        const char* number;
        const char* status;
        const char* created_at;
    } invoices[] = {
        {"VN-0042", "Draft", "2026-11-30 20:00:00"}, // 15 days
        {"VN-0043", "Draft", "2026-12-01 08:00:00"}, // 14 days: not yet
        {"VN-0044", "Sent", "2026-10-01 08:00:00"},
        {"VN-0045", "Draft", "2026-12-14 08:00:00"},
    };
    for (const auto& row : invoices) {
        InvoiceData invoice;
        invoice.invoice_number = row.number;
        invoice.user_id = user;
        invoice.billing_entity_id = entity;
        invoice.billing_week_start = "2026-11-29";
        invoice.billing_week_end = "2026-12-05";
        invoice.status = row.status;
        invoice.subtotal = invoice.total_amount = 40.0;
        const int64_t id = m_bed.db->create_invoice(invoice, {});
        // Backdates the invoices after they are stored. Drafts get a sent_at too, and the expected
        // entries show that status decides which date matters.
        m_bed.db->execute_query("UPDATE invoices SET created_at = ?, sent_at = ? WHERE id = ?",
                                {std::string(row.created_at), std::string(row.created_at), id});
    }

    // The Sent one fell due on 2026-10-31 (Net 30) and is unpaid.
    build();
    // Read once the window is shown.
    QTRY_COMPARE(m_root->findChildren<QPushButton*>("needs_attention_entry").size(), 2);
    const auto entries = m_root->findChildren<QPushButton*>("needs_attention_entry");
    QCOMPARE(entries[0]->text(), QString("VN-0042 \u00b7 Draft since 2026-11-30"));
    // From 2026-10-31 to 2026-12-15 is 30 days to the end of November plus 15, hence 45.
    QCOMPARE(entries[1]->text(), QString("VN-0044 \u00b7 45 days overdue"));
    QCOMPARE(entries[0]->accessibleName(), entries[0]->text());
    QVERIFY(m_root->findChild<QLabel*>("needs_attention_empty") == nullptr);

    QTest::mouseClick(entries[0], Qt::LeftButton);
    QWidget* detail = nullptr;
    // The detail window is a top-level window and not a child of m_root, so it is looked for in
    // the application. Hidden windows are in that list too, hence the visibility test.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "invoice_detail_window" && w->isVisible()) {
            detail = w;
        }
    }
    QVERIFY(detail != nullptr);
    QCOMPARE(detail->windowTitle(), QString("Invoice - VN-0042"));
}
