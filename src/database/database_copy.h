#pragma once

// Moves a practice's whole database between the engines: a file into an empty server database, or a
// server's data into a new file (a portable snapshot).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace database_copy {

// One table's rows and the sum of each of its amount columns, read back from both sides after the copy.
struct TableTally {
    std::string table;
    int64_t source_rows = 0;
    int64_t target_rows = 0;
    // (column, source sum, target sum)
    struct Sum {
        std::string column;
        double source = 0;
        double target = 0;
    };
    std::vector<Sum> sums;
};

struct CopyResult {
    // Where from and where to, as they may be shown (a server URL without its password).
    std::string source;
    std::string target;
    std::vector<TableTally> tables;
    // Every row count and every sum agrees on both sides.
    bool matches = false;
};

// A location is a SQLite file path or a server URL (libpq URI or key=value). Passwords are the ones asked
// at start and kept in memory, used when the server asks for one.
struct Endpoint {
    std::string location;
    std::optional<std::string> password;
};

// Copies every row of `source` into `target` in one transaction, keeping ids and setting the server's
// identity counters past the highest id. The target must be an empty server database or a path where no
// file exists yet; otherwise throws std::runtime_error with the text shown to the user. Nothing is left
// half-copied: on any failure the target holds no row of the copy.
// A source file of an older layout is upgraded in a private scratch copy and left as it is; a server
// source is upgraded in place, as the program does when it starts on it. A server database that holds
// nothing but the rows a first start seeds counts as empty: those rows give way to the source's.
// Row counts and amount sums are compared after the copy, inside its transaction: a difference fails the
// copy with the comparison in the message.
CopyResult copy_database(const Endpoint& source, const Endpoint& target);

// The comparison as printed and shown: one line per table with its rows and sums on both sides.
std::string format_report(const CopyResult& result);

} // namespace database_copy
