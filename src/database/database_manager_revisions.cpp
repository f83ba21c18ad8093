#include "database/database_manager.h"
#include "database/sql_dialect.h"
#include "database/sql_support.h"

#include <string>

namespace {

// Works on both engines: a statement that returns no row still names its columns.
bool column_exists(driver::Database& db, const std::string& table, const std::string& column) {
    driver::Statement st(db, "SELECT * FROM " + table + " WHERE 1 = 0");
    st.executeStep();
    for (int i = 0; i < st.getColumnCount(); ++i) {
        if (st.getColumnName(i) == column) {
            return true;
        }
    }
    return false;
}

} // namespace

// Version 5 to 6: every record a screen edits carries a revision, raised by each write, so that a write
// made against what someone read earlier can be refused; invoices name who created and last changed them.
void DatabaseManager::_migrate_to_version_6() {
    driver::Database& db = *m_db;
    sql::WriteTransaction tx(db);
    for (const char* table :
         {"users", "clients", "billing_codes", "locations", "billing_entities", "invoices"}) {
        if (!column_exists(db, table, "revision")) {
            db.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN revision INTEGER NOT NULL DEFAULT 1");
        }
    }
    // Who made the invoices written before is not known: the columns stay empty for them.
    for (const char* column : {"created_by_user_id", "changed_by_user_id"}) {
        if (!column_exists(db, "invoices", column)) {
            db.exec(std::string("ALTER TABLE invoices ADD COLUMN ") + column +
                    " INTEGER REFERENCES users (id) ON DELETE SET NULL");
        }
    }
    db.exec(driver::dialect::write_version_sql(db.engine(), 6));
    tx.commit();
}
