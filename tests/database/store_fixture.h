#pragma once

#include "core/errors.h"
#include "database/database_manager.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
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

// A fresh database file in a folder of its own for every test.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnaby-store-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_path = (m_dir / "varnaby.db").string();
    }

    void TearDown() override {
        m_store.reset();
        std::filesystem::remove_all(m_dir);
    }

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
    SQLite::Database raw() const { return SQLite::Database(m_path, SQLite::OPEN_READWRITE); }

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
};
