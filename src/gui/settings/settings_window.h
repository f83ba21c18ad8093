#pragma once

#include <map>
#include <string>

#include "gui/reference/reference_managers.h"

#include <QString>
#include <QWidget>

class DataManagementTab;
class DatabaseManager;
class QTabWidget;
class SettingsFieldsTab;
class UserProfileTab;

// The settings screen: the users and the current user, the practice's company details and billing
// preferences, and the entry to the reference-data managers, each opened in a modal window of its own.
// It tells its host what happened through signals; the host places it.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    // Builds as a child of `parent_frame`, then loads the users and settings. `db` must outlive the
    // screen.
    SettingsWindow(QWidget* parent_frame, DatabaseManager* db_manager);

    // What builds the managers of the data management tab; the real four unless replaced.
    void set_manager_factory(gui::ManagerFactory factory) { m_manager_factory = std::move(factory); }

    void load_settings();
    void load_company_settings();
    void load_billing_settings();
    void save_all_settings();

    void open_client_manager();
    void open_billing_codes_manager();
    void open_locations_manager();
    void open_billing_entities_manager();
    // Opens the manager `kind` in a new application-modal, resizable 1000x700 window centred on the
    // screen, owned by the application window and deleted when closed. Returns the window, or nullptr
    // after an error box when the manager could not be built (the window is then gone).
    QWidget* open_manager_window(const QString& window_title, const QString& module_name,
                                 gui::ReferenceManager kind);

    UserProfileTab* user_profile_tab() const { return m_user_tab; }

    DataManagementTab* data_management_tab() const { return m_data_tab; }

signals:
    // Another user became the current one, or the current one changed.
    void current_user_changed();
    // All data has been replaced from a backup.
    void data_restored();

private:
    void create_settings_interface();
    void create_company_info_tab();
    void create_billing_settings_tab();
    void create_data_management_tab();

    DatabaseManager* m_db;
    gui::ManagerFactory m_manager_factory = gui::create_reference_manager;
    QTabWidget* m_tabs = nullptr;
    UserProfileTab* m_user_tab = nullptr;
    SettingsFieldsTab* m_company_fields = nullptr;
    SettingsFieldsTab* m_billing_fields = nullptr;
    DataManagementTab* m_data_tab = nullptr;
    // The settings as the tabs last read them: a save writes each key only over the value read.
    std::map<std::string, std::string> m_read_settings;
};
