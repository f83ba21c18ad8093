/*
 * Merges two ways of noticing other connections' commits into one StoreChanges: named notes from a
 * listener on a server, a compared counter on a file. watch() ties the feed to the store's present
 * connection and sets at most one of m_listener and m_version, and poll() picks its branch by
 * whether a listener exists. poll() compares the connection's address first, so a listener made
 * for an earlier connection is replaced before it is read.
 */
#include "database/change_feed.h"

#include "database/database_manager.h"
#include "database/db_connection.h"

#include <exception>
#include <utility>

// Counts add up per area and unknown stays set once either side has it: Invoices 2 plus Invoices 1
// and Clients 1 gives Invoices 3, Clients 1.
void StoreChanges::add(const StoreChanges& more) {
    unknown = unknown || more.unknown;
    for (const auto& [area, count] : more.areas) {
        areas[area] += count;
    }
}

std::optional<ChangeArea> change_area(const std::string& name) {
    static const std::pair<const char*, ChangeArea> NAMES[] = {
        {"invoices", ChangeArea::Invoices},
        {"clients", ChangeArea::Clients},
        {"billing_codes", ChangeArea::BillingCodes},
        {"locations", ChangeArea::Locations},
        {"billing_entities", ChangeArea::BillingEntities},
        {"users", ChangeArea::Users},
        {"settings", ChangeArea::Settings},
    };
    for (const auto& [text, area] : NAMES) {
        if (name == text) {
            return area;
        }
    }
    return std::nullopt;
}

ChangeFeed::ChangeFeed(DatabaseManager& store) : m_store(store) {
    watch();
}

void ChangeFeed::watch() {
    // Cleared before the open check, so after a closed store the null m_connection makes the next
    // poll() on an open one watch again.
    m_listener.reset();
    m_version.reset();
    m_connection = nullptr;
    if (!m_store.is_open()) {
        return;
    }
    driver::Database& db = m_store.database();
    m_connection = &db;
    if (db.is_server()) {
        m_listener = db.listen();
    } else {
        m_version = data_version();
    }
}

// Defined here because unique_ptr needs the complete ChangeListener to delete it, and the header
// only declares that class.
ChangeFeed::~ChangeFeed() = default;

int ChangeFeed::socket() const {
    return m_listener ? m_listener->socket() : -1;
}

std::optional<int64_t> ChangeFeed::data_version() {
    try {
        return m_store.database().execAndGet("PRAGMA data_version").getInt64();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

StoreChanges ChangeFeed::poll() {
    StoreChanges changes;
    if (!m_store.is_open()) {
        return changes;
    }
    driver::Database& db = m_store.database();
    if (&db != m_connection) {
        // Another connection (a restored file, a server reached again): what it holds is news.
        watch();
        changes.unknown = true;
        return changes;
    }
    if (m_listener) {
        const driver::ChangeNotes notes = m_listener->take();
        changes.unknown = notes.missed;
        for (const auto& [name, count] : notes.areas) {
            if (const std::optional<ChangeArea> area = change_area(name)) {
                changes.areas[*area] += count;
            } else {
                // With unknown set, touches() is true for every area, so a name that maps to none
                // still counts as a change.
                changes.unknown = true;
            }
        }
        return changes;
    }
    // The counter moves only when another connection commits, never for this one's own writes; it is
    // read on the store's own connection for that reason.
    const std::optional<int64_t> version = data_version();
    if (version && m_version && *version != *m_version) {
        changes.unknown = true;
    }
    // A failed read keeps the old baseline: with 5 stored, a failure and then 7 still reports the
    // change once, and 7 becomes the new baseline.
    if (version) {
        m_version = version;
    }
    return changes;
}
