/*
 * Remembers the result of a keyed write, so that the same write sent again gets the first answer
 * instead of running twice. record_payment looks the key up inside its write transaction before
 * its checks, and records the key with the new payment id before committing. An empty key opts out
 * of both steps.
 */
#include "database/database_manager.h"
#include "database/models.h"
#include "database/sql_dialect.h"
#include "database/sql_support.h"

#include <string>

std::optional<DatabaseManager::AppliedOperation> DatabaseManager::_applied_operation(const std::string& key) {
    if (key.empty()) {
        return std::nullopt;
    }
    driver::Statement st(sql::open(m_db),
                         "SELECT invoice_id, result FROM applied_operations WHERE operation_key = ?");
    st.bind(1, key);
    if (!st.executeStep()) {
        return std::nullopt;
    }
    // A NULL result reads as an empty string, so a caller that parses a number must have recorded
    // one.
    return AppliedOperation{sql::opt_int(st.getColumn(0)), sql::opt_text(st.getColumn(1)).value_or("")};
}

void DatabaseManager::_record_operation(const std::string& key, const char* kind,
                                        std::optional<int64_t> invoice_id, const std::string& result) {
    if (key.empty()) {
        return;
    }
    driver::Statement st(sql::open(m_db),
                         "INSERT INTO applied_operations (operation_key, kind, invoice_id, result) "
                         "VALUES (?, ?, ?, ?)");
    st.bind(1, key);
    st.bind(2, kind);
    if (invoice_id) {
        st.bind(3, *invoice_id);
    } else {
        st.bind(3);
    }
    st.bind(4, result);
    st.exec();
    // The table stays as small as a few days of writes.
    driver::Database& db = sql::open(m_db);
    // Pruning runs with each keyed write; a key resent after its row is gone counts as new.
    db.exec("DELETE FROM applied_operations WHERE NOT (" +
            driver::dialect::within_last_days_sql(db.engine(), "applied_at", OPERATION_KEY_DAYS) + ")");
}

// Version 7 to 8: the keys of applied writes, so that a write sent again is recognised.
void DatabaseManager::_migrate_to_version_8() {
    driver::Database& db = *m_db;
    sql::WriteTransaction tx(db, true);
    for (const auto& [table, statement] : CREATE_TABLES_SQL) {
        if (table == "applied_operations") {
            for (const auto& step : driver::dialect::schema_statements(db.engine(), statement)) {
                db.exec(step);
            }
        }
    }
    // Written before the commit, so a step that throws earlier leaves the old version number.
    db.exec(driver::dialect::write_version_sql(db.engine(), 8));
    tx.commit();
}
