#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

// What one start of the program was asked to do. Every option is read by one parser, so that an option
// is known (and documented in --help) in one place, and an unknown one is refused before anything starts.
struct CommandLine {
    enum class Action {
        Run,     // open the main window
        Help,    // print the usage and exit 0
        Version, // print the version and exit 0
        CopyTo,  // copy the database to `copy_target` without a window
        Invalid, // print `error` and the usage on stderr and exit 2
    };

    Action action = Action::Run;
    // --database URL|PATH: the database to open instead of the data folder's file; no value when not given.
    std::optional<std::string> database;
    // --copy-to URL|PATH: may be empty (`--copy-to=`), which the copy refuses with its own reason.
    std::string copy_target;
    // Why the arguments were refused, one sentence.
    QString error;
};

// The exit status of a start refused for its arguments.
inline constexpr int USAGE_EXIT_CODE = 2;

// Reads `arguments` as QCoreApplication::arguments() gives them, the program first. Needs no application
// object, so that --help and a refused option never touch a display or a database. When an option is
// given twice, its first value counts.
CommandLine parse_command_line(const QStringList& arguments);

// The arguments of main() as a list, decoded as Qt decodes them.
QStringList command_line_arguments(int argc, char** argv);

// The text of --help: usage, options and the environment variables the program reads.
QString command_line_help();

// The text of --version, one line.
QString command_line_version();
