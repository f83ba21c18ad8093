#include "database/sql_dialect.h"
#include "database/sql_support.h"
#include "store_fixture.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A second running copy of the program: holds the write lock of the same file for a while; on a server,
// where writes lock only what they write, the number lock and the lock of invoice `invoice_id`.
class OtherCopy {
public:
    OtherCopy(const std::string& path, std::chrono::milliseconds hold, int64_t invoice_id) {
        m_db = testing_on_server() ? driver::open_postgresql(path) : driver::open_sqlite(path, 5000);
        for (const std::string& statement : driver::dialect::begin_write_sql(m_db->engine())) {
            m_db->exec(statement);
        }
        if (m_db->is_server()) {
            driver::Statement lock(*m_db, driver::dialect::try_invoice_lock_sql());
            lock.bind(1, invoice_id);
            EXPECT_TRUE(lock.executeStep() && lock.getColumn(0).getInt64() == 1);
        }
        m_db->exec("UPDATE settings SET value = value");
        m_thread = std::thread([this, hold] {
            const auto until = std::chrono::steady_clock::now() + hold;
            while (!m_stop && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(5ms);
            }
            m_db->exec("COMMIT");
        });
    }
    ~OtherCopy() {
        m_stop = true;
        m_thread.join();
    }
    OtherCopy(const OtherCopy&) = delete;
    OtherCopy& operator=(const OtherCopy&) = delete;

private:
    std::unique_ptr<driver::Database> m_db;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class BusyWaitTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        open_store();
        m_refs = seed_refs();
        m_invoice = store().create_invoice(invoice_data("VN-1", m_refs), {item(m_refs)});
        store().set_busy_notice([this](bool waiting) { m_notices.push_back(waiting); });
    }

    Refs m_refs;
    int64_t m_invoice = 0;
    std::vector<bool> m_notices;
};

// A save the user asked for outlasts a lock held longer than any background read would wait, and says
// meanwhile that it is waiting.
TEST_F(BusyWaitTest, SaveWaitsLongerThanAReadAndSaysSo) {
    ASSERT_GT(DatabaseManager::SAVE_WAIT_MS, DatabaseManager::READ_WAIT_MS);
    const auto hold = std::chrono::milliseconds(DatabaseManager::READ_WAIT_MS) + 800ms;
    {
        OtherCopy other(m_path, hold, m_invoice);
        // A read meets no lock it must wait for: the other copy has not begun to commit.
        EXPECT_EQ(store().count_invoices(), 1);
        const auto started = std::chrono::steady_clock::now();
        InvoiceData changed = invoice_data("VN-1", m_refs);
        changed.notes = "saved after the wait";
        EXPECT_TRUE(store().update_invoice(m_invoice, changed, {item(m_refs, "2024-03-05")}));
        EXPECT_GE(std::chrono::steady_clock::now() - started, hold - 200ms);
    }
    EXPECT_EQ(m_notices, (std::vector<bool>{true, false}));
    EXPECT_EQ(store().get_invoice_by_id(m_invoice)->notes,
              std::optional<std::string>("saved after the wait"));
}

TEST_F(BusyWaitTest, SaveThatWaitsInVainSaysNothingWasSaved) {
    store().set_save_wait_ms(600);
    const struct {
        const char* what;
        std::function<void()> save;
    } saves[] = {
        {"new invoice",
         [&] {
             std::string taken;
             store().create_invoice(invoice_data("VN-2", m_refs), {item(m_refs)}, &taken);
         }},
        {"edited invoice",
         [&] {
             store().update_invoice(m_invoice, invoice_data("VN-1", m_refs), {item(m_refs), item(m_refs)});
         }},
        {"deleted invoice",
         [&] {
             store().delete_invoice(m_invoice);
         }},
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.what);
        m_notices.clear();
        {
            OtherCopy other(m_path, 60s, m_invoice);
            EXPECT_EQ(error_of(save.save), sql::BUSY_SAVE_TEXT);
        }
        EXPECT_EQ(m_notices, (std::vector<bool>{true, false}));
        EXPECT_EQ(store().count_invoices(), 1);
        EXPECT_EQ(store().get_invoice_by_id(m_invoice)->item_count, 1);
    }
    // A lock that lasts a moment is waited out without a word.
    m_notices.clear();
    {
        OtherCopy other(m_path, 50ms, m_invoice);
        store().create_invoice(invoice_data("VN-3", m_refs), {item(m_refs)});
    }
    EXPECT_TRUE(m_notices.empty());
    EXPECT_EQ(store().count_invoices(), 2);
}

} // namespace
