/*
 * Fills an empty database with invented practice data drawn from a fixed-seed generator, so that
 * benchmarks have a known load to read. The store makes the schema first; a bare connection then
 * loads reference rows and invoices in one transaction. That order matters, because the billing
 * codes are read back from the seeded schema, and invoices and lines name their users, payers,
 * clients, codes and locations by position plus one. The lines of an invoice are drawn before it,
 * since their sums go into its row, and written after it with one multi-row insert. A wrapper
 * times the load and hands back an opened store.
 */
#include "bench_data.h"

#include "bench_support.h"

#include "core/date.h"
#include "database/database_manager.h"
#include "database/db_connection.h"
#include "database/sql_support.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// A name is picked by a random number modulo the list's length, so adding or removing an entry
// changes the names drawn but not the number of draws.
constexpr std::array FIRST_NAMES = {"Maria", "James", "Aaliyah", "Noah",   "Sofia", "Liam", "Camila",
                                    "Ethan", "Grace", "Mateo",   "Harper", "Lucas", "Zoe",  "Elijah",
                                    "Nora",  "Diego", "Ruby",    "Owen",   "Leah",  "Caleb"};
constexpr std::array LAST_NAMES = {"Garcia", "Johnson", "Nguyen",   "Smith", "Hernandez",
                                   "Brown",  "Lopez",   "Williams", "Patel", "Martinez",
                                   "Davis",  "Kim",     "Wilson",   "Reyes"};
// Position matters: the first eight cities carry no out-of-area fee and the others a fee computed
// from their index, so moving an entry changes what its visits cost.
constexpr std::array CITIES = {
    "Austin",       "San Marcos",     "Round Rock", "Georgetown",       "Pflugerville", "Cedar Park",
    "Leander",      "Kyle",           "Buda",       "Lockhart",         "Bastrop",      "Elgin",
    "Taylor",       "Hutto",          "Manor",      "Dripping Springs", "Wimberley",    "New Braunfels",
    "Seguin",       "San Antonio",    "Temple",     "Killeen",          "Belton",       "Waco",
    "Marble Falls", "Burnet",         "Lampasas",   "Liberty Hill",     "Jarrell",      "Florence",
    "Smithville",   "La Grange",      "Giddings",   "Luling",           "Gonzales",     "Blanco",
    "Johnson City", "Fredericksburg", "Llano",      "Bertram"};
constexpr std::array PAYERS = {
    "Capital Area Health Plan", "Hill Country Medicaid", "Central Texas Behavioral",
    "Lone Star Care",           "Bluebonnet Trails",     "Travis County Services",
    "Williamson Health",        "Hays County Family",    "Integral Care Partners",
    "Texas Community Health",   "Riverbend Insurance",   "Oak Grove Benefits",
    "Pecan Valley Plan",        "Colorado River Health", "Prairie Mutual"};
constexpr std::array SERVICE_LOCATIONS = {"Community", "Home", "Office", "Other"};
// 1.0 stands twice, so a one-hour visit comes up in two of eight draws and the other lengths in
// one of eight.
constexpr std::array HOURS = {0.25, 0.5, 0.75, 1.0, 1.0, 1.5, 2.0, 3.0};
// Repeats are weights: of ten equally likely entries seven are Paid, two Sent and one Draft.
constexpr std::array STATUSES = {"Paid", "Paid", "Paid", "Paid", "Paid",
                                 "Paid", "Paid", "Sent", "Sent", "Draft"};

// "YYYY-MM-DD HH:MM:SS" for `seconds` after 2015-01-01 00:00:00.
std::string timestamp(int64_t seconds) {
    // Whole days go to the calendar and the remainder to the clock: 90061 seconds are one day and
    // 3661 seconds, which gives 2015-01-02 01:01:01. The offset must not be negative, or the
    // remainder would be negative too.
    const core::Date day = core::add_days(core::Date{2015, 1, 1}, seconds / 86400);
    const int64_t rest = seconds % 86400;
    return fmt::format("{} {:02}:{:02}:{:02}", core::to_iso(day), rest / 3600, rest / 60 % 60, rest % 60);
}

} // namespace

// The items of one invoice in one statement: `rows` rows of the thirteen columns.
std::string insert_items_sql(int64_t rows) {
    // The loader binds its values in this column order. A column added or moved here has to change
    // there as well, and in both placeholder groups below.
    std::string sql = "INSERT INTO invoice_items (invoice_id, client_id, billing_code_id, location_id, "
                      "service_date, service_location, is_correction, hours, rate, out_of_area_fee, "
                      "line_total, notes, created_at) VALUES ";
    // Two rows give 26 placeholders, numbered on from one row to the next. Zero rows would leave
    // the statement ending in VALUES, which is not valid SQL, so the caller must ask for at least
    // one.
    for (int64_t r = 0; r < rows; ++r) {
        sql +=
            r == 0 ? "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    }
    return sql;
}

BenchDataSummary generate_bench_database(const std::string& path, int64_t invoices) {
    const bool server = driver::is_server_location(path);
    // Tested before the store opens the path, since opening makes the file and an old one could
    // then no longer be told from a new one.
    if (!server && std::filesystem::exists(path)) {
        throw std::runtime_error("refusing to overwrite an existing file: " + path);
    }
    {
        // The schema and seed rows exactly as the program makes them.
        DatabaseManager store(path);
        store.create_tables();
        // The count reads the invoices table, so it has to follow the schema step.
        if (server && store.count_invoices() > 0) {
            throw std::runtime_error("refusing to add to a database that holds invoices: " +
                                     driver::display_location(path));
        }
    }

    // The store above is closed by now. Declared ahead of the statements, this connection outlives
    // them when the function returns or throws.
    std::unique_ptr<driver::Database> connection =
        server ? driver::open_postgresql(path) : driver::open_sqlite(path, 5000);
    driver::Database& db = *connection;
    if (!server) {
        // Bulk loading only: a crash here loses nothing but the generated file.
        db.exec("PRAGMA synchronous = OFF");
        db.exec("PRAGMA journal_mode = MEMORY");
    }
    db.exec(server ? "BEGIN" : "BEGIN IMMEDIATE");

    // The seed and the order of the draws together define the data: a draw added, dropped or moved
    // changes the rows that come after it.
    std::mt19937_64 rng(20240301);
    // An index from 0 to n - 1. n must not be 0, as the modulo would then divide by zero.
    auto pick = [&rng](size_t n) {
        return static_cast<size_t>(rng() % n);
    };
    BenchDataSummary summary;

    const std::array<std::pair<const char*, const char*>, 5> users = {{{"Dana Whitfield", "Professional"},
                                                                       {"Marcus Bell", "CM"},
                                                                       {"Priya Raman", "Psychotherapy"},
                                                                       {"Tomas Ortega", "Peer Support"},
                                                                       {"Jenna Cole", "CBRS"}}};
    {
        driver::Statement st(db, "INSERT INTO users (name, email, role, pay_rate, phone, address) "
                                 "VALUES (?, ?, ?, ?, ?, ?)");
        for (size_t i = 0; i < users.size(); ++i) {
            st.bind(1, users[i].first);
            st.bind(2, fmt::format("provider{}@example.org", i + 1));
            st.bind(3, users[i].second);
            // Pay rates climb in steps of five, from 25.0 for the first provider to 45.0 for the
            // fifth.
            st.bind(4, 25.0 + 5.0 * static_cast<double>(i));
            st.bind(5, fmt::format("512-555-01{:02}", i));
            st.bind(6, fmt::format("{} Congress Ave, Austin, TX", 100 + i));
            st.exec();
            st.reset();
        }
        summary.users = static_cast<int64_t>(users.size());
    }
    {
        driver::Statement st(db, "INSERT INTO clients (name, email, phone, address, insurance_info, notes) "
                                 "VALUES (?, ?, ?, ?, ?, ?)");
        // The middle initial follows the index, so i = 27 gives B. Every third client has a blank
        // e-mail and every tenth a note, which gives the readers both filled and blank columns.
        for (int i = 0; i < 300; ++i) {
            const std::string name =
                fmt::format("{} {} {}", FIRST_NAMES[pick(FIRST_NAMES.size())],
                            static_cast<char>('A' + i % 26), LAST_NAMES[pick(LAST_NAMES.size())]);
            st.bind(1, name);
            st.bind(2, i % 3 == 0 ? "" : fmt::format("client{}@example.net", i));
            st.bind(3, fmt::format("737-555-{:04}", i));
            st.bind(4, fmt::format("{} Oak St, {}, TX", 10 + i, CITIES[pick(CITIES.size())]));
            st.bind(5, fmt::format("Member {:08}", 10000000 + i * 7));
            st.bind(6, i % 10 == 0 ? "Prefers afternoon visits" : "");
            st.exec();
            st.reset();
        }
        summary.clients = 300;
    }
    std::vector<double> location_fees;
    {
        driver::Statement st(db, "INSERT INTO locations (city, state, out_of_area_fee) VALUES (?, 'TX', ?)");
        for (size_t i = 0; i < CITIES.size(); ++i) {
            // Index 8 gives 5 * (1 + 2) = 15.0 and index 12 gives 5 * (1 + 0) = 5.0; the fees past
            // the first eight cities range from 5.0 to 30.0.
            const double fee = i < 8 ? 0.0 : 5.0 * static_cast<double>(1 + i % 6);
            // Kept by index, so that a line can charge the fee of the location it draws without a
            // query.
            location_fees.push_back(fee);
            st.bind(1, CITIES[i]);
            st.bind(2, fee);
            st.exec();
            st.reset();
        }
        summary.locations = static_cast<int64_t>(CITIES.size());
    }
    {
        driver::Statement st(db, "INSERT INTO billing_entities (name, contact_person, email, phone, address, "
                                 "billing_address, payment_terms) VALUES (?, ?, ?, ?, ?, ?, ?)");
        for (size_t i = 0; i < PAYERS.size(); ++i) {
            st.bind(1, PAYERS[i]);
            // Contacts come from the index and not from the generator, so this loop does not shift
            // the draws made for the invoices.
            st.bind(2, fmt::format("{} {}", FIRST_NAMES[i % FIRST_NAMES.size()],
                                   LAST_NAMES[i % LAST_NAMES.size()]));
            st.bind(3, fmt::format("billing{}@payer.example.com", i + 1));
            st.bind(4, fmt::format("800-555-{:04}", 2000 + i));
            st.bind(5, fmt::format("{} Commerce Dr, Austin, TX 787{:02}", 500 + i * 10, i));
            st.bind(6, fmt::format("PO Box {}, Austin, TX 78711", 1000 + i));
            st.bind(7, i % 4 == 0 ? "Net 15" : "Net 30");
            st.exec();
            st.reset();
        }
        summary.billing_entities = static_cast<int64_t>(PAYERS.size());
    }
    std::vector<double> code_rates;
    {
        // The codes are the ones the schema step seeded. Reading their rates in id order lets the
        // position in the vector stand for the id, one lower.
        driver::Statement st(db, "SELECT rate FROM billing_codes ORDER BY id");
        while (st.executeStep()) {
            code_rates.push_back(st.getColumn(0).getDouble());
        }
        summary.billing_codes = static_cast<int64_t>(code_rates.size());
    }

    driver::Statement invoice_st(db, "INSERT INTO invoices (id, invoice_number, user_id, billing_entity_id, "
                                     "billing_week_start, billing_week_end, subtotal, out_of_area_total, "
                                     "total_amount, status, notes, created_at, updated_at) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // One prepared statement per distinct item count, made on first use. Counts run from 1 to 19,
    // so there are at most 19 of them, the largest with 19 * 13 = 247 parameters.
    std::map<int64_t, std::unique_ptr<driver::Statement>> item_statements;
    // Ten years of invoices, oldest first, about 53 minutes apart.
    const int64_t spacing = invoices > 0 ? std::max<int64_t>(1, 315360000 / invoices) : 1;
    for (int64_t i = 0; i < invoices; ++i) {
        const int64_t id = i + 1;
        // For 100,000 invoices the spacing is 3153 seconds, and the last one falls 99,999 * 3153
        // seconds after the start, a little over 3649 days and so still within the ten years.
        const std::string created = timestamp(i * spacing);
        const auto [week_start, week_end] =
            core::billing_week(*core::parse_iso_date(created.substr(0, 10)), "Sunday", -1);
        // Pairs of invoices hold 10 + m and 10 - m items: ten on average, 1 to 19 each.
        const int64_t spread = (i / 2) % 10;
        // Invoices 6 and 7 have a spread of 3 and get 13 and 7 items; 18 and 19 have a spread of 9
        // and get 19 and 1. Twenty invoices in a row from a multiple of twenty hold exactly 200.
        const int64_t item_count = 10 + (i % 2 == 0 ? spread : -spread);

        // The lines are drawn first (their totals make the invoice's) and written after the invoice, which
        // they refer to.
        struct Line {
            int64_t client;
            int64_t code;
            int64_t location;
            std::string day;
            // Points at a string literal, or is null for a column to be stored as NULL; nothing
            // here owns the text.
            const char* place;
            int correction;
            double hours;
            double rate;
            double fee;
            double total;
            const char* notes;
        };
        std::vector<Line> lines;
        double subtotal = 0.0;
        double fees = 0.0;
        for (int64_t k = 0; k < item_count; ++k) {
            // Needs at least one seeded billing code, or the pick has nothing to choose from.
            const size_t code = pick(code_rates.size());
            const size_t location = pick(location_fees.size());
            const double hours = HOURS[pick(HOURS.size())];
            const double rate = code_rates[code];
            // The fee is kept out of the line total and summed apart: 1.5 hours at a rate of 80
            // with a fee of 15 add 120 to the subtotal, 15 to the fees and 135 to the invoice's
            // total.
            const double line_total = hours * rate;
            subtotal += line_total;
            fees += location_fees[location];
            Line line{};
            line.client = static_cast<int64_t>(1 + pick(300));
            // Position plus one is taken as the row id, which holds while the ids of the table run
            // from 1 without gaps. The location below and the client above rest on the same rule.
            line.code = static_cast<int64_t>(code + 1);
            line.location = static_cast<int64_t>(location + 1);
            // The remainder keeps the day inside the billing week: the eighth item falls on its
            // first day again.
            line.day = core::to_iso(core::add_days(week_start, k % 7));
            // The ninth and the eighteenth item have no place. For them no number is drawn, so
            // this condition also decides how far the generator advances.
            line.place = k % 9 == 8 ? nullptr : SERVICE_LOCATIONS[pick(SERVICE_LOCATIONS.size())];
            line.correction = pick(50) == 0 ? 1 : 0;
            line.hours = hours;
            line.rate = rate;
            line.fee = location_fees[location];
            line.total = line_total;
            line.notes = pick(10) == 0 ? "Session notes on file" : nullptr;
            lines.push_back(line);
        }
        summary.line_items += item_count;

        // The newest twenty invoices are drafts without a draw, so there is unfinished work at the
        // end of the timeline; a load of twenty or fewer is all drafts.
        const char* status = i >= invoices - 20 ? "Draft" : STATUSES[pick(STATUSES.size())];
        invoice_st.bind(1, id);
        // The id is padded to four digits and grows past them: 7 gives VN-0007 and 12345 gives
        // VN-12345.
        invoice_st.bind(2, fmt::format("VN-{:04}", id));
        invoice_st.bind(3, static_cast<int64_t>(1 + i % summary.users));
        invoice_st.bind(4, static_cast<int64_t>(1 + pick(PAYERS.size())));
        invoice_st.bind(5, core::to_iso(week_start));
        invoice_st.bind(6, core::to_iso(week_end));
        invoice_st.bind(7, subtotal);
        invoice_st.bind(8, fees);
        invoice_st.bind(9, subtotal + fees);
        invoice_st.bind(10, status);
        if (pick(20) == 0) {
            invoice_st.bind(11, "Please remit to PO Box 5. Thank you.");
        } else {
            // Binding NULL explicitly matters because the statement is reused: in SQLite a reset
            // keeps the earlier bindings, and the note of a previous invoice would be written
            // again.
            invoice_st.bind(11);
        }
        invoice_st.bind(12, created);
        invoice_st.bind(13, created);
        invoice_st.exec();
        invoice_st.reset();

        if (lines.empty()) {
            continue;
        }
        // A reference into the map, so the statement made below stays there for the next invoice
        // with the same count.
        auto& statement = item_statements[item_count];
        if (!statement) {
            statement = std::make_unique<driver::Statement>(db, insert_items_sql(item_count));
        }
        driver::Statement& item_st = *statement;
        // Runs on through all rows of the statement: row r, counted from 0, starts at 13 * r + 1,
        // so the third row starts at 27. The helper below advances it too, whether it binds a text
        // or NULL.
        int index = 1;
        auto text_or_null = [&item_st, &index](const char* text) {
            if (text == nullptr) {
                item_st.bind(index++);
            } else {
                item_st.bind(index++, text);
            }
        };
        for (const Line& line : lines) {
            item_st.bind(index++, id);
            item_st.bind(index++, line.client);
            item_st.bind(index++, line.code);
            item_st.bind(index++, line.location);
            item_st.bind(index++, line.day);
            text_or_null(line.place);
            item_st.bind(index++, line.correction);
            item_st.bind(index++, line.hours);
            item_st.bind(index++, line.rate);
            item_st.bind(index++, line.fee);
            item_st.bind(index++, line.total);
            text_or_null(line.notes);
            item_st.bind(index++, created);
        }
        item_st.exec();
        item_st.reset();
    }
    summary.invoices = invoices;
    if (server) {
        // The ids were given here: new invoices and lines number on from the highest.
        db.exec("SELECT setval(pg_get_serial_sequence('invoices', 'id'), (SELECT MAX(id) FROM invoices))");
        // With no rows MAX is NULL, and setval given NULL leaves the sequence alone.
        db.exec("SELECT setval(pg_get_serial_sequence('invoice_items', 'id'), (SELECT MAX(id) FROM "
                "invoice_items))");
    }
    db.exec("COMMIT");
    if (server) {
        // A practice written one save at a time never piles up the load's dead row versions; the visibility
        // maps are left as autovacuum would leave them, so reads are measured on the database a practice has.
        sql::compact_report_sums(db);
        // PostgreSQL refuses VACUUM inside a transaction block, so it has to follow the COMMIT.
        db.exec("VACUUM");
    }
    return summary;
}

// The clock covers the schema step and the load but not the second opening of the store. The
// silencer lives until the return, so that opening prints nothing either, and the report has to go
// to std::cerr to be seen.
std::unique_ptr<DatabaseManager> generate_and_open_bench_store(const std::string& path, int64_t invoices) {
    const auto start = bench::Clock::now();
    bench::QuietCout quiet;
    const BenchDataSummary s = generate_bench_database(path, invoices);
    std::cerr << fmt::format("generated {} invoices, {} line items in {:.2f} s\n", s.invoices, s.line_items,
                             bench::seconds_since(start));
    auto store = std::make_unique<DatabaseManager>(path);
    store->create_tables();
    return store;
}
