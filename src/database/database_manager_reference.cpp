/*
 * Stores, lists, changes and removes users, clients, billing codes, locations and billing entities
 * in the SQLite database behind m_db. Reads go through read_all or read_by_id, which hand each row
 * to a reader that takes columns by position, so each SELECT list and its reader must change
 * together. Updates and deletes open a write transaction, claim the row through _claim_record with
 * the revision the caller last saw, then write and commit. Deleting a reference record that is in
 * use only withdraws it, while a user with invoices is refused. Failures mostly surface as
 * StoreError, but update_user and delete_user log engine failures and return false.
 */
#include "database/database_manager.h"

#include "core/errors.h"
#include "core/name_order.h"
#include "database/sql_support.h"

#include <algorithm>
#include <iostream>

namespace {

using sql::opt_int;
using sql::opt_real;
using sql::opt_text;

// Turns an empty string into no value so that the column receives NULL. Users' emails are unique,
// and SQLite lets many rows hold NULL in a unique column, whereas a second empty string would be
// refused as a duplicate. The text is not trimmed here.
std::optional<std::string> empty_as_null(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

// Expects the ten columns in the order get_users and get_user_by_id select them, from id at 0 to
// revision at 9. Columns count from 0 while bound parameters count from 1. A column added in the
// middle of either SELECT shifts every later index here.
User read_user(const driver::Statement& st) {
    User u;
    u.id = st.getColumn(0).getInt64();
    u.name = st.getColumn(1).getString();
    u.email = opt_text(st.getColumn(2));
    u.role = st.getColumn(3).getString();
    u.pay_rate = st.getColumn(4).getDouble();
    u.phone = opt_text(st.getColumn(5));
    u.address = opt_text(st.getColumn(6));
    u.created_at = opt_text(st.getColumn(7));
    u.updated_at = opt_text(st.getColumn(8));
    u.revision = st.getColumn(9).getInt64();
    return u;
}

// Serves the two full client reads, get_clients and get_client_by_id. get_client_list selects only
// four columns and has its own reader, because these indexes would run past the end of its rows.
Client read_client(const driver::Statement& st) {
    Client c;
    c.id = st.getColumn(0).getInt64();
    c.name = st.getColumn(1).getString();
    c.email = opt_text(st.getColumn(2));
    c.phone = opt_text(st.getColumn(3));
    c.address = opt_text(st.getColumn(4));
    c.insurance_info = opt_text(st.getColumn(5));
    c.notes = opt_text(st.getColumn(6));
    c.active = opt_int(st.getColumn(7));
    c.created_at = opt_text(st.getColumn(8));
    c.updated_at = opt_text(st.getColumn(9));
    c.revision = st.getColumn(10).getInt64();
    return c;
}

// Matches the eight columns of get_billing_codes and get_billing_code_by_id. This record has no
// updated_at, so revision follows created_at directly at index 7.
BillingCode read_billing_code(const driver::Statement& st) {
    BillingCode b;
    b.id = st.getColumn(0).getInt64();
    b.code = st.getColumn(1).getString();
    b.description = st.getColumn(2).getString();
    b.rate = opt_real(st.getColumn(3));
    b.category = opt_text(st.getColumn(4));
    b.active = opt_int(st.getColumn(5));
    b.created_at = opt_text(st.getColumn(6));
    b.revision = st.getColumn(7).getInt64();
    return b;
}

// Matches the seven columns of get_locations and get_location_by_id, with revision last at index
// 6. Like billing codes, locations are read without an updated_at.
Location read_location(const driver::Statement& st) {
    Location l;
    l.id = st.getColumn(0).getInt64();
    l.city = st.getColumn(1).getString();
    l.state = opt_text(st.getColumn(2));
    l.out_of_area_fee = opt_real(st.getColumn(3));
    l.active = opt_int(st.getColumn(4));
    l.created_at = opt_text(st.getColumn(5));
    l.revision = st.getColumn(6).getInt64();
    return l;
}

// Matches the twelve columns of get_billing_entities and get_billing_entity_by_id. The shorter
// get_billing_entity_list has a reader of its own.
BillingEntity read_billing_entity(const driver::Statement& st) {
    BillingEntity b;
    b.id = st.getColumn(0).getInt64();
    b.name = st.getColumn(1).getString();
    b.contact_person = opt_text(st.getColumn(2));
    b.email = opt_text(st.getColumn(3));
    b.phone = opt_text(st.getColumn(4));
    b.address = opt_text(st.getColumn(5));
    b.billing_address = opt_text(st.getColumn(6));
    b.payment_terms = opt_text(st.getColumn(7));
    b.active = opt_int(st.getColumn(8));
    b.created_at = opt_text(st.getColumn(9));
    b.updated_at = opt_text(st.getColumn(10));
    b.revision = st.getColumn(11).getInt64();
    return b;
}

// Runs `query` with `bind` applied and reads every row with `read`; a failure reports SQLite's message.
template <typename Record, typename Bind, typename Read>
std::vector<Record> read_all(const std::unique_ptr<driver::Database>& db, const char* query, Bind bind,
                             Read read, size_t expected = 0) {
    // Opening, preparing, binding and stepping all sit inside the try, so an exception from any of
    // them reaches the caller as a StoreError, and no partly filled list is returned.
    try {
        driver::Statement st(sql::open(db), query);
        bind(st);
        std::vector<Record> records;
        // Only a hint: 0, the default, reserves nothing, and a count that turns out too low or too
        // high changes the cost of the read but not its result.
        records.reserve(expected);
        while (st.executeStep()) {
            records.push_back(read(st));
        }
        return records;
    } catch (const std::exception& e) {
        throw StoreError(e.what());
    }
}

template <typename Record, typename Read>
std::optional<Record> read_by_id(const std::unique_ptr<driver::Database>& db, const char* query, int64_t id,
                                 Read read) {
    // The query must take the id as its only parameter and select by primary key, so at most one
    // row comes back. Errors are already converted to StoreError inside read_all.
    auto rows = read_all<Record>(
        db, query, [id](driver::Statement& st) { st.bind(1, id); }, read);
    // A missing id is an ordinary answer, not an error.
    if (rows.empty()) {
        return std::nullopt;
    }
    // The vector is local and about to go, so its record is moved out rather than copied with all
    // its strings.
    return std::move(rows.front());
}

// Withdraw-or-delete: a row that line items or invoices refer to is withdrawn (active 0), any other row
// is deleted. True when a row with that id existed. One transaction, so the count and the write agree.
bool withdraw_or_delete(driver::Database& db, int64_t id, const char* count_refs, const char* withdraw,
                        const char* remove) {
    // The delete methods that call this already hold a WriteTransaction on the same database, so
    // this one is nested inside theirs and they still have to commit after it returns.
    sql::WriteTransaction tx(db);
    driver::Statement count(db, count_refs);
    count.bind(1, id);
    // COUNT(*) without grouping yields exactly one row, even when nothing matches, so the step
    // result needs no check before the column is read.
    count.executeStep();
    const bool referenced = count.getColumn(0).getInt64() > 0;
    // With three invoice lines naming the record, the count is 3 and the withdrawing UPDATE runs;
    // with none it is 0 and the DELETE runs. Both statements take the id as their single
    // parameter, which lets one bind serve either.
    driver::Statement write(db, referenced ? withdraw : remove);
    write.bind(1, id);
    // exec gives the number of rows changed, so 0 means that no row had this id.
    const bool found = write.exec() > 0;
    tx.commit();
    return found;
}

// True when a row other than `except_id` holds `key` without regard to case (ASCII) and surrounding blanks.
// `query` counts such rows from its two parameters, the key and the id to leave out. The unique indexes on
// the same expression refuse a duplicate too; this check also holds where an older file kept duplicates
// and so has no such index.
bool same_key_exists(driver::Database& db, const char* query, const std::string& key, int64_t except_id) {
    // Works for SAME_CODE_SQL and SAME_CITY_SQL, which share the parameter order of key, then id.
    // With "ABC" stored, the key " abc " becomes "abc" on both sides and counts as taken.
    driver::Statement st(db, query);
    st.bind(1, key);
    st.bind(2, except_id);
    st.executeStep();
    return st.getColumn(0).getInt64() > 0;
}

// The id condition lets a record keep its own key: saving code 7 with its text unchanged finds no
// other row. Creating passes 0, which leaves nothing out because the ids SQLite assigns start at
// 1.
constexpr const char* SAME_CODE_SQL =
    "SELECT COUNT(*) FROM billing_codes WHERE lower(trim(code)) = lower(trim(?)) AND id <> ?";
constexpr const char* SAME_CITY_SQL =
    "SELECT COUNT(*) FROM locations WHERE lower(trim(city)) = lower(trim(?)) AND id <> ?";
// The first condition makes a blank email match nobody, so several users can go without one. Rows
// whose email is NULL never match either, since a comparison with NULL is not true.
constexpr const char* SAME_USER_EMAIL_SQL =
    "SELECT COUNT(*) FROM users WHERE trim(?) <> '' AND lower(trim(email)) = lower(trim(?)) AND id <> ?";

// Has its own function because the email fills two parameters, once for the blank test and once
// for the comparison, where same_key_exists binds its key only once.
bool user_email_taken(driver::Database& db, const std::string& email, int64_t except_id) {
    driver::Statement st(db, SAME_USER_EMAIL_SQL);
    st.bind(1, email);
    st.bind(2, email);
    st.bind(3, except_id);
    st.executeStep();
    return st.getColumn(0).getInt64() > 0;
}

// Recognises a duplicate by SQLite's message text. This is narrower than sql::is_constraint_error:
// other failed constraints, such as NOT NULL, carry different words and do not match. The updates
// of billing codes and locations use it to choose their message.
bool mentions_unique(const std::exception& e) {
    return std::string_view(e.what()).find("UNIQUE constraint failed") != std::string_view::npos;
}

// Leaves delete_user's transaction (rolling it back) before the refusal is reported.
struct UserHasInvoices {};

} // namespace

// --- users ---

int64_t DatabaseManager::create_user(const std::string& name, const std::string& email,
                                     const std::string& role, double pay_rate, const std::string& phone,
                                     const std::string& address) {
    // Checked before the database is touched, and outside the try, so this message goes out
    // without the "User creation failed" prefix. The comparison is exact, including case.
    if (std::find(USER_ROLES.begin(), USER_ROLES.end(), role) == USER_ROLES.end()) {
        throw StoreError("Invalid role. Must be one of: " + sql::quoted_list(USER_ROLES));
    }
    try {
        // SQLite stores a NaN as NULL, so the rate is checked before it gets near a bind.
        sql::require_finite(pay_rate, "pay_rate");
        // Catches emails that differ only in case or surrounding blanks. The id 0 leaves no
        // existing user out of the comparison.
        if (user_email_taken(sql::open(m_db), email, 0)) {
            // The same words as the column's own constraint, so both kinds of duplicate read alike.
            throw StoreError("User creation failed: UNIQUE constraint failed: users.email");
        }
        driver::Statement st(sql::open(m_db),
                             "INSERT INTO users (name, email, role, pay_rate, phone, address) "
                             "VALUES (?, ?, ?, ?, ?, ?)");
        st.bind(1, name);
        // The email alone goes through empty_as_null. Phone and address carry no uniqueness check
        // here and are bound as given, empty or not.
        sql::bind_text_or_null(st, 2, empty_as_null(email));
        st.bind(3, role);
        st.bind(4, pay_rate);
        st.bind(5, phone);
        st.bind(6, address);
        st.exec();
        // The row id belongs to the connection's latest insert, so it must be read right after the
        // exec and before anything else inserts on this connection.
        return sql::open(m_db).getLastInsertRowid();
    } catch (const StoreError&) {
        // Passes messages that are already complete straight on. Without this handler the one
        // below could wrap the duplicate email report a second time.
        throw;
    } catch (const std::exception& e) {
        // A constraint refusal by the engine gets the same prefix as the duplicate found above,
        // while other failures keep only SQLite's text.
        if (sql::is_constraint_error(e)) {
            throw StoreError(std::string("User creation failed: ") + e.what());
        }
        throw StoreError(e.what());
    }
}

// Users carry no active flag: every user is listed either way.
std::vector<User> DatabaseManager::get_users([[maybe_unused]] bool active_only) {
    // Ordered as people read names, not as the engine compares bytes.
    auto records = read_all<User>(
        m_db,
        "SELECT id, name, email, role, pay_rate, phone, address, created_at, updated_at, revision FROM users "
        "ORDER BY "
        "name",
        [](driver::Statement&) {}, read_user);
    // The ORDER BY alone would put "Zoe" before "adam", because SQLite's default comparison goes
    // by byte values and capitals come first. This sort decides the final order.
    core::sort_by_name(records, [](const User& r) -> const std::string& { return r.name; });
    return records;
}

// Empty when no user has this id; a failed read throws StoreError instead, so the two cases cannot
// be confused.
std::optional<User> DatabaseManager::get_user_by_id(int64_t user_id) {
    return read_by_id<User>(m_db,
                            "SELECT id, name, email, role, pay_rate, phone, address, created_at, updated_at, "
                            "revision FROM users WHERE id = ?",
                            user_id, read_user);
}

// Bad input, a taken email or a failed constraint throws; other engine failures are logged and
// give false. True does not prove that the user existed, since an id that cannot be claimed also
// ends in true. The other update methods return false for that case.
bool DatabaseManager::update_user(int64_t user_id, const std::string& name, const std::string& email,
                                  const std::string& role, double pay_rate,
                                  std::optional<int64_t> expected_revision) {
    // The same refusals as creating, so that a screen can tell the user why a change was not taken.
    if (std::find(USER_ROLES.begin(), USER_ROLES.end(), role) == USER_ROLES.end()) {
        throw StoreError("Invalid role. Must be one of: " + sql::quoted_list(USER_ROLES));
    }
    try {
        sql::require_finite(pay_rate, "pay_rate");
        // The user's own id is left out, so saving without changing the email, or changing only
        // its case, is not refused as a duplicate.
        if (user_email_taken(sql::open(m_db), email, user_id)) {
            throw StoreError("User update failed: UNIQUE constraint failed: users.email");
        }
        sql::WriteTransaction tx(sql::open(m_db));
        // The claim comes before the UPDATE and inside the same transaction, so the revision check
        // and the write cannot be separated by another writer. Leaving here skips the commit, and
        // nothing is changed.
        if (!_claim_record(RecordTable::User, user_id, expected_revision)) {
            return true;
        }
        driver::Statement st(sql::open(m_db),
                             "UPDATE users SET name = ?, email = ?, role = ?, pay_rate = ? WHERE id = ?");
        st.bind(1, name);
        // Clearing the email on a screen stores NULL again, as on creation, so it cannot collide
        // with another user who has none.
        sql::bind_text_or_null(st, 2, empty_as_null(email));
        st.bind(3, role);
        st.bind(4, pay_rate);
        st.bind(5, user_id);
        st.exec();
        tx.commit();
        return true;
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception& e) {
        if (sql::is_constraint_error(e)) {
            throw StoreError(std::string("User update failed: ") + e.what());
        }
        std::cout << "Error updating user: " << e.what() << std::endl;
        return false;
    }
}

// A user is either deleted outright or refused, because there is no active flag to withdraw one
// with. The claim's result is not used: an id without a row deletes nothing and still returns
// true.
bool DatabaseManager::delete_user(int64_t user_id, std::optional<int64_t> expected_revision) {
    try {
        // Clearing the shared choice and deleting the row succeed or fail together.
        sql::WriteTransaction tx(sql::open(m_db));
        // Called for its check of the expected revision: a StaleWrite thrown here leaves before
        // the settings or the row are touched.
        _claim_record(RecordTable::User, user_id, expected_revision);
        // Invoices keep their provider: a user they name stays.
        driver::Statement used(sql::open(m_db), "SELECT COUNT(*) FROM invoices WHERE user_id = ?");
        used.bind(1, user_id);
        if (used.executeStep() && used.getColumn(0).getInt64() > 0) {
            // This type does not derive from std::exception, so the general handler below cannot
            // catch it and turn the refusal into a logged false.
            throw UserHasInvoices();
        }
        // A choice older versions left in the shared settings must not hand a deleted user to a computer
        // that takes it over later.
        const auto shared = get_setting("current_user_id");
        // Cleared only when the stored choice names this very user; a choice of somebody else
        // stays as it is.
        if (shared && sql::parse_whole_number(*shared) == user_id) {
            set_setting("current_user_id", "");
        }
        driver::Statement st(sql::open(m_db), "DELETE FROM users WHERE id = ?");
        st.bind(1, user_id);
        st.exec();
        tx.commit();
        // Done after the commit, so a delete that fails or is rolled back leaves the current user
        // selected in memory.
        if (m_current_user_id == user_id) {
            m_current_user_id.reset();
        }
        return true;
    } catch (const UserHasInvoices&) {
        // By the time this handler runs, the stack has unwound and the transaction object is gone,
        // so the refusal is reported with no write lock held.
        throw StoreError("This user has invoices and cannot be deleted.");
    } catch (const StaleWrite&) {
        throw;
    } catch (const std::exception& e) {
        std::cout << "Error deleting user: " << e.what() << std::endl;
        return false;
    }
}

// --- clients ---

int64_t DatabaseManager::create_client(const std::string& name, const std::string& email,
                                       const std::string& phone, const std::string& address,
                                       const std::string& insurance_info, const std::string& notes) {
    // Names are not checked for duplicates here, unlike billing codes and cities, and empty texts
    // are bound as given, not turned into NULL.
    try {
        driver::Statement st(sql::open(m_db),
                             "INSERT INTO clients (name, email, phone, address, insurance_info, notes) "
                             "VALUES (?, ?, ?, ?, ?, ?)");
        st.bind(1, name);
        st.bind(2, email);
        st.bind(3, phone);
        st.bind(4, address);
        st.bind(5, insurance_info);
        st.bind(6, notes);
        st.exec();
        return sql::open(m_db).getLastInsertRowid();
    } catch (const std::exception& e) {
        throw StoreError(e.what());
    }
}

// The single parameter switches the filter: 0 makes the first condition true for every row, and 1
// leaves only rows whose active is 1. A row with a NULL flag therefore appears only in the
// unfiltered list.
std::vector<Client> DatabaseManager::get_clients(bool active_only) {
    // Ordered as people read names, not as the engine compares bytes.
    auto records = read_all<Client>(
        m_db,
        "SELECT id, name, email, phone, address, insurance_info, notes, active, created_at, "
        "updated_at, revision FROM clients WHERE (? = 0 OR active = 1) ORDER BY name",
        [active_only](driver::Statement& st) { st.bind(1, active_only ? 1 : 0); }, read_client);
    core::sort_by_name(records, [](const Client& r) -> const std::string& { return r.name; });
    return records;
}

// A lighter form of get_clients for lists, carrying only id, name, active flag and revision. The
// other fields of each Client are not filled, so a record from here must not be written back
// through update_client as if it were complete.
std::vector<Client> DatabaseManager::get_client_list(bool active_only) {
    // Room for every row at once: a list that doubles as it grows moves and touches its records again each
    // time, which costs as much as the read itself at thousands of clients.
    size_t rows = 0;
    try {
        // Counts withdrawn clients as well, so with active_only the reserved room may exceed what
        // is used. A client added between this count and the read does no harm, because the vector
        // can still grow.
        rows = static_cast<size_t>(sql::open(m_db).execAndGet("SELECT COUNT(*) FROM clients").getInt64());
    } catch (const std::exception& e) {
        throw StoreError(e.what());
    }
    // Ordered as people read names, not as the engine compares bytes.
    auto records = read_all<Client>(
        m_db, "SELECT id, name, active, revision FROM clients WHERE (? = 0 OR active = 1) ORDER BY name",
        [active_only](driver::Statement& st) { st.bind(1, active_only ? 1 : 0); },
        [](const driver::Statement& st) {
            // The indexes follow the short SELECT above and differ from read_client: active is
            // column 2 here, not 7.
            Client c;
            c.id = st.getColumn(0).getInt64();
            c.name = st.getColumn(1).getString();
            c.active = opt_int(st.getColumn(2));
            c.revision = st.getColumn(3).getInt64();
            return c;
        },
        rows);
    core::sort_by_name(records, [](const Client& r) -> const std::string& { return r.name; });
    return records;
}

std::optional<Client> DatabaseManager::get_client_by_id(int64_t client_id) {
    return read_by_id<Client>(
        m_db,
        "SELECT id, name, email, phone, address, insurance_info, notes, active, created_at, "
        "updated_at, revision FROM clients WHERE id = ?",
        client_id, read_client);
}

// Replaces all six editable fields at once, so the caller must pass the current value of those it
// does not mean to change. False means that no client with this id could be claimed.
bool DatabaseManager::update_client(int64_t client_id, const std::string& name, const std::string& email,
                                    const std::string& phone, const std::string& address,
                                    const std::string& insurance_info, const std::string& notes,
                                    std::optional<int64_t> expected_revision) {
    try {
        sql::WriteTransaction tx(sql::open(m_db));
        if (!_claim_record(RecordTable::Client, client_id, expected_revision)) {
            return false;
        }
        driver::Statement st(sql::open(m_db),
                             "UPDATE clients SET name = ?, email = ?, phone = ?, address = ?, "
                             "insurance_info = ?, notes = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?");
        st.bind(1, name);
        st.bind(2, email);
        st.bind(3, phone);
        st.bind(4, address);
        st.bind(5, insurance_info);
        st.bind(6, notes);
        st.bind(7, client_id);
        const bool found = st.exec() > 0;
        tx.commit();
        return found;
    } catch (const StaleWrite&) {
        // Passed on with its own type, so a caller can tell that somebody else changed the record
        // from an ordinary failure, which gets the prefixed text below.
        throw;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to update client: ") + e.what());
    }
}

// True covers both outcomes, deleted and withdrawn; a caller who needs to know which one happened
// can ask get_reference_active, which is empty for a deleted row.
bool DatabaseManager::delete_client(int64_t client_id, std::optional<int64_t> expected_revision) {
    try {
        driver::Database& db = sql::open(m_db);
        sql::WriteTransaction tx(db);
        // Claimed before the references are counted, so a caller with an outdated revision is
        // stopped before either removal is tried.
        if (!_claim_record(RecordTable::Client, client_id, expected_revision)) {
            return false;
        }
        const bool found =
            withdraw_or_delete(db, client_id, "SELECT COUNT(*) FROM invoice_items WHERE client_id = ?",
                               "UPDATE clients SET active = 0, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                               "DELETE FROM clients WHERE id = ?");
        // The outer commit covers the claim together with the removal. Without it, leaving the
        // scope would roll the work back.
        tx.commit();
        return found;
    } catch (const StaleWrite&) {
        throw;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to delete client: ") + e.what());
    }
}

// --- billing codes ---

int64_t DatabaseManager::create_billing_code(const std::string& code, const std::string& description,
                                             double rate, const std::string& category) {
    try {
        sql::require_finite(rate, "rate");
        // Compares without case and surrounding blanks, yet the code is stored exactly as given.
        // Withdrawn codes count too, since the query does not look at active, so a withdrawn code
        // still blocks its text.
        if (same_key_exists(sql::open(m_db), SAME_CODE_SQL, code, 0)) {
            throw StoreError("Billing code already exists: " + code);
        }
        driver::Statement st(
            sql::open(m_db),
            "INSERT INTO billing_codes (code, description, rate, category) VALUES (?, ?, ?, ?)");
        st.bind(1, code);
        st.bind(2, description);
        st.bind(3, rate);
        st.bind(4, category);
        st.exec();
        return sql::open(m_db).getLastInsertRowid();
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception& e) {
        // The engine's refusal is worded like the check above, so the caller sees one message
        // whichever of the two stops the insert.
        if (sql::is_constraint_error(e)) {
            throw StoreError("Billing code already exists: " + code);
        }
        throw StoreError(e.what());
    }
}

// Codes keep the engine's byte order from ORDER BY, where the lists of names and cities are sorted
// again by core::sort_by_name.
std::vector<BillingCode> DatabaseManager::get_billing_codes(bool active_only) {
    return read_all<BillingCode>(
        m_db,
        "SELECT id, code, description, rate, category, active, created_at, revision FROM billing_codes "
        "WHERE (? = 0 OR active = 1) ORDER BY code",
        [active_only](driver::Statement& st) { st.bind(1, active_only ? 1 : 0); }, read_billing_code);
}

std::optional<BillingCode> DatabaseManager::get_billing_code_by_id(int64_t code_id) {
    return read_by_id<BillingCode>(m_db,
                                   "SELECT id, code, description, rate, category, active, created_at, "
                                   "revision FROM billing_codes WHERE id = ?",
                                   code_id, read_billing_code);
}

// Changes neither the active flag nor any timestamp. Invoice lines refer to the code by id, so
// renaming it does not break those references.
bool DatabaseManager::update_billing_code(int64_t code_id, const std::string& code,
                                          const std::string& description, double rate,
                                          const std::string& category,
                                          std::optional<int64_t> expected_revision) {
    try {
        sql::require_finite(rate, "rate");
        // Passing code_id allows a change such as "abc" to "ABC" on the same record, which would
        // otherwise collide with itself.
        if (same_key_exists(sql::open(m_db), SAME_CODE_SQL, code, code_id)) {
            throw StoreError("Billing code '" + code + "' already exists");
        }
        sql::WriteTransaction tx(sql::open(m_db));
        if (!_claim_record(RecordTable::BillingCode, code_id, expected_revision)) {
            return false;
        }
        driver::Statement st(
            sql::open(m_db),
            "UPDATE billing_codes SET code = ?, description = ?, rate = ?, category = ? WHERE id = ?");
        st.bind(1, code);
        st.bind(2, description);
        st.bind(3, rate);
        st.bind(4, category);
        st.bind(5, code_id);
        const bool found = st.exec() > 0;
        tx.commit();
        return found;
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception& e) {
        // Only a uniqueness failure is reported as a duplicate; every other failure keeps SQLite's
        // text behind the general prefix.
        if (mentions_unique(e)) {
            throw StoreError("Billing code '" + code + "' already exists");
        }
        throw StoreError(std::string("Failed to update billing code: ") + e.what());
    }
}

// A code that appears on invoice lines is only withdrawn, so those lines keep a row to point at.
// The same steps as in delete_client apply: claim, count, write, commit.
bool DatabaseManager::delete_billing_code(int64_t code_id, std::optional<int64_t> expected_revision) {
    try {
        driver::Database& db = sql::open(m_db);
        sql::WriteTransaction tx(db);
        if (!_claim_record(RecordTable::BillingCode, code_id, expected_revision)) {
            return false;
        }
        const bool found = withdraw_or_delete(
            db, code_id, "SELECT COUNT(*) FROM invoice_items WHERE billing_code_id = ?",
            "UPDATE billing_codes SET active = 0 WHERE id = ?", "DELETE FROM billing_codes WHERE id = ?");
        tx.commit();
        return found;
    } catch (const StaleWrite&) {
        throw;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to delete billing code: ") + e.what());
    }
}

// --- locations ---

int64_t DatabaseManager::create_location(const std::string& city, const std::string& state,
                                         double out_of_area_fee) {
    try {
        sql::require_finite(out_of_area_fee, "out_of_area_fee");
        // The city alone is the key. The same city name in another state is therefore refused as a
        // duplicate.
        if (same_key_exists(sql::open(m_db), SAME_CITY_SQL, city, 0)) {
            throw StoreError("Location already exists: " + city);
        }
        driver::Statement st(sql::open(m_db),
                             "INSERT INTO locations (city, state, out_of_area_fee) VALUES (?, ?, ?)");
        st.bind(1, city);
        st.bind(2, state);
        st.bind(3, out_of_area_fee);
        st.exec();
        return sql::open(m_db).getLastInsertRowid();
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception& e) {
        if (sql::is_constraint_error(e)) {
            throw StoreError("Location already exists: " + city);
        }
        throw StoreError(e.what());
    }
}

std::vector<Location> DatabaseManager::get_locations(bool active_only) {
    // Ordered as people read names, not as the engine compares bytes.
    auto records = read_all<Location>(
        m_db,
        "SELECT id, city, state, out_of_area_fee, active, created_at, revision FROM locations "
        "WHERE (? = 0 OR active = 1) ORDER BY city",
        [active_only](driver::Statement& st) { st.bind(1, active_only ? 1 : 0); }, read_location);
    // Sorted by city, the field that stands in for a name in this record.
    core::sort_by_name(records, [](const Location& r) -> const std::string& { return r.city; });
    return records;
}

std::optional<Location> DatabaseManager::get_location_by_id(int64_t location_id) {
    return read_by_id<Location>(
        m_db,
        "SELECT id, city, state, out_of_area_fee, active, created_at, revision FROM locations WHERE id = ?",
        location_id, read_location);
}

// Follows update_billing_code: validate, look for another row with the key, claim, write.
// Exceptions thrown by the first two steps leave before any transaction is opened.
bool DatabaseManager::update_location(int64_t location_id, const std::string& city, const std::string& state,
                                      double out_of_area_fee, std::optional<int64_t> expected_revision) {
    try {
        sql::require_finite(out_of_area_fee, "out_of_area_fee");
        if (same_key_exists(sql::open(m_db), SAME_CITY_SQL, city, location_id)) {
            throw StoreError("Location '" + city + "' already exists");
        }
        sql::WriteTransaction tx(sql::open(m_db));
        if (!_claim_record(RecordTable::Location, location_id, expected_revision)) {
            return false;
        }
        driver::Statement st(sql::open(m_db),
                             "UPDATE locations SET city = ?, state = ?, out_of_area_fee = ? WHERE id = ?");
        st.bind(1, city);
        st.bind(2, state);
        st.bind(3, out_of_area_fee);
        st.bind(4, location_id);
        const bool found = st.exec() > 0;
        tx.commit();
        return found;
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception& e) {
        if (mentions_unique(e)) {
            throw StoreError("Location '" + city + "' already exists");
        }
        throw StoreError(std::string("Failed to update location: ") + e.what());
    }
}

// Counts the invoice lines that name the location; one such line is enough to keep the row and set
// active to 0.
bool DatabaseManager::delete_location(int64_t location_id, std::optional<int64_t> expected_revision) {
    try {
        driver::Database& db = sql::open(m_db);
        sql::WriteTransaction tx(db);
        if (!_claim_record(RecordTable::Location, location_id, expected_revision)) {
            return false;
        }
        const bool found = withdraw_or_delete(
            db, location_id, "SELECT COUNT(*) FROM invoice_items WHERE location_id = ?",
            "UPDATE locations SET active = 0 WHERE id = ?", "DELETE FROM locations WHERE id = ?");
        tx.commit();
        return found;
    } catch (const StaleWrite&) {
        throw;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to delete location: ") + e.what());
    }
}

// Returns false when no location has this id, and setting the status it already has still counts
// as success.
bool DatabaseManager::toggle_location_status(int64_t location_id, bool active) {
    // The shared path reports a location's failure in this operation's own words.
    return set_reference_active(ReferenceKind::Location, location_id, active);
}

// --- any reference table ---

namespace {

// Fixed statements per table: the kind picks one, nothing is spliced.
struct ReferenceSql {
    // Takes the flag first and the id second. The client and billing entity versions also set
    // updated_at, which the other two tables are not given anywhere in these statements.
    const char* set_active;
    const char* find; // id and active flag of the rows with the key, lowest id first
    // Takes the id and yields the flag alone. COALESCE turns a missing flag into 1, so a row with
    // NULL counts as active here and in the find statements.
    const char* state;
};

// The records are function statics, built once and alive until the program ends, so the returned
// reference stays valid for the caller.
const ReferenceSql& reference_sql(ReferenceKind kind) {
    static const ReferenceSql CLIENT = {
        "UPDATE clients SET active = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
        "SELECT id, COALESCE(active, 1) FROM clients WHERE lower(trim(name)) = lower(trim(?)) ORDER BY id",
        "SELECT COALESCE(active, 1) FROM clients WHERE id = ?"};
    static const ReferenceSql CODE = {
        "UPDATE billing_codes SET active = ? WHERE id = ?",
        "SELECT id, COALESCE(active, 1) FROM billing_codes WHERE lower(trim(code)) = lower(trim(?)) "
        "ORDER BY id",
        "SELECT COALESCE(active, 1) FROM billing_codes WHERE id = ?"};
    static const ReferenceSql LOCATION = {
        "UPDATE locations SET active = ? WHERE id = ?",
        "SELECT id, COALESCE(active, 1) FROM locations WHERE lower(trim(city)) = lower(trim(?)) ORDER BY id",
        "SELECT COALESCE(active, 1) FROM locations WHERE id = ?"};
    static const ReferenceSql ENTITY = {
        "UPDATE billing_entities SET active = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
        "SELECT id, COALESCE(active, 1) FROM billing_entities WHERE lower(trim(name)) = lower(trim(?)) "
        "ORDER BY id",
        "SELECT COALESCE(active, 1) FROM billing_entities WHERE id = ?"};
    switch (kind) {
    case ReferenceKind::Client:
        return CLIENT;
    case ReferenceKind::BillingCode:
        return CODE;
    case ReferenceKind::Location:
        return LOCATION;
    // Breaks out to the return below, so the function has a result on every path. A new kind needs
    // its own case here and in the choice of table in set_reference_active; without one, both
    // would treat it as a billing entity.
    case ReferenceKind::BillingEntity:
        break;
    }
    return ENTITY;
}

} // namespace

// Both withdraws and restores a record, which makes it the way back for one that a delete only
// withdrew. False means that no row with this id could be claimed.
bool DatabaseManager::set_reference_active(ReferenceKind kind, int64_t id, bool active) {
    try {
        sql::WriteTransaction tx(sql::open(m_db));
        const RecordTable table = kind == ReferenceKind::Client        ? RecordTable::Client
                                  : kind == ReferenceKind::BillingCode ? RecordTable::BillingCode
                                  : kind == ReferenceKind::Location    ? RecordTable::Location
                                                                       : RecordTable::BillingEntity;
        // No expected revision is passed, because the callers of this operation do not supply one.
        // The claim still comes first, as with every other change.
        if (!_claim_record(table, id, std::nullopt)) {
            return false;
        }
        driver::Statement st(sql::open(m_db), reference_sql(kind).set_active);
        st.bind(1, active ? 1 : 0);
        st.bind(2, id);
        const bool found = st.exec() > 0;
        tx.commit();
        return found;
    } catch (const std::exception& e) {
        // A location's status has its own operation and text; the managers reach it through here too.
        const char* prefix = kind == ReferenceKind::Location ? "Failed to toggle location status: "
                                                             : "Failed to change the record's status: ";
        throw StoreError(prefix + std::string(e.what()));
    }
}

// Three answers: empty when the row does not exist, otherwise whether it is active. A deleted
// record and a withdrawn one can thus be told apart.
std::optional<bool> DatabaseManager::get_reference_active(ReferenceKind kind, int64_t id) {
    try {
        driver::Statement st(sql::open(m_db), reference_sql(kind).state);
        st.bind(1, id);
        if (!st.executeStep()) {
            return std::nullopt;
        }
        return st.getColumn(0).getInt64() != 0;
    } catch (const std::exception& e) {
        throw StoreError(e.what());
    }
}

// Looks a record up by its key, the name, code or city, ignoring ASCII case and surrounding
// blanks. Withdrawn rows are returned too, with their flag, so the caller can decide what to do
// with one.
std::optional<ReferenceMatch> DatabaseManager::find_reference(ReferenceKind kind, const std::string& key) {
    try {
        driver::Statement st(sql::open(m_db), reference_sql(kind).find);
        st.bind(1, key);
        std::optional<ReferenceMatch> found;
        // An active record wins over withdrawn ones of the same key.
        while (st.executeStep()) {
            const ReferenceMatch match{st.getColumn(0).getInt64(), st.getColumn(1).getInt64() != 0};
            // Rows arrive with the lowest id first. For 3 withdrawn, 8 active and 9 active, 3 is
            // taken, 8 replaces it, and 9 does not because the match is already active. If all are
            // withdrawn, the lowest id stays.
            if (!found || (match.active && !found->active)) {
                found = match;
            }
        }
        return found;
    } catch (const std::exception& e) {
        throw StoreError(e.what());
    }
}

// --- billing entities ---

int64_t DatabaseManager::create_billing_entity(const std::string& name, const std::string& contact_person,
                                               const std::string& email, const std::string& phone,
                                               const std::string& address, const std::string& billing_address,
                                               const std::string& payment_terms) {
    // As with clients, no check for an existing name is made here; find_reference is written to
    // cope with several rows of one name.
    try {
        driver::Statement st(sql::open(m_db),
                             "INSERT INTO billing_entities (name, contact_person, email, phone, address, "
                             "billing_address, payment_terms) VALUES (?, ?, ?, ?, ?, ?, ?)");
        st.bind(1, name);
        st.bind(2, contact_person);
        st.bind(3, email);
        st.bind(4, phone);
        st.bind(5, address);
        st.bind(6, billing_address);
        st.bind(7, payment_terms);
        st.exec();
        return sql::open(m_db).getLastInsertRowid();
    } catch (const std::exception& e) {
        throw StoreError(e.what());
    }
}

// Returns every field, for callers that need the whole record; get_billing_entity_list gives the
// shorter one. Both filter and sort in the same way.
std::vector<BillingEntity> DatabaseManager::get_billing_entities(bool active_only) {
    // Ordered as people read names, not as the engine compares bytes.
    auto records = read_all<BillingEntity>(
        m_db,
        "SELECT id, name, contact_person, email, phone, address, billing_address, payment_terms, active, "
        "created_at, updated_at, revision FROM billing_entities WHERE (? = 0 OR active = 1) ORDER BY name",
        [active_only](driver::Statement& st) { st.bind(1, active_only ? 1 : 0); }, read_billing_entity);
    core::sort_by_name(records, [](const BillingEntity& r) -> const std::string& { return r.name; });
    return records;
}

// Leaves out the contact person, email, phone, billing address and timestamps, which stay unfilled
// in the returned records. Use get_billing_entity_by_id before editing, since
// update_billing_entity overwrites those fields.
std::vector<BillingEntity> DatabaseManager::get_billing_entity_list(bool active_only) {
    // Ordered as people read names, not as the engine compares bytes.
    auto records = read_all<BillingEntity>(
        m_db,
        "SELECT id, name, address, payment_terms, active, revision FROM billing_entities "
        "WHERE (? = 0 OR active = 1) ORDER BY name",
        [active_only](driver::Statement& st) { st.bind(1, active_only ? 1 : 0); },
        [](const driver::Statement& st) {
            BillingEntity b;
            b.id = st.getColumn(0).getInt64();
            b.name = st.getColumn(1).getString();
            // Positions follow the six selected columns, so address is column 2 here and not 5 as
            // in read_billing_entity.
            b.address = opt_text(st.getColumn(2));
            b.payment_terms = opt_text(st.getColumn(3));
            b.active = opt_int(st.getColumn(4));
            b.revision = st.getColumn(5).getInt64();
            return b;
        });
    core::sort_by_name(records, [](const BillingEntity& r) -> const std::string& { return r.name; });
    return records;
}

std::optional<BillingEntity> DatabaseManager::get_billing_entity_by_id(int64_t entity_id) {
    return read_by_id<BillingEntity>(
        m_db,
        "SELECT id, name, contact_person, email, phone, address, billing_address, payment_terms, active, "
        "created_at, updated_at, revision FROM billing_entities WHERE id = ?",
        entity_id, read_billing_entity);
}

// Overwrites all seven text fields and stamps updated_at, but leaves the active flag to
// set_reference_active and delete_billing_entity.
bool DatabaseManager::update_billing_entity(int64_t entity_id, const std::string& name,
                                            const std::string& contact_person, const std::string& email,
                                            const std::string& phone, const std::string& address,
                                            const std::string& billing_address,
                                            const std::string& payment_terms,
                                            std::optional<int64_t> expected_revision) {
    try {
        sql::WriteTransaction tx(sql::open(m_db));
        if (!_claim_record(RecordTable::BillingEntity, entity_id, expected_revision)) {
            return false;
        }
        driver::Statement st(
            sql::open(m_db),
            "UPDATE billing_entities SET name = ?, contact_person = ?, email = ?, phone = ?, "
            "address = ?, billing_address = ?, payment_terms = ?, "
            "updated_at = CURRENT_TIMESTAMP WHERE id = ?");
        st.bind(1, name);
        st.bind(2, contact_person);
        st.bind(3, email);
        st.bind(4, phone);
        st.bind(5, address);
        st.bind(6, billing_address);
        st.bind(7, payment_terms);
        // The id is the eighth parameter because it stands last in the statement, after the seven
        // fields; updated_at takes no parameter.
        st.bind(8, entity_id);
        const bool found = st.exec() > 0;
        tx.commit();
        return found;
    } catch (const StaleWrite&) {
        throw;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to update billing entity: ") + e.what());
    }
}

// Billing entities are named by invoices themselves, not by their lines, so the count runs over
// invoices. One with any invoice is withdrawn and its row stays for those invoices to refer to.
bool DatabaseManager::delete_billing_entity(int64_t entity_id, std::optional<int64_t> expected_revision) {
    try {
        driver::Database& db = sql::open(m_db);
        sql::WriteTransaction tx(db);
        if (!_claim_record(RecordTable::BillingEntity, entity_id, expected_revision)) {
            return false;
        }
        const bool found = withdraw_or_delete(
            db, entity_id, "SELECT COUNT(*) FROM invoices WHERE billing_entity_id = ?",
            "UPDATE billing_entities SET active = 0, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
            "DELETE FROM billing_entities WHERE id = ?");
        tx.commit();
        return found;
    } catch (const StaleWrite&) {
        // A revision conflict leaves unwrapped, and the transaction has already been abandoned
        // without a commit by the time it gets here.
        throw;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to delete billing entity: ") + e.what());
    }
}
