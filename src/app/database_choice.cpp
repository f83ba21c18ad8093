/*
 * Decides which database a start opens or copies, and asks the user when a new file or a password
 * is involved. named_at_start ranks the option above the environment variable. chosen_server_url
 * and named_database_file split its answer into server or file, so for the same arguments and
 * environment at most one of them has a value. Of the functions that pick a database, only
 * chosen_server_url falls back to the saved address.
 */
#include "app/database_choice.h"

#include "app/command_line.h"
#include "database/db_connection.h"
#include "platform/desktop.h"
#include "platform/local_settings.h"

#include <QApplication>
#include <QSettings>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The database named for this run by the option or the environment, which win over the saved choice.
std::optional<std::string> named_at_start(const QStringList& arguments) {
    // An empty `--database=` still counts as named and hides the environment, whereas an empty
    // VARNABY_DATABASE_URL counts as not set.
    if (auto named = parse_command_line(arguments).database) {
        return named;
    }
    if (const char* chosen = std::getenv("VARNABY_DATABASE_URL"); chosen != nullptr && *chosen != '\0') {
        return std::string(chosen);
    }
    return std::nullopt;
}

QString saved_url() {
    return platform::local_settings().value(platform::DATABASE_URL_KEY).toString();
}

} // namespace

std::optional<std::string> chosen_server_url(const QStringList& arguments) {
    if (auto named = named_at_start(arguments)) {
        // A file named for this run wins over a saved server just as a named server does.
        if (!driver::is_server_location(*named)) {
            return std::nullopt;
        }
        return named;
    }
    const QString saved = saved_url();
    if (!saved.isEmpty()) {
        return saved.toStdString();
    }
    return std::nullopt;
}

std::optional<std::string> named_database_file(const QStringList& arguments) {
    auto named = named_at_start(arguments);
    if (named && driver::is_server_location(*named)) {
        return std::nullopt;
    }
    return named;
}

std::string copy_source(const QStringList& arguments, const std::string& data_file) {
    return named_at_start(arguments).value_or(data_file);
}

bool confirm_named_file(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // With an error code these checks return false instead of throwing, so a path that cannot be
    // examined is treated as missing.
    std::error_code ec;
    if (fs::exists(path, ec)) {
        return true;
    }
    // A missing folder is a mistyped path, not a place for a new practice.
    const fs::path folder = fs::path(path).has_parent_path() ? fs::path(path).parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec)) {
        return false;
    }
    return platform::Dialogs::ask_yes_no(nullptr, "Create New Database?",
                                         QString::fromStdString(no_database_text(path)) +
                                             "\n\nCreate a new, empty Varnaby database there?");
}

std::string no_database_text(const std::string& path) {
    return "There is no Varnaby database at " + path + ".";
}

QString saved_choice_note(const QStringList& arguments) {
    // When this run names its own database, the saved address plays no part and the note would
    // mislead.
    if (named_at_start(arguments) || saved_url().isEmpty()) {
        return {};
    }
    return "This server is the one saved in Settings on this computer. To start with this computer's file, "
           "remove \"" +
           QString(platform::DATABASE_URL_KEY) + "\" from " + platform::local_settings().fileName() + ".";
}

std::optional<std::string> ask_server_password(const std::string& shown_url) {
    if (::isatty(STDIN_FILENO) == 0) {
        // Started from the desktop: no terminal to ask on. Without widgets (the copy command) nobody can
        // be asked.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
            return std::nullopt;
        }
        const auto typed = platform::Dialogs::ask_password(
            nullptr, "Database Password", QString::fromStdString("Password for " + shown_url + ":"));
        if (!typed) {
            return std::nullopt;
        }
        return typed->toStdString();
    }
    std::cout << "Password for " << shown_url << ": " << std::flush;
    termios before{};
    const bool quiet = ::tcgetattr(STDIN_FILENO, &before) == 0;
    if (quiet) {
        // Only the echo bit is cleared, and in a copy, so line editing still works and `before`
        // stays intact for restoring. TCSAFLUSH also discards input that was typed but not yet
        // read.
        termios hidden = before;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    std::string password;
    // At end of input the password stays empty and is returned as an empty string, not as no
    // value.
    std::getline(std::cin, password);
    if (quiet) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
    }
    // The Enter key was not echoed either, so the line is ended here.
    std::cout << std::endl;
    return password;
}
