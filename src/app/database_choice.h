#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

// Which database a run opens, and the password a server asks for at start.

// The server database chosen for this run: the option --database URL (or --database=URL), otherwise
// VARNABY_DATABASE_URL, otherwise the URL saved in this computer's configuration (Settings → Data
// Management); no value means a file: the one named by the option or the environment, else the data
// folder's. `arguments` as QCoreApplication::arguments() gives them, the program first.
std::optional<std::string> chosen_server_url(const QStringList& arguments);

// The file named for this run by --database PATH or VARNABY_DATABASE_URL; no value when neither names one
// (a server's address is no file).
std::optional<std::string> named_database_file(const QStringList& arguments);

// What `varnaby --copy-to` copies: the database this start names on the command line or in the environment,
// otherwise the data folder's file `data_file`. A server saved in Settings is never the source: the copy
// is how a practice's file gets onto that server.
std::string copy_source(const QStringList& arguments, const std::string& data_file);

// Whether start-up may open the named file `path`: true when it exists, or when its folder exists and the
// user answers "Yes" to making a new database there. A mistyped path must not become a new, empty practice.
bool confirm_named_file(const std::string& path);

// "There is no Varnaby database at {path}."
std::string no_database_text(const std::string& path);

// When the server of this run is the saved choice, a sentence that says how to start with the file again
// (for the "Database Error" box of a server that cannot be reached); otherwise empty.
QString saved_choice_note(const QStringList& arguments);

// The server's password, asked on the terminal with echo off, or, without a terminal, in a password box
// when the program has windows; no value when the user cancelled or nobody can be asked. It is kept in memory
// for this run only and never written anywhere.
std::optional<std::string> ask_server_password(const std::string& shown_url);
