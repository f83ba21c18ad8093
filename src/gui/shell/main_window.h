#pragma once

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class DatabaseManager;
class QLabel;
class QTimer;
class QWidget;

// Turns the application's root window into the program's one main window: a sidebar with navigation and
// the current user's greeting, a main area showing one screen at a time, and a status bar with the last
// action's message and a clock. It lives as a child of `root` and dies with it.
class MainWindow : public QObject {
    Q_OBJECT
public:
    // Builds the window, loads the dashboard counts, shows the dashboard and the window. The setup check
    // (whose warning box is centred on the window) runs on the event loop's next pass after the window is
    // shown. `db` must outlive the window.
    MainWindow(QWidget* root, DatabaseManager* db);

    QWidget* root() const { return m_root; }
    DatabaseManager* db() const { return m_db; }

    // Destroys the shown screen, if any, and returns a fresh content frame filling the main area. The frame
    // has an empty QGridLayout whose column 0 takes all the width; a screen adds its widgets there.
    QFrame* clear_main_area();
    QFrame* content_frame() const { return m_content_frame; }

    void update_status(const QString& message);
    void update_user_label();
    void update_datetime();
    void check_initial_setup();
    void load_initial_data();

    void show_dashboard();
    void show_invoice_creator();
    void show_invoice_history();
    void show_settings();
    void show_client_manager();
    // "📊 Reports", opened on the aging report.
    void show_reports();

    int64_t clients_count() const { return m_clients_count; }
    int64_t billing_codes_count() const { return m_billing_codes_count; }
    int64_t locations_count() const { return m_locations_count; }
    int64_t billing_entities_count() const { return m_billing_entities_count; }
    int64_t invoices_count() const { return m_invoices_count; }

private:
    void setup_ui();
    void create_sidebar();
    void create_main_area();
    void create_status_bar();

    QWidget* m_root;
    DatabaseManager* m_db;

    int64_t m_clients_count = 0;
    int64_t m_billing_codes_count = 0;
    int64_t m_locations_count = 0;
    int64_t m_billing_entities_count = 0;
    int64_t m_invoices_count = 0;

    QFrame* m_sidebar_frame = nullptr;
    QFrame* m_user_frame = nullptr;
    QLabel* m_user_label = nullptr;
    QFrame* m_main_frame = nullptr;
    QPointer<QFrame> m_content_frame;
    QLabel* m_status_label = nullptr;
    QLabel* m_datetime_label = nullptr;
    QTimer* m_clock_timer = nullptr;
};
