#include "app/varnaby_app.h"

#include "app/background_backup.h"
#include "app/database_choice.h"
#include "app/guarded_application.h"
#include "app/interrupt_notifier.h"
#include "app/startup_backup.h"
#include "core/errors.h"
#include "database/database_manager.h"
#include "database/db_connection.h"
#include "database/models.h"
#include "gui/settings/computer_user.h"
#include "gui/shell/main_window.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

VarnabyApp::VarnabyApp() : m_app_name("Varnaby"), m_version(VARNABY_VERSION) {
    // Before any window exists, so that every window and dialog inherits the look.
    gui::apply_light_theme();

    // Watching for Ctrl+C starts before the first modal box, which may already run an event loop.
    m_interrupt = std::make_unique<InterruptNotifier>();
    QObject::connect(m_interrupt.get(), &InterruptNotifier::interrupted, m_interrupt.get(),
                     [this](int signal_number) { on_interrupted(signal_number); });

    try {
        init_database();
        gui::load_computer_user(*m_db_manager);
        m_main_window = new MainWindow(m_db_manager.get());
        m_root = m_main_window.data();
        // Started once the window is built and shown, so that the copy does not hold up building it; it
        // also runs while a first box waits for the user.
        if (m_backup_deferred && startup_backup_due(*m_db_manager)) {
            start_background_backup();
        }
        // A save waiting for another copy holds this thread, so the status bar is painted at once instead
        // of at the next turn of the event loop.
        m_db_manager->set_busy_notice([window = m_main_window](bool waiting) {
            if (window != nullptr) {
                window->update_status(waiting ? QString::fromUtf8(SAVE_WAITING_STATUS) : QString("Ready"));
                window->repaint();
            }
        });
        show_backup_status();
    } catch (...) {
        // No destructor runs for a half-built object: release the window here.
        delete m_root;
        throw;
    }
}

VarnabyApp::~VarnabyApp() {
    // Normally cleanup has run already; this only releases what an aborted start left behind.
    delete m_root;
}

namespace {

// The folder given by VARNABY_DATA_DIR, otherwise the folder "data" beside the program.
fs::path data_folder() {
    if (const char* chosen = std::getenv("VARNABY_DATA_DIR"); chosen != nullptr && *chosen != '\0') {
        return fs::path(chosen);
    }
    const fs::path program_dir = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    return program_dir / "data";
}

// Creates the data folder when it is missing: its parents as usual, the folder itself private to the user
// (it holds client names). An existing folder keeps its mode. Returns the failure text, empty on success.
std::string make_data_folder(const fs::path& data_dir) {
    std::error_code ec;
    if (fs::is_directory(data_dir, ec)) {
        return {};
    }
    if (data_dir.has_parent_path()) {
        fs::create_directories(data_dir.parent_path(), ec);
    }
    if (!ec && ::mkdir(data_dir.c_str(), 0700) != 0 && errno != EEXIST) {
        ec = std::error_code(errno, std::generic_category());
    }
    if (!ec && !fs::is_directory(data_dir, ec) && !ec) {
        ec = std::make_error_code(std::errc::not_a_directory);
    }
    if (ec) {
        return "Cannot create folder '" + data_dir.string() + "': " + ec.message();
    }
    return {};
}

// A database file made here is readable by its owner only; SQLite would create it readable by everyone.
// An existing file, or a link, is left as it is.
void precreate_private_file(const fs::path& db_path) {
    const int fd = ::open(db_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
}

// True when the file is of an older layout than this program writes, or its layout cannot be read (the
// schema step then reports why).
bool upgrade_pending(DatabaseManager& store) {
    try {
        return store.schema_version() < SCHEMA_VERSION;
    } catch (const std::exception&) {
        return true;
    }
}

} // namespace

void VarnabyApp::start_background_backup() {
    m_backup = std::make_unique<BackgroundBackup>(m_db_manager->db_path());
    QObject::connect(m_backup.get(), &BackgroundBackup::finished, m_backup.get(), [this](bool ok) {
        m_backup_written = ok;
        m_backup_failed = !ok;
        show_backup_status();
    });
    m_backup->start();
}

void VarnabyApp::show_backup_status() {
    if (m_main_window == nullptr) {
        return;
    }
    if (m_backup_failed) {
        m_main_window->update_status(BACKUP_FAILED_STATUS);
    } else if (m_backup_written) {
        m_main_window->update_status(BACKUP_WRITTEN_STATUS);
    } else if (m_backup) {
        m_main_window->update_status(BACKUP_RUNNING_STATUS);
    }
}

void VarnabyApp::init_server_database(const std::string& url) {
    const std::string shown = driver::display_location(url);
    std::string error;
    try {
        try {
            m_db_manager = std::make_unique<DatabaseManager>(url);
        } catch (const StoreError&) {
            // A server that asks for a password nobody gave (~/.pgpass, PGPASSWORD) gets one asked for.
            const auto password =
                driver::server_needs_password(url) ? ::ask_server_password(shown) : std::nullopt;
            if (!password) {
                throw;
            }
            m_db_manager =
                std::make_unique<DatabaseManager>(url, DatabaseManager::Announce::Console, password);
        }
        m_db_manager->create_tables();
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!error.empty()) {
        QString text = QString::fromStdString("Failed to initialize database: " + error +
                                              "\n\nDatabase server: " + shown);
        // A saved choice is not on the command line: say where it is, so the file can be had back.
        if (const QString note = saved_choice_note(QCoreApplication::arguments()); !note.isEmpty()) {
            text += "\n\n" + note;
        }
        platform::Dialogs::error(nullptr, "Database Error", text);
        throw Aborted(1);
    }
    std::cout << "Database initialized at: " << shown << std::endl;
}

void VarnabyApp::init_database() {
    if (const auto url = chosen_server_url()) {
        init_server_database(*url);
        return;
    }
    // A file named with --database or VARNABY_DATABASE_URL gets what the data folder's file gets: made
    // private, checked for writing, backed up before an upgrade and once a day.
    const auto named = named_database_file(QCoreApplication::arguments());
    const fs::path db_path = named ? fs::path(*named) : data_folder() / "varnaby.db";

    std::string error;
    if (named) {
        if (!confirm_named_file(*named)) {
            error = no_database_text(*named);
        }
    } else {
        error = make_data_folder(db_path.parent_path());
    }
    if (error.empty()) {
        try {
            precreate_private_file(db_path);
            m_db_manager = std::make_unique<DatabaseManager>(db_path.string());
            m_db_manager->check_writable();
            remove_unfinished_backups(*m_db_manager);
            // Before an upgrade the copy is taken of the file as it was found, before the schema step
            // changes it; otherwise it runs beside the window once that is shown.
            if (upgrade_pending(*m_db_manager)) {
                m_backup_failed = !make_startup_backup(*m_db_manager);
            } else {
                m_backup_deferred = true;
            }
            m_db_manager->create_tables();
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    if (!error.empty()) {
        platform::Dialogs::error(nullptr, "Database Error",
                                 QString::fromStdString("Failed to initialize database: " + error));
        throw Aborted(1);
    }
    std::cout << "Database initialized at: " << db_path.string() << std::endl;
}

int VarnabyApp::run() {
    int status = 0;
    auto* app = qobject_cast<GuardedApplication*>(QCoreApplication::instance());
    // An interrupt or a failure during start-up's own dialogs has already ended every event loop.
    if (!m_interrupted && !(app != nullptr && app->escaped_error())) {
        QApplication::exec();
    }
    if (app != nullptr && app->escaped_error()) {
        platform::Dialogs::error(m_root, "Application Error",
                                 "An unexpected error occurred: " + *app->escaped_error());
        // The user saw an error; the caller of the program must not see success.
        status = 1;
    }
    cleanup();
    return status;
}

void VarnabyApp::cleanup() {
    if (m_cleaned_up) {
        return;
    }
    m_cleaned_up = true;
    // A backup still running is waited for: its copy gets its final name only once it is whole.
    m_backup.reset();
    if (m_db_manager) {
        m_db_manager->close();
    }
    delete m_root;
    std::cout << "Varnaby closed successfully" << std::endl;
}

void VarnabyApp::on_interrupted(int signal_number) {
    if (m_interrupted) {
        return;
    }
    m_interrupted = true;
    m_interrupt->release();
    // A desktop ending its session (SIGTERM, SIGHUP) gets the same clean shutdown, without claiming that
    // the user pressed Ctrl+C.
    if (signal_number == SIGINT) {
        std::cout << std::endl << "Application interrupted by user" << std::endl;
    }
    QCoreApplication::exit(0);
}

std::optional<std::string> VarnabyApp::chosen_server_url() {
    return ::chosen_server_url(QCoreApplication::arguments());
}

std::string VarnabyApp::data_file_path() {
    return (data_folder() / "varnaby.db").string();
}

std::optional<std::string> VarnabyApp::ask_server_password(const std::string& shown_url) {
    return ::ask_server_password(shown_url);
}
