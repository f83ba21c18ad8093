// Prepares and reads databases for the end-to-end scenarios through the program's own store.
//
//   e2e_seed create DB        a new database with the practice set up and a page of invoices
//   e2e_seed receivables DB   the same, and invoices sent over the last seven months with part payments,
//                             dated from today, for the reports
//   e2e_seed status DB NUMBER prints the stored status of the invoice NUMBER

#include "core/date.h"
#include "database/database_manager.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// Fills a database through DatabaseManager with fixed practice data and invoices, or reads one
// invoice's status back. main picks the work by command name and exact argument count. For
// receivables it runs create first, because add_receivables looks up the user, client, billing
// code, location and entities that create stored. Each function opens its own DatabaseManager on
// the path, so rows pass between them through the database, not through variables.
void create(const std::string& path) {
    DatabaseManager db(path);
    db.create_tables();
    db.set_setting("company_name", "Riverside Counseling");
    db.set_setting("company_address", "12 River Road, Austin, TX 78701");
    const int64_t user = db.create_user("Pat Lee", "pat@example.org", "Peer Support", 25.0);
    // As an older version kept the choice: the program's first start takes it over for this computer.
    db.set_setting("current_user_id", std::to_string(user));
    const int64_t client = db.create_client("Jordan Avery");
    // No billing code is added here, so the list must already hold one once create_tables has run;
    // front() needs a non-empty list.
    const int64_t code = db.get_billing_codes().front().id;
    const int64_t location = db.create_location("Austin", "TX", 12.5);
    const std::vector<int64_t> entities = {
        db.create_billing_entity("Acme Health Plan", "Dana", "billing@acme.example"),
        db.create_billing_entity("Blue River Medicaid", "Sam", "claims@blueriver.example"),
        db.create_billing_entity("County Behavioral Services", "Lee", "ap@county.example"),
    };
    // Each week runs Sunday to Saturday, and created_at falls two days after week_end, on the
    // Monday.
    const struct {
        const char* status;
        const char* created_at;
        const char* week_start;
        const char* week_end;
        int items;
    } invoices[] = {
        {"Paid", "2025-04-07 09:12:00", "2025-03-30", "2025-04-05", 4},
        {"Paid", "2025-04-14 10:30:00", "2025-04-06", "2025-04-12", 6},
        {"Sent", "2025-04-21 08:45:00", "2025-04-13", "2025-04-19", 5},
        {"Cancelled", "2025-04-28 16:05:00", "2025-04-20", "2025-04-26", 2},
        {"Sent", "2025-05-05 11:20:00", "2025-04-27", "2025-05-03", 7},
        {"Sent", "2025-05-12 09:00:00", "2025-05-04", "2025-05-10", 3},
        {"Draft", "2025-05-19 14:40:00", "2025-05-11", "2025-05-17", 5},
        {"Draft", "2025-05-26 15:10:00", "2025-05-18", "2025-05-24", 8},
    };
    // The eight rows become VN-1001 to VN-1008 in table order, so adding or moving a row changes
    // which number has which status.
    int serial = 1001;
    for (const auto& entry : invoices) {
        InvoiceData data;
        data.invoice_number = "VN-" + std::to_string(serial);
        data.user_id = user;
        // The remainder spreads invoices over the three entities: 1001 % 3 is 2, so VN-1001 goes
        // to the third, VN-1002 to the first and VN-1003 to the second.
        data.billing_entity_id = entities[static_cast<size_t>(serial) % entities.size()];
        data.billing_week_start = entry.week_start;
        data.billing_week_end = entry.week_end;
        data.status = entry.status;
        std::vector<LineItemData> items;
        for (int i = 0; i < entry.items; ++i) {
            LineItemData item;
            item.client_id = client;
            item.billing_code_id = code;
            item.location_id = location;
            item.service_date = entry.week_start;
            item.service_location = "Community";
            item.hours = 1.5;
            item.rate = 40.0;
            item.out_of_area_fee = 12.5;
            // 1.5 hours at 40.0; the out-of-area fee stays out of the line total and is summed
            // separately. The first invoice's four lines give 240 + 50 = 290.
            item.line_total = 60.0;
            items.push_back(item);
            data.subtotal += item.line_total;
            data.out_of_area_total += item.out_of_area_fee;
        }
        data.total_amount = data.subtotal + data.out_of_area_total;
        const int64_t id = db.create_invoice(data, items);
        // The creation time is not among the fields filled in data, so it is written directly once
        // the id is known.
        db.execute_query("UPDATE invoices SET created_at = ? WHERE id = ?",
                         {std::string(entry.created_at), id});
        ++serial;
    }
}

// Six more Sent invoices of one line each, sent 10 to 200 days ago, and payments on four of them in the
// months after they were sent, so that the aging has a balance in every bucket and the months differ.
void add_receivables(const std::string& path) {
    DatabaseManager db(path);
    // Falls back to user id 1 when no shared current user is found.
    const int64_t user = db.get_shared_current_user_id().value_or(1);
    const int64_t client = db.get_clients().front().id;
    const int64_t code = db.get_billing_codes().front().id;
    const int64_t location = db.get_locations().front().id;
    const auto entities = db.get_billing_entities();
    // Read once, so that every date below counts from the same day even if midnight passes during
    // the run.
    const core::Date today = core::today();
    // Each payment is later than its sending and below the invoice total, so a balance remains:
    // the 200-day row comes to 5 × 40 + 12.5 = 212.5, less 200, leaving 12.5.
    const struct {
        int sent_days_ago;
        double hours;
        int paid_days_ago; // 0: no payment
        double paid;
    } invoices[] = {
        {10, 6.0, 0, 0.0},  {40, 9.0, 20, 100.0},    {70, 4.0, 45, 60.0},
        {100, 8.0, 0, 0.0}, {150, 12.0, 110, 250.0}, {200, 5.0, 160, 200.0},
    };
    // Starts clear of the numbers create has used, since both write to the same database.
    int serial = 2001;
    for (const auto& entry : invoices) {
        const core::Date sent = core::add_days(today, -entry.sent_days_ago);
        InvoiceData data;
        data.invoice_number = "VN-" + std::to_string(serial);
        data.user_id = user;
        data.billing_entity_id = entities[static_cast<size_t>(serial) % entities.size()].id;
        // The billed week is the seven days ending the day before sending.
        data.billing_week_start = core::to_iso(core::add_days(sent, -7));
        data.billing_week_end = core::to_iso(core::add_days(sent, -1));
        data.status = "Draft";
        LineItemData item;
        item.client_id = client;
        item.billing_code_id = code;
        item.location_id = location;
        item.service_date = data.billing_week_start;
        item.service_location = "Community";
        item.hours = entry.hours;
        item.rate = 40.0;
        item.out_of_area_fee = 12.5;
        item.line_total = entry.hours * 40.0;
        data.subtotal = item.line_total;
        data.out_of_area_total = item.out_of_area_fee;
        data.total_amount = data.subtotal + data.out_of_area_total;
        const int64_t id = db.create_invoice(data, {item});
        // The invoice is stored as a draft and then moved to Sent by the store's own status call,
        // unlike create, which stores the final status at once.
        db.update_invoice_status(id, "Sent");
        const std::string stamp = core::to_iso(sent) + " 15:00:00";
        // Comes after the status change, so that the back-dated times stand whatever that call
        // stored.
        db.execute_query("UPDATE invoices SET sent_at = ?, created_at = ? WHERE id = ?", {stamp, stamp, id});
        if (entry.paid_days_ago > 0) {
            // The fourth value joins "10" and the serial, such as 102002 for VN-2002, so it
            // differs for each payment.
            db.record_payment(id, PaymentData{core::to_iso(core::add_days(today, -entry.paid_days_ago)),
                                              entry.paid, "Check", std::string("10") + std::to_string(serial),
                                              std::nullopt});
        }
        ++serial;
    }
}

int status(const std::string& path, const std::string& number) {
    DatabaseManager db(path);
    const auto rows = db.execute_query("SELECT status FROM invoices WHERE invoice_number = ?", {number});
    if (rows.empty()) {
        // An unknown number prints nothing and returns 1.
        return 1;
    }
    const auto value = rows.front().get("status");
    // A missing value prints an empty line and still returns 0; a value of another type than
    // string makes std::get throw, which main turns into 1.
    std::printf("%s\n", value ? std::get<std::string>(*value).c_str() : "");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        // Without arguments the command is empty, matches nothing below and ends at the usage text
        // with 2, as does a wrong argument count.
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "create" && argc == 3) {
            create(argv[2]);
            return 0;
        }
        if (command == "receivables" && argc == 3) {
            create(argv[2]);
            add_receivables(argv[2]);
            return 0;
        }
        if (command == "status" && argc == 4) {
            return status(argv[2], argv[3]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: e2e_seed create DB | receivables DB | status DB NUMBER\n");
    return 2;
}
