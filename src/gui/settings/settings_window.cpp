/*
 * Puts the settings tabs into one scrolling page and saves the company and billing fields
 * together, guarded against changes by other users. m_read_settings carries that guard: it holds
 * the stored values as last read, and save_all_settings() sends them beside the new ones so that
 * the database can refuse a key somebody else changed meanwhile. Loading fills the fields and that
 * map together, and a refused save updates both for the refused keys. The buttons of the data tab
 * open the reference managers in windows of their own, built by m_manager_factory.
 */
#include "gui/settings/settings_window.h"

#include "core/invoice_rules.h"
#include "core/week_start.h"
#include "database/database_manager.h"
#include "gui/settings/backup_panel.h"
#include "gui/settings/data_management_tab.h"
#include "gui/settings/database_card.h"
#include "gui/settings/settings_fields_tab.h"
#include "gui/settings/user_profile_tab.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

SettingsWindow::SettingsWindow(QWidget* parent_frame, DatabaseManager* db_manager)
    : QWidget(parent_frame), m_db(db_manager) {
    setObjectName("settings_window");
    // Has to come before load_settings(), which reaches the tabs through the pointers set here.
    create_settings_interface();
    load_settings();
}

void SettingsWindow::create_settings_interface() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("settings_scroll");
    // The body follows the width of the view. When the window is lower than the body's minimum
    // height, the vertical bar takes over.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto* body = new QWidget(scroll);
    body->setObjectName("settings_body");
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(15);

    auto* title = new QLabel("Settings & Data Management", body);
    title->setObjectName("settings_title");
    title->setFont(gui::font_of(28, true));
    layout->addWidget(title);

    m_tabs = new QTabWidget(body);
    m_tabs->setObjectName("settings_tabs");
    m_tabs->setMinimumSize(800, 600);
    m_user_tab = new UserProfileTab(m_tabs, m_db);
    m_tabs->addTab(m_user_tab, "User Profile");
    connect(m_user_tab, &UserProfileTab::current_user_changed, this, &SettingsWindow::current_user_changed);
    // The order of these three calls is the order of the tabs after the user profile.
    create_company_info_tab();
    create_billing_settings_tab();
    create_data_management_tab();
    m_tabs->setCurrentIndex(0);
    layout->addWidget(m_tabs, 1);

    auto* save = new QPushButton("💾 Save All Settings", body);
    save->setObjectName("save_all_settings");
    save->setAccessibleName("Save All Settings");
    save->setFont(gui::font_of(16, true));
    save->setFixedHeight(40);
    connect(save, &QPushButton::clicked, this, &SettingsWindow::save_all_settings);
    layout->addWidget(save);

    // Called once the body has its layout, as QScrollArea needs for the content to show; the
    // scroll area then owns the body.
    scroll->setWidget(body);
}

void SettingsWindow::create_company_info_tab() {
    m_company_fields = new SettingsFieldsTab(m_tabs, "Company Information", 150);
    m_company_fields->setObjectName("company_info_tab");
    // The first argument is the key the value is stored under, so renaming it would leave an
    // already stored value unread.
    m_company_fields->add_line_edit("company_name", "Company Name", 400);
    m_company_fields->add_text_box("company_address", "Company Address", 400, 80);
    m_company_fields->add_line_edit("company_phone", "Phone Number", 400);
    m_company_fields->add_line_edit("company_email", "Email Address", 400);
    m_tabs->addTab(m_company_fields, "Company Info");
}

void SettingsWindow::create_billing_settings_tab() {
    m_billing_fields = new SettingsFieldsTab(m_tabs, "Billing Preferences", 200);
    m_billing_fields->setObjectName("billing_settings_tab");
    m_billing_fields->add_choice("billing_week_start", "Billing Week Starts On", 150, {"Sunday", "Monday"});
    m_billing_fields->add_line_edit("invoice_number_prefix", "Invoice Number Prefix", 150, "VN");
    // "Net 30" is only a placeholder: a field left empty is saved as empty text, not as the words
    // shown in grey.
    m_billing_fields->add_line_edit("default_payment_terms", "Default Payment Terms", 150, "Net 30");
    m_billing_fields->add_line_edit("currency_symbol", "Currency Symbol", 150, "$");
    m_tabs->addTab(m_billing_fields, "Billing Settings");
}

void SettingsWindow::create_data_management_tab() {
    m_data_tab = new DataManagementTab(m_tabs);
    const struct {
        const char* button;
        void (SettingsWindow::*action)();
    } actions[] = {
        {"open_client_manager", &SettingsWindow::open_client_manager},
        {"open_billing_codes_manager", &SettingsWindow::open_billing_codes_manager},
        {"open_locations_manager", &SettingsWindow::open_locations_manager},
        {"open_billing_entities_manager", &SettingsWindow::open_billing_entities_manager},
    };
    for (const auto& entry : actions) {
        // The names must match the object names the tab gives its buttons. For an unknown name
        // findChild() returns null, connect() only prints a warning and that button does nothing.
        connect(m_data_tab->findChild<QPushButton*>(entry.button), &QPushButton::clicked, this, entry.action);
    }
    auto* database = new DatabaseCard(m_data_tab, m_db);
    m_data_tab->cards_grid()->addWidget(database, m_data_tab->cards_grid()->rowCount(), 0, 1, 2);
    auto* backups = new BackupPanel(m_data_tab, m_db);
    // rowCount() is asked again after the database card was added, so the backups land in the row
    // below it and not on top of it.
    m_data_tab->cards_grid()->addWidget(backups, m_data_tab->cards_grid()->rowCount(), 0, 1, 2);
    connect(backups, &BackupPanel::restored, this, &SettingsWindow::data_restored);
    m_tabs->addTab(m_data_tab, "Data Management");
}

void SettingsWindow::load_settings() {
    try {
        // The two loaders after this one catch their own errors, so a failure reported below comes
        // from loading the users, and the two settings tabs are then left unfilled.
        m_user_tab->load_users();
        load_company_settings();
        load_billing_settings();
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error", QStringLiteral("Failed to load settings: %1").arg(e.what()));
    }
}

namespace {

// What a tab read: the stored value of each of its keys (absent keys are not remembered).
void remember_read(std::map<std::string, std::string>& read,
                   const std::vector<std::pair<std::string, std::string>>& shown,
                   const std::map<std::string, std::string>& stored) {
    // Only the keys of `shown` are used, so each tab updates its own part of the shared map. What
    // is remembered is the stored text and not the control's, which is trimmed: a stored "Net 30 "
    // keeps its last space here.
    for (const auto& entry : shown) {
        const auto it = stored.find(entry.first);
        if (it == stored.end()) {
            // A key that is not stored must also leave the map, or the next save would claim to
            // have read a value that is no longer there.
            read.erase(entry.first);
        } else {
            read[entry.first] = it->second;
        }
    }
}

// "Company Name was changed …", "Company Name and Tax ID were changed …", "A, B and C were changed …".
QString stale_settings_text(const QStringList& labels) {
    QString names = labels.value(0);
    for (int i = 1; i < labels.size(); ++i) {
        // The last label is joined with "and", those before it with a comma. For A, B and C, i = 1
        // adds ", B" and i = 2, where i + 1 equals the size, adds " and C".
        names += (i + 1 == labels.size() ? " and " : ", ") + labels[i];
    }
    if (labels.size() > 1) {
        return QStringLiteral("%1 were changed by another user since you opened Settings; nothing was saved. "
                              "The fields now show the stored values: apply your change again and save.")
            .arg(names);
    }
    return QStringLiteral("%1 was changed by another user since you opened Settings; nothing was saved. "
                          "The field now shows the stored value: apply your change again and save.")
        .arg(names);
}

} // namespace

void SettingsWindow::load_company_settings() {
    try {
        // Queried before a control is touched, so a failed query leaves the fields and the
        // remembered values as they were; the error is only printed.
        const std::map<std::string, std::string> settings = m_db->get_all_settings();
        m_company_fields->load(settings);
        remember_read(m_read_settings, m_company_fields->values(), settings);
    } catch (const std::exception& e) {
        std::cout << "Error loading company settings: " << e.what() << std::endl;
    }
}

void SettingsWindow::load_billing_settings() {
    try {
        // A query of its own, so the two tabs may show slightly different moments; a key is
        // remembered with the value its own tab was given.
        const std::map<std::string, std::string> settings = m_db->get_all_settings();
        m_billing_fields->load(settings);
        remember_read(m_read_settings, m_billing_fields->values(), settings);
    } catch (const std::exception& e) {
        std::cout << "Error loading billing settings: " << e.what() << std::endl;
    }
}

// Works in three steps: collect and check the values of both tabs, pair them with what was read,
// then hand them all over in one call. A failed check returns during the first step, so a valid
// company tab is not stored without the billing tab.
void SettingsWindow::save_all_settings() {
    std::vector<std::pair<std::string, std::string>> settings;
    for (const SettingsFieldsTab* tab : {m_company_fields, m_billing_fields}) {
        for (auto& [key, value] : tab->values()) {
            // Checked before anything is stored: the prefix becomes part of every new invoice number and
            // file name.
            if (key == "invoice_number_prefix" && !core::is_valid_invoice_prefix(value)) {
                platform::Dialogs::error(this, "Invalid Prefix",
                                         "The invoice number prefix may hold letters and digits only.");
                return;
            }
            // Any other word would be stored and the week would silently start on Monday.
            if (key == "billing_week_start") {
                const auto day = core::parse_week_start(value);
                if (!day) {
                    platform::Dialogs::error(this, "Validation Error", core::WEEK_START_ERROR);
                    return;
                }
                // The parser's result replaces what was typed, so the stored word is one the
                // parser itself gave.
                value = *day;
            }
            settings.emplace_back(key, value);
        }
    }
    std::vector<DatabaseManager::SettingChange> changes;
    for (const auto& [key, value] : settings) {
        const auto read = m_read_settings.find(key);
        // The third member is the value as last read, or nullopt for a key that had none, which is
        // not the same as one stored as empty text. Payment terms read as "Net 30" and edited to
        // "Net 45" give {"default_payment_terms", "Net 45", "Net 30"}.
        changes.push_back(
            {key, value, read == m_read_settings.end() ? std::nullopt : std::optional(read->second)});
    }
    try {
        const std::vector<std::string> stale = m_db->set_settings_as_read(changes);
        if (!stale.empty()) {
            // Nothing was stored. The refused fields now show what is stored; the others keep what was typed.
            const std::map<std::string, std::string> stored = m_db->get_all_settings();
            QStringList labels;
            for (const std::string& key : stale) {
                const auto now = stored.find(key);
                // A key that has been removed meanwhile is shown as empty text.
                const std::string value = now == stored.end() ? std::string() : now->second;
                for (SettingsFieldsTab* tab : {m_company_fields, m_billing_fields}) {
                    // The tab without the key returns false, so the label is taken only from the
                    // tab that shows the field.
                    if (tab->show_value(key, value)) {
                        labels << tab->label_of(key);
                    }
                }
                // The next save is compared with the value now on the screen. Without this it
                // would send the outdated one again and be refused again, although the user has
                // seen the new value.
                m_read_settings[key] = value;
            }
            platform::Dialogs::warning(this, "Changed by Another User", stale_settings_text(labels));
            return;
        }
        platform::Dialogs::information(this, "Success", "All settings saved successfully!");
        // Keys left as they were read keep another user's newer value: show what is stored now.
        load_company_settings();
        // Both loaders catch their own errors, so a failed reload after a good save does not come
        // up as a failed save.
        load_billing_settings();
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error", QStringLiteral("Failed to save settings: %1").arg(e.what()));
    }
}

// Like the three methods after it, this only names the window and picks the kind. The returned
// pointer can be dropped, because open_manager_window() reports a failure itself.
void SettingsWindow::open_client_manager() {
    open_manager_window("Client Management", "client_manager", gui::ReferenceManager::Clients);
}

void SettingsWindow::open_billing_codes_manager() {
    open_manager_window("Billing Codes Management", "billing_codes_manager",
                        gui::ReferenceManager::BillingCodes);
}

void SettingsWindow::open_locations_manager() {
    open_manager_window("Locations Management", "locations_manager", gui::ReferenceManager::Locations);
}

void SettingsWindow::open_billing_entities_manager() {
    open_manager_window("Billing Entities Management", "billing_entities_manager",
                        gui::ReferenceManager::BillingEntities);
}

// Builds a manager in a window of its own and returns that window, or nullptr after reporting a
// failure. The window is shown only once the manager is in place, so a failed start never puts an
// empty window on the screen.
QWidget* SettingsWindow::open_manager_window(const QString& window_title, const QString& module_name,
                                             gui::ReferenceManager kind) {
    // A dialog-type window (kept above its owner) without QDialog's Escape-to-close: only its own close
    // control ends it.
    auto* window = new QWidget(this->window(), Qt::Dialog);
    // Derived from the module name: "client_manager" gives "client_manager_window".
    window->setObjectName(module_name + "_window");
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(window_title);
    // Keeps input from the application's other windows while the manager is open, although show()
    // below returns at once.
    window->setWindowModality(Qt::ApplicationModal);
    window->resize(1000, 700);
    // Managers build into the window as screens build into the main area's content frame.
    auto* layout = new QGridLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setColumnStretch(0, 1);
    gui::center_on_screen(window);
    try {
        QWidget* manager = m_manager_factory(kind, window, m_db);
        if (manager == nullptr) {
            // Turns a null result into an exception, so that it shares the clean-up and the
            // message with a manager that failed while being built.
            throw std::runtime_error("No such manager");
        }
        gui::place_in(window, manager);
    } catch (const std::exception& e) {
        // WA_DeleteOnClose acts only on closing, and nobody can close a window that was never
        // shown, so it is deleted here, along with the widgets already parented to it.
        delete window;
        platform::Dialogs::error(this, "Error",
                                 QStringLiteral("Failed to open %1: %2").arg(window_title, e.what()));
        return nullptr;
    }
    window->show();
    return window;
}
