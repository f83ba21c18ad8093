#pragma once

#include "gui/shell/main_window.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class BackgroundBackup;
class DatabaseManager;
class InterruptNotifier;

// The status bar's line while a save waits for another running copy to release the data.
inline constexpr const char* SAVE_WAITING_STATUS = "Waiting for another copy of Varnaby to finish writing…";

// The application for one run: sets the look, opens the store beside the program, builds the main window,
// runs the event loop until the window is closed and then shuts down. A GuardedApplication must exist
// before it is constructed and outlive it.
class VarnabyApp {
public:
    // Start-up has been ended on purpose; the user has been told why, and the program should exit with
    // `exit_code` without shutting down further.
    class Aborted : public std::runtime_error {
    public:
        explicit Aborted(int exit_code) : std::runtime_error("start-up aborted"), m_exit_code(exit_code) {}
        int exit_code() const { return m_exit_code; }

    private:
        int m_exit_code;
    };

    // Builds everything up to the main window, without entering the event loop. Throws Aborted when the
    // database cannot be opened (after showing "Database Error"), and any other exception for other failures.
    VarnabyApp();
    ~VarnabyApp();
    VarnabyApp(const VarnabyApp&) = delete;
    VarnabyApp& operator=(const VarnabyApp&) = delete;

    // Runs the event loop until the main window is closed or the user interrupts, then always cleans up.
    // Returns the exit status.
    int run();
    // Closes the store and destroys the window, whichever of them exists; prints the shutdown lines once.
    void cleanup();

    // The database this run uses, as start-up chooses it (a QCoreApplication must exist): the server URL
    // of --database, VARNABY_DATABASE_URL or this computer's saved choice, otherwise no value and a file
    // (the one named by --database or VARNABY_DATABASE_URL, else the data folder's).
    static std::optional<std::string> chosen_server_url();
    static std::string data_file_path();
    // A server's password asked on the terminal with echo off, or in a password box when there is no
    // terminal but a window can be shown; otherwise no value.
    static std::optional<std::string> ask_server_password(const std::string& shown_url);

    const QString& app_name() const { return m_app_name; }
    const QString& version() const { return m_version; }
    QWidget* root() const { return m_root; }
    DatabaseManager* db_manager() const { return m_db_manager.get(); }
    MainWindow* main_window() const { return m_main_window; }

private:
    void init_database();
    // Connects to the server database `url` instead of the data folder's file; no file backups then.
    void init_server_database(const std::string& url);
    void start_background_backup();
    // The start-up backup's state in the status bar, once the window exists.
    void show_backup_status();
    void on_interrupted(int signal_number);

    QString m_app_name;
    QString m_version;
    QPointer<QWidget> m_root;
    std::unique_ptr<DatabaseManager> m_db_manager;
    QPointer<MainWindow> m_main_window;
    std::unique_ptr<InterruptNotifier> m_interrupt;
    bool m_interrupted = false;
    bool m_backup_failed = false;
    bool m_backup_deferred = false;
    bool m_backup_written = false;
    std::unique_ptr<BackgroundBackup> m_backup;
    bool m_cleaned_up = false;
};
