#include "database/database_manager.h"

#include "core/date.h"
#include "core/errors.h"
#include "core/invoice_status.h"
#include "core/money.h"
#include "core/payment_terms.h"
#include "core/receivables.h"
#include "database/sql_dialect.h"
#include "database/sql_support.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

using sql::opt_int;
using sql::opt_text;

// Sums of money are made over amounts rounded to the cent, so that they add up like the rows shown.
// What settles an invoice: payments and adjustments less refunds.
constexpr const char* PAID_CENTS_SQL =
    "SELECT COALESCE(SUM(" PAYMENT_SIGNED_CENTS_SQL "), 0) FROM payments p WHERE p.invoice_id = ?";
// Money received and not paid back: what a refund can return at most.
constexpr const char* RECEIVED_CENTS_SQL =
    "SELECT COALESCE(SUM(" PAYMENT_SIGNED_CENTS_SQL "), 0) FROM payments p WHERE p.invoice_id = ? "
    "AND p.kind <> 'Adjustment'";
// Every row whatever its kind: what the books hold for the invoice.
constexpr const char* RECORDED_CENTS_SQL =
    "SELECT COALESCE(SUM(ROUND(amount * 100)), 0) FROM payments WHERE invoice_id = ?";

constexpr const char* PAYMENTS_SQL =
    "SELECT p.id, p.invoice_id, p.payment_date, p.amount, p.method, p.reference, p.note, p.user_id, "
    "p.created_at, u.name, p.kind FROM payments p LEFT JOIN users u ON u.id = p.user_id "
    "WHERE p.invoice_id = ? ORDER BY p.payment_date, p.id";

constexpr const char* INSERT_PAYMENT_SQL =
    "INSERT INTO payments (invoice_id, payment_date, amount, method, reference, note, user_id, kind) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

// The day an invoice counts as sent: the stamp of its last move to Sent, else its creation.
#define SENT_AT "COALESCE(i.sent_at, i.created_at)"
// The same range on the columns themselves, so that the (status, sent_at) index can serve it; four
// parameters: from and to for sent_at, then from and to for created_at.
#define SENT_IN_RANGE                                                                                        \
    "(i.sent_at >= ? AND i.sent_at < ? OR i.sent_at IS NULL AND i.created_at >= ? AND i.created_at < ?)"
#define BILLED_IN_RANGE "i.status IN ('Sent', 'Paid') AND " SENT_IN_RANGE

// The payer's terms an invoice falls due by: those kept with it when it was issued (printed on its
// document), else the payer's as they are now.
#define PAYER_TERMS "CASE WHEN ic.invoice_id IS NOT NULL THEN ic.payment_terms ELSE be.payment_terms END"

constexpr const char* OPEN_INVOICES_SQL =
    "SELECT i.id, i.invoice_number, i.billing_entity_id, COALESCE(be.name, ''), " SENT_AT
    ", COALESCE(i.total_amount, 0), "
    "(SELECT COALESCE(SUM(" PAYMENT_SIGNED_CENTS_SQL
    "), 0) FROM payments p WHERE p.invoice_id = i.id), " PAYER_TERMS
    ", COALESCE(be.email, ''), COALESCE(be.phone, '') FROM invoices i LEFT JOIN billing_entities be ON be.id "
    "= i.billing_entity_id "
    "LEFT JOIN invoice_copies ic ON ic.invoice_id = i.id WHERE i.status = 'Sent' "
    // A Paid invoice paid beyond its total (older data) holds a credit the aging shows.
    "OR i.status = 'Paid' AND (SELECT SUM(" PAYMENT_SIGNED_CENTS_SQL
    ") FROM payments p WHERE p.invoice_id = i.id) > "
    "ROUND(COALESCE(i.total_amount, 0) * 100)";

constexpr const char* ACCOUNT_SQL =
    "SELECT COALESCE(i.total_amount, 0), i.status, i.sent_at, i.created_at, " PAYER_TERMS
    " FROM invoices i LEFT JOIN billing_entities be ON be.id = i.billing_entity_id "
    "LEFT JOIN invoice_copies ic ON ic.invoice_id = i.id AND COALESCE(i.status, 'Draft') <> 'Draft' "
    "WHERE i.id = ?";

constexpr const char* BILLED_SQL =
    "SELECT " SENT_AT ", COALESCE(i.total_amount, 0) FROM invoices i WHERE " BILLED_IN_RANGE;

constexpr const char* PAYMENT_ENTRIES_SQL = "SELECT payment_date, ROUND(amount * 100), kind FROM payments "
                                            "WHERE payment_date >= ? AND payment_date <= ?";

// Each breakdown: name, count, hours in hundredths, cents, fee cents. A line's amount is its total and
// its fee, so that every breakdown adds up to the invoices' totals. Each line is rounded to the cent
// before it is added, as the rows of an invoice are shown.
// Then the id grouped by and two texts that tell records of one name apart (empty where none is kept).
constexpr const char* BREAKDOWN_PAYER_SQL =
    "SELECT COALESCE(MAX(be.name), ''), COUNT(*), 0, SUM(ROUND(COALESCE(i.total_amount, 0) * 100)), 0, "
    "COALESCE(i.billing_entity_id, 0), COALESCE(MAX(be.email), ''), COALESCE(MAX(be.phone), '') "
    "FROM invoices i LEFT JOIN billing_entities be ON be.id = i.billing_entity_id WHERE " BILLED_IN_RANGE
    " GROUP BY i.billing_entity_id";

// The lines are summed per group first and named afterwards, so that a name is looked up once per group
// rather than once per line.
#define LINE_FIGURES                                                                                         \
    "SUM(ROUND(ii.hours * 100)) AS h, SUM(ROUND(ii.line_total * 100)) AS c, "                                \
    "COALESCE(SUM(ROUND(ii.out_of_area_fee * 100)), 0) AS f "
#define NAMED_SUMS(name, details)                                                                            \
    "SELECT COALESCE(" name ", ''), g.n, g.h, g.c + g.f, g.f, COALESCE(g.id, 0), " details " FROM "

// The months that lie whole within the range are read from the report sums (two parameters: the first
// whole month and the month after the last); the invoices sent in the parts of a month at either end of the
// range are read line by line (eight parameters: the two stretches' bounds, as SENT_IN_RANGE takes them).
#define EDGE_INVOICES                                                                                        \
    "(SELECT i.id FROM invoices i WHERE " BILLED_IN_RANGE                                                    \
    " UNION ALL SELECT i.id FROM invoices i WHERE " BILLED_IN_RANGE ")"
#define WHOLE_MONTHS(dimension, count)                                                                       \
    "SELECT key_id AS id, " count " AS n, hundredths AS h, cents AS c, fee_cents AS f FROM report_sums "     \
    "WHERE dimension = " dimension " AND month >= ? AND month < ? "
#define GROUPED(parts)                                                                                       \
    "(SELECT id, SUM(n) AS n, SUM(h) AS h, SUM(c) AS c, SUM(f) AS f FROM (" parts ") u GROUP BY id "         \
    "HAVING SUM(n) > 0) g "

// Grouped by a column of the line.
#define BILLED_LINES_BY(dimension, column)                                                                   \
    GROUPED(WHOLE_MONTHS(dimension, "lines") "UNION ALL SELECT ii." column ", COUNT(*), " LINE_FIGURES       \
                                             "FROM invoice_items ii WHERE ii.invoice_id IN " EDGE_INVOICES   \
                                             " GROUP BY ii." column)

// Grouped by the invoice's user; the count is of the billed invoices that have lines.
#define BILLED_LINES_BY_USER                                                                                 \
    GROUPED(WHOLE_MONTHS("3", "invoices") "UNION ALL SELECT i.user_id, COUNT(DISTINCT i.id), " LINE_FIGURES  \
                                          "FROM invoices i JOIN invoice_items ii ON ii.invoice_id = i.id "   \
                                          "WHERE i.id IN " EDGE_INVOICES " GROUP BY i.user_id")

constexpr const char* BREAKDOWN_CODE_SQL = NAMED_SUMS("bc.code", "'', ''")
    BILLED_LINES_BY("1", "billing_code_id") "LEFT JOIN billing_codes bc ON bc.id = g.id";
constexpr const char* BREAKDOWN_CLIENT_SQL =
    NAMED_SUMS("c.name", "COALESCE(c.email, ''), COALESCE(c.phone, '')")
        BILLED_LINES_BY("2", "client_id") "LEFT JOIN clients c ON c.id = g.id";
constexpr const char* BREAKDOWN_PROVIDER_SQL =
    NAMED_SUMS("u.name", "COALESCE(u.email, ''), ''") BILLED_LINES_BY_USER "LEFT JOIN users u ON u.id = g.id";

#undef BILLED_LINES_BY_USER
#undef BILLED_LINES_BY
#undef GROUPED
#undef WHOLE_MONTHS
#undef EDGE_INVOICES
#undef NAMED_SUMS
#undef LINE_FIGURES
#undef BILLED_IN_RANGE
#undef SENT_IN_RANGE
#undef SENT_AT
#undef PAYER_TERMS

int64_t cents_of(double dollars) {
    return core::cents_of(dollars).value_or(0);
}

int64_t cents_sum(driver::Database& db, const char* query, int64_t invoice_id) {
    driver::Statement st(db, query);
    st.bind(1, invoice_id);
    st.executeStep();
    return static_cast<int64_t>(std::llround(st.getColumn(0).getDouble()));
}

int64_t paid_cents(driver::Database& db, int64_t invoice_id) {
    return cents_sum(db, PAID_CENTS_SQL, invoice_id);
}

struct InvoiceState {
    std::string status;
    int64_t total_cents = 0;
    std::optional<std::string> created_at;
};

std::optional<InvoiceState> invoice_state(driver::Database& db, int64_t invoice_id) {
    driver::Statement st(db, "SELECT COALESCE(status, 'Draft'), COALESCE(total_amount, 0), created_at "
                             "FROM invoices WHERE id = ?");
    st.bind(1, invoice_id);
    if (!st.executeStep()) {
        return std::nullopt;
    }
    return InvoiceState{st.getColumn(0).getString(), cents_of(st.getColumn(1).getDouble()),
                        opt_text(st.getColumn(2))};
}

void insert_payment(driver::Database& db, int64_t invoice_id, const std::string& day, int64_t cents,
                    const std::string& method, const std::optional<std::string>& reference,
                    const std::optional<std::string>& note, std::optional<int64_t> user_id,
                    const std::string& kind = "Payment") {
    driver::Statement st(db, INSERT_PAYMENT_SQL);
    st.bind(1, invoice_id);
    st.bind(2, day);
    st.bind(3, static_cast<double>(cents) / 100.0);
    st.bind(4, method);
    sql::bind_text_or_null(st, 5, reference);
    sql::bind_text_or_null(st, 6, note);
    if (user_id && *user_id != 0) {
        st.bind(7, *user_id);
    } else {
        st.bind(7);
    }
    st.bind(8, kind);
    st.exec();
}

Payment read_payment(const driver::Statement& st) {
    Payment p;
    p.id = st.getColumn(0).getInt64();
    p.invoice_id = st.getColumn(1).getInt64();
    p.payment_date = st.getColumn(2).getString();
    p.amount = st.getColumn(3).getDouble();
    p.method = st.getColumn(4).getString();
    p.reference = opt_text(st.getColumn(5));
    p.note = opt_text(st.getColumn(6));
    p.user_id = opt_int(st.getColumn(7));
    p.created_at = opt_text(st.getColumn(8));
    p.user_name = opt_text(st.getColumn(9));
    p.kind = st.getColumn(10).getString();
    return p;
}

// The stamps that bound a range's local days: from the first day's midnight up to the midnight after the
// last; the widest text stamps where the range is open.
std::pair<std::string, std::string> stamp_bounds(const core::ReportRange& range) {
    return {range.first ? core::utc_stamp_of_local_midnight(*range.first) : std::string(),
            range.last ? core::utc_stamp_of_local_midnight(core::add_days(*range.last, 1))
                       : std::string("9999-12-31 23:59:59")};
}

// The four parameters of a range of sent days: the same bounds for sent_at and for created_at.
void bind_sent_range(driver::Statement& st, const core::ReportRange& range) {
    const auto [from, to] = stamp_bounds(range);
    st.bind(1, from);
    st.bind(2, to);
    st.bind(3, from);
    st.bind(4, to);
}

// "YYYY-MM" of the month after `month`.
std::string next_month(const std::string& month) {
    int year = std::stoi(month.substr(0, 4));
    int number = std::stoi(month.substr(5, 2)) + 1;
    if (number > 12) {
        number = 1;
        ++year;
    }
    return fmt::format("{:04}-{:02}", year, number);
}

// The ten parameters of a breakdown: the whole months of the range (first, and the one after the last),
// then the stretches before the first and after the last whole month, each as bind_sent_range binds one.
// A range within one month has no whole month; its one stretch is the range itself.
void bind_breakdown_range(driver::Statement& st, const core::ReportRange& range) {
    const auto [from, to] = stamp_bounds(range);
    std::string first_month = "0000-01";
    if (!from.empty()) {
        first_month = from.substr(0, 7);
        if (from.compare(7, std::string::npos, "-01 00:00:00") != 0) {
            first_month = next_month(first_month);
        }
    }
    const std::string end_month = to.substr(0, 7);
    std::string head_end = to;
    std::string tail_start = to;
    if (first_month < end_month) {
        head_end = first_month + "-01 00:00:00";
        tail_start = end_month + "-01 00:00:00";
    } else {
        first_month = end_month;
    }
    const std::string bounds[] = {first_month, end_month,  from, head_end,   from,
                                  head_end,    tail_start, to,   tail_start, to};
    for (int i = 0; i < 10; ++i) {
        st.bind(i + 1, bounds[i]);
    }
}

std::string opt_day_text(const std::optional<core::Date>& day, const char* open_end) {
    return day ? core::to_iso(*day) : std::string(open_end);
}

} // namespace

// Version 1 to 4: invoices gain sent_at (older Sent and Paid ones take their creation) and the payments
// table arrives; every invoice already Paid gets one payment of its total, dated on the local day of its
// last update, so that the books agree with the status.
void DatabaseManager::_migrate_to_version_4() {
    driver::Database& db = *m_db;
    sql::WriteTransaction tx(db);
    const bool has_sent_at =
        db.execAndGet("SELECT COUNT(*) FROM pragma_table_info('invoices') WHERE name = 'sent_at'").getInt() >
        0;
    if (!has_sent_at) {
        db.exec("ALTER TABLE invoices ADD COLUMN sent_at TIMESTAMP");
    }
    db.exec(CREATE_PAYMENTS_SQL);
    db.exec("UPDATE invoices SET sent_at = created_at WHERE sent_at IS NULL AND status IN ('Sent', 'Paid')");
    const core::Date today = core::today();
    driver::Statement paid(db,
                           "SELECT i.id, COALESCE(i.total_amount, 0), COALESCE(i.updated_at, i.created_at) "
                           "FROM invoices i WHERE i.status = 'Paid' AND NOT EXISTS "
                           "(SELECT 1 FROM payments p WHERE p.invoice_id = i.id)");
    struct Settled {
        int64_t id;
        int64_t cents;
        std::string day;
    };
    std::vector<Settled> settled;
    while (paid.executeStep()) {
        const int64_t cents = cents_of(paid.getColumn(1).getDouble());
        if (cents <= 0) {
            continue;
        }
        const auto day = core::local_day_of_utc_stamp(paid.getColumn(2).getString()).value_or(today);
        settled.push_back({paid.getColumn(0).getInt64(), cents, core::to_iso(day)});
    }
    for (const Settled& s : settled) {
        insert_payment(db, s.id, s.day, s.cents, "Other", std::nullopt, std::string("Marked paid"),
                       std::nullopt);
    }
    for (const auto& statement : CREATE_INDEXES_SQL) {
        db.tryExec(statement);
    }
    db.exec(driver::dialect::write_version_sql(db.engine(), 4));
    tx.commit();
}

// Version 4 to 5: the indexes that the breakdown reports read, built in the step's transaction with the new
// version number.
void DatabaseManager::_migrate_to_version_5() {
    driver::Database& db = *m_db;
    sql::WriteTransaction tx(db);
    for (const auto& statement : CREATE_INDEXES_SQL) {
        db.tryExec(statement);
    }
    db.exec(driver::dialect::write_version_sql(db.engine(), 5));
    tx.commit();
}

// Version 9 to 10: each payment row has a kind; every row recorded before is money received.
void DatabaseManager::_migrate_to_version_10() {
    driver::Database& db = *m_db;
    sql::WriteTransaction tx(db, true);
    if (!sql::column_exists(db, "payments", "kind")) {
        db.exec("ALTER TABLE payments ADD COLUMN kind TEXT NOT NULL DEFAULT 'Payment' "
                "CHECK (kind IN ('Payment', 'Adjustment', 'Refund'))");
    }
    db.exec(driver::dialect::write_version_sql(db.engine(), 10));
    tx.commit();
}

void DatabaseManager::_after_status_change(int64_t invoice_id, const std::string& old_status,
                                           const std::string& status) {
    driver::Database& db = sql::open(m_db);
    if (status == "Sent" && old_status != "Sent" && old_status != "Paid") {
        driver::Statement st(db, "UPDATE invoices SET sent_at = CURRENT_TIMESTAMP WHERE id = ?");
        st.bind(1, invoice_id);
        st.exec();
    }
    if (status == "Paid") {
        const auto state = invoice_state(db, invoice_id);
        if (!state) {
            return;
        }
        const int64_t balance = state->total_cents - paid_cents(db, invoice_id);
        if (balance > 0) {
            insert_payment(db, invoice_id, core::to_iso(core::today()), balance, "Other", std::nullopt,
                           std::string("Marked paid"), get_current_user_id());
        }
        // Never sent before: its billing month is the month it was settled. One that was Sent without a
        // stamp (written as Sent from the start) keeps the day it has counted as sent: its creation.
        driver::Statement st(db, "UPDATE invoices SET sent_at = CASE WHEN ? = 'Sent' THEN created_at ELSE "
                                 "CURRENT_TIMESTAMP END WHERE id = ? AND sent_at IS NULL");
        st.bind(1, old_status);
        st.bind(2, invoice_id);
        st.exec();
    }
}

int64_t DatabaseManager::_paid_cents(int64_t invoice_id) {
    return paid_cents(sql::open(m_db), invoice_id);
}

int64_t DatabaseManager::_recorded_cents(int64_t invoice_id) {
    return cents_sum(sql::open(m_db), RECORDED_CENTS_SQL, invoice_id);
}

std::optional<std::string> DatabaseManager::_status_move_refusal(int64_t invoice_id, const std::string& from,
                                                                 const std::string& to,
                                                                 bool refuse_duplicates) {
    if (from == to) {
        return std::nullopt;
    }
    driver::Database& db = sql::open(m_db);
    const auto number = [&] {
        driver::Statement st(db, "SELECT invoice_number FROM invoices WHERE id = ?");
        st.bind(1, invoice_id);
        return st.executeStep() ? st.getColumn(0).getString() : std::to_string(invoice_id);
    };
    // A cancelled claim is reopened as a Draft, checked and saved again before it goes out.
    if (from == "Cancelled" && to != "Draft") {
        return "Invoice " + number() + " is Cancelled; it can only go back to Draft.";
    }
    if (to == "Draft") {
        // Any row counts, also a payment refunded in full: the books keep what happened.
        if (const int64_t recorded = cents_sum(db, RECORDED_CENTS_SQL, invoice_id); recorded > 0) {
            return core::payments_block_edit_text(number(), recorded);
        }
    }
    if (to == "Sent" && (from == "Draft" || from == "Cancelled")) {
        const core::SendFindings findings = get_send_findings(invoice_id);
        std::vector<std::string> refusing = findings.hours;
        if (refuse_duplicates) {
            refusing.insert(refusing.end(), findings.duplicates.begin(), findings.duplicates.end());
        }
        if (!refusing.empty()) {
            std::string text;
            for (const std::string& line : refusing) {
                text += (text.empty() ? "" : "\n") + line;
            }
            return text;
        }
    }
    return std::nullopt;
}

int64_t DatabaseManager::record_payment(int64_t invoice_id, const PaymentData& payment,
                                        std::optional<int64_t> expected_revision,
                                        const std::string& operation_key) {
    const auto cents = core::cents_of(payment.amount);
    if (!cents || *cents <= 0) {
        throw StoreError("The payment amount must be a number greater than 0.");
    }
    // A third decimal is a typing slip, not a fraction of a cent to round away.
    if (!core::hours_within_two_decimals(payment.amount)) {
        throw StoreError(core::AMOUNT_DECIMALS_ERROR);
    }
    const auto day = core::parse_iso_date(payment.payment_date);
    if (!day) {
        throw StoreError("The payment date must be a real day written as YYYY-MM-DD.");
    }
    if (*day > core::today()) {
        throw StoreError("The payment date cannot be in the future.");
    }
    if (std::find(PAYMENT_METHODS.begin(), PAYMENT_METHODS.end(), payment.method) == PAYMENT_METHODS.end()) {
        throw StoreError("Invalid payment method. Must be one of: " + sql::quoted_list(PAYMENT_METHODS));
    }
    if (std::find(PAYMENT_KINDS.begin(), PAYMENT_KINDS.end(), payment.kind) == PAYMENT_KINDS.end()) {
        throw StoreError("Invalid payment kind. Must be one of: " + sql::quoted_list(PAYMENT_KINDS));
    }
    const bool refund = payment.kind == "Refund";
    // A write-off without a reason cannot be told from a slip when the books are read later.
    if (payment.kind == "Adjustment" &&
        (!payment.note || payment.note->find_first_not_of(" \t\r\n") == std::string::npos)) {
        throw StoreError("An adjustment needs a reason.");
    }
    int64_t payment_id = 0;
    try {
        driver::Database& db = sql::open(m_db);
        sql::WriteTransaction tx(db);
        // Before any check: the first attempt may have left the invoice Paid, which would refuse a payment.
        if (const auto applied = _applied_operation(operation_key)) {
            tx.commit();
            return std::stoll(applied->result);
        }
        const auto state = invoice_state(db, invoice_id);
        if (!state) {
            throw StoreError("Invoice " + std::to_string(invoice_id) + " was not found.");
        }
        if (expected_revision) {
            _claim_invoice_for_write(invoice_id, expected_revision);
        }
        if (refund ? state->status != "Sent" && state->status != "Paid" : state->status != "Sent") {
            throw StoreError(refund ? "Refunds can be recorded only for Sent or Paid invoices."
                                    : "Payments can be recorded only for Sent invoices.");
        }
        if (state->created_at) {
            // A creation stamp after today (a computer's clock set back) cannot date anything.
            const auto created = core::local_day_of_utc_stamp(*state->created_at);
            if (created && *created <= core::today() && *day < *created) {
                throw StoreError("The payment date cannot be before the invoice was created (" +
                                 core::to_iso(*created) + ").");
            }
        }
        const int64_t balance = state->total_cents - paid_cents(db, invoice_id);
        if (refund) {
            const int64_t received = cents_sum(db, RECEIVED_CENTS_SQL, invoice_id);
            if (*cents > received) {
                throw StoreError("Refund exceeds the " + core::format_cents(std::max<int64_t>(received, 0)) +
                                 " received.");
            }
        } else if (*cents > balance) {
            throw StoreError(payment.kind + " exceeds the balance of " + core::format_cents(balance) + ".");
        }
        insert_payment(db, invoice_id, core::to_iso(*day), *cents, payment.method, payment.reference,
                       payment.note, get_current_user_id(), payment.kind);
        payment_id = db.getLastInsertRowid();
        // A payment changes what the invoice is owed: a change of the invoice like any other.
        const std::string what = payment.kind + " of " + core::format_cents(*cents) + " recorded";
        if (!refund && *cents == balance) {
            update_invoice_status(invoice_id, "Paid", what);
        } else if (refund && state->status == "Paid" && balance + *cents > 0) {
            // Money paid back is owed again.
            update_invoice_status(invoice_id, "Sent", what);
        } else {
            _claim_invoice(invoice_id, std::nullopt);
        }
        _record_operation(operation_key, "payment", invoice_id, std::to_string(payment_id));
        tx.commit();
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to record payment: ") + e.what());
    }
    return payment_id;
}

bool DatabaseManager::delete_payment(int64_t payment_id) {
    try {
        driver::Database& db = sql::open(m_db);
        sql::WriteTransaction tx(db);
        driver::Statement read(db, "SELECT invoice_id, amount, kind FROM payments WHERE id = ?");
        read.bind(1, payment_id);
        if (!read.executeStep()) {
            return false;
        }
        const int64_t invoice_id = read.getColumn(0).getInt64();
        const int64_t cents = cents_of(read.getColumn(1).getDouble());
        const std::string kind = read.getColumn(2).getString();
        read.reset();
        const auto state = invoice_state(db, invoice_id);
        if (state && state->status == "Cancelled") {
            throw StoreError("Payments of a Cancelled invoice cannot be removed.");
        }
        driver::Statement remove(db, "DELETE FROM payments WHERE id = ?");
        remove.bind(1, payment_id);
        remove.exec();
        const std::string what = kind + " of " + core::format_cents(cents) + " removed";
        const int64_t balance = state ? state->total_cents - paid_cents(db, invoice_id) : 0;
        if (state && state->status == "Paid" && balance > 0) {
            update_invoice_status(invoice_id, "Sent", what);
        } else if (state && state->status == "Sent" && kind == "Refund" && balance == 0) {
            update_invoice_status(invoice_id, "Paid", what);
        } else {
            _claim_invoice(invoice_id, std::nullopt);
        }
        tx.commit();
        return true;
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to remove payment: ") + e.what());
    }
}

std::vector<Payment> DatabaseManager::get_payments(int64_t invoice_id) {
    try {
        driver::Statement st(sql::open(m_db), PAYMENTS_SQL);
        st.bind(1, invoice_id);
        std::vector<Payment> payments;
        while (st.executeStep()) {
            payments.push_back(read_payment(st));
        }
        return payments;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to get payments: ") + e.what());
    }
}

InvoiceAccount DatabaseManager::get_invoice_account(int64_t invoice_id) {
    InvoiceAccount account;
    std::optional<std::string> payer_terms;
    try {
        driver::Database& db = sql::open(m_db);
        driver::Statement st(db, ACCOUNT_SQL);
        st.bind(1, invoice_id);
        if (!st.executeStep()) {
            throw StoreError("Invoice " + std::to_string(invoice_id) + " was not found.");
        }
        account.total_cents = cents_of(st.getColumn(0).getDouble());
        const std::string status = st.getColumn(1).isNull() ? "Draft" : st.getColumn(1).getString();
        account.sent_at = opt_text(st.getColumn(2));
        if (!account.sent_at && (status == "Sent" || status == "Paid")) {
            account.sent_at = opt_text(st.getColumn(3));
        }
        payer_terms = opt_text(st.getColumn(4));
        account.paid_cents = paid_cents(db, invoice_id);
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to get invoice: ") + e.what());
    }
    account.payments = get_payments(invoice_id);
    if (account.sent_at) {
        if (const auto sent = core::local_day_of_utc_stamp(*account.sent_at)) {
            const core::TermsInForce terms = core::terms_in_force(payer_terms, get_payment_terms());
            account.due_date = core::to_iso(core::due_date(*sent, terms.days));
            account.terms_used = core::terms_used_text(terms);
        }
    }
    return account;
}

std::map<int64_t, int64_t> DatabaseManager::get_paid_cents_by_invoice() {
    try {
        driver::Statement st(sql::open(m_db), "SELECT p.invoice_id, SUM(" PAYMENT_SIGNED_CENTS_SQL
                                              ") FROM payments p GROUP BY p.invoice_id");
        std::map<int64_t, int64_t> paid;
        while (st.executeStep()) {
            paid[st.getColumn(0).getInt64()] =
                static_cast<int64_t>(std::llround(st.getColumn(1).getDouble()));
        }
        return paid;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to get payments: ") + e.what());
    }
}

std::string DatabaseManager::get_payment_terms() {
    return get_setting("default_payment_terms").value_or("");
}

std::vector<core::OpenInvoice> DatabaseManager::get_open_invoices() {
    try {
        driver::Statement st(sql::open(m_db), OPEN_INVOICES_SQL);
        std::vector<core::OpenInvoice> open;
        while (st.executeStep()) {
            core::OpenInvoice inv;
            inv.id = st.getColumn(0).getInt64();
            inv.invoice_number = st.getColumn(1).getString();
            inv.payer_id = st.getColumn(2).getInt64();
            inv.payer = st.getColumn(3).getString();
            inv.sent_at = st.getColumn(4).getString();
            inv.total_cents = cents_of(st.getColumn(5).getDouble());
            inv.paid_cents = static_cast<int64_t>(std::llround(st.getColumn(6).getDouble()));
            inv.payer_terms = opt_text(st.getColumn(7));
            inv.payer_details = {st.getColumn(8).getString(), st.getColumn(9).getString()};
            open.push_back(std::move(inv));
        }
        return open;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to read the aging report: ") + e.what());
    }
}

std::vector<core::BilledInvoice> DatabaseManager::get_billed_invoices(const core::ReportRange& range) {
    try {
        driver::Statement st(sql::open(m_db), BILLED_SQL);
        bind_sent_range(st, range);
        std::vector<core::BilledInvoice> billed;
        while (st.executeStep()) {
            billed.push_back({st.getColumn(0).getString(), cents_of(st.getColumn(1).getDouble())});
        }
        return billed;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to read the billed amounts: ") + e.what());
    }
}

std::vector<core::PaymentEntry> DatabaseManager::get_payment_entries(const core::ReportRange& range) {
    try {
        driver::Statement st(sql::open(m_db), PAYMENT_ENTRIES_SQL);
        st.bind(1, opt_day_text(range.first, ""));
        st.bind(2, opt_day_text(range.last, "9999-12-31"));
        std::vector<core::PaymentEntry> entries;
        while (st.executeStep()) {
            entries.push_back({st.getColumn(0).getString(),
                               static_cast<int64_t>(std::llround(st.getColumn(1).getDouble())),
                               st.getColumn(2).getString()});
        }
        return entries;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to read the payments: ") + e.what());
    }
}

std::vector<core::BreakdownGroup> DatabaseManager::get_breakdown(core::BreakdownKind kind,
                                                                 const core::ReportRange& range) {
    const char* query = BREAKDOWN_PAYER_SQL;
    switch (kind) {
    case core::BreakdownKind::Payer:
        query = BREAKDOWN_PAYER_SQL;
        break;
    case core::BreakdownKind::BillingCode:
        query = BREAKDOWN_CODE_SQL;
        break;
    case core::BreakdownKind::Provider:
        query = BREAKDOWN_PROVIDER_SQL;
        break;
    case core::BreakdownKind::Client:
        query = BREAKDOWN_CLIENT_SQL;
        break;
    }
    try {
        driver::Statement st(sql::open(m_db), query);
        if (kind == core::BreakdownKind::Payer) {
            bind_sent_range(st, range);
        } else {
            bind_breakdown_range(st, range);
        }
        std::vector<core::BreakdownGroup> groups;
        while (st.executeStep()) {
            core::BreakdownGroup g;
            g.name = st.getColumn(0).getString();
            g.count = st.getColumn(1).getInt64();
            g.hundredths = static_cast<int64_t>(std::llround(st.getColumn(2).getDouble()));
            g.cents = static_cast<int64_t>(std::llround(st.getColumn(3).getDouble()));
            g.fee_cents = static_cast<int64_t>(std::llround(st.getColumn(4).getDouble()));
            g.id = st.getColumn(5).getInt64();
            g.details = {st.getColumn(6).getString(), st.getColumn(7).getString()};
            groups.push_back(std::move(g));
        }
        return groups;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to read the breakdown: ") + e.what());
    }
}
