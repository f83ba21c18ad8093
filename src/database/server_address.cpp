#include "database/server_address.h"

#include <libpq-fe.h>

#include <cstring>

namespace {

// RFC 3986's unreserved characters pass; every other byte (UTF-8 included) becomes %XX, which libpq decodes
// back in every part of a URI.
std::string percent_encoded(const std::string& text) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += HEX[byte >> 4];
            encoded += HEX[byte & 0x0F];
        }
    }
    return encoded;
}

} // namespace

std::string ServerAddress::to_url() const {
    std::string url = "postgresql://";
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about "text" + std::string.
    if (!user.empty()) {
        url.append(percent_encoded(user)).append("@");
    }
    url.append(percent_encoded(host));
    if (!port.empty()) {
        url.append(":").append(percent_encoded(port));
    }
    url.append("/").append(percent_encoded(database));
    char separator = '?';
    if (!ssl_mode.empty()) {
        url.append(1, separator).append("sslmode=").append(percent_encoded(ssl_mode));
        separator = '&';
    }
    for (const auto& [keyword, value] : other) {
        url.append(1, separator).append(percent_encoded(keyword)).append("=").append(percent_encoded(value));
        separator = '&';
    }
    return url;
}

std::optional<ServerAddress> ServerAddress::parse(const std::string& location) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.c_str(), &error);
    if (options == nullptr) {
        PQfreemem(error);
        return std::nullopt;
    }
    ServerAddress address;
    const struct {
        const char* keyword;
        std::string ServerAddress::*part;
    } PARTS[] = {
        {"host", &ServerAddress::host}, {"hostaddr", nullptr},
        {"port", &ServerAddress::port}, {"dbname", &ServerAddress::database},
        {"user", &ServerAddress::user}, {"sslmode", &ServerAddress::ssl_mode},
    };
    std::string host_address;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val == nullptr) {
            continue;
        }
        bool known = false;
        for (const auto& part : PARTS) {
            if (std::strcmp(option->keyword, part.keyword) == 0) {
                (part.part == nullptr ? host_address : address.*part.part) = option->val;
                known = true;
            }
        }
        // libpq marks its secrets for hiding ("*"); those are never kept.
        const bool secret = option->dispchar != nullptr && std::strchr(option->dispchar, '*') != nullptr;
        if (!known && !secret) {
            address.other.emplace_back(option->keyword, option->val);
        }
    }
    PQconninfoFree(options);
    // Several hosts without ports give a port list of commas alone: no port was named.
    if (address.port.find_first_not_of(',') == std::string::npos) {
        address.port.clear();
    }
    // A numeric address given on its own is where the connection goes; beside a host name it is kept as
    // it was given (the name then serves the certificate check and ~/.pgpass).
    if (address.host.empty()) {
        address.host = host_address;
    } else if (!host_address.empty()) {
        address.other.insert(address.other.begin(), {"hostaddr", host_address});
    }
    return address;
}
