#include "database/sql_support.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace sql {

WriteTransaction::WriteTransaction(SQLite::Database& db)
    : m_db(db), m_nested(sqlite3_get_autocommit(db.getHandle()) == 0) {
    m_db.exec(m_nested ? "SAVEPOINT varnaby_nested" : "BEGIN IMMEDIATE");
}

WriteTransaction::~WriteTransaction() {
    if (m_finished) {
        return;
    }
    if (!m_nested) {
        rollback_if_open(m_db);
    } else if (sqlite3_get_autocommit(m_db.getHandle()) == 0) {
        // Undoes this part only; the enclosing transaction decides about the rest.
        m_db.tryExec("ROLLBACK TO varnaby_nested");
        m_db.tryExec("RELEASE varnaby_nested");
    }
}

void WriteTransaction::commit() {
    if (sqlite3_get_autocommit(m_db.getHandle()) != 0) {
        m_finished = true;
        throw std::runtime_error("the transaction was rolled back by the database");
    }
    m_db.exec(m_nested ? "RELEASE varnaby_nested" : "COMMIT");
    m_finished = true;
}

void rollback_if_open(SQLite::Database& db) noexcept {
    // After disk full or an I/O error SQLite may have rolled back on its own; a ROLLBACK then would
    // fail, and any further statement would run outside a transaction.
    if (sqlite3_get_autocommit(db.getHandle()) == 0) {
        db.tryExec("ROLLBACK");
    }
}

bool is_constraint_error(const std::exception& e) {
    const auto* sqlite_error = dynamic_cast<const SQLite::Exception*>(&e);
    return sqlite_error != nullptr && sqlite_error->getErrorCode() == SQLITE_CONSTRAINT;
}

std::string quoted_list(const std::vector<std::string>& values) {
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += "'" + values[i] + "'";
    }
    return text + "]";
}

void require_finite(double value, const char* field) {
    if (!std::isfinite(value)) {
        throw std::invalid_argument(std::string(field) + " must be a finite number");
    }
}

std::optional<int64_t> parse_whole_number(std::string_view text) {
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace sql
