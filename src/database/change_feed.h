#pragma once

// What other copies of the program committed to the shared database since the last look, so that open
// lists can follow without a click. On a server every committed write sends a note (LISTEN/NOTIFY) that
// names what it wrote; a shared file tells only that another connection committed (PRAGMA data_version).
// A copy's own writes are never reported.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class DatabaseManager;
namespace driver {
class ChangeListener;
}

enum class ChangeArea { Invoices, Clients, BillingCodes, Locations, BillingEntities, Users, Settings };

struct StoreChanges {
    // The records other copies wrote, by area (an invoice's lines, status and payments count as the
    // invoice).
    std::map<ChangeArea, int64_t> areas;
    // Something was committed, but not what: a shared file, or notes missed while the server was away.
    bool unknown = false;

    bool any() const { return unknown || !areas.empty(); }
    // Whether `area` may have changed: named in the notes, or anything may have.
    bool touches(ChangeArea area) const { return unknown || areas.count(area) > 0; }
    void add(const StoreChanges& more);
};

// Watches one store. Polling is cheap (one pragma, or reading what a socket already holds) and never
// throws: a failed look reports nothing and the next one tries again.
class ChangeFeed {
public:
    // `store` must outlive the feed; a store that reconnects (a restore) is followed.
    explicit ChangeFeed(DatabaseManager& store);
    ~ChangeFeed();
    ChangeFeed(const ChangeFeed&) = delete;
    ChangeFeed& operator=(const ChangeFeed&) = delete;

    // The server socket that becomes readable when a note arrives; -1 for a file (poll on a timer).
    int socket() const;
    // What other copies committed since the last call (or since the feed was made).
    StoreChanges poll();

private:
    // Starts watching the store's present connection.
    void watch();
    // The file's counter now; no value when it cannot be read.
    std::optional<int64_t> data_version();

    DatabaseManager& m_store;
    std::unique_ptr<driver::ChangeListener> m_listener;
    const void* m_connection = nullptr;
    std::optional<int64_t> m_version;
};

// The area of a server note's name ("invoices", "clients", ...); no value for a name this copy does not
// know (a newer copy's).
std::optional<ChangeArea> change_area(const std::string& name);
