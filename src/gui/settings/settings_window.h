#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class DataManagementTab;
class DatabaseManager;
class MainWindow;
class QTabWidget;
class SettingsFieldsTab;
class UserProfileTab;

// The settings screen: the users and the current user, the practice's company details and billing
// preferences, and the entry to the reference-data managers, each opened in a modal window of its own.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    // Builds into `parent_frame`, taking its layout's cell (0, 0) when the frame has a grid layout, then
    // loads the users and settings. `db` must outlive the screen.
    SettingsWindow(QWidget* parent_frame, DatabaseManager* db_manager);

    // Set by the main window right after construction; the screen refreshes the sidebar's greeting through
    // it. May stay unset.
    void set_main_window(MainWindow* main_window) { m_main_window = main_window; }

    void load_settings();
    void load_company_settings();
    void load_billing_settings();
    void save_all_settings();
    void refresh_dashboard_user();
    // After a restore from a backup: the main window reloads its counts and shows the dashboard.
    void on_data_restored();

    void open_client_manager();
    void open_billing_codes_manager();
    void open_locations_manager();
    void open_billing_entities_manager();
    // Opens the manager registered as `class_name` in a new application-modal, resizable 1000x700 window
    // centred on the screen, owned by the application window and deleted when closed. Returns the window,
    // or nullptr after an error box when the manager could not be built (the window is then gone).
    QWidget* open_manager_window(const QString& window_title, const QString& module_name,
                                 const QString& class_name);

    UserProfileTab* user_profile_tab() const { return m_user_tab; }
    DataManagementTab* data_management_tab() const { return m_data_tab; }

private:
    void create_settings_interface();
    void create_company_info_tab();
    void create_billing_settings_tab();
    void create_data_management_tab();

    DatabaseManager* m_db;
    QPointer<MainWindow> m_main_window;
    QTabWidget* m_tabs = nullptr;
    UserProfileTab* m_user_tab = nullptr;
    SettingsFieldsTab* m_company_fields = nullptr;
    SettingsFieldsTab* m_billing_fields = nullptr;
    DataManagementTab* m_data_tab = nullptr;
};
