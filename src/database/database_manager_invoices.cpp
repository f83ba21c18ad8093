#include "database/database_manager.h"

#include "core/date.h"
#include "core/errors.h"
#include "core/invoice_file_name.h"
#include "core/invoice_rules.h"
#include "core/invoice_status.h"
#include "core/money.h"
#include "database/sql_dialect.h"
#include "database/sql_support.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <unordered_set>

namespace {

using sql::opt_int;
using sql::opt_real;
using sql::opt_text;

// A Draft shows today's records; an issued invoice what its kept copy says (today's record where the copy
// has no value, as for an item added after the copy was taken). `i` is the invoice of the row.
#define KEPT(copy, current)                                                                                  \
    "CASE WHEN COALESCE(i.status, 'Draft') = 'Draft' THEN " current " ELSE COALESCE(" copy ", " current      \
    ") END"

// The columns of `invoices` and the billing entity's name, as read_invoice expects them.
#define INVOICE_COLUMNS                                                                                      \
    "i.id, i.invoice_number, i.user_id, i.billing_entity_id, i.billing_week_start, "                         \
    "i.billing_week_end, i.subtotal, i.out_of_area_total, i.total_amount, i.status, i.notes, "               \
    "i.created_at, i.updated_at, " KEPT("cp.billing_entity_name",                                            \
                                        "be.name") ", i.revision, "                                          \
                                                   "i.created_by_user_id, i.changed_by_user_id "

// How many columns INVOICE_COLUMNS reads: what a query selects after them starts here.
constexpr int INVOICE_COLUMN_COUNT = 17;

#define INVOICE_SOURCES                                                                                      \
    "FROM invoices i LEFT JOIN billing_entities be ON be.id = i.billing_entity_id "                          \
    "LEFT JOIN invoice_copies cp ON cp.invoice_id = i.id "

// Newest first, rows without a created_at last on either engine; many invoices share one created_at
// second, so the id breaks the tie. The item count is a lookup in the invoice_id index for each row rather
// than a join over every item.
constexpr const char* LIST_INVOICES_SQL =
    "SELECT " INVOICE_COLUMNS
    ", (SELECT COUNT(*) FROM invoice_items ii WHERE ii.invoice_id = i.id) " INVOICE_SOURCES
    "WHERE (? = '' OR i.status = ?) AND (? = 0 OR i.user_id = ?) "
    "ORDER BY i.created_at DESC NULLS LAST, i.id DESC";

constexpr const char* INVOICE_BY_ID_SQL = "SELECT " INVOICE_COLUMNS INVOICE_SOURCES "WHERE i.id = ?";

// One page of the history in list order, with each invoice's item count and paid cents (both lookups in an
// index). The (created_at, id) index both orders the rows and finds where the page starts, so a page costs
// its own rows whatever its position. Rows without a created_at sort after every dated row and are paged
// by id alone.
#define PAGE_COLUMNS                                                                                         \
    "SELECT " INVOICE_COLUMNS ", (SELECT COUNT(*) FROM invoice_items ii WHERE ii.invoice_id = i.id), "       \
    "(SELECT SUM(" PAYMENT_SIGNED_CENTS_SQL ") FROM payments p WHERE p.invoice_id = i.id) " INVOICE_SOURCES

constexpr const char* FIRST_PAGE_SQL =
    PAGE_COLUMNS "WHERE i.created_at IS NOT NULL ORDER BY i.created_at DESC, i.id DESC LIMIT ?";
constexpr const char* DATED_PAGE_SQL =
    PAGE_COLUMNS "WHERE (i.created_at, i.id) < (?, ?) ORDER BY i.created_at DESC, i.id DESC LIMIT ?";
constexpr const char* UNDATED_PAGE_SQL =
    PAGE_COLUMNS "WHERE i.created_at IS NULL AND i.id < ? ORDER BY i.id DESC LIMIT ?";

#undef PAGE_COLUMNS

#undef INVOICE_SOURCES
#undef INVOICE_COLUMNS

#define ITEM_NAMES                                                                                           \
    KEPT("ic.client_name", "c.name")                                                                         \
    ", " KEPT("ic.billing_code", "bc.code") ", " KEPT("ic.billing_description", "bc.description") ", " KEPT( \
        "ic.service_city", "l.city") " "

constexpr const char* LINE_ITEMS_SQL =
    "SELECT ii.id, ii.invoice_id, ii.client_id, ii.billing_code_id, ii.location_id, ii.service_date, "
    "ii.service_location, ii.is_correction, ii.hours, ii.rate, ii.out_of_area_fee, ii.line_total, ii.notes, "
    "ii.created_at, ii.service_provided, ii.original_invoice, ii.correction_reason, " ITEM_NAMES
    "FROM invoice_items ii "
    "LEFT JOIN invoices i ON i.id = ii.invoice_id "
    "LEFT JOIN invoice_item_copies ic ON ic.item_id = ii.id "
    "LEFT JOIN clients c ON c.id = ii.client_id "
    "LEFT JOIN billing_codes bc ON bc.id = ii.billing_code_id "
    "LEFT JOIN locations l ON l.id = ii.location_id "
    "WHERE ii.invoice_id = ? ORDER BY ii.service_date, ii.id";

#undef ITEM_NAMES
#undef KEPT

// Takes the copy of what the invoice's document shows from today's records, in the caller's transaction.
void keep_copy(driver::Database& db, int64_t invoice_id) {
    for (const std::string* statement : {&KEEP_INVOICE_COPY_SQL, &KEEP_ITEM_COPIES_SQL}) {
        driver::Statement st(db, *statement);
        st.bind(1, invoice_id);
        st.exec();
    }
    driver::Statement stale(db, DROP_STALE_ITEM_COPIES_SQL);
    stale.bind(1, invoice_id);
    stale.bind(2, invoice_id);
    stale.exec();
}

constexpr const char* INSERT_ITEM_SQL =
    "INSERT INTO invoice_items (invoice_id, client_id, billing_code_id, location_id, service_date, "
    "service_location, is_correction, hours, rate, out_of_area_fee, line_total, notes, service_provided, "
    "original_invoice, correction_reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The bound current user of this computer, when that names a stored user; no value otherwise (none chosen,
// or a user deleted meanwhile on another computer).
#define CURRENT_USER_ID "(SELECT u.id FROM users u WHERE u.id = ?)"

// One change of one invoice: invoice, from, to, note (empty text is no note), current user.
constexpr const char* INSERT_STATUS_CHANGE_SQL =
    "INSERT INTO status_history (invoice_id, from_status, to_status, note, user_id) "
    "VALUES (?, ?, ?, NULLIF(?, ''), " CURRENT_USER_ID ")";

// The same for every listed invoice (a JSON array of ids) whose status changes, or all of them when a note
// is given: to, note, current user, ids, to, note.
constexpr const char* INSERT_BULK_STATUS_CHANGES_SQL =
    "INSERT INTO status_history (invoice_id, from_status, to_status, note, user_id) "
    "SELECT i.id, i.status, ?, NULLIF(?, ''), " CURRENT_USER_ID " FROM invoices i "
    "WHERE i.id IN (SELECT value FROM json_each(?)) AND (i.status IS NOT ? OR ? <> '') ORDER BY i.id";

// A new invoice, its creator and first changer being the current user: number, user, content (8),
// current user, current user.
constexpr const char* INSERT_INVOICE_SQL =
    "INSERT INTO invoices (invoice_number, user_id, billing_entity_id, billing_week_start, billing_week_end, "
    "subtotal, out_of_area_total, total_amount, status, notes, created_by_user_id, changed_by_user_id) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, " CURRENT_USER_ID ", " CURRENT_USER_ID ")";

#undef CURRENT_USER_ID

// Binds the current user for CURRENT_USER_ID; none binds no value.
void bind_user(driver::Statement& st, int index, std::optional<int64_t> user_id) {
    if (user_id) {
        st.bind(index, *user_id);
    } else {
        st.bind(index);
    }
}

// Writes one change into the history, made by `user_id`, unless it changes nothing and says nothing.
void record_status_change(driver::Database& db, int64_t invoice_id, const std::optional<std::string>& from,
                          const std::string& to, const std::string& note, std::optional<int64_t> user_id) {
    if (from == to && note.empty()) {
        return;
    }
    driver::Statement st(db, INSERT_STATUS_CHANGE_SQL);
    st.bind(1, invoice_id);
    sql::bind_text_or_null(st, 2, from);
    st.bind(3, to);
    st.bind(4, note);
    bind_user(st, 5, user_id);
    st.exec();
}

// Whether the invoice is still at `revision` (true when it is gone: the claim then tells).
bool check_revision_only(driver::Database& db, int64_t invoice_id, int64_t revision) {
    driver::Statement st(db, "SELECT revision FROM invoices WHERE id = ?");
    st.bind(1, invoice_id);
    return !st.executeStep() || st.getColumn(0).getInt64() == revision;
}

// The stored status of an invoice; `found` is false when there is no such invoice.
std::optional<std::string> stored_status(driver::Database& db, int64_t invoice_id, bool& found) {
    driver::Statement st(db, "SELECT status FROM invoices WHERE id = ?");
    st.bind(1, invoice_id);
    found = st.executeStep();
    return found ? opt_text(st.getColumn(0)) : std::nullopt;
}

Invoice read_invoice(const driver::Statement& st) {
    Invoice inv;
    inv.id = st.getColumn(0).getInt64();
    inv.invoice_number = st.getColumn(1).getString();
    inv.user_id = st.getColumn(2).getInt64();
    inv.billing_entity_id = st.getColumn(3).getInt64();
    inv.billing_week_start = st.getColumn(4).getString();
    inv.billing_week_end = st.getColumn(5).getString();
    inv.subtotal = opt_real(st.getColumn(6));
    inv.out_of_area_total = opt_real(st.getColumn(7));
    inv.total_amount = opt_real(st.getColumn(8));
    inv.status = opt_text(st.getColumn(9));
    inv.notes = opt_text(st.getColumn(10));
    inv.created_at = opt_text(st.getColumn(11));
    inv.updated_at = opt_text(st.getColumn(12));
    inv.billing_entity_name = opt_text(st.getColumn(13));
    inv.revision = st.getColumn(14).getInt64();
    inv.created_by_user_id = opt_int(st.getColumn(15));
    inv.changed_by_user_id = opt_int(st.getColumn(16));
    return inv;
}

LineItem read_line_item(const driver::Statement& st) {
    LineItem item;
    item.id = st.getColumn(0).getInt64();
    item.invoice_id = st.getColumn(1).getInt64();
    item.client_id = st.getColumn(2).getInt64();
    item.billing_code_id = st.getColumn(3).getInt64();
    item.location_id = st.getColumn(4).getInt64();
    item.service_date = st.getColumn(5).getString();
    item.service_location = opt_text(st.getColumn(6));
    item.is_correction = opt_int(st.getColumn(7));
    item.hours = st.getColumn(8).getDouble();
    item.rate = st.getColumn(9).getDouble();
    item.out_of_area_fee = opt_real(st.getColumn(10));
    item.line_total = st.getColumn(11).getDouble();
    item.notes = opt_text(st.getColumn(12));
    item.created_at = opt_text(st.getColumn(13));
    item.service_provided = opt_text(st.getColumn(14));
    item.original_invoice = opt_text(st.getColumn(15));
    item.correction_reason = opt_text(st.getColumn(16));
    item.client_name = opt_text(st.getColumn(17));
    item.billing_code = opt_text(st.getColumn(18));
    item.billing_description = opt_text(st.getColumn(19));
    item.service_city = opt_text(st.getColumn(20));
    return item;
}

// Binds what a line item holds, in the column order of INSERT_ITEM_SQL after invoice_id and of
// UPDATE_ITEM_SQL, from parameter `first` on; 14 parameters.
void bind_item_content(driver::Statement& st, int first, const LineItemData& item) {
    st.bind(first, item.client_id);
    st.bind(first + 1, item.billing_code_id);
    st.bind(first + 2, item.location_id);
    st.bind(first + 3, item.service_date);
    sql::bind_text_or_null(st, first + 4, item.service_location);
    st.bind(first + 5, item.is_correction);
    st.bind(first + 6, item.hours);
    st.bind(first + 7, item.rate);
    // Amounts are kept to the cent, so that every total is the sum of what the rows show.
    st.bind(first + 8, core::round_to_cent(item.out_of_area_fee));
    st.bind(first + 9, core::round_to_cent(item.line_total));
    sql::bind_text_or_null(st, first + 10, item.notes);
    sql::bind_text_or_null(st, first + 11, item.service_provided);
    sql::bind_text_or_null(st, first + 12, item.original_invoice);
    sql::bind_text_or_null(st, first + 13, item.correction_reason);
}

// Inserts the items in list order; the first failing insert throws and ends the write.
void insert_items(driver::Database& db, int64_t invoice_id, const std::vector<LineItemData>& items) {
    if (items.empty()) {
        return;
    }
    driver::Statement st(db, INSERT_ITEM_SQL);
    for (const auto& item : items) {
        st.bind(1, invoice_id);
        bind_item_content(st, 2, item);
        st.exec();
        st.reset();
    }
}

// Binds the content an invoice's create and update share, in column order, from parameter `first` on.
void bind_invoice_content(driver::Statement& st, int first, const InvoiceData& invoice) {
    st.bind(first, invoice.billing_entity_id);
    st.bind(first + 1, invoice.billing_week_start);
    st.bind(first + 2, invoice.billing_week_end);
    st.bind(first + 3, core::round_to_cent(invoice.subtotal));
    st.bind(first + 4, core::round_to_cent(invoice.out_of_area_total));
    st.bind(first + 5, core::round_to_cent(invoice.total_amount));
    st.bind(first + 6, invoice.status);
    sql::bind_text_or_null(st, first + 7, invoice.notes);
}

// Every amount of an invoice and its items, checked before the write begins.
void check_amounts(const InvoiceData& invoice, const std::vector<LineItemData>& items) {
    sql::require_finite(invoice.subtotal, "subtotal");
    sql::require_finite(invoice.out_of_area_total, "out_of_area_total");
    sql::require_finite(invoice.total_amount, "total_amount");
    for (const auto& item : items) {
        sql::require_finite(item.hours, "hours");
        sql::require_finite(item.rate, "rate");
        sql::require_finite(item.out_of_area_fee, "out_of_area_fee");
        sql::require_finite(item.line_total, "line_total");
    }
}

// A sequence that has reached the largest whole number has no next one; callers fall back to the count.
class SequenceAtLimit : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr int64_t LAST_SEQUENCE = std::numeric_limits<int64_t>::max();

// The fallback when no next number can be derived: the number of invoices plus 1, or 1 when even that
// count fails.
int64_t count_plus_one(const std::unique_ptr<driver::Database>& db) {
    try {
        return sql::open(db).execAndGet("SELECT COUNT(*) FROM invoices").getInt64() + 1;
    } catch (const std::exception&) {
        return 1;
    }
}

// Whether a stored invoice has this number.
bool number_taken(driver::Database& db, const std::string& number) {
    driver::Statement st(db, "SELECT 1 FROM invoices WHERE invoice_number = ?");
    st.bind(1, number);
    return st.executeStep();
}

void check_status(const std::string& status) {
    if (std::find(INVOICE_STATUSES.begin(), INVOICE_STATUSES.end(), status) == INVOICE_STATUSES.end()) {
        throw StoreError("Invalid status. Must be one of: " + sql::quoted_list(INVOICE_STATUSES));
    }
}

} // namespace

std::string DatabaseManager::get_invoice_number_prefix() {
    try {
        const std::string prefix = get_setting("invoice_number_prefix").value_or("");
        return prefix.empty() ? std::string("VN") : prefix;
    } catch (const std::exception&) {
        return "VN";
    }
}

int64_t DatabaseManager::get_next_invoice_number() {
    try {
        // Numeric order of the sequence part: VN-10000 ranks above VN-9999, which text order would not. The
        // prefix is a bound LIKE pattern with its own wildcards escaped.
        const std::string prefix = get_invoice_number_prefix();
        std::string pattern;
        for (const char c : prefix) {
            if (c == '%' || c == '_' || c == '\\') {
                pattern += '\\';
            }
            pattern += c;
        }
        pattern += "-%";
        // A two-letter prefix ("VN") matches the sequence index, whose expression starts at character 4.
        driver::Statement st(
            sql::open(m_db),
            prefix.size() == 2
                ? "SELECT invoice_number FROM invoices WHERE invoice_number LIKE ? ESCAPE '\\' "
                  "ORDER BY CAST(SUBSTR(invoice_number, 4) AS INTEGER) DESC LIMIT 1"
                : "SELECT invoice_number FROM invoices WHERE invoice_number LIKE ? ESCAPE '\\' "
                  "ORDER BY CAST(SUBSTR(invoice_number, ?) AS INTEGER) DESC LIMIT 1");
        st.bind(1, pattern);
        if (prefix.size() != 2) {
            st.bind(2, static_cast<int64_t>(prefix.size() + 2));
        }
        int64_t next = 1;
        if (st.executeStep()) {
            const std::string number = st.getColumn(0).getString();
            const size_t first = prefix.size();
            const size_t second = number.find('-', first + 1);
            const std::string part = number.substr(
                first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
            const auto sequence = sql::parse_whole_number(part);
            if (!sequence) {
                throw std::runtime_error("invoice number '" + number + "' has no whole sequence number");
            }
            if (*sequence == LAST_SEQUENCE) {
                throw SequenceAtLimit("invoice number '" + number + "' is at the largest sequence number");
            }
            next = *sequence + 1;
        }
        std::cout << "DEBUG: Next invoice number will be: " << next << std::endl;
        return next;
    } catch (const std::exception& e) {
        std::cout << "Error getting next invoice number: " << e.what() << std::endl;
    }
    return count_plus_one(m_db);
}

std::pair<std::string, std::string> DatabaseManager::get_week_range(int week_offset) {
    const std::string start_day = get_setting("billing_week_start").value_or("");
    const auto [first, last] = core::billing_week(core::today(), start_day, week_offset);
    return {core::to_iso(first), core::to_iso(last)};
}

int64_t DatabaseManager::create_invoice(const InvoiceData& invoice, const std::vector<LineItemData>& items,
                                        std::string* taken_number, const std::string& operation_key) {
    try {
        check_amounts(invoice, items);
        driver::Database& db = sql::open(m_db);
        sql::WriteTransaction tx(db);
        if (const auto applied = _applied_operation(operation_key)) {
            tx.commit();
            if (taken_number != nullptr) {
                *taken_number = applied->result;
            }
            return applied->invoice_id.value_or(0);
        }
        // Under the number lock no other saver can take a number until this one commits, so a number
        // found free here is still free at the insert. Only savers that take a number wait for it.
        std::string number = invoice.invoice_number;
        if (taken_number != nullptr) {
            tx.take_serial_lock();
            if (number_taken(db, number)) {
                number = core::format_invoice_number(get_invoice_number_prefix(), get_next_invoice_number());
            }
        }
        driver::Statement st(db, INSERT_INVOICE_SQL);
        st.bind(1, number);
        st.bind(2, invoice.user_id);
        bind_invoice_content(st, 3, invoice);
        bind_user(st, 11, m_current_user_id);
        bind_user(st, 12, m_current_user_id);
        st.exec();
        const int64_t invoice_id = db.getLastInsertRowid();
        insert_items(db, invoice_id, items);
        keep_copy(db, invoice_id);
        _record_operation(operation_key, "create", invoice_id, number);
        tx.commit();
        if (taken_number != nullptr) {
            *taken_number = number;
        }
        return invoice_id;
    } catch (const std::exception& e) {
        throw StoreError(sql::save_failure("Failed to create invoice: ", e));
    }
}

std::vector<Invoice> DatabaseManager::get_invoices(const std::optional<std::string>& status,
                                                   std::optional<int64_t> user_id) {
    try {
        driver::Statement st(sql::open(m_db), LIST_INVOICES_SQL);
        const std::string status_filter = status.value_or("");
        const int64_t user_filter = user_id.value_or(0);
        st.bind(1, status_filter);
        st.bind(2, status_filter);
        st.bind(3, user_filter);
        st.bind(4, user_filter);
        // Reserved for every invoice, an upper bound for a filtered list: a vector that doubles as it grows
        // touches fresh memory again at each step, which at 100,000 invoices costs as much as the read.
        // Untouched reserved pages cost nothing.
        std::vector<Invoice> invoices;
        invoices.reserve(
            static_cast<size_t>(sql::open(m_db).execAndGet("SELECT COUNT(*) FROM invoices").getInt64()));
        while (st.executeStep()) {
            Invoice inv = read_invoice(st);
            inv.item_count = st.getColumn(INVOICE_COLUMN_COUNT).getInt64();
            invoices.push_back(std::move(inv));
        }
        return invoices;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to get invoices: ") + e.what());
    }
}

InvoicePage DatabaseManager::get_invoice_page(const std::optional<InvoicePageKey>& after, int64_t limit) {
    try {
        driver::Database& db = sql::open(m_db);
        InvoicePage page;
        page.invoices.reserve(static_cast<size_t>(std::max<int64_t>(limit, 0)));
        const auto read = [&page](driver::Statement& st) {
            while (st.executeStep()) {
                Invoice inv = read_invoice(st);
                inv.item_count = st.getColumn(INVOICE_COLUMN_COUNT).getInt64();
                if (!st.getColumn(INVOICE_COLUMN_COUNT + 1).isNull()) {
                    page.paid_cents.emplace_back(
                        inv.id, static_cast<int64_t>(
                                    std::llround(st.getColumn(INVOICE_COLUMN_COUNT + 1).getDouble())));
                }
                page.invoices.push_back(std::move(inv));
            }
        };
        // Dated rows first (from the top or after the last dated key), then the undated ones.
        if (!after || after->created_at) {
            driver::Statement dated(db, after ? DATED_PAGE_SQL : FIRST_PAGE_SQL);
            int index = 1;
            if (after) {
                dated.bind(index++, *after->created_at);
                dated.bind(index++, after->id);
            }
            dated.bind(index, limit);
            read(dated);
        }
        const auto got = static_cast<int64_t>(page.invoices.size());
        if (got < limit) {
            const bool after_undated = after && !after->created_at;
            driver::Statement undated(db, UNDATED_PAGE_SQL);
            undated.bind(1, after_undated ? after->id : std::numeric_limits<int64_t>::max());
            undated.bind(2, limit - got);
            read(undated);
        }
        page.complete = static_cast<int64_t>(page.invoices.size()) < limit;
        if (!page.invoices.empty()) {
            page.next = InvoicePageKey{page.invoices.back().created_at, page.invoices.back().id};
        }
        return page;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to get invoices: ") + e.what());
    }
}

std::unordered_map<int64_t, std::string> DatabaseManager::get_invoice_client_names() {
    try {
        driver::Database& db = sql::open(m_db);
        // Clients are few and lines many: the names are joined here rather than once per line in SQL.
        std::unordered_map<int64_t, std::string> client_name;
        driver::Statement clients(db, "SELECT id, name FROM clients");
        while (clients.executeStep()) {
            client_name.emplace(clients.getColumn(0).getInt64(), clients.getColumn(1).getString());
        }
        std::unordered_map<int64_t, std::vector<int64_t>> seen;
        std::unordered_map<int64_t, std::string> names;
        driver::Statement items(db, "SELECT invoice_id, client_id FROM invoice_items ORDER BY id");
        while (items.executeStep()) {
            const int64_t invoice_id = items.getColumn(0).getInt64();
            const int64_t client_id = items.getColumn(1).getInt64();
            std::vector<int64_t>& ids = seen[invoice_id];
            if (std::find(ids.begin(), ids.end(), client_id) != ids.end()) {
                continue;
            }
            ids.push_back(client_id);
            const auto found = client_name.find(client_id);
            if (found == client_name.end()) {
                continue;
            }
            std::string& joined = names[invoice_id];
            if (!joined.empty()) {
                joined += '\n';
            }
            joined += found->second;
        }
        return names;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to get client names: ") + e.what());
    }
}

int64_t DatabaseManager::count_invoices() {
    try {
        return sql::open(m_db).execAndGet("SELECT COUNT(*) FROM invoices").getInt64();
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to get invoices: ") + e.what());
    }
}

std::optional<Invoice> DatabaseManager::get_invoice_by_id(int64_t invoice_id) {
    try {
        driver::Database& db = sql::open(m_db);
        driver::Statement st(db, INVOICE_BY_ID_SQL);
        st.bind(1, invoice_id);
        if (!st.executeStep()) {
            return std::nullopt;
        }
        Invoice inv = read_invoice(st);
        driver::Statement items(db, LINE_ITEMS_SQL);
        items.bind(1, invoice_id);
        while (items.executeStep()) {
            inv.line_items.push_back(read_line_item(items));
        }
        inv.item_count = static_cast<int64_t>(inv.line_items.size());
        return inv;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to get invoice: ") + e.what());
    }
}

std::optional<Invoice> DatabaseManager::get_latest_week_invoice(int64_t billing_entity_id,
                                                                const std::string& week_start) {
    std::optional<int64_t> id;
    try {
        driver::Statement st(sql::open(m_db),
                             "SELECT i.id FROM invoices i WHERE i.billing_entity_id = ? AND "
                             "i.billing_week_start = ? AND COALESCE(i.status, 'Draft') <> 'Cancelled' "
                             "ORDER BY i.created_at DESC NULLS LAST, i.id DESC LIMIT 1");
        st.bind(1, billing_entity_id);
        st.bind(2, week_start);
        if (st.executeStep()) {
            id = st.getColumn(0).getInt64();
        }
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to get invoice: ") + e.what());
    }
    // Deleted between the two reads: as if there had been none.
    return id ? get_invoice_by_id(*id) : std::nullopt;
}

std::optional<InvoiceCopy> DatabaseManager::get_issued_copy(int64_t invoice_id) {
    try {
        driver::Statement st(
            sql::open(m_db),
            "SELECT cp.invoice_id, cp.billing_entity_name, cp.contact_person, cp.email, cp.phone, "
            "cp.address, "
            "cp.billing_address, cp.payment_terms, cp.company_name, cp.company_address, cp.company_phone, "
            "cp.company_email FROM invoice_copies cp JOIN invoices i ON i.id = cp.invoice_id "
            "WHERE cp.invoice_id = ? AND COALESCE(i.status, 'Draft') <> 'Draft'");
        st.bind(1, invoice_id);
        if (!st.executeStep()) {
            return std::nullopt;
        }
        InvoiceCopy copy;
        copy.invoice_id = st.getColumn(0).getInt64();
        std::optional<std::string>* fields[] = {&copy.billing_entity_name,
                                                &copy.contact_person,
                                                &copy.email,
                                                &copy.phone,
                                                &copy.address,
                                                &copy.billing_address,
                                                &copy.payment_terms,
                                                &copy.company_name,
                                                &copy.company_address,
                                                &copy.company_phone,
                                                &copy.company_email};
        int column = 1;
        for (std::optional<std::string>* field : fields) {
            *field = opt_text(st.getColumn(column++));
        }
        return copy;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to get invoice: ") + e.what());
    }
}

namespace {

// An item that update_invoice rewrites in place keeps its id and its creation time.
constexpr const char* UPDATE_ITEM_SQL =
    "UPDATE invoice_items SET client_id = ?, billing_code_id = ?, location_id = ?, service_date = ?, "
    "service_location = ?, is_correction = ?, hours = ?, rate = ?, out_of_area_fee = ?, line_total = ?, "
    "notes = ?, service_provided = ?, original_invoice = ?, correction_reason = ? "
    "WHERE id = ? AND invoice_id = ?";

// The ids of the items to keep as one bound JSON array; a list naming one item twice would lose a line.
std::string kept_item_ids(const std::vector<LineItemData>& items) {
    std::vector<int64_t> ids;
    std::string json = "[";
    for (const auto& item : items) {
        if (!item.id) {
            continue;
        }
        if (std::find(ids.begin(), ids.end(), *item.id) != ids.end()) {
            throw std::runtime_error("line item " + std::to_string(*item.id) + " is listed twice");
        }
        if (!ids.empty()) {
            json += ',';
        }
        json += std::to_string(*item.id);
        ids.push_back(*item.id);
    }
    json += ']';
    return json;
}

void rewrite_item(driver::Statement& st, int64_t invoice_id, const LineItemData& item) {
    bind_item_content(st, 1, item);
    st.bind(15, *item.id);
    st.bind(16, invoice_id);
    if (st.exec() == 0) {
        throw std::runtime_error("line item " + std::to_string(*item.id) + " is not an item of invoice " +
                                 std::to_string(invoice_id));
    }
    st.reset();
}

// A bulk change's counts as its operation key keeps them: "changed stale refused".
std::string bulk_result_text(const BulkStatusResult& result) {
    return std::to_string(result.changed) + " " + std::to_string(result.stale) + " " +
           std::to_string(result.refused);
}

BulkStatusResult bulk_result_of(const std::string& text) {
    BulkStatusResult result;
    std::istringstream in(text);
    in >> result.changed >> result.stale >> result.refused;
    return result;
}

} // namespace

bool DatabaseManager::update_invoice(int64_t invoice_id, const InvoiceData& invoice,
                                     const std::vector<LineItemData>& items,
                                     std::optional<int64_t> expected_revision,
                                     const std::string& operation_key) {
    try {
        check_amounts(invoice, items);
        driver::Database& db = sql::open(m_db);
        sql::WriteTransaction tx(db);
        if (_applied_operation(operation_key)) {
            tx.commit();
            std::cout << "Invoice " << invoice_id << " updated successfully" << std::endl;
            return true;
        }
        // Items written for an id that has no invoice would be orphans no screen can reach.
        if (!_claim_invoice_for_write(invoice_id, expected_revision)) {
            throw std::runtime_error("no invoice has id " + std::to_string(invoice_id));
        }
        bool found = false;
        const std::optional<std::string> old_status = stored_status(db, invoice_id, found);
        // A Draft's copy follows each save; an issued invoice keeps the copy it was issued with.
        const bool was_draft = found && (!old_status || *old_status == "Draft");
        driver::Statement st(db,
                             "UPDATE invoices SET billing_entity_id = ?, billing_week_start = ?, "
                             "billing_week_end = ?, subtotal = ?, out_of_area_total = ?, total_amount = ?, "
                             "status = ?, notes = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?");
        bind_invoice_content(st, 1, invoice);
        st.bind(9, invoice_id);
        st.exec();
        driver::Statement remove(
            db,
            "DELETE FROM invoice_items WHERE invoice_id = ? AND id NOT IN (SELECT value FROM json_each(?))");
        remove.bind(1, invoice_id);
        remove.bind(2, kept_item_ids(items));
        remove.exec();
        std::vector<LineItemData> added;
        driver::Statement rewrite(db, UPDATE_ITEM_SQL);
        for (const auto& item : items) {
            if (item.id) {
                rewrite_item(rewrite, invoice_id, item);
            } else {
                added.push_back(item);
            }
        }
        insert_items(db, invoice_id, added);
        // A status chosen in the editor is a change like any other, checked against the lines just written.
        const std::string from = old_status.value_or("Draft");
        if (auto refusal = _status_move_refusal(invoice_id, from, invoice.status, false)) {
            throw StoreError(*refusal);
        }
        // Money received stays covered by what the invoice bills.
        if (const int64_t paid = _paid_cents(invoice_id); paid > core::to_cents(invoice.total_amount)) {
            driver::Statement number(db, "SELECT invoice_number FROM invoices WHERE id = ?");
            number.bind(1, invoice_id);
            number.executeStep();
            throw StoreError(core::payments_block_edit_text(number.getColumn(0).getString(), paid));
        }
        if (found) {
            record_status_change(db, invoice_id, old_status, invoice.status, "", m_current_user_id);
            if (from != invoice.status) {
                _after_status_change(invoice_id, from, invoice.status);
            }
        }
        if (was_draft) {
            keep_copy(db, invoice_id);
        }
        _record_operation(operation_key, "update", invoice_id);
        tx.commit();
    } catch (const StoreError& e) {
        std::cout << "Error updating invoice: " << e.what() << std::endl;
        throw;
    } catch (const std::exception& e) {
        std::cout << "Error updating invoice: " << e.what() << std::endl;
        throw StoreError(sql::save_failure("Failed to update invoice: ", e));
    }
    std::cout << "Invoice " << invoice_id << " updated successfully" << std::endl;
    return true;
}

bool DatabaseManager::update_invoice_status(int64_t invoice_id, const std::string& status,
                                            const std::optional<std::string>& notes,
                                            std::optional<int64_t> expected_revision,
                                            const std::string& operation_key) {
    check_status(status);
    try {
        driver::Database& db = sql::open(m_db);
        sql::WriteTransaction tx(db);
        if (_applied_operation(operation_key)) {
            tx.commit();
            return true;
        }
        if (!_claim_invoice_for_write(invoice_id, expected_revision)) {
            return false;
        }
        bool found = false;
        const std::optional<std::string> from = stored_status(db, invoice_id, found);
        if (!found) {
            return false;
        }
        if (auto refusal = _status_move_refusal(invoice_id, from.value_or("Draft"), status, false)) {
            throw StoreError(*refusal);
        }
        // The invoice's own notes are the user's, printed for the payer; the change goes to the history.
        driver::Statement st(db,
                             "UPDATE invoices SET status = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?");
        st.bind(1, status);
        st.bind(2, invoice_id);
        st.exec();
        record_status_change(db, invoice_id, from, status, notes.value_or(""), m_current_user_id);
        _after_status_change(invoice_id, from.value_or("Draft"), status);
        _record_operation(operation_key, "status", invoice_id, status);
        tx.commit();
        return true;
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception& e) {
        throw StoreError(sql::save_failure("Failed to update invoice status: ", e));
    }
}

int64_t DatabaseManager::bulk_update_invoice_status(const std::vector<int64_t>& invoice_ids,
                                                    const std::string& status,
                                                    const std::optional<std::string>& notes) {
    std::vector<std::pair<int64_t, std::optional<int64_t>>> invoices;
    invoices.reserve(invoice_ids.size());
    for (const int64_t id : invoice_ids) {
        invoices.emplace_back(id, std::nullopt);
    }
    return _bulk_status(invoices, status, notes).changed;
}

BulkStatusResult DatabaseManager::bulk_update_invoice_status_as_read(
    const std::vector<InvoiceRevision>& invoices, const std::string& status,
    const std::optional<std::string>& notes, const std::string& operation_key) {
    std::vector<std::pair<int64_t, std::optional<int64_t>>> read;
    read.reserve(invoices.size());
    for (const InvoiceRevision& invoice : invoices) {
        read.emplace_back(invoice.id, invoice.revision);
    }
    return _bulk_status(read, status, notes, operation_key);
}

BulkStatusResult
DatabaseManager::_bulk_status(const std::vector<std::pair<int64_t, std::optional<int64_t>>>& invoices,
                              const std::string& status, const std::optional<std::string>& notes,
                              const std::string& operation_key) {
    check_status(status);
    BulkStatusResult result;
    if (invoices.empty()) {
        return result;
    }
    try {
        const std::string note = notes.value_or("");
        driver::Database& db = sql::open(m_db);
        sql::WriteTransaction tx(db);
        if (const auto applied = _applied_operation(operation_key)) {
            tx.commit();
            return bulk_result_of(applied->result);
        }
        // Only the invoices still as they were read are written; the ones changed since are counted.
        std::vector<std::pair<int64_t, std::string>> before;
        std::unordered_set<int64_t> seen;
        // Claimed in the order of their ids, so that two copies changing overlapping sets wait for each
        // other instead of each holding what the other needs.
        auto by_id = invoices;
        std::stable_sort(by_id.begin(), by_id.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [id, revision] : by_id) {
            // An invoice listed twice is one change.
            if (!seen.insert(id).second) {
                continue;
            }
            bool listed = false;
            const std::optional<std::string> stored = stored_status(db, id, listed);
            // A change made since the list was read counts as such, whatever it changed; of the rest, nobody
            // is asked in a bulk change: whatever a single change would refuse or ask about is left.
            if (listed && revision && !check_revision_only(db, id, *revision)) {
                ++result.stale;
                continue;
            }
            if (listed && _status_move_refusal(id, stored.value_or("Draft"), status, true)) {
                ++result.refused;
                continue;
            }
            const Claim claim = _claim_invoice(id, revision);
            if (claim == Claim::Stale) {
                ++result.stale;
                continue;
            }
            bool found = false;
            const std::optional<std::string> now = stored_status(db, id, found);
            if (claim == Claim::Taken && found) {
                before.emplace_back(id, now.value_or("Draft"));
            }
        }
        if (before.empty()) {
            _record_operation(operation_key, "bulk status", std::nullopt, bulk_result_text(result));
            tx.commit();
            return result;
        }
        // The ids travel as one bound JSON array, so the statements stay fixed texts.
        std::string ids = "[";
        for (size_t i = 0; i < before.size(); ++i) {
            if (i > 0) {
                ids += ',';
            }
            ids += std::to_string(before[i].first);
        }
        ids += "]";
        driver::Statement history(db, INSERT_BULK_STATUS_CHANGES_SQL);
        history.bind(1, status);
        history.bind(2, note);
        bind_user(history, 3, m_current_user_id);
        history.bind(4, ids);
        history.bind(5, status);
        history.bind(6, note);
        history.exec();
        driver::Statement st(db, "UPDATE invoices SET status = ?, updated_at = CURRENT_TIMESTAMP "
                                 "WHERE id IN (SELECT value FROM json_each(?))");
        st.bind(1, status);
        st.bind(2, ids);
        result.changed = st.exec();
        for (const auto& [id, old_status] : before) {
            _after_status_change(id, old_status, status);
        }
        _record_operation(operation_key, "bulk status", std::nullopt, bulk_result_text(result));
        tx.commit();
        return result;
    } catch (const std::exception& e) {
        throw StoreError(sql::save_failure("Failed to bulk update invoice status: ", e));
    }
}

std::vector<StatusChange> DatabaseManager::get_status_history(int64_t invoice_id) {
    try {
        driver::Statement st(sql::open(m_db),
                             "SELECT h.id, h.invoice_id, h.from_status, h.to_status, h.note, h.changed_at, "
                             "h.user_id, u.name FROM status_history h LEFT JOIN users u ON u.id = h.user_id "
                             "WHERE h.invoice_id = ? ORDER BY h.changed_at DESC, h.id DESC");
        st.bind(1, invoice_id);
        std::vector<StatusChange> changes;
        while (st.executeStep()) {
            StatusChange c;
            c.id = st.getColumn(0).getInt64();
            c.invoice_id = st.getColumn(1).getInt64();
            c.from_status = opt_text(st.getColumn(2));
            c.to_status = st.getColumn(3).getString();
            c.note = opt_text(st.getColumn(4));
            c.changed_at = st.getColumn(5).getString();
            c.user_id = opt_int(st.getColumn(6));
            c.user_name = opt_text(st.getColumn(7));
            changes.push_back(std::move(c));
        }
        return changes;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to get status history: ") + e.what());
    }
}

bool DatabaseManager::delete_invoice(int64_t invoice_id, std::optional<int64_t> expected_revision,
                                     const std::string& operation_key) {
    try {
        driver::Database& db = sql::open(m_db);
        sql::WriteTransaction tx(db);
        if (_applied_operation(operation_key)) {
            tx.commit();
            return true;
        }
        if (!_claim_invoice_for_write(invoice_id, expected_revision)) {
            return false;
        }
        driver::Statement read(db, "SELECT status FROM invoices WHERE id = ?");
        read.bind(1, invoice_id);
        if (!read.executeStep()) {
            return false;
        }
        const std::string status = read.getColumn(0).getString();
        read.reset();
        if (status != "Draft" && status != "Cancelled") {
            throw std::runtime_error("Cannot delete invoice with status '" + status +
                                     "'. Only Draft or Cancelled invoices can be deleted.");
        }
        // Payments are money received: deleting them with the invoice would change the books' past.
        if (const int64_t paid = _recorded_cents(invoice_id); paid > 0) {
            driver::Statement number(db, "SELECT invoice_number FROM invoices WHERE id = ?");
            number.bind(1, invoice_id);
            number.executeStep();
            throw StoreError(core::payments_block_delete_text(number.getColumn(0).getString(), paid));
        }
        for (const char* copies : {"DELETE FROM invoice_item_copies WHERE invoice_id = ?",
                                   "DELETE FROM invoice_copies WHERE invoice_id = ?"}) {
            driver::Statement remove(db, copies);
            remove.bind(1, invoice_id);
            remove.exec();
        }
        driver::Statement items(db, "DELETE FROM invoice_items WHERE invoice_id = ?");
        items.bind(1, invoice_id);
        items.exec();
        driver::Statement history(db, "DELETE FROM status_history WHERE invoice_id = ?");
        history.bind(1, invoice_id);
        history.exec();
        driver::Statement payments(db, "DELETE FROM payments WHERE invoice_id = ?");
        payments.bind(1, invoice_id);
        payments.exec();
        driver::Statement invoice(db, "DELETE FROM invoices WHERE id = ?");
        invoice.bind(1, invoice_id);
        invoice.exec();
        _record_operation(operation_key, "delete", invoice_id);
        tx.commit();
        return true;
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception& e) {
        throw StoreError(sql::save_failure("Failed to delete invoice: ", e));
    }
}

InvoiceStatistics DatabaseManager::get_invoice_statistics() {
    try {
        driver::Database& db = sql::open(m_db);
        // Sums are taken in whole cents, and months are the practice's local months of the UTC stamps,
        // which SQLite cannot know: the rows are read and counted here.
        struct Sum {
            int64_t count = 0;
            int64_t cents = 0;
        };
        std::map<std::string, Sum> by_status;
        std::map<std::string, Sum> monthly;
        const core::Date today = core::today();
        driver::Statement rows(db, "SELECT status, total_amount, created_at FROM invoices");
        while (rows.executeStep()) {
            const std::string status = rows.getColumn(0).getString();
            const int64_t cents =
                rows.getColumn(1).isNull() ? 0 : core::to_cents(rows.getColumn(1).getDouble());
            Sum& s = by_status[status];
            ++s.count;
            s.cents += cents;
            const auto day =
                core::created_at_day(rows.getColumn(2).isNull() ? "" : rows.getColumn(2).getString());
            if (day && day->year == today.year) {
                Sum& m = monthly[fmt::format("{:04}-{:02}", day->year, day->month)];
                ++m.count;
                m.cents += cents;
            }
        }
        InvoiceStatistics stats;
        for (const auto& [status, s] : by_status) {
            stats.by_status[status] = StatusTotal{s.count, core::from_cents(s.cents)};
        }
        for (const auto& [month, s] : monthly) {
            stats.monthly[month] = StatusTotal{s.count, core::from_cents(s.cents)};
        }
        stats.recent_count =
            db.execAndGet("SELECT COUNT(*) FROM invoices WHERE " +
                          driver::dialect::within_last_days_sql(db.engine(), "created_at", 30))
                .getInt64();
        return stats;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to get invoice statistics: ") + e.what());
    }
}

std::string DatabaseManager::generate_invoice_number() {
    std::string prefix = "VN";
    try {
        // Read and advance the counter under one lock, so two running copies never hand out one number.
        sql::WriteTransaction tx(sql::open(m_db), true);
        prefix = get_setting("invoice_number_prefix").value_or("");
        if (prefix.empty()) {
            prefix = "VN";
        }
        std::string counter_text = get_setting("invoice_counter").value_or("");
        if (counter_text.empty()) {
            counter_text = "1000";
        }
        const auto counter = sql::parse_whole_number(counter_text);
        if (!counter) {
            throw std::runtime_error("invoice_counter is not a whole number: '" + counter_text + "'");
        }
        if (*counter == LAST_SEQUENCE) {
            throw SequenceAtLimit("invoice_counter " + counter_text + " is at the largest sequence number");
        }
        set_setting("invoice_counter", std::to_string(*counter + 1));
        tx.commit();
        return fmt::format("{}-{:04d}", prefix, *counter);
    } catch (const SequenceAtLimit& e) {
        // The counter stays where it is; the number given is not reserved, as with the next-number query.
        std::cout << "Error getting next invoice number: " << e.what() << std::endl;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to generate invoice number: ") + e.what());
    }
    return fmt::format("{}-{:04d}", prefix, count_plus_one(m_db));
}
