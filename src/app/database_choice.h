#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

// Which database a run opens, and the password a server asks for at start.

// The server database chosen for this run: the option --database URL (or --database=URL), otherwise
// VARNABY_DATABASE_URL, otherwise the URL saved in this computer's configuration (Settings → Data
// Management); no value means the data folder's file. `arguments` as QCoreApplication::arguments() gives
// them, the program first.
std::optional<std::string> chosen_server_url(const QStringList& arguments);

// When the server of this run is the saved choice, a sentence that says how to start with the file again
// (for the "Database Error" box of a server that cannot be reached); otherwise empty.
QString saved_choice_note(const QStringList& arguments);

// The server's password, asked on the terminal with echo off, or, without a terminal, in a password box
// when the program has windows; no value when the user cancelled or nobody can be asked. It is kept in memory
// for this run only and never written anywhere.
std::optional<std::string> ask_server_password(const std::string& shown_url);
