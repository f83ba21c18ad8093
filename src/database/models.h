#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// Records of the store: one field per column, in column order; std::optional where the column may hold
// no value (SQL NULL). Joined names and counts are fields too.

struct User {
    int64_t id = 0;
    std::string name;
    std::optional<std::string> email;
    std::string role;
    double pay_rate = 0.0;
    std::optional<std::string> phone;
    std::optional<std::string> address;
    std::optional<std::string> created_at;
    std::optional<std::string> updated_at;
    // Raised by every write; a write made against an older revision is refused.
    int64_t revision = 1;
};

struct Client {
    int64_t id = 0;
    std::string name;
    std::optional<std::string> email;
    std::optional<std::string> phone;
    std::optional<std::string> address;
    std::optional<std::string> insurance_info;
    std::optional<std::string> notes;
    std::optional<int64_t> active;
    std::optional<std::string> created_at;
    std::optional<std::string> updated_at;
    // Raised by every write; a write made against an older revision is refused.
    int64_t revision = 1;
};

struct BillingCode {
    int64_t id = 0;
    std::string code;
    std::string description;
    std::optional<double> rate;
    std::optional<std::string> category;
    std::optional<int64_t> active;
    std::optional<std::string> created_at;
    // Raised by every write; a write made against an older revision is refused.
    int64_t revision = 1;
};

struct Location {
    int64_t id = 0;
    std::string city;
    std::optional<std::string> state;
    std::optional<double> out_of_area_fee;
    std::optional<int64_t> active;
    std::optional<std::string> created_at;
    // Raised by every write; a write made against an older revision is refused.
    int64_t revision = 1;
};

struct BillingEntity {
    int64_t id = 0;
    std::string name;
    std::optional<std::string> contact_person;
    std::optional<std::string> email;
    std::optional<std::string> phone;
    std::optional<std::string> address;
    std::optional<std::string> billing_address;
    std::optional<std::string> payment_terms;
    std::optional<int64_t> active;
    std::optional<std::string> created_at;
    std::optional<std::string> updated_at;
    // Raised by every write; a write made against an older revision is refused.
    int64_t revision = 1;
};

// A line item as read, with the names of what it refers to (no value when that row does not exist).
struct LineItem {
    int64_t id = 0;
    int64_t invoice_id = 0;
    int64_t client_id = 0;
    int64_t billing_code_id = 0;
    int64_t location_id = 0;
    std::string service_date;
    std::optional<std::string> service_location;
    std::optional<int64_t> is_correction;
    double hours = 1.0;
    double rate = 0.0;
    std::optional<double> out_of_area_fee;
    double line_total = 0.0;
    std::optional<std::string> notes;
    std::optional<std::string> created_at;
    // What the user entered for the line; no value on rows stored before these were kept.
    std::optional<std::string> service_provided;
    std::optional<std::string> original_invoice;
    std::optional<std::string> correction_reason;
    std::optional<std::string> client_name;
    std::optional<std::string> billing_code;
    std::optional<std::string> billing_description;
    std::optional<std::string> service_city;
};

// An invoice as read. `item_count` is filled by the list read and the read by id; `line_items` only by
// the read by id (ordered by service date).
struct Invoice {
    int64_t id = 0;
    std::string invoice_number;
    int64_t user_id = 0;
    int64_t billing_entity_id = 0;
    std::string billing_week_start;
    std::string billing_week_end;
    std::optional<double> subtotal;
    std::optional<double> out_of_area_total;
    std::optional<double> total_amount;
    std::optional<std::string> status;
    std::optional<std::string> notes;
    std::optional<std::string> created_at;
    std::optional<std::string> updated_at;
    std::optional<std::string> billing_entity_name;
    // Raised by every write; a write made against an older revision is refused.
    int64_t revision = 1;
    // Who created the invoice and who changed it last; unknown for invoices written before this was kept.
    std::optional<int64_t> created_by_user_id;
    std::optional<int64_t> changed_by_user_id;
    int64_t item_count = 0;
    std::vector<LineItem> line_items;
};

// Where a page of the invoice list ends: the last row's created_at and id, in list order.
struct InvoicePageKey {
    std::optional<std::string> created_at;
    int64_t id = 0;
};

// One page of the invoice list. `complete` when no row follows it; `next` (the last row's key) is where
// the next page starts. `paid_cents` holds (invoice id, sum of its payments in cents) for the invoices of
// the page that have payments.
struct InvoicePage {
    std::vector<Invoice> invoices;
    std::vector<std::pair<int64_t, int64_t>> paid_cents;
    std::optional<InvoicePageKey> next;
    bool complete = false;
};

// What an issued invoice's document showed of the payer and the practice when it was issued; no value
// where the record or setting had none.
struct InvoiceCopy {
    int64_t invoice_id = 0;
    std::optional<std::string> billing_entity_name;
    std::optional<std::string> contact_person;
    std::optional<std::string> email;
    std::optional<std::string> phone;
    std::optional<std::string> address;
    std::optional<std::string> billing_address;
    std::optional<std::string> payment_terms;
    std::optional<std::string> company_name;
    std::optional<std::string> company_address;
    std::optional<std::string> company_phone;
    std::optional<std::string> company_email;
};

// An invoice as written by the caller. `invoice_number` and `user_id` are used by create only.
struct InvoiceData {
    std::string invoice_number;
    int64_t user_id = 0;
    int64_t billing_entity_id = 0;
    std::string billing_week_start;
    std::string billing_week_end;
    double subtotal = 0.0;
    double out_of_area_total = 0.0;
    double total_amount = 0.0;
    std::string status = "Draft";
    std::optional<std::string> notes;
};

// An invoice as a list showed it: its id and the revision that was read, for a write that must not
// overwrite a change made since.
struct InvoiceRevision {
    int64_t id = 0;
    int64_t revision = 1;
};

// What a status change of many invoices did: `changed` invoices were written; `stale` were left because
// they had changed since they were read; `refused` were left because a rule stands against the move (a
// service billed twice, a day over 24 hours, payments on an invoice going back to Draft).
struct BulkStatusResult {
    int64_t changed = 0;
    int64_t stale = 0;
    int64_t refused = 0;
};

// A line item as written; items are stored in the order of the caller's list.
struct LineItemData {
    // update_invoice only: the stored item of the same invoice that this one rewrites in place, keeping its
    // id; no value for a new item.
    std::optional<int64_t> id;
    int64_t client_id = 0;
    int64_t billing_code_id = 0;
    int64_t location_id = 0;
    std::string service_date;
    std::optional<std::string> service_location;
    int64_t is_correction = 0;
    double hours = 1.0;
    double rate = 0.0;
    double out_of_area_fee = 0.0;
    double line_total = 0.0;
    std::optional<std::string> notes;
    std::optional<std::string> service_provided;
    std::optional<std::string> original_invoice;
    std::optional<std::string> correction_reason;
};

// One change of an invoice's status, as kept in its status history. `from_status` has no value where it is
// not known (changes moved out of the notes of older files); `user_id` and `user_name` name who made the
// change where that is known.
struct StatusChange {
    int64_t id = 0;
    int64_t invoice_id = 0;
    std::optional<std::string> from_status;
    std::string to_status;
    std::optional<std::string> note;
    std::string changed_at; // UTC, YYYY-MM-DD HH:MM:SS
    std::optional<int64_t> user_id;
    std::optional<std::string> user_name;
};

// A payment received for one invoice, with the name of the user who recorded it.
struct Payment {
    int64_t id = 0;
    int64_t invoice_id = 0;
    std::string payment_date; // local day, YYYY-MM-DD
    double amount = 0.0;
    std::string method;
    std::optional<std::string> reference;
    std::optional<std::string> note; // an adjustment's reason
    std::optional<int64_t> user_id;
    std::optional<std::string> created_at;
    std::optional<std::string> user_name;
    std::string kind = "Payment"; // one of PAYMENT_KINDS
};

// A payment as written; the store fills in the current user.
struct PaymentData {
    std::string payment_date;
    double amount = 0.0;
    std::string method = "Other";
    std::optional<std::string> reference;
    std::optional<std::string> note; // required for an adjustment: its reason
    std::string kind = "Payment";
};

// What an invoice is owed, in cents, and when it falls due. `sent_at` is the UTC stamp it was last set to
// Sent (no value: never sent); `due_date` is that local day plus the payment terms.
struct InvoiceAccount {
    int64_t total_cents = 0;
    // What settles the invoice: payments and adjustments less refunds.
    int64_t paid_cents = 0;
    std::optional<std::string> sent_at;
    std::optional<std::string> due_date;
    // Which terms the due date follows and why ("Terms: Net 45 (the payer's)"); empty without a due date.
    std::string terms_used;
    std::vector<Payment> payments; // oldest first
    int64_t balance_cents() const { return total_cents - paid_cents; }
};

struct StatusTotal {
    int64_t count = 0;
    double total = 0.0;
};

struct InvoiceStatistics {
    std::map<std::string, StatusTotal> by_status;
    std::map<std::string, StatusTotal> monthly; // "YYYY-MM" of the current UTC year, in month order
    int64_t recent_count = 0;                   // created in the last 30 days
};

// A value of a raw statement's parameter or result column.
using SqlValue = std::variant<std::monostate, int64_t, double, std::string>;

// One result row of `execute_query`: column names with their values, in result order.
struct Row {
    std::vector<std::pair<std::string, SqlValue>> columns;
    // The value of the named column; no value when the row has no such column.
    std::optional<SqlValue> get(const std::string& name) const;
};

struct DefaultSetting {
    const char* key;
    const char* value;
    const char* description;
};

struct DefaultBillingCode {
    const char* code;
    const char* description;
    double rate;
    const char* category;
};

// The layout version this program writes, kept in PRAGMA user_version. Version 0 is the layout before the
// store kept the service kind and correction details of a line item and accepted six service locations;
// version 1 the layout before status changes had a history of their own (they were appended to the notes).
// Version 3 keeps a copy of what each invoice's document shows and makes codes, cities and users' e-mail
// addresses unique without regard to case. Version 4 adds the payments table and the day an invoice was
// last sent; version 5 the indexes that the breakdown reports read; version 6 revisions and who created and
// changed an invoice; version 7 the report sums; version 8 the keys of applied writes; version 9 gives back
// to the notes the user's own lines that the step to version 2 moved into the status history with a
// status line; version 10 gives each payment its kind.
constexpr int SCHEMA_VERSION = 10;

// Table name and its CREATE TABLE IF NOT EXISTS statement, in creation order.
extern const std::vector<std::pair<std::string, std::string>> CREATE_TABLES_SQL;
// Tables that a schema step added: a file of an older layout lacks them until its step has run.
extern const std::vector<std::string> TABLES_ADDED_BY_STEPS;
// Indexes created after the tables (CREATE INDEX IF NOT EXISTS); the tables stay as declared.
extern const std::vector<std::string> CREATE_INDEXES_SQL;
// Triggers created after the tables (CREATE TRIGGER IF NOT EXISTS).
extern const std::vector<std::string> CREATE_TRIGGERS_SQL;
// Tables the triggers fill from the others (the report sums): a copy of a database leaves their rows out,
// since the target's triggers make them as the invoices and lines arrive.
extern const std::vector<std::string> DERIVED_TABLES;
// Fills the empty report sums from every stored invoice and line; statements separated by "; ".
extern const std::string FILL_REPORT_SUMS_SQL;

// The copy of what an invoice's document shows: the payer's name and address, the practice's details and
// each line's client name, code, description and city, taken from today's records. A Draft's copy is
// renewed each time it is saved and when it leaves Draft (a trigger); Sent, Paid and Cancelled invoices are
// read from it. Each statement takes the invoice id as its one parameter.
extern const std::string KEEP_INVOICE_COPY_SQL;
extern const std::string KEEP_ITEM_COPIES_SQL;
// The same for every stored invoice at once, without parameters (the layout step that brings the copies).
extern const std::string FILL_INVOICE_COPIES_SQL;
extern const std::string FILL_ITEM_COPIES_SQL;
// Removes the copies of items the invoice no longer has; the invoice id twice.
extern const std::string DROP_STALE_ITEM_COPIES_SQL;

// A unique index without regard to case and surrounding blanks, with the query that lists the keys that
// stand in its way (one row per key held by more than one record, the stored spellings joined by ", ").
struct CaseInsensitiveIndex {
    const char* what; // "Billing codes"
    const char* create;
    const char* duplicates;
};
extern const std::vector<CaseInsensitiveIndex> CASE_INSENSITIVE_INDEXES;

// The current invoice_items table under the name invoice_items_new, for rebuilding an older one.
extern const std::string CREATE_INVOICE_ITEMS_NEW_SQL;
// The payments table, for the schema step that adds it.
extern const std::string CREATE_PAYMENTS_SQL;
extern const std::vector<DefaultSetting> DEFAULT_SETTINGS;
extern const std::vector<DefaultBillingCode> DEFAULT_BILLING_CODES;
extern const std::vector<std::string> DEFAULT_SERVICE_LOCATIONS;
extern const std::vector<std::string> USER_ROLES;
extern const std::vector<std::string> INVOICE_STATUSES;
extern const std::vector<std::string> PAYMENT_METHODS;
// What a payment row is: money received, a part of the bill written off (a contractual adjustment or a
// balance forgiven), or money paid back.
extern const std::vector<std::string> PAYMENT_KINDS;

// One payment row `p` in signed cents: a refund is money paid back, so it counts against what was received
// and raises what is still owed.
#define PAYMENT_SIGNED_CENTS_SQL "ROUND(p.amount * 100) * CASE WHEN p.kind = 'Refund' THEN -1 ELSE 1 END"
