/*
 * Turns the program's arguments into a CommandLine value and supplies the texts for help and
 * version. Parsing and the help text both fill a parser through add_options, so an option added
 * there is at once accepted and listed. A new option also needs its own handling in
 * parse_command_line, which returns at the first error and otherwise settles on one action.
 */
#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {

const QString HELP = "help";
const QString VERSION = "version";
const QString DATABASE = "database";
const QString COPY_TO = "copy-to";

// Built afresh for each use: QCommandLineParser keeps the results of the last parse.
void add_options(QCommandLineParser& parser) {
    parser.setApplicationDescription("Weekly invoices of a behavioral-health practice to its payers.");
    parser.addOption(QCommandLineOption({"h", HELP}, "Show this help and exit."));
    parser.addOption(QCommandLineOption({"v", VERSION}, "Show the program's version and exit."));
    parser.addOption(QCommandLineOption(
        DATABASE,
        "Open the PostgreSQL database at <url> (a libpq URI or key=value string) or the Varnaby file at "
        "<url> instead of the data folder's file. Wins over VARNABY_DATABASE_URL and the address saved "
        "in Settings.",
        "url"));
    parser.addOption(QCommandLineOption(
        COPY_TO,
        "Copy the database this start would open into the empty PostgreSQL database at <target>, or into "
        "the new file <target>, print the comparison of both sides and exit. Opens no window.",
        "target"));
}

std::string first_value(const QCommandLineParser& parser, const QString& name) {
    // values() keeps the order given, so `--database a --database b` yields "a", where value()
    // would yield "b". An option that was not given yields an empty string.
    return parser.values(name).value(0).toStdString();
}

} // namespace

CommandLine parse_command_line(const QStringList& arguments) {
    QCommandLineParser parser;
    add_options(parser);
    CommandLine command;
    if (!parser.parse(arguments)) {
        command.action = CommandLine::Action::Invalid;
        command.error = parser.errorText();
        return command;
    }
    // No plain argument is accepted: `varnaby old.db` ends here as Invalid instead of opening the
    // file.
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty()) {
        command.action = CommandLine::Action::Invalid;
        command.error = "Unexpected argument '" + extra.first() + "'.";
        return command;
    }
    // Stored whatever the action turns out to be, because a copy needs it as well as a normal
    // start. An empty `--database=` still sets the field, to an empty string.
    if (parser.isSet(DATABASE)) {
        command.database = first_value(parser, DATABASE);
    }
    // The order decides when several are given: `--copy-to x --help` becomes Help and leaves
    // copy_target empty. With none of them the action stays Run.
    if (parser.isSet(HELP)) {
        command.action = CommandLine::Action::Help;
    } else if (parser.isSet(VERSION)) {
        command.action = CommandLine::Action::Version;
    } else if (parser.isSet(COPY_TO)) {
        command.action = CommandLine::Action::CopyTo;
        command.copy_target = first_value(parser, COPY_TO);
    }
    return command;
}

QStringList command_line_arguments(int argc, char** argv) {
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

QString command_line_help() {
    QCommandLineParser parser;
    add_options(parser);
    // Without an application object the parser cannot know the program's name; the first line is its
    // usage line, which names the installed command instead.
    QString text = parser.helpText();
    // mid() keeps the text from the first line break on, so only the usage line is swapped.
    text = "Usage: varnaby [options]" + text.mid(text.indexOf('\n'));
    text += "\nEnvironment:\n"
            "  VARNABY_DATA_DIR      The data folder, which holds varnaby.db and its backups.\n"
            "                        Without it the installed varnaby uses\n"
            "                        $XDG_DATA_HOME/varnaby (~/.local/share/varnaby).\n"
            "  VARNABY_DATABASE_URL  The PostgreSQL database to open, as with --database.\n"
            "\nSee varnaby(1) for the files, the exit statuses and examples.\n";
    return text;
}

QString command_line_version() {
    return QString("Varnaby ") + VARNABY_VERSION;
}
