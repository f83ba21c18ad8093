#pragma once

// Where the store's SQL differs between the engines. The store writes every statement once, in SQLite's
// words with `?` parameters; the server backend passes each through to_server_sql, and the few things
// that are not a statement's wording (the schema version, how a write transaction takes its lock, the
// layout of a new database) are asked of this module by engine. Nothing here includes a client library.

#include "database/db_connection.h"

#include <string>
#include <vector>

namespace driver::dialect {

// A statement for the server: `?` becomes $1, $2, ...; CURRENT_TIMESTAMP the same UTC text SQLite stores;
// LIKE compares without regard to case as SQLite's does; CAST(x AS INTEGER) reads leading digits as
// SQLite does instead of failing; INSERT OR REPLACE becomes an upsert on the table's key; group_concat
// becomes string_agg. Quoted text is left alone. `parameters` receives the number of placeholders.
std::string to_server_sql(const std::string& sql, int* parameters = nullptr);

// A CREATE TABLE, CREATE INDEX or CREATE TRIGGER of the SQLite layout for `engine`: for the server, the
// same columns and constraints with its types (identity ids, 64-bit integers and reals, text compared
// byte by byte, timestamps kept as UTC text); a trigger becomes a trigger function and its trigger.
std::vector<std::string> schema_statements(Engine engine, const std::string& sqlite_ddl);

// What a new server database needs before its tables: the version table and the helper functions the
// translated statements call.
std::vector<std::string> server_prelude();

// The schema version's read and write.
std::string read_version_sql(Engine engine);
std::string write_version_sql(Engine engine, int version);

// The statements with which a copy opens a write transaction that takes invoice numbers: SQLite's BEGIN
// IMMEDIATE (the file has one writer), or on the server a transaction holding the advisory lock that
// serialises number allocation and layout changes; other writes on the server lock only their records.
std::vector<std::string> begin_write_sql(Engine engine);
// On the server: takes that lock inside the open transaction without waiting; one row, 1 or 0.
std::string try_write_lock_sql();
// On the server: the same for the one invoice whose id is the parameter; held until the transaction ends.
std::string try_invoice_lock_sql();

// A condition that holds when the UTC timestamp text in `column` lies within the last `days` days.
std::string within_last_days_sql(Engine engine, const std::string& column, int days);

// The SQLite error text for a server error, so that failure texts read the same on both engines:
// "UNIQUE constraint failed: table.column", "CHECK constraint failed: <expression>", ...
// `sql_state` is the server's error code; `table`, `column`, `constraint` and `detail` its fields (for a
// missing table, `detail` is the primary message). Empty when SQLite has no words of its own for it.
std::string constraint_text(const std::string& sql_state, const std::string& table, const std::string& column,
                            const std::string& constraint, const std::string& detail);

} // namespace driver::dialect
