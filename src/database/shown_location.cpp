#include "database/db_connection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

namespace driver {

namespace {

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Every keyword libpq itself hides when it shows an option ("*" display), plus the two it has today in
// case the library at hand is older: whatever a newer libpq learns to keep secret is hidden here too.
const std::set<std::string>& secret_keywords() {
    static const std::set<std::string> SECRETS = [] {
        std::set<std::string> secrets = {"password", "sslpassword"};
        if (PQconninfoOption* options = PQconndefaults()) {
            for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
                if (o->dispchar != nullptr && std::strchr(o->dispchar, '*') != nullptr) {
                    secrets.insert(lower(o->keyword));
                }
            }
            PQconninfoFree(options);
        }
        return secrets;
    }();
    return SECRETS;
}

bool is_secret(std::string_view keyword) {
    return secret_keywords().count(lower(keyword)) > 0;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A URI piece as libpq reads it: %XX decoded. A malformed escape is kept as written (libpq refuses the
// whole URI then, so nothing is sent anywhere).
std::string percent_decoded(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// postgresql://[user[:password]@]hosts[/database][?keyword=value&...]: the user information ends at the
// first '@' met before any '/', exactly where libpq looks for it, so a password holding '?', '#' or ':' is
// removed whole; every query parameter whose decoded keyword is a secret is dropped.
std::string shown_uri(const std::string& location) {
    const size_t scheme_end = location.find("://") + 3;
    std::string shown = location.substr(0, scheme_end);
    size_t rest = scheme_end;
    const size_t info_end = location.find_first_of("@/", scheme_end);
    if (info_end != std::string::npos && location[info_end] == '@') {
        const size_t colon = location.find(':', scheme_end);
        shown.append(location, scheme_end, std::min(colon, info_end) - scheme_end);
        shown += '@';
        rest = info_end + 1;
    }
    // The query starts at the first '?' outside an IPv6 address in brackets.
    size_t query = std::string::npos;
    bool in_brackets = false;
    for (size_t i = rest; i < location.size(); ++i) {
        if (location[i] == '[') {
            in_brackets = true;
        } else if (location[i] == ']') {
            in_brackets = false;
        } else if (location[i] == '?' && !in_brackets) {
            query = i;
            break;
        }
    }
    shown.append(location, rest, query == std::string::npos ? std::string::npos : query - rest);
    if (query == std::string::npos) {
        return shown;
    }
    std::string kept;
    size_t start = query + 1;
    while (start <= location.size()) {
        size_t end = location.find('&', start);
        if (end == std::string::npos) {
            end = location.size();
        }
        const std::string_view parameter(location.data() + start, end - start);
        const std::string_view keyword = parameter.substr(0, parameter.find('='));
        if (!parameter.empty() && !is_secret(percent_decoded(keyword))) {
            kept.append(kept.empty() ? "" : "&").append(parameter);
        }
        start = end + 1;
    }
    if (!kept.empty()) {
        shown.append("?").append(kept);
    }
    return shown;
}

// keyword = value pairs read as libpq reads them: a keyword runs to a blank or '='; a value is either
// quoted ('...', with \' and \\ inside) or runs to the next blank, a backslash taking the next character
// with it. Pairs with a secret keyword are dropped; the rest are kept as written, one blank apart. When
// the text cannot be read past some point (libpq refuses it then), the unreadable rest is not shown.
std::string shown_key_values(const std::string& location) {
    auto blank = [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) != 0;
    };
    std::vector<std::string_view> kept;
    size_t i = 0;
    const size_t n = location.size();
    while (true) {
        while (i < n && blank(location[i])) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        const size_t pair_start = i;
        while (i < n && location[i] != '=' && !blank(location[i])) {
            ++i;
        }
        const std::string_view keyword(location.data() + pair_start, i - pair_start);
        while (i < n && blank(location[i])) {
            ++i;
        }
        if (i >= n || location[i] != '=') {
            break;
        }
        ++i;
        while (i < n && blank(location[i])) {
            ++i;
        }
        bool complete = true;
        if (i < n && location[i] == '\'') {
            ++i;
            complete = false;
            while (i < n) {
                if (location[i] == '\\') {
                    i += 2;
                } else if (location[i] == '\'') {
                    ++i;
                    complete = true;
                    break;
                } else {
                    ++i;
                }
            }
        } else {
            while (i < n && !blank(location[i])) {
                i += location[i] == '\\' ? 2 : 1;
            }
        }
        i = std::min(i, n);
        if (!complete) {
            break;
        }
        if (!is_secret(keyword)) {
            kept.emplace_back(location.data() + pair_start, i - pair_start);
        }
    }
    std::string shown;
    for (const std::string_view pair : kept) {
        shown.append(shown.empty() ? "" : " ").append(pair);
    }
    return shown;
}

} // namespace

std::string display_location(const std::string& location) {
    if (!is_server_location(location)) {
        return location;
    }
    // is_server_location takes a URI only by its scheme at the very start; anything else is key=value.
    const std::string head = lower(location.substr(0, location.find("://") + 3));
    if (location.find("://") != std::string::npos && (head == "postgres://" || head == "postgresql://")) {
        return shown_uri(location);
    }
    return shown_key_values(location);
}

} // namespace driver
