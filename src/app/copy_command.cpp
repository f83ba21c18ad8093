#include "app/copy_command.h"

#include "app/database_choice.h"
#include "app/varnaby_app.h"
#include "core/logger.h"
#include "database/database_copy.h"
#include "database/db_connection.h"

#include <QCoreApplication>

#include <exception>
#include <iostream>
#include <sstream>

namespace {

// A server's password when it asks for one that neither ~/.pgpass nor PGPASSWORD gives.
std::optional<std::string> password_for(const std::string& location) {
    if (!driver::is_server_location(location) || !driver::server_needs_password(location)) {
        return std::nullopt;
    }
    return VarnabyApp::ask_server_password(driver::display_location(location));
}

// Collects what the store says on the console while it opens both sides ("Table ... ready"); it goes to
// the log, so that the console shows the copy's own lines.
class ConsoleToLog {
public:
    ConsoleToLog() : m_old(std::cout.rdbuf(m_buffer.rdbuf())) {}
    ~ConsoleToLog() {
        std::cout.rdbuf(m_old);
        std::istringstream lines(m_buffer.str());
        for (std::string line; std::getline(lines, line);) {
            core::Logger::info(line);
        }
    }
    ConsoleToLog(const ConsoleToLog&) = delete;
    ConsoleToLog& operator=(const ConsoleToLog&) = delete;

private:
    std::ostringstream m_buffer;
    std::streambuf* m_old;
};

} // namespace

int run_copy_command(int argc, char** argv, const std::string& target) {
    if (target.empty()) {
        std::cerr << "--copy-to needs a server database's address or the path of a new file." << std::endl;
        return 1;
    }
    // For the program's folder and arguments only: no display is needed.
    QCoreApplication application(argc, argv);
    const std::string source = copy_source(QCoreApplication::arguments(), VarnabyApp::data_file_path());
    const std::string shown_source = driver::display_location(source);
    const std::string shown_target = driver::display_location(target);
    try {
        const database_copy::Endpoint from{source, password_for(source)};
        const database_copy::Endpoint to{target, password_for(target)};
        std::cout << "Copying " << shown_source << " to " << shown_target << "…" << std::endl;
        database_copy::CopyResult result;
        {
            ConsoleToLog quiet;
            result = database_copy::copy_database(from, to);
        }
        std::cout << database_copy::format_report(result) << std::flush;
        core::Logger::info("Copied " + shown_source + " to " + shown_target);
        return 0;
    } catch (const std::exception& e) {
        core::Logger::error("Copying " + shown_source + " to " + shown_target + " failed: " + e.what());
        std::cerr << e.what() << std::endl;
        return 1;
    }
}
