#include "database/database_manager.h"

#include "core/errors.h"
#include "core/invoice_display.h"
#include "database/sql_dialect.h"
#include "database/sql_support.h"

#include <string>

namespace {

// Raises the revision when it is the expected one (0: any), in one statement, so that the check and the
// write cannot be split by another writer. Parameters: id, expected, expected; the invoice's also the
// current user first.
constexpr const char* CLAIM_INVOICE_SQL =
    "UPDATE invoices SET revision = revision + 1, "
    "changed_by_user_id = (SELECT u.id FROM users u WHERE u.id = ?), updated_at = CURRENT_TIMESTAMP "
    "WHERE id = ? AND (? = 0 OR revision = ?)";

// Who changed an invoice last and when, for the refusal's text.
constexpr const char* LAST_CHANGE_SQL = "SELECT i.invoice_number, u.name, i.updated_at FROM invoices i "
                                        "LEFT JOIN users u ON u.id = i.changed_by_user_id WHERE i.id = ?";

// Fixed statements per table: the table picks one, nothing is spliced.
struct RecordSql {
    const char* kind; // as the managers name a record
    const char* claim;
    const char* name; // the record's name by id
};

const RecordSql USER_SQL = {
    "User", "UPDATE users SET revision = revision + 1 WHERE id = ? AND (? = 0 OR revision = ?)",
    "SELECT name FROM users WHERE id = ?"};
const RecordSql CLIENT_SQL = {
    "Client", "UPDATE clients SET revision = revision + 1 WHERE id = ? AND (? = 0 OR revision = ?)",
    "SELECT name FROM clients WHERE id = ?"};
const RecordSql CODE_SQL = {
    "Billing Code",
    "UPDATE billing_codes SET revision = revision + 1 WHERE id = ? AND (? = 0 OR revision = ?)",
    "SELECT code FROM billing_codes WHERE id = ?"};
const RecordSql LOCATION_SQL = {
    "Location", "UPDATE locations SET revision = revision + 1 WHERE id = ? AND (? = 0 OR revision = ?)",
    "SELECT city FROM locations WHERE id = ?"};
const RecordSql ENTITY_SQL = {
    "Billing Entity",
    "UPDATE billing_entities SET revision = revision + 1 WHERE id = ? AND (? = 0 OR revision = ?)",
    "SELECT name FROM billing_entities WHERE id = ?"};

} // namespace

DatabaseManager::Claim DatabaseManager::_claim_invoice(int64_t invoice_id,
                                                       std::optional<int64_t> expected_revision) {
    const int64_t user = get_current_user_id().value_or(0);
    driver::Database& db = sql::open(m_db);
    sql::lock_invoice(db, invoice_id);
    driver::Statement claim(db, CLAIM_INVOICE_SQL);
    claim.bind(1, user);
    claim.bind(2, invoice_id);
    claim.bind(3, expected_revision.value_or(0));
    claim.bind(4, expected_revision.value_or(0));
    if (claim.exec() > 0) {
        return Claim::Taken;
    }
    driver::Statement exists(db, "SELECT 1 FROM invoices WHERE id = ?");
    exists.bind(1, invoice_id);
    return exists.executeStep() ? Claim::Stale : Claim::Missing;
}

bool DatabaseManager::_claim_invoice_for_write(int64_t invoice_id, std::optional<int64_t> expected_revision) {
    const Claim claim = _claim_invoice(invoice_id, expected_revision);
    if (claim != Claim::Stale) {
        return claim == Claim::Taken;
    }
    _throw_stale_invoice(invoice_id);
}

bool DatabaseManager::check_invoice_revision(int64_t invoice_id, int64_t revision) {
    std::optional<int64_t> stored;
    try {
        driver::Statement st(sql::open(m_db), "SELECT revision FROM invoices WHERE id = ?");
        st.bind(1, invoice_id);
        if (st.executeStep()) {
            stored = st.getColumn(0).getInt64();
        }
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to get invoice: ") + e.what());
    }
    if (!stored) {
        return false;
    }
    if (*stored != revision) {
        _throw_stale_invoice(invoice_id);
    }
    return true;
}

void DatabaseManager::_throw_stale_invoice(int64_t invoice_id) {
    driver::Statement last(sql::open(m_db), LAST_CHANGE_SQL);
    last.bind(1, invoice_id);
    last.executeStep();
    const std::string number = last.getColumn(0).getString();
    const std::string user = last.getColumn(1).isNull() ? "another user" : last.getColumn(1).getString();
    const std::string when = last.getColumn(2).isNull() ? "" : last.getColumn(2).getString();
    throw StaleWrite("Invoice " + number + " was changed by " + user + " at " + core::change_time_text(when) +
                     " since you opened it. Reload it and apply your change again.");
}

bool DatabaseManager::_claim_record(RecordTable table, int64_t id, std::optional<int64_t> expected_revision) {
    const RecordSql* text = &ENTITY_SQL;
    switch (table) {
    case RecordTable::User:
        text = &USER_SQL;
        break;
    case RecordTable::Client:
        text = &CLIENT_SQL;
        break;
    case RecordTable::BillingCode:
        text = &CODE_SQL;
        break;
    case RecordTable::Location:
        text = &LOCATION_SQL;
        break;
    case RecordTable::BillingEntity:
        break;
    }
    driver::Database& db = sql::open(m_db);
    driver::Statement claim(db, text->claim);
    claim.bind(1, id);
    claim.bind(2, expected_revision.value_or(0));
    claim.bind(3, expected_revision.value_or(0));
    if (claim.exec() > 0) {
        return true;
    }
    driver::Statement name(db, text->name);
    name.bind(1, id);
    if (!name.executeStep()) {
        return false;
    }
    throw StaleWrite(std::string(text->kind) + " '" + name.getColumn(0).getString() +
                     "' was changed by another user since you opened it. Reload and try again.");
}

// Version 5 to 6: every record a screen edits carries a revision, raised by each write, so that a write
// made against what someone read earlier can be refused; invoices name who created and last changed them.
void DatabaseManager::_migrate_to_version_6() {
    driver::Database& db = *m_db;
    sql::WriteTransaction tx(db, true);
    for (const char* table :
         {"users", "clients", "billing_codes", "locations", "billing_entities", "invoices"}) {
        if (!sql::column_exists(db, table, "revision")) {
            db.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN revision INTEGER NOT NULL DEFAULT 1");
        }
    }
    // Who made the invoices written before is not known: the columns stay empty for them.
    for (const char* column : {"created_by_user_id", "changed_by_user_id"}) {
        if (!sql::column_exists(db, "invoices", column)) {
            db.exec(std::string("ALTER TABLE invoices ADD COLUMN ") + column +
                    " INTEGER REFERENCES users (id) ON DELETE SET NULL");
        }
    }
    db.exec(driver::dialect::write_version_sql(db.engine(), 6));
    tx.commit();
}
