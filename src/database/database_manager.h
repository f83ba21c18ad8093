#pragma once

#include "core/billing_guards.h"
#include "core/reports.h"
#include "database/models.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace SQLite {
class Database;
}
namespace sql {
struct BusyWait;
}
namespace driver {
class Database;
}

// The reference tables whose records are withdrawn (made inactive) rather than lost, and brought back.
enum class ReferenceKind { Client, BillingCode, Location, BillingEntity };

// A stored record found by its key (a client's or payer's name, a code, a city).
struct ReferenceMatch {
    int64_t id = 0;
    bool active = true;
};

// How many active records each reference table holds (the dashboard's counts).
struct ReferenceCounts {
    int64_t clients = 0;
    int64_t billing_codes = 0;
    int64_t locations = 0;
    int64_t billing_entities = 0;
};

// The one store object of a run: every read and write of the program goes through it, over one connection
// to the practice's SQLite file or, when a server URL is given, to a PostgreSQL database. Failures throw
// StoreError (core/errors.h) whose what() is the user-facing text; the few operations documented as "false"
// or "no value" print a console line instead. Console lines go to std::cout.
class DatabaseManager {
public:
    // Whether connecting prints "Connected to database: {path}"; a helper connection beside the program's
    // own (the background backup) stays quiet.
    enum class Announce { Console, Quiet };

    // Remembers the path and connects; throws StoreError("Database connection failed: ..."). A server URL
    // (postgresql://... or libpq's key=value form) connects to that server instead of a file; `password`,
    // when given, is used if the server asks for one and is kept in memory only.
    explicit DatabaseManager(std::string db_path, Announce announce = Announce::Console,
                             std::optional<std::string> password = std::nullopt);
    ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    const std::string& db_path() const { return m_db_path; }
    bool is_open() const { return m_db != nullptr; }
    // Whether the store is on a server rather than in a file of this computer.
    bool is_server() const { return m_server; }
    // The path, or the server URL without its password: what may be shown or written to a log.
    std::string display_location() const;
    // The server password given at start (kept in memory only), for another connection to the same server.
    const std::optional<std::string>& password() const { return m_password; }

    // --- connection and schema ---
    void connect();
    void close();
    // Creates missing tables and indexes and seeds empty seed tables; brings a file of an older layout to
    // the current one first (migrate_schema). Throws StoreError("Failed to create tables: ..."), or, when a
    // read fails twice after an upgrade has been committed, "Failed to read the database after upgrading it:
    // ...".
    void create_tables();
    // The open SQLite file, for the store's own file services (backups); throws StoreError when closed
    // or when the store is on a server, whose own backups protect it.
    SQLite::Database& connection();
    // The open connection of either engine.
    driver::Database& database();
    // Proves that the open file takes writes, without changing it: SQLite opens a file it may not write
    // read-only without a word, and a folder that refuses the journal shows only at the first save.
    // Throws StoreError("The data in {path} cannot be written: {reason}"). A file that cannot be read at all
    // passes here and is reported by create_tables.
    void check_writable();
    // Brings a file written in an older layout to SCHEMA_VERSION, each step in one transaction, and marks
    // a fresh file as current. A failed step leaves the file exactly as it was and throws. A file of a
    // newer layout than this program knows is refused.
    void migrate_schema();
    // The stored layout version (the file's PRAGMA user_version; a server's one-row version table).
    int schema_version();

    // How long a statement waits for another running copy's lock: a read READ_WAIT_MS, a save (every
    // write transaction) the save wait, SAVE_WAIT_MS unless set. A save that gives up throws
    // StoreError(sql::BUSY_SAVE_TEXT) where the operation says so.
    static constexpr int READ_WAIT_MS = 5000;
    static constexpr int SAVE_WAIT_MS = 30000;
    void set_save_wait_ms(int ms);
    // Called with true once a save has waited a moment for another copy, and with false when it is over;
    // the window shows it in its status bar.
    void set_busy_notice(std::function<void(bool waiting)> notice);

    // --- settings ---
    std::optional<std::string> get_setting(const std::string& key);
    void set_setting(const std::string& key, const std::string& value, const std::string& description = "");
    std::map<std::string, std::string> get_all_settings();
    // A settings key as a screen read it (no value: absent, shown empty) and the value it would store.
    struct SettingChange {
        std::string key;
        std::string value;
        std::optional<std::string> read;
    };
    // Stores the values in one transaction, each only over the value that was read, so that several
    // people editing the practice's settings lose no one's change: a key whose value another user changed
    // since is refused unless it would store that same value. A key stored as it was read is no change of
    // this user's: another user's value of it stays. Returns the refused keys, in the order given, and
    // stores nothing when there are any. Each stored key's description is `description`.
    std::vector<std::string> set_settings_as_read(const std::vector<SettingChange>& changes,
                                                  const std::string& description = "");

    // --- current user ---
    // Who sits at this computer. The choice lives in this computer's own configuration, which the program
    // reads at start and hands over here (and again on each change); the shared database holds nobody's
    // choice, so several computers on one database each keep their own. No value until one is given.
    std::optional<int64_t> get_current_user_id();
    // Remembers the choice for this connection; false (with a console line) only when the store is closed.
    bool set_current_user_id(int64_t user_id);
    void clear_current_user();
    // The choice that older versions kept in the shared settings ("current_user_id"), read once so that a
    // computer without a choice of its own can take it over. No value when it is absent or empty; a value
    // that is not a whole number prints "Error getting current user ID: ..." and gives no value.
    std::optional<int64_t> get_shared_current_user_id();
    std::optional<User> get_current_user();
    // The current user for work that must name one: no value when none is chosen or the chosen one no
    // longer exists; throws StoreError("Failed to read the current user: ...") when it cannot be read.
    std::optional<User> read_current_user();

    // --- raw statements ---
    std::vector<Row> execute_query(const std::string& query, const std::vector<SqlValue>& params = {});

    // --- revisions ---
    // Every write of a record raises its revision; an invoice's also names the current user and the time
    // as its last change. A write given the revision its caller read (`expected_revision`) changes nothing
    // when the stored one differs and throws StaleWrite (core/errors.h), whose what() tells the user who
    // changed it and to reload; without one it writes over whatever is stored. A missing record is
    // reported as each operation says (false, or its own error), never as a stale one.

    // --- operation keys ---
    // A write a screen makes may carry an operation key: a text the screen makes once when the user starts
    // the work (a UUID kept by the dialog until it closes) and sends with every attempt. The store keeps
    // the key with what the write stored, in the same transaction; an attempt whose key is already kept
    // writes nothing again and returns the first attempt's result (the same invoice id and number, or
    // success), so that a save sent again after its answer was lost is stored once. An empty key is none.
    // Keys are forgotten after OPERATION_KEY_DAYS days.
    static constexpr int OPERATION_KEY_DAYS = 3;

    // --- users ---
    int64_t create_user(const std::string& name, const std::string& email, const std::string& role,
                        double pay_rate, const std::string& phone = "", const std::string& address = "");
    std::vector<User> get_users(bool active_only = true);
    std::optional<User> get_user_by_id(int64_t user_id);
    // Throws StoreError for a role outside USER_ROLES ("Invalid role. ...") and for an e-mail address
    // already used ("User update failed: ..."); false when the write failed otherwise. True for a missing id.
    bool update_user(int64_t user_id, const std::string& name, const std::string& email,
                     const std::string& role, double pay_rate,
                     std::optional<int64_t> expected_revision = std::nullopt);
    // Throws StoreError("This user has invoices and cannot be deleted.") and changes nothing when invoices
    // name the user; false when the write failed otherwise.
    bool delete_user(int64_t user_id, std::optional<int64_t> expected_revision = std::nullopt);

    // --- clients ---
    int64_t create_client(const std::string& name, const std::string& email = "",
                          const std::string& phone = "", const std::string& address = "",
                          const std::string& insurance_info = "", const std::string& notes = "");
    std::vector<Client> get_clients(bool active_only = true);
    // The same rows with only what a list of clients shows: id, name, active and revision (the rest has
    // no value).
    std::vector<Client> get_client_list(bool active_only = true);
    std::optional<Client> get_client_by_id(int64_t client_id);
    bool update_client(int64_t client_id, const std::string& name, const std::string& email = "",
                       const std::string& phone = "", const std::string& address = "",
                       const std::string& insurance_info = "", const std::string& notes = "",
                       std::optional<int64_t> expected_revision = std::nullopt);
    bool delete_client(int64_t client_id, std::optional<int64_t> expected_revision = std::nullopt);

    // --- billing codes ---
    int64_t create_billing_code(const std::string& code, const std::string& description, double rate = 0.0,
                                const std::string& category = "");
    std::vector<BillingCode> get_billing_codes(bool active_only = true);
    std::optional<BillingCode> get_billing_code_by_id(int64_t code_id);
    bool update_billing_code(int64_t code_id, const std::string& code, const std::string& description,
                             double rate = 0.0, const std::string& category = "",
                             std::optional<int64_t> expected_revision = std::nullopt);
    bool delete_billing_code(int64_t code_id, std::optional<int64_t> expected_revision = std::nullopt);

    // --- locations ---
    int64_t create_location(const std::string& city, const std::string& state = "TX",
                            double out_of_area_fee = 0.0);
    std::vector<Location> get_locations(bool active_only = true);
    std::optional<Location> get_location_by_id(int64_t location_id);
    bool update_location(int64_t location_id, const std::string& city, const std::string& state = "TX",
                         double out_of_area_fee = 0.0,
                         std::optional<int64_t> expected_revision = std::nullopt);
    bool delete_location(int64_t location_id, std::optional<int64_t> expected_revision = std::nullopt);
    bool toggle_location_status(int64_t location_id, bool active);

    // --- any reference table ---
    // Makes the record active or inactive; false when there is no such record. A failure throws
    // StoreError("Failed to toggle location status: ...") for a location (toggle_location_status is this
    // call) and "Failed to change the record's status: ..." for the other kinds.
    bool set_reference_active(ReferenceKind kind, int64_t id, bool active);
    // Whether the record is active; no value when there is no such record.
    std::optional<bool> get_reference_active(ReferenceKind kind, int64_t id);
    // The active records of each reference table, counted without reading them. Throws
    // StoreError("Failed to count records: ...").
    ReferenceCounts count_active_references();
    // The record whose key equals `key` without regard to case (ASCII) and surrounding blanks: an active one
    // when there is one, else the oldest inactive one; no value when none.
    std::optional<ReferenceMatch> find_reference(ReferenceKind kind, const std::string& key);

    // --- billing entities ---
    int64_t create_billing_entity(const std::string& name, const std::string& contact_person = "",
                                  const std::string& email = "", const std::string& phone = "",
                                  const std::string& address = "", const std::string& billing_address = "",
                                  const std::string& payment_terms = "Net 30");
    std::vector<BillingEntity> get_billing_entities(bool active_only = true);
    // The same rows with only what a list of payers shows: id, name, address, payment terms, active and
    // revision (the rest has no value).
    std::vector<BillingEntity> get_billing_entity_list(bool active_only = true);
    std::optional<BillingEntity> get_billing_entity_by_id(int64_t entity_id);
    bool update_billing_entity(int64_t entity_id, const std::string& name,
                               const std::string& contact_person = "", const std::string& email = "",
                               const std::string& phone = "", const std::string& address = "",
                               const std::string& billing_address = "",
                               const std::string& payment_terms = "Net 30",
                               std::optional<int64_t> expected_revision = std::nullopt);
    bool delete_billing_entity(int64_t entity_id, std::optional<int64_t> expected_revision = std::nullopt);

    // --- invoices ---
    // The "invoice_number_prefix" setting, or "VN" when it is empty, missing or unreadable.
    std::string get_invoice_number_prefix();
    // The sequence number after the highest stored one with the current prefix ("{prefix}-{n}", prefix
    // compared without regard to case); 1 when there is none.
    int64_t get_next_invoice_number();
    // First and last date (YYYY-MM-DD) of the billing week `week_offset` weeks from the current one.
    std::pair<std::string, std::string> get_week_range(int week_offset = 0);
    // Stores the invoice and its items in one transaction and returns its id. The number is stored as
    // given, unless `taken_number` is given: then invoice.invoice_number is only the preview a screen
    // showed, and the number is taken inside the inserting transaction, under the write lock that
    // serialises every saver. The preview is kept when it is still free; otherwise the next free number
    // is used. The number stored is written to *taken_number. created_by_user_id and changed_by_user_id
    // name the current user, when one is set and stored.
    // With an operation key (see above), an attempt sent again returns the first one's id and number.
    int64_t create_invoice(const InvoiceData& invoice, const std::vector<LineItemData>& items,
                           std::string* taken_number = nullptr, const std::string& operation_key = {});
    // Newest first; an empty status or a user_id of 0 means no filter.
    std::vector<Invoice> get_invoices(const std::optional<std::string>& status = std::nullopt,
                                      std::optional<int64_t> user_id = std::nullopt);
    // Up to `limit` invoices in the order of get_invoices (no filter), starting after `after` (from the
    // newest without one), with item counts and the paid cents of the invoices that have payments. Throws
    // StoreError("Failed to get invoices: ...").
    InvoicePage get_invoice_page(const std::optional<InvoicePageKey>& after, int64_t limit);
    // The names of the clients of each invoice's lines, by invoice id: each name once, in the order the
    // lines were added, separated by line feeds. Invoices without lines are missing. One read for the
    // history's search, made once per load.
    std::unordered_map<int64_t, std::string> get_invoice_client_names();
    // The number of all invoices, without reading them (the dashboard's count).
    int64_t count_invoices();
    std::optional<Invoice> get_invoice_by_id(int64_t invoice_id);
    // The payer's latest invoice (by creation, then id) of the billing week starting `week_start`, with its
    // line items, among those not Cancelled; no value when there is none. The lines a week repeats from.
    // Throws StoreError("Failed to get invoice: ...").
    std::optional<Invoice> get_latest_week_invoice(int64_t billing_entity_id, const std::string& week_start);
    // The kept copy of the payer and practice details of an invoice that is stored as issued (not Draft);
    // no value for a Draft (which follows today's records) or an invoice without a copy.
    std::optional<InvoiceCopy> get_issued_copy(int64_t invoice_id);
    // Replaces the invoice's content and its items in one transaction: items with an id rewrite that item of
    // this invoice in place (keeping id and creation time), items without one are added, and the invoice's
    // other items are removed. Throws StoreError("Failed to update invoice: ...") and writes nothing.
    bool update_invoice(int64_t invoice_id, const InvoiceData& invoice,
                        const std::vector<LineItemData>& items,
                        std::optional<int64_t> expected_revision = std::nullopt,
                        const std::string& operation_key = {});
    // Sets the status and writes the change, with a non-empty note and the current user where one is set,
    // into the invoice's status history, in one transaction; the invoice's notes stay as they are. False
    // when no invoice has that id. A change to the same status without a note leaves no history. Every
    // screen's status change comes here (or through update_invoice, which keeps the same rules): a move to
    // Sent stamps the send day, Paid records a payment of the open balance, a Cancelled invoice only goes
    // back to Draft, an invoice with payments never goes back to Draft, and a move to Sent from Draft or
    // Cancelled is refused when a day would hold more than 24 hours (services billed twice are a question
    // the screen asks first: get_send_findings).
    bool update_invoice_status(int64_t invoice_id, const std::string& status,
                               const std::optional<std::string>& notes = std::nullopt,
                               std::optional<int64_t> expected_revision = std::nullopt,
                               const std::string& operation_key = {});
    // The same for every listed invoice in one transaction. Returns the number of invoices changed.
    int64_t bulk_update_invoice_status(const std::vector<int64_t>& invoice_ids, const std::string& status,
                                       const std::optional<std::string>& notes = std::nullopt);
    // The same for invoices as they were read: one whose revision changed since is left as it is and
    // counted as stale, and the others are written. Sent again with its operation key, it writes nothing
    // and returns the first attempt's counts.
    BulkStatusResult bulk_update_invoice_status_as_read(
        const std::vector<InvoiceRevision>& invoices, const std::string& status,
        const std::optional<std::string>& notes = std::nullopt, const std::string& operation_key = {});
    // What stands against sending the stored invoice (from Draft or Cancelled) against every other invoice
    // that is not Cancelled. Throws StoreError("Failed to check for lines billed before: ...").
    core::SendFindings get_send_findings(int64_t invoice_id);
    // Throws StaleWrite, as a write over `revision` would, when the invoice changed since it was read at
    // `revision`; false when there is no such invoice. For a hand-off that must not leave with stale data.
    bool check_invoice_revision(int64_t invoice_id, int64_t revision);
    // An invoice's status changes, newest first. Throws StoreError("Failed to get status history: ...").
    std::vector<StatusChange> get_status_history(int64_t invoice_id);
    // An update, status change or delete sent again with its operation key is reported done (true) without
    // writing again: its own first attempt is not taken for another user's change.
    bool delete_invoice(int64_t invoice_id, std::optional<int64_t> expected_revision = std::nullopt,
                        const std::string& operation_key = {});
    InvoiceStatistics get_invoice_statistics();
    // The lines billed for each (client id, service date) of `client_days` on invoices that are not
    // Cancelled, leaving out invoice `except_invoice_id`; one indexed read per client and day. Throws
    // StoreError("Failed to check for lines billed before: ...").
    std::vector<core::GuardLine>
    get_client_day_lines(const std::vector<std::pair<int64_t, std::string>>& client_days,
                         std::optional<int64_t> except_invoice_id = std::nullopt);
    // Drafts whose created_at (UTC text) lies before `day` (YYYY-MM-DD), oldest first: id, number, status
    // and created_at only. Throws StoreError("Failed to get invoices: ...").
    std::vector<Invoice> get_drafts_created_before(const std::string& day);
    std::string generate_invoice_number();

    // --- payments ---
    // Records a payment row of a Sent invoice in one transaction. Its kind is a Payment (money received), an
    // Adjustment (a part of the bill written off; the note is its reason and cannot be empty) or a Refund
    // (money paid back, also of a Paid invoice). Payments and adjustments settle the invoice up to its
    // balance; one that brings the balance to 0 sets it Paid through update_invoice_status. A refund is at
    // most the money received net of earlier refunds and raises the balance by its amount: a Paid invoice
    // left owing again returns to Sent the same way. Throws StoreError with the user's text for an amount
    // of 0 or less, not finite or above the balance ("Payment exceeds the balance of $12.50."), a day
    // that is not YYYY-MM-DD or lies in the future, an unknown method or kind or an invoice in the wrong
    // status. With `expected_revision`, the payment is refused (StaleWrite) when the invoice changed since
    // it was read. Amounts with more than two decimals and days before the invoice was created are refused.
    // Sent again with its operation key, it records nothing and returns the first payment's id.
    int64_t record_payment(int64_t invoice_id, const PaymentData& payment,
                           std::optional<int64_t> expected_revision = std::nullopt,
                           const std::string& operation_key = {});
    // Removes a payment row unless its invoice is Cancelled; a Paid invoice left with a balance returns to
    // Sent, a Sent one left owing nothing (a refund removed) becomes Paid. False when no row has that id.
    bool delete_payment(int64_t payment_id);
    std::vector<Payment> get_payments(int64_t invoice_id);
    // Total, payments and due date of one invoice; throws StoreError when it does not exist.
    InvoiceAccount get_invoice_account(int64_t invoice_id);
    // What settles each invoice in cents (payments and adjustments less refunds), for those with any.
    std::map<int64_t, int64_t> get_paid_cents_by_invoice();
    // The stored "default_payment_terms" (empty when unset).
    std::string get_payment_terms();

    // --- reports (plain SQL that PostgreSQL runs too; dates are compared as stored text) ---
    std::vector<core::OpenInvoice> get_open_invoices();
    // Sent and Paid invoices sent within the local days of `range`.
    std::vector<core::BilledInvoice> get_billed_invoices(const core::ReportRange& range);
    std::vector<core::PaymentEntry> get_payment_entries(const core::ReportRange& range);
    // Sums of the Sent and Paid invoices sent within `range`, grouped as `kind` says.
    std::vector<core::BreakdownGroup> get_breakdown(core::BreakdownKind kind, const core::ReportRange& range);

private:
    void _migrate_to_version_1();
    void _migrate_to_version_2();
    void _migrate_to_version_3();
    void _create_missing_tables();
    void _create_server_layout();
    void _migrate_to_version_4();
    void _migrate_to_version_5();
    void _migrate_to_version_6();
    void _migrate_to_version_7();
    void _migrate_to_version_8();
    void _migrate_to_version_9();
    void _migrate_to_version_10();
    // A write already applied under `key`, in the caller's transaction; no value for an empty or new key.
    struct AppliedOperation {
        std::optional<int64_t> invoice_id;
        std::string result;
    };
    std::optional<AppliedOperation> _applied_operation(const std::string& key);
    // Keeps `key` with what the write stored, in the caller's transaction, and forgets the keys older than
    // OPERATION_KEY_DAYS; nothing for an empty key.
    void _record_operation(const std::string& key, const char* kind, std::optional<int64_t> invoice_id,
                           const std::string& result = {});
    // What a status change brings with it, inside the change's transaction: the first move to Sent
    // stamps sent_at; Paid records a payment of the open balance.
    void _after_status_change(int64_t invoice_id, const std::string& old_status, const std::string& status);
    // The sentence that refuses moving the invoice from `from` to `to`, in the caller's transaction (with
    // its lines as they stand there); no value when the move may be made. With `refuse_duplicates`,
    // services billed twice refuse a move to Sent too (where nobody can be asked).
    std::optional<std::string> _status_move_refusal(int64_t invoice_id, const std::string& from,
                                                    const std::string& to, bool refuse_duplicates);
    // The sum of the invoice's payments in cents.
    int64_t _paid_cents(int64_t invoice_id);
    // The sum of every payment row of the invoice in cents, whatever its kind: what the books recorded.
    int64_t _recorded_cents(int64_t invoice_id);
    [[noreturn]] void _throw_stale_invoice(int64_t invoice_id);
    // What claiming a record for a write found: the revision was raised (Taken), there is no such record,
    // or its revision is not the one expected.
    enum class Claim { Taken, Missing, Stale };
    enum class RecordTable { User, Client, BillingCode, Location, BillingEntity };
    // Raises the invoice's revision, names the current user and now as its last change, in the caller's
    // transaction and before its other writes (on a server the row stays locked until the commit).
    Claim _claim_invoice(int64_t invoice_id, std::optional<int64_t> expected_revision);
    // The same, throwing StaleWrite for a stale revision; false when there is no such invoice.
    bool _claim_invoice_for_write(int64_t invoice_id, std::optional<int64_t> expected_revision);
    // The same for a reference record or a user.
    bool _claim_record(RecordTable table, int64_t id, std::optional<int64_t> expected_revision);
    // Both status updates: the invoices with the revision each was read at (no value: any).
    BulkStatusResult _bulk_status(const std::vector<std::pair<int64_t, std::optional<int64_t>>>& invoices,
                                  const std::string& status, const std::optional<std::string>& notes,
                                  const std::string& operation_key = {});
    void _insert_default_settings();
    void _insert_default_billing_codes();

    std::string m_db_path;
    Announce m_announce = Announce::Console;
    bool m_server = false;
    std::optional<std::string> m_password;
    std::unique_ptr<driver::Database> m_db;
    std::unique_ptr<sql::BusyWait> m_busy_wait;
    std::optional<int64_t> m_current_user_id;
};
