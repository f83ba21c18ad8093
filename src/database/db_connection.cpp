/*
 * Supplies the conversions and helpers that sit above the engine backends. A Column holds no data
 * and asks its statement on each call, while a Value owns what it read and converts it on demand,
 * so it outlives the statement. Both statement helpers on Database go through the same backend:
 * one turns a failure into false without spoiling an open server transaction, the other reads a
 * single result. The last function decides from the text of a location alone whether it means a
 * server or a file.
 */
#include "database/db_connection.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

namespace driver {

namespace {

// Reads the leading number and ignores what follows it: "12abc" gives 12, "12.9" gives 12 by way
// of the real branch, and "abc" gives 0.
int64_t text_to_int(const std::string& text) {
    int64_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // std::from_chars does not skip leading blanks itself, so they are passed over here.
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin)) != 0) {
        ++begin;
    }
    const auto [stop, ec] = std::from_chars(begin, end, value);
    if (ec == std::errc() && (stop == end || (*stop != '.' && *stop != 'e' && *stop != 'E'))) {
        return value;
    }
    // A number with a fraction or an exponent converts as SQLite converts a REAL: cut toward zero.
    double real = 0.0;
    const auto [real_stop, real_ec] = std::from_chars(begin, end, real);
    (void)real_stop;
    // When the text has no usable real value, the whole number found first still counts, and 0
    // stands for no number at all.
    if (real_ec != std::errc() || !std::isfinite(real)) {
        return ec == std::errc() ? value : 0;
    }
    return static_cast<int64_t>(real);
}

// Text that does not start with a number leaves the value at 0.0, and anything after the number is
// ignored.
double text_to_real(const std::string& text) {
    double value = 0.0;
    const char* begin = text.data();
    while (*begin != '\0' && std::isspace(static_cast<unsigned char>(*begin)) != 0) {
        ++begin;
    }
    std::from_chars(begin, text.data() + text.size(), value);
    return value;
}

// Without a precision, std::to_chars writes the shortest text that reads back as the same double,
// so 0.1 gives "0.1" and 2.0 gives "2". That fits well within 64 characters.
std::string real_to_text(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    return std::string(buffer, end);
}

} // namespace

bool Column::isNull() const {
    return m_statement->is_null(m_index);
}
bool Column::isInteger() const {
    return m_statement->is_integer(m_index);
}
bool Column::isFloat() const {
    return m_statement->is_float(m_index);
}
int64_t Column::getInt64() const {
    return m_statement->get_int64(m_index);
}
double Column::getDouble() const {
    return m_statement->get_double(m_index);
}
std::string Column::getString() const {
    return m_statement->get_string(m_index);
}

// A real is cut toward zero and null reads as 0, so a caller that must tell null from zero has to
// ask isNull() first.
int64_t Value::getInt64() const {
    if (const auto* i = std::get_if<int64_t>(&m_data)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&m_data)) {
        return static_cast<int64_t>(*d);
    }
    if (const auto* s = std::get_if<std::string>(&m_data)) {
        return text_to_int(*s);
    }
    return 0;
}

double Value::getDouble() const {
    if (const auto* i = std::get_if<int64_t>(&m_data)) {
        return static_cast<double>(*i);
    }
    if (const auto* d = std::get_if<double>(&m_data)) {
        return *d;
    }
    if (const auto* s = std::get_if<std::string>(&m_data)) {
        return text_to_real(*s);
    }
    return 0.0;
}

std::string Value::getString() const {
    if (const auto* i = std::get_if<int64_t>(&m_data)) {
        return std::to_string(*i);
    }
    if (const auto* d = std::get_if<double>(&m_data)) {
        return real_to_text(*d);
    }
    if (const auto* s = std::get_if<std::string>(&m_data)) {
        return *s;
    }
    return {};
}

bool Database::tryExec(const std::string& sql) {
    // PostgreSQL refuses further statements in a transaction after one fails, until a rollback.
    // The savepoint gives it a nearer point to return to; outside a transaction there is nothing
    // to protect.
    const bool guarded = is_server() && in_transaction();
    try {
        if (guarded) {
            exec("SAVEPOINT varnaby_try");
        }
        exec(sql);
        if (guarded) {
            exec("RELEASE SAVEPOINT varnaby_try");
        }
        return true;
    } catch (const Error& e) {
        // A lost connection has no savepoint left to return to, and false would read as an
        // ordinary failed statement, so the caller gets the exception.
        if (e.kind() == Error::Kind::ConnectionLost) {
            throw;
        }
        if (guarded) {
            // Rolling back to a savepoint keeps it defined, so it is released as well. An
            // exception from either statement leaves this function, since the handler below does
            // not cover this one.
            exec("ROLLBACK TO SAVEPOINT varnaby_try");
            exec("RELEASE SAVEPOINT varnaby_try");
        }
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

Value Database::execAndGet(const std::string& sql) {
    Statement st(*this, sql);
    if (!st.executeStep()) {
        throw std::runtime_error("the query returned no row: " + sql);
    }
    // The column reads through the statement, which ends with this function, so its content is
    // copied into a Value by type. Whatever is not null, integer or real is kept as text.
    const Column c = st.getColumn(0);
    if (c.isNull()) {
        return Value(std::monostate{});
    }
    if (c.isInteger()) {
        return Value(c.getInt64());
    }
    if (c.isFloat()) {
        return Value(c.getDouble());
    }
    return Value(c.getString());
}

bool is_server_location(const std::string& location) {
    // Read by hand rather than by pattern: every start asks, and compiling patterns costs more than opening
    // the file.
    auto starts_with_nocase = [&location](std::string_view prefix) {
        // Only the location's characters are lowered, so the prefix must be given in lower case.
        return location.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), location.begin(),
                          [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    };
    if (starts_with_nocase("postgres://") || starts_with_nocase("postgresql://")) {
        return true;
    }
    // libpq's key=value form starts with a keyword and an equals sign; a file path does not.
    auto blank = [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) != 0;
    };
    size_t i = 0;
    while (i < location.size() && blank(location[i])) {
        ++i;
    }
    const size_t keyword = i;
    while (i < location.size() &&
           (std::isalpha(static_cast<unsigned char>(location[i])) != 0 || location[i] == '_')) {
        ++i;
    }
    // A location that does not begin with a letter or underscore, such as "/srv/data.db" or an
    // empty one, has no keyword and counts as a file.
    if (i == keyword) {
        return false;
    }
    while (i < location.size() && blank(location[i])) {
        ++i;
    }
    // "host = db" stops at the equals sign and is a server; "data.db" stops at the dot and is a
    // file.
    return i < location.size() && location[i] == '=';
}

} // namespace driver
