#include "database/db_connection.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <regex>

namespace driver {

namespace {

int64_t text_to_int(const std::string& text) {
    int64_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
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
    if (real_ec != std::errc() || !std::isfinite(real)) {
        return ec == std::errc() ? value : 0;
    }
    return static_cast<int64_t>(real);
}

double text_to_real(const std::string& text) {
    double value = 0.0;
    const char* begin = text.data();
    while (*begin != '\0' && std::isspace(static_cast<unsigned char>(*begin)) != 0) {
        ++begin;
    }
    std::from_chars(begin, text.data() + text.size(), value);
    return value;
}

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
        if (e.kind() == Error::Kind::ConnectionLost) {
            throw;
        }
        if (guarded) {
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
    static const std::regex URI("^postgres(ql)?://", std::regex::icase);
    // libpq's key=value form starts with a keyword and an equals sign; a file path does not.
    static const std::regex KEY_VALUE(R"(^\s*[A-Za-z_]+\s*=)");
    return std::regex_search(location, URI) || std::regex_search(location, KEY_VALUE);
}

std::string display_location(const std::string& location) {
    static const std::regex URI_PASSWORD(R"(^(postgres(?:ql)?://[^:/@?#]*):[^@/?#]*@)", std::regex::icase);
    static const std::regex QUERY_PASSWORD(R"(([?&])password=[^&#]*&?)", std::regex::icase);
    static const std::regex KV_PASSWORD(R"((^|\s)password\s*=\s*('([^'\\]|\\.)*'|\S*))", std::regex::icase);
    if (!is_server_location(location)) {
        return location;
    }
    std::string shown = std::regex_replace(location, URI_PASSWORD, "$1@");
    shown = std::regex_replace(shown, QUERY_PASSWORD, "$1");
    if (!shown.empty() && (shown.back() == '?' || shown.back() == '&')) {
        shown.pop_back();
    }
    shown = std::regex_replace(shown, KV_PASSWORD, "$1");
    // Collapse the blanks a removed key=value leaves.
    shown = std::regex_replace(shown, std::regex(R"(\s{2,})"), " ");
    while (!shown.empty() && std::isspace(static_cast<unsigned char>(shown.back())) != 0) {
        shown.pop_back();
    }
    while (!shown.empty() && std::isspace(static_cast<unsigned char>(shown.front())) != 0) {
        shown.erase(shown.begin());
    }
    return shown;
}

} // namespace driver
