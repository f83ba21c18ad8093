// Withdrawing, showing, activating and adding again, the same in every reference-data manager.

#include "gui/reference/billing_codes_manager.h"
#include "gui/reference/billing_entities_manager.h"
#include "gui/reference/client_manager.h"
#include "gui/reference/locations_manager.h"

#include "reference/manager_test_support.h"

#include <QCheckBox>
#include <QFont>

#include <functional>
#include <map>
#include <string>
#include <utility>

using platform::Answer;
using platform::BoxKind;

namespace {

// How one manager is opened and how a record of it is typed into the add dialog.
struct Kind {
    const char* name;
    // Each lambda names the base pointer as its return type, because ManagerFixture::open returns
    // the concrete manager while the tests work through gui::ManagerWindow.
    std::function<gui::ManagerWindow*(ManagerFixture&)> open;
    // Stores the record (used by an invoice where the manager deletes) and returns its id.
    std::function<int64_t(ManagerFixture&)> make;
    // Tells the store which kind of record an id belongs to, and is the key into the refusals map
    // further down.
    ReferenceKind kind;
    // Differs from `named` for clients, whose first column holds only the first name: "Ann" is
    // shown, "Ann Lee" appears in the boxes.
    QString shown;      // the record's text in column 0
    QString named;      // the record's name in the boxes
    // Paired by position with `entries`, so it needs a text for each entry. An empty text, as for
    // the location's fee, clears the field.
    QStringList retype; // the add dialog's entries in order: the same key in another case, with blanks
    QStringList entries;
    // When false the record is withdrawn through toggle_row instead of the delete button, and
    // `make` needs no invoice that uses the record.
    bool deletes = true;
    Answer delete_answer = Answer::Yes;
    // Two records may carry the name, so adding it again asks which is meant rather than refusing.
    bool names_repeat = false;
};

// Exact, case-sensitive match on column 0. Gives -1 when no row has the text, which the tests use
// as the sign that a record is hidden.
int row_of(gui::ManagerWindow* manager, const QString& text) {
    return static_cast<int>(column_texts(manager, 0).indexOf(text));
}

// Built once on first use and never changed, so references into it stay valid and an index handed
// out by a data function picks the same entry in the test.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> KINDS = {
        {"billing code",
         [](ManagerFixture& f) -> gui::ManagerWindow* { return f.open<BillingCodesManager>(); },
         [](ManagerFixture& f) {
             // The invoice line needs a client and a location besides the code, so both are
             // created here just for it. That use makes a later delete withdraw the code rather
             // than remove it.
             const int64_t id = f.db->create_billing_code("Q100", "Quiet code", 10.0);
             f.use_in_invoice(f.db->create_client("Ann Lee"), id, f.db->create_location("Waco"));
             return id;
         },
         ReferenceKind::BillingCode,
         "Q100",
         "Q100",
         {" q100 ", "Quiet code", "10"},
         {"code", "description", "rate"}},
        {"client",
         [](ManagerFixture& f) -> gui::ManagerWindow* { return f.open<ClientManager>(); },
         [](ManagerFixture& f) {
             const int64_t id = f.db->create_client("Ann Lee");
             // Needs a fresh store that already holds a billing code after create_tables, since
             // front() on an empty list is undefined. The location entry relies on the same.
             f.use_in_invoice(id, f.db->get_billing_codes().front().id, f.db->create_location("Waco"));
             return id;
         },
         ReferenceKind::Client,
         "Ann",
         "Ann Lee",
         {"ann", "LEE"},
         {"first_name", "last_name"},
         true,
         Answer::Yes,
         true},
        {"location",
         [](ManagerFixture& f) -> gui::ManagerWindow* { return f.open<LocationsManager>(); },
         [](ManagerFixture& f) {
             const int64_t id = f.db->create_location("Round Rock", "TX", 5.0);
             f.use_in_invoice(f.db->create_client("Ann Lee"), f.db->get_billing_codes().front().id, id);
             return id;
         },
         ReferenceKind::Location,
         "Round Rock",
         "Round Rock",
         {"round ROCK", ""},
         {"city", "fee"}},
        {"billing entity",
         [](ManagerFixture& f) -> gui::ManagerWindow* { return f.open<BillingEntitiesManager>(); },
         [](ManagerFixture& f) { return f.db->create_billing_entity("Acme Health"); },
         ReferenceKind::BillingEntity,
         "Acme Health",
         "Acme Health",
         {"ACME health "},
         {"name"},
         false,
         Answer::Yes,
         true},
    };
    return KINDS;
}

} // namespace

// Qt Test runs the private slots. A slot ending in _data fills the table for the slot of the same
// name, which then runs once per row with its own fixture.
class ReactivationTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every data row too, so no records, queued answers or recorded boxes carry over
    // from one row to the next.
    void init() { m_fixture = std::make_unique<ManagerFixture>(); }
    // Also runs after a failed check has left the test early, so windows that were still open are
    // deleted with the fixture.
    void cleanup() { m_fixture.reset(); }

    // Rows carry an index rather than a Kind, because int is already known to Qt's meta-type
    // system and Kind would have to be declared to it.
    void withdraw_show_activate_and_add_again_data() {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < kinds().size(); ++i) {
            QTest::newRow(kinds()[i].name) << static_cast<int>(i);
        }
    }

    void withdraw_show_activate_and_add_again() {
        QFETCH(int, index);
        const Kind& kind = kinds()[static_cast<size_t>(index)];
        auto& desktop = m_fixture->desktop();
        DatabaseManager& db = *m_fixture->db;
        // Stored before the manager opens, as nothing reloads the list before the record's row is
        // looked up.
        const int64_t id = kind.make(*m_fixture);
        gui::ManagerWindow* manager = kind.open(*m_fixture);
        auto* show_inactive = manager->findChild<QCheckBox*>("show_inactive");
        QVERIFY(show_inactive != nullptr);
        QCOMPARE(show_inactive->accessibleName(), QString("Show inactive"));
        QVERIFY(row_of(manager, kind.shown) >= 0);

        // Withdraw: by the delete button where the manager has one (the store keeps what invoices use),
        // otherwise by Deactivate.
        if (kind.deletes) {
            // The answer has to be queued before the click, because the question is raised and
            // answered while the click is being handled.
            desktop.answers = {kind.delete_answer};
            click_row_button(manager, row_of(manager, kind.shown), 1);
            QCOMPARE(desktop.boxes.back().title, QString("Made Inactive"));
            QCOMPARE(desktop.boxes.back().text, kind.named + " is used by invoices, so it was made inactive; "
                                                             "it can be activated again from Show inactive.");
        } else {
            // The row is looked up only after the box is ticked, since listing withdrawn records
            // can shift positions. Unticking it afterwards leaves both branches in the same state:
            // record inactive and not listed.
            show_inactive->setChecked(true);
            manager->toggle_row(row_of(manager, kind.shown));
            show_inactive->setChecked(false);
        }
        // A record that was really deleted would have no status to report, so comparing with false
        // shows that it is still stored as well as inactive.
        QCOMPARE(db.get_reference_active(kind.kind, id), false);
        QCOMPARE(row_of(manager, kind.shown), -1);

        // Show inactive lists it, marked for eyes and screen readers, with its Activate button.
        show_inactive->setChecked(true);
        int row = row_of(manager, kind.shown);
        QVERIFY(row >= 0);
        QVERIFY(manager->model()->index(row, 0).data(Qt::FontRole).value<QFont>().italic());
        QCOMPARE(manager->model()->index(row, 0).data(Qt::AccessibleTextRole).toString(),
                 kind.shown + " (inactive)");
        // The buttons sit in the last column, the same rule click_row_button uses to find them.
        const int actions = manager->model()->columnCount() - 1;
        auto* delegate =
            qobject_cast<gui::RowButtonDelegate*>(manager->view()->itemDelegateForColumn(actions));
        // The status button is the last one, whatever the manager puts before it: with three
        // buttons its index is 2.
        const int toggle = static_cast<int>(delegate->buttons().size()) - 1;
        QCOMPARE(delegate->button_text(manager->model()->index(row, actions), toggle), QString("Activate"));
        // Only the end is compared, because the accessible text of the cell may name the other
        // buttons first.
        QVERIFY(manager->model()
                    ->index(row, actions)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .endsWith("Activate"));
        click_row_button(manager, row, toggle);
        QCOMPARE(db.get_reference_active(kind.kind, id), true);
        // Looked up again because the status change may have refilled or reordered the list. The
        // row is still there, as Show inactive remains ticked.
        row = row_of(manager, kind.shown);
        QCOMPARE(delegate->button_text(manager->model()->index(row, actions), toggle), QString("Deactivate"));
        // A cell without a font of its own yields a default QFont, which is not italic, so this
        // holds whether the model returns a plain font or none.
        QVERIFY(!manager->model()->index(row, 0).data(Qt::FontRole).value<QFont>().italic());
        // Withdraws the record a second time, so that the adding steps below start from an
        // inactive record that is not listed.
        click_row_button(manager, row, toggle);
        QCOMPARE(db.get_reference_active(kind.kind, id), false);
        show_inactive->setChecked(false);
        QCOMPARE(row_of(manager, kind.shown), -1);

        // Adding it again, in another case and with blanks, offers the withdrawn record: declining keeps
        // the dialog open and stores nothing, activating brings the record back instead of adding a second
        // one. A unique key is asked yes or no; a name that two records may carry offers Add New as well.
        const auto fill = [&] {
            for (int i = 0; i < kind.entries.size(); ++i) {
                // The temporary byte array lives until the end of this statement, so the name
                // pointer is valid for the whole lookup.
                QLineEdit* entry = entry_of(manager, kind.entries[i].toUtf8().constData());
                QVERIFY(entry != nullptr);
                entry->setText(kind.retype[i]);
            }
        };
        manager->show_add_dialog();
        fill();
        // Drops the boxes of the earlier steps, so the count after saving covers only what this
        // save raised.
        desktop.boxes.clear();
        // Choice boxes take their reply from `choices`, yes-or-no boxes from `answers`. Filling
        // only the matching queue lets the empty checks at the end show that the right sort of box
        // was asked.
        if (kind.names_repeat) {
            desktop.choices = {"Cancel"};
        } else {
            desktop.answers = {Answer::No};
        }
        press_save(manager);
        // One box means the question alone: declining is followed by neither a success nor an
        // error message.
        QCOMPARE(desktop.boxes.size(), size_t{1});
        QCOMPARE(desktop.boxes[0].title, QString("Inactive Record"));
        if (kind.names_repeat) {
            QCOMPARE(desktop.boxes[0].kind, BoxKind::Choice);
            QCOMPARE(desktop.boxes[0].buttons, QStringList({"Activate", "Add New", "Cancel"}));
        } else {
            QCOMPARE(desktop.boxes[0].kind, BoxKind::YesNo);
            QVERIFY(desktop.boxes[0].text.endsWith(
                " exists but is inactive. Activate it instead of adding it again?"));
        }
        QVERIFY(manager->dialog() != nullptr && manager->dialog()->isVisible());
        QCOMPARE(db.get_reference_active(kind.kind, id), false);

        // The dialog is still open with the same text, so the second save asks the same question
        // without filling the fields again.
        if (kind.names_repeat) {
            desktop.choices = {"Activate"};
        } else {
            desktop.answers = {Answer::Yes};
        }
        press_save(manager);
        QCOMPARE(db.get_reference_active(kind.kind, id), true);
        QCOMPARE(desktop.boxes.back().title, QString("Success"));
        QVERIFY(desktop.boxes.back().text.endsWith(" is active again."));
        QVERIFY(manager->dialog() == nullptr);
        // Show inactive is unticked, so this counts listed active records: 0 would mean the record
        // did not come back, 2 that a second one was added.
        QCOMPARE(column_texts(manager, 0).count(kind.shown), 1);
        // A leftover reply would mean that an expected question was never asked.
        QVERIFY(desktop.answers.empty());
        QVERIFY(desktop.choices.empty());
    }

    // A client or payer whose name only a withdrawn record has: Activate brings that record back as it was,
    // Add New stores the typed one beside it and leaves the withdrawn one alone, Cancel keeps the dialog
    // with what was typed.
    void withdrawn_name_answers_data() {
        // The columns must be streamed in this order. Two kinds times three answers give six rows.
        QTest::addColumn<bool>("payer");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("old_active");
        QTest::addColumn<int>("records"); // of that name, withdrawn ones included
        QTest::addColumn<bool>("dialog_open");
        QTest::addColumn<QString>("last_box"); // "title: text", or empty for the question itself
        for (const bool payer : {false, true}) {
            const QString who = payer ? "Delta Care" : "Maria Garcia";
            const QString noun = payer ? "billing entity" : "client";
            // String literals fit the QString columns because Qt Test stores a streamed const
            // char* as a QString.
            QTest::newRow(qPrintable(noun + " activate"))
                << payer << "Activate" << true << 1 << false << "Success: " + who + " is active again.";
            QTest::newRow(qPrintable(noun + " add new"))
                << payer << "Add New" << false << 2 << false
                << (payer ? "Success: Billing entity 'Delta Care' added successfully!"
                          : "Success: Client 'Maria Garcia' added successfully!");
            // Cancelling raises nothing after the question, so the last column stays empty and the
            // test then expects one box instead of two.
            QTest::newRow(qPrintable(noun + " cancel"))
                << payer << "Cancel" << false << 1 << true << QString();
        }
    }

    void withdrawn_name_answers() {
        QFETCH(bool, payer);
        QFETCH(QString, answer);
        QFETCH(bool, old_active);
        QFETCH(int, records);
        QFETCH(bool, dialog_open);
        QFETCH(QString, last_box);
        auto& desktop = m_fixture->desktop();
        DatabaseManager& db = *m_fixture->db;
        const ReferenceKind kind = payer ? ReferenceKind::BillingEntity : ReferenceKind::Client;
        const QString name = payer ? "Delta Care" : "Maria Garcia";
        // The stored details differ from those typed later ("Ann Old" against "Bo New", a@ against
        // b@), so the final loop can tell if one record was written over the other.
        const int64_t old_id = payer ? db.create_billing_entity("Delta Care", "Ann Old", "a@delta.com")
                                     : db.create_client("Maria Garcia", "mg@first.org");
        // Withdrawn before the manager opens, so the manager starts with the name held only by an
        // inactive record.
        QVERIFY(db.set_reference_active(kind, old_id, false));

        // The cast gives both branches a common type; two different manager pointers would not
        // convert to each other in a conditional expression.
        gui::ManagerWindow* manager =
            payer ? static_cast<gui::ManagerWindow*>(m_fixture->open<BillingEntitiesManager>())
                  : m_fixture->open<ClientManager>();
        manager->show_add_dialog();
        // Kept in a vector because the first pair is read again below to check that a cancelled
        // dialog still holds its text. A client's name is typed in two fields that together make
        // "Maria Garcia".
        const std::vector<std::pair<const char*, QString>> typed =
            payer ? std::vector<std::pair<const char*, QString>>{{"name", "Delta Care"},
                                                                 {"contact_person", "Bo New"},
                                                                 {"email", "b@delta.com"}}
                  : std::vector<std::pair<const char*, QString>>{{"first_name", "Maria"},
                                                                 {"last_name", "Garcia"}};
        for (const auto& [entry, text] : typed) {
            QVERIFY(entry_of(manager, entry) != nullptr);
            entry_of(manager, entry)->setText(text);
        }
        desktop.boxes.clear();
        desktop.choices = {answer};
        press_save(manager);

        QVERIFY(desktop.choices.empty());
        // The question is the first box and the outcome, if there is one, the last, hence front()
        // here and back() below.
        QCOMPARE(desktop.boxes.front().kind, BoxKind::Choice);
        QCOMPARE(desktop.boxes.front().title, QString("Inactive Record"));
        QCOMPARE(desktop.boxes.front().text, name + " exists but is inactive.\n\nActivate brings that " +
                                                 (payer ? "billing entity" : "client") +
                                                 " back as it was stored; Add New adds another " +
                                                 (payer ? "billing entity" : "client") +
                                                 " of the same name with the details typed here.");
        // Cancel leaves the question only; Activate and Add New each add one closing message.
        QCOMPARE(desktop.boxes.size(), size_t{last_box.isEmpty() ? 1u : 2u});
        if (!last_box.isEmpty()) {
            // Joins title and text as in the data table, for example "Success" and "Maria Garcia
            // is active again." become "Success: Maria Garcia is active again."
            QCOMPARE(desktop.boxes.back().title + ": " + desktop.boxes.back().text, last_box);
        }
        QCOMPARE(db.get_reference_active(kind, old_id), std::optional<bool>(old_active));
        QCOMPARE(manager->dialog() != nullptr && manager->dialog()->isVisible(), dialog_open);
        if (dialog_open) {
            // What was typed is still there to change or save again.
            QCOMPARE(entry_of(manager, typed[0].first)->text(), typed[0].second);
        }

        // The withdrawn record keeps its own details whatever the answer; a new one has what was typed.
        int found = 0;
        if (payer) {
            // Passing false lists withdrawn records too. Without them the old record would be
            // missed after Add New and Cancel, and the counts would come out one short.
            for (const BillingEntity& entity : db.get_billing_entities(false)) {
                if (entity.name != "Delta Care") {
                    continue;
                }
                ++found;
                if (entity.id == old_id) {
                    QCOMPARE(QString::fromStdString(entity.email.value_or("")), QString("a@delta.com"));
                    QCOMPARE(QString::fromStdString(entity.contact_person.value_or("")), QString("Ann Old"));
                } else {
                    QCOMPARE(QString::fromStdString(entity.email.value_or("")), QString("b@delta.com"));
                    QCOMPARE(QString::fromStdString(entity.contact_person.value_or("")), QString("Bo New"));
                    // A record with no stored status counts as active, so a new one passes with
                    // either 1 or no value.
                    QCOMPARE(entity.active.value_or(1), int64_t{1});
                }
            }
        } else {
            for (const Client& client : db.get_clients(false)) {
                if (client.name != "Maria Garcia") {
                    continue;
                }
                ++found;
                if (client.id == old_id) {
                    QCOMPARE(QString::fromStdString(client.email.value_or("")), QString("mg@first.org"));
                } else {
                    // No email was typed for the client, so the status is the only detail checked
                    // on a new one.
                    QCOMPARE(client.active.value_or(1), int64_t{1});
                }
            }
        }
        // Catches both a lost and an extra record: Activate and Cancel leave one of the name, Add
        // New leaves two.
        QCOMPARE(found, records);
    }

    void failed_status_change_shows_its_text_data() { withdraw_show_activate_and_add_again_data(); }

    // A store refusing Deactivate: one error box, in the words of the operation, and the record as it was.
    void failed_status_change_shows_its_text() {
        QFETCH(int, index);
        const Kind& kind = kinds()[static_cast<size_t>(index)];
        // Gives for each kind the table to block and the full text expected in the error box;
        // locations have their own wording. A kind without an entry makes at() throw.
        const std::map<ReferenceKind, std::pair<const char*, QString>> refusals = {
            {ReferenceKind::BillingCode, {"billing_codes", "Failed to change the record's status: boom"}},
            {ReferenceKind::Client, {"clients", "Failed to change the record's status: boom"}},
            {ReferenceKind::Location, {"locations", "Failed to toggle location status: boom"}},
            {ReferenceKind::BillingEntity, {"billing_entities", "Failed to change the record's status: boom"}},
        };
        const auto& [table, text] = refusals.at(kind.kind);
        auto& desktop = m_fixture->desktop();
        DatabaseManager& db = *m_fixture->db;
        const int64_t id = kind.make(*m_fixture);
        // Created after the record is stored and before the status is changed. SQLite fires it
        // only for updates that set `active`; RAISE(ABORT) makes the statement fail with the
        // message "boom" and undoes its changes. The table name is joined into the text because an
        // identifier cannot be a bound parameter.
        db.execute_query(std::string("CREATE TRIGGER refuse_status BEFORE UPDATE OF active ON ") + table +
                         " BEGIN SELECT RAISE(ABORT, 'boom'); END");
        gui::ManagerWindow* manager = kind.open(*m_fixture);
        manager->findChild<QCheckBox*>("show_inactive")->setChecked(true);
        const int row = row_of(manager, kind.shown);
        QVERIFY(row >= 0);
        const int actions = manager->model()->columnCount() - 1;
        auto* delegate =
            qobject_cast<gui::RowButtonDelegate*>(manager->view()->itemDelegateForColumn(actions));
        const int toggle = static_cast<int>(delegate->buttons().size()) - 1;
        // Makes sure the click below asks for a withdrawal: the same button reads "Activate" on an
        // inactive record.
        QCOMPARE(delegate->button_text(manager->model()->index(row, actions), toggle), QString("Deactivate"));
        desktop.boxes.clear();
        click_row_button(manager, row, toggle);
        QCOMPARE(desktop.boxes.size(), size_t{1});
        QCOMPARE(desktop.boxes[0].kind, BoxKind::Error);
        QCOMPARE(desktop.boxes[0].title, QString("Error"));
        QCOMPARE(desktop.boxes[0].text, text);
        // The refused update must leave the stored status alone, so the record is still active.
        QCOMPARE(db.get_reference_active(kind.kind, id), true);
    }

    // Keys that differ only in case or blanks from a stored one are refused where they must be unique.
    void case_duplicates_are_refused() {
        auto& desktop = m_fixture->desktop();
        m_fixture->db->create_location("Round Rock");
        const struct {
            std::function<gui::ManagerWindow*()> open;
            std::vector<std::pair<const char*, QString>> entries;
            QString error;
        } cases[] = {
            {[&]() -> gui::ManagerWindow* { return m_fixture->open<BillingCodesManager>(); },
             {{"code", "h0038"}, {"description", "Peer again"}, {"rate", "20"}},
             "Failed to save billing code: Billing code already exists: h0038"},
            {[&]() -> gui::ManagerWindow* { return m_fixture->open<LocationsManager>(); },
             {{"city", " round rock "}, {"fee", ""}},
             "Failed to save location: Location already exists: round rock"},
        };
        // Both cases share one fixture, so the second manager opens on the same store and host.
        // The expected texts show the key trimmed but in the case typed: " round rock " is
        // reported as "round rock".
        for (const auto& c : cases) {
            gui::ManagerWindow* manager = c.open();
            const int before = manager->loaded_count();
            manager->show_add_dialog();
            for (const auto& [name, text] : c.entries) {
                entry_of(manager, name)->setText(text);
            }
            press_save(manager);
            QCOMPARE(desktop.boxes.back().kind, BoxKind::Error);
            QCOMPARE(desktop.boxes.back().text, c.error);
            // Reads the list from the store again, so the count would reveal a record that was
            // saved in spite of the error box.
            manager->load_records();
            QCOMPARE(manager->loaded_count(), before);
        }
    }

private:
    // Set only while a test runs: init fills it and cleanup empties it.
    std::unique_ptr<ManagerFixture> m_fixture;
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because a Q_OBJECT class is defined in a source file.
QTEST_MAIN(ReactivationTest)
#include "reactivation_test.moc"
