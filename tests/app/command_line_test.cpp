/*
 * Checks how the words after the program's name become an action, a database, a copy target or an
 * error. Most rules sit in one table, which a parameterised test runs row by row as separate
 * tests. The tests after it cover what the table cannot: the skipped program name, decoding from a
 * raw argv, and the help text.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;

// For a refused row the test compares just the action and the error, so its `database` and
// `copy_target` are not checked.
struct Case {
    // Becomes part of the test's name, so it must be unique and hold letters, digits and
    // underscores alone.
    const char* name;
    QStringList arguments; // after the program's name
    Action action;
    // No value means the option was absent; an empty text means it was given with nothing after
    // "=".
    std::optional<std::string> database;
    std::string copy_target;
    // A word the refusal must name (the offending option or argument); empty unless refused.
    QString error_names;
};

// The rows also fix which word wins. An unknown option beats --help, and --help beats --version
// and --copy-to, whose target is then expected empty. A joined value runs from the first "=" to
// the end: "--database=host=db.lan dbname=v" gives "host=db.lan dbname=v".
const std::vector<Case> CASES = {
    {"nothing", {}, Action::Run, std::nullopt, "", ""},
    {"database_separate",
     {"--database", "postgresql://db.lan/v"},
     Action::Run,
     "postgresql://db.lan/v",
     "",
     ""},
    {"database_joined", {"--database=host=db.lan dbname=v"}, Action::Run, "host=db.lan dbname=v", "", ""},
    {"database_empty_value_is_named", {"--database="}, Action::Run, "", "", ""},
    {"database_first_counts", {"--database", "a.db", "--database=b.db"}, Action::Run, "a.db", "", ""},
    {"copy_separate",
     {"--copy-to", "postgresql://db.lan/v"},
     Action::CopyTo,
     std::nullopt,
     "postgresql://db.lan/v",
     ""},
    {"copy_joined", {"--copy-to=/tmp/snap.db"}, Action::CopyTo, std::nullopt, "/tmp/snap.db", ""},
    {"copy_empty_value_reaches_the_copy", {"--copy-to="}, Action::CopyTo, std::nullopt, "", ""},
    {"copy_from_a_named_database",
     {"--database", "s.db", "--copy-to", "t.db"},
     Action::CopyTo,
     "s.db",
     "t.db",
     ""},
    {"copy_after_database_in_any_order",
     {"--copy-to=t.db", "--database=s.db"},
     Action::CopyTo,
     "s.db",
     "t.db",
     ""},
    {"help_long", {"--help"}, Action::Help, std::nullopt, "", ""},
    {"help_short", {"-h"}, Action::Help, std::nullopt, "", ""},
    {"help_wins_over_a_copy", {"--copy-to", "t.db", "--help"}, Action::Help, std::nullopt, "", ""},
    {"version_long", {"--version"}, Action::Version, std::nullopt, "", ""},
    {"version_short", {"-v"}, Action::Version, std::nullopt, "", ""},
    {"help_wins_over_version", {"--version", "--help"}, Action::Help, std::nullopt, "", ""},
    {"unknown_long", {"--bogus"}, Action::Invalid, std::nullopt, "", "bogus"},
    {"unknown_beside_help", {"--help", "--bogus"}, Action::Invalid, std::nullopt, "", "bogus"},
    {"unknown_short", {"-x"}, Action::Invalid, std::nullopt, "", "x"},
    {"misspelt_option", {"--databse", "a.db"}, Action::Invalid, std::nullopt, "", "databse"},
    {"copy_without_value", {"--copy-to"}, Action::Invalid, std::nullopt, "", "copy-to"},
    {"database_without_value", {"--database"}, Action::Invalid, std::nullopt, "", "database"},
    {"stray_argument", {"invoices.db"}, Action::Invalid, std::nullopt, "", "invoices.db"},
    {"value_given_to_a_flag", {"--version=2"}, Action::Invalid, std::nullopt, "", "version"},
};

// Empty, but needed to carry the parameter type.
class CommandLineTest : public testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, ReadsTheArguments) {
    const Case& c = GetParam();
    // The parser skips the first word, so a program name is put before the row's arguments.
    const CommandLine command = parse_command_line(QStringList{"varnaby"} + c.arguments);
    EXPECT_EQ(command.action, c.action);
    if (c.action == Action::Invalid) {
        // Looks for the offending word alone, which leaves the wording free. An empty
        // `error_names` would match anything, so a refused row must fill it in.
        EXPECT_TRUE(command.error.contains(c.error_names)) << command.error.toStdString();
        return;
    }
    EXPECT_TRUE(command.error.isEmpty()) << command.error.toStdString();
    EXPECT_EQ(command.database, c.database);
    EXPECT_EQ(command.copy_target, c.copy_target);
}

// Without this name function the tests would be numbered instead of named.
INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// The program's path may be anything (the installed one is in libexec); only what follows it is read.
TEST(CommandLine, ProgramNameIsNotAnArgument) {
    EXPECT_EQ(parse_command_line({"/usr/libexec/varnaby/varnaby"}).action, Action::Run);
    // Even a first word that looks like an option is taken as the program's name, so no help is
    // asked for.
    EXPECT_EQ(parse_command_line({"--help"}).action, Action::Run);
}

// The "ü" is two bytes in UTF-8. Taking each byte for a character of its own would give four bytes
// in `copy_target`, and the comparison would fail. The space must stay inside the one argument.
TEST(CommandLine, ArgumentsAreDecodedAsGiven) {
    char program[] = "varnaby";
    char option[] = "--copy-to=/tmp/Praxis Müller.db";
    // Writable arrays, because argv holds char* and a string literal is const. The count passed
    // below must match this array.
    char* argv[] = {program, option};
    const CommandLine command = parse_command_line(command_line_arguments(2, argv));
    EXPECT_EQ(command.action, Action::CopyTo);
    EXPECT_EQ(command.copy_target, "/tmp/Praxis Müller.db");
}

// Checks fragments, not the whole text, so descriptions can change while the options and variables
// must stay named.
TEST(CommandLine, HelpNamesTheCommandEveryOptionAndTheEnvironment) {
    const QString help = command_line_help();
    EXPECT_TRUE(help.startsWith("Usage: varnaby [options]\n")) << help.toStdString();
    for (const char* word : {"-h, --help", "-v, --version", "--database <url>", "--copy-to <target>",
                             "VARNABY_DATA_DIR", "VARNABY_DATABASE_URL", "varnaby(1)"}) {
        EXPECT_TRUE(help.contains(word)) << word;
    }
}

} // namespace
