/*
 * Exercises the client screen from the add button to the stored record, and also the shared dialog
 * frame, the factory for the four managers and the way from the dashboard to the client list.
 * Tests prepare clients directly in the fixture's database, open the manager and act through
 * buttons, keys and fields. Questions are answered from a queue on the fixture's desktop, which
 * has to be filled before the action that asks; the boxes shown are kept there for checking.
 * Changing the database while a manager is open plays the part of another user or of a failing
 * store.
 */
#include "gui/reference/client_manager.h"

#include "gui/reference/billing_codes_manager.h"
#include "gui/reference/billing_entities_manager.h"
#include "gui/reference/locations_manager.h"
#include "gui/reference/reference_managers.h"
#include "gui/shell/main_window.h"
#include "gui/widgets/widget_helpers.h"
#include "reference/manager_test_support.h"

#include <QDir>
#include <QLayout>

#include <QScreen>

using platform::Answer;
using platform::BoxKind;

class ClientManagerTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first init(), so the theme is in place before a manager or dialog is
    // built.
    void initTestCase() { gui::apply_light_theme(); }
    void init();
    void cleanup();

    void save_checks_and_texts_data();
    void save_checks_and_texts();
    void lists_split_names_and_edits_keep_what_the_dialog_does_not_show();
    void single_word_name_reopens_and_is_refused_unchanged();
    void search_filters_loaded_records_and_reload_shows_all();
    void empty_store_shows_the_empty_text();
    void delete_withdraws_used_and_removes_unused();
    void dialog_frame_keys_and_centring();
    void closing_an_edit_then_adding_creates_a_new_client();
    void store_failures_show_their_texts();
    void edit_and_delete_over_a_colleagues_change_are_refused();
    void factory_builds_every_manager_by_kind();
    void dashboard_add_client_builds_the_manager_into_the_main_area();

private:
    // Call it after storing the records a test wants listed: the manager reads them on opening and
    // does not notice later additions until it loads again.
    ClientManager* open() { return m_fixture->open<ClientManager>(); }
    std::unique_ptr<ManagerFixture> m_fixture;
};

// Runs before each data row as well, so a row that saves can expect exactly one client in the
// store.
void ClientManagerTest::init() {
    m_fixture = std::make_unique<ManagerFixture>();
}

void ClientManagerTest::cleanup() {
    m_fixture.reset();
}

// The column "stored" holds the one name string the database should contain; it stays empty for
// refused rows, where the test checks that no client exists instead.
void ClientManagerTest::save_checks_and_texts_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    // The dialog has two fields but the store has a single name, so the parts are joined, and a
    // last name may itself contain blanks.
    QTest::newRow("two words") << "Mary"
                               << "Ann Lee" << true << "Client 'Mary Ann Lee' added successfully!"
                               << "Mary Ann Lee";
    // Both parts lose their outer blanks, tabs included, before being joined with one blank: "
    // Dan \t" and "  Brown " give "Dan Brown".
    QTest::newRow("trimmed, one blank") << "  Dan \t"
                                        << "  Brown " << true << "Client 'Dan Brown' added successfully!"
                                        << "Dan Brown";
    // A first name of blanks only is treated as missing, because the check looks at the trimmed
    // text.
    QTest::newRow("no first name") << "  "
                                   << "Lee" << false << "Both first and last name are required!"
                                   << "";
    QTest::newRow("no last name") << "Mary"
                                  << "" << false << "Both first and last name are required!"
                                  << "";
}

void ClientManagerTest::save_checks_and_texts() {
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(bool, saved);
    QFETCH(QString, text);
    QFETCH(QString, stored);

    ClientManager* manager = open();
    QTest::mouseClick(manager->findChild<QPushButton*>("add_button"), Qt::LeftButton);
    QVERIFY(manager->dialog() != nullptr);
    QCOMPARE(manager->dialog()->windowTitle(), QString("Add New Client"));
    entry_of(manager, "first_name")->setText(first);
    entry_of(manager, "last_name")->setText(last);
    press_save(manager);

    auto& boxes = m_fixture->desktop().boxes;
    // One box per save, whichever way it ends; a second one would mean that a refusal and a
    // success were both reported.
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].kind, saved ? BoxKind::Information : BoxKind::Error);
    QCOMPARE(boxes[0].title, QString(saved ? "Success" : "Error"));
    QCOMPARE(boxes[0].text, text);
    const auto clients = m_fixture->db->get_clients();
    if (saved) {
        QCOMPARE(clients.size(), size_t(1));
        QCOMPARE(QString::fromStdString(clients[0].name), stored);
        // A dialog deleted with deleteLater() goes away only when its deferred event is handled.
        // No event loop runs at this point, so the event is sent by hand before dialog() is
        // expected to be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(manager->dialog() == nullptr);
        QCOMPARE(count_text(manager), QString("Total Clients: 1"));
    } else {
        QVERIFY(clients.empty());
        QVERIFY(manager->dialog() != nullptr && manager->dialog()->isVisible());
        QCOMPARE(entry_of(manager, "first_name")->text(), first); // the input stays
    }
}

void ClientManagerTest::lists_split_names_and_edits_keep_what_the_dialog_does_not_show() {
    // Every field is filled, so that a value lost on the way through the dialog, which offers only
    // the two name fields here, shows up in the checks at the end.
    const int64_t id = m_fixture->db->create_client("Mary Ann Lee", "mary@example.org", "555-0100",
                                                    "1 Elm St\nAustin", "Plan 7", "prefers mornings");
    ClientManager* manager = open();
    // The stored name is split at the first blank: "Mary" goes to the first column and everything
    // after it, "Ann Lee", to the second.
    QCOMPARE(cell_text(manager, 0, 0), QString("Mary"));
    QCOMPARE(cell_text(manager, 0, 1), QString("Ann Lee"));

    // The arguments are row and button; in this manager button 0 edits and button 1 deletes.
    click_row_button(manager, 0, 0);
    QVERIFY(manager->dialog() != nullptr);
    QCOMPARE(manager->dialog()->windowTitle(), QString("Edit Client"));
    QCOMPARE(manager->editing_id(), std::optional<int64_t>(id));
    QCOMPARE(entry_of(manager, "first_name")->text(), QString("Mary"));
    QCOMPARE(entry_of(manager, "last_name")->text(), QString("Ann Lee"));
    // Saved without a change, the split parts must join to the same name again, so opening and
    // saving does no harm to a name of three words.
    press_save(manager);
    QCOMPARE(last_box_text(m_fixture->desktop()), QString("Client 'Mary Ann Lee' updated successfully!"));
    // The id has to be dropped once the save is done, as it is what separates an update from a new
    // client.
    QVERIFY(!manager->editing_id());

    click_row_button(manager, 0, 0);
    entry_of(manager, "first_name")->setText("Marianne");
    entry_of(manager, "last_name")->setText("Lee");
    press_save(manager);

    const auto client = m_fixture->db->get_client_by_id(id);
    QVERIFY(client.has_value());
    QCOMPARE(client->name, std::string("Marianne Lee"));
    // An update that passed on only the name would blank these values, so the save has to take
    // them from the stored record.
    QCOMPARE(client->email.value_or(""), std::string("mary@example.org"));
    QCOMPARE(client->phone.value_or(""), std::string("555-0100"));
    QCOMPARE(client->address.value_or(""), std::string("1 Elm St\nAustin"));
    QCOMPARE(client->insurance_info.value_or(""), std::string("Plan 7"));
    QCOMPARE(client->notes.value_or(""), std::string("prefers mornings"));
    QCOMPARE(cell_text(manager, 0, 0), QString("Marianne"));
}

// A record changed elsewhere after the dialog or the list read it is not written over: the dialog stays
// open with what was typed, and the box says why.
void ClientManagerTest::edit_and_delete_over_a_colleagues_change_are_refused() {
    const int64_t id = m_fixture->db->create_client("Mary Lee");
    ClientManager* manager = open();
    click_row_button(manager, 0, 0);
    QVERIFY(manager->dialog() != nullptr);
    // Written straight to the store while the dialog is open, as another user's save would be. The
    // order matters: done before the click, the dialog would have read the new state and there
    // would be no conflict.
    m_fixture->db->update_client(id, "Mary Lee", "mary@example.org");
    entry_of(manager, "first_name")->setText("Marianne");
    press_save(manager);
    // A conflict is shown as a warning with its own title, apart from the "Error" box used for bad
    // input and store failures.
    QCOMPARE(m_fixture->desktop().boxes.back().kind, platform::BoxKind::Warning);
    QCOMPARE(m_fixture->desktop().boxes.back().title, QString("Changed by Another User"));
    QCOMPARE(
        last_box_text(m_fixture->desktop()),
        QString("Client 'Mary Lee' was changed by another user since you opened it. Reload and try again."));
    QVERIFY(manager->dialog() != nullptr);
    // The edit stays tied to its record; without the id, pressing save again would add a second
    // client.
    QCOMPARE(manager->editing_id(), std::optional<int64_t>(id));
    QCOMPARE(entry_of(manager, "first_name")->text(), QString("Marianne"));
    QCOMPARE(m_fixture->db->get_client_by_id(id)->name, std::string("Mary Lee"));
    manager->dialog()->reject();

    // The list read the record before this change: deleting from it is refused, and the list is read again.
    m_fixture->db->update_client(id, "Mary Lee", "mary@example.com");
    // Queued before the click because the question is asked, and has to be answered, while the
    // click is being handled.
    m_fixture->desktop().answers.push_back(platform::Answer::Yes);
    click_row_button(manager, 0, 1);
    QCOMPARE(m_fixture->desktop().boxes.back().title, QString("Changed by Another User"));
    QVERIFY(m_fixture->db->get_client_by_id(id).has_value());
    // The same click now succeeds without a call to load_records() in between, which shows that
    // the refusal itself read the list again. The client has no invoices, so it is removed for
    // good.
    m_fixture->desktop().answers.push_back(platform::Answer::Yes);
    click_row_button(manager, 0, 1);
    QVERIFY(!m_fixture->db->get_client_by_id(id).has_value());
}

void ClientManagerTest::single_word_name_reopens_and_is_refused_unchanged() {
    m_fixture->db->create_client("Cher");
    ClientManager* manager = open();
    QCOMPARE(cell_text(manager, 0, 0), QString("Cher"));
    // Without a blank there is nothing to split, so the whole name is the first name and the last
    // name is empty.
    QCOMPARE(cell_text(manager, 0, 1), QString());
    click_row_button(manager, 0, 0);
    // Even untouched, the dialog does not accept the record, since the last name it opened with is
    // empty. The stored "Cher" must survive the refused save.
    press_save(manager);
    QCOMPARE(last_box_text(m_fixture->desktop()), QString("Both first and last name are required!"));
    QVERIFY(manager->dialog() != nullptr && manager->dialog()->isVisible());
    QVERIFY(manager->editing_id().has_value());
    QCOMPARE(m_fixture->db->get_clients()[0].name, std::string("Cher"));
}

void ClientManagerTest::search_filters_loaded_records_and_reload_shows_all() {
    for (const char* name : {"Mary Ann Lee", "Dan Brown", "Zoe Quinn"}) {
        m_fixture->db->create_client(name);
    }
    ClientManager* manager = open();
    QCOMPARE(count_text(manager), QString("Total Clients: 3"));

    // Loaded once: a client added behind the manager's back is not searched until the next load.
    m_fixture->db->create_client("Ann Other");
    // Case is ignored and the match may lie inside a word: "Dan" and "Ann" contain "an", "Zoe
    // Quinn" does not. "Ann Other" would match as well, but is not loaded yet.
    search_for(manager, "AN");
    QCOMPARE(column_texts(manager, 0), QStringList({"Dan", "Mary"}));
    QCOMPARE(count_text(manager), QString("Showing 2 of 3 clients"));
    // Blanks only count as no search. The total is still 3 and not 4, so clearing the filter shows
    // the loaded records again without reading the store.
    search_for(manager, "  ");
    QCOMPARE(count_text(manager), QString("Total Clients: 3"));
    QCOMPARE(manager->model()->rowCount(), 3);

    // A save reloads and shows the whole list with its total although the entry keeps its text.
    search_for(manager, "quinn");
    QCOMPARE(manager->model()->rowCount(), 1);
    QTest::mouseClick(manager->findChild<QPushButton*>("add_button"), Qt::LeftButton);
    entry_of(manager, "first_name")->setText("Ned");
    entry_of(manager, "last_name")->setText("Stone");
    press_save(manager);
    QCOMPARE(manager->findChild<QLineEdit*>("search_entry")->text(), QString("quinn"));
    // The three clients from the start, "Ann Other", who was added behind the manager's back, and
    // the new "Ned Stone".
    QCOMPARE(manager->model()->rowCount(), 5);
    QCOMPARE(count_text(manager), QString("Total Clients: 5"));
    // The next key release brings the filter back, even one that changes nothing.
    QTest::keyClick(manager->findChild<QLineEdit*>("search_entry"), Qt::Key_Shift);
    // Shift leaves the text as it was, so it is the key release and not a change of text that
    // applies the filter: of the five, only "Zoe Quinn" matches.
    QCOMPARE(count_text(manager), QString("Showing 1 of 5 clients"));
}

void ClientManagerTest::empty_store_shows_the_empty_text() {
    ClientManager* manager = open();
    QCOMPARE(count_text(manager), QString("Total Clients: 0"));
    auto* empty = manager->findChild<QLabel*>("empty_label");
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->text(), QString("No clients found.\nClick '+ Add Client' to get started!"));
    // The table gives way to the text, so the two are not seen together.
    QVERIFY(!manager->view()->isVisible());
    QCOMPARE(manager->findChild<QLabel*>("title_label")->text(), QString("👥 Client Management"));
    QCOMPARE(manager->findChild<QLineEdit*>("search_entry")->placeholderText(),
             QString("🔍 Search clients..."));
}

void ClientManagerTest::delete_withdraws_used_and_removes_unused() {
    auto& db = *m_fixture->db;
    const int64_t used = db.create_client("Ann Used");
    const int64_t unused = db.create_client("Bea Unused");
    // One invoice is enough to make a client "used". It also needs a billing code and a location;
    // a new store already has billing codes, so the first one serves.
    m_fixture->use_in_invoice(used, db.get_billing_codes()[0].id, db.create_location("Austin"));
    ClientManager* manager = open();
    auto& desktop = m_fixture->desktop();

    // No and Cancel change nothing.
    desktop.answers = {Answer::No, Answer::Cancel};
    click_row_button(manager, 0, 1);
    click_row_button(manager, 0, 1);
    QCOMPARE(manager->model()->rowCount(), 2);
    QCOMPARE(desktop.boxes.size(), size_t(2));
    QCOMPARE(desktop.boxes[0].kind, BoxKind::YesNoCancel);
    QVERIFY(desktop.boxes[0].warning_icon);
    QCOMPARE(desktop.boxes[0].title, QString("Confirm Delete"));
    QCOMPARE(desktop.boxes[0].text,
             QString("Are you sure you want to delete client 'Ann Used'?\n\n"
                     "• If this client has invoice history, they will be hidden but kept for records\n"
                     "• If no invoices exist, the client will be permanently removed\n\n"
                     "A hidden client can be activated again from Show inactive."));

    desktop.answers = {Answer::Yes};
    // The same Yes leads to two outcomes, depending on invoices: this client is only made
    // inactive, because its invoices still refer to it, while the unused one further down is
    // removed.
    click_row_button(manager, 0, 1);
    QCOMPARE(last_box_text(desktop),
             QString("Ann Used is used by invoices, so it was made inactive; it can be "
                     "activated again from Show inactive."));
    QCOMPARE(column_texts(manager, 0), QStringList({"Bea"}));
    QCOMPARE(count_text(manager), QString("Total Clients: 1"));
    const auto hidden = db.get_client_by_id(used);
    QVERIFY(hidden.has_value());
    // The fallback of 1 makes a null fail the check, so the flag must really have been written as
    // 0.
    QCOMPARE(hidden->active.value_or(1), int64_t(0));

    // From the keyboard: Return on the current row edits it, Delete asks about deleting it.
    manager->view()->setFocus();
    // Row 0 is now "Bea Unused", as the withdrawn client has left the list. A current row has to
    // be set, since the keys act on it.
    manager->view()->setCurrentIndex(manager->model()->index(0, 0));
    QTest::keyClick(manager->view(), Qt::Key_Return);
    QVERIFY(manager->dialog() != nullptr);
    QCOMPARE(manager->editing_id(), std::optional<int64_t>(unused));
    // The dialog has to be closed before the list can be used again with the Delete key.
    manager->dialog()->reject();
    desktop.answers = {Answer::Yes};
    QTest::keyClick(manager->view(), Qt::Key_Delete);
    QCOMPARE(last_box_text(desktop), QString("Client 'Bea Unused' has been removed."));
    QVERIFY(!db.get_client_by_id(unused).has_value());
    // The withdrawn client is still in the store, but the list shows active clients only and
    // therefore counts as empty.
    QVERIFY(manager->findChild<QLabel*>("empty_label")->isVisible());
}

void ClientManagerTest::dialog_frame_keys_and_centring() {
    const QRect screen = QApplication::primaryScreen()->geometry();
    // The positions below are worked out for this screen size, so a different one should fail here
    // and not in a puzzling way later.
    QCOMPARE(screen.size(), QSize(1920, 1080));
    // The shared rule: a 1000 by 700 window stands at 460, 190.
    QWidget window;
    window.setFixedSize(1000, 700);
    gui::center_on_screen(&window);
    // Half of what is left over on each axis: (1920 - 1000) / 2 = 460 and (1080 - 700) / 2 = 190.
    QCOMPARE(window.pos(), QPoint(460, 190));

    ClientManager* manager = open();
    QTest::mouseClick(manager->findChild<QPushButton*>("add_button"), Qt::LeftButton);
    gui::RecordDialog* dialog = manager->dialog();
    // Size and position are read only once the window is really shown, when they are settled.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(dialog->size(), QSize(400, 400));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    // The same centring as above: (1920 - 400) / 2 = 760 and (1080 - 400) / 2 = 340.
    QCOMPARE(dialog->pos(), QPoint(760, 340));
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    // The parent is the top-level window and not the manager inside it.
    QCOMPARE(dialog->parentWidget(), manager->window());
    QCOMPARE(dialog->findChild<QLabel*>("dialog_heading")->text(), QString("Add New Client"));
    QCOMPARE(dialog->findChild<QLabel*>("dialog_heading")->font().pointSize(), 20);
    QCOMPARE(dialog->findChild<QPushButton*>("save_button")->text(), QString("💾 SAVE"));
    QCOMPARE(dialog->findChild<QPushButton*>("cancel_button")->text(), QString("❌ CANCEL"));
    QCOMPARE(dialog->findChild<QPushButton*>("save_button")->size(), QSize(150, 40));
    QCOMPARE(dialog->focusWidget(), entry_of(manager, "first_name"));
    QCOMPARE(entry_of(manager, "first_name")->placeholderText(), QString("Enter first name"));

    // Escape cancels.
    QTest::keyClick(entry_of(manager, "first_name"), Qt::Key_Escape);
    // As after a save, the deferred deletion has to be carried out before dialog() can be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(manager->dialog() == nullptr);
    QVERIFY(m_fixture->desktop().boxes.empty());

    // Return saves from anywhere in the dialog, the last field or a button alike.
    QTest::mouseClick(manager->findChild<QPushButton*>("add_button"), Qt::LeftButton);
    QTest::keyClicks(entry_of(manager, "first_name"), "Ida");
    QTest::keyClicks(entry_of(manager, "last_name"), "Wells");
    // The telling case is the cancel button: in a plain QDialog, Return on a focused auto-default
    // button presses it, so the dialog must catch the key first or the input would be thrown away.
    QTest::keyClick(manager->dialog()->findChild<QPushButton*>("cancel_button"), Qt::Key_Return);
    QCOMPARE(last_box_text(m_fixture->desktop()), QString("Client 'Ida Wells' added successfully!"));
    QCOMPARE(m_fixture->db->get_clients().size(), size_t(1));
}

void ClientManagerTest::closing_an_edit_then_adding_creates_a_new_client() {
    const int64_t id = m_fixture->db->create_client("Dan Brown");
    ClientManager* manager = open();
    click_row_button(manager, 0, 0);
    QVERIFY(manager->editing_id().has_value());
    manager->dialog()->close(); // the window's own close control
    // Closing the window has to end the edit just as cancelling does. If the id stayed behind, the
    // save below would rename "Dan Brown" to "Eve Adams" and add nobody.
    QVERIFY(!manager->editing_id());

    QTest::mouseClick(manager->findChild<QPushButton*>("add_button"), Qt::LeftButton);
    entry_of(manager, "first_name")->setText("Eve");
    entry_of(manager, "last_name")->setText("Adams");
    press_save(manager);
    QCOMPARE(m_fixture->db->get_client_by_id(id)->name, std::string("Dan Brown"));
    QCOMPARE(m_fixture->db->get_clients().size(), size_t(2));
}

void ClientManagerTest::store_failures_show_their_texts() {
    const int64_t id = m_fixture->db->create_client("Gone Soon");
    ClientManager* manager = open();
    auto& desktop = m_fixture->desktop();

    // Deleted behind the manager's back: the row is still listed, so the click asks for a record
    // that no longer exists.
    m_fixture->db->delete_client(id);
    click_row_button(manager, 0, 0);
    QCOMPARE(desktop.boxes.back().title, QString("Error"));
    QCOMPARE(desktop.boxes.back().text, QString("Client not found in database"));
    QVERIFY(manager->dialog() == nullptr);

    // With the store closed every read fails; the list keeps what it showed.
    m_fixture->db->close();
    manager->load_records();
    QVERIFY(desktop.boxes.back().text.startsWith("Failed to load clients: "));
    // The row left is "Gone Soon", already deleted from the store. A failed load must not empty
    // the list, or a read error would look like having no clients.
    QCOMPARE(manager->model()->rowCount(), 1);
    click_row_button(manager, 0, 0);
    // A read that fails has a different text from a read that finds nothing, which gave "Client
    // not found in database" above.
    QVERIFY(desktop.boxes.back().text.startsWith("Failed to load client data: "));
    // Adding reads no record, so the dialog still opens with the store closed and the failure
    // comes only on saving.
    QTest::mouseClick(manager->findChild<QPushButton*>("add_button"), Qt::LeftButton);
    entry_of(manager, "first_name")->setText("New");
    entry_of(manager, "last_name")->setText("Client");
    press_save(manager);
    // Only the start of the text is compared, because the rest is the reason given by the store.
    // QVERIFY2 prints the whole text if the check fails.
    QVERIFY2(desktop.boxes.back().text.startsWith("Failed to save client: "),
             qPrintable(desktop.boxes.back().text));
    // What was typed must not be lost when the store fails, so the dialog stays open as it does
    // after a refused input.
    QVERIFY(manager->dialog() != nullptr && manager->dialog()->isVisible());
    desktop.answers = {Answer::Yes};
    manager->dialog()->close();
    // Once confirmed, the delete gets as far as the closed store and must report the failure in a
    // box.
    click_row_button(manager, 0, 1);
    QVERIFY(desktop.boxes.back().text.startsWith("Failed to delete client: "));
}

void ClientManagerTest::factory_builds_every_manager_by_kind() {
    // One line per kind: the expected C++ class, the object name under which findChild() can find
    // the manager, and the title it shows.
    const struct {
        gui::ReferenceManager kind;
        const char* name;
        const char* object_name;
        const char* title;
    } managers[] = {
        {gui::ReferenceManager::Clients, "ClientManager", "client_manager", "👥 Client Management"},
        {gui::ReferenceManager::BillingCodes, "BillingCodesManager", "billing_codes_manager",
         "💼 Billing Codes Management"},
        {gui::ReferenceManager::Locations, "LocationsManager", "locations_manager",
         "📍 Service Locations Management"},
        {gui::ReferenceManager::BillingEntities, "BillingEntitiesManager", "billing_entities_manager",
         "🏢 Billing Entities Management"},
    };
    for (const auto& m : managers) {
        auto* window = new QWidget; // a bare window, as the settings screen gives each manager
        QWidget* built = gui::create_reference_manager(m.kind, window, m_fixture->db.get());
        QVERIFY(built != nullptr);
        // metaObject() gives the class actually built, although the factory returns a plain
        // QWidget pointer.
        QCOMPARE(built->metaObject()->className(), QByteArray(m.name));
        QCOMPARE(built->objectName(), QString(m.object_name));
        // The parent owns the manager, so deleting the window at the end of the round deletes it
        // too.
        QCOMPARE(built->parent(), window);
        // The host places it: a manager does not put itself into a layout.
        QVERIFY(window->layout() == nullptr);
        QCOMPARE(window->findChild<QLabel*>("title_label")->text(), QString::fromUtf8(m.title));
        delete window;
    }
    // Each manager reads its records from a working store while being built, and none of them may
    // report an error.
    QVERIFY(m_fixture->desktop().boxes.empty());
}

void ClientManagerTest::dashboard_add_client_builds_the_manager_into_the_main_area() {
    for (const char* name : {"Mary Ann Lee", "Dan Brown", "Zoe Quinn", "Luis Garcia", "Ivy Olsen"}) {
        m_fixture->db->create_client(name);
    }
    auto* window = new MainWindow(m_fixture->db.get());
    QWidget* root = window;
    // The test does not call show(), so this also checks that the main window shows itself.
    QVERIFY(QTest::qWaitForWindowExposed(root));
    QTest::mouseClick(root->findChild<QPushButton*>("add_client"), Qt::LeftButton);
    // Searched from the content frame and not from the window, which proves that the manager was
    // placed in the main area.
    auto* manager = window->content_frame()->findChild<ClientManager*>("client_manager");
    QVERIFY(manager != nullptr);
    QVERIFY(manager->isVisible());
    QCOMPARE(count_text(manager), QString("Total Clients: 5"));
    // The order follows the whole name and not the last name: Dan Brown, Ivy Olsen, Luis Garcia,
    // Mary Ann Lee, Zoe Quinn.
    QCOMPARE(column_texts(manager, 1), QStringList({"Brown", "Olsen", "Garcia", "Ann Lee", "Quinn"}));
}

// Creates the application object and runs the slots above; the .moc include after it holds the
// meta-object code of the class declared here.
QTEST_MAIN(ClientManagerTest)
#include "client_manager_test.moc"
