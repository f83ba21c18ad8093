#pragma once

#include <string>

// `varnaby --copy-to URL|PATH`: copies the database this run would open (the data folder's file, or the
// server of --database / VARNABY_DATABASE_URL) into an empty server database or a new file, without a
// window, and prints the comparison of both sides.

// Runs the copy and returns the exit status: 0 when every row count and sum matches, 1 with the reason on
// stderr otherwise. Passwords are asked on the terminal when a server wants one and none is known (never
// printed; places are shown without a password).
int run_copy_command(int argc, char** argv, const std::string& target);
