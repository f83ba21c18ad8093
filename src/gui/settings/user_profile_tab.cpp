/*
 * Builds a form for user records together with a selector of the stored users, and writes changes
 * through the database manager. A pick in the selector or a reload sets m_current_user_id and then
 * fills the form, which also records the revision and name it shows. Saving, deleting and choosing
 * the current user all act on that id, and no id means the form describes a user still to be
 * created. Save and delete hand the recorded revision back, so a StaleWrite reports that the
 * record moved on in the meantime. Successful updates, deletions and choices of the current user
 * end in current_user_changed, from which the host refreshes what it shows.
 */
#include "gui/settings/user_profile_tab.h"

#include "core/decimal.h"
#include "core/errors.h"
#include "database/database_manager.h"
#include "database/models.h"
#include "gui/settings/computer_user.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <iostream>
#include <vector>

namespace {

// Serves both as the last row of the selector and as the value on_user_selected compares with. It
// cannot clash with a user, because a user's entry ends in a closing bracket.
const QString CREATE_NEW_USER = "Create New User...";
constexpr int LABEL_WIDTH = 150;

// The selector's rows carry only this text and no id, so on_user_selected finds a user by building
// the same text again. Name "Ann Lee" with role "Clerk" gives "Ann Lee (Clerk)". Both values go
// into one arg call, so a name that itself contains "%2" is not expanded.
QString entry_of(const User& user) {
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(user.name),
                                         QString::fromStdString(user.role));
}

QLabel* heading(const QString& text, int size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(gui::font_of(size, true));
    return label;
}

// "Set as Current User" needs nearly all of its 140 pixels: the theme's side padding would cut it.
QString current_button_style(const QString& color, const QString& hover_color) {
    // setStyleSheet replaces a widget's whole sheet, so the padding is joined to the colours here
    // and survives each switch between the two looks of the button.
    return gui::button_style(color, hover_color) + " QPushButton { padding-left: 2px; padding-right: 2px; }";
}

} // namespace

// Only builds widgets and reads nothing from the database: until load_users is called, the
// selector holds just the entry for a new user and no user is shown.
UserProfileTab::UserProfileTab(QWidget* parent, DatabaseManager* db) : QWidget(parent), m_db(db) {
    setObjectName("user_profile_tab");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(15);
    layout->addWidget(create_selector_section());
    layout->addWidget(create_form_section());
    layout->addWidget(create_button_row());
    layout->addStretch(1);
}

QWidget* UserProfileTab::create_selector_section() {
    auto* section = new QWidget(this);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(heading("Current User Profile", 18, section));

    auto* row = new QHBoxLayout;
    auto* label = new QLabel("Select User:", section);
    label->setFont(gui::font_of(12));
    m_user_dropdown = new QComboBox(section);
    m_user_dropdown->setObjectName("user_dropdown");
    m_user_dropdown->setEditable(true);
    // Without NoInsert, text typed into the editable box could be added as a row that stands for
    // no user.
    m_user_dropdown->setInsertPolicy(QComboBox::NoInsert);
    m_user_dropdown->setFixedWidth(200);
    m_user_dropdown->addItem(CREATE_NEW_USER);
    // The line edit exists only once the box is editable, so this must come after
    // setEditable(true).
    m_user_dropdown->lineEdit()->installEventFilter(this);
    label->setBuddy(m_user_dropdown);
    gui::name_control(m_user_dropdown, "Select User");
    // textActivated fires on a user's pick but not on setCurrentIndex. That lets load_users and
    // refill_selector move the selection without reloading the form through this handler.
    connect(m_user_dropdown, &QComboBox::textActivated, this, [this](const QString& text) {
        // Text that does not match a row letter for letter, including its case, is ignored and
        // leaves the form alone.
        if (m_user_dropdown->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) {
            on_user_selected(text);
        }
    });
    m_new_user_button = new QPushButton("+ New User", section);
    m_new_user_button->setObjectName("new_user_button");
    m_new_user_button->setFixedWidth(100);
    connect(m_new_user_button, &QPushButton::clicked, this, &UserProfileTab::show_new_user_form);
    row->addWidget(label);
    row->addWidget(m_user_dropdown);
    row->addStretch(1);
    row->addWidget(m_new_user_button);
    layout->addLayout(row);
    return section;
}

QLineEdit* UserProfileTab::add_entry(QWidget* parent, const QString& key, int width) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(key);
    edit->setFixedWidth(width);
    return edit;
}

QWidget* UserProfileTab::create_form_section() {
    auto* section = new QWidget(this);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(heading("User Information", 16, section));

    m_name = add_entry(section, "name", 300);
    m_email = add_entry(section, "email", 300);
    m_role = new QComboBox(section);
    m_role->setObjectName("role");
    m_role->setEditable(true);
    m_role->setInsertPolicy(QComboBox::NoInsert);
    m_role->setFixedWidth(200);
    // The listed roles are suggestions: the box is editable, and save_user accepts any role that
    // is not blank.
    for (const std::string& role : USER_ROLES) {
        m_role->addItem(QString::fromStdString(role));
    }
    m_pay_rate = add_entry(section, "pay_rate", 150);
    // The placeholder is only a hint. A field left empty still reads as empty, and save_user
    // rejects it.
    m_pay_rate->setPlaceholderText("0.00");

    // Built after the four controls, since it copies their pointers. The asterisk marks what
    // save_user requires; the accessible name leaves it out so that it is not read aloud.
    const struct {
        const char* label;
        const char* accessible;
        QWidget* control;
    } rows[] = {
        {"Full Name*", "Full Name", m_name},
        {"Email Address", "Email Address", m_email},
        {"Role*", "Role", m_role},
        {"Pay Rate ($/hour)*", "Pay Rate ($/hour)", m_pay_rate},
    };
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(10);
    // Column 2 holds nothing and takes the spare width, which keeps the controls next to their
    // labels.
    grid->setColumnStretch(2, 1);
    int row = 0;
    for (const auto& entry : rows) {
        auto* label = new QLabel(entry.label, section);
        label->setFixedWidth(LABEL_WIDTH);
        label->setFont(gui::font_of(12));
        label->setBuddy(entry.control);
        gui::name_control(entry.control, entry.accessible);
        grid->addWidget(label, row, 0);
        grid->addWidget(entry.control, row, 1, Qt::AlignLeft);
        ++row;
    }
    layout->addLayout(grid);
    return section;
}

QWidget* UserProfileTab::create_button_row() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_save_user_button = new QPushButton("Save User", row);
    m_save_user_button->setObjectName("save_user_button");
    m_save_user_button->setFixedWidth(120);
    m_set_current_button = new QPushButton("Set as Current User", row);
    m_set_current_button->setObjectName("set_current_button");
    m_set_current_button->setFixedWidth(140);
    m_set_current_button->setStyleSheet(current_button_style("green", "darkgreen"));
    m_delete_user_button = new QPushButton("Delete User", row);
    m_delete_user_button->setObjectName("delete_user_button");
    m_delete_user_button->setFixedWidth(120);
    m_delete_user_button->setStyleSheet(gui::button_style("red", "darkred"));
    connect(m_save_user_button, &QPushButton::clicked, this, &UserProfileTab::save_user);
    connect(m_set_current_button, &QPushButton::clicked, this, &UserProfileTab::set_as_current_user);
    connect(m_delete_user_button, &QPushButton::clicked, this, &UserProfileTab::delete_user);
    layout->addWidget(m_save_user_button);
    layout->addWidget(m_set_current_button);
    layout->addStretch(1);
    layout->addWidget(m_delete_user_button);
    return row;
}

bool UserProfileTab::eventFilter(QObject* watched, QEvent* event) {
    // Return in the selector's entry is swallowed: a typed text is no pick, even when it spells an entry.
    if (watched == m_user_dropdown->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Qt reports the main Return key and the keypad's Enter as two different keys, so both are
        // tested.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UserProfileTab::load_users(std::optional<int64_t> select_id) {
    try {
        // The read comes before the clear: if it throws, the selector and the form stay as they
        // were.
        const std::vector<User> users = m_db->get_users();
        m_user_dropdown->clear();
        for (const User& user : users) {
            m_user_dropdown->addItem(entry_of(user));
        }
        m_user_dropdown->addItem(CREATE_NEW_USER);
        // Must return here, because the code below reads users[shown] and an empty list has no
        // element 0.
        if (users.empty()) {
            show_new_user_form();
            return;
        }
        // Users are added to the selector in list order and before the extra entry, so one index
        // serves both. With ids 4, 9, 7 and select_id 9, shown becomes 1; with an id that is not
        // listed, or none, it stays 0.
        size_t shown = 0;
        for (size_t i = 0; select_id && i < users.size(); ++i) {
            if (users[i].id == *select_id) {
                shown = i;
                break;
            }
        }
        m_user_dropdown->setCurrentIndex(static_cast<int>(shown));
        // Set before load_user_data, which ends by comparing this id with the stored current user
        // to set the button.
        m_current_user_id = users[shown].id;
        load_user_data(users[shown]);
    } catch (const std::exception& e) {
        std::cout << "Error loading users: " << e.what() << std::endl;
    }
}

// Unlike load_users, this leaves the form, m_current_user_id and m_shown_revision untouched.
// Another save therefore still sends the old revision until the user is chosen again.
void UserProfileTab::refill_selector(const std::vector<User>& users) {
    m_user_dropdown->clear();
    // Stays -1 when no user is shown or the shown one is gone from the list, and
    // setCurrentIndex(-1) then selects no row.
    int shown = -1;
    for (const User& user : users) {
        if (m_current_user_id == user.id) {
            // The count before the row is added is the index it will get: with two rows present,
            // the third user lands at index 2.
            shown = m_user_dropdown->count();
        }
        m_user_dropdown->addItem(entry_of(user));
    }
    m_user_dropdown->addItem(CREATE_NEW_USER);
    m_user_dropdown->setCurrentIndex(shown);
}

// Reads the users afresh instead of keeping a copy, so the form gets the stored values and their
// revision. If the entry no longer matches a user, say after a rename elsewhere, the form stays as
// it is.
void UserProfileTab::on_user_selected(const QString& value) {
    if (value == CREATE_NEW_USER) {
        show_new_user_form();
        return;
    }
    try {
        // Two users with the same name and role read alike; the first of them in name order is shown.
        for (const User& user : m_db->get_users()) {
            if (entry_of(user) == value) {
                m_current_user_id = user.id;
                load_user_data(user);
                return;
            }
        }
    } catch (const std::exception& e) {
        std::cout << "Error loading user data: " << e.what() << std::endl;
    }
}

// Callers set m_current_user_id first; this method records the revision and name that belong to
// it. The two must be taken from the same record as the fields, or a later save would be checked
// against a version the form never showed.
void UserProfileTab::load_user_data(const User& user) {
    m_shown_revision = user.revision;
    m_shown_name = QString::fromStdString(user.name);
    try {
        m_name->setText(QString::fromStdString(user.name));
        m_email->setText(QString::fromStdString(user.email.value_or("")));
        // setEditText shows a role even when it is not among the listed ones, which selecting by
        // index could not do.
        m_role->setEditText(QString::fromStdString(user.role));
        // A pay rate of 0 (paid by the code's rate) is a value like any other, not an empty field.
        m_pay_rate->setText(QString::fromStdString(core::shortest_decimal(user.pay_rate)));
        update_current_user_button_state();
    } catch (const std::exception& e) {
        std::cout << "Error loading user data: " << e.what() << std::endl;
    }
}

// Compares the stored current user with the one in the form. Stored 4 and shown 4 disables the
// button; stored 4 and shown 9, or nothing stored, enables it. When the read fails the button
// keeps its last state.
void UserProfileTab::update_current_user_button_state() {
    try {
        const std::optional<int64_t> stored = m_db->get_current_user_id();
        const bool is_current = stored && m_current_user_id && *stored == *m_current_user_id;
        if (is_current) {
            m_set_current_button->setText("✓ Current User");
            m_set_current_button->setStyleSheet(current_button_style("darkgreen", "darkgreen"));
            m_set_current_button->setEnabled(false);
        } else {
            m_set_current_button->setText("Set as Current User");
            m_set_current_button->setStyleSheet(current_button_style("green", "darkgreen"));
            m_set_current_button->setEnabled(true);
        }
    } catch (const std::exception& e) {
        std::cout << "Error updating button state: " << e.what() << std::endl;
    }
}

void UserProfileTab::show_new_user_form() {
    // Clearing the id is what turns the next save into a creation. The recorded revision and name
    // may stay, as they are used only while an id is set.
    m_current_user_id.reset();
    m_name->clear();
    m_email->clear();
    m_role->setEditText(QString());
    m_pay_rate->clear();
}

void UserProfileTab::save_user() {
    // Values are trimmed before the checks, so a field of blanks counts as empty and outer spaces
    // are not stored.
    const QString name = m_name->text().trimmed();
    const QString email = m_email->text().trimmed();
    const QString role = m_role->currentText().trimmed();
    const QString pay_rate_text = m_pay_rate->text().trimmed();

    const struct {
        const QString& value;
        // The order of the entries decides which missing field is reported, one at a time. Email
        // is not among them and may be empty.
        const char* field;
    } required[] = {{name, "Name"}, {role, "Role"}, {pay_rate_text, "Pay Rate"}};
    for (const auto& entry : required) {
        if (entry.value.isEmpty()) {
            platform::Dialogs::error(this, "Error", QStringLiteral("%1 is required").arg(entry.field));
            return;
        }
    }
    const std::optional<double> parsed = core::parse_decimal(pay_rate_text.toStdString());
    // Zero passes this check, and so does "-0", since -0.0 is not less than 0.0.
    if (!parsed || *parsed < 0.0) {
        platform::Dialogs::error(this, "Error", "Pay rate must be a valid positive number");
        return;
    }
    // Adding 0.0 to -0.0 gives 0.0 and leaves other values unchanged.
    const double pay_rate = *parsed + 0.0; // "-0" is stored as 0

    try {
        if (m_current_user_id) {
            const int64_t id = *m_current_user_id;
            if (!m_db->update_user(id, name.toStdString(), email.toStdString(), role.toStdString(), pay_rate,
                                   m_shown_revision)) {
                platform::Dialogs::error(this, "Error", "Failed to save user");
                return;
            }
            platform::Dialogs::information(this, "Success", "User updated successfully!");
            // Reloading the same user also picks up its new revision; with the old one, the next
            // save from this form would be refused as stale.
            load_users(id);
            // The greeting shows the current user's name and role, which may just have changed.
            emit current_user_changed();
            return;
        }
        m_current_user_id =
            m_db->create_user(name.toStdString(), email.toStdString(), role.toStdString(), pay_rate);
        platform::Dialogs::information(this, "Success", "User created successfully!");
        load_users();
    } catch (const StaleWrite& e) {
        // The form keeps what was typed; the selector lists the users as stored, so that choosing the user
        // again shows what is stored now.
        platform::Dialogs::warning(this, "Changed by Another User", QString::fromUtf8(e.what()));
        // An exception thrown inside a handler is not caught by the handlers beside it, so this
        // read needs its own try.
        try {
            refill_selector(m_db->get_users());
        } catch (const std::exception& error) {
            std::cout << "Error loading users: " << error.what() << std::endl;
        }
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error", QStringLiteral("Failed to save user: %1").arg(e.what()));
    }
}

void UserProfileTab::set_as_current_user() {
    if (!m_current_user_id) {
        platform::Dialogs::warning(this, "Warning", "No user selected");
        return;
    }
    try {
        // Only this computer's choice is written, but a user deleted meanwhile is no choice to keep. A read
        // that fails leaves the question to the choice itself.
        bool deleted = false;
        try {
            deleted = !m_db->get_user_by_id(*m_current_user_id).has_value();
        } catch (const std::exception&) {
            deleted = false;
        }
        if (deleted) {
            platform::Dialogs::warning(
                this, "Changed by Another User",
                QStringLiteral("User '%1' was deleted by another user since you opened it.")
                    .arg(m_shown_name));
            // The shown user is gone, so the reload names no id and falls back to the first user
            // or an empty form.
            load_users();
            return;
        }
        if (!gui::choose_computer_user(*m_db, *m_current_user_id)) {
            platform::Dialogs::error(this, "Error", "Failed to set current user");
            return;
        }
        // Read again for the name as stored now; a missing user or an empty name is announced as
        // "User".
        const std::optional<User> user = m_db->get_user_by_id(*m_current_user_id);
        const QString name = user && !user->name.empty() ? QString::fromStdString(user->name) : "User";
        platform::Dialogs::information(this, "Success",
                                       QStringLiteral("%1 is now the active user!").arg(name));
        update_current_user_button_state();
        emit current_user_changed();
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error",
                                 QStringLiteral("Failed to set current user: %1").arg(e.what()));
    }
}

void UserProfileTab::delete_user() {
    if (!m_current_user_id) {
        platform::Dialogs::warning(this, "Warning", "No user selected to delete");
        return;
    }
    if (!platform::Dialogs::ask_yes_no(this, "Confirm Delete", "Are you sure you want to delete this user?",
                                       true)) {
        return;
    }
    const int64_t deleted = *m_current_user_id;
    try {
        if (!m_db->delete_user(deleted, m_shown_revision)) {
            platform::Dialogs::error(this, "Error", "Failed to delete user");
            return;
        }
        // Runs only after the deletion succeeded, so a refused deletion does not touch this
        // computer's choice.
        gui::forget_computer_user(*m_db, deleted);
    } catch (const StaleWrite& e) {
        platform::Dialogs::warning(this, "Changed by Another User", QString::fromUtf8(e.what()));
        // Shows the user as stored now, with the new revision, so a second attempt concerns what
        // is on screen. If the user no longer exists, the first one is shown instead.
        load_users(deleted);
        return;
    } catch (const std::exception& e) {
        // The store's refusal, such as a user whom invoices name, is the whole message.
        platform::Dialogs::error(this, "Error", QString::fromStdString(e.what()));
        return;
    }
    platform::Dialogs::information(this, "Success", "User deleted successfully!");
    load_users();
    // Deleting the current user leaves the greeting without one.
    emit current_user_changed();
}
