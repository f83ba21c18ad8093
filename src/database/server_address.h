#pragma once

#include <optional>
#include <string>

// Where a server database lives, part by part, as a person enters it and as it is shown: never with a
// password. An empty part is left to libpq's defaults (the local socket, port 5432, the login's name).
struct ServerAddress {
    std::string host;
    std::string port;
    std::string database;
    std::string user;
    std::string ssl_mode;

    // libpq's URI form (postgresql://user@host:port/database?sslmode=...), every part percent-encoded, so
    // that no character typed into a part can end it early or add a part of its own.
    std::string to_url() const;

    // The parts of a libpq URI or key=value string, read by libpq itself; no value when libpq cannot read
    // it. A password in `location` is not kept.
    static std::optional<ServerAddress> parse(const std::string& location);
};
