#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class DatabaseManager;
class QComboBox;
class QLineEdit;
class QPushButton;
struct User;

// The "User Profile" tab: the providers listed in a selector, a form that creates, changes and deletes
// them, and the choice of the current user. It never touches the main window; it announces a change of
// the greeting's user through current_user_changed.
class UserProfileTab : public QWidget {
    Q_OBJECT
public:
    UserProfileTab(QWidget* parent, DatabaseManager* db);

    // The user shown in the form; no value while the form is empty for a new user. Not the stored current
    // user.
    std::optional<int64_t> current_user_id() const { return m_current_user_id; }

    // Fills the selector with "{name} ({role})" per user in name order, then "Create New User...", and
    // shows `select_id` when it is listed, else the first user, else an empty form. Failures go to the
    // console.
    void load_users(std::optional<int64_t> select_id = std::nullopt);
    void on_user_selected(const QString& value);
    void load_user_data(const User& user);
    void show_new_user_form();
    void save_user();
    void set_as_current_user();
    void update_current_user_button_state();
    void delete_user();

signals:
    // The stored current user, or what the greeting shows of it, may have changed.
    void current_user_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* create_selector_section();
    QWidget* create_form_section();
    QWidget* create_button_row();
    QLineEdit* add_entry(QWidget* parent, const QString& key, int width);
    // The selector lists the users as stored now, the shown one chosen; the form is left as it is.
    void refill_selector(const std::vector<User>& users);

    DatabaseManager* m_db;
    std::optional<int64_t> m_current_user_id;
    // The user's revision and name as the form showed them: a save or delete is refused when another user
    // changed the user since.
    int64_t m_shown_revision = 0;
    QString m_shown_name;

    QComboBox* m_user_dropdown = nullptr;
    QPushButton* m_new_user_button = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_email = nullptr;
    QComboBox* m_role = nullptr;
    QLineEdit* m_pay_rate = nullptr;
    QPushButton* m_save_user_button = nullptr;
    QPushButton* m_set_current_button = nullptr;
    QPushButton* m_delete_user_button = nullptr;
};
