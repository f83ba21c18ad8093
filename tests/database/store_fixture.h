#pragma once

#include "core/clock.h"
#include "core/errors.h"
#include "database/database_manager.h"
#include "database/db_connection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>

// Collects what std::cout receives while it lives.
class CoutCapture {
public:
    CoutCapture() : m_old(std::cout.rdbuf(m_buffer.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(m_old); }
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;
    std::string text() const { return m_buffer.str(); }

private:
    std::ostringstream m_buffer;
    std::streambuf* m_old;
};

// The message of the StoreError that `fn` throws; empty when it throws none.
inline std::string error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const StoreError& e) {
        return e.what();
    }
    return "";
}

// Ids of one row of each kind of reference data, for invoices to point at.
struct Refs {
    int64_t user = 0;
    int64_t client = 0;
    int64_t code = 0;
    int64_t location = 0;
    int64_t entity = 0;
};

// The engine the store's cases run on: the SQLite file by default; a PostgreSQL server when
// VARNABY_TEST_ENGINE=postgresql, reached through libpq's own PG* variables (the test command sets them).
inline bool testing_on_server() {
    const char* engine = std::getenv("VARNABY_TEST_ENGINE");
    return engine != nullptr && std::string(engine) == "postgresql";
}

// Skips a case that is about the SQLite file itself when the cases run on a server.
#define SQLITE_ONLY(why)                                                                                     \
    do {                                                                                                     \
        if (on_server()) {                                                                                   \
            GTEST_SKIP() << "SQLite only: " << (why);                                                        \
        }                                                                                                    \
    } while (false)

// A fresh, empty database for every test: a file in a folder of its own, or on the server a schema of
// its own that the store's connection works in (search_path) and that is dropped afterwards.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnaby-store-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_path = (m_dir / "varnaby.db").string();
        if (!testing_on_server()) {
            return;
        }
        if (const char* why = sqlite_only()) {
            GTEST_SKIP() << "SQLite only: " << why;
        }
        try {
            m_admin = driver::open_postgresql("");
        } catch (const std::exception& e) {
            GTEST_SKIP() << "PostgreSQL is not available: " << e.what();
        }
        std::random_device random;
        m_schema = "varnaby_test_" + std::to_string(random()) + std::to_string(random());
        m_admin->exec("CREATE SCHEMA " + m_schema);
        m_path = "options='-c search_path=" + m_schema + "'";
    }

    void TearDown() override {
        m_store.reset();
        if (m_admin && !m_schema.empty()) {
            m_admin->exec("DROP SCHEMA " + m_schema + " CASCADE");
        }
        std::filesystem::remove_all(m_dir);
    }

    // Set by a fixture whose every case is about the SQLite file (its layouts, locks or backups).
    virtual const char* sqlite_only() const { return nullptr; }

    bool on_server() const { return !m_schema.empty(); }

    // Opens the store on the test's file and runs the schema step, as start-up does.
    DatabaseManager& open_store() {
        m_store.reset();
        m_store = std::make_unique<DatabaseManager>(m_path);
        m_store->create_tables();
        return *m_store;
    }

    void close_store() { m_store.reset(); }

    DatabaseManager& store() { return *m_store; }

    // A second connection: it sees only what the store has committed.
    driver::Database raw() const {
        auto db = on_server() ? driver::open_postgresql(m_path) : driver::open_sqlite(m_path, 5000);
        return std::move(*db);
    }

    int64_t count(const std::string& table_query) const { return raw().execAndGet(table_query).getInt64(); }

    Refs seed_refs() {
        Refs r;
        r.user = store().create_user("Dana Provider", "dana@example.org", "Professional", 40.0);
        r.client = store().create_client("Client One");
        r.code = store().get_billing_codes().front().id;
        r.location = store().create_location("Austin", "TX", 12.5);
        r.entity = store().create_billing_entity("Payer One");
        return r;
    }

    static InvoiceData invoice_data(const std::string& number, const Refs& r,
                                    const std::string& status = "Draft") {
        InvoiceData d;
        d.invoice_number = number;
        d.user_id = r.user;
        d.billing_entity_id = r.entity;
        d.billing_week_start = "2024-03-03";
        d.billing_week_end = "2024-03-09";
        d.subtotal = 100.0;
        d.out_of_area_total = 12.5;
        d.total_amount = 112.5;
        d.status = status;
        return d;
    }

    static LineItemData item(const Refs& r, const std::string& date = "2024-03-04", double hours = 1.0) {
        LineItemData i;
        i.client_id = r.client;
        i.billing_code_id = r.code;
        i.location_id = r.location;
        i.service_date = date;
        i.service_location = "Office";
        i.hours = hours;
        i.rate = 100.0;
        i.out_of_area_fee = 12.5;
        i.line_total = hours * 100.0;
        return i;
    }

    std::filesystem::path m_dir;
    std::string m_path;
    std::unique_ptr<DatabaseManager> m_store;
    std::unique_ptr<driver::Database> m_admin;
    std::string m_schema;
};

// A store whose clock reads 2024-04-15 at noon, with one row of each reference and its provider as the
// current user: where payments and due days are counted.
class ClockedStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        core::set_now_override([] { return core::LocalDateTime{2024, 4, 15, 12, 0, 0, 0}; });
        open_store();
        m_refs = seed_refs();
        store().set_current_user_id(m_refs.user);
    }
    void TearDown() override {
        core::set_now_override({});
        StoreTest::TearDown();
    }

    static PaymentData payment(double amount, const std::string& day = "2024-04-10",
                               const std::string& method = "Check") {
        PaymentData p;
        p.payment_date = day;
        p.amount = amount;
        p.method = method;
        p.reference = "1001";
        return p;
    }

    Refs m_refs;
};
