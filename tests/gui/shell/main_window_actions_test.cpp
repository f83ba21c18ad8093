// The window's menus and keys: every command's key does what its button does, the menus hold every
// command with its mnemonic and keys, unsaved work is not dropped silently, and the window comes back
// where it was left.

#include "gui_test_support.h"

#include "core/clock.h"
#include "database/database_manager.h"
#include "gui/shell/main_window.h"
#include "gui/shell/shortcuts_window.h"
#include "gui/shell/window_geometry.h"
#include "gui/widgets/screen_commands.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// What a command left behind, compared between the button's way and the key's way.
struct Outcome {
    // Object name of the widget in the first place of the content frame's layout. Stays empty when
    // there is no frame or the layout holds nothing.
    QString screen;
    QString status;
    QStringList boxes;
    // -1 means the window has no invoice_table at all, which differs from 0, a list that is there
    // but empty.
    int history_rows = -1;
    // How many save dialogs the test desktop was asked for, so a command that opens one is seen
    // even when the dialog returns no path.
    int save_requests = 0;

    // Defaulted, so a field added later is compared without further work; describe() has to be
    // extended by hand to show it in a failure.
    bool operator==(const Outcome&) const = default;
};

// Turns an outcome into one line for the failure message, since a bare comparison of two structs
// would not tell which field differs.
QString describe(const Outcome& o) {
    return QStringLiteral("screen=%1 status=%2 rows=%3 saves=%4 boxes=[%5]")
        .arg(o.screen, o.status)
        .arg(o.history_rows)
        .arg(o.save_requests)
        .arg(o.boxes.join(" | "));
}

// A window of the program that can print: stands for the screen that will serve the Print command.
class PrintableWindow : public QWidget, public gui::ScreenCommands {
public:
    // The line edit gives the keyboard focus a place inside the window, so Ctrl+P can be tried
    // while a text field has the focus.
    PrintableWindow() {
        auto* entry = new QLineEdit(this);
        entry->setObjectName("entry");
        resize(300, 100);
    }
    // Says yes to one command, so the main window's print action can become enabled for this
    // window while the others get no support from it.
    bool serves(gui::Command command) const override { return command == gui::Command::Print; }
    // Counts Print and ignores the rest: printed == 1 shows that the right command arrived, and
    // arrived once.
    void run(gui::Command command) override { printed += command == gui::Command::Print ? 1 : 0; }
    int printed = 0;
};

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name without the ending, which then runs once per row and reads its row with QFETCH.
class MainWindowActionsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void key_does_what_the_button_does_data();
    void key_does_what_the_button_does();
    void menus_hold_every_command_with_mnemonic_and_keys_data();
    void menus_hold_every_command_with_mnemonic_and_keys();
    void commands_are_enabled_only_where_served();
    void print_is_served_by_the_window_in_front();
    void find_focuses_the_search_of_the_list_in_front();
    void delete_key_asks_to_delete_the_current_history_row();
    void shortcuts_window_lists_every_action_with_its_keys();
    void about_names_version_data_folder_and_licences();
    void leaving_the_creator_with_unsaved_work_asks_first_data();
    void leaving_the_creator_with_unsaved_work_asks_first();
    void closing_with_unsaved_work_asks_first();
    void dashboard_reads_its_counts_each_time_it_is_shown();
    void place_is_kept_between_runs();
    void place_is_clamped_to_the_screens_data();
    void place_is_clamped_to_the_screens();

private:
    // These helpers stand under plain private, not private slots, or Qt Test would take them for
    // tests.
    MainWindow* build();
    void seed();
    Outcome outcome(MainWindow* window) const;
    void activate(QWidget* window);

    // Holds the database, the desktop that answers and records boxes and save dialogs, and the
    // data folder. One test closes and reopens it midway, so read m_bed.db afresh and do not keep
    // the pointer.
    ScreenTestBed m_bed;
};

// Runs before each test and before each data row, so every row starts from newly seeded data. When
// the QVERIFY here fails, init() returns before seed() touches the database, and Qt Test skips the
// test itself.
void MainWindowActionsTest::init() {
    QVERIFY(m_bed.open());
    // A fixed clock: both runs of a command name their files alike.
    core::set_now_override([] { return core::LocalDateTime{2026, 12, 15, 9, 30, 0, 0}; });
    seed();
}

// Qt Test calls this after a failed test too, so the fixed time does not leak into the next one.
void MainWindowActionsTest::cleanup() {
    m_bed.close();
    core::set_now_override({});
}

// A complete setup (no setup box) and one invoice.
void MainWindowActionsTest::seed() {
    // The first user and the first payer in the new database. key_does_what_the_button_does()
    // refers to both by the id 1, so nothing may be created ahead of them.
    const int64_t user = m_bed.db->create_user("Ana Ruiz", "", "CM", 30.0);
    m_bed.db->set_current_user_id(user);
    // Tests that expect exactly one box, such as the one for About, count from the window's start,
    // so a setup box here would break their counts.
    m_bed.db->set_setting("company_name", "Clinic");
    m_bed.db->set_setting("company_address", "1 Main St");
    // Tests depend on there being one invoice: row 0 of the history is this one, and the delete
    // test expects the count to go from 1 to 0. The week, 6 to 12 December, lies before the fixed
    // clock's 15 December.
    InvoiceData data;
    data.invoice_number = "VN-0001";
    data.user_id = user;
    data.billing_entity_id = m_bed.db->create_billing_entity("County Payer");
    data.billing_week_start = "2026-12-06";
    data.billing_week_end = "2026-12-12";
    data.subtotal = 40.0;
    data.total_amount = 40.0;
    m_bed.db->create_invoice(data, {});
}

// Makes a window as a program start would and returns it shown and active. It has no parent, so no
// other widget deletes it, and it keeps a plain pointer to the database: it has to go before the
// test bed is closed.
MainWindow* MainWindowActionsTest::build() {
    auto* window = new MainWindow(m_bed.db.get());
    // Lets work queued by the constructor run before the window is shown and the test starts to
    // press keys.
    QCoreApplication::processEvents();
    activate(window);
    return window;
}

// Shortcuts and keyboard focus work in the active window, and becoming active takes time, so this
// waits for it. QVERIFY leaves the function with a plain return, so it can stand in this void
// helper but not in build(), which returns a pointer.
void MainWindowActionsTest::activate(QWidget* window) {
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// Reads the result from the widgets and the test desktop and changes nothing. The window must have
// a status_label, as its text is read without a null check.
Outcome MainWindowActionsTest::outcome(MainWindow* window) const {
    Outcome o;
    if (QFrame* frame = window->content_frame(); frame != nullptr && frame->layout()->count() > 0) {
        o.screen = frame->layout()->itemAt(0)->widget()->objectName();
    }
    o.status = window->findChild<QLabel*>("status_label")->text();
    for (const platform::ShownBox& box : m_bed.desktop->boxes) {
        // The data folder's path may differ between two openings of the test bed, so it is
        // replaced by a fixed mark before texts are compared. QString(box.text) makes a copy
        // because replace() changes the string it is called on.
        o.boxes << box.title + ": " + QString(box.text).replace(m_bed.dir->path(), "<dir>");
    }
    // Without this table, as on a screen that is not the history, history_rows keeps its -1.
    if (auto* table = window->findChild<QTableView*>("invoice_table")) {
        o.history_rows = table->model()->rowCount();
    }
    o.save_requests = static_cast<int>(m_bed.desktop->save_requests.size());
    return o;
}

void MainWindowActionsTest::key_does_what_the_button_does_data() {
    QTest::addColumn<QString>("start");  // sidebar button pressed first; empty: the dashboard
    QTest::addColumn<QString>("button"); // the button whose command the key gives
    QTest::addColumn<QString>("keys");   // empty: the menu entry is triggered instead
    QTest::addColumn<QString>("action");

    // Starts on the history, because from the dashboard a dead Ctrl+1 would leave the same screen
    // as a working one.
    QTest::newRow("Ctrl+1 dashboard") << "show_invoice_history"
                                      << "show_dashboard"
                                      << "Ctrl+1"
                                      << "dashboard_action";
    QTest::newRow("Ctrl+2 new invoice") << ""
                                        << "show_invoice_creator"
                                        << "Ctrl+2"
                                        << "new_invoice_action";
    QTest::newRow("Ctrl+N new invoice") << "show_invoice_history"
                                        << "show_invoice_creator"
                                        << "Ctrl+N"
                                        << "new_invoice_action";
    // The same action as the row above, compared with another button: the start is empty because
    // create_new_invoice is pressed on the dashboard.
    QTest::newRow("Ctrl+N is the dashboard's quick action") << ""
                                                            << "create_new_invoice"
                                                            << "Ctrl+N"
                                                            << "new_invoice_action";
    QTest::newRow("Ctrl+3 history") << ""
                                    << "show_invoice_history"
                                    << "Ctrl+3"
                                    << "history_action";
    // A comma at the end of a key string is the key itself and not the separator between two key
    // strokes, so this is one stroke.
    QTest::newRow("Ctrl+, settings") << ""
                                     << "show_settings"
                                     << "Ctrl+,"
                                     << "settings_action";
    QTest::newRow("Ctrl+S saves the creator's draft") << "show_invoice_creator"
                                                      << "save_draft_button"
                                                      << "Ctrl+S"
                                                      << "save_draft_action";
    QTest::newRow("F5 refreshes the history") << "show_invoice_history"
                                              << "refresh_button"
                                              << "F5"
                                              << "refresh_action";
    // No keys belong to this command, so the second run triggers the menu's action directly.
    QTest::newRow("Export List from the menu") << "show_invoice_history"
                                               << "export_list_button"
                                               << ""
                                               << "export_list_action";
    QTest::newRow("Back Up Now from the menu") << "show_settings"
                                               << "back_up_now"
                                               << ""
                                               << "back_up_action";
}

// Each command runs twice on the same data: once by its button, once by its key (or menu entry). Both
// must leave the same screen, status, boxes and list behind.
void MainWindowActionsTest::key_does_what_the_button_does() {
    QFETCH(QString, start);
    QFETCH(QString, button);
    QFETCH(QString, keys);
    QFETCH(QString, action);

    // Index 0 holds the button's outcome and index 1 the outcome of the key or menu entry.
    Outcome results[2];
    for (int by_key = 0; by_key < 2; ++by_key) {
        // init() ran once for this data row, but the button's run has already changed the data,
        // for example by saving a draft. The second run needs a fresh database with the same seed,
        // or the two outcomes could not be compared.
        if (by_key == 1) {
            m_bed.close();
            QVERIFY(m_bed.open());
            seed();
        }
        MainWindow* window = build();
        if (!start.isEmpty()) {
            QTest::mouseClick(window->findChild<QPushButton*>(start), Qt::LeftButton);
        }
        // Stored after the screen was read: only a refresh shows it.
        InvoiceData later;
        later.invoice_number = "VN-0002";
        later.user_id = 1;
        later.billing_entity_id = 1;
        later.billing_week_start = "2026-12-06";
        later.billing_week_end = "2026-12-12";
        // Makes the F5 row meaningful: the history was read with VN-0001 alone, so a refresh
        // brings in a second row. A dead key would leave one row fewer than the button did, and
        // the comparison would fail.
        m_bed.db->create_invoice(later, {});
        // Boxes shown while the start screen opened do not belong to the command under test.
        m_bed.desktop->boxes.clear();
        // One prepared answer for the save dialog, holding no path: the export commands get as far
        // as asking and are then cancelled.
        m_bed.desktop->save_paths = {std::nullopt};

        if (by_key == 0) {
            auto* target = window->findChild<QPushButton*>(button);
            QVERIFY2(target != nullptr, qPrintable(button));
            target->click(); // also a button on a tab not shown

        } else if (!keys.isEmpty()) {
            // Sent to the window and not to a button, so the key has to find its action as a
            // shortcut. A disabled action does not respond, which shows up as a different outcome.
            QTest::keySequence(window, QKeySequence(keys));
        } else {
            QAction* entry = window->action(action);
            // trigger() does nothing on a disabled action, so the state is checked first;
            // otherwise the failure would appear later as an unexplained difference.
            QVERIFY(entry != nullptr && entry->isEnabled());
            entry->trigger();
        }
        // Read before the windows are deleted, since it looks into their widgets. The windows in
        // turn must be gone before the next pass closes the database they point to.
        results[by_key] = outcome(window);
        delete_parentless_windows();
    }
    QVERIFY2(results[0] == results[1],
             qPrintable("button: " + describe(results[0]) + "\nkey:    " + describe(results[1])));
    // Something happened at all: a new screen, a box, a dialog or a reread list.
    QVERIFY(!results[1].status.isEmpty());
}

void MainWindowActionsTest::menus_hold_every_command_with_mnemonic_and_keys_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keys");

    // The order of the keys matters, as the test joins them with ", " and compares the whole text.
    // The first one is the action's primary shortcut.
    QTest::newRow("new invoice") << "file_menu"
                                 << "new_invoice_action"
                                 << "&New Invoice"
                                 << "Ctrl+N, Ctrl+2";
    QTest::newRow("save") << "file_menu"
                          << "save_draft_action"
                          << "&Save as Draft"
                          << "Ctrl+S";
    QTest::newRow("export list") << "file_menu"
                                 << "export_list_action"
                                 << "Export &List…"
                                 << "";
    QTest::newRow("export pdf") << "file_menu"
                                << "export_pdf_action"
                                << "&Export PDF…"
                                << "";
    QTest::newRow("print") << "file_menu"
                           << "print_action"
                           << "&Print…"
                           << "Ctrl+P";
    QTest::newRow("back up") << "file_menu"
                             << "back_up_action"
                             << "&Back Up Now"
                             << "";
    QTest::newRow("quit") << "file_menu"
                          << "quit_action"
                          << "&Quit"
                          << "Ctrl+Q";
    QTest::newRow("find") << "edit_menu"
                          << "find_action"
                          << "&Find"
                          << "Ctrl+F";
    QTest::newRow("delete") << "edit_menu"
                            << "delete_action"
                            << "&Delete"
                            << "Del";
    QTest::newRow("select all") << "edit_menu"
                                << "select_all_action"
                                << "Select &All"
                                << "Ctrl+A";
    QTest::newRow("dashboard") << "view_menu"
                               << "dashboard_action"
                               << "&Dashboard"
                               << "Ctrl+1";
    // The same action name as in the File menu: one action sits in both menus, so its text, keys
    // and enabled state cannot drift apart.
    QTest::newRow("view new invoice") << "view_menu"
                                      << "new_invoice_action"
                                      << "&New Invoice"
                                      << "Ctrl+N, Ctrl+2";
    QTest::newRow("history") << "view_menu"
                             << "history_action"
                             << "Invoice &History"
                             << "Ctrl+3";
    QTest::newRow("settings") << "view_menu"
                              << "settings_action"
                              << "&Settings"
                              << "Ctrl+,";
    QTest::newRow("refresh") << "view_menu"
                             << "refresh_action"
                             << "&Refresh"
                             << "F5";
    QTest::newRow("shortcuts") << "help_menu"
                               << "shortcuts_action"
                               << "&Keyboard Shortcuts"
                               << "";
    QTest::newRow("about") << "help_menu"
                           << "about_action"
                           << "&About Varnaby"
                           << "";
}

void MainWindowActionsTest::menus_hold_every_command_with_mnemonic_and_keys() {
    QFETCH(QString, menu);
    QFETCH(QString, action);
    QFETCH(QString, text);
    QFETCH(QString, keys);
    MainWindow* window = build();
    auto* holder = window->menuBar()->findChild<QMenu*>(menu);
    QVERIFY2(holder != nullptr, qPrintable(menu));
    QAction* entry = window->action(action);
    QVERIFY(entry != nullptr);
    // Compares pointers, so a second action with the same text in the menu would not pass for the
    // one that window->action() returns.
    QVERIFY(holder->actions().contains(entry));
    QCOMPARE(entry->text(), text);
    QStringList written;
    for (const QKeySequence& key : entry->shortcuts()) {
        // The portable form reads "Ctrl+N" on each platform, while the native form may use
        // symbols, so the expected texts can be fixed strings.
        written << key.toString(QKeySequence::PortableText);
    }
    QCOMPARE(written.join(", "), keys);

    // Menu titles carry their mnemonics and their entries' mnemonics differ within the menu.
    QSet<QChar> mnemonics;
    for (const QAction* item : holder->actions()) {
        const qsizetype at = item->text().indexOf('&');
        // A separator usually has no text, so its index would be -1; it has to be skipped before
        // the check that a mnemonic exists.
        if (item->isSeparator()) {
            continue;
        }
        QVERIFY2(at >= 0, qPrintable(item->text()));
        // The letter after the ampersand: "Export &List…" has it at 7 and yields 'l', "&Export
        // PDF…" has it at 0 and yields 'e'. Lower case makes "&S" and "&s" count as the same key.
        const QChar key = item->text().at(at + 1).toLower();
        QVERIFY2(!mnemonics.contains(key), qPrintable(item->text()));
        mnemonics.insert(key);
    }
    QVERIFY(holder->title().startsWith('&'));
}

void MainWindowActionsTest::commands_are_enabled_only_where_served() {
    MainWindow* window = build();
    // Asks the action again on each call, because its state changes as the test moves from screen
    // to screen.
    const auto enabled = [window](const char* name) {
        return window->action(name)->isEnabled();
    };
    // The dashboard: nothing to save, export, print, find or delete.
    for (const char* name : {"save_draft_action", "export_list_action", "export_pdf_action", "print_action",
                             "find_action", "delete_action"}) {
        QVERIFY2(!enabled(name), name);
    }
    QTest::mouseClick(window->findChild<QPushButton*>("show_invoice_creator"), Qt::LeftButton);
    QVERIFY(enabled("save_draft_action"));
    QVERIFY(!enabled("export_list_action"));
    QVERIFY(!enabled("print_action")); // nothing serves printing here yet

    QTest::mouseClick(window->findChild<QPushButton*>("show_invoice_history"), Qt::LeftButton);
    // Moving on must also take away what the previous screen served, not just add what the new one
    // serves.
    QVERIFY(!enabled("save_draft_action"));
    QVERIFY(enabled("export_list_action"));
    QVERIFY(enabled("find_action"));
    QVERIFY(enabled("delete_action"));
    // Export PDF needs a row to export.
    QVERIFY(!enabled("export_pdf_action"));
    auto* table = window->findChild<QTableView*>("invoice_table");
    table->setCurrentIndex(table->model()->index(0, 0));
    // Emitting the signal stands for the user opening the File menu: what is connected to it runs,
    // but no popup appears that could hold up the test. The entry's state is checked after that.
    window->findChild<QMenu*>("file_menu")->aboutToShow();
    QVERIFY(enabled("export_pdf_action"));
    // The dialog is cancelled, so the checks below cover that it was asked for once and with the
    // right title, not the writing of a PDF.
    m_bed.desktop->save_paths = {std::nullopt};
    window->action("export_pdf_action")->trigger();
    QCOMPARE(m_bed.desktop->save_requests.size(), std::size_t{1});
    QCOMPARE(m_bed.desktop->save_requests[0].title, QString("Export Invoice PDF"));
}

// Print is a hook: whichever window of the program is in front and serves it gets Ctrl+P.
void MainWindowActionsTest::print_is_served_by_the_window_in_front() {
    MainWindow* window = build();
    // Shows that the main window alone does not enable Print, so the change further down comes
    // from the window brought to the front.
    QVERIFY(!window->action("print_action")->isEnabled());
    // A top-level window without a parent, not a child of the main window. It therefore has to be
    // deleted at the end of the test.
    auto* printable = new PrintableWindow;
    activate(printable);
    // The shortcut must also work while a child widget of the front window has the focus.
    printable->findChild<QLineEdit*>("entry")->setFocus();
    QVERIFY(window->action("print_action")->isEnabled());
    QTest::keySequence(printable, QKeySequence::Print);
    QCOMPARE(printable->printed, 1);
    // Navigation stays with the main window.
    QVERIFY(!printable->actions().contains(window->action("new_invoice_action")));
    delete printable;
}

void MainWindowActionsTest::find_focuses_the_search_of_the_list_in_front() {
    MainWindow* window = build();
    QTest::mouseClick(window->findChild<QPushButton*>("show_invoice_history"), Qt::LeftButton);
    auto* search = window->content_frame()->findChild<QLineEdit*>("search_entry");
    // Find proves something only if the focus is elsewhere beforehand.
    QVERIFY(search != nullptr && !search->hasFocus());
    QTest::keySequence(window, QKeySequence::Find);
    QVERIFY(search->hasFocus());

    // A manager opened from the dashboard is a list in front too.
    QTest::mouseClick(window->findChild<QPushButton*>("show_dashboard"), Qt::LeftButton);
    QTest::mouseClick(window->findChild<QPushButton*>("add_client"), Qt::LeftButton);
    // Both lists name their search field search_entry, so it is looked up again inside the content
    // frame after the screen has changed.
    auto* manager_search = window->content_frame()->findChild<QLineEdit*>("search_entry");
    QVERIFY(manager_search != nullptr && manager_search != search);
    QTest::keySequence(window, QKeySequence::Find);
    QVERIFY(manager_search->hasFocus());
}

void MainWindowActionsTest::delete_key_asks_to_delete_the_current_history_row() {
    MainWindow* window = build();
    QTest::mouseClick(window->findChild<QPushButton*>("show_invoice_history"), Qt::LeftButton);
    auto* table = window->findChild<QTableView*>("invoice_table");
    table->setCurrentIndex(table->model()->index(0, 1));
    table->setFocus();
    // The answer is prepared before the key is pressed, since the question is answered while the
    // key press is still being handled.
    m_bed.desktop->answers = {platform::Answer::No};
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(m_bed.desktop->boxes.size(), std::size_t{1});
    QCOMPARE(m_bed.desktop->boxes[0].title, QString("Confirm Delete"));
    // Answering No must leave the invoice in the database, which the second half of the test then
    // deletes.
    QCOMPARE(m_bed.db->count_invoices(), 1);

    // The menu's Delete, with the focus elsewhere, reaches the same row.
    window->findChild<QPushButton*>("refresh_button")->setFocus();
    m_bed.desktop->answers = {platform::Answer::Yes};
    // The table keeps its current row when it loses the focus, and that row, not the focused
    // widget, tells the command what to delete.
    window->action("delete_action")->trigger();
    QCOMPARE(m_bed.db->count_invoices(), 0);
}

void MainWindowActionsTest::shortcuts_window_lists_every_action_with_its_keys() {
    MainWindow* window = build();
    window->action("shortcuts_action")->trigger();
    auto* shortcuts = window->findChild<ShortcutsWindow*>("shortcuts_window");
    QVERIFY(shortcuts != nullptr && shortcuts->isVisible());
    auto* table = shortcuts->findChild<QTableWidget*>("shortcuts_table");
    // Keyed by the text in the first column. New Invoice sits in two menus and is looked up twice,
    // both times finding the same entry.
    QMap<QString, QString> shown;
    for (int row = 0; row < table->rowCount(); ++row) {
        shown.insert(table->item(row, 0)->text(), table->item(row, 1)->text());
    }
    // Every action of every menu is there, with the keys it really has.
    for (const char* name : {"file_menu", "edit_menu", "view_menu", "help_menu"}) {
        for (const QAction* action : window->menuBar()->findChild<QMenu*>(name)->actions()) {
            if (action->isSeparator()) {
                continue;
            }
            // The table shows names without mnemonic marks, so the ampersand is removed before the
            // lookup.
            const QString text = QString(action->text()).remove('&');
            // Needed before the keys are compared: value() gives an empty string for a missing
            // name, which would pass as an action without keys.
            QVERIFY2(shown.contains(text), qPrintable(text));
            QStringList keys;
            for (const QKeySequence& key : action->shortcuts()) {
                // The native form, unlike in the menu test, because this window shows keys the way
                // the user's platform writes them.
                keys << key.toString(QKeySequence::NativeText);
            }
            QCOMPARE(shown.value(text), keys.join(", "));
        }
    }
    // A row that comes from no menu action, so the loop above cannot cover it.
    QCOMPARE(shown.value("In a list: menu of the row's actions"), QString("Menu, Shift+F10"));
}

void MainWindowActionsTest::about_names_version_data_folder_and_licences() {
    MainWindow* window = build();
    window->action("about_action")->trigger();
    QCOMPARE(m_bed.desktop->boxes.size(), std::size_t{1});
    const platform::ShownBox& box = m_bed.desktop->boxes[0];
    QCOMPARE(box.title, QString("About Varnaby"));
    QVERIFY2(box.text.startsWith("Varnaby " + QString(VARNABY_VERSION_FOR_TEST)), qPrintable(box.text));
    // The folder is the one of this test's own bed, so a fixed path in the text would fail.
    QVERIFY2(box.text.contains("Data folder: " + m_bed.dir->path()), qPrintable(box.text));
    // Checks that each name occurs somewhere in the text, in exactly this spelling; a licence name
    // stands in the same list as the libraries.
    for (const char* library : {"Qt", "SQLite", "libharu", "{fmt}", "ICU", "LGPL"}) {
        QVERIFY2(box.text.contains(library), library);
    }
}

void MainWindowActionsTest::leaving_the_creator_with_unsaved_work_asks_first_data() {
    QTest::addColumn<QString>("notes"); // what is typed in the creator's notes
    QTest::addColumn<QString>("how");   // a sidebar button, a key, or a dashboard-less menu entry
    QTest::addColumn<bool>("answer");   // Yes: discard
    QTest::addColumn<QString>("expected_screen");
    // The prepared Yes is not used here: with empty notes the test expects no box at all.
    QTest::newRow("nothing typed: no question") << ""
                                                << "show_dashboard" << true << "dashboard";
    QTest::newRow("sidebar, yes") << "call back Monday"
                                  << "show_dashboard" << true << "dashboard";
    QTest::newRow("sidebar, no") << "call back Monday"
                                 << "show_invoice_history" << false << "invoice_creator";
    // A value that does not begin with "show_" is read as a key sequence.
    QTest::newRow("key, no") << "call back Monday"
                             << "Ctrl+3" << false << "invoice_creator";
    QTest::newRow("key, yes") << "call back Monday"
                              << "Ctrl+," << true << "settings_window";
    // Staying and leaving both end on a screen named invoice_creator, so the name alone proves
    // nothing here. The comparison with the remembered widget shows that the old creator was kept.
    QTest::newRow("a new creator is leaving too") << "call back Monday"
                                                  << "Ctrl+N" << false << "invoice_creator";
}

void MainWindowActionsTest::leaving_the_creator_with_unsaved_work_asks_first() {
    QFETCH(QString, notes);
    QFETCH(QString, how);
    QFETCH(bool, answer);
    QFETCH(QString, expected_screen);
    MainWindow* window = build();
    QTest::mouseClick(window->findChild<QPushButton*>("show_invoice_creator"), Qt::LeftButton);
    auto* box = window->content_frame()->findChild<QPlainTextEdit*>("notes_text");
    QVERIFY(box != nullptr);
    box->setPlainText(notes);
    // A QPointer turns null when the widget is destroyed, so a new creator that happened to get
    // the same address could not pass for the old one.
    QPointer<QWidget> creator = window->content_frame()->findChild<QWidget*>("invoice_creator");
    m_bed.desktop->boxes.clear();
    m_bed.desktop->answers = {answer ? platform::Answer::Yes : platform::Answer::No};

    if (how.startsWith("show_")) {
        QTest::mouseClick(window->findChild<QPushButton*>(how), Qt::LeftButton);
    } else {
        QTest::keySequence(window, QKeySequence(how));
    }
    QCOMPARE(outcome(window).screen, expected_screen);
    // Ends the test for the row without notes, as the checks below expect a question.
    if (notes.isEmpty()) {
        QVERIFY(m_bed.desktop->boxes.empty());
        return;
    }
    QCOMPARE(m_bed.desktop->boxes.size(), std::size_t{1});
    QCOMPARE(m_bed.desktop->boxes[0].kind, platform::BoxKind::YesNo);
    QCOMPARE(m_bed.desktop->boxes[0].title, QString("Discard Changes?"));
    if (!answer) {
        // The same screen, with what was typed.
        QCOMPARE(window->content_frame()->findChild<QWidget*>("invoice_creator"), creator.data());
        // Reached only if the check before it passed, because QCOMPARE returns on failure; box is
        // a plain pointer and would be invalid once the creator was gone.
        QCOMPARE(box->toPlainText(), notes);
    }
}

void MainWindowActionsTest::closing_with_unsaved_work_asks_first() {
    MainWindow* window = build();
    QTest::mouseClick(window->findChild<QPushButton*>("show_invoice_creator"), Qt::LeftButton);
    window->content_frame()->findChild<QPlainTextEdit*>("notes_text")->setPlainText("half done");
    m_bed.desktop->answers = {platform::Answer::No};
    // close() returns false when the window refuses the close event, which is how a No reaches the
    // caller.
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QCOMPARE(m_bed.desktop->boxes.back().title, QString("Discard Changes?"));

    m_bed.desktop->answers = {platform::Answer::Yes};
    QTest::keySequence(window, QKeySequence("Ctrl+Q"));
    // Closing hides the window but must not delete it, since it is still read here.
    QVERIFY(!window->isVisible());
    // One question for each attempt: close() asked the first, Ctrl+Q the second. More would mean
    // that quitting asks twice.
    QCOMPARE(m_bed.desktop->boxes.size(), std::size_t{2});
}

void MainWindowActionsTest::dashboard_reads_its_counts_each_time_it_is_shown() {
    MainWindow* window = build();
    // Finds the label anew on each call, so the check still works if the dashboard is built again
    // when it is shown.
    const auto clients = [window] {
        return window->findChild<QWidget*>("clients_card")->findChild<QLabel*>("count_label")->text();
    };
    // The seed stores a payer but no client, so the count starts at 0.
    QCOMPARE(clients(), QString("0"));
    QTest::mouseClick(window->findChild<QPushButton*>("show_invoice_history"), Qt::LeftButton);
    // Stored while the history is in front, so a count kept from the first showing would still be
    // 0.
    m_bed.db->create_client("Ann Lee");
    QTest::keySequence(window, QKeySequence("Ctrl+1"));
    QCOMPARE(clients(), QString("1"));
    // F5 on the dashboard reads them too.
    m_bed.db->create_client("Bo Chen");
    QTest::keyClick(window, Qt::Key_F5);
    QCOMPARE(clients(), QString("2"));
}

void MainWindowActionsTest::place_is_kept_between_runs() {
    // First start: today's size.
    MainWindow* window = build();
    QCOMPARE(window->size(), QSize(1200, 800));
    // geometry() and setGeometry() both leave out the window frame, so the two values can be
    // compared directly after the restart.
    window->setGeometry(QRect(120, 90, 1300, 850));
    window->close();
    delete window;

    window = build();
    QCOMPARE(window->geometry(), QRect(120, 90, 1300, 850));
    QVERIFY(!window->isMaximized());
    // The second run ends maximized, to show that this state is kept as well as the rectangle.
    window->showMaximized();
    window->close();
    delete window;

    window = build();
    QVERIFY(window->isMaximized());
    delete window;

    // Kept somewhere no screen is any more: back onto the screen, whole.
    gui::save_window_place("main_window", {QRect(5000, 4000, 1300, 850), false});
    window = build();
    // The real screen of the machine running the test. Together with the size check below, it must
    // offer at least 1300x850 of free area.
    const QRect screen = window->screen()->availableGeometry();
    QVERIFY2(screen.contains(window->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                 .arg(window->x())
                                                                 .arg(window->y())
                                                                 .arg(window->width())
                                                                 .arg(window->height())));
    // The size is kept and the position alone gives way.
    QCOMPARE(window->size(), QSize(1300, 850));
}

void MainWindowActionsTest::place_is_clamped_to_the_screens_data() {
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QRect>("expected");
    // Two screens side by side: 1920x1080 at 0,0 and 1280x1024 at 1920,0; the window's least is 1000x600.
    QTest::newRow("inside the first") << QRect(100, 100, 1200, 800) << QRect(100, 100, 1200, 800);
    // x runs from 2000 to 3100 and y from 50 to 750, all within the second screen, so nothing
    // moves even though it is not the first screen.
    QTest::newRow("inside the second") << QRect(2000, 50, 1100, 700) << QRect(2000, 50, 1100, 700);
    // The right edge would lie at 2900 + 1200 = 4100, but the screens end at 3200, so x goes back
    // to 2000 and the size stays.
    QTest::newRow("over the right edge of the second")
        << QRect(2900, 100, 1200, 800) << QRect(1920 + 1280 - 1200, 100, 1200, 800);
    // Covers 1800 to 3000: 120 pixels on the first screen and 1080 on the second. The second wins,
    // and x rises to its left edge, 1920.
    QTest::newRow("mostly on the second") << QRect(1800, 0, 1200, 800) << QRect(1920, 0, 1200, 800);
    // Just the lower 300 pixels are visible, from y -500 to 300. y moves to 0 and x, which already
    // fits, stays.
    QTest::newRow("above the screens") << QRect(300, -500, 1200, 800) << QRect(300, 0, 1200, 800);
    // Nothing overlaps either screen. On the first, x rises from -4000 to 0 and y falls from 5000
    // to 1080 - 800 = 280.
    QTest::newRow("on no screen: the first") << QRect(-4000, 5000, 1200, 800) << QRect(0, 280, 1200, 800);
    // 1600x1200 does not fit, so it shrinks to the second screen's full 1280x1024 and starts at
    // its corner.
    QTest::newRow("larger than the second") << QRect(2000, 0, 1600, 1200) << QRect(1920, 0, 1280, 1024);
    // 300x200 grows to the least size, 1000x600. It still fits at 100,100, so the corner stays.
    QTest::newRow("smaller than allowed") << QRect(100, 100, 300, 200) << QRect(100, 100, 1000, 600);
}

void MainWindowActionsTest::place_is_clamped_to_the_screens() {
    QFETCH(QRect, saved);
    QFETCH(QRect, expected);
    // The screens are passed in as plain rectangles, so the result does not depend on the monitors
    // of the machine running the test.
    const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    QCOMPARE(gui::clamp_to_screens(saved, screens, QSize(1000, 600)), expected);
}

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because a class with Q_OBJECT is defined in a .cpp file and has no header for moc to read.
QTEST_MAIN(MainWindowActionsTest)
#include "main_window_actions_test.moc"
