#include "database/database_manager.h"
#include "database/models.h"
#include "database/sql_dialect.h"
#include "database/sql_support.h"

#include <map>
#include <string>
#include <vector>

// Version 8 to 9: the step to version 2 moved, with each "Status changed to ..." line, the user's own
// lines that followed it into that change's note. Those changes are the ones with neither a previous
// status nor a user (no other write leaves both unknown); their note's first line is the status line's own
// text, and every line after it goes back to the end of the invoice's notes, in the order they had.
void DatabaseManager::_migrate_to_version_9() {
    driver::Database& db = *m_db;
    sql::WriteTransaction tx(db);
    struct Returned {
        int64_t history_id;
        std::string own_note;
    };
    std::vector<Returned> trimmed;
    std::map<int64_t, std::string> returned_lines; // invoice → lines to give back, in order
    {
        driver::Statement st(db, "SELECT id, invoice_id, note FROM status_history WHERE from_status IS NULL "
                                 "AND user_id IS NULL AND note LIKE ? ORDER BY invoice_id, id");
        st.bind(1, "%\n%");
        while (st.executeStep()) {
            const std::string note = st.getColumn(2).getString();
            const size_t line_end = note.find('\n');
            const std::string rest = note.substr(line_end + 1);
            if (rest.empty()) {
                continue;
            }
            trimmed.push_back({st.getColumn(0).getInt64(), note.substr(0, line_end)});
            std::string& lines = returned_lines[st.getColumn(1).getInt64()];
            lines += (lines.empty() ? "" : "\n") + rest;
        }
    }
    driver::Statement trim(db, "UPDATE status_history SET note = NULLIF(?, '') WHERE id = ?");
    for (const Returned& change : trimmed) {
        trim.bind(1, change.own_note);
        trim.bind(2, change.history_id);
        trim.exec();
        trim.reset();
    }
    for (const auto& [invoice_id, lines] : returned_lines) {
        std::string notes;
        {
            driver::Statement read(db, "SELECT COALESCE(notes, '') FROM invoices WHERE id = ?");
            read.bind(1, invoice_id);
            if (!read.executeStep()) {
                continue; // the history of an invoice deleted before its references were kept
            }
            notes = read.getColumn(0).getString();
        }
        driver::Statement write(db, "UPDATE invoices SET notes = ? WHERE id = ?");
        write.bind(1, notes.empty() ? lines : notes + "\n" + lines);
        write.bind(2, invoice_id);
        write.exec();
    }
    db.exec(driver::dialect::write_version_sql(db.engine(), 9));
    tx.commit();
}
