#include "app/command_line.h"
#include "app/copy_command.h"
#include "app/guarded_application.h"
#include "app/start_guard.h"
#include "app/varnaby_app.h"
#include "core/logger.h"

#include <exception>
#include <iostream>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    // Read before anything starts: --help, --version and a refused option touch no log, display or database.
    const CommandLine command = parse_command_line(command_line_arguments(argc, argv));
    switch (command.action) {
    case CommandLine::Action::Help:
        std::cout << command_line_help().toStdString() << std::flush;
        return 0;
    case CommandLine::Action::Version:
        std::cout << command_line_version().toStdString() << std::endl;
        return 0;
    case CommandLine::Action::Invalid:
        std::cerr << "varnaby: " << command.error.toStdString() << "\n\n"
                  << command_line_help().toStdString() << std::flush;
        return USAGE_EXIT_CODE;
    case CommandLine::Action::CopyTo:
    case CommandLine::Action::Run:
        break;
    }

    // The log is set up before anything else may want to write to it; without it the program still runs.
    core::Logger::open();

    // Moving the data to a server (or a snapshot into a file) runs without a window or a display.
    if (command.action == CommandLine::Action::CopyTo) {
        return run_copy_command(argc, argv, command.copy_target);
    }

    std::cout << "Starting Varnaby..." << std::endl;
    std::cout << "Behavioral Health Invoicing Software v" VARNABY_VERSION << std::endl;
    std::cout << std::string(50, '-') << std::endl;

    // Without a usable display Qt can only abort; the guard turns that into the usual failure line.
    auto start_guard = std::make_unique<StartGuard>();
    GuardedApplication qt_app(argc, argv);
    start_guard.reset();
    std::unique_ptr<VarnabyApp> app;
    try {
        app = std::make_unique<VarnabyApp>();
    } catch (const VarnabyApp::Aborted& aborted) {
        return aborted.exit_code();
    } catch (const std::exception& e) {
        std::cout << "Failed to start application: " << e.what() << std::endl;
        return 1;
    } catch (...) {
        std::cout << "Failed to start application: unknown error" << std::endl;
        return 1;
    }
    return app->run();
}
