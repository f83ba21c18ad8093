// What a screen reader meets, walked through the same accessibility interfaces the desktop's bridge reads:
// every control on every screen and dialog has a name, every list's row actions can be reached without
// the pointer, and checking a box through its accessible action has the same effect as a click.

#include "gui_test_support.h"

#include "database/database_manager.h"
#include "gui/shell/main_window.h"
#include "gui/widgets/row_button_delegate.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include <functional>

namespace {

// Walks the live accessibility tree of a seeded application and fails on gaps a screen reader
// would meet. Each test builds a main window over a database filled by init(), clicks its way to
// screens and dialogs, and reads them through QAccessible. The first test gathers paths of
// nameless controls from collect_unnamed(), for which this role switch picks the roles that must
// be named. The second compares row-button cells with the row's keyboard menu, and the third
// drives a check box by its accessible action. A secondary window is found by comparing top-level
// windows before and after the step that opens it.
bool needs_name(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
        return true;
    default:
        return false;
    }
}

// The path of object names down to `object`, for the failure message.
QString path_of(const QObject* object) {
    // Walking up through parents and prepending puts the outermost ancestor first. An object
    // without a name shows as its class, so an unnamed push button in "form" ends in
    // "form/QPushButton". A null object gives an empty string.
    QStringList names;
    for (; object != nullptr; object = object->parent()) {
        names.prepend(object->objectName().isEmpty() ? QString(object->metaObject()->className())
                                                     : object->objectName());
    }
    return names.join('/');
}

// Every shown control under `iface` without a name, by path. The cells of a table are its rows' texts
// and are not walked.
void collect_unnamed(QAccessibleInterface* iface, QStringList& unnamed) {
    // An invisible node ends the walk for its whole subtree, so a control is checked only while it
    // is on show. Tests must therefore bring up each page or tab before collecting from it.
    if (iface == nullptr || iface->state().invisible) {
        return;
    }
    const QAccessible::Role role = iface->role();
    // This check comes before the early return for tables, lists and trees, so the view itself
    // still needs a name even though its contents are skipped. A name of only spaces counts as
    // missing.
    if (needs_name(role) && iface->text(QAccessible::Name).trimmed().isEmpty()) {
        // The role is printed in hexadecimal, the base used for QAccessible::Role values in Qt's
        // header: a push button appears as "(2b)".
        unnamed << path_of(iface->object()) + " (" + QString::number(role, 16) + ")";
    }
    if (role == QAccessible::Table || role == QAccessible::List || role == QAccessible::Tree) {
        return;
    }
    for (int i = 0; i < iface->childCount(); ++i) {
        collect_unnamed(iface->child(i), unnamed);
    }
}

} // namespace

// Qt Test runs the private slots as tests, except init() and cleanup(), which it calls around each
// one. The helpers sit under plain private so that they are not taken for tests.
class AccessibilityWalkTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void every_control_of_every_screen_and_dialog_is_named();
    void every_row_action_is_named_and_reachable_without_the_pointer();
    void a_correction_checked_through_its_accessible_action_shows_its_block();

private:
    MainWindow* build();
    // Checks the top-level `window` and returns what is unnamed in it, prefixed by `where`.
    QStringList unnamed_in(QWidget* window, const QString& where) const;
    QWidget* open_window(const std::function<void()>& opener) const;

    // Opened in init() and closed in cleanup(); the main window works on the raw database pointer
    // held here, so it is usable only between the two.
    ScreenTestBed m_bed;
};

void AccessibilityWalkTest::init() {
    QVERIFY(m_bed.open());
    // The lists need at least one row, since the tests inspect row 0. The user, client, location
    // and payer come first because the invoice and its line refer to the ids they return.
    const int64_t user = m_bed.db->create_user("Ana Ruiz", "", "CM", 30.0);
    m_bed.db->set_current_user_id(user);
    m_bed.db->set_setting("company_name", "Clinic");
    m_bed.db->set_setting("company_address", "1 Main St");
    const int64_t client = m_bed.db->create_client("Mary Lee");
    const int64_t location = m_bed.db->create_location("Boise");
    const int64_t entity = m_bed.db->create_billing_entity("County Payer");
    // The figures agree with each other: 1.0 hour at 40.0 gives a line total of 40.0, which is
    // also the subtotal and the total. The service date falls inside the billing week. Change them
    // together.
    InvoiceData data;
    data.invoice_number = "VN-0001";
    data.user_id = user;
    data.billing_entity_id = entity;
    data.billing_week_start = "2026-12-06";
    data.billing_week_end = "2026-12-12";
    data.subtotal = 40.0;
    data.total_amount = 40.0;
    LineItemData line;
    line.client_id = client;
    // A fixed id, unlike the client and location ids, which come from the create calls above.
    line.billing_code_id = 1;
    line.location_id = location;
    line.service_date = "2026-12-07";
    line.service_location = "Office";
    line.hours = 1.0;
    line.rate = 40.0;
    line.line_total = 40.0;
    m_bed.db->create_invoice(data, {line});
}

void AccessibilityWalkTest::cleanup() {
    m_bed.close();
}

MainWindow* AccessibilityWalkTest::build() {
    auto* window = new MainWindow(m_bed.db.get());
    QCoreApplication::processEvents();
    window->activateWindow();
    // QVERIFY returns without a value on failure, which would not compile in a function returning
    // a pointer. The lambda gives it a void function to leave; the failure is recorded and build()
    // still returns the window.
    [&] {
        QVERIFY(QTest::qWaitForWindowActive(window));
    }();
    return window;
}

QStringList AccessibilityWalkTest::unnamed_in(QWidget* window, const QString& where) const {
    QStringList unnamed;
    collect_unnamed(QAccessible::queryAccessibleInterface(window), unnamed);
    // The prefix tells apart the same path met on different screens, as in "history: ..." and
    // "creator: ...".
    for (QString& entry : unnamed) {
        entry.prepend(where + ": ");
    }
    return unnamed;
}

// Runs `opener` and returns the new top-level window it showed.
QWidget* AccessibilityWalkTest::open_window(const std::function<void()>& opener) const {
    // The snapshot must be taken before the opener runs, since only windows absent from it count
    // as new. The opener also has to return while its window is still showing: one that blocks
    // until the window closes would leave nothing to find.
    const QWidgetList before = QApplication::topLevelWidgets();
    opener();
    QCoreApplication::processEvents();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Menus are top-level widgets too, so they are passed over, as are new windows that were
        // created but not shown.
        if (!before.contains(window) && window->isVisible() && qobject_cast<QMenu*>(window) == nullptr) {
            return window;
        }
    }
    return nullptr;
}

void AccessibilityWalkTest::every_control_of_every_screen_and_dialog_is_named() {
    MainWindow* window = build();
    QStringList unnamed;
    // The root limits the search: navigation buttons are looked up from the main window, page
    // buttons from its content frame or from the dialog that owns them.
    const auto click = [](QWidget* root, const char* name) {
        auto* button = root->findChild<QPushButton*>(name);
        QVERIFY2(button != nullptr, name);
        button->click();
    };

    unnamed << unnamed_in(window, "dashboard");

    click(window, "show_invoice_creator");
    unnamed << unnamed_in(window, "creator");
    if (QWidget* dialog = open_window([&] { click(window->content_frame(), "add_line_item_button"); })) {
        unnamed << unnamed_in(dialog, "line item dialog");
        dialog->close();
    } else {
        unnamed << "creator: the line item dialog did not open";
    }

    click(window, "show_invoice_history");
    unnamed << unnamed_in(window, "history");
    auto* table = window->findChild<QTableView*>("invoice_table");
    QVERIFY(table != nullptr && table->model()->rowCount() > 0);
    // The current index is set first because it is what the activated signal carries below.
    // Emitting the signal directly stands in for a double click or Enter, whose effect depends on
    // the platform's style.
    table->setCurrentIndex(table->model()->index(0, 0));
    if (QWidget* detail = open_window([&] { emit table->activated(table->currentIndex()); })) {
        unnamed << unnamed_in(detail, "invoice detail");
        // The detail window closes itself (and is deleted) before the editor opens.
        const QPointer<QWidget> detail_alive = detail;
        if (QWidget* editor = open_window([&] { click(detail, "edit_invoice_button"); })) {
            unnamed << unnamed_in(editor, "invoice editor");
            editor->close();
        } else {
            unnamed << "detail: the editor did not open";
        }
        // QPointer turns null when the widget is deleted, so this test is valid even if the detail
        // window is already gone; the raw pointer could not be asked.
        if (detail_alive && detail_alive->isVisible()) {
            detail_alive->close();
        }
    } else {
        unnamed << "history: the detail window did not open";
    }
    if (QWidget* bulk = open_window([&] { click(window->content_frame(), "bulk_status_button"); })) {
        unnamed << unnamed_in(bulk, "bulk status");
        bulk->close();
    }

    click(window, "show_settings");
    auto* tabs = window->findChild<QTabWidget*>("settings_tabs");
    QVERIFY(tabs != nullptr);
    // Pages of the other tabs are hidden and the walk skips hidden nodes, so each tab is made
    // current before its controls are collected.
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        unnamed << unnamed_in(window, "settings tab " + tabs->tabText(tab));
    }
    for (const char* manager : {"open_client_manager", "open_billing_codes_manager", "open_locations_manager",
                                "open_billing_entities_manager"}) {
        QWidget* managed = open_window([&] { click(window->content_frame(), manager); });
        if (managed == nullptr) {
            unnamed << QString(manager) + ": no window";
            continue;
        }
        unnamed << unnamed_in(managed, manager);
        if (QWidget* record = open_window([&] { click(managed, "add_button"); })) {
            unnamed << unnamed_in(record, QString(manager) + " record dialog");
            record->close();
        }
        managed->close();
    }

    window->action("shortcuts_action")->trigger();
    unnamed << unnamed_in(window->findChild<QWidget*>("shortcuts_window"), "keyboard shortcuts");

    // Each entry is logged before the comparison, which by itself would report only the count.
    for (const QString& entry : unnamed) {
        qWarning("unnamed: %s", qPrintable(entry));
    }
    QCOMPARE(unnamed.size(), 0);
}

// Each list's action cell names its buttons, and the row's menu (Shift+F10) offers each one.
void AccessibilityWalkTest::every_row_action_is_named_and_reachable_without_the_pointer() {
    MainWindow* window = build();
    struct Seen {
        QString list;
        QString cell_name;
        QStringList menu;
    };
    // Results leave the lambda through this list, because the QVERIFY2 calls inside it require a
    // void return. Callers read the latest one with seen.last().
    QList<Seen> seen;
    const auto inspect = [&](QAbstractItemView* view, const QString& list) {
        QVERIFY2(view != nullptr, qPrintable(list));
        view->setFocus();
        int column = -1;
        gui::RowButtonDelegate* rows = nullptr;
        // The loop ends once a delegate is found, leaving its column in `column`: a match at
        // column 5 sets both variables, then the test for column 6 stops on the non-null `rows`.
        for (int c = 0; c < view->model()->columnCount() && rows == nullptr; ++c) {
            rows = qobject_cast<gui::RowButtonDelegate*>(view->itemDelegateForColumn(c));
            column = c;
        }
        QVERIFY2(rows != nullptr, qPrintable(list));
        // The cell as the accessibility bridge reads it.
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
        QAccessibleInterface* cell = table->tableInterface()->cellAt(0, column);
        QVERIFY2(cell != nullptr, qPrintable(list));
        Seen s{list, cell->text(QAccessible::Name), {}};
        // Row 0 is made current so that the menu is asked for on the same row whose cell name was
        // just read.
        view->setCurrentIndex(view->model()->index(0, 0));
        QTest::keySequence(view, QKeySequence("Shift+F10"));
        auto* menu = view->findChild<QMenu*>("row_actions_menu");
        QVERIFY2(menu != nullptr, qPrintable(list));
        for (const QAction* action : menu->actions()) {
            s.menu << action->text();
        }
        menu->close();
        // Deferred deletions are carried out now instead of at a later return to the event loop,
        // so a closed menu queued for deletion cannot be found by a later search. The action texts
        // were copied out beforehand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        seen << s;
    };

    window->findChild<QPushButton*>("show_invoice_history")->click();
    inspect(window->findChild<QTableView*>("invoice_table"), "history");
    QCOMPARE(seen.last().menu, QStringList({"Open", "Delete"}));

    window->findChild<QPushButton*>("show_settings")->click();
    // One string serves two comparisons: the cell's accessible name, and the menu's texts joined
    // with ", ". The menu {"Edit", "Delete", "Deactivate"} becomes "Edit, Delete, Deactivate", so
    // the order of the actions matters as well as their wording.
    const struct {
        const char* button;
        QString cell;
    } managers[] = {
        // With "Show inactive" checked every manager adds Activate/Deactivate to its rows.
        {"open_client_manager", "Edit, Delete, Deactivate"},
        {"open_billing_codes_manager", "Edit, Delete, Deactivate"},
        {"open_locations_manager", "Edit, Delete, Deactivate"},
        {"open_billing_entities_manager", "Edit, Deactivate"},
    };
    for (const auto& m : managers) {
        QWidget* managed =
            open_window([&] { window->content_frame()->findChild<QPushButton*>(m.button)->click(); });
        QVERIFY2(managed != nullptr, m.button);
        // Set before the inspection because it changes which actions the rows offer. A manager
        // without this box is inspected as it stands.
        if (auto* show_inactive = managed->findChild<QCheckBox*>("show_inactive")) {
            show_inactive->setChecked(true);
        }
        inspect(managed->findChild<QTableView*>("records_view"), m.button);
        QCOMPARE(seen.last().cell_name, m.cell);
        QCOMPARE(seen.last().menu.join(", "), m.cell);
        managed->close();
    }

    // The editor's ✏️ and 🗑️.
    window->findChild<QPushButton*>("show_invoice_history")->click();
    auto* table = window->findChild<QTableView*>("invoice_table");
    QVERIFY(table != nullptr && table->model()->rowCount() > 0);
    table->setCurrentIndex(table->model()->index(0, 0));
    QWidget* detail = open_window([&] { emit table->activated(table->currentIndex()); });
    QVERIFY(detail != nullptr);
    QWidget* editor = open_window([&] { detail->findChild<QPushButton*>("edit_invoice_button")->click(); });
    QVERIFY(editor != nullptr);
    inspect(editor->findChild<QTableView*>("line_items_view"), "editor");
    QCOMPARE(seen.last().cell_name, QString("Edit, Delete"));
    QCOMPARE(seen.last().menu, QStringList({"Edit", "Delete"}));
}

void AccessibilityWalkTest::a_correction_checked_through_its_accessible_action_shows_its_block() {
    MainWindow* window = build();
    window->findChild<QPushButton*>("show_invoice_creator")->click();
    QWidget* dialog = open_window(
        [&] { window->content_frame()->findChild<QPushButton*>("add_line_item_button")->click(); });
    QVERIFY(dialog != nullptr);
    auto* check = dialog->findChild<QCheckBox*>("correction_check");
    auto* block = dialog->findChild<QWidget*>("correction_block");
    QVERIFY(check != nullptr && block != nullptr);
    // isVisible() is true only when the ancestors are shown too, so the dialog has to be open for
    // these visibility checks to mean anything. Starting hidden makes the later change
    // attributable to the toggle.
    QVERIFY(!block->isVisible());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(check);
    QVERIFY(iface != nullptr && iface->actionInterface() != nullptr);
    // The action must be advertised as well as work, since assistive tools pick from the listed
    // names.
    QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(check->isChecked());
    QVERIFY(block->isVisible());
    // A second toggle checks the way back: unchecking through the same interface has to hide the
    // block again.
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!block->isVisible());
}

// Supplies main() with an application object and runs the slots. The .moc include after it is
// needed because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(AccessibilityWalkTest)
#include "accessibility_walk_test.moc"
