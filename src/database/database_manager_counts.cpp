/*
 * Counts the active clients, billing codes, locations and billing entities in one statement, and
 * turns a failure into a StoreError.
 */
#include "database/database_manager.h"

#include "core/errors.h"
#include "database/sql_support.h"

#include <string>

ReferenceCounts DatabaseManager::count_active_references() {
    try {
        // With no outer FROM this yields exactly one row, even over empty tables, where each count
        // is 0; a row whose active is NULL is not counted.
        driver::Statement st(sql::open(m_db), "SELECT (SELECT COUNT(*) FROM clients WHERE active = 1), "
                                              "(SELECT COUNT(*) FROM billing_codes WHERE active = 1), "
                                              "(SELECT COUNT(*) FROM locations WHERE active = 1), "
                                              "(SELECT COUNT(*) FROM billing_entities WHERE active = 1)");
        ReferenceCounts counts;
        if (st.executeStep()) {
            // Columns are read by position, so these follow the order of the subqueries.
            counts.clients = st.getColumn(0).getInt64();
            counts.billing_codes = st.getColumn(1).getInt64();
            counts.locations = st.getColumn(2).getInt64();
            counts.billing_entities = st.getColumn(3).getInt64();
        }
        return counts;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to count records: ") + e.what());
    }
}
