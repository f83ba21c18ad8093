/*
 * Drives the settings screen with simulated key presses and mouse clicks, then checks what the
 * widgets show, which message boxes appeared and what the database holds. A test seeds the
 * database first, builds the screen either alone or inside the main window, acts through the
 * click, typing and picking helpers, and compares the results. The order matters: the screen reads
 * users and settings as it is built, so later writes to the database stand for changes made
 * elsewhere. The database, the recorded boxes and the queued answers belong to one test bed that
 * is opened before and closed after each test. The root and screen pointers are shared by the
 * helpers, which need a screen to have been built.
 */
#include "gui_test_support.h"

#include "core/logger.h"
#include "database/database_manager.h"
#include "gui/settings/backup_panel.h"
#include "gui/settings/computer_user.h"
#include "gui/settings/data_management_tab.h"
#include "gui/settings/settings_window.h"
#include "gui/settings/user_profile_tab.h"
#include "gui/shell/main_window.h"
#include "platform/desktop.h"
#include "platform/local_settings.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// The last entry of the user selector, after the stored users. With no users it is the only entry.
const QString CREATE_NEW_USER = "Create New User...";
// Expected bare, while the role and duplicate e-mail refusals in the tables below follow "Failed
// to save user: ". The prefix tells which kind of refusal a row expects.
const QString BAD_PAY_RATE = "Pay rate must be a valid positive number";
const QString ROLE_TEXT = "Invalid role. Must be one of: ['Peer Support', 'CM', 'CBRS', 'Psychotherapy', "
                          "'Professional', 'Training']";
// What the main window's greeting reads when no user is current, both before a choice is made and
// after the current user is deleted.
const QString NO_USER_GREETING = "Welcome!\nSelect a user in Settings";

// Returns the entries in list order, so a comparison with a literal list checks sorting and the
// place of the "Create New User..." entry too.
QStringList items_of(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) {
        out << box->itemText(i);
    }
    return out;
}

// Reads a text column of a query row. A missing column or a value that is not a string gives "<not
// text>", which differs from an empty string, so a test that expects "" does not pass on an absent
// value.
std::string text_of(const Row& row, const std::string& column) {
    const std::optional<SqlValue> value = row.get(column);
    if (!value || !std::holds_alternative<std::string>(*value)) {
        return "<not text>";
    }
    return std::get<std::string>(*value);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each test and each data row. A slot whose name ends in _data fills the table for the test of the
// same name without that ending. The helpers sit under plain private, not among the slots, so they
// are not run as tests.
class SettingsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void screen_frame_and_tabs();
    void no_users_leaves_an_empty_form_and_warns();
    void created_users_are_listed_and_the_first_is_shown();
    void save_checks_refuse_and_write_nothing_data();
    void save_checks_refuse_and_write_nothing();
    void zero_pay_rate_is_accepted();
    void choosing_in_the_selector_loads_the_user();
    void typed_text_in_the_selector_is_no_pick();
    void saving_a_shown_user_updates_it();
    void an_update_the_store_refuses_changes_nothing();
    void deleting_a_user();
    void a_user_whom_invoices_name_is_not_deleted();
    void making_a_user_current_changes_the_greeting_at_once();
    void deleting_the_current_user_clears_the_greeting();
    void failed_user_writes_are_reported();
    void user_changed_by_a_colleague_is_not_written_over();
    void settings_changed_by_a_colleague_are_not_written_over();
    void save_all_settings_stores_the_eight_keys();
    void failed_settings_save_is_reported();
    void invoice_number_prefix_takes_letters_and_digits_only_data();
    void invoice_number_prefix_takes_letters_and_digits_only();
    void typed_week_start_is_one_of_the_two_days_or_nothing_is_saved();
    void manager_windows_open_modal_and_centred_data();
    void manager_windows_open_modal_and_centred();
    void manager_that_cannot_be_built_is_reported_data();
    void manager_that_cannot_be_built_is_reported();
    void backup_card_spans_the_row_under_the_manager_cards();

private:
    SettingsWindow* build_screen();
    SettingsWindow* build_through_main_window();
    template <typename T> T* find(const char* name) const;
    void click(const char* name);
    void fill(const QString& name, const QString& email, const QString& role, const QString& pay_rate);
    void choose(const QString& entry);
    QString greeting() const;
    platform::ShownBox last_box() const;
    int64_t user_count() const;

    // Holds the open database (db), its folder (dir) and the desktop object (desktop), which
    // records message boxes in boxes and takes the replies to questions from answers.
    ScreenTestBed m_bed;
    // The top of the widget tree under test: a plain host from build_screen() or a MainWindow from
    // build_through_main_window(). Deleting it deletes the screen as well.
    QWidget* m_root = nullptr;
    // Points into the tree below m_root and is not owned separately. It is valid only while that
    // tree lives.
    SettingsWindow* m_screen = nullptr;
};

// A failed check here makes Qt Test skip the test itself, so no test runs on a bed that did not
// open.
void SettingsWindowTest::init() {
    QVERIFY(m_bed.open());
}

// The one test object serves all tests, so the pointers are reset to keep the next test from
// reaching widgets of this one.
void SettingsWindowTest::cleanup() {
    m_bed.close();
    m_root = nullptr;
    m_screen = nullptr;
}

// Puts the screen alone in a host widget, for tests that need neither the greeting nor the
// dashboard. Users and settings that the screen should show at the start must be in the database
// before this call.
SettingsWindow* SettingsWindowTest::build_screen() {
    m_root = new QWidget;
    auto* grid = new QGridLayout(m_root);
    grid->setColumnStretch(0, 1);
    m_screen = new SettingsWindow(m_root, m_bed.db.get());
    grid->addWidget(m_screen, 0, 0);
    m_root->resize(1000, 800);
    // Showing the host lays out its children. QTest::mouseClick aims at the centre of a widget, so
    // the buttons need their real sizes first.
    m_root->show();
    return m_screen;
}

// Reaches the screen as a person does, through the main window's own button. Needed where a test
// looks at the effects outside the screen, such as the greeting, the dashboard or the parent of a
// manager window.
SettingsWindow* SettingsWindowTest::build_through_main_window() {
    m_root = new MainWindow(m_bed.db.get());
    QTest::mouseClick(m_root->findChild<QPushButton*>("show_settings"), Qt::LeftButton);
    // May be null if the click opened no settings screen. screen_frame_and_tabs() checks this;
    // find() relies on it.
    m_screen = m_root->findChild<SettingsWindow*>("settings_window");
    // Cleared so that tests can count boxes or expect none from their own actions.
    m_bed.desktop->boxes.clear(); // the setup check's warning
    return m_screen;
}

// Searches the whole tree under the screen by object name and type. QVERIFY returns without a
// value and so does not fit a function with a result; qFatal ends the run with the missing name
// instead of handing a null pointer to the caller.
template <typename T> T* SettingsWindowTest::find(const char* name) const {
    T* widget = m_screen->findChild<T*>(name);
    if (widget == nullptr) {
        qFatal("no widget named %s", name);
    }
    return widget;
}

void SettingsWindowTest::click(const char* name) {
    QPushButton* button = find<QPushButton>(name);
    // A disabled button swallows the click silently, and the test would then fail later at a less
    // telling place. The check leaves only this helper: the calling test records the failure and
    // goes on.
    QVERIFY2(button->isEnabled(), name);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Replaces all four fields of the user form by typing, so the edits go through key events as a
// person's would. An empty argument leaves its field empty, and blanks are typed as given, which
// the trimming tests need.
void SettingsWindowTest::fill(const QString& name, const QString& email, const QString& role,
                              const QString& pay_rate) {
    for (const auto& [field, text] : {std::pair{"name", name}, {"email", email}, {"pay_rate", pay_rate}}) {
        QLineEdit* edit = find<QLineEdit>(field);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // The role box is editable, so text outside its list can be entered. That is how the tests
    // reach the refusals for "Doctor" and "cm".
    QLineEdit* role_edit = find<QComboBox>("role")->lineEdit();
    role_edit->clear();
    QTest::keyClicks(role_edit, role);
}

// A pick from the selector's list, as a person makes it with the arrow keys.
void SettingsWindowTest::choose(const QString& entry) {
    QComboBox* box = find<QComboBox>("user_dropdown");
    // findText() matches the whole text and gives the first hit, so of two equal entries the upper
    // one is the target.
    const int target = box->findText(entry);
    // Without this check a missing entry would give -1, an index the arrow keys do not reach from
    // a list entry, and the loop below would not end.
    QVERIFY2(target >= 0, qPrintable(entry));
    box->setFocus();
    // Each key press moves one entry and counts as a pick, so the users on the way are loaded too.
    // From index 0 to 2 takes two Down presses, with the user at index 1 shown in between. If the
    // entry is already current, no key is sent.
    while (box->currentIndex() != target) {
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    }
}

// Looks under m_root, not under the screen, because the label belongs to the main window. Call it
// only after build_through_main_window().
QString SettingsWindowTest::greeting() const {
    return m_root->findChild<QLabel*>("user_label")->text();
}

platform::ShownBox SettingsWindowTest::last_box() const {
    if (m_bed.desktop->boxes.empty()) {
        return {platform::BoxKind::Information, "<none>", "<none>", false, {}};
    }
    return m_bed.desktop->boxes.back();
}

int64_t SettingsWindowTest::user_count() const {
    // Cast to a signed type of fixed width, so that tests compare it with int64_t values.
    return static_cast<int64_t>(m_bed.db->get_users().size());
}

void SettingsWindowTest::screen_frame_and_tabs() {
    build_through_main_window();
    QVERIFY(m_screen != nullptr);
    QCOMPARE(find<QLabel>("settings_title")->text(), QString("Settings & Data Management"));
    auto* tabs = find<QTabWidget>("settings_tabs");
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i) {
        titles << tabs->tabText(i);
    }
    // The order is checked as well as the titles. manager_windows_open_modal_and_centred() opens
    // the last tab by its index, 3.
    QCOMPARE(titles, QStringList({"User Profile", "Company Info", "Billing Settings", "Data Management"}));
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(find<QPushButton>("save_all_settings")->text(), QString("💾 Save All Settings"));
    // The seeded settings are shown; empty entries show their placeholders.
    QCOMPARE(find<QLineEdit>("company_name")->text(), QString("Varnaby User"));
    QCOMPARE(find<QComboBox>("billing_week_start")->currentText(), QString("Sunday"));
    // placeholderText() gives the hint whether or not the field holds text, so these two lines
    // check the hint and not a stored value.
    QCOMPARE(find<QLineEdit>("invoice_number_prefix")->placeholderText(), QString("VN"));
    QCOMPARE(find<QLineEdit>("pay_rate")->placeholderText(), QString("0.00"));
    QCOMPARE(items_of(find<QComboBox>("role")),
             QStringList({"Peer Support", "CM", "CBRS", "Psychotherapy", "Professional", "Training"}));
    // Every input can be read out by its label.
    for (const char* name : {"user_dropdown", "name", "email", "role", "pay_rate", "company_address",
                             "billing_week_start", "currency_symbol"}) {
        QVERIFY2(!find<QWidget>(name)->accessibleName().isEmpty(), name);
    }
}

void SettingsWindowTest::no_users_leaves_an_empty_form_and_warns() {
    build_screen();
    QCOMPARE(items_of(find<QComboBox>("user_dropdown")), QStringList({CREATE_NEW_USER}));
    QVERIFY(find<QLineEdit>("name")->text().isEmpty());
    QVERIFY(find<QComboBox>("role")->currentText().isEmpty());
    // No id means that the form describes a new user. Saving then creates one instead of updating.
    QVERIFY(!m_screen->user_profile_tab()->current_user_id());

    click("set_current_button");
    QCOMPARE(last_box().kind, platform::BoxKind::Warning);
    QCOMPARE(last_box().title, QString("Warning"));
    QCOMPARE(last_box().text, QString("No user selected"));
    click("delete_user_button");
    QCOMPARE(last_box().text, QString("No user selected to delete"));
    // One box for each of the two clicks: with nobody selected, the delete button warns at once
    // and asks no question first.
    QCOMPARE(m_bed.desktop->boxes.size(), size_t(2));
}

// Creates two users through the form alone and checks the list, the form and the stored rows.
void SettingsWindowTest::created_users_are_listed_and_the_first_is_shown() {
    build_screen();
    fill("Adam Ray", "adam@example.org", "CM", "20");
    click("save_user_button");
    QCOMPARE(last_box().title, QString("Success"));
    QCOMPARE(last_box().text, QString("User created successfully!"));

    // After a save the form shows the created user, and a second save would update that user. This
    // button returns the form to a new one.
    click("new_user_button");
    QVERIFY(find<QLineEdit>("name")->text().isEmpty());
    // The blanks around the name and the rate are dropped on saving: "  Zoe Park " is stored as
    // "Zoe Park" and " 31.5 " as 31.5.
    fill("  Zoe Park ", "", "Peer Support", " 31.5 ");
    click("save_user_button");
    QCOMPARE(last_box().text, QString("User created successfully!"));

    auto* selector = find<QComboBox>("user_dropdown");
    QCOMPARE(items_of(selector), QStringList({"Adam Ray (CM)", "Zoe Park (Peer Support)", CREATE_NEW_USER}));
    // Creating Zoe does not leave her shown: the reloaded selector stands on its first user. An
    // update behaves differently and keeps its user shown, as saving_a_shown_user_updates_it()
    // checks.
    QCOMPARE(selector->currentText(), QString("Adam Ray (CM)"));
    QCOMPARE(find<QLineEdit>("name")->text(), QString("Adam Ray"));
    // The form writes a rate back with at least one decimal, so the typed "20" comes back as
    // "20.0".
    QCOMPARE(find<QLineEdit>("pay_rate")->text(), QString("20.0"));

    const auto users = m_bed.db->get_users();
    QCOMPARE(users.size(), size_t(2));
    QCOMPARE(users[1].name, std::string("Zoe Park"));
    QCOMPARE(users[1].email, std::optional<std::string>()); // an empty e-mail is stored as no value
    QCOMPARE(users[1].pay_rate, 31.5);
    // The form has no phone field, and a user created from it gets an empty text here, unlike the
    // e-mail, which gets no value. Code that reads users has to expect both.
    QCOMPARE(users[1].phone, std::optional<std::string>(""));
}

// The first four columns are the arguments for fill(); the last is the exact text of the error
// box.
void SettingsWindowTest::save_checks_refuse_and_write_nothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("pay_rate");
    QTest::addColumn<QString>("text");

    QTest::newRow("no name") << ""
                             << ""
                             << "CM"
                             << "10"
                             << "Name is required";
    // Three blanks count as no name, because the name is trimmed before it is checked.
    QTest::newRow("blank name") << "   "
                                << ""
                                << "CM"
                                << "10"
                                << "Name is required";
    QTest::newRow("no role") << "Kim"
                             << ""
                             << ""
                             << "10"
                             << "Role is required";
    QTest::newRow("no pay rate") << "Kim"
                                 << ""
                                 << "CM"
                                 << " "
                                 << "Pay Rate is required";
    // With all four fields empty only the name is reported, which fixes the order of the checks:
    // the first failure ends the save.
    QTest::newRow("name before role") << ""
                                      << ""
                                      << ""
                                      << ""
                                      << "Name is required";
    // Each text fails for its own reason: not a number, negative, not finite ("nan" and "inf"),
    // too large for a double ("1e999", whose limit is near 1.8e308), and a decimal comma. A parser
    // that takes "nan" or "inf" as numbers still has to refuse them here.
    for (const char* bad : {"abc", "-5", "nan", "inf", "1e999", "12,50"}) {
        QTest::newRow(qPrintable(QString("pay rate %1").arg(bad))) << "Kim"
                                                                   << ""
                                                                   << "CM" << bad << BAD_PAY_RATE;
    }
    QTest::newRow("role typed by hand") << "Kim"
                                        << ""
                                        << "Doctor"
                                        << "10"
                                        << "Failed to save user: " + ROLE_TEXT;
    // The address is that of Dana, whom the test creates before the form is filled. The tail of
    // the text is SQLite's own message, so renaming the table or the column changes it.
    QTest::newRow("e-mail already used")
        << "Kim"
        << "dana@example.org"
        << "CM"
        << "10"
        << "Failed to save user: User creation failed: UNIQUE constraint failed: users.email";
}

void SettingsWindowTest::save_checks_refuse_and_write_nothing() {
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, role);
    QFETCH(QString, pay_rate);
    QFETCH(QString, text);

    // Dana provides the used e-mail address for the last row and is the one user that must be left
    // at the end.
    m_bed.db->create_user("Dana", "dana@example.org", "CM", 30.0);
    build_screen();
    // The screen opens with Dana shown. Without this click the save would go to her row and the
    // creation checks would not be reached.
    click("new_user_button");
    fill(name, email, role, pay_rate);
    click("save_user_button");
    // Exactly one box: a refused save reports one problem and no success after it.
    QCOMPARE(m_bed.desktop->boxes.size(), size_t(1));
    QCOMPARE(last_box().kind, platform::BoxKind::Error);
    QCOMPARE(last_box().title, QString("Error"));
    QCOMPARE(last_box().text, text);
    QCOMPARE(user_count(), int64_t(1));
    // What was typed stays for correcting.
    QCOMPARE(find<QLineEdit>("pay_rate")->text(), pay_rate);
}

// Zero is the lower edge of the allowed range although the refusal speaks of a positive number:
// "0" is saved, while "-0.01" is refused in an_update_the_store_refuses_changes_nothing().
void SettingsWindowTest::zero_pay_rate_is_accepted() {
    build_screen();
    fill("Trainee", "", "Training", "0");
    click("save_user_button");
    QCOMPARE(last_box().text, QString("User created successfully!"));
    QCOMPARE(m_bed.db->get_users().at(0).pay_rate, 0.0);
    // Shown as a value, so that changing only the e-mail saves without retyping the rate.
    QCOMPARE(find<QLineEdit>("pay_rate")->text(), QString("0.0"));
    // The form now holds the created user, so the next save is an update. The rate field is left
    // as the screen filled it, and its "0.0" has to pass the same checks as typed text.
    find<QLineEdit>("email")->setText("trainee@example.org");
    click("save_user_button");
    QCOMPARE(last_box().text, QString("User updated successfully!"));
    const User saved = m_bed.db->get_users().at(0);
    QCOMPARE(saved.email, std::optional<std::string>("trainee@example.org"));
    QCOMPARE(saved.pay_rate, 0.0);
    QCOMPARE(find<QLineEdit>("pay_rate")->text(), QString("0.0"));
}

void SettingsWindowTest::choosing_in_the_selector_loads_the_user() {
    const int64_t adam = m_bed.db->create_user("Adam", "adam@example.org", "CM", 20.0);
    // The first of two users with the same name and role. Their list entries are equal, and only
    // the e-mail address and the id tell them apart.
    const int64_t twin = m_bed.db->create_user("Bo", "bo1@example.org", "CBRS", 25.0);
    m_bed.db->create_user("Bo", "bo2@example.org", "CBRS", 26.0);
    // Set before the screen is built, since the button's first state depends on who is current.
    m_bed.db->set_current_user_id(adam);
    build_screen();
    auto* button = find<QPushButton>("set_current_button");
    QCOMPARE(button->text(), QString("✓ Current User"));
    // Adam is both shown and current, so there is nothing to set and the button is disabled. It is
    // enabled again as soon as someone else is shown.
    QVERIFY(!button->isEnabled());

    // Either of two alike entries shows the first of them.
    choose("Bo (CBRS)");
    QCOMPARE(m_screen->user_profile_tab()->current_user_id(), std::optional<int64_t>(twin));
    QCOMPARE(find<QLineEdit>("email")->text(), QString("bo1@example.org"));
    QCOMPARE(find<QComboBox>("role")->currentText(), QString("CBRS"));
    QCOMPARE(find<QLineEdit>("pay_rate")->text(), QString("25.0"));
    QCOMPARE(button->text(), QString("Set as Current User"));
    QVERIFY(button->isEnabled());

    // The way down to the last entry passes the second Bo, so the form goes from a stored user to
    // an empty one.
    choose(CREATE_NEW_USER);
    QVERIFY(!m_screen->user_profile_tab()->current_user_id());
    QVERIFY(find<QLineEdit>("name")->text().isEmpty());

    choose("Adam (CM)");
    QCOMPARE(find<QLineEdit>("name")->text(), QString("Adam"));
    QVERIFY(!button->isEnabled());
}

// The typed text equals Zoe's entry exactly and is confirmed with Return, yet the form must stay
// on Adam. Loading by text match would fail here, and a stray edit of the selector would swap the
// user under the form.
void SettingsWindowTest::typed_text_in_the_selector_is_no_pick() {
    m_bed.db->create_user("Adam", "", "CM", 20.0);
    m_bed.db->create_user("Zoe", "", "CM", 20.0);
    build_screen();
    QLineEdit* typed = find<QComboBox>("user_dropdown")->lineEdit();
    typed->clear();
    QTest::keyClicks(typed, "Zoe (CM)");
    QTest::keyClick(typed, Qt::Key_Return);
    QCOMPARE(find<QLineEdit>("name")->text(), QString("Adam"));
}

void SettingsWindowTest::saving_a_shown_user_updates_it() {
    m_bed.db->create_user("Adam", "", "CM", 20.0);
    // Phone and address are given only here. The form does not show them, so they prove that an
    // update carries over what it cannot edit.
    const int64_t lee = m_bed.db->create_user("Lee", "lee@example.org", "CM", 20.0, "555-0100", "1 Elm St");
    m_bed.db->set_current_user_id(lee);
    build_through_main_window();
    QCOMPARE(greeting(), QString("Welcome, Lee!\nCM • Varnaby"));
    choose("Lee (CM)");
    // All four fields change at once, so that the list entry and the greeting, both made of name
    // and role, have to follow.
    fill("Lee Kim", "lee.kim@example.org", "CBRS", "22.75");
    click("save_user_button");
    QCOMPARE(last_box().title, QString("Success"));
    QCOMPARE(last_box().text, QString("User updated successfully!"));

    const auto user = m_bed.db->get_user_by_id(lee);
    QVERIFY(user);
    QCOMPARE(user->name, std::string("Lee Kim"));
    QCOMPARE(user->email, std::optional<std::string>("lee.kim@example.org"));
    QCOMPARE(user->role, std::string("CBRS"));
    QCOMPARE(user->pay_rate, 22.75);
    QCOMPARE(user->phone, std::optional<std::string>("555-0100")); // what the form does not show stays
    QCOMPARE(user->address, std::optional<std::string>("1 Elm St"));
    QCOMPARE(user_count(), int64_t(2));

    // Reloaded with the same user still shown, not the first in name order.
    auto* selector = find<QComboBox>("user_dropdown");
    QCOMPARE(items_of(selector), QStringList({"Adam (CM)", "Lee Kim (CBRS)", CREATE_NEW_USER}));
    QCOMPARE(selector->currentText(), QString("Lee Kim (CBRS)"));
    QCOMPARE(m_screen->user_profile_tab()->current_user_id(), std::optional<int64_t>(lee));
    // The current user was renamed: the greeting follows.
    QCOMPARE(greeting(), QString("Welcome, Lee Kim!\nCBRS • Varnaby"));
}

// Runs four refused updates in a row on one form. fill() replaces all fields each time, so no case
// depends on what the one before left behind.
void SettingsWindowTest::an_update_the_store_refuses_changes_nothing() {
    m_bed.db->create_user("Adam", "adam@example.org", "CM", 20.0);
    const int64_t lee = m_bed.db->create_user("Lee", "lee@example.org", "CM", 20.0);
    build_screen();
    choose("Lee (CM)");
    // In the first case the address belongs to Adam; the others use Lee's own, which is no clash.
    // "cm" shows that roles are matched by case, and "-0.01" lies just under the allowed zero.
    const struct {
        QString email, role, pay_rate, text;
    } cases[] = {
        {"adam@example.org", "CM", "21",
         "Failed to save user: User update failed: UNIQUE constraint failed: users.email"},
        {"lee@example.org", "cm", "21", "Failed to save user: " + ROLE_TEXT},
        {"lee@example.org", "CM", "nan", BAD_PAY_RATE},
        {"lee@example.org", "CM", "-0.01", BAD_PAY_RATE},
    };
    for (const auto& c : cases) {
        fill("Lee Changed", c.email, c.role, c.pay_rate);
        click("save_user_button");
        QCOMPARE(last_box().title, QString("Error"));
        QCOMPARE(last_box().text, c.text);
        const auto user = m_bed.db->get_user_by_id(lee);
        // "Lee Changed" would be a valid name in each case, so the old name still being stored
        // shows that a refused update writes none of its fields.
        QCOMPARE(user->name, std::string("Lee"));
        QCOMPARE(user->email, std::optional<std::string>("lee@example.org"));
        QCOMPARE(user->pay_rate, 20.0);
    }
}

// Another computer changes (or deletes) the user the form shows: a save or delete from the form is refused
// with the store's sentence and changes nothing; choosing the same user again shows what is stored and
// then writes. Making a deleted user current is refused too.
void SettingsWindowTest::user_changed_by_a_colleague_is_not_written_over() {
    const int64_t lee = m_bed.db->create_user("Lee", "lee@example.org", "CM", 20.0);
    const int64_t zoe = m_bed.db->create_user("Zoe", "", "CM", 20.0);
    build_screen();
    // A second connection to the same database file plays the other computer. Its writes reach the
    // store without passing through the screen.
    DatabaseManager colleague(m_bed.dir->filePath("varnaby.db").toStdString(),
                              DatabaseManager::Announce::Quiet);
    const struct {
        const char* button;
        // The name that the colleague stores, not one typed in the form.
        const char* name;
    } cases[] = {{"save_user_button", "Lee Saved"}, {"delete_user_button", "Lee Deleted"}};
    for (const auto& c : cases) {
        // Chosen before the colleague writes, so the form holds the older state. The name is read
        // from the store because it changes with each round: the second round looks for "Lee Saved
        // (CM)", which is in the list only if the refused save has refreshed it.
        choose(QString::fromStdString(m_bed.db->get_user_by_id(lee)->name) + " (CM)");
        QVERIFY(colleague.update_user(lee, c.name, "lee@example.org", "CM", 30.0));
        fill("Lee Mine", "lee@example.org", "CM", "21");
        // Deleting asks for confirmation first, saving does not. The refusal comes after the Yes,
        // so the warning is the last box in both rounds.
        if (std::string(c.button) == "delete_user_button") {
            m_bed.desktop->answers.push_back(platform::Answer::Yes);
        }
        click(c.button);
        QCOMPARE(last_box().kind, platform::BoxKind::Warning);
        QCOMPARE(last_box().title, QString("Changed by Another User"));
        // The message carries the name now stored. In the first round the form was opened on "Lee"
        // and holds "Lee Mine", but the text says 'Lee Saved'.
        QCOMPARE(last_box().text, QString("User '%1' was changed by another user since you opened it. "
                                          "Reload and try again.")
                                      .arg(c.name));
        const auto user = m_bed.db->get_user_by_id(lee);
        QVERIFY(user);
        QCOMPARE(user->name, std::string(c.name));
        // 30 is the colleague's rate; the form held 21. Neither the name nor the rate of the form
        // got through.
        QCOMPARE(user->pay_rate, 30.0);
    }
    // Shown again as stored, the user is written.
    choose("Lee Deleted (CM)");
    fill("Lee Mine", "lee@example.org", "CM", "21");
    click("save_user_button");
    QCOMPARE(last_box().text, QString("User updated successfully!"));
    QCOMPARE(m_bed.db->get_user_by_id(lee)->name, std::string("Lee Mine"));

    choose("Zoe (CM)");
    QVERIFY(colleague.delete_user(zoe));
    click("set_current_button");
    QCOMPARE(last_box().title, QString("Changed by Another User"));
    // With the row gone there is no stored name to give, and the message uses the one the screen
    // showed.
    QCOMPARE(last_box().text, QString("User 'Zoe' was deleted by another user since you opened it."));
    QCOMPARE(m_bed.db->get_current_user_id(), std::optional<int64_t>());
}

// Another computer saves the practice's settings while this one shows them: a field both changed refuses
// the whole save (naming it, nothing stored) and then shows the stored value; a field only the other one
// changed keeps its value; the next save goes through.
void SettingsWindowTest::settings_changed_by_a_colleague_are_not_written_over() {
    // The three fields cover the three situations: the name is changed on both sides, the phone
    // only here, the e-mail only by the colleague.
    m_bed.db->set_setting("company_name", "Read Name");
    m_bed.db->set_setting("company_phone", "111");
    m_bed.db->set_setting("company_email", "old@example.org");
    build_screen();
    DatabaseManager colleague(m_bed.dir->filePath("varnaby.db").toStdString(),
                              DatabaseManager::Announce::Quiet);
    // Written after the screen has read the settings. Earlier, these would simply be the values it
    // starts with, and there would be no conflict.
    colleague.set_setting("company_name", "Their Name");
    colleague.set_setting("company_email", "their@example.org");

    find<QLineEdit>("company_name")->setText("My Name");
    find<QLineEdit>("company_phone")->setText("222");
    click("save_all_settings");
    QCOMPARE(last_box().kind, platform::BoxKind::Warning);
    QCOMPARE(last_box().title, QString("Changed by Another User"));
    QCOMPARE(last_box().text,
             QString("Company Name was changed by another user since you opened Settings; nothing was saved. "
                     "The field now shows the stored value: apply your change again and save."));
    QCOMPARE(m_bed.db->get_setting("company_name"), std::optional<std::string>("Their Name"));
    // The phone had no conflict but is not stored either: one conflicting field stops the whole
    // save.
    QCOMPARE(m_bed.db->get_setting("company_phone"), std::optional<std::string>("111"));
    QCOMPARE(find<QLineEdit>("company_name")->text(), QString("Their Name"));
    // Only the conflicting field is replaced by the stored value. The phone keeps what was typed,
    // so it need not be entered again.
    QCOMPARE(find<QLineEdit>("company_phone")->text(), QString("222"));

    // After the refusal the screen counts "Their Name" as the value it has seen. The same text
    // that was refused before is now a change made with knowledge of it, and it goes through.
    find<QLineEdit>("company_name")->setText("My Name");
    click("save_all_settings");
    QCOMPARE(last_box().text, QString("All settings saved successfully!"));
    QCOMPARE(m_bed.db->get_setting("company_name"), std::optional<std::string>("My Name"));
    QCOMPARE(m_bed.db->get_setting("company_phone"), std::optional<std::string>("222"));
    // Not touched here: the colleague's address stays, and the screen now shows it.
    QCOMPARE(m_bed.db->get_setting("company_email"), std::optional<std::string>("their@example.org"));
    QCOMPARE(find<QLineEdit>("company_email")->text(), QString("their@example.org"));
}

void SettingsWindowTest::deleting_a_user() {
    m_bed.db->create_user("Adam", "", "CM", 20.0);
    const int64_t zoe = m_bed.db->create_user("Zoe", "", "CM", 20.0);
    build_screen();
    choose("Zoe (CM)");

    // Queued before the click, because the question is asked and answered while the click is still
    // being handled.
    m_bed.desktop->answers.push_back(platform::Answer::No);
    click("delete_user_button");
    QCOMPARE(last_box().kind, platform::BoxKind::YesNo);
    QCOMPARE(last_box().title, QString("Confirm Delete"));
    QCOMPARE(last_box().text, QString("Are you sure you want to delete this user?"));
    QVERIFY(last_box().warning_icon);
    // The id still finds the user, so answering No leaves the row in place.
    QVERIFY(m_bed.db->get_user_by_id(zoe));

    m_bed.desktop->answers.push_back(platform::Answer::Yes);
    click("delete_user_button");
    QCOMPARE(last_box().title, QString("Success"));
    QCOMPARE(last_box().text, QString("User deleted successfully!"));
    QVERIFY(!m_bed.db->get_user_by_id(zoe));
    QCOMPARE(items_of(find<QComboBox>("user_dropdown")), QStringList({"Adam (CM)", CREATE_NEW_USER}));
    // With the shown user gone, the form moves to the first one left.
    QCOMPARE(find<QLineEdit>("name")->text(), QString("Adam"));

    // The last user gone leaves the form empty for a new one.
    m_bed.desktop->answers.push_back(platform::Answer::Yes);
    click("delete_user_button");
    QCOMPARE(items_of(find<QComboBox>("user_dropdown")), QStringList({CREATE_NEW_USER}));
    QVERIFY(find<QLineEdit>("name")->text().isEmpty());
    QCOMPARE(user_count(), int64_t(0));
}

void SettingsWindowTest::a_user_whom_invoices_name_is_not_deleted() {
    const int64_t dana = m_bed.db->create_user("Dana", "", "Professional", 40.0);
    // The smallest invoice that names Dana: a number, her id, a payer and a week. The payer has to
    // be created first, since its id goes into the invoice.
    InvoiceData invoice;
    invoice.invoice_number = "VN-0001";
    invoice.user_id = dana;
    invoice.billing_entity_id = m_bed.db->create_billing_entity("Payer");
    invoice.billing_week_start = "2024-03-03";
    invoice.billing_week_end = "2024-03-09";
    m_bed.db->create_invoice(invoice, {});
    build_screen();

    // Yes is the answer, so that it is the invoice and not a declined question that keeps the
    // user.
    m_bed.desktop->answers.push_back(platform::Answer::Yes);
    click("delete_user_button");
    QCOMPARE(last_box().kind, platform::BoxKind::Error);
    QCOMPARE(last_box().title, QString("Error"));
    QCOMPARE(last_box().text, QString("This user has invoices and cannot be deleted."));
    QVERIFY(m_bed.db->get_user_by_id(dana));
    QCOMPARE(find<QComboBox>("user_dropdown")->currentText(), QString("Dana (Professional)"));
}

void SettingsWindowTest::making_a_user_current_changes_the_greeting_at_once() {
    m_bed.db->create_user("Adam", "", "CM", 20.0);
    m_bed.db->create_user("Zoe", "", "Peer Support", 20.0);
    build_through_main_window();
    // Users exist but none is current: the main window does not take the first one by itself.
    QCOMPARE(greeting(), NO_USER_GREETING);

    choose("Zoe (Peer Support)");
    click("set_current_button");
    QCOMPARE(last_box().title, QString("Success"));
    QCOMPARE(last_box().text, QString("Zoe is now the active user!"));
    // Read from the same main window, with no rebuild in between, so the screen must have passed
    // the change on.
    QCOMPARE(greeting(), QString("Welcome, Zoe!\nPeer Support • Varnaby"));
    auto* button = find<QPushButton>("set_current_button");
    QCOMPARE(button->text(), QString("✓ Current User"));
    QVERIFY(!button->isEnabled());
    QCOMPARE(m_bed.db->get_current_user()->name, std::string("Zoe"));
    // The choice is this computer's: kept in its own configuration, not in the shared settings.
    QCOMPARE(platform::local_settings().value(gui::COMPUTER_USER_KEY).toString(),
             QString::number(m_bed.db->get_current_user()->id));
    QCOMPARE(m_bed.db->get_setting("current_user_id"), std::optional<std::string>());
    // Still on the settings screen.
    QCOMPARE(m_root->findChild<SettingsWindow*>("settings_window"), m_screen);
}

void SettingsWindowTest::deleting_the_current_user_clears_the_greeting() {
    const int64_t zoe = m_bed.db->create_user("Zoe", "", "CM", 20.0);
    // Makes Zoe current in this computer's configuration too, not just in the open database, so
    // that the removal of that entry can be checked below.
    QVERIFY(gui::choose_computer_user(*m_bed.db, zoe));
    build_through_main_window();
    QCOMPARE(greeting(), QString("Welcome, Zoe!\nCM • Varnaby"));
    m_bed.desktop->answers.push_back(platform::Answer::Yes);
    click("delete_user_button");
    QCOMPARE(last_box().text, QString("User deleted successfully!"));
    QCOMPARE(greeting(), NO_USER_GREETING);
    // This computer keeps no choice of a user who is gone.
    QCOMPARE(platform::local_settings().value(gui::COMPUTER_USER_KEY).toString(), QString());
    QCOMPARE(m_bed.db->get_current_user_id(), std::optional<int64_t>());
}

// Each of the three user buttons must turn a failing store into an error box of its own.
void SettingsWindowTest::failed_user_writes_are_reported() {
    m_bed.db->create_user("Zoe", "", "CM", 20.0);
    build_screen();
    // Closed only after the screen has loaded Zoe: the form is filled and the buttons work, but
    // what they ask of the store fails.
    m_bed.db->close();
    click("set_current_button");
    QCOMPARE(last_box().kind, platform::BoxKind::Error);
    QCOMPARE(last_box().text, QString("Failed to set current user"));
    click("save_user_button");
    QCOMPARE(last_box().text, QString("Failed to save user"));
    m_bed.desktop->answers.push_back(platform::Answer::Yes);
    click("delete_user_button");
    QCOMPARE(last_box().text, QString("Failed to delete user"));
    // The form keeps what it showed.
    QCOMPARE(find<QLineEdit>("name")->text(), QString("Zoe"));
}

void SettingsWindowTest::invoice_number_prefix_takes_letters_and_digits_only_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // empty when refused
    QTest::newRow("letters and digits") << " INV2026 "
                                        << "INV2026";
    // An empty prefix is allowed and stored as empty. "VN" is not written in its place.
    QTest::newRow("empty means VN") << ""
                                    << "";
    QTest::newRow("dash") << "INV-"
                          << "(refused)";
    // Blanks are cut only at the ends, as the first row shows; one between letters is refused.
    QTest::newRow("blank inside") << "IN V"
                                  << "(refused)";
    QTest::newRow("slash") << "A/B"
                           << "(refused)";
    // É is a letter in Unicode, so a check by letter class alone would accept it. Only ASCII
    // letters and digits pass.
    QTest::newRow("non-ASCII letter") << "ÉTÉ"
                                      << "(refused)";
}

void SettingsWindowTest::invoice_number_prefix_takes_letters_and_digits_only() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    build_screen();
    // A second, valid change next to the prefix. It shows whether a bad prefix stops the whole
    // save.
    find<QLineEdit>("company_name")->setText("Changed Name");
    find<QLineEdit>("invoice_number_prefix")->setText(typed);
    click("save_all_settings");
    // "(refused)" marks the rows that expect an error. An empty text in this column belongs to a
    // save that succeeds and stores an empty prefix.
    if (stored == "(refused)") {
        QCOMPARE(last_box().kind, platform::BoxKind::Error);
        QCOMPARE(last_box().title, QString("Invalid Prefix"));
        QCOMPARE(last_box().text, QString("The invoice number prefix may hold letters and digits only."));
        // Nothing is stored, not even the keys that were fine.
        QCOMPARE(m_bed.db->get_setting("invoice_number_prefix"), std::optional<std::string>("VN"));
        QVERIFY(m_bed.db->get_setting("company_name") != std::optional<std::string>("Changed Name"));
    } else {
        QCOMPARE(last_box().title, QString("Success"));
        QCOMPARE(m_bed.db->get_setting("invoice_number_prefix"),
                 std::optional<std::string>(stored.toStdString()));
    }
}

void SettingsWindowTest::save_all_settings_stores_the_eight_keys() {
    build_screen();
    auto* name = find<QLineEdit>("company_name");
    name->setText("  Acme Behavioral Health ");
    // Blank lines and spaces at both ends are cut on saving, while the empty line inside the
    // address stays.
    find<QPlainTextEdit>("company_address")
        ->setPlainText("\n  12 Main St\n\nSuite 4\nAustin, TX 78701  \n\n");
    find<QLineEdit>("company_phone")->setText("512-555-0100");
    find<QLineEdit>("company_email")->setText("");
    QLineEdit* week = find<QComboBox>("billing_week_start")->lineEdit();
    week->clear();
    // Typed in lower case, stored as "Monday": the screen writes its own spelling of the day.
    QTest::keyClicks(week, "monday");
    find<QLineEdit>("invoice_number_prefix")->setText("");
    find<QLineEdit>("default_payment_terms")->setText(" Net 15 ");
    click("save_all_settings");
    QCOMPARE(last_box().title, QString("Success"));
    QCOMPARE(last_box().text, QString("All settings saved successfully!"));

    // What the store must hold after trimming. The test never touches the currency symbol, so its
    // "$" is the value the screen started with, saved along with the rest.
    const std::map<std::string, std::string> expected = {
        {"company_name", "Acme Behavioral Health"},
        {"company_address", "12 Main St\n\nSuite 4\nAustin, TX 78701"},
        {"company_phone", "512-555-0100"},
        {"company_email", ""},
        {"billing_week_start", "Monday"},
        {"invoice_number_prefix", ""},
        {"default_payment_terms", "Net 15"},
        {"currency_symbol", "$"},
    };
    const auto rows = m_bed.db->execute_query("SELECT key, value, description FROM settings");
    std::map<std::string, std::string> stored;
    for (const auto& row : rows) {
        const std::string key = text_of(row, "key");
        if (expected.count(key) != 0) {
            stored[key] = text_of(row, "value");
            // Saving a setting from the screen leaves its description empty. text_of() would give
            // "<not text>" for a value that is not a string, so this means a real empty text.
            QCOMPARE(text_of(row, "description"), std::string());
        }
    }
    // Comparing the whole maps also catches a key that was not stored, since it would be missing
    // on the left.
    QCOMPARE(stored, expected);
    // A key the screen does not show keeps its seed description.
    const auto pay_rate_row =
        m_bed.db->execute_query("SELECT description FROM settings WHERE key = 'user_pay_rate'");
    QCOMPARE(text_of(pay_rate_row.at(0), "description"),
             std::string("Current user hourly pay rate for Professional services"));

    // A second visit shows what was stored.
    delete m_root;
    build_screen();
    QCOMPARE(find<QPlainTextEdit>("company_address")->toPlainText(),
             QString("12 Main St\n\nSuite 4\nAustin, TX 78701"));
    QCOMPARE(find<QComboBox>("billing_week_start")->currentText(), QString("Monday"));
}

// Case and outer blanks do not matter, but the day must be complete: "Mon" is refused like
// "Tuesday" and an empty box.
void SettingsWindowTest::typed_week_start_is_one_of_the_two_days_or_nothing_is_saved() {
    const struct {
        const char* typed;
        const char* stored; // nullptr: refused
    } cases[] = {
        {"sunday", "Sunday"}, {"Sunday ", "Sunday"}, {" MONDAY", "Monday"},
        {"Tuesday", nullptr}, {"", nullptr},         {"Mon", nullptr},
    };
    for (const auto& c : cases) {
        // Restored in each round, because an accepted round changes both keys, and before the
        // screen is built, because the screen reads them then. With "Monday" as the start, a
        // stored "Sunday" proves a write; for " MONDAY" the company name does.
        m_bed.db->set_setting("billing_week_start", "Monday");
        m_bed.db->set_setting("company_name", "Before");
        build_screen();
        find<QLineEdit>("company_name")->setText("After");
        QLineEdit* week = find<QComboBox>("billing_week_start")->lineEdit();
        week->clear();
        QTest::keyClicks(week, c.typed);
        // The bed lives through all rounds, so the boxes of earlier ones are dropped to let the
        // count below speak for this save alone.
        m_bed.desktop->boxes.clear();
        click("save_all_settings");
        QCOMPARE(m_bed.desktop->boxes.size(), std::size_t{1});
        if (c.stored != nullptr) {
            QCOMPARE(last_box().text, QString("All settings saved successfully!"));
            QCOMPARE(m_bed.db->get_setting("billing_week_start"), std::optional<std::string>(c.stored));
            QCOMPARE(m_bed.db->get_setting("company_name"), std::optional<std::string>("After"));
        } else {
            QCOMPARE(last_box().kind, platform::BoxKind::Error);
            QCOMPARE(last_box().text, QString("Billing Week Start must be Sunday or Monday."));
            QCOMPARE(m_bed.db->get_setting("billing_week_start"), std::optional<std::string>("Monday"));
            QCOMPARE(m_bed.db->get_setting("company_name"), std::optional<std::string>("Before"));
        }
        // Each round builds a fresh screen from the restored settings, so the old tree goes first.
        delete m_root;
        m_root = nullptr;
    }
}

void SettingsWindowTest::failed_settings_save_is_reported() {
    build_screen();
    m_bed.db->close();
    click("save_all_settings");
    QCOMPARE(last_box().title, QString("Error"));
    // Only the start of the text is fixed here; the rest is the reason given for the failure and
    // is printed if the check fails.
    QVERIFY2(last_box().text.startsWith("Failed to save settings: "), qPrintable(last_box().text));
}

void SettingsWindowTest::manager_windows_open_modal_and_centred_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    // Compared with the class name that Qt's meta-object reports, so each manager class needs
    // Q_OBJECT and its name must match the table.
    QTest::addColumn<QString>("class_name");
    QTest::newRow("clients") << "open_client_manager"
                             << "Client Management"
                             << "ClientManager";
    QTest::newRow("billing codes") << "open_billing_codes_manager"
                                   << "Billing Codes Management"
                                   << "BillingCodesManager";
    QTest::newRow("locations") << "open_locations_manager"
                               << "Locations Management"
                               << "LocationsManager";
    QTest::newRow("billing entities") << "open_billing_entities_manager"
                                      << "Billing Entities Management"
                                      << "BillingEntitiesManager";
}

void SettingsWindowTest::manager_windows_open_modal_and_centred() {
    QFETCH(QString, button);
    QFETCH(QString, title);
    QFETCH(QString, class_name);
    // The position checked below is worked out for this screen size. On another one the test stops
    // here with a clear reason.
    QCOMPARE(QApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080));

    build_through_main_window();
    // The manager buttons are on the fourth tab. It has to be the visible one for them to have
    // their laid-out size and take a click.
    find<QTabWidget>("settings_tabs")->setCurrentIndex(3);
    auto* open = find<QPushButton>(qPrintable(button));
    QCOMPARE(open->text(), QString("Open Manager"));
    QCOMPARE(open->size(), QSize(200, 35));
    // Returns with the window open, so the window is modal without a nested event loop. With
    // exec() the test would hang here.
    QTest::mouseClick(open, Qt::LeftButton);
    QVERIFY(m_bed.desktop->boxes.empty());

    // A QPointer turns null when its widget is deleted, which makes the check after closing
    // possible.
    QPointer<QWidget> window = QApplication::activeModalWidget();
    QVERIFY(window);
    QVERIFY(window->isWindow());
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), title);
    QCOMPARE(window->windowModality(), Qt::ApplicationModal);
    // The parent is the main window, not the settings screen inside it.
    QCOMPARE(window->parentWidget(), m_root);
    QCOMPARE(window->size(), QSize(1000, 700));
    // Centred on the screen: (1920 - 1000) / 2 = 460 and (1080 - 700) / 2 = 190.
    QCOMPARE(window->pos(), QPoint(460, 190));
    QVERIFY(window->maximumSize().width() > 1000 && window->maximumSize().height() > 700); // resizable
    // The real manager was built into the window.
    const QList<QObject*> children = window->findChildren<QObject*>();
    QVERIFY(std::any_of(children.begin(), children.end(), [&](const QObject* child) {
        return child->metaObject()->className() == class_name;
    }));

    window->close();
    // Closing only schedules the deletion. This carries it out at once, with no need to run the
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window.isNull());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // The settings screen was not rebuilt behind the window.
    QCOMPARE(m_root->findChild<SettingsWindow*>("settings_window"), m_screen);
}

// Both rows expect the same opening and differ in the reason: the exception's own text, or a fixed
// one when the factory returns null.
void SettingsWindowTest::manager_that_cannot_be_built_is_reported_data() {
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QString>("text");
    QTest::newRow("factory throws") << true << "Failed to open Client Management: no data for the list";
    QTest::newRow("factory builds nothing") << false << "Failed to open Client Management: No such manager";
}

void SettingsWindowTest::manager_that_cannot_be_built_is_reported() {
    QFETCH(bool, throws);
    QFETCH(QString, text);
    build_screen();
    // Replaces the function that builds the managers, after the screen is built and before the
    // first window is opened.
    m_screen->set_manager_factory([throws](gui::ReferenceManager, QWidget*, DatabaseManager*) -> QWidget* {
        if (throws) {
            throw std::runtime_error("no data for the list");
        }
        return nullptr;
    });
    // topLevelWidgets() counts hidden windows too, so a window that was made but not shown would
    // change the number.
    const int windows_before = static_cast<int>(QApplication::topLevelWidgets().size());
    QCOMPARE(
        m_screen->open_manager_window("Client Management", "client_manager", gui::ReferenceManager::Clients),
        nullptr);
    QCOMPARE(last_box().kind, platform::BoxKind::Error);
    QCOMPARE(last_box().title, QString("Error"));
    QCOMPARE(last_box().text, text);
    // No empty window is left behind the box.
    QCOMPARE(static_cast<int>(QApplication::topLevelWidgets().size()), windows_before);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void SettingsWindowTest::backup_card_spans_the_row_under_the_manager_cards() {
    build_through_main_window();
    QGridLayout* grid = m_screen->data_management_tab()->cards_grid();
    auto* card = m_screen->findChild<BackupPanel*>("backups_card");
    QVERIFY(card != nullptr);
    // getItemPosition() fills in the cell and the spans; the -1 values match no real cell.
    int row = -1, column = -1, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(card), &row, &column, &rows, &columns);
    QCOMPARE(row, grid->rowCount() - 1);
    // Starts in the first column and covers two, the width of the manager cards above.
    QCOMPARE(std::make_pair(column, columns), std::make_pair(0, 2));

    // A restore replaced the data behind the main window's back: the dashboard shows the new counts.
    m_bed.db->create_client("Ann Lee");
    auto* window = qobject_cast<MainWindow*>(m_root);
    QCOMPARE(window->clients_count(), 0);
    // The dashboard from the start was replaced when the settings opened and may still wait for
    // deletion. Removing it now keeps it out of the count further down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the start's dashboard
    // The signal is sent by hand in place of a real restore. What is tested is how the main window
    // reacts to it.
    emit card->restored();
    QCOMPARE(window->clients_count(), 1);
    // Built once: no second dashboard waits for deletion beside the one shown.
    const QWidgetList widgets = QApplication::allWidgets();
    QCOMPARE(std::count_if(widgets.begin(), widgets.end(),
                           [](const QWidget* w) { return w->objectName() == "dashboard"; }),
             1);
    // The settings screen goes away later, in the event loop, which QTRY_VERIFY runs while it
    // repeats the check. Neither m_screen nor card may be used after this point.
    QTRY_VERIFY(m_root->findChild<SettingsWindow*>("settings_window") == nullptr);
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because a class with Q_OBJECT defined in a source file needs its generated code in that same
// file.
QTEST_MAIN(SettingsWindowTest)
#include "settings_window_test.moc"
