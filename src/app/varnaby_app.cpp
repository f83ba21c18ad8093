#include "app/varnaby_app.h"

#include "app/guarded_application.h"
#include "app/interrupt_notifier.h"
#include "app/startup_backup.h"
#include "database/database_manager.h"
#include "gui/main_window.h"
#include "gui/widget_helpers.h"
#include "platform/desktop.h"

#include <QCoreApplication>
#include <QFile>

#include <filesystem>
#include <iostream>
#include <system_error>

namespace fs = std::filesystem;

VarnabyApp::VarnabyApp() : m_app_name("Varnaby"), m_version("1.0.0") {
    // Before any window exists, so that every window and dialog inherits the look.
    gui::apply_light_theme();

    // Watching for Ctrl+C starts before the first modal box, which may already run an event loop.
    m_interrupt = std::make_unique<InterruptNotifier>();
    QObject::connect(m_interrupt.get(), &InterruptNotifier::interrupted, m_interrupt.get(),
                     [this] { on_interrupted(); });

    m_root = new QWidget();
    m_root->setObjectName("root");
    try {
        init_database();
        m_main_window = new MainWindow(m_root, m_db_manager.get());
        if (m_backup_failed) {
            m_main_window->update_status(BACKUP_FAILED_STATUS);
        }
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

void VarnabyApp::init_database() {
    const fs::path program_dir = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    const fs::path data_dir = program_dir / "data";
    const fs::path db_path = data_dir / "varnaby.db";

    std::string error;
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    if (ec) {
        error = "Cannot create folder '" + data_dir.string() + "': " + ec.message();
    } else {
        try {
            m_db_manager = std::make_unique<DatabaseManager>(db_path.string());
            // The copy is taken of the file as it was found, before the schema step may change it.
            m_backup_failed = !make_startup_backup(*m_db_manager);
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
    if (m_db_manager) {
        m_db_manager->close();
    }
    delete m_root;
    std::cout << "Varnaby closed successfully" << std::endl;
}

void VarnabyApp::on_interrupted() {
    if (m_interrupted) {
        return;
    }
    m_interrupted = true;
    m_interrupt->release();
    std::cout << std::endl << "Application interrupted by user" << std::endl;
    QCoreApplication::exit(0);
}
