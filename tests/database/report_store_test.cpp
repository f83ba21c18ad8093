/*
 * Checks the report breakdowns and the billed invoice list of the store against figures worked out
 * by hand or summed afresh from the stored lines. ReportStoreTest writes seven fixed invoices for
 * its two tests; the StoreTest cases build their own data, partly through the store and partly
 * through a raw connection to the same database. Results are turned into sorted tuples of whole
 * numbers, hours in hundredths and money in cents, so they compare exactly. Two tests set a
 * database back to an earlier layout version and reopen it, which makes the store run its upgrade
 * before the reports are read.
 */
#include "store_fixture.h"

#include "core/date.h"
#include "core/receivables.h"
#include "core/reports.h"
#include "database/sql_dialect.h"

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

namespace {

using Group =
    std::tuple<std::string, int64_t, int64_t, int64_t, int64_t>; // name, count, hours/100, cents, fees

// Turns groups into tuples that can be compared with == and that gtest can print. The order in
// which the store returns its groups is not under test, so expected lists must be written in
// sorted order too, name first.
std::vector<Group> sorted_groups(const std::vector<core::BreakdownGroup>& groups) {
    std::vector<Group> out;
    for (const auto& g : groups) {
        out.emplace_back(g.name, g.count, g.hundredths, g.cents, g.fee_cents);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Stamps are stored as UTC text while report ranges are given in local days, so the stamp of a
// day's edge depends on the time zone the tests run in. Computing it keeps the edge cases exactly
// on the edge in any zone.
std::string midnight(int year, int month, int day) {
    return core::utc_stamp_of_local_midnight(core::Date{year, month, day});
}

// The indexes that the layout step of version 5 adds.
const std::vector<std::string> REPORT_INDEXES = {
    "idx_invoice_items_code_sums", "idx_invoice_items_client_sums", "idx_invoice_items_invoice_sums",
    "idx_invoices_user_billed"};

} // namespace

// Invoices of every status, sent at the edges of March 2024 (local days), with lines that round to the cent
// only line by line, a correction line below zero and a line without a fee. Written as rows, so that each
// invoice's status and stamps are exactly what the case needs.
class ReportStoreTest : public StoreTest {
protected:
    // The base set-up must run first, then the store must be opened, since the seeding and the raw
    // rows below need its tables. The ASSERT on the number of codes guards the two index accesses
    // that follow it.
    void SetUp() override {
        StoreTest::SetUp();
        open_store();
        const Refs r = seed_refs();
        const auto codes = store().get_billing_codes();
        ASSERT_GE(codes.size(), 2u);
        // The expected tables count the lines written with r.code under m_code1, so they hold only
        // while r.code is the id of the first code in this list.
        m_code1 = codes[0].code;
        m_code2 = codes[1].code;
        const int64_t client2 = store().create_client("Client Two");
        const int64_t user2 = store().create_user("Eli Second", "eli@example.org", "CM", 30.0);
        const int64_t code2 = codes[1].id;
        const std::string march1 = midnight(2024, 3, 1);
        const std::string april1 = midnight(2024, 4, 1);
        const std::string march15 = midnight(2024, 3, 15);
        const std::string march31 = midnight(2024, 3, 31);
        const std::string leap_day = midnight(2024, 2, 29);

        driver::Database db = raw();
        driver::Statement invoice(db,
                                  "INSERT INTO invoices (id, invoice_number, user_id, billing_entity_id, "
                                  "billing_week_start, billing_week_end, total_amount, status, sent_at, "
                                  "created_at) VALUES (?, ?, ?, ?, '2024-02-25', '2024-03-02', ?, ?, ?, ?)");
        // The totals of the billed invoices equal the sum of their lines, each rounded by itself.
        // Invoice 1 is 150.00 + 12.50 + 8.33 = 170.83 and invoice 2 is 200.10 + 7.25 - 40.00 =
        // 167.35. Changing a line below means changing its total here, or the payer figures no
        // longer match the line figures.
        const struct {
            int64_t id;
            int64_t user;
            double total;
            const char* status;
            std::string sent_at; // empty: never stamped
            std::string created_at;
        } invoices[] = {
            {1, r.user, 170.83, "Sent", march1, leap_day},    // sent at the range's first instant
            {2, user2, 167.35, "Paid", march31, leap_day},    // sent on its last day
            {3, r.user, 0.07, "Sent", "", march15},           // an older invoice: its creation counts
            {4, r.user, 100.0, "Sent", april1, march15},      // sent at the instant after the range
            {5, r.user, 100.0, "Sent", leap_day, march15},    // sent before it; created within
            {6, r.user, 50.0, "Cancelled", march15, march15}, // never billed
            {7, r.user, 60.0, "Draft", "", march15},          // not yet billed
        };
        for (const auto& inv : invoices) {
            invoice.bind(1, inv.id);
            invoice.bind(2, "VN-000" + std::to_string(inv.id));
            invoice.bind(3, inv.user);
            invoice.bind(4, r.entity);
            invoice.bind(5, inv.total);
            invoice.bind(6, inv.status);
            if (inv.sent_at.empty()) {
                // Binding no value stores NULL, which is what makes the creation stamp count.
                // Empty text would be a value of its own, and the fallback to created_at would not
                // apply.
                invoice.bind(7);
            } else {
                invoice.bind(7, inv.sent_at);
            }
            invoice.bind(8, inv.created_at);
            invoice.exec();
            // The statement is prepared once and run seven times; it has to be reset before new
            // values can be bound. Each pass binds all eight parameters, so nothing carries over
            // from the invoice before.
            invoice.reset();
        }
        // Two amounts do not fall on a cent: 8.3325 counts as 8.33 and -40.004 as -40.00. The
        // correction also has -1 hours, so it lowers hours and money while still counting as a
        // line. The NULL fee on invoice 3 must add nothing and must not turn the sum of its group
        // into NULL.
        db.exec(
            "INSERT INTO invoice_items (invoice_id, client_id, billing_code_id, location_id, service_date, "
            "is_correction, hours, rate, out_of_area_fee, line_total) VALUES "
            "(1, " +
            std::to_string(r.client) + ", " + std::to_string(r.code) + ", " + std::to_string(r.location) +
            ", '2024-02-26', 0, 1.5, 100, 12.5, 150.0),"
            "(1, " +
            std::to_string(client2) + ", " + std::to_string(code2) + ", " + std::to_string(r.location) +
            ", '2024-02-27', 0, 0.25, 33.33, 0, 8.3325),"
            "(2, " +
            std::to_string(client2) + ", " + std::to_string(r.code) + ", " + std::to_string(r.location) +
            ", '2024-02-26', 0, 2, 100.05, 7.25, 200.1),"
            "(2, " +
            std::to_string(r.client) + ", " + std::to_string(r.code) + ", " + std::to_string(r.location) +
            ", '2024-02-26', 1, -1, 40.004, 0, -40.004),"
            "(3, " +
            std::to_string(r.client) + ", " + std::to_string(code2) + ", " + std::to_string(r.location) +
            ", '2024-02-26', 0, 1, 0.07, NULL, 0.07)");
        // Invoices 4 to 7 get one plain line of 1 hour and 100.00 each. If one of them slipped
        // into a March breakdown, its group would be off by exactly 100 hundredths and 10000
        // cents, which makes the cause easy to spot.
        for (int64_t id = 4; id <= 7; ++id) {
            db.exec("INSERT INTO invoice_items (invoice_id, client_id, billing_code_id, location_id, "
                    "service_date, hours, rate, out_of_area_fee, line_total) VALUES (" +
                    std::to_string(id) + ", " + std::to_string(r.client) + ", " + std::to_string(r.code) +
                    ", " + std::to_string(r.location) + ", '2024-02-26', 1, 100, 0, 100.0)");
        }
    }

    std::string m_code1;
    std::string m_code2;
};

TEST_F(ReportStoreTest, BreakdownsTakeTheBilledLinesOfTheRangeToTheCent) {
    // Both ends of a range are whole local days and the last day is included, so invoice 2, sent
    // on March 31, belongs to it. A range without either end covers all time.
    const core::ReportRange march{core::Date{2024, 3, 1}, core::Date{2024, 3, 31}};
    const core::ReportRange all{};
    // Cents include the fee, which is also listed by itself: for the first code 15000 + 1250 +
    // 20010 + 725 - 4000 = 32985, of which 1975 are fees. The count is of lines for codes and
    // clients but of invoices for providers and payers. Payer rows come from invoice totals and
    // show zero hours and fees.
    const struct {
        const char* what;
        core::ReportRange range;
        core::BreakdownKind kind;
        std::vector<Group> expected;
    } cases[] = {
        // Lines 150.00 + 12.50 fee, 200.10 + 7.25 fee and the correction -40.00 (from -40.004).
        {"codes in March",
         march,
         core::BreakdownKind::BillingCode,
         {{m_code1, 3, 250, 32985, 1975}, {m_code2, 2, 125, 840, 0}}},
        {"clients in March",
         march,
         core::BreakdownKind::Client,
         {{"Client One", 3, 150, 12257, 1250}, {"Client Two", 2, 225, 21568, 725}}},
        {"providers in March",
         march,
         core::BreakdownKind::Provider,
         {{"Dana Provider", 2, 275, 17090, 1250}, {"Eli Second", 1, 100, 16735, 725}}},
        {"payers in March", march, core::BreakdownKind::Payer, {{"Payer One", 3, 0, 33825, 0}}},
        // All time adds the two Sent invoices outside March; Cancelled and Draft stay out.
        {"codes of all time",
         all,
         core::BreakdownKind::BillingCode,
         {{m_code1, 5, 450, 52985, 1975}, {m_code2, 2, 125, 840, 0}}},
        {"providers of all time",
         all,
         core::BreakdownKind::Provider,
         {{"Dana Provider", 4, 475, 37090, 1250}, {"Eli Second", 1, 100, 16735, 725}}},
        {"payers of all time", all, core::BreakdownKind::Payer, {{"Payer One", 5, 0, 53825, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sorted_groups(store().get_breakdown(c.kind, c.range)), c.expected);
    }
    // Every line breakdown adds up to the billed invoices' totals.
    for (const auto kind : {core::BreakdownKind::BillingCode, core::BreakdownKind::Client,
                            core::BreakdownKind::Provider, core::BreakdownKind::Payer}) {
        int64_t cents = 0;
        for (const auto& g : store().get_breakdown(kind, march)) {
            cents += g.cents;
        }
        // The three March invoices come to 33825 cents. By code that is 32985 + 840, by client
        // 12257 + 21568 and by provider 17090 + 16735, so the same money is split differently but
        // none is lost.
        EXPECT_EQ(cents, 17083 + 16735 + 7);
    }
}

// An invoice stored before amounts were rounded per line: three lines of 48.334 (48.33 each as shown) under
// the $145.02 it was issued with, beside one stored as today. Every breakdown's total is what was billed;
// the breakdowns by lines carry the 3 cents on a row of their own.
TEST_F(StoreTest, OlderInvoiceBreakdownsAddUpToWhatWasBilled) {
    open_store();
    const Refs r = seed_refs();
    const int64_t client2 = store().create_client("Client Two");
    // This invoice goes through the store, so its total and its line agree at 112.50. Any rounding
    // difference found later can then come only from the older invoice.
    const int64_t newer = store().create_invoice(invoice_data("VN-0002", r), {item(r, "2024-03-06")});
    ASSERT_TRUE(store().update_invoice_status(newer, "Sent"));
    {
        // The older invoice is written as raw rows because its total has to disagree with its
        // lines. The block ends the raw connection before the store reads the reports.
        driver::Database db = raw();
        driver::Statement invoice(db, "INSERT INTO invoices (invoice_number, user_id, billing_entity_id, "
                                      "billing_week_start, billing_week_end, subtotal, out_of_area_total, "
                                      "total_amount, status, sent_at, created_at) VALUES ('VN-0001', ?, ?, "
                                      "'2024-02-25', '2024-03-02', 145.02, 0, 145.02, 'Sent', "
                                      "'2024-03-05 12:00:00', '2024-03-05 12:00:00')");
        invoice.bind(1, r.user);
        invoice.bind(2, r.entity);
        invoice.exec();
        const int64_t older =
            db.execAndGet("SELECT id FROM invoices WHERE invoice_number = 'VN-0001'").getInt64();
        // Three lines of 48.334 count as 4833 cents each, 14499 together, which is 3 short of the
        // 14502 billed. Two of them belong to the second client, so the breakdown by client has
        // several groups and the 3 cents must still show up as one row.
        for (const int64_t client : {r.client, client2, client2}) {
            driver::Statement line(db, "INSERT INTO invoice_items (invoice_id, client_id, billing_code_id, "
                                       "location_id, service_date, hours, rate, out_of_area_fee, line_total) "
                                       "VALUES (?, ?, ?, ?, '2024-02-26', 1, 48.334, 0, 48.334)");
            line.bind(1, older);
            line.bind(2, client);
            line.bind(3, r.code);
            line.bind(4, r.location);
            line.exec();
        }
    }
    const core::ReportRange all{};
    int64_t billed = 0;
    // The billed total is taken from the invoices, not from the lines. It is passed to
    // breakdown_report below as the amount that the table has to reach.
    for (const auto& invoice : store().get_billed_invoices(all)) {
        billed += invoice.total_cents;
    }
    // 100.00 and its 12.50 fee, and the older 145.02.
    ASSERT_EQ(billed, 11250 + 14502);
    // Payers are summed from invoice totals, so they already match what was billed and need no
    // rounding row. The other three are summed from lines and miss the same 3 cents.
    const struct {
        core::BreakdownKind kind;
        int64_t rounding; // 0: no rounding row
    } cases[] = {
        {core::BreakdownKind::BillingCode, 3},
        {core::BreakdownKind::Provider, 3},
        {core::BreakdownKind::Client, 3},
        {core::BreakdownKind::Payer, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const auto table = core::breakdown_report(c.kind, store().get_breakdown(c.kind, all), all, billed);
        // The last cell of the last row holds the table's total. It must be 25752 cents for each
        // kind, although the lines alone give only 11250 + 14499 = 25749.
        EXPECT_EQ(table.rows.back().back().number, billed);
        const auto rounding = std::find_if(table.rows.begin(), table.rows.end(), [](const auto& row) {
            return row[0].text == core::ROUNDING_ROW_NAME;
        });
        if (c.rounding == 0) {
            EXPECT_EQ(rounding, table.rows.end());
        } else {
            // This has to stop the test when the row is absent, because the next line reads
            // through the iterator.
            ASSERT_NE(rounding, table.rows.end());
            EXPECT_EQ(rounding->back().number, c.rounding);
        }
    }
}

// Invoices 4 and 5 were created within March but sent outside it, so their stamps keep them out.
// Invoice 3 has no stamp and comes in through its creation day. The expected cents are those of
// invoices 3, 2 and 1, in that order after sorting.
TEST_F(ReportStoreTest, BilledInvoicesFollowTheSameRangeEdges) {
    const auto billed = store().get_billed_invoices({core::Date{2024, 3, 1}, core::Date{2024, 3, 31}});
    std::vector<int64_t> cents;
    for (const auto& b : billed) {
        cents.push_back(b.total_cents);
    }
    std::sort(cents.begin(), cents.end());
    EXPECT_EQ(cents, (std::vector<int64_t>{7, 16735, 17083}));
}

// An invoice written as Sent from the start has no stamp and counts as sent on its creation day; paying it in
// full must not move it into the month of the payment.
TEST_F(StoreTest, SettlingAnUnstampedSentInvoiceKeepsItsBillingMonth) {
    open_store();
    const Refs r = seed_refs();
    const int64_t id = store().create_invoice(invoice_data("VN-0001", r, "Sent"), {item(r)});
    // A fixed day in the past sets the billing month apart from the day of the payment, which is
    // today. Were both in the same month, a stamp set by the payment would be harder to tell from
    // the right one.
    store().execute_query("UPDATE invoices SET created_at = '2024-03-10 15:00:00' WHERE id = ?", {id});
    // The case means something only while the invoice has no stamp, so this is confirmed before
    // the payment is recorded.
    ASSERT_EQ(count("SELECT COUNT(*) FROM invoices WHERE sent_at IS NULL"), 1);
    PaymentData paid;
    paid.payment_date = core::to_iso(core::today());
    // This is the whole amount of the invoice, 100.00 and its 12.50 fee. A smaller payment would
    // not turn the status to Paid, which is checked below.
    paid.amount = 112.5;
    paid.method = "Check";
    store().record_payment(id, paid);
    ASSERT_EQ(store().get_invoice_by_id(id)->status.value_or(""), "Paid");
    const auto billed = store().get_billed_invoices({});
    ASSERT_EQ(billed.size(), 1u);
    EXPECT_EQ(billed[0].sent_at, "2024-03-10 15:00:00");
}

// A file of layout version 4: today's tables with the indexes of that layout.
TEST_F(StoreTest, SchemaStepFiveAddsTheReportIndexesAndKeepsEveryRow) {
    SQLITE_ONLY("a file written in an earlier layout");
    {
        SQLite::Database db(m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const auto& [table, statement] : CREATE_TABLES_SQL) {
            db.exec(statement);
        }
        for (const auto& statement : CREATE_INDEXES_SQL) {
            // The space after the name makes the match end where the index name ends, so an index
            // whose name only begins with one of these is still created.
            const bool added_later =
                std::any_of(REPORT_INDEXES.begin(), REPORT_INDEXES.end(), [&](const std::string& name) {
                    return statement.find(name + " ") != std::string::npos;
                });
            if (!added_later) {
                db.exec(statement);
            }
        }
        // One billed and one draft invoice share the same code, so the final breakdown must show
        // 6000 cents and not 13000. The version is set last, and it is this number that makes the
        // store treat the file as layout 4 when it opens it.
        db.exec("INSERT INTO users (name, role, pay_rate) VALUES ('Dana', 'CM', 30);"
                "INSERT INTO clients (name) VALUES ('Client One');"
                "INSERT INTO billing_codes (code, description, rate) VALUES ('H0038', 'Peer', 20.0);"
                "INSERT INTO locations (city) VALUES ('Austin');"
                "INSERT INTO billing_entities (name) VALUES ('Payer');"
                "INSERT INTO invoices (id, invoice_number, user_id, billing_entity_id, billing_week_start, "
                "billing_week_end, total_amount, status, sent_at, created_at) VALUES "
                "(1, 'VN-1', 1, 1, '2024-03-03', '2024-03-09', 60.0, 'Sent', '2024-03-10 09:00:00', "
                "'2024-03-10 09:00:00'),"
                "(2, 'VN-2', 1, 1, '2024-03-03', '2024-03-09', 70.0, 'Draft', NULL, '2024-03-10 09:00:00');"
                "INSERT INTO invoice_items (invoice_id, client_id, billing_code_id, location_id, "
                "service_date, hours, rate, line_total) VALUES "
                "(1, 1, 1, 1, '2024-03-04', 1, 60, 60), (2, 1, 1, 1, '2024-03-04', 1, 70, 70);"
                "INSERT INTO payments (invoice_id, payment_date, amount, method) VALUES "
                "(1, '2024-03-20', 10.0, 'Check');"
                "PRAGMA user_version = 4;");
    }
    const int64_t items_before = count("SELECT COUNT(*) FROM invoice_items");

    // The capture must exist before the store is opened, because the upgrade message is printed
    // while opening.
    CoutCapture out;
    open_store();
    EXPECT_THAT(out.text(), ::testing::HasSubstr("Database schema upgraded to version " +
                                                 std::to_string(SCHEMA_VERSION)));
    EXPECT_EQ(store().schema_version(), SCHEMA_VERSION);
    for (const auto& name : REPORT_INDEXES) {
        SCOPED_TRACE(name);
        driver::Database db = raw();
        driver::Statement st(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?");
        st.bind(1, name);
        ASSERT_TRUE(st.executeStep());
        EXPECT_EQ(st.getColumn(0).getInt(), 1);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), items_before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 1);
    EXPECT_EQ(raw().execAndGet("PRAGMA integrity_check").getString(), "ok");
    const auto by_code = store().get_breakdown(core::BreakdownKind::BillingCode, {});
    ASSERT_EQ(by_code.size(), 1u);
    EXPECT_EQ(by_code[0].cents, 6000);
}

namespace {

// The breakdown as its definition reads: every billed line of an invoice sent within [from, to), summed by
// the group's key straight from the lines.
std::vector<Group> breakdown_from_lines(driver::Database& db, core::BreakdownKind kind,
                                        const std::string& from, const std::string& to) {
    // Kinds other than BillingCode and Client fall through to the provider's key, so this helper
    // does not suit Payer, and the test below does not pass it. Grouping is by id rather than by
    // name, so two clients with the same name would stay two groups.
    const char* key = kind == core::BreakdownKind::BillingCode ? "ii.billing_code_id"
                      : kind == core::BreakdownKind::Client    ? "ii.client_id"
                                                               : "i.user_id";
    const char* name = kind == core::BreakdownKind::BillingCode ? "bc.code"
                       : kind == core::BreakdownKind::Client    ? "c.name"
                                                                : "u.name";
    // The join gives one row for each line, so an invoice with three lines would count three times
    // for its provider without DISTINCT.
    const char* count = kind == core::BreakdownKind::Provider ? "COUNT(DISTINCT i.id)" : "COUNT(*)";
    // Hours, line total and fee are each rounded per line before they are summed, which is the
    // rule the kept sums have to follow. The outer COALESCE covers a group whose fees are all
    // NULL. The key and column names come only from the fixed strings above, while the two stamps
    // are bound.
    driver::Statement st(
        db, std::string("SELECT COALESCE(MAX(") + name + "), ''), " + count +
                ", SUM(ROUND(ii.hours * 100)), SUM(ROUND(ii.line_total * 100)), "
                "COALESCE(SUM(ROUND(ii.out_of_area_fee * 100)), 0) FROM invoices i "
                "JOIN invoice_items ii ON ii.invoice_id = i.id "
                "LEFT JOIN billing_codes bc ON bc.id = ii.billing_code_id LEFT JOIN clients c ON c.id = "
                "ii.client_id LEFT JOIN users u ON u.id = i.user_id WHERE i.status IN ('Sent', 'Paid') AND "
                "COALESCE(i.sent_at, i.created_at) >= ? AND COALESCE(i.sent_at, i.created_at) < ? GROUP BY " +
                key);
    st.bind(1, from);
    st.bind(2, to);
    std::vector<Group> out;
    while (st.executeStep()) {
        // The sums of rounded values may come back as floating point but are whole numbers, so the
        // casts drop nothing. The fee is added to the cents below because a group's cents include
        // it.
        const auto cents = static_cast<int64_t>(st.getColumn(3).getDouble());
        const auto fees = static_cast<int64_t>(st.getColumn(4).getDouble());
        out.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getInt64(),
                         static_cast<int64_t>(st.getColumn(2).getDouble()), cents + fees, fees);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// The breakdowns add up whole months from sums kept as invoices and lines are written; after every kind of
// write, each breakdown over ranges that cut months at either end, lie within one day, or hold whole months
// must equal the same sums taken from the lines.
TEST_F(StoreTest, BreakdownsFollowEveryWriteOfLinesAndStatus) {
    open_store();
    const Refs r = seed_refs();
    const int64_t client2 = store().create_client("Client Two");
    const int64_t user2 = store().create_user("Eli Second", "eli@example.org", "CM", 30.0);
    const int64_t code2 = store().get_billing_codes()[1].id;
    // The rate of 33.335 puts line totals off the cent: 1.5 hours give 50.0025, counted as 5000,
    // and 0.25 hours give 8.33375, counted as 833. Summing first and rounding later would
    // therefore drift from the expected figures.
    auto line = [&](int64_t client, int64_t code, double hours, double fee) {
        LineItemData i = item(r, "2024-03-04", hours);
        i.client_id = client;
        i.billing_code_id = code;
        i.out_of_area_fee = fee;
        i.line_total = hours * 33.335;
        return i;
    };
    // Sent at a month's first instant, on the last evening of February, mid-January and late March.
    const std::vector<std::string> sent = {"2024-03-01 00:00:00", "2024-02-29 23:30:00",
                                           "2024-01-15 10:00:00", "2024-03-31 12:00:00"};
    std::vector<int64_t> ids;
    for (size_t n = 0; n < sent.size(); ++n) {
        InvoiceData data = invoice_data("VN-10" + std::to_string(n), r, "Sent");
        // Invoices 1 and 3 go to the second user, so both providers have billed work in the sums.
        if (n % 2 == 1) {
            data.user_id = user2;
        }
        ids.push_back(
            store().create_invoice(data, {line(r.client, r.code, 1.5, 12.5), line(client2, code2, 0.25, 0),
                                          line(client2, r.code, 2, 7.25)}));
        // The stamp is set by a plain update after the invoice and its lines exist, so even the
        // first check covers sums that had to move from one date to another.
        store().execute_query("UPDATE invoices SET sent_at = ? WHERE id = ?", {sent[n], ids.back()});
    }
    // Never stamped: counts on its creation day (today).
    ids.push_back(store().create_invoice(invoice_data("VN-200", r, "Sent"), {line(r.client, code2, 1, 0)}));
    // This draft must stay out of the breakdowns until its status changes near the end of the
    // test.
    const int64_t draft = store().create_invoice(invoice_data("VN-300", r), {line(r.client, r.code, 3, 1)});

    const struct {
        const char* what;
        core::ReportRange range;
    } ranges[] = {
        {"all time", {}},
        {"cut at both ends", {core::Date{2024, 1, 20}, core::Date{2024, 3, 10}}},
        {"whole months", {core::Date{2024, 2, 1}, core::Date{2024, 3, 31}}},
        {"one day", {core::Date{2024, 3, 1}, core::Date{2024, 3, 1}}},
        {"a year", {core::Date{2024, 1, 1}, core::Date{2024, 12, 31}}},
        {"from a day on", {core::Date{2024, 2, 10}, std::nullopt}},
        {"up to a day", {std::nullopt, core::Date{2024, 2, 29}}},
    };
    // Compares the store with the sums taken from the lines, for seven ranges and three kinds. It
    // is called after each group of writes, and the text passed in names those writes when a
    // comparison fails.
    auto check = [&](const std::string& after) {
        SCOPED_TRACE(after);
        driver::Database db = raw();
        for (const auto& rg : ranges) {
            SCOPED_TRACE(rg.what);
            const std::string from =
                rg.range.first ? midnight(rg.range.first->year, rg.range.first->month, rg.range.first->day)
                               : std::string();
            // The end is exclusive in the reference query, so it is the midnight after the last
            // day: a range up to 2024-02-29 ends at the start of March 1. A range without an end
            // gets a stamp later than any used here.
            const std::string to = rg.range.last
                                       ? core::utc_stamp_of_local_midnight(core::add_days(*rg.range.last, 1))
                                       : std::string("9999-12-31 23:59:59");
            for (const auto kind : {core::BreakdownKind::BillingCode, core::BreakdownKind::Client,
                                    core::BreakdownKind::Provider}) {
                EXPECT_EQ(sorted_groups(store().get_breakdown(kind, rg.range)),
                          breakdown_from_lines(db, kind, from, to));
            }
        }
    };
    check("creating");
    // Two empty lists would also compare equal, so this makes sure the check above had something
    // to compare.
    ASSERT_FALSE(store().get_breakdown(core::BreakdownKind::Client, {}).empty());

    // One line rewritten, one removed, one added.
    {
        const auto before = store().get_invoice_by_id(ids[0]);
        ASSERT_TRUE(before.has_value());
        ASSERT_EQ(before->line_items.size(), 3u);
        // The ids tell the store which stored lines the first two entries stand for. The third
        // stored line is not in the new list, which removes it, and the last entry is given no id
        // here and becomes a new line.
        LineItemData changed = line(client2, r.code, 4, 5);
        changed.id = before->line_items[0].id;
        LineItemData kept = line(client2, code2, 0.25, 0);
        kept.id = before->line_items[1].id;
        ASSERT_TRUE(store().update_invoice(ids[0], invoice_data("VN-100", r, "Sent"),
                                           {changed, kept, line(r.client, code2, 0.75, 3)}));
    }
    check("editing the lines");
    // This goes straight to the rows, past the store's own invoice methods, so the sums can follow
    // only through the triggers in the database. The figures fall on half a cent, 9999.5 and 12.5
    // when counted in cents, so the triggers and the reference query must also round halves alike.
    store().execute_query("UPDATE invoice_items SET hours = 6, line_total = 99.995, out_of_area_fee = 0.125 "
                          "WHERE invoice_id = ?",
                          {ids[1]});
    check("changing the figures of lines");
    // The invoice itself stays Sent, but the reference query joins on lines and no longer finds
    // it. The provider's invoice count must drop along with the hours and the money.
    store().execute_query("DELETE FROM invoice_items WHERE invoice_id = ?", {ids[2]});
    check("removing every line of an invoice");
    store().execute_query("UPDATE invoices SET user_id = ? WHERE id = ?", {user2, ids[3]});
    store().execute_query("UPDATE invoices SET sent_at = ? WHERE id = ?",
                          {std::string("2024-02-10 08:00:00"), ids[1]});
    check("moving invoices to another user and month");
    // Three kinds of change at once: a billed invoice leaves the sums, one goes from Sent to Paid
    // and must neither leave nor count twice, and the draft enters with its line.
    ASSERT_TRUE(store().update_invoice_status(ids[3], "Cancelled", "Billed twice"));
    ASSERT_TRUE(store().update_invoice_status(ids[1], "Paid", ""));
    ASSERT_TRUE(store().update_invoice_status(draft, "Sent", ""));
    store().execute_query("UPDATE invoices SET sent_at = ? WHERE id = ?",
                          {std::string("2024-03-20 09:00:00"), draft});
    check("changing statuses");
    // The invoice left the sums when it was cancelled, so deleting it must not subtract its lines
    // a second time.
    ASSERT_TRUE(store().delete_invoice(ids[3]));
    check("deleting a cancelled invoice");
    // What is kept equals what the layout step would make from the lines.
    const std::string kept_sums =
        "SELECT dimension, month, key_id, invoices, lines, hundredths, cents, fee_cents FROM report_sums "
        "WHERE lines <> 0 OR invoices <> 0 ORDER BY 1, 2, 3";
    // Reads the kept sums as one text per row, in a fixed order, so that two states of the table
    // can be compared as lists. Rows with both counts at zero are left out by the query on either
    // side of the comparison.
    auto rows = [&] {
        std::vector<std::string> out;
        for (const auto& row : store().execute_query(kept_sums)) {
            std::string text;
            for (const auto& [column, value] : row.columns) {
                text += std::visit(
                    [](const auto& v) -> std::string {
                        using T = std::decay_t<decltype(v)>;
                        if constexpr (std::is_same_v<T, std::monostate>) {
                            return "NULL|";
                        } else if constexpr (std::is_same_v<T, std::string>) {
                            return v + "|";
                        } else {
                            // Numbers are cut to whole ones so that a sum read as floating point
                            // and the same sum read as an integer give the same text.
                            return std::to_string(static_cast<int64_t>(v)) + "|";
                        }
                    },
                    value);
            }
            out.push_back(text);
        }
        return out;
    };
    const auto kept = rows();
    store().execute_query("DELETE FROM report_sums");
    for (const std::string& statement : {FILL_REPORT_SUMS_SQL}) {
        // The fill text can hold several statements, and they are run one at a time, split at a
        // semicolon followed by a space. With "A; B" the first pass runs A and moves on to
        // position 3, and the second finds no separator, runs B up to the end and steps past it,
        // which ends the loop. That separator must therefore not occur inside a statement.
        size_t start = 0;
        while (start < statement.size()) {
            size_t end = statement.find("; ", start);
            end = end == std::string::npos ? statement.size() : end;
            if (end > start) {
                store().execute_query(statement.substr(start, end - start));
            }
            start = end + 2;
        }
    }
    EXPECT_EQ(kept, rows());
    EXPECT_EQ(count("SELECT COUNT(*) FROM report_sums WHERE lines < 0 OR invoices < 0"), 0);
}

// A database of layout version 6 (no report sums, no triggers keeping them) gains both, filled from the
// invoices it holds, and the sums follow the writes made afterwards; on the file and on a server.
TEST_F(StoreTest, SchemaStepSevenFillsTheReportSumsFromTheStoredLines) {
    open_store();
    const Refs r = seed_refs();
    const int64_t sent =
        store().create_invoice(invoice_data("VN-0001", r, "Sent"), {item(r), item(r, "2024-03-05", 2)});
    const int64_t paid =
        store().create_invoice(invoice_data("VN-0002", r, "Sent"), {item(r, "2024-03-06", 0.5)});
    ASSERT_TRUE(store().update_invoice_status(paid, "Paid", ""));
    // This draft must be missing from the sums both before and after the upgrade.
    store().create_invoice(invoice_data("VN-0003", r), {item(r)});
    const auto before = store().get_breakdown(core::BreakdownKind::Provider, {});
    // The two billed invoices hold 1 + 2 + 0.5 = 3.5 hours at 100.00, which is 35000 cents, and
    // three fees of 12.50, which is 3750.
    ASSERT_EQ(sorted_groups(before), (std::vector<Group>{{"Dana Provider", 2, 350, 35000 + 3750, 3750}}));
    close_store();
    // The table is listed beside each trigger because the server's DROP TRIGGER needs it, while
    // SQLite finds a trigger by its name alone.
    const std::pair<const char*, const char*> triggers[] = {
        {"report_sums_on_line_insert", "invoice_items"}, {"report_sums_on_line_delete", "invoice_items"},
        {"report_sums_on_line_update", "invoice_items"}, {"report_sums_on_invoice_insert", "invoices"},
        {"report_sums_on_invoice_update", "invoices"},   {"report_sums_on_invoice_delete", "invoices"},
        {"report_sums_on_first_line", "report_sums"},    {"report_sums_on_line_count", "report_sums"}};
    {
        driver::Database db = raw();
        for (const auto& [trigger, table] : triggers) {
            if (on_server()) {
                db.exec(std::string("DROP TRIGGER ") + trigger + " ON " + table);
                // The trigger depends on its function, so the function can be dropped only after
                // the trigger is gone.
                db.exec(std::string("DROP FUNCTION ") + trigger + "_fn()");
            } else {
                db.exec(std::string("DROP TRIGGER ") + trigger);
            }
        }
        // The table goes after the triggers. Dropping it first would take the two triggers defined
        // on it along, and dropping those by name would then fail.
        db.exec("DROP TABLE report_sums");
        // With version 6 recorded, the next open_store takes the database for one that still lacks
        // the sums and runs the step under test.
        db.exec(driver::dialect::write_version_sql(db.engine(), 6));
    }
    const int64_t invoices = count("SELECT COUNT(*) FROM invoices");
    const int64_t items = count("SELECT COUNT(*) FROM invoice_items");

    CoutCapture out;
    open_store();
    EXPECT_THAT(out.text(), ::testing::HasSubstr("Database schema upgraded to version " +
                                                 std::to_string(SCHEMA_VERSION)));
    EXPECT_EQ(store().schema_version(), SCHEMA_VERSION);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), invoices);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), items);
    // Dimensions 1 to 3 of the one month the two billed invoices were sent in; the lines of all three.
    EXPECT_EQ(count("SELECT COUNT(*) FROM report_sums"), 6);
    EXPECT_EQ(sorted_groups(store().get_breakdown(core::BreakdownKind::Provider, {})), sorted_groups(before));
    EXPECT_EQ(sorted_groups(store().get_breakdown(core::BreakdownKind::BillingCode, {})),
              (std::vector<Group>{{store().get_billing_codes().front().code, 3, 350, 38750, 3750}}));

    // The triggers came with the step: a cancelled invoice leaves the sums.
    ASSERT_TRUE(store().update_invoice_status(sent, "Cancelled", ""));
    // Only the paid invoice is left, with its single line: the 38750 cents from before lose 30000
    // for three hours and 2500 for two fees, which leaves 6250.
    EXPECT_EQ(sorted_groups(store().get_breakdown(core::BreakdownKind::Client, {})),
              (std::vector<Group>{{"Client One", 1, 50, 5000 + 1250, 1250}}));
}
