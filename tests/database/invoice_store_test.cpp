/*
 * Checks the store's invoice work: numbering, creating, updating, deleting, listing, paging,
 * status history, statistics, and how refusals and locks reach the caller. Tests write through the
 * store and read back through it, and use a raw second connection for what lies outside its calls,
 * such as setting created_at or playing another running copy. A refused write is judged by its
 * error text and by the rows left behind, with expect_consistent looking for orphans and wrong
 * subtotals. The clock and the time zone are overrides shared by the whole process, so a test that
 * sets one has to clear it.
 */
#include "store_fixture.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/invoice_rules.h"
#include "core/money.h"
#include "database/sql_dialect.h"
#include "support/money_cases.h"

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <limits>
#include <thread>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The UTC time `days_ago` days before now as the store keeps time stamps: "YYYY-MM-DD HH:MM:SS".
std::string utc_stamp(int days_ago) {
    // Days are taken off as blocks of 24 hours, so the time of day stays: at 2024-03-10 12:00:00 a
    // value of 29 gives 2024-02-10 12:00:00.
    const std::time_t at = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() -
                                                                std::chrono::hours(24 * days_ago));
    std::tm parts{};
    // Broken down as UTC and not as local time, because the result is compared with stamps that
    // are stored in UTC.
    gmtime_r(&at, &parts);
    // The stamp takes 19 characters and a closing zero, so it fits; strftime leaves the array's
    // contents undefined when it does not.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

} // namespace

class InvoiceStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The store is not opened for a skipped test, and m_refs then keeps its default values.
        if (IsSkipped()) {
            return;
        }
        open_store();
        m_refs = seed_refs();
    }

    // Opens a write transaction on `other` as the store opens its own (a second running copy).
    static void begin_write(driver::Database& other) {
        // The statements come from the dialect of the engine in use, so the lock is the same one
        // the store takes. The transaction stays open until the caller sends COMMIT on this
        // connection, and the store's writes wait until then.
        for (const std::string& statement : driver::dialect::begin_write_sql(other.engine())) {
            other.exec(statement);
        }
    }

    // Business rules, not only the integrity check: no item without its invoice, no invoice whose items
    // do not add up to what it says.
    void expect_consistent() {
        // Read through a connection of its own, so only what has been committed counts.
        driver::Database db = raw();
        if (!on_server()) {
            EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
        }
        // An item whose invoice is gone would not show in any invoice read through the store, so
        // it is looked for in the table itself.
        EXPECT_EQ(
            db.execAndGet(
                  "SELECT COUNT(*) FROM invoice_items WHERE invoice_id NOT IN (SELECT id FROM invoices)")
                .getInt(),
            0);
        // COALESCE makes an invoice without items sum to 0, so its subtotal must be 0 too. Without
        // it the difference would be NULL, the comparison would not be true and such an invoice
        // would pass unnoticed. The 1e-9 leaves room for the addition of doubles.
        EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM invoices i WHERE abs(i.subtotal - (SELECT COALESCE(SUM("
                                "line_total), 0) FROM invoice_items ii WHERE ii.invoice_id = i.id)) > 1e-9")
                      .getInt(),
                  0);
    }

    // An invoice whose stored subtotal is the sum of its items.
    InvoiceData balanced(const std::string& number, const std::vector<LineItemData>& items,
                         const std::string& status = "Draft") {
        // The subtotal from invoice_data is replaced by the sum of the lines, while
        // out_of_area_total stays as invoice_data gives it. Lines of 200.0 and 150.0 make a
        // subtotal of 350.0.
        InvoiceData d = invoice_data(number, m_refs, status);
        d.subtotal = 0;
        for (const auto& i : items) {
            d.subtotal += i.line_total;
        }
        d.total_amount = d.subtotal + d.out_of_area_total;
        return d;
    }

    Refs m_refs;
};

TEST_F(InvoiceStoreTest, NextNumberRanksTheSequenceNumerically) {
    struct Case {
        std::vector<std::string> numbers;
        int64_t next;
        std::string line;
        std::string prefix = "VN"; // the practice's setting
    };
    // Ranking is by value: as text "VN-9999" sorts after "VN-10000", yet the answer is 10001. The
    // prefix is matched whatever its case, so vn-0042 leads to 43 while INV-9000 is passed over,
    // and VN-0005-B counts as 5.
    const std::vector<Case> cases = {
        {{}, 1, "DEBUG: Next invoice number will be: 1\n"},
        {{"VN-0009"}, 10, "DEBUG: Next invoice number will be: 10\n"},
        {{"VN-2001", "VN-9999", "VN-10000", "VN-3500", "VN-8000"},
         10001,
         "DEBUG: Next invoice number will be: 10001\n"},
        {{"vn-0042", "VN-0007", "INV-9000"}, 43, "DEBUG: Next invoice number will be: 43\n"},
        {{"VN-0005-B", "VN-0003"}, 6, "DEBUG: Next invoice number will be: 6\n"},
        // The top-ranked number's part is not a whole number: the count of invoices plus one.
        {{"VN-0005", "VN-77x", "VN-0006"},
         4,
         "Error getting next invoice number: invoice number 'VN-77x' has no whole sequence number\n"},
        // A sequence at the largest whole number has no next one: the same fallback.
        {{"VN-0004", "VN-9223372036854775807"},
         3,
         "Error getting next invoice number: invoice number 'VN-9223372036854775807' is at the largest "
         "sequence number\n"},
        // Prefixes of other lengths: the sequence part starts after the prefix and its hyphen, wherever
        // that is, and numbers of another prefix do not count.
        {{"INV-0999", "INV-10000", "INV-0100", "INV-2500", "VN-20000"},
         10001,
         "DEBUG: Next invoice number will be: 10001\n",
         "INV"},
        {{"A-9", "A-100", "A-25", "A-10"}, 101, "DEBUG: Next invoice number will be: 101\n", "A"},
        {{"VN2-0099", "VN2-1000", "VN2-0100", "VN-5000"},
         1001,
         "DEBUG: Next invoice number will be: 1001\n",
         "VN2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.numbers.empty() ? "(none)" : c.numbers.front());
        // The numbers of a case must be the only ones stored, since both the ranking and the
        // fallback, which counts invoices, look at the whole table.
        raw().exec("DELETE FROM invoices");
        // Written for every case, or a prefix such as "INV" would last into the next one.
        store().set_setting("invoice_number_prefix", c.prefix);
        for (const auto& number : c.numbers) {
            store().create_invoice(invoice_data(number, m_refs), {});
        }
        // Capturing starts after the setup, so the text holds only what the numbering prints. That
        // line is what tells a fallback from a real result, as both are returned as plain numbers.
        CoutCapture out;
        EXPECT_EQ(store().get_next_invoice_number(), c.next);
        EXPECT_EQ(out.text(), c.line);
    }
}

TEST_F(InvoiceStoreTest, WeekRangeFollowsTheClockAndTheStartDaySetting) {
    // At 23:59 this Sunday is the last minute of a week that starts on Monday and still the first
    // day of one that starts on Sunday, so one moment tests both ends.
    core::set_now_override([] { return core::LocalDateTime{2024, 3, 3, 23, 59, 0, 0}; }); // a Sunday
    struct Case {
        std::optional<std::string> start_day; // no value: the setting is missing
        int offset;
        std::pair<std::string, std::string> week;
    };
    // The offset counts whole weeks. Monday with 0 runs from 26 February to 3 March, across the 29
    // February of a leap year. A missing setting and an empty one both fall back to Sunday.
    const std::vector<Case> cases = {
        {"Sunday", 0, {"2024-03-03", "2024-03-09"}},     {"Sunday", -1, {"2024-02-25", "2024-03-02"}},
        {"Monday", 0, {"2024-02-26", "2024-03-03"}},     {"Monday", 1, {"2024-03-04", "2024-03-10"}},
        {std::nullopt, 0, {"2024-03-03", "2024-03-09"}}, {"", 1, {"2024-03-10", "2024-03-16"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start_day.value_or("(missing)") + " " + std::to_string(c.offset));
        // Deleted for every case, so that a case without a start day meets a missing row and not
        // the value of the case before.
        raw().exec("DELETE FROM settings WHERE key = 'billing_week_start'");
        if (c.start_day) {
            store().set_setting("billing_week_start", *c.start_day);
        }
        EXPECT_EQ(store().get_week_range(c.offset), c.week);
    }
    // An empty override brings back the real clock; otherwise later tests in this process would
    // still live on 3 March 2024.
    core::set_now_override({});
}

TEST_F(InvoiceStoreTest, CreateWritesTheInvoiceAndItsItemsInOrder) {
    // The later visit is written first, so the order of writing and the order of dates differ and
    // can be checked apart: ids follow the first, reading follows the second.
    LineItemData late = item(m_refs, "2024-03-08", 2.0);
    late.notes = "second visit";
    late.is_correction = 1;
    LineItemData early = item(m_refs, "2024-03-04", 1.5);
    // A line without a place of service must come back with no value, not with an empty text.
    early.service_location = std::nullopt;
    InvoiceData data = balanced("VN-0001", {late, early}, "Sent");
    data.notes = "weekly";
    const int64_t id = store().create_invoice(data, {late, early});

    const auto inv = store().get_invoice_by_id(id);
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->invoice_number, "VN-0001");
    EXPECT_EQ(inv->status, "Sent");
    EXPECT_EQ(inv->notes, "weekly");
    // 2.0 and 1.5 hours at 100.0 each.
    EXPECT_EQ(inv->subtotal, 350.0);
    EXPECT_EQ(inv->billing_entity_name, "Payer One");
    EXPECT_EQ(inv->item_count, 2);
    ASSERT_EQ(inv->line_items.size(), 2U);
    // Read by service date, earliest first, with the names of what they refer to.
    const LineItem& first = inv->line_items[0];
    EXPECT_EQ(first.service_date, "2024-03-04");
    EXPECT_EQ(first.service_location, std::nullopt);
    EXPECT_EQ(first.client_name, "Client One");
    EXPECT_EQ(first.billing_code, "90785");
    EXPECT_EQ(first.billing_description, "Interactive complexity");
    EXPECT_EQ(first.service_city, "Austin");
    // Every stored field comes back from its own column.
    const struct {
        const LineItemData& written;
        const LineItem& read;
    } pairs[] = {{early, inv->line_items[0]}, {late, inv->line_items[1]}};
    // The pairs follow the reading order, early before late, although late was written first.
    for (const auto& [written, read] : pairs) {
        SCOPED_TRACE(written.service_date);
        EXPECT_EQ(read.invoice_id, id);
        EXPECT_EQ(read.client_id, written.client_id);
        EXPECT_EQ(read.billing_code_id, written.billing_code_id);
        EXPECT_EQ(read.location_id, written.location_id);
        EXPECT_EQ(read.service_date, written.service_date);
        EXPECT_EQ(read.service_location, written.service_location);
        EXPECT_EQ(read.is_correction, written.is_correction);
        EXPECT_EQ(read.hours, written.hours);
        EXPECT_EQ(read.rate, written.rate);
        EXPECT_EQ(read.out_of_area_fee, written.out_of_area_fee);
        EXPECT_EQ(read.line_total, written.line_total);
        EXPECT_EQ(read.notes, written.notes);
        EXPECT_TRUE(read.created_at.has_value());
    }
    EXPECT_EQ(early.out_of_area_fee, 12.5); // distinct values, so a column read twice shows
    EXPECT_EQ(late.rate, 100.0);
    EXPECT_EQ(late.hours, 2.0);
    EXPECT_EQ(late.line_total, 200.0);
    EXPECT_EQ(late.notes, "second visit");
    EXPECT_EQ(late.is_correction, 1);
    // Written in list order.
    EXPECT_LT(inv->line_items[1].id, inv->line_items[0].id);
    expect_consistent();

    // An id that no invoice has gives no value and does not throw.
    EXPECT_EQ(store().get_invoice_by_id(id + 100), std::nullopt);
}

TEST_F(InvoiceStoreTest, LatestWeekInvoiceIsThePayersNewestOneNotCancelled) {
    // A second payer with an invoice in the same week, and a newer one than the first payer's,
    // shows that the search keeps to one payer.
    const int64_t other_payer = store().create_billing_entity("Payer Two");
    struct Stored {
        std::string number;
        std::string status;
        int64_t payer;
        std::string week_start;
        std::string created_at;
        std::string service_date;
    };
    // Created in this order; created_at decides, not the order of ids.
    const std::vector<Stored> stored = {
        {"VN-0001", "Sent", m_refs.entity, "2024-03-03", "2024-03-10 09:00:00", "2024-03-04"},
        {"VN-0002", "Draft", m_refs.entity, "2024-03-03", "2024-03-11 09:00:00", "2024-03-05"},
        {"VN-0003", "Sent", m_refs.entity, "2024-03-03", "2024-03-10 18:00:00", "2024-03-06"},
        {"VN-0004", "Cancelled", m_refs.entity, "2024-03-03", "2024-03-12 09:00:00", "2024-03-07"},
        {"VN-0005", "Draft", other_payer, "2024-03-03", "2024-03-13 09:00:00", "2024-03-08"},
        {"VN-0006", "Draft", m_refs.entity, "2024-03-10", "2024-03-14 09:00:00", "2024-03-11"},
    };
    for (const auto& s : stored) {
        // Every invoice gets one line with a service date of its own; that date later tells
        // whether the items found belong to the invoice found.
        InvoiceData data = balanced(s.number, {item(m_refs, s.service_date)}, s.status);
        data.billing_entity_id = s.payer;
        data.billing_week_start = s.week_start;
        const int64_t id = store().create_invoice(data, {item(m_refs, s.service_date)});
        // The stamp is set past the store, after the invoice is made. By id VN-0003 would win over
        // VN-0002; by created_at it is the other way round.
        raw().exec("UPDATE invoices SET created_at = '" + s.created_at +
                   "' WHERE id = " + std::to_string(id));
    }

    struct Case {
        int64_t payer;
        std::string week_start;
        std::optional<std::string> number;
        std::string service_date;
    };
    const std::vector<Case> cases = {
        // The newest Draft wins over an older Sent; the newer Cancelled one counts for nothing.
        {m_refs.entity, "2024-03-03", "VN-0002", "2024-03-05"},
        {other_payer, "2024-03-03", "VN-0005", "2024-03-08"},
        {m_refs.entity, "2024-03-10", "VN-0006", "2024-03-11"},
        {m_refs.entity, "2024-02-25", std::nullopt, ""},
        {other_payer, "2024-03-10", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.week_start + " payer " + std::to_string(c.payer));
        const auto found = store().get_latest_week_invoice(c.payer, c.week_start);
        // The assertion ends the test when only one side has a value, so c.number can be
        // dereferenced below whenever an invoice was found.
        ASSERT_EQ(found.has_value(), c.number.has_value());
        if (found) {
            EXPECT_EQ(found->invoice_number, *c.number);
            ASSERT_EQ(found->line_items.size(), 1u);
            EXPECT_EQ(found->line_items[0].service_date, c.service_date);
            EXPECT_EQ(found->line_items[0].client_id, m_refs.client);
        }
    }

    // Only Cancelled invoices in a week: nothing to repeat.
    raw().exec("UPDATE invoices SET status = 'Cancelled' WHERE billing_week_start = '2024-03-10'");
    // VN-0006 was the payer's only invoice of that week. Once it is cancelled, the search must not
    // fall back to the invoices of the week before.
    EXPECT_FALSE(store().get_latest_week_invoice(m_refs.entity, "2024-03-10").has_value());
}

TEST_F(InvoiceStoreTest, JoinedNamesAreMissingWhenTheRowsAreGone) {
    SQLITE_ONLY("the server's foreign keys keep referenced rows");
    const int64_t id = store().create_invoice(invoice_data("VN-0001", m_refs), {item(m_refs)});
    // As a file of an older version may hold them: references were not enforced then.
    raw().exec("PRAGMA foreign_keys = OFF; DELETE FROM clients; DELETE FROM locations; DELETE FROM "
               "billing_codes; DELETE FROM billing_entities");
    // The invoice and its line must still be found: a join that demands a partner row would drop
    // them, where a missing name should only give no value.
    const auto inv = store().get_invoice_by_id(id);
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->billing_entity_name, std::nullopt);
    const LineItem& li = inv->line_items.at(0);
    EXPECT_EQ(li.client_name, std::nullopt);
    EXPECT_EQ(li.billing_code, std::nullopt);
    EXPECT_EQ(li.billing_description, std::nullopt);
    EXPECT_EQ(li.service_city, std::nullopt);
    EXPECT_EQ(store().get_invoices().at(0).billing_entity_name, std::nullopt);
}

TEST_F(InvoiceStoreTest, RefusedCreateStoresNothing) {
    store().create_invoice(invoice_data("VN-0001", m_refs), {item(m_refs)});
    LineItemData bad = item(m_refs);
    bad.service_location = "Park";
    struct Case {
        std::string number;
        std::vector<LineItemData> items;
        std::string error;
    };
    // In the first case the line at fault comes second, after an acceptable one; in the second
    // case the number is already taken. Both times the tables must hold just the invoice and the
    // line stored at the start.
    const std::vector<Case> cases = {
        {"VN-0002",
         {item(m_refs), bad},
         "Failed to create invoice: CHECK constraint failed: service_location IN"},
        {"VN-0001",
         {item(m_refs)},
         "Failed to create invoice: UNIQUE constraint failed: invoices.invoice_number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // Only the start of the text is compared, because the rest of a constraint message is the
        // engine's own.
        EXPECT_THAT(error_of([&] { store().create_invoice(invoice_data(c.number, m_refs), c.items); }),
                    StartsWith(c.error));
        EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), 1);
    }
    expect_consistent();
}

// A full disk in the middle of a write: nothing partial is left, and the same save succeeds once space is
// back.
TEST_F(InvoiceStoreTest, DiskFullMidWriteLeavesNothingPartial) {
    SQLITE_ONLY("a full disk is the file's failure");
    const int64_t kept = store().create_invoice(balanced("VN-0001", {item(m_refs)}), {item(m_refs)});
    std::vector<LineItemData> items;
    // Forty lines with 3000 characters of notes each come to about 120,000 bytes. At SQLite's
    // usual page size of 4096 bytes that is far more than the three spare pages allowed below, so
    // the write fails after it has begun. The hours run from 1 to 40, which makes the lines
    // differ.
    for (int i = 0; i < 40; ++i) {
        LineItemData li = item(m_refs, "2024-03-05", 1.0 + i);
        li.notes = std::string(3000, static_cast<char>('a' + i % 26));
        items.push_back(li);
    }
    const InvoiceData data = balanced("VN-0002", items);
    // A cell is a variant, and std::get throws if it does not hold a whole number, so a wrong read
    // cannot pass as a page count.
    const auto page_count = std::get<int64_t>(
        *store().execute_query("SELECT page_count FROM pragma_page_count").at(0).get("page_count"));
    // Sent through the store and not through raw(), because SQLite keeps this limit per connection
    // and it has to bind the connection that writes.
    store().execute_query("PRAGMA max_page_count = " + std::to_string(page_count + 3));

    EXPECT_EQ(error_of([&] { store().create_invoice(data, items); }),
              "Failed to create invoice: database or disk is full");
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), 1);

    // Replacing the kept invoice's items fails the same way and leaves its old content.
    {
        // An update reports a failure twice, as a line on the console and as an exception, and the
        // two texts begin differently.
        CoutCapture out;
        EXPECT_EQ(error_of([&] { store().update_invoice(kept, data, items); }),
                  "Failed to update invoice: database or disk is full");
        EXPECT_EQ(out.text(), "Error updating invoice: database or disk is full\n");
    }
    const auto old = store().get_invoice_by_id(kept);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->item_count, 1);
    // The refused lines add up to 82000.0, which is 100.0 times the sum of 1 to 40, so 100.0 can
    // only be the old content.
    EXPECT_EQ(old->subtotal, 100.0);
    expect_consistent();

    // With the limit raised, the very same data and items are saved again. Nothing is rebuilt,
    // which shows that the failed attempt left no trace that would get in the way, such as a
    // number already taken.
    store().execute_query("PRAGMA max_page_count = 1073741823");
    const int64_t id = store().create_invoice(data, items);
    const auto saved = store().get_invoice_by_id(id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->item_count, 40);
    // All forty lines share one date, so this holds only if lines of the same date are read in the
    // order they were written.
    EXPECT_EQ(saved->line_items.back().notes, items.back().notes);
    EXPECT_EQ(saved->subtotal, data.subtotal);
    expect_consistent();
}

TEST_F(InvoiceStoreTest, UpdateReplacesContentAndItems) {
    const int64_t id = store().create_invoice(invoice_data("VN-0001", m_refs), {item(m_refs), item(m_refs)});
    const int64_t other_entity = store().create_billing_entity("Payer Two");
    // The number and the user below differ from the stored ones, so an update that wrote them
    // would show.
    InvoiceData changed = invoice_data("VN-9999", m_refs, "Paid");
    changed.user_id = m_refs.user + 50;
    changed.billing_entity_id = other_entity;
    changed.billing_week_start = "2024-04-07";
    changed.subtotal = 0;
    changed.notes = std::nullopt;

    CoutCapture out;
    // An empty list is a valid update: it removes both stored lines, and the item counts read
    // below follow.
    EXPECT_TRUE(store().update_invoice(id, changed, {}));
    EXPECT_EQ(out.text(), "Invoice " + std::to_string(id) + " updated successfully\n");
    const auto inv = store().get_invoice_by_id(id);
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->invoice_number, "VN-0001"); // number and provider are not rewritten
    EXPECT_EQ(inv->user_id, m_refs.user);
    EXPECT_EQ(inv->billing_entity_name, "Payer Two");
    EXPECT_EQ(inv->billing_week_start, "2024-04-07");
    EXPECT_EQ(inv->status, "Paid");
    EXPECT_EQ(inv->item_count, 0);
    EXPECT_TRUE(inv->line_items.empty());
    EXPECT_EQ(store().get_invoices().at(0).item_count, 0);

    // Filling an emptied invoice again works the same way, and the count over the whole table
    // shows that nothing of the first two lines stayed behind.
    EXPECT_TRUE(store().update_invoice(id, changed, {item(m_refs, "2024-04-08")}));
    EXPECT_EQ(store().get_invoice_by_id(id)->item_count, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), 1);
}

TEST_F(InvoiceStoreTest, UpdateOfAMissingInvoiceWritesNoOrphanItems) {
    CoutCapture out;
    // In SQL an UPDATE that matches no row is no error, so the store has to notice the missing
    // invoice by itself; otherwise the line would be kept for an invoice that does not exist.
    EXPECT_EQ(error_of([&] { store().update_invoice(42, invoice_data("VN-0001", m_refs), {item(m_refs)}); }),
              "Failed to update invoice: no invoice has id 42");
    EXPECT_EQ(out.text(), "Error updating invoice: no invoice has id 42\n");
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), 0);
}

TEST_F(InvoiceStoreTest, UpdateThatBreaksAConstraintKeepsTheOldContent) {
    const int64_t id = store().create_invoice(invoice_data("VN-0001", m_refs), {item(m_refs)});
    LineItemData bad = item(m_refs);
    bad.service_location = "Garage";
    // The new status is a valid one and only the line is refused. Finding "Draft" afterwards
    // therefore shows that the invoice row went back together with its lines.
    EXPECT_THAT(error_of([&] { store().update_invoice(id, invoice_data("VN-0001", m_refs, "Sent"), {bad}); }),
                StartsWith("Failed to update invoice: CHECK constraint failed"));
    const auto inv = store().get_invoice_by_id(id);
    EXPECT_EQ(inv->status, "Draft");
    EXPECT_EQ(inv->item_count, 1);
}

namespace {

// A status change as the history keeps it: "from → to | note | user id", with "-" for no value.
std::vector<std::string> history_lines(DatabaseManager& store, int64_t invoice_id) {
    // Lines keep the order the store gives, newest first, so front() is the latest change. The
    // checks inside count against the test that calls this.
    std::vector<std::string> lines;
    for (const StatusChange& c : store.get_status_history(invoice_id)) {
        EXPECT_EQ(c.invoice_id, invoice_id);
        // 19 characters is the length of "YYYY-MM-DD HH:MM:SS", so a change stamped with a date
        // alone would be noticed.
        EXPECT_EQ(c.changed_at.size(), 19U) << c.changed_at;
        lines.push_back(c.from_status.value_or("-") + " → " + c.to_status + " | " + c.note.value_or("-") +
                        " | " + (c.user_id ? std::to_string(*c.user_id) : "-"));
    }
    return lines;
}

} // namespace

TEST_F(InvoiceStoreTest, StatusChangeGoesToTheHistoryAndLeavesTheNotes) {
    struct Case {
        std::optional<std::string> notes_before;
        std::optional<std::string> note;
        std::vector<std::string> history;
    };
    // An empty note counts as no note: both end as "-" in the history.
    const std::vector<Case> cases = {
        {std::nullopt, "Invoice emailed to client", {"Draft → Sent | Invoice emailed to client | -"}},
        {"", "Invoice emailed to client", {"Draft → Sent | Invoice emailed to client | -"}},
        {"Old note", "Paid by check", {"Draft → Sent | Paid by check | -"}},
        {"Old note", std::nullopt, {"Draft → Sent | - | -"}},
        {"Old note", "", {"Draft → Sent | - | -"}},
        {std::nullopt, std::nullopt, {"Draft → Sent | - | -"}},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notes_before.value_or("(none)") + " + " + c.note.value_or("(none)"));
        InvoiceData data = invoice_data("VN-" + std::to_string(++serial), m_refs);
        data.notes = c.notes_before;
        const int64_t id = store().create_invoice(data, {});
        // Stamps go down to the second only, so a change made within the same second could look
        // like none. Moving updated_at back to 2000 first makes every rewrite visible.
        raw().exec("UPDATE invoices SET updated_at = '2000-01-01 00:00:00'");
        EXPECT_TRUE(store().update_invoice_status(id, "Sent", c.note));
        const auto inv = store().get_invoice_by_id(id);
        EXPECT_EQ(inv->status, "Sent");
        // The notes are the user's own and are printed for the payer: a status note never joins them.
        EXPECT_EQ(inv->notes, c.notes_before);
        EXPECT_NE(inv->updated_at, "2000-01-01 00:00:00");
        EXPECT_EQ(history_lines(store(), id), c.history);
    }
    // An unknown invoice is answered with false, an unknown status with an exception.
    EXPECT_FALSE(store().update_invoice_status(9999, "Paid"));
    // Id 1 is the first invoice made above; it must still be "Sent" after the refusal.
    EXPECT_EQ(error_of([&] { store().update_invoice_status(1, "Void"); }),
              "Invalid status. Must be one of: ['Draft', 'Sent', 'Paid', 'Cancelled']");
    EXPECT_EQ(store().get_invoice_by_id(1)->status, "Sent");
    EXPECT_EQ(count("SELECT COUNT(*) FROM status_history WHERE invoice_id = 9999"), 0);
}

TEST_F(InvoiceStoreTest, StatusHistoryIsNewestFirstWithWhoChangedIt) {
    // Nothing to pay: marking it Paid records no payment, which would keep it from Draft.
    InvoiceData empty = invoice_data("VN-0001", m_refs);
    empty.subtotal = empty.out_of_area_total = empty.total_amount = 0.0;
    const int64_t id = store().create_invoice(empty, {});
    // Creating an invoice is not a status change, so its history starts empty.
    EXPECT_TRUE(history_lines(store(), id).empty());
    store().update_invoice_status(id, "Sent", "Invoice emailed via system");
    // The current user is recorded from the moment there is one.
    ASSERT_TRUE(store().set_current_user_id(m_refs.user));
    store().update_invoice_status(id, "Paid", "check #123 - client disputes 2 hours, do not rebill");
    // The same status again: only a note makes it worth keeping.
    store().update_invoice_status(id, "Paid");
    store().update_invoice_status(id, "Paid", "Deposited");
    // A status chosen in the editor is a change too; saving without changing it is none.
    InvoiceData edited = invoice_data("VN-0001", m_refs, "Draft");
    store().update_invoice(id, edited, {});
    // The save before has left the invoice at "Draft", so this one finds nothing to record.
    store().update_invoice(id, edited, {});
    const std::string user = std::to_string(m_refs.user);
    // Six calls leave four entries: the repeated "Paid" without a note and the second save of the
    // editor add none.
    EXPECT_EQ(history_lines(store(), id),
              (std::vector<std::string>{
                  "Paid → Draft | - | " + user,
                  "Paid → Paid | Deposited | " + user,
                  "Sent → Paid | check #123 - client disputes 2 hours, do not rebill | " + user,
                  "Draft → Sent | Invoice emailed via system | -",
              }));
    const auto history = store().get_status_history(id);
    // The names follow the user ids: the first change was made before there was a current user, so
    // the oldest entry has no name.
    EXPECT_EQ(history.front().user_name, "Dana Provider");
    EXPECT_EQ(history.back().user_name, std::nullopt);
    EXPECT_EQ(store().get_invoice_by_id(id)->notes, std::nullopt);

    // A current user that names no stored user is no one.
    ASSERT_TRUE(store().set_current_user_id(9999));
    store().update_invoice_status(id, "Cancelled");
    EXPECT_EQ(history_lines(store(), id).front(), "Draft → Cancelled | - | -");

    // Deleting the invoice deletes its history with it.
    const int64_t other = store().create_invoice(invoice_data("VN-0002", m_refs), {});
    store().update_invoice_status(other, "Sent");
    // The delete is allowed because the change above left this invoice "Cancelled"; a Sent or Paid
    // one would be refused.
    ASSERT_TRUE(store().delete_invoice(id));
    EXPECT_EQ(count("SELECT COUNT(*) FROM status_history WHERE invoice_id = " + std::to_string(id)), 0);
    // The entry of the other invoice stays, so the delete takes only the history of the invoice it
    // removes.
    EXPECT_EQ(history_lines(store(), other).size(), 1U);
}

TEST_F(InvoiceStoreTest, BulkStatusChangeCountsChangedInvoices) {
    std::vector<int64_t> ids;
    for (const char* number : {"VN-0001", "VN-0002", "VN-0003"}) {
        ids.push_back(store().create_invoice(invoice_data(number, m_refs), {}));
    }
    // The repeated id counts once and 9999, which is no invoice, not at all, so four ids give 2.
    EXPECT_EQ(store().bulk_update_invoice_status({ids[0], ids[2], ids[2], 9999}, "Paid"), 2);
    EXPECT_EQ(store().bulk_update_invoice_status({}, "Paid"), 0);
    // Status names must match exactly, in case as well. The refused call covers all three
    // invoices, so a count that is still 2 shows that it changed none.
    EXPECT_EQ(error_of([&] { store().bulk_update_invoice_status(ids, "paid"); }),
              "Invalid status. Must be one of: ['Draft', 'Sent', 'Paid', 'Cancelled']");
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices WHERE status = 'Paid'"), 2);
}

TEST_F(InvoiceStoreTest, BulkStatusChangeWritesTheNoteIntoEachChangedInvoicesHistory) {
    InvoiceData with_notes = invoice_data("VN-0001", m_refs);
    with_notes.notes = "First line";
    const int64_t noted = store().create_invoice(with_notes, {});
    const int64_t bare = store().create_invoice(invoice_data("VN-0002", m_refs), {});
    const int64_t untouched = store().create_invoice(invoice_data("VN-0003", m_refs), {});
    ASSERT_TRUE(store().set_current_user_id(m_refs.user));
    const std::string user = std::to_string(m_refs.user);

    // `bare` is listed twice, yet it counts once and gets one history entry.
    EXPECT_EQ(store().bulk_update_invoice_status({noted, bare, bare}, "Sent", "Mailed on Friday"), 2);
    EXPECT_EQ(store().get_invoice_by_id(noted)->notes, "First line");
    EXPECT_EQ(store().get_invoice_by_id(bare)->notes, std::nullopt);
    EXPECT_EQ(history_lines(store(), noted),
              (std::vector<std::string>{"Draft → Sent | Mailed on Friday | " + user}));
    EXPECT_EQ(history_lines(store(), bare),
              (std::vector<std::string>{"Draft → Sent | Mailed on Friday | " + user}));
    EXPECT_TRUE(history_lines(store(), untouched).empty());
    EXPECT_EQ(store().get_invoice_by_id(untouched)->status, "Draft");

    // Without a note only real changes are kept: the invoice already Paid leaves nothing.
    EXPECT_EQ(store().bulk_update_invoice_status({bare, untouched}, "Paid", ""), 2);
    // The answer is 1 although the invoice was already Paid: the number counts the invoices that
    // were found, while the history keeps only real changes or changes with a note.
    EXPECT_EQ(store().bulk_update_invoice_status({bare}, "Paid"), 1);
    EXPECT_EQ(
        history_lines(store(), bare),
        (std::vector<std::string>{"Sent → Paid | - | " + user, "Draft → Sent | Mailed on Friday | " + user}));
    EXPECT_EQ(history_lines(store(), untouched), (std::vector<std::string>{"Draft → Paid | - | " + user}));
    EXPECT_EQ(store().get_invoice_by_id(untouched)->notes, std::nullopt);
    EXPECT_EQ(store().get_invoice_by_id(untouched)->status, "Paid");
}

TEST_F(InvoiceStoreTest, DeleteOnlyDraftOrCancelledInvoices) {
    struct Case {
        std::string status;
        bool deleted;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"Draft", true, ""},
        {"Cancelled", true, ""},
        {"Sent", false,
         "Failed to delete invoice: Cannot delete invoice with status 'Sent'. Only Draft or Cancelled "
         "invoices "
         "can be deleted."},
        {"Paid", false,
         "Failed to delete invoice: Cannot delete invoice with status 'Paid'. Only Draft or Cancelled "
         "invoices "
         "can be deleted."},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const int64_t id = store().create_invoice(
            invoice_data("VN-" + std::to_string(++serial), m_refs, c.status), {item(m_refs)});
        // Preset to false, because a delete that throws assigns nothing and the refused cases
        // expect false.
        bool result = false;
        EXPECT_EQ(error_of([&] { result = store().delete_invoice(id); }), c.error);
        EXPECT_EQ(result, c.deleted);
        // The invoice must be gone exactly when the delete reported success; a refused one stays
        // readable.
        EXPECT_EQ(store().get_invoice_by_id(id).has_value(), !c.deleted);
        expect_consistent();
    }
    // A missing invoice is answered with false and not with an exception, unlike one whose status
    // forbids the delete.
    EXPECT_FALSE(store().delete_invoice(9999));
    // What remains is one line each of the Sent and the Paid invoice; the two deleted invoices
    // took theirs with them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), 2);
}

TEST_F(InvoiceStoreTest, ListIsNewestFirstWithFiltersAndCounts) {
    const int64_t other_user = store().create_user("Other", "", "CM", 1.0);
    // The same references with another user, so the two groups of invoices differ only in the user
    // filter's field.
    Refs other = m_refs;
    other.user = other_user;
    const int64_t a = store().create_invoice(invoice_data("VN-0001", m_refs, "Draft"), {item(m_refs)});
    const int64_t b =
        store().create_invoice(invoice_data("VN-0002", other, "Sent"), {item(m_refs), item(m_refs)});
    const int64_t c = store().create_invoice(invoice_data("VN-0003", m_refs, "Sent"), {});
    const int64_t d = store().create_invoice(invoice_data("VN-0004", other, "Draft"), {item(m_refs)});
    // a is the newest by time stamp; b, c and d share one second and fall back to the id.
    raw().exec("UPDATE invoices SET created_at = '2024-05-01 10:00:00'");
    // A date without a time ranks by its day here: "2024-05-02" comes after "2024-05-01 10:00:00".
    raw().exec("UPDATE invoices SET created_at = '2024-05-02' WHERE invoice_number = 'VN-0001'");

    const auto ids = [](const std::vector<Invoice>& invoices) {
        std::vector<int64_t> out;
        for (const auto& i : invoices) {
            out.push_back(i.id);
        }
        return out;
    };
    EXPECT_THAT(ids(store().get_invoices()), ElementsAre(a, d, c, b));
    // An empty status filters nothing, just like no value; further down a user id of 0 likewise
    // means every user.
    EXPECT_THAT(ids(store().get_invoices("")), ElementsAre(a, d, c, b));
    EXPECT_THAT(ids(store().get_invoices("Sent")), ElementsAre(c, b));
    EXPECT_THAT(ids(store().get_invoices(std::nullopt, other_user)), ElementsAre(d, b));
    EXPECT_THAT(ids(store().get_invoices("Draft", other_user)), ElementsAre(d));
    EXPECT_THAT(ids(store().get_invoices("Draft", 0)), ElementsAre(a, d));
    EXPECT_TRUE(store().get_invoices("Paid").empty());

    // The order is a, d, c, b, so index 3 is b with its two lines. Index 2 is c, which has no
    // lines and must still be listed, with a count of 0.
    const auto all = store().get_invoices();
    EXPECT_EQ(all[0].item_count, 1);
    EXPECT_EQ(all[1].item_count, 1);
    EXPECT_EQ(all[2].item_count, 0);
    EXPECT_EQ(all[3].item_count, 2);
    EXPECT_EQ(all[3].billing_entity_name, "Payer One");
    EXPECT_EQ(all[3].invoice_number, "VN-0002");
    EXPECT_EQ(store().count_invoices(), 4);
}

TEST_F(InvoiceStoreTest, PagesFollowTheListOrderAtEverySize) {
    // Ties on created_at, a row without one (listed last) and payments on one invoice.
    const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
        {"VN-0001", "2024-05-01 10:00:00"}, {"VN-0002", "2024-05-03"},          {"VN-0003", std::nullopt},
        {"VN-0004", "2024-05-01 10:00:00"}, {"VN-0005", "2024-05-01 10:00:00"}, {"VN-0006", std::nullopt},
        {"VN-0007", "2024-04-30"}};
    std::vector<int64_t> made;
    // One connection is kept for all statements below, since the prepared statements need it alive
    // while they are used.
    driver::Database db = raw();
    for (const auto& [number, created_at] : rows) {
        const int64_t id =
            store().create_invoice(invoice_data(number, m_refs, "Sent"), {item(m_refs), item(m_refs)});
        driver::Statement st(db, "UPDATE invoices SET created_at = ? WHERE id = ?");
        if (created_at) {
            st.bind(1, *created_at);
        } else {
            // Bound without a value the parameter is NULL, which gives the row without a time
            // stamp.
            st.bind(1);
        }
        st.bind(2, id);
        st.exec();
        made.push_back(id);
    }
    // Both payments go to made[3], which is VN-0004: 10.01 and 2.50 make 12.51, expected below as
    // one entry of 1251 cents.
    driver::Statement pay(db, "INSERT INTO payments (invoice_id, payment_date, amount, method) VALUES "
                              "(?, '2024-05-02', 10.01, 'Check'), (?, '2024-05-03', 2.5, 'Cash')");
    pay.bind(1, made[3]);
    pay.bind(2, made[3]);
    pay.exec();

    // The plain list gives the order that the pages must reproduce. Its size is asserted first,
    // since two empty lists would agree as well.
    std::vector<int64_t> listed;
    for (const Invoice& inv : store().get_invoices()) {
        listed.push_back(inv.id);
    }
    ASSERT_EQ(listed.size(), rows.size());
    // Seven rows are read in pages of 1 to 8: single rows, pages that end among equal stamps or
    // among rows without one, an exact fit, and a page larger than the whole list.
    for (int64_t limit = 1; limit <= static_cast<int64_t>(rows.size()) + 1; ++limit) {
        SCOPED_TRACE("page size " + std::to_string(limit));
        std::vector<int64_t> paged;
        std::vector<std::pair<int64_t, int64_t>> paid;
        // No key asks for the first page; after that each page supplies the key of the next.
        std::optional<InvoicePageKey> after;
        // Nine reads at most, enough for seven pages of one row and an empty last one. If no page
        // ever says it is complete, the loop still ends and the comparison below fails, where an
        // open loop would hang.
        for (int pages = 0; pages <= static_cast<int>(rows.size()) + 1; ++pages) {
            const InvoicePage page = store().get_invoice_page(after, limit);
            EXPECT_LE(static_cast<int64_t>(page.invoices.size()), limit);
            for (const Invoice& inv : page.invoices) {
                paged.push_back(inv.id);
                EXPECT_EQ(inv.item_count, 2);
            }
            paid.insert(paid.end(), page.paid_cents.begin(), page.paid_cents.end());
            if (page.complete) {
                break;
            }
            // A page that is not the last must say where to go on. Without a key the next round
            // would ask for the first page again.
            ASSERT_TRUE(page.next.has_value());
            after = page.next;
        }
        EXPECT_EQ(paged, listed);
        // The paid invoice lies on exactly one page, so its sum must appear once whatever the page
        // size, neither repeated for other pages nor split by payment.
        EXPECT_THAT(paid, ElementsAre(std::pair<int64_t, int64_t>{made[3], 1251}));
    }
}

namespace {
// Reads stamps in the given fixed zone for one test.
struct ZoneForTest {
    explicit ZoneForTest(long long offset_seconds) {
        core::set_zone_override([offset_seconds](long long) { return offset_seconds; });
    }
    // Cleared on destruction, so the zone does not outlast the test even when a failed ASSERT
    // leaves it early.
    ~ZoneForTest() { core::set_zone_override({}); }
    // Not copyable: the end of a copy would clear the zone while the first object still counts on
    // it.
    ZoneForTest(const ZoneForTest&) = delete;
    ZoneForTest& operator=(const ZoneForTest&) = delete;
};
} // namespace

TEST_F(InvoiceStoreTest, StatisticsGroupByStatusAndMonthOfTheCurrentYear) {
    // With an offset of 0 the month in a stored stamp is also the local month, so the expected
    // keys can be read straight off the rows.
    const ZoneForTest utc(0);
    // The monthly figures cover the current year only, so the rows are dated by the clock and not
    // by a fixed year.
    const std::string year = utc_stamp(0).substr(0, 4);
    const std::string last_year = std::to_string(std::stoi(year) - 1);
    struct Row {
        const char* status;
        double total;
        std::string created_at;
    };
    // The last row, from 31 December of the year before, counts for its status but for no month.
    const std::vector<Row> rows = {
        {"Draft", 100.0, year + "-01-15 10:00:00"},      {"Sent", 50.25, year + "-01-20 23:59:59"},
        {"Sent", 49.75, year + "-03-05 00:00:00"},       {"Paid", 10.0, year + "-03-07"},
        {"Paid", 1000.0, last_year + "-12-31 23:59:59"},
    };
    int serial = 0;
    for (const auto& r : rows) {
        InvoiceData data = invoice_data("VN-" + std::to_string(++serial), m_refs, r.status);
        data.total_amount = r.total;
        const int64_t id = store().create_invoice(data, {});
        // The store stamps new invoices itself, so the wanted time is written afterwards.
        store().execute_query("UPDATE invoices SET created_at = ? WHERE id = ?", {r.created_at, id});
    }
    const InvoiceStatistics stats = store().get_invoice_statistics();
    // By status all years count: Paid is 10.00 + 1000.00 = 1010.00. By month only this year does:
    // January is 100.00 + 50.25 and March is 49.75 + 10.00.
    ASSERT_EQ(stats.by_status.size(), 3U);
    EXPECT_EQ(stats.by_status.at("Draft").count, 1);
    EXPECT_DOUBLE_EQ(stats.by_status.at("Draft").total, 100.0);
    EXPECT_EQ(stats.by_status.at("Sent").count, 2);
    EXPECT_DOUBLE_EQ(stats.by_status.at("Sent").total, 100.0);
    EXPECT_EQ(stats.by_status.at("Paid").count, 2);
    EXPECT_DOUBLE_EQ(stats.by_status.at("Paid").total, 1010.0);
    ASSERT_EQ(stats.monthly.size(), 2U);
    EXPECT_EQ(stats.monthly.begin()->first, year + "-01");
    EXPECT_EQ(stats.monthly.at(year + "-01").count, 2);
    EXPECT_DOUBLE_EQ(stats.monthly.at(year + "-01").total, 150.25);
    EXPECT_EQ(stats.monthly.at(year + "-03").count, 2);
    EXPECT_DOUBLE_EQ(stats.monthly.at(year + "-03").total, 59.75);

    // The last 30 days, on the stored UTC time stamps, a date alone included.
    raw().exec("UPDATE invoices SET created_at = '2000-01-01 00:00:00'");
    // 29 days ago and today's bare date count, 31 days ago does not, and the other two rows stay
    // in 2000, which makes 2. The ages keep a day away from the limit of 30, so the time the test
    // takes cannot tip a row over it.
    raw().exec("UPDATE invoices SET created_at = '" + utc_stamp(29) + "' WHERE id = 1");
    raw().exec("UPDATE invoices SET created_at = '" + utc_stamp(0).substr(0, 10) + "' WHERE id = 2");
    raw().exec("UPDATE invoices SET created_at = '" + utc_stamp(31) + "' WHERE id = 3");
    EXPECT_EQ(store().get_invoice_statistics().recent_count, 2);
}

// Months are the practice's: an invoice made at 20:30 on 30 June in Texas is June's. Sums are in whole
// cents, so ten cents and twenty cents make exactly thirty.
TEST_F(InvoiceStoreTest, StatisticsCountLocalMonthsInWholeCents) {
    // Five hours behind UTC, so 01:30 UTC on 1 July is still 30 June here, while 05:00 UTC is
    // exactly midnight and the first moment of July.
    const ZoneForTest texas(-5 * 3600);
    const int year = core::today().year;
    const struct {
        double total;
        std::string created_at;
    } rows[] = {
        {0.10, std::to_string(year) + "-07-01 01:30:00"}, // 30 June, 20:30
        {0.20, std::to_string(year) + "-06-15 12:00:00"},
        {5.00, std::to_string(year) + "-07-01 05:00:00"}, // 1 July, 00:00
    };
    int serial = 0;
    for (const auto& r : rows) {
        InvoiceData data = invoice_data("VN-" + std::to_string(++serial), m_refs, "Sent");
        data.total_amount = r.total;
        const int64_t id = store().create_invoice(data, {});
        store().execute_query("UPDATE invoices SET created_at = ? WHERE id = ?", {r.created_at, id});
    }
    const InvoiceStatistics stats = store().get_invoice_statistics();
    const std::string june = std::to_string(year) + "-06";
    const std::string july = std::to_string(year) + "-07";
    // Asserted first, because at() below would throw if the month were absent.
    ASSERT_EQ(stats.monthly.count(june), 1U);
    EXPECT_EQ(stats.monthly.at(june).count, 2);
    // Compared exactly and not with DOUBLE_EQ: adding 0.10 and 0.20 as doubles gives
    // 0.30000000000000004, while 10 + 20 cents turned back into an amount give 0.30.
    EXPECT_EQ(stats.monthly.at(june).total, 0.30);
    EXPECT_EQ(stats.monthly.at(july).count, 1);
    EXPECT_EQ(stats.by_status.at("Sent").total, 5.30);
}

// The money cases written as the creator writes them, and once more with amounts that were never rounded:
// the store keeps each line to the cent and the invoice's totals are the sums of its stored lines.
TEST_F(InvoiceStoreTest, StoredLinesAddUpToTheStoredTotals) {
    int serial = 0;
    for (const auto& c : money_cases::cases()) {
        // Each case is stored twice, once with line amounts rounded by core::line_amount and once
        // with the bare product of hours and rate. The expected figures are the same both times,
        // so the rounding must also happen in the store.
        for (const bool rounded_by_screen : {true, false}) {
            SCOPED_TRACE(c.name + (rounded_by_screen ? "" : ", unrounded"));
            std::vector<LineItemData> items;
            std::vector<core::LineItemDraft> drafts;
            for (const auto& line : c.lines) {
                LineItemData i = item(m_refs, "2024-03-04", line.hours);
                i.rate = line.rate;
                i.line_total =
                    rounded_by_screen ? core::line_amount(line.hours, line.rate) : line.hours * line.rate;
                i.out_of_area_fee = line.fee;
                items.push_back(i);
                // The draft receives only the two amounts that are to be totalled; its other
                // fields keep their defaults.
                core::LineItemDraft d;
                d.line_total = i.line_total;
                d.out_of_area_fee = i.out_of_area_fee;
                drafts.push_back(d);
            }
            // The totals are worked out from the same amounts that go into the lines, so in the
            // unrounded round they too start from unrounded values.
            const core::InvoiceTotals totals = core::compute_totals(drafts);
            InvoiceData data = invoice_data("VN-M" + std::to_string(++serial), m_refs);
            data.subtotal = totals.subtotal;
            data.out_of_area_total = totals.out_of_area_total;
            data.total_amount = totals.total;
            const Invoice stored = *store().get_invoice_by_id(store().create_invoice(data, items));
            ASSERT_EQ(stored.line_items.size(), c.lines.size());
            // Amounts are compared exactly from here on, as a stored amount should be the very
            // double nearest to its cents.
            EXPECT_EQ(stored.line_items.front().line_total, c.line_amount);
            // The stored lines are added up once more in whole cents, independently of the totals
            // the invoice carries.
            core::TotalsInCents sum;
            for (const LineItem& li : stored.line_items) {
                // Rounding an amount that already stands at a whole cent changes nothing, so
                // equality shows that the line was stored rounded.
                EXPECT_EQ(li.line_total, core::round_to_cent(li.line_total));
                sum.add_line(li.line_total, li.out_of_area_fee.value_or(0));
            }
            // First what the invoice row says, then what its lines add up to; both must meet the
            // same expected figures.
            EXPECT_EQ(stored.subtotal, c.subtotal);
            EXPECT_EQ(stored.out_of_area_total, c.fees);
            EXPECT_EQ(stored.total_amount, c.total);
            EXPECT_EQ(sum.totals().subtotal, c.subtotal);
            EXPECT_EQ(sum.totals().total, c.total);
        }
    }
    expect_consistent();
}

TEST_F(InvoiceStoreTest, GenerateInvoiceNumberAdvancesTheCounter) {
    // The counter starts at 1000, and the number handed out is its value before it advances: two
    // calls give 1000 and 1001 and leave 1002.
    EXPECT_EQ(store().generate_invoice_number(), "VN-1000");
    EXPECT_EQ(store().generate_invoice_number(), "VN-1001");
    EXPECT_EQ(store().get_setting("invoice_counter"), "1002");
    // An empty prefix falls back to "VN", and the sequence is padded to four digits, so 7 becomes
    // "VN-0007".
    store().set_setting("invoice_number_prefix", "");
    store().set_setting("invoice_counter", "7");
    EXPECT_EQ(store().generate_invoice_number(), "VN-0007");
    // With both settings gone the numbering starts as in the first call above.
    raw().exec("DELETE FROM settings WHERE key IN ('invoice_counter', 'invoice_number_prefix')");
    EXPECT_EQ(store().generate_invoice_number(), "VN-1000");

    // A counter at the largest whole number cannot advance: the count of invoices plus one, and the
    // counter stays.
    store().create_invoice(invoice_data("VN-0001", m_refs), {});
    store().create_invoice(invoice_data("VN-0002", m_refs), {});
    store().set_setting("invoice_counter", "9223372036854775807");
    CoutCapture out;
    EXPECT_EQ(store().generate_invoice_number(), "VN-0003");
    EXPECT_EQ(out.text(), "Error getting next invoice number: invoice_counter 9223372036854775807 is at the "
                          "largest sequence number\n");
    EXPECT_EQ(store().get_setting("invoice_counter"), "9223372036854775807");
}

// Two running copies: while one holds the write lock in the middle of handing out a number, the other
// waits for it and then hands out the next one, never the same.
TEST_F(InvoiceStoreTest, GenerateInvoiceNumberWaitsForASecondCopyHoldingTheLock) {
    // Plays the second copy: it takes the write lock and then reads the counter, so it stands
    // between reading and writing when the store asks for a number.
    driver::Database other = raw();
    begin_write(other);
    const std::string held =
        other.execAndGet("SELECT value FROM settings WHERE key = 'invoice_counter'").getString();
    ASSERT_EQ(held, "1000");
    // From here until join() only this thread may use `other`; the test itself works through the
    // store.
    std::thread release([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The counter moves on before the lock is let go. A store that read it without waiting
        // would see 1000 and hand out "VN-1000" a second time.
        other.exec("UPDATE settings SET value = '1001' WHERE key = 'invoice_counter'");
        other.exec("COMMIT");
    });
    const auto started = std::chrono::steady_clock::now();
    std::string number;
    // The macro catches an exception, so the test always gets to join(); destroying a thread that
    // was not joined would end the whole program.
    EXPECT_NO_THROW(number = store().generate_invoice_number());
    const auto waited = std::chrono::steady_clock::now() - started;
    release.join();
    EXPECT_EQ(number, "VN-1001");
    // The lock is held for about 300 ms, but the thread may start its sleep before `started` is
    // read, so a shorter wait is accepted. 200 ms still shows that the call did not return at
    // once.
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    // A separate manager on the same path goes on from the counter that the store committed.
    DatabaseManager second(m_path);
    EXPECT_EQ(second.generate_invoice_number(), "VN-1002");
}

// NaN would land as NULL and infinity would print as "$inf": every write refuses them before it starts.
TEST_F(InvoiceStoreTest, WritesRefuseNumbersThatAreNotFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const int64_t kept = store().create_invoice(invoice_data("VN-0001", m_refs), {item(m_refs)});
    // The acceptable line stands first, so a check made only while writing the second line would
    // already have something to undo.
    auto with_item = [this](const std::function<void(LineItemData&)>& spoil) {
        LineItemData bad = item(m_refs);
        spoil(bad);
        return std::vector<LineItemData>{item(m_refs), bad};
    };
    // "VN-0002" is not taken, so the spoiled amount is the only reason for a refusal.
    auto with_invoice = [this](const std::function<void(InvoiceData&)>& spoil) {
        InvoiceData bad = invoice_data("VN-0002", m_refs);
        spoil(bad);
        return bad;
    };
    // Each call is kept as a function and runs only in the loop below, after `before` has been
    // read.
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string text;
    };
    // Creating a user, a billing code or a location passes the message on as it is; the other
    // calls put their own words in front of it.
    const std::vector<Case> cases = {
        {"item rate",
         [&] {
             store().create_invoice(invoice_data("VN-0002", m_refs),
                                    with_item([&](auto& i) { i.rate = nan; }));
         },
         "Failed to create invoice: rate must be a finite number"},
        {"item hours",
         [&] {
             store().create_invoice(invoice_data("VN-0002", m_refs),
                                    with_item([&](auto& i) { i.hours = inf; }));
         },
         "Failed to create invoice: hours must be a finite number"},
        {"item fee",
         [&] {
             store().create_invoice(invoice_data("VN-0002", m_refs),
                                    with_item([&](auto& i) { i.out_of_area_fee = -inf; }));
         },
         "Failed to create invoice: out_of_area_fee must be a finite number"},
        {"item total",
         [&] {
             store().create_invoice(invoice_data("VN-0002", m_refs),
                                    with_item([&](auto& i) { i.line_total = nan; }));
         },
         "Failed to create invoice: line_total must be a finite number"},
        {"subtotal", [&] { store().create_invoice(with_invoice([&](auto& d) { d.subtotal = inf; }), {}); },
         "Failed to create invoice: subtotal must be a finite number"},
        {"out-of-area total",
         [&] { store().create_invoice(with_invoice([&](auto& d) { d.out_of_area_total = nan; }), {}); },
         "Failed to create invoice: out_of_area_total must be a finite number"},
        {"total", [&] { store().create_invoice(with_invoice([&](auto& d) { d.total_amount = -inf; }), {}); },
         "Failed to create invoice: total_amount must be a finite number"},
        {"update item",
         [&] {
             store().update_invoice(kept, invoice_data("VN-0001", m_refs),
                                    with_item([&](auto& i) { i.rate = inf; }));
         },
         "Failed to update invoice: rate must be a finite number"},
        {"update total",
         [&] { store().update_invoice(kept, with_invoice([&](auto& d) { d.total_amount = nan; }), {}); },
         "Failed to update invoice: total_amount must be a finite number"},
        {"pay rate", [&] { store().create_user("Nan User", "", "CM", nan); },
         "pay_rate must be a finite number"},
        {"code rate", [&] { store().create_billing_code("X1", "Infinite", inf); },
         "rate must be a finite number"},
        {"code rate update", [&] { store().update_billing_code(m_refs.code, "X1", "Infinite", inf); },
         "Failed to update billing code: rate must be a finite number"},
        {"location fee", [&] { store().create_location("Nowhere", "TX", nan); },
         "out_of_area_fee must be a finite number"},
        {"location fee update", [&] { store().update_location(m_refs.location, "Austin", "TX", -inf); },
         "Failed to update location: out_of_area_fee must be a finite number"},
        {"raw statement", [&] { store().execute_query("UPDATE locations SET out_of_area_fee = ?", {nan}); },
         "Query execution failed: parameter 1 must be a finite number"},
    };
    // All rates, hours, fees and totals in one text. NULL is spelled out, because joining a text
    // with NULL gives NULL and group_concat leaves NULLs out: a NaN stored as NULL would make its
    // row vanish from the text where it should show.
    const std::string before =
        raw()
            .execAndGet(
                "SELECT group_concat(t, '|') FROM ("
                "SELECT COALESCE(CAST(rate AS TEXT), 'NULL') || COALESCE(CAST(hours AS TEXT), 'NULL') || "
                "COALESCE(CAST(out_of_area_fee AS TEXT), 'NULL') || COALESCE(CAST(line_total AS TEXT), "
                "'NULL') AS t "
                "FROM invoice_items UNION ALL SELECT COALESCE(CAST(total_amount AS TEXT), 'NULL') || status "
                "FROM invoices "
                "UNION ALL SELECT code || COALESCE(CAST(rate AS TEXT), 'NULL') FROM billing_codes "
                "UNION ALL SELECT city || COALESCE(CAST(out_of_area_fee AS TEXT), 'NULL') FROM locations "
                "UNION ALL SELECT name || COALESCE(CAST(pay_rate AS TEXT), 'NULL') FROM users) AS r")
            .getString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The text names the field at fault, so a check of the wrong field would not pass for the
        // right one.
        EXPECT_EQ(error_of(c.call), c.text);
    }
    // The same query as above; the two have to be kept alike, or the comparison would fail for a
    // reason that has nothing to do with the writes.
    const std::string after =
        raw()
            .execAndGet(
                "SELECT group_concat(t, '|') FROM ("
                "SELECT COALESCE(CAST(rate AS TEXT), 'NULL') || COALESCE(CAST(hours AS TEXT), 'NULL') || "
                "COALESCE(CAST(out_of_area_fee AS TEXT), 'NULL') || COALESCE(CAST(line_total AS TEXT), "
                "'NULL') AS t "
                "FROM invoice_items UNION ALL SELECT COALESCE(CAST(total_amount AS TEXT), 'NULL') || status "
                "FROM invoices "
                "UNION ALL SELECT code || COALESCE(CAST(rate AS TEXT), 'NULL') FROM billing_codes "
                "UNION ALL SELECT city || COALESCE(CAST(out_of_area_fee AS TEXT), 'NULL') FROM locations "
                "UNION ALL SELECT name || COALESCE(CAST(pay_rate AS TEXT), 'NULL') FROM users) AS r")
            .getString();
    EXPECT_EQ(after, before);
    // The one line is that of the kept invoice: neither the refused creates nor the refused
    // updates added any.
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), 1);

    // A user's update reports its failure on the console and answers false.
    const int64_t user = m_refs.user;
    CoutCapture out;
    EXPECT_FALSE(store().update_user(user, "Dana Provider", "", "Professional", inf));
    EXPECT_EQ(out.text(), "Error updating user: pay_rate must be a finite number\n");
    // The pay rate is still the one the user had before the refused update.
    EXPECT_EQ(store().get_user_by_id(user)->pay_rate, 40.0);
}

TEST_F(InvoiceStoreTest, ReadsOnAClosedStoreFailWithTheirTexts) {
    // Closing is enough to make each call below fail at the connection. Each puts its own words
    // before the same cause, except that counting invoices uses the words of listing them.
    store().close();
    EXPECT_EQ(error_of([&] { store().get_invoices(); }),
              "Failed to get invoices: the database connection is closed");
    EXPECT_EQ(error_of([&] { store().get_invoice_by_id(1); }),
              "Failed to get invoice: the database connection is closed");
    EXPECT_EQ(error_of([&] { store().count_invoices(); }),
              "Failed to get invoices: the database connection is closed");
    EXPECT_EQ(error_of([&] { store().update_invoice_status(1, "Paid"); }),
              "Failed to update invoice status: the database connection is closed");
    // The call with a note must fail in the same way as the one without.
    EXPECT_EQ(error_of([&] { store().update_invoice_status(1, "Paid", "cheque received"); }),
              "Failed to update invoice status: the database connection is closed");
    EXPECT_EQ(error_of([&] {
                  store().bulk_update_invoice_status({1, 2}, "Paid");
              }),
              "Failed to bulk update invoice status: the database connection is closed");
    EXPECT_EQ(error_of([&] { store().get_status_history(1); }),
              "Failed to get status history: the database connection is closed");
    EXPECT_EQ(error_of([&] { store().get_invoice_statistics(); }),
              "Failed to get invoice statistics: the database connection is closed");
    CoutCapture out;
    // This one does not throw. With neither a highest number nor a count of invoices to be had it
    // answers 1, and only the printed line tells of the failure.
    EXPECT_EQ(store().get_next_invoice_number(), 1);
    EXPECT_EQ(out.text(), "Error getting next invoice number: the database connection is closed\n");
}

// A second running copy holding the write lock is waited for (busy timeout) rather than failing the save.
TEST_F(InvoiceStoreTest, SaveWaitsForASecondCopyHoldingTheLock) {
    driver::Database other = raw();
    begin_write(other);
    // Left uncommitted for now. The row shows at the end that the other copy's work was kept as
    // well: the client from SetUp and this one make 2.
    other.exec("INSERT INTO clients (name) VALUES ('written by the other copy')");
    // The lock is released from a second thread, because the test's own thread is held inside
    // create_invoice meanwhile.
    std::thread release([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("COMMIT");
    });
    int64_t id = 0;
    // A failed save is caught here, which leaves `id` at 0 and still lets the thread be joined.
    EXPECT_NO_THROW(
        id = store().create_invoice(invoice_data("VN-0001", m_refs), {item(m_refs), item(m_refs)}));
    release.join();
    // Both lines are there, so the save that had to wait was carried out in full.
    EXPECT_EQ(store().get_invoice_by_id(id)->item_count, 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 2);
}

// The six kinds of service location are stored; anything else is refused. What the user entered for a
// line (service kind, corrected invoice, reason) is read back as written, and absent entries as no value.
TEST_F(InvoiceStoreTest, ServiceLocationKindsAndKeptEntriesRoundTrip) {
    std::vector<LineItemData> items;
    for (const auto& kind : DEFAULT_SERVICE_LOCATIONS) {
        // The position gives the date, 1 to 6 March, so reading by date returns the kinds in the
        // order of the list. One digit is appended, which would do for up to nine kinds.
        LineItemData li = item(m_refs, "2024-03-0" + std::to_string(items.size() + 1));
        li.service_location = kind;
        items.push_back(li);
    }
    // Only the first line gets these entries; the second is left without them to show that absent
    // ones come back as no value.
    items[0].service_provided = "Training";
    items[0].is_correction = 1;
    items[0].original_invoice = "VN-0003";
    items[0].correction_reason = "Rate correction";
    const int64_t id = store().create_invoice(balanced("VN-0001", items), items);
    const auto inv = store().get_invoice_by_id(id);
    ASSERT_TRUE(inv);
    // Asserted before the loop, which reads line_items at every index of `items`.
    ASSERT_EQ(inv->line_items.size(), 6U);
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(inv->line_items[i].service_location, DEFAULT_SERVICE_LOCATIONS[i]);
    }
    EXPECT_EQ(inv->line_items[0].service_provided, "Training");
    EXPECT_EQ(inv->line_items[0].original_invoice, "VN-0003");
    EXPECT_EQ(inv->line_items[0].correction_reason, "Rate correction");
    EXPECT_EQ(inv->line_items[1].service_provided, std::nullopt);
    EXPECT_EQ(inv->line_items[1].original_invoice, std::nullopt);
    EXPECT_EQ(inv->line_items[1].correction_reason, std::nullopt);

    // The kind has to match exactly: a lower-case first letter or a trailing blank is refused just
    // like an unknown word.
    for (const std::string kind : {"Park", "telehealth", "School "}) {
        SCOPED_TRACE(kind);
        LineItemData bad = item(m_refs);
        bad.service_location = kind;
        EXPECT_THAT(error_of([&] { store().create_invoice(invoice_data("VN-0002", m_refs), {bad}); }),
                    StartsWith("Failed to create invoice: CHECK constraint failed"));
    }
    // Only the invoice with the six kinds is stored; none of the refused ones left a row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1);
}
