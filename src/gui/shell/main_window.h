#pragma once

#include "database/change_feed.h"
#include "gui/widgets/screen_commands.h"

#include <QFrame>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <map>

class DatabaseManager;
struct DashboardCounts;
class DashboardView;
class QAction;
class QLabel;
class QStackedWidget;
class QTimer;
namespace gui {
class LiveRefresh;
}

// The tooltip of File → Back Up Now, which is disabled on a server.
inline constexpr const char* SERVER_BACK_UP_TOOLTIP =
    "This database is on a server: the server's own backups protect the shared data.";

// The program's one main window: a menu bar whose actions are the single source of every command (the
// sidebar's buttons, the dashboard's quick actions and the keys trigger the same actions), a sidebar with
// navigation and the current user's greeting, a stack of screens of which one is shown, and a status bar
// with the last action's message and a clock. Screens tell it what happened through signals.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window, restores its last size and place (or takes 1200x800 on a first start), shows the
    // dashboard and the window. The setup check (whose warning box is centred on the window) runs on the
    // event loop's next pass after the window is shown. `db` must outlive the window.
    explicit MainWindow(DatabaseManager* db, QWidget* parent = nullptr);
    ~MainWindow() override;

    DatabaseManager* db() const { return m_db; }

    // Takes the shown screen out of the window (it is deleted once the event loop runs again) and returns
    // a fresh, empty host frame in its place, with a grid layout whose cell (0, 0) takes all the room.
    QFrame* clear_main_area();
    QFrame* content_frame() const { return m_content_frame; }

    // The window's action by its object name ("new_invoice_action"); nullptr when there is none.
    QAction* action(const QString& object_name) const;

    void update_status(const QString& message);
    void update_user_label();
    void update_datetime();
    void check_initial_setup();
    // Reads the counts again and shows the dashboard.
    void load_initial_data();

    // Navigation. Each asks "Discard Changes?" first when the screen in front holds unsaved work, and
    // stays where it is on No.
    void show_dashboard();
    void show_invoice_creator();
    void show_invoice_history();
    void show_settings();
    void show_client_manager();
    // The invoice's detail window, over the invoice history.
    void open_invoice(qint64 invoice_id);
    // "📊 Reports", opened on the aging report.
    void show_reports();

    // What other users committed arrived: the dashboard's numbers, the invoice history and every open
    // manager follow, and the status bar says what came.
    void follow_changes(const StoreChanges& changes);
    gui::LiveRefresh* live_refresh() const { return m_live; }

    int64_t clients_count() const { return m_clients_count; }
    int64_t billing_codes_count() const { return m_billing_codes_count; }
    int64_t locations_count() const { return m_locations_count; }
    int64_t billing_entities_count() const { return m_billing_entities_count; }
    int64_t invoices_count() const { return m_invoices_count; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    enum class Screen { Dashboard, Creator, History, Settings, Clients, Reports };

    void create_actions();
    void create_menus();
    void create_sidebar(QWidget* central);
    void create_status_bar();
    void load_counts();
    // Reads the open invoices once and fills the money cards and Needs Attention of `view` from them; a
    // failed read is logged and shows no balance.
    void fill_receivables(DashboardView* view);
    // fill_receivables once the window is shown.
    void fill_dashboard_when_shown(DashboardView* view, int tries);
    // Shows `screen` after the discard question; false when the user chose to stay.
    bool navigate(Screen screen);
    void build_screen(Screen screen);
    // False when the user chose to keep unsaved work in the front screen or an open editor.
    bool may_discard(bool every_window);
    // The commands of the window in front: an open editor or manager window, else the shown screen.
    gui::ScreenCommands* front_commands() const;
    void run_command(gui::Command command);
    void update_actions();
    // Lends the window's keys to another window of the program in front (an editor, a manager window).
    void share_actions_with(QWidget* window);
    void find();
    void delete_selected();
    void select_all();
    void back_up_now();
    void show_shortcuts();
    void show_about();
    void restore_geometry();
    void save_geometry() const;

    DatabaseManager* m_db;

    int64_t m_clients_count = 0;
    int64_t m_billing_codes_count = 0;
    int64_t m_locations_count = 0;
    int64_t m_billing_entities_count = 0;
    int64_t m_invoices_count = 0;

    std::map<gui::Command, QAction*> m_command_actions;
    QFrame* m_sidebar_frame = nullptr;
    QLabel* m_user_label = nullptr;
    QStackedWidget* m_stack = nullptr;
    QPointer<QFrame> m_content_frame;
    QPointer<QWidget> m_screen;
    QLabel* m_status_label = nullptr;
    QLabel* m_datetime_label = nullptr;
    QTimer* m_clock_timer = nullptr;
    QMetaObject::Connection m_focus_watch;
    gui::LiveRefresh* m_live = nullptr;
    // Changes the history is reading; told in the status bar once it has counted them.
    StoreChanges m_changes_in_history;
};
