#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Where a server database lives, part by part, as a person enters it and as it is shown: never with a
// password. An empty part is left to libpq's defaults (the local socket, port 5432, the login's name).
struct ServerAddress {
    std::string host;
    std::string port;
    std::string database;
    std::string user;
    std::string ssl_mode;
    // Every other parameter the address was given (target_session_attrs, connect_timeout, a hostaddr
    // beside a host name, application_name, ...), keyword and value as libpq read them, in libpq's order;
    // never a secret. Kept so that an address edited part by part loses nothing it does not show.
    std::vector<std::pair<std::string, std::string>> other = {};

    // libpq's URI form (postgresql://user@host:port/database?sslmode=...&other=...), every part
    // percent-encoded, so that no character typed into a part can end it early or add a part of its own.
    // A host and port list ("h1,h2", "5432,5433") goes as one encoded value, which libpq splits again.
    std::string to_url() const;

    // The parts of a libpq URI or key=value string, read by libpq itself; no value when libpq cannot read
    // it. A password in `location` is not kept.
    static std::optional<ServerAddress> parse(const std::string& location);
};
