#include "database/models.h"

#include "core/line_item_rules.h"

std::optional<SqlValue> Row::get(const std::string& name) const {
    for (const auto& [column, value] : columns) {
        if (column == name) {
            return value;
        }
    }
    return std::nullopt;
}

// One column list for the table and its rebuild, so the two can never differ.
constexpr const char* INVOICE_ITEMS_COLUMNS = R"sql((
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_id INTEGER NOT NULL,
    client_id INTEGER NOT NULL,
    billing_code_id INTEGER NOT NULL,
    location_id INTEGER NOT NULL,
    service_date DATE NOT NULL,
    service_location TEXT CHECK (service_location IN ('Community', 'Home', 'Office', 'School', 'Telehealth', 'Other')),
    is_correction BOOLEAN DEFAULT 0,
    hours REAL NOT NULL DEFAULT 1.0,
    rate REAL NOT NULL,
    out_of_area_fee REAL DEFAULT 0.00,
    line_total REAL NOT NULL,
    notes TEXT,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    service_provided TEXT,
    original_invoice TEXT,
    correction_reason TEXT,
    FOREIGN KEY (invoice_id) REFERENCES invoices (id) ON DELETE CASCADE,
    FOREIGN KEY (client_id) REFERENCES clients (id),
    FOREIGN KEY (billing_code_id) REFERENCES billing_codes (id),
    FOREIGN KEY (location_id) REFERENCES locations (id)
))sql";

const std::string CREATE_PAYMENTS_SQL = R"(CREATE TABLE IF NOT EXISTS payments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_id INTEGER NOT NULL,
    payment_date DATE NOT NULL,
    amount REAL NOT NULL CHECK (amount > 0),
    method TEXT NOT NULL CHECK (method IN ('Check', 'EFT/ACH', 'Card', 'Cash', 'Other')),
    reference TEXT,
    note TEXT,
    user_id INTEGER,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    kind TEXT NOT NULL DEFAULT 'Payment' CHECK (kind IN ('Payment', 'Adjustment', 'Refund')),
    FOREIGN KEY (invoice_id) REFERENCES invoices (id) ON DELETE CASCADE,
    FOREIGN KEY (user_id) REFERENCES users (id)
))";

// The stored format of the file: a table that exists already is left exactly as it is.
const std::vector<std::pair<std::string, std::string>> CREATE_TABLES_SQL = {
    {"users", R"(CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    email TEXT UNIQUE,
    role TEXT NOT NULL CHECK (role IN ('Peer Support', 'CM', 'CBRS', 'Psychotherapy', 'Professional', 'Training')),
    pay_rate REAL NOT NULL DEFAULT 0.00,
    phone TEXT,
    address TEXT,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    revision INTEGER NOT NULL DEFAULT 1
))"},
    {"clients", R"(CREATE TABLE IF NOT EXISTS clients (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    email TEXT,
    phone TEXT,
    address TEXT,
    insurance_info TEXT,
    notes TEXT,
    active BOOLEAN DEFAULT 1,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    revision INTEGER NOT NULL DEFAULT 1
))"},
    {"billing_codes", R"(CREATE TABLE IF NOT EXISTS billing_codes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL UNIQUE,
    description TEXT NOT NULL,
    rate REAL DEFAULT 0.00,
    category TEXT,
    active BOOLEAN DEFAULT 1,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    revision INTEGER NOT NULL DEFAULT 1
))"},
    {"locations", R"(CREATE TABLE IF NOT EXISTS locations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    city TEXT NOT NULL UNIQUE,
    state TEXT DEFAULT 'TX',
    out_of_area_fee REAL DEFAULT 0.00,
    active BOOLEAN DEFAULT 1,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    revision INTEGER NOT NULL DEFAULT 1
))"},
    {"billing_entities", R"(CREATE TABLE IF NOT EXISTS billing_entities (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    contact_person TEXT,
    email TEXT,
    phone TEXT,
    address TEXT,
    billing_address TEXT,
    payment_terms TEXT DEFAULT 'Net 30',
    active BOOLEAN DEFAULT 1,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    revision INTEGER NOT NULL DEFAULT 1
))"},
    {"invoices", R"(CREATE TABLE IF NOT EXISTS invoices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_number TEXT NOT NULL UNIQUE,
    user_id INTEGER NOT NULL,
    billing_entity_id INTEGER NOT NULL,
    billing_week_start DATE NOT NULL,
    billing_week_end DATE NOT NULL,
    subtotal REAL DEFAULT 0.00,
    out_of_area_total REAL DEFAULT 0.00,
    total_amount REAL DEFAULT 0.00,
    status TEXT DEFAULT 'Draft' CHECK (status IN ('Draft', 'Sent', 'Paid', 'Cancelled')),
    notes TEXT,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    sent_at TIMESTAMP,
    revision INTEGER NOT NULL DEFAULT 1,
    created_by_user_id INTEGER,
    changed_by_user_id INTEGER,
    FOREIGN KEY (user_id) REFERENCES users (id),
    FOREIGN KEY (billing_entity_id) REFERENCES billing_entities (id),
    FOREIGN KEY (created_by_user_id) REFERENCES users (id) ON DELETE SET NULL,
    FOREIGN KEY (changed_by_user_id) REFERENCES users (id) ON DELETE SET NULL
))"},
    {"invoice_items", std::string("CREATE TABLE IF NOT EXISTS invoice_items ") + INVOICE_ITEMS_COLUMNS},
    {"payments", CREATE_PAYMENTS_SQL},
    {"settings", R"(CREATE TABLE IF NOT EXISTS settings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    key TEXT NOT NULL UNIQUE,
    value TEXT NOT NULL,
    description TEXT,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
))"},
    // The account credential has no default: a secret must never be part of the schema.
    {"invoice_copies", R"(CREATE TABLE IF NOT EXISTS invoice_copies (
    invoice_id INTEGER PRIMARY KEY,
    billing_entity_name TEXT,
    contact_person TEXT,
    email TEXT,
    phone TEXT,
    address TEXT,
    billing_address TEXT,
    payment_terms TEXT,
    company_name TEXT,
    company_address TEXT,
    company_phone TEXT,
    company_email TEXT,
    kept_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
))"},
    {"invoice_item_copies", R"(CREATE TABLE IF NOT EXISTS invoice_item_copies (
    item_id INTEGER PRIMARY KEY,
    invoice_id INTEGER NOT NULL,
    client_name TEXT,
    billing_code TEXT,
    billing_description TEXT,
    service_city TEXT
))"},
    {"email_settings", R"(CREATE TABLE IF NOT EXISTS email_settings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    smtp_server TEXT NOT NULL DEFAULT 'smtp.office365.com',
    smtp_port INTEGER DEFAULT 587,
    email_address TEXT NOT NULL,
    email_password TEXT NOT NULL,
    use_tls BOOLEAN DEFAULT 1,
    signature TEXT,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
))"},
    // Who changed an invoice's status, when, and why. The user may be unknown (no value); a deleted user
    // leaves the change without a name.
    {"status_history", R"(CREATE TABLE IF NOT EXISTS status_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_id INTEGER NOT NULL,
    from_status TEXT,
    to_status TEXT NOT NULL,
    note TEXT,
    changed_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    user_id INTEGER,
    FOREIGN KEY (invoice_id) REFERENCES invoices (id) ON DELETE CASCADE,
    FOREIGN KEY (user_id) REFERENCES users (id) ON DELETE SET NULL
))"},
    // The billed lines' sums per month of the day their invoice was sent and per billing code (dimension
    // 1), client (2) or the invoice's user (3), kept by triggers (CREATE_TRIGGERS_SQL) as lines and invoices
    // change, so that a breakdown adds up whole months instead of reading every line. Hours are in
    // hundredths and money in cents, each line rounded before it is added. Dimension 3 also counts the
    // billed invoices that have lines; for that, dimension 4 holds each invoice's number of lines (month
    // empty, key the invoice id), whose moves between none and some change the count one at a time, however
    // many lines one statement writes.
    {"report_sums", R"(CREATE TABLE IF NOT EXISTS report_sums (
    dimension INTEGER NOT NULL,
    month TEXT NOT NULL,
    key_id INTEGER NOT NULL,
    invoices INTEGER NOT NULL DEFAULT 0,
    lines INTEGER NOT NULL DEFAULT 0,
    hundredths INTEGER NOT NULL DEFAULT 0,
    cents INTEGER NOT NULL DEFAULT 0,
    fee_cents INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (dimension, month, key_id)
))"},
    // The writes already applied, by the key their screen made when the user started them, so that a write
    // sent again after its answer was lost finds the first one instead of being stored twice. What the
    // write produced (a new invoice's number) is its result. Kept a few days.
    {"applied_operations", R"(CREATE TABLE IF NOT EXISTS applied_operations (
    operation_key TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    invoice_id INTEGER,
    result TEXT,
    applied_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
))"},
};

// Item counts and invoice reads look items up by invoice; the history lists newest first. The sequence
// index lets the next-number query read its top row instead of converting every number.
const std::vector<std::string> CREATE_INDEXES_SQL = {
    "CREATE INDEX IF NOT EXISTS idx_invoice_items_invoice_id ON invoice_items (invoice_id)",
    // The double-billing and day-hours checks look lines up by client and day.
    "CREATE INDEX IF NOT EXISTS idx_invoice_items_client_date ON invoice_items (client_id, service_date)",
    "CREATE INDEX IF NOT EXISTS idx_invoices_created_at_id ON invoices (created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_invoices_number_seq ON invoices (CAST(SUBSTR(invoice_number, 4) AS "
    "INTEGER))",
    "CREATE INDEX IF NOT EXISTS idx_status_history_invoice_id ON status_history (invoice_id, id)",
    "CREATE INDEX IF NOT EXISTS idx_invoice_item_copies_invoice_id ON invoice_item_copies (invoice_id)",
    // Unique without regard to case; a file that holds such duplicates goes without (see the layout step).
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_billing_codes_code_nocase ON billing_codes (lower(trim(code)))",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_locations_city_nocase ON locations (lower(trim(city)))",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_users_email_nocase ON users (lower(trim(email))) "
    "WHERE trim(email) <> ''",
    // Balances sum an invoice's payments; the reports pick invoices by status and the day they were sent.
    "CREATE INDEX IF NOT EXISTS idx_payments_invoice_id ON payments (invoice_id)",
    "CREATE INDEX IF NOT EXISTS idx_invoices_status_sent_at ON invoices (status, sent_at)",
    // The breakdowns read every billed line: each grouping walks an index that holds the line's figures, in
    // the order of its group, so that no line is fetched from the table and none is sorted.
    "CREATE INDEX IF NOT EXISTS idx_invoice_items_code_sums ON invoice_items (billing_code_id, invoice_id, "
    "hours, line_total, out_of_area_fee)",
    "CREATE INDEX IF NOT EXISTS idx_invoice_items_client_sums ON invoice_items (client_id, invoice_id, "
    "hours, line_total, out_of_area_fee)",
    "CREATE INDEX IF NOT EXISTS idx_invoice_items_invoice_sums ON invoice_items (invoice_id, hours, "
    "line_total, out_of_area_fee)",
    "CREATE INDEX IF NOT EXISTS idx_invoices_user_billed ON invoices (user_id, status, sent_at, created_at)",
};

namespace {

// The copy statements for the invoice named by `invoice_id` (a parameter or a trigger's NEW.id). The copies
// carry no foreign keys, so rebuilding a table in a later layout step cannot cascade into them; the store
// removes them with their invoice and items.
std::string keep_invoice_copy(const std::string& invoice_id) {
    return "INSERT OR REPLACE INTO invoice_copies (invoice_id, billing_entity_name, contact_person, email, "
           "phone, address, billing_address, payment_terms, company_name, company_address, company_phone, "
           "company_email) SELECT i.id, be.name, be.contact_person, be.email, be.phone, be.address, "
           "be.billing_address, be.payment_terms, "
           "(SELECT value FROM settings WHERE key = 'company_name'), "
           "(SELECT value FROM settings WHERE key = 'company_address'), "
           "(SELECT value FROM settings WHERE key = 'company_phone'), "
           "(SELECT value FROM settings WHERE key = 'company_email') "
           "FROM invoices i LEFT JOIN billing_entities be ON be.id = i.billing_entity_id WHERE i.id = " +
           invoice_id;
}

std::string keep_item_copies(const std::string& invoice_id) {
    return "INSERT OR REPLACE INTO invoice_item_copies (item_id, invoice_id, client_name, billing_code, "
           "billing_description, service_city) SELECT ii.id, ii.invoice_id, c.name, bc.code, bc.description, "
           "l.city FROM invoice_items ii LEFT JOIN clients c ON c.id = ii.client_id "
           "LEFT JOIN billing_codes bc ON bc.id = ii.billing_code_id "
           "LEFT JOIN locations l ON l.id = ii.location_id WHERE ii.invoice_id = " +
           invoice_id;
}

// The month a billed invoice counts in: that of the day it was sent, or of its creation when it carries no
// stamp ("YYYY-MM" of the UTC text stamp; empty for an invoice without either). `row` is an invoice row's
// name ("i", "NEW", "OLD").
std::string sums_month(const std::string& row) {
    return "COALESCE(substr(COALESCE(" + row + ".sent_at, " + row + ".created_at), 1, 7), '')";
}

std::string billed(const std::string& row) {
    return row + ".status IN ('Sent', 'Paid')";
}

constexpr const char* ADD_TO_SUMS =
    " ON CONFLICT (dimension, month, key_id) DO UPDATE SET invoices = report_sums.invoices + "
    "excluded.invoices, lines = report_sums.lines + excluded.lines, "
    "hundredths = report_sums.hundredths + "
    "excluded.hundredths, cents = report_sums.cents + excluded.cents, fee_cents = report_sums.fee_cents + "
    "excluded.fee_cents";

constexpr const char* INTO_SUMS =
    "INSERT INTO report_sums (dimension, month, key_id, invoices, lines, hundredths, cents, fee_cents) ";

// One line's share, added (sign "") or taken away (sign "-"), in each dimension, when its invoice is billed,
// and in its invoice's number of lines. `line` is "NEW" or "OLD".
std::string line_share(const std::string& line, const std::string& sign) {
    const std::string figures = "0, " + sign + "1, " + sign + "ROUND(" + line + ".hours * 100), " + sign +
                                "ROUND(" + line + ".line_total * 100), " + sign + "ROUND(COALESCE(" + line +
                                ".out_of_area_fee, 0) * 100)";
    const std::string from =
        " FROM invoices i WHERE i.id = " + line + ".invoice_id AND " + billed("i") + ADD_TO_SUMS + "; ";
    const std::string month = sums_month("i");
    return INTO_SUMS + ("SELECT 1, " + month + ", " + line + ".billing_code_id, ") + figures + from +
           INTO_SUMS + "SELECT 2, " + month + ", " + line + ".client_id, " + figures + from + INTO_SUMS +
           "SELECT 3, " + month + ", i.user_id, " + figures + from + INTO_SUMS + "VALUES (4, '', " + line +
           ".invoice_id, 0, " + sign + "1, 0, 0, 0)" + ADD_TO_SUMS + "; ";
}

// Every line of the invoice `row` ("NEW", "OLD", or "i" over all invoices), added or taken away, in each
// dimension, when that invoice is billed; for one invoice, with it its count in dimension 3 (when it has
// lines). Over all invoices, the counts come from dimension 4 (see FILL_REPORT_SUMS_SQL).
std::string invoice_share(const std::string& row, const std::string& sign) {
    const std::string figures = sign + "COUNT(*), " + sign + "SUM(ROUND(ii.hours * 100)), " + sign +
                                "SUM(ROUND(ii.line_total * 100)), " + sign +
                                "SUM(ROUND(COALESCE(ii.out_of_area_fee, 0) * 100))";
    const bool all = row == "i";
    const std::string lines = all ? " FROM invoices i JOIN invoice_items ii ON ii.invoice_id = i.id WHERE "
                                  : " FROM invoice_items ii WHERE ii.invoice_id = " + row + ".id AND ";
    const std::string month = sums_month(row);
    const std::string group = all ? ", " + month : "";
    return INTO_SUMS + ("SELECT 1, " + month + ", ii.billing_code_id, 0, ") + figures + lines + billed(row) +
           " GROUP BY ii.billing_code_id" + group + ADD_TO_SUMS + "; " + INTO_SUMS + "SELECT 2, " + month +
           ", ii.client_id, 0, " + figures + lines + billed(row) + " GROUP BY ii.client_id" + group +
           ADD_TO_SUMS + "; " + INTO_SUMS + "SELECT 3, " + month + ", " + row + ".user_id, " +
           (all ? "0" : sign + "1") + ", " + figures + lines + billed(row) + " GROUP BY " +
           (all ? "i.user_id" + group : std::string("ii.invoice_id")) + ADD_TO_SUMS + "; ";
}

// The count of billed invoices with lines in dimension 3 changed by `change` for the invoice `invoice_id`.
std::string invoice_count_change(const std::string& invoice_id, const std::string& change) {
    return INTO_SUMS + ("SELECT 3, " + sums_month("i") + ", i.user_id, " + change + ", 0, 0, 0, 0 FROM ") +
           "invoices i WHERE i.id = " + invoice_id + " AND " + billed("i") + ADD_TO_SUMS + "; ";
}

} // namespace

const std::string KEEP_INVOICE_COPY_SQL = keep_invoice_copy("?");
const std::string KEEP_ITEM_COPIES_SQL = keep_item_copies("?");
// Naming each row's own id selects every row.
const std::string FILL_INVOICE_COPIES_SQL = keep_invoice_copy("i.id");
const std::string FILL_ITEM_COPIES_SQL = keep_item_copies("ii.invoice_id");
const std::string DROP_STALE_ITEM_COPIES_SQL =
    "DELETE FROM invoice_item_copies WHERE invoice_id = ? AND item_id NOT IN "
    "(SELECT id FROM invoice_items WHERE invoice_id = ?)";

// An invoice leaving Draft (one at a time or in bulk) keeps what its document shows at that moment.
const std::vector<std::string> CREATE_TRIGGERS_SQL = {
    "CREATE TRIGGER IF NOT EXISTS invoice_copy_on_issue AFTER UPDATE OF status ON invoices "
    "WHEN COALESCE(OLD.status, 'Draft') = 'Draft' AND COALESCE(NEW.status, 'Draft') <> 'Draft' BEGIN " +
        keep_invoice_copy("NEW.id") + "; " + keep_item_copies("NEW.id") + "; END",
    // The report sums follow every write of a line, and an invoice's lines follow it when it is billed or
    // no longer billed, or moves to another month or user.
    "CREATE TRIGGER IF NOT EXISTS report_sums_on_line_insert AFTER INSERT ON invoice_items "
    "WHEN NEW.invoice_id IS NOT NULL BEGIN " +
        line_share("NEW", "") + "END",
    "CREATE TRIGGER IF NOT EXISTS report_sums_on_line_delete AFTER DELETE ON invoice_items "
    "WHEN OLD.invoice_id IS NOT NULL BEGIN " +
        line_share("OLD", "-") + "END",
    "CREATE TRIGGER IF NOT EXISTS report_sums_on_line_update AFTER UPDATE OF invoice_id, client_id, "
    "billing_code_id, hours, line_total, out_of_area_fee ON invoice_items WHEN NEW.invoice_id IS NOT NULL "
    "BEGIN " +
        line_share("OLD", "-") + line_share("NEW", "") + "END",
    "CREATE TRIGGER IF NOT EXISTS report_sums_on_invoice_insert AFTER INSERT ON invoices WHEN " +
        billed("NEW") + " BEGIN " + invoice_share("NEW", "") + "END",
    "CREATE TRIGGER IF NOT EXISTS report_sums_on_invoice_update AFTER UPDATE OF status, sent_at, created_at, "
    "user_id ON invoices WHEN " +
        billed("OLD") + " OR " + billed("NEW") + " BEGIN " + invoice_share("OLD", "-") +
        invoice_share("NEW", "") + "END",
    "CREATE TRIGGER IF NOT EXISTS report_sums_on_invoice_delete AFTER DELETE ON invoices WHEN OLD.id IS NOT "
    "NULL BEGIN DELETE FROM report_sums WHERE dimension = 4 AND key_id = OLD.id; END",
    "CREATE TRIGGER IF NOT EXISTS report_sums_on_first_line AFTER INSERT ON report_sums WHEN NEW.dimension = "
    "4 "
    "AND NEW.lines > 0 BEGIN " +
        invoice_count_change("NEW.key_id", "1") + "END",
    "CREATE TRIGGER IF NOT EXISTS report_sums_on_line_count AFTER UPDATE OF lines ON report_sums WHEN "
    "NEW.dimension = 4 AND (OLD.lines > 0) <> (NEW.lines > 0) BEGIN " +
        invoice_count_change("NEW.key_id", "CASE WHEN NEW.lines > 0 THEN 1 ELSE -1 END") + "END",
};

// Each invoice's number of lines first: the trigger on those rows counts the billed invoices with lines.
const std::string FILL_REPORT_SUMS_SQL =
    std::string(INTO_SUMS) +
    "SELECT 4, '', ii.invoice_id, 0, COUNT(*), 0, 0, 0 FROM invoice_items ii WHERE " +
    "ii.invoice_id IS NOT NULL GROUP BY ii.invoice_id" + ADD_TO_SUMS + "; " + invoice_share("i", "");

const std::vector<CaseInsensitiveIndex> CASE_INSENSITIVE_INDEXES = {
    {"Billing codes",
     "CREATE UNIQUE INDEX IF NOT EXISTS idx_billing_codes_code_nocase ON billing_codes (lower(trim(code)))",
     "SELECT group_concat(code, ', ') FROM billing_codes GROUP BY lower(trim(code)) HAVING COUNT(*) > 1"},
    {"Cities", "CREATE UNIQUE INDEX IF NOT EXISTS idx_locations_city_nocase ON locations (lower(trim(city)))",
     "SELECT group_concat(city, ', ') FROM locations GROUP BY lower(trim(city)) HAVING COUNT(*) > 1"},
    {"Users' e-mail addresses",
     "CREATE UNIQUE INDEX IF NOT EXISTS idx_users_email_nocase ON users (lower(trim(email))) "
     "WHERE trim(email) <> ''",
     "SELECT group_concat(email, ', ') FROM users WHERE trim(email) <> '' GROUP BY lower(trim(email)) "
     "HAVING COUNT(*) > 1"},
};

const std::vector<std::string> TABLES_ADDED_BY_STEPS = {"status_history", "invoice_copies",
                                                        "payments",       "invoice_item_copies",
                                                        "report_sums",    "applied_operations"};

const std::vector<std::string> DERIVED_TABLES = {"report_sums"};

const std::string CREATE_INVOICE_ITEMS_NEW_SQL =
    std::string("CREATE TABLE invoice_items_new ") + INVOICE_ITEMS_COLUMNS;

const std::vector<DefaultSetting> DEFAULT_SETTINGS = {
    {"billing_week_start", "Sunday", "Week starts on Sunday or Monday"},
    {"invoice_number_prefix", "VN", "Prefix for invoice numbers"},
    {"invoice_counter", "1000", "Starting number for invoices"},
    {"company_name", "Varnaby User", "Company name for invoices"},
    {"company_address", "", "Company address for invoices"},
    {"company_phone", "", "Company phone number"},
    {"company_email", "", "Company email address"},
    {"default_payment_terms", "Net 30", "Default payment terms"},
    {"currency_symbol", "$", "Currency symbol to use"},
    {"user_pay_rate", "25.00", "Current user hourly pay rate for Professional services"},
};

const std::vector<DefaultBillingCode> DEFAULT_BILLING_CODES = {
    {"99484", "General Behavioral Health Integration, \u226520 min/month", 85.00, "Case Management"},
    {"99492", "Collaborative Care Management, initial 70 min/month", 140.00, "Case Management"},
    {"99493", "Collaborative Care Management, subsequent 60 min/month", 120.00, "Case Management"},
    {"99494", "Collaborative Care Management, additional 30 min/month", 65.00, "Case Management"},
    {"T1016", "Case management, per 15 min", 25.00, "Case Management"},
    {"T1017", "Targeted case management, per 15 min", 30.00, "Case Management"},
    {"G9001", "Coordinated care services", 45.00, "Case Management"},
    {"G9002", "Coordinated care services", 45.00, "Case Management"},
    {"H2017", "Psychosocial rehabilitation services, per 15 min", 35.00, "CBRS"},
    {"H2019", "Therapeutic behavioral services, per 15 min", 40.00, "CBRS"},
    {"H0038", "Self-help/peer services, per 15 min", 20.00, "Peer Support"},
    {"H0039", "Assertive Community Treatment, per 15 min", 35.00, "Peer Support"},
    {"H0046", "Mental health services, not otherwise specified", 50.00, "Peer Support"},
    {"90832", "30 min (16\u201337 min)", 90.00, "Psychotherapy"},
    {"90834", "45 min (38\u201352 min)", 120.00, "Psychotherapy"},
    {"90837", "60 min (53+ min)", 150.00, "Psychotherapy"},
    {"90833", "30 min add-on with E/M", 45.00, "Psychotherapy"},
    {"90836", "45 min add-on with E/M", 60.00, "Psychotherapy"},
    {"90838", "60 min add-on with E/M", 75.00, "Psychotherapy"},
    {"90853", "Group psychotherapy (not family)", 40.00, "Psychotherapy"},
    {"90846", "Without patient present", 110.00, "Psychotherapy"},
    {"90847", "With patient present", 120.00, "Psychotherapy"},
    {"90849", "Multiple-family group psychotherapy", 50.00, "Psychotherapy"},
    {"90839", "First 60 min", 180.00, "Psychotherapy"},
    {"90840", "Additional 30 min", 90.00, "Psychotherapy"},
    {"90785", "Interactive complexity", 25.00, "Psychotherapy"},
};

// The kinds of place a service is given at, in the order the line-item dialog offers them; the store
// accepts exactly these.
const std::vector<std::string> DEFAULT_SERVICE_LOCATIONS = core::service_location_kinds();

const std::vector<std::string> USER_ROLES = {"Peer Support",  "CM",           "CBRS",
                                             "Psychotherapy", "Professional", "Training"};

const std::vector<std::string> INVOICE_STATUSES = {"Draft", "Sent", "Paid", "Cancelled"};
const std::vector<std::string> PAYMENT_METHODS = {"Check", "EFT/ACH", "Card", "Cash", "Other"};
const std::vector<std::string> PAYMENT_KINDS = {"Payment", "Adjustment", "Refund"};
