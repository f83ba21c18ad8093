/*
 * Turns SQL written for SQLite into text a PostgreSQL server accepts, and turns the server's
 * constraint errors back into SQLite's wording. A statement goes through to_server_sql, where
 * upsert first reshapes an INSERT OR REPLACE and a Translator then swaps words and numbers the
 * parameters; schema_statements sends layout text down the same path after splitting triggers and
 * mapping column types. Translated text may call varnaby_int and varnaby_json_each, so the
 * statements of server_prelude have to run before it. Functions that take an Engine hand SQLite
 * its own form.
 */
#include "database/sql_dialect.h"

#include "database/models.h"

#include <cctype>
#include <map>
#include <regex>
#include <stdexcept>

namespace driver::dialect {

namespace {

// SQLite's CURRENT_TIMESTAMP: the statement's time in UTC as 'YYYY-MM-DD HH:MM:SS' text.
constexpr const char* UTC_NOW = "to_char(statement_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS')";

// The key an INSERT OR REPLACE replaces by, per table.
const std::map<std::string, std::string>& replace_keys() {
    // Looked up by the table name exactly as the statement spells it. upsert throws for a table
    // that is absent here, so a table newly written with INSERT OR REPLACE needs an entry.
    static const std::map<std::string, std::string> KEYS = {
        {"settings", "key"}, {"invoice_copies", "invoice_id"}, {"invoice_item_copies", "item_id"}};
    return KEYS;
}

// The cast matters: isalnum is undefined for a negative char, which a UTF-8 byte can be.
bool is_word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Comparing the lengths first is what keeps b[i] in range in the loop.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The index just past the ')' that closes the '(' at `open`, skipping quoted text; npos when unbalanced.
size_t closing_paren(const std::string& sql, size_t open) {
    int depth = 0;
    for (size_t i = open; i < sql.size(); ++i) {
        const char c = sql[i];
        // A doubled quote needs no case of its own: 'it''s' is skipped as two quoted runs side by
        // side. A parenthesis inside quotes never reaches the depth count.
        if (c == '\'' || c == '"') {
            const size_t end = sql.find(c, i + 1);
            if (end == std::string::npos) {
                return std::string::npos;
            }
            i = end;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return i + 1;
        }
    }
    return std::string::npos;
}

size_t skip_blanks(const std::string& sql, size_t at) {
    while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at])) != 0) {
        ++at;
    }
    return at;
}

// Returns `at` itself when no word starts there, so callers get an empty word for an operand such
// as `?` or `(`.
size_t word_end(const std::string& sql, size_t at) {
    while (at < sql.size() && is_word_char(sql[at])) {
        ++at;
    }
    return at;
}

// Rewrites words outside quoted text; `words` maps a word (compared without regard to case) to its
// replacement. `?` is numbered when `number` is set.
class Translator {
public:
    explicit Translator(const std::map<std::string, std::string>& words) : m_words(words) {}

    // One pass from left to right. Replacements go straight to the output and are not scanned
    // again, so a replacement may contain a word that is itself a key, as TEXT does in its own
    // entry.
    std::string run(const std::string& sql) {
        std::string out;
        out.reserve(sql.size() + 32);
        size_t i = 0;
        while (i < sql.size()) {
            const char c = sql[i];
            if (c == '\'' || c == '"') {
                size_t end = i + 1;
                while (end < sql.size()) {
                    if (sql[end] == c) {
                        // A doubled quote is part of the text, so 'it''s' is copied as one piece.
                        if (end + 1 < sql.size() && sql[end + 1] == c) {
                            end += 2;
                            continue;
                        }
                        break;
                    }
                    ++end;
                }
                // For text whose quote is never closed, `end` is already the size; the limit keeps
                // the step past the closing quote inside the string.
                end = std::min(end + 1, sql.size());
                out.append(sql, i, end - i);
                i = end;
            } else if (c == '$' && i + 1 < sql.size() &&
                       (sql[i + 1] == '$' || std::isalpha(static_cast<unsigned char>(sql[i + 1])) != 0)) {
                // A dollar-quoted body is already server text.
                const size_t tag_end = sql.find('$', i + 1);
                // The tag keeps both dollar signs, as in `$fn$`, and its twin is searched for
                // after the opening one. When either is missing, the rest of the text is copied
                // unchanged.
                const std::string tag = tag_end == std::string::npos ? "$" : sql.substr(i, tag_end - i + 1);
                const size_t close =
                    tag_end == std::string::npos ? std::string::npos : sql.find(tag, tag_end + 1);
                const size_t end = close == std::string::npos ? sql.size() : close + tag.size();
                out.append(sql, i, end - i);
                i = end;
            } else if (c == '?') {
                // Numbers start at $1 and follow the order of the marks. A `?` inside quotes was
                // already copied by the branches above and takes no number.
                out += "$" + std::to_string(++m_parameters);
                ++i;
            } else if (is_word_char(c) && (i == 0 || !is_word_char(sql[i - 1]))) {
                size_t end = i;
                while (end < sql.size() && is_word_char(sql[end])) {
                    ++end;
                }
                const std::string word = sql.substr(i, end - i);
                if (iequals(word, "CAST") && end < sql.size() && sql[end] == '(') {
                    const size_t close = closing_paren(sql, end);
                    if (close != std::string::npos) {
                        // closing_paren gives the index after ')', hence the 2 taken off. For
                        // `CAST(x AS INTEGER)` end is 4 and close is 18, so 12 characters from
                        // index 5 are taken: `x AS INTEGER`.
                        const std::string inner = sql.substr(end + 1, close - end - 2);
                        // The first group is greedy and the pattern ends at the end of the text,
                        // so it is the outermost AS INTEGER that is cut off; a cast nested inside
                        // stays in the group.
                        static const std::regex AS_INTEGER(R"(^([\s\S]*)\s+AS\s+INTEGER\s*$)",
                                                           std::regex::icase);
                        std::smatch m;
                        if (std::regex_match(inner, m, AS_INTEGER)) {
                            // Running the same object on the inner text keeps the parameter count
                            // going: `CAST(? AS INTEGER)` becomes `varnaby_int($1)` and the next
                            // mark is $2. A cast to another type falls through and is copied word
                            // by word.
                            out += "varnaby_int(" + run(m[1].str()) + ")";
                            i = close;
                            continue;
                        }
                    }
                }
                if (iequals(word, "IS")) {
                    // SQLite's IS / IS NOT compare any two values, NULL included.
                    const size_t after = skip_blanks(sql, end);
                    const size_t next_end = word_end(sql, after);
                    const bool negated =
                        iequals(std::string_view(sql).substr(after, next_end - after), "NOT");
                    const size_t operand = negated ? skip_blanks(sql, next_end) : after;
                    const std::string_view next =
                        std::string_view(sql).substr(operand, word_end(sql, operand) - operand);
                    // Before these words IS is copied as it stands, so `a IS NOT NULL` is
                    // unchanged. DISTINCT is listed because table layouts pass through two
                    // translators: the second must leave alone the IS NOT DISTINCT FROM that the
                    // first one wrote.
                    if (!iequals(next, "NULL") && !iequals(next, "TRUE") && !iequals(next, "FALSE") &&
                        !iequals(next, "NOT") && !iequals(next, "DISTINCT")) {
                        // The sense looks reversed but is not: `a IS ?` becomes `a IS NOT DISTINCT
                        // FROM $1`, and `a IS NOT ?` becomes `a IS DISTINCT FROM $1`. The scan
                        // resumes at the operand so that it is translated too.
                        out += negated ? "IS DISTINCT FROM " : "IS NOT DISTINCT FROM ";
                        i = operand;
                        continue;
                    }
                }
                std::string upper = word;
                for (char& ch : upper) {
                    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                }
                const auto found = m_words.find(upper);
                // A word without an entry is written in its own spelling; the upper-case copy
                // serves the lookup alone.
                out += found == m_words.end() ? word : found->second;
                i = end;
            } else {
                out += c;
                ++i;
            }
        }
        return out;
    }

    int parameters() const { return m_parameters; }

private:
    // Held by reference, so the map has to outlive the translator. Its keys must be in upper case,
    // or the lookup in run never finds them.
    const std::map<std::string, std::string>& m_words;
    // Counts over all run calls on this object, the nested ones included.
    int m_parameters = 0;
};

// ILIKE is used because SQLite's LIKE ignores the case of ASCII letters by default. string_agg has
// no default separator, so a query has to give GROUP_CONCAT both arguments.
const std::map<std::string, std::string>& statement_words() {
    static const std::map<std::string, std::string> WORDS = {{"CURRENT_TIMESTAMP", UTC_NOW},
                                                             {"LIKE", "ILIKE"},
                                                             {"GROUP_CONCAT", "string_agg"},
                                                             {"JSON_EACH", "varnaby_json_each"}};
    return WORDS;
}

// Collation "C" compares text byte by byte, as SQLite does by default. Dates and times stay text,
// which matches the text that UTC_NOW produces, and a BOOLEAN column holds whole numbers.
const std::map<std::string, std::string>& column_type_words() {
    static const std::map<std::string, std::string> WORDS = {
        {"INTEGER", "BIGINT"},          {"REAL", "DOUBLE PRECISION"},
        {"BOOLEAN", "BIGINT"},          {"TIMESTAMP", "TEXT COLLATE \"C\""},
        {"DATE", "TEXT COLLATE \"C\""}, {"TEXT", "TEXT COLLATE \"C\""}};
    return WORDS;
}

// INSERT OR REPLACE INTO t (cols) ... → INSERT INTO t (cols) ... ON CONFLICT (key) DO UPDATE SET ...
std::string upsert(const std::string& sql) {
    // Anchored at the start, so a statement that begins in another way is returned unchanged. The
    // column list runs to the first ')'.
    static const std::regex REPLACE(R"(^\s*INSERT\s+OR\s+REPLACE\s+INTO\s+(\w+)\s*\(([^)]*)\))",
                                    std::regex::icase);
    std::smatch m;
    if (!std::regex_search(sql, m, REPLACE)) {
        return sql;
    }
    const std::string table = m[1].str();
    const auto key = replace_keys().find(table);
    if (key == replace_keys().end()) {
        // Without a key there is no conflict target to write, so the call fails here and not on
        // the server.
        throw std::logic_error("no replace key is known for table " + table);
    }
    std::string assignments;
    static const std::regex COLUMN(R"(\w+)");
    const std::string columns = m[2].str();
    for (auto it = std::sregex_iterator(columns.begin(), columns.end(), COLUMN); it != std::sregex_iterator();
         ++it) {
        const std::string column = it->str();
        if (column == key->second) {
            continue;
        }
        assignments += (assignments.empty() ? "" : ", ") + column + " = EXCLUDED." + column;
    }
    // `INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)` gains `ON CONFLICT (key) DO
    // UPDATE SET value = EXCLUDED.value`. The clause goes at the very end, so the statement must
    // come without a closing semicolon. With the key as the sole column nothing is left to assign,
    // hence NOTHING.
    return "INSERT INTO " + table + " (" + columns + ")" + m.suffix().str() + " ON CONFLICT (" + key->second +
           ") DO " + (assignments.empty() ? "NOTHING" : "UPDATE SET " + assignments);
}

// What SQLite says of a failed column CHECK, by the name the server gives the constraint
// ("{table}_{column}_check"): the expression as the layout writes it.
const std::map<std::string, std::string>& check_expressions() {
    static const std::map<std::string, std::string> CHECKS = [] {
        std::map<std::string, std::string> checks;
        // Takes the first word of a line as the column and looks for CHECK on that same line.
        static const std::regex LINE(R"(^\s*(\w+)\s[^\n]*?CHECK\s*\()", std::regex::multiline);
        for (const auto& [table, ddl] : CREATE_TABLES_SQL) {
            for (auto it = std::sregex_iterator(ddl.begin(), ddl.end(), LINE); it != std::sregex_iterator();
                 ++it) {
                // The match ends with the opening parenthesis, so its last character is where
                // closing_paren starts. In a table `t`, the line `qty INTEGER CHECK (qty > 0)`
                // would be stored as `t_qty_check` with the text `qty > 0`.
                const size_t open = static_cast<size_t>(it->position(0) + it->length(0) - 1);
                const size_t close = closing_paren(ddl, open);
                if (close != std::string::npos) {
                    checks[table + "_" + (*it)[1].str() + "_check"] = ddl.substr(open + 1, close - open - 2);
                }
            }
        }
        return checks;
    }();
    return CHECKS;
}

} // namespace

// upsert has to come first, while the statement still starts as it was written; its result is then
// translated whole. Each call numbers its parameters from $1, and `parameters`, which may be null,
// receives how many there were.
std::string to_server_sql(const std::string& sql, int* parameters) {
    Translator translator(statement_words());
    std::string out = translator.run(upsert(sql));
    if (parameters != nullptr) {
        *parameters = translator.parameters();
    }
    return out;
}

// The statements are returned in the order they must run. On the server a trigger becomes two
// statements, while a table or anything else becomes one.
std::vector<std::string> schema_statements(Engine engine, const std::string& sqlite_ddl) {
    if (engine == Engine::SQLite) {
        return {sqlite_ddl};
    }
    // The groups are name, timing, event, table, condition and body. The body is greedy, so it
    // reaches to the last END.
    static const std::regex TRIGGER(
        R"(^\s*CREATE\s+TRIGGER\s+IF\s+NOT\s+EXISTS\s+(\w+)\s+(AFTER|BEFORE)\s+([\s\S]*?)\s+ON\s+(\w+)\s+WHEN\s+([\s\S]*?)\s+BEGIN\s+([\s\S]*)\s+END\s*$)",
        std::regex::icase);
    std::smatch m;
    if (std::regex_match(sqlite_ddl, m, TRIGGER)) {
        const std::string name = m[1].str();
        // Each statement of the body on its own: an INSERT OR REPLACE is known by how a statement starts.
        std::string body;
        const std::string statements = m[6].str();
        size_t start = 0;
        while (start < statements.size()) {
            size_t end = statements.find(';', start);
            if (end == std::string::npos) {
                end = statements.size();
            }
            const std::string statement = statements.substr(start, end - start);
            const size_t first = statement.find_first_not_of(" \n\t");
            // The piece after the last semicolon is usually blank and adds no statement.
            if (first != std::string::npos) {
                const size_t last = statement.find_last_not_of(" \n\t");
                body += to_server_sql(statement.substr(first, last - first + 1)) + "; ";
            }
            start = end + 1;
        }
        // The function comes first because the trigger refers to it by name. OR REPLACE lets both
        // be run again on a store that already has them, and the condition gets the parentheses
        // that PostgreSQL requires around WHEN.
        return {"CREATE OR REPLACE FUNCTION " + name +
                    "_fn() RETURNS trigger LANGUAGE plpgsql AS $fn$ BEGIN " + body + "RETURN NULL; END $fn$",
                "CREATE OR REPLACE TRIGGER " + name + " " + m[2].str() + " " + m[3].str() + " ON " +
                    m[4].str() + " FOR EACH ROW WHEN (" + to_server_sql(m[5].str()) + ") EXECUTE FUNCTION " +
                    name + "_fn()"};
    }
    static const std::regex CREATE_TABLE(R"(^\s*CREATE\s+TABLE)", std::regex::icase);
    // Type words are mapped only in a CREATE TABLE; other statements, such as an index, get the
    // ordinary translation.
    if (!std::regex_search(sqlite_ddl, CREATE_TABLE)) {
        return {to_server_sql(sqlite_ddl)};
    }
    static const std::regex IDENTITY(R"(INTEGER\s+PRIMARY\s+KEY\s+AUTOINCREMENT)", std::regex::icase);
    // The translator replaces single words, so the whole phrase is first folded into one.
    // Otherwise INTEGER would be mapped by itself and AUTOINCREMENT, which the server does not
    // know, would remain.
    const std::string marked = std::regex_replace(sqlite_ddl, IDENTITY, "VARNABY_IDENTITY");
    std::map<std::string, std::string> words = column_type_words();
    // BY DEFAULT still lets an INSERT supply its own id.
    words["VARNABY_IDENTITY"] = "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
    Translator types(words);
    return {to_server_sql(types.run(marked))};
}

// Every statement can be repeated on a store that already has these objects. The CHECK on id holds
// varnaby_schema to a single row. varnaby_int reads '12abc' as 12 and 'abc' as 0; its limit of 18
// digits keeps the cast within BIGINT, whose largest value has 19.
std::vector<std::string> server_prelude() {
    return {
        // Nothing but notices of what exists already would be said about the IF NOT EXISTS statements.
        "SET client_min_messages = warning",
        "CREATE TABLE IF NOT EXISTS varnaby_schema (id BIGINT PRIMARY KEY CHECK (id = 1), version BIGINT NOT "
        "NULL)",
        // SQLite's json_each over a list of ids, as the store uses it.
        "CREATE OR REPLACE FUNCTION varnaby_json_each(t TEXT) RETURNS TABLE (value BIGINT) LANGUAGE sql "
        "IMMUTABLE AS $fn$ SELECT e::BIGINT FROM json_array_elements_text(t::json) AS e $fn$",
        // SQLite's CAST(text AS INTEGER): the leading whole number, 0 when there is none.
        "CREATE OR REPLACE FUNCTION varnaby_int(t TEXT) RETURNS BIGINT LANGUAGE sql IMMUTABLE AS "
        "$fn$ SELECT COALESCE(substring(t FROM '^\\s*([+-]?[0-9]{1,18})')::BIGINT, 0) $fn$",
    };
}

// A store with no version row reads as 0, like a new SQLite file. The table itself must already
// exist, which server_prelude sees to.
std::string read_version_sql(Engine engine) {
    return engine == Engine::SQLite ? "PRAGMA user_version"
                                    : "SELECT COALESCE((SELECT version FROM varnaby_schema WHERE id = 1), 0)";
}

std::string write_version_sql(Engine engine, int version) {
    const std::string number = std::to_string(version);
    return engine == Engine::SQLite ? "PRAGMA user_version = " + number
                                    : "INSERT INTO varnaby_schema (id, version) VALUES (1, " + number +
                                          ") ON CONFLICT (id) DO UPDATE SET version = EXCLUDED.version";
}

// The advisory lock that serialises what must happen one at a time in a store (its schema): taking invoice
// numbers and changing the layout. Other writes lock only the records they write.
constexpr const char* WRITE_LOCK_KEY = "hashtext('varnaby ' || current_schema())";

// Run these in order on one connection: the lock belongs to the transaction that BEGIN opens and
// is released when that ends. The server call waits for the lock, whereas try_write_lock_sql
// answers at once.
std::vector<std::string> begin_write_sql(Engine engine) {
    if (engine == Engine::SQLite) {
        return {"BEGIN IMMEDIATE"};
    }
    return {"BEGIN", std::string("SELECT pg_advisory_xact_lock(") + WRITE_LOCK_KEY + ")"};
}

// Uses the same key as begin_write_sql, so the two exclude each other. It yields 1 when the lock
// was taken and 0 when another session holds it. Outside an open transaction the lock would end
// with the statement itself.
std::string try_write_lock_sql() {
    return std::string("SELECT CASE WHEN pg_try_advisory_xact_lock(") + WRITE_LOCK_KEY +
           ") THEN 1 ELSE 0 END";
}

// The two-key form has a lock space apart from the single-key write lock. mod brings the id into
// integer range: 2147483648 gives 1, so it shares a lock with id 1. The `?` still has to become $1
// through to_server_sql.
std::string try_invoice_lock_sql() {
    return "SELECT CASE WHEN pg_try_advisory_xact_lock(hashtext('varnaby invoice ' || current_schema()), "
           "mod(?::bigint, 2147483647)::integer) THEN 1 ELSE 0 END";
}

// Comparing text works on the server because this format, with its largest unit first, sorts in
// time order; the column must hold text of that form. `column` goes in as SQL, and `days` must not
// be negative, since the minus sign is already written.
std::string within_last_days_sql(Engine engine, const std::string& column, int days) {
    const std::string n = std::to_string(days);
    if (engine == Engine::SQLite) {
        return "datetime(" + column + ") >= datetime('now', '-" + n + " days')";
    }
    return column + " >= to_char(statement_timestamp() AT TIME ZONE 'UTC' - interval '" + n +
           " days', 'YYYY-MM-DD HH24:MI:SS')";
}

// Chooses by SQLSTATE and returns an empty string for a state it has no wording for.
std::string constraint_text(const std::string& sql_state, const std::string& table, const std::string& column,
                            const std::string& constraint, const std::string& detail) {
    if (sql_state == "23505") {
        // An index is reported by its name, the form SQLite uses for a unique index on an
        // expression.
        if (constraint.rfind("idx_", 0) == 0) {
            return "UNIQUE constraint failed: index '" + constraint + "'";
        }
        // For table `t`, the detail `Key (a, b)=(1, 2) already exists.` gives `UNIQUE constraint
        // failed: t.a, t.b`. Without such a detail just the table is named.
        static const std::regex KEY(R"(Key \(([^)]*)\)=)");
        std::smatch m;
        if (!std::regex_search(detail, m, KEY)) {
            return "UNIQUE constraint failed: " + table;
        }
        std::string text = "UNIQUE constraint failed: ";
        static const std::regex COLUMN(R"(\w+)");
        const std::string columns = m[1].str();
        bool first = true;
        for (auto it = std::sregex_iterator(columns.begin(), columns.end(), COLUMN);
             it != std::sregex_iterator(); ++it) {
            text += (first ? "" : ", ") + table + "." + it->str();
            first = false;
        }
        return text;
    }
    if (sql_state == "23514") {
        const auto found = check_expressions().find(constraint);
        // A constraint that was not found in the layout is reported by its own name.
        return "CHECK constraint failed: " +
               (found == check_expressions().end() ? constraint : found->second);
    }
    if (sql_state == "23502") {
        return "NOT NULL constraint failed: " + table + "." + column;
    }
    if (sql_state == "23503") {
        return "FOREIGN KEY constraint failed";
    }
    if (sql_state == "42P01") {
        // Relies on the English wording of the message; with any other text the search fails and
        // the empty result below is returned.
        static const std::regex RELATION("relation \"([^\"]*)\" does not exist");
        std::smatch m;
        if (std::regex_search(detail, m, RELATION)) {
            return "no such table: " + m[1].str();
        }
    }
    return {};
}

} // namespace driver::dialect
