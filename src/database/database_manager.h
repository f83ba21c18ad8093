#pragma once

#include "database/models.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

// The reference tables whose records are withdrawn (made inactive) rather than lost, and brought back.
enum class ReferenceKind { Client, BillingCode, Location, BillingEntity };

// A stored record found by its key (a client's or payer's name, a code, a city).
struct ReferenceMatch {
    int64_t id = 0;
    bool active = true;
};

// The one store object of a run: every read and write of the program goes through it, over one SQLite
// connection. Failures throw StoreError (core/errors.h) whose what() is the user-facing text; the few
// operations documented as "false" or "no value" print a console line instead. Console lines go to
// std::cout.
class DatabaseManager {
public:
    // Whether connecting prints "Connected to database: {path}"; a helper connection beside the program's
    // own (the background backup) stays quiet.
    enum class Announce { Console, Quiet };

    // Remembers the path and connects; throws StoreError("Database connection failed: ...").
    explicit DatabaseManager(std::string db_path, Announce announce = Announce::Console);
    ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    const std::string& db_path() const { return m_db_path; }
    bool is_open() const { return m_db != nullptr; }

    // --- connection and schema ---
    void connect();
    void close();
    // Creates missing tables and indexes and seeds empty seed tables; brings a file of an older layout to
    // the current one first (migrate_schema). Throws StoreError("Failed to create tables: ...").
    void create_tables();
    // The open connection, for the store's own services (backups); throws StoreError when closed.
    SQLite::Database& connection();
    // Proves that the open file takes writes, without changing it: SQLite opens a file it may not write
    // read-only without a word, and a folder that refuses the journal shows only at the first save.
    // Throws StoreError("The data in {path} cannot be written: {reason}"). A file that cannot be read at all
    // passes here and is reported by create_tables.
    void check_writable();
    // Brings a file written in an older layout to SCHEMA_VERSION, each step in one transaction, and marks
    // a fresh file as current. A failed step leaves the file exactly as it was and throws. A file of a
    // newer layout than this program knows is refused.
    void migrate_schema();
    // The file's PRAGMA user_version.
    int schema_version();

    // --- settings ---
    std::optional<std::string> get_setting(const std::string& key);
    void set_setting(const std::string& key, const std::string& value, const std::string& description = "");
    std::map<std::string, std::string> get_all_settings();

    // --- current user ---
    std::optional<int64_t> get_current_user_id();
    bool set_current_user_id(int64_t user_id);
    std::optional<User> get_current_user();

    // --- raw statements ---
    std::vector<Row> execute_query(const std::string& query, const std::vector<SqlValue>& params = {});

    // --- users ---
    int64_t create_user(const std::string& name, const std::string& email, const std::string& role,
                        double pay_rate, const std::string& phone = "", const std::string& address = "");
    std::vector<User> get_users(bool active_only = true);
    std::optional<User> get_user_by_id(int64_t user_id);
    // Throws StoreError for a role outside USER_ROLES ("Invalid role. ...") and for an e-mail address
    // already used ("User update failed: ..."); false when the write failed otherwise. True for a missing id.
    bool update_user(int64_t user_id, const std::string& name, const std::string& email,
                     const std::string& role, double pay_rate);
    // Throws StoreError("This user has invoices and cannot be deleted.") and changes nothing when invoices
    // name the user; false when the write failed otherwise.
    bool delete_user(int64_t user_id);

    // --- clients ---
    int64_t create_client(const std::string& name, const std::string& email = "",
                          const std::string& phone = "", const std::string& address = "",
                          const std::string& insurance_info = "", const std::string& notes = "");
    std::vector<Client> get_clients(bool active_only = true);
    std::optional<Client> get_client_by_id(int64_t client_id);
    bool update_client(int64_t client_id, const std::string& name, const std::string& email = "",
                       const std::string& phone = "", const std::string& address = "",
                       const std::string& insurance_info = "", const std::string& notes = "");
    bool delete_client(int64_t client_id);

    // --- billing codes ---
    int64_t create_billing_code(const std::string& code, const std::string& description, double rate = 0.0,
                                const std::string& category = "");
    std::vector<BillingCode> get_billing_codes(bool active_only = true);
    std::optional<BillingCode> get_billing_code_by_id(int64_t code_id);
    bool update_billing_code(int64_t code_id, const std::string& code, const std::string& description,
                             double rate = 0.0, const std::string& category = "");
    bool delete_billing_code(int64_t code_id);

    // --- locations ---
    int64_t create_location(const std::string& city, const std::string& state = "TX",
                            double out_of_area_fee = 0.0);
    std::vector<Location> get_locations(bool active_only = true);
    std::optional<Location> get_location_by_id(int64_t location_id);
    bool update_location(int64_t location_id, const std::string& city, const std::string& state = "TX",
                         double out_of_area_fee = 0.0);
    bool delete_location(int64_t location_id);
    bool toggle_location_status(int64_t location_id, bool active);

    // --- any reference table ---
    // Makes the record active or inactive; false when there is no such record.
    bool set_reference_active(ReferenceKind kind, int64_t id, bool active);
    // Whether the record is active; no value when there is no such record.
    std::optional<bool> get_reference_active(ReferenceKind kind, int64_t id);
    // The record whose key equals `key` without regard to case (ASCII) and surrounding blanks: an active one
    // when there is one, else the oldest inactive one; no value when none.
    std::optional<ReferenceMatch> find_reference(ReferenceKind kind, const std::string& key);

    // --- billing entities ---
    int64_t create_billing_entity(const std::string& name, const std::string& contact_person = "",
                                  const std::string& email = "", const std::string& phone = "",
                                  const std::string& address = "", const std::string& billing_address = "",
                                  const std::string& payment_terms = "Net 30");
    std::vector<BillingEntity> get_billing_entities(bool active_only = true);
    std::optional<BillingEntity> get_billing_entity_by_id(int64_t entity_id);
    bool update_billing_entity(int64_t entity_id, const std::string& name,
                               const std::string& contact_person = "", const std::string& email = "",
                               const std::string& phone = "", const std::string& address = "",
                               const std::string& billing_address = "",
                               const std::string& payment_terms = "Net 30");
    bool delete_billing_entity(int64_t entity_id);

    // --- invoices ---
    // The "invoice_number_prefix" setting, or "VN" when it is empty, missing or unreadable.
    std::string get_invoice_number_prefix();
    // The sequence number after the highest stored one with the current prefix ("{prefix}-{n}", prefix
    // compared without regard to case); 1 when there is none.
    int64_t get_next_invoice_number();
    // First and last date (YYYY-MM-DD) of the billing week `week_offset` weeks from the current one.
    std::pair<std::string, std::string> get_week_range(int week_offset = 0);
    int64_t create_invoice(const InvoiceData& invoice, const std::vector<LineItemData>& items);
    // Newest first; an empty status or a user_id of 0 means no filter.
    std::vector<Invoice> get_invoices(const std::optional<std::string>& status = std::nullopt,
                                      std::optional<int64_t> user_id = std::nullopt);
    // The number of all invoices, without reading them (the dashboard's count).
    int64_t count_invoices();
    std::optional<Invoice> get_invoice_by_id(int64_t invoice_id);
    // The kept copy of the payer and practice details of an invoice that is stored as issued (not Draft);
    // no value for a Draft (which follows today's records) or an invoice without a copy.
    std::optional<InvoiceCopy> get_issued_copy(int64_t invoice_id);
    // Replaces the invoice's content and its items in one transaction: items with an id rewrite that item of
    // this invoice in place (keeping id and creation time), items without one are added, and the invoice's
    // other items are removed. Throws StoreError("Failed to update invoice: ...") and writes nothing.
    bool update_invoice(int64_t invoice_id, const InvoiceData& invoice,
                        const std::vector<LineItemData>& items);
    bool update_invoice_status(int64_t invoice_id, const std::string& status,
                               const std::optional<std::string>& notes = std::nullopt);
    // One statement for all: a non-empty note is appended to each changed invoice's notes as
    // update_invoice_status does. Returns the number of invoices changed.
    int64_t bulk_update_invoice_status(const std::vector<int64_t>& invoice_ids, const std::string& status,
                                       const std::optional<std::string>& notes = std::nullopt);
    bool delete_invoice(int64_t invoice_id);
    InvoiceStatistics get_invoice_statistics();
    std::string generate_invoice_number();

private:
    void _migrate_to_version_1();
    void _migrate_to_version_3();
    void _insert_default_settings();
    void _insert_default_billing_codes();

    std::string m_db_path;
    Announce m_announce = Announce::Console;
    std::unique_ptr<SQLite::Database> m_db;
};
