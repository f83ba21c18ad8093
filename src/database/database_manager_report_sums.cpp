#include "database/database_manager.h"
#include "database/models.h"
#include "database/sql_dialect.h"
#include "database/sql_support.h"

#include <string>

// Version 6 to 7: the report sums, filled from every stored invoice and line, with the triggers that keep
// them from now on, in one transaction with the new version number.
void DatabaseManager::_migrate_to_version_7() {
    driver::Database& db = *m_db;
    sql::WriteTransaction tx(db, true);
    for (const auto& [table, statement] : CREATE_TABLES_SQL) {
        if (table == "report_sums") {
            for (const auto& step : driver::dialect::schema_statements(db.engine(), statement)) {
                db.exec(step);
            }
        }
    }
    // A file of the earlier layout may hold the table already (made empty by a newer program's table list);
    // its rows are made here, from the lines.
    db.exec("DELETE FROM report_sums");
    for (const auto& trigger : CREATE_TRIGGERS_SQL) {
        if (trigger.find(" report_sums_on_") == std::string::npos) {
            continue;
        }
        for (const auto& step : driver::dialect::schema_statements(db.engine(), trigger)) {
            db.exec(step);
        }
    }
    size_t start = 0;
    while (start < FILL_REPORT_SUMS_SQL.size()) {
        size_t end = FILL_REPORT_SUMS_SQL.find("; ", start);
        if (end == std::string::npos) {
            end = FILL_REPORT_SUMS_SQL.size();
        }
        if (end > start) {
            db.exec(FILL_REPORT_SUMS_SQL.substr(start, end - start));
        }
        start = end + 2;
    }
    db.exec(driver::dialect::write_version_sql(db.engine(), 7));
    tx.commit();
}
