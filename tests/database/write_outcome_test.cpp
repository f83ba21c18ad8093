// What a write reports is what happened: a save whose answer was lost is neither reported failed when it
// was stored nor stored twice when it is sent again; a connection the server ended while it sat idle is
// made again without a failure; and on a server, writes lock only what they write.
#include "store_fixture.h"

#include "core/date.h"
#include "database/sql_dialect.h"

#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <thread>

using ::testing::EndsWith;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

namespace {

class WriteOutcomeTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        open_store();
        m_refs = seed_refs();
    }

    void lose_next_commit(driver::Fault fault) { ASSERT_TRUE(store().database().inject_fault(fault)); }

    int64_t revision_of(int64_t invoice_id) { return store().get_invoice_by_id(invoice_id)->revision; }

    // The server session of the store's own connection.
    int64_t backend_pid() {
        return std::get<int64_t>(
            store().execute_query("SELECT pg_backend_pid() AS pid").front().columns[0].second);
    }

    Refs m_refs;
};

#define SERVER_ONLY(why)                                                                                     \
    do {                                                                                                     \
        if (!on_server()) {                                                                                  \
            GTEST_SKIP() << "server only: " << (why);                                                        \
        }                                                                                                    \
    } while (false)

// The answer to a new invoice's COMMIT is lost and the server cannot be asked: the user is told the truth
// (not known), and the same save sent again finds the first one instead of storing a second invoice.
TEST_F(WriteOutcomeTest, NewInvoiceSentAgainWithItsKeyIsStoredOnce) {
    std::string taken;
    lose_next_commit(driver::Fault::CommitAnswerLostServerGone);
    const std::string error = error_of([&] {
        store().create_invoice(invoice_data("VN-0043", m_refs), {item(m_refs), item(m_refs)}, &taken,
                               "key-1");
    });
    EXPECT_THAT(error, EndsWith(driver::OUTCOME_UNKNOWN_TEXT));
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1);

    std::string again;
    const int64_t id = store().create_invoice(invoice_data("VN-0043", m_refs), {item(m_refs), item(m_refs)},
                                              &again, "key-1");
    EXPECT_EQ(again, "VN-0043");
    EXPECT_EQ(store().get_invoice_by_id(id)->invoice_number, "VN-0043");
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), 2);

    // Another piece of work has its own key: a second invoice under the next number.
    std::string next;
    store().create_invoice(invoice_data("VN-0043", m_refs), {item(m_refs)}, &next, "key-2");
    EXPECT_EQ(next, "VN-0044");
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 2);
}

// An edit, a status change and a delete whose answer was lost, sent again with the revision they read
// and their key: done once, reported done, and not taken for another user's change. Without the key the
// same attempt is refused as stale, which is what the key is for.
TEST_F(WriteOutcomeTest, ChangeSentAgainWithItsKeyIsNotTakenForAnotherUsers) {
    struct Case {
        const char* what;
        std::function<bool(int64_t id, int64_t revision, const std::string& key)> write;
    };
    const std::vector<Case> cases = {
        {"edit",
         [&](int64_t id, int64_t revision, const std::string& key) {
             InvoiceData changed = invoice_data("VN-0001", m_refs);
             changed.notes = "edited once";
             return store().update_invoice(id, changed, {item(m_refs)}, revision, key);
         }},
        {"status change",
         [&](int64_t id, int64_t revision, const std::string& key) {
             return store().update_invoice_status(id, "Sent", std::nullopt, revision, key);
         }},
        {"delete",
         [&](int64_t id, int64_t revision, const std::string& key) {
             return store().delete_invoice(id, revision, key);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t id = store().create_invoice(invoice_data("VN-0001", m_refs), {item(m_refs)});
        const int64_t read = revision_of(id);
        const std::string key = std::string("key-") + c.what;
        lose_next_commit(driver::Fault::CommitAnswerLostServerGone);
        EXPECT_THAT(error_of([&] { c.write(id, read, key); }), EndsWith(driver::OUTCOME_UNKNOWN_TEXT));
        const int64_t history = count("SELECT COUNT(*) FROM status_history");

        bool done = false;
        EXPECT_NO_THROW(done = c.write(id, read, key));
        EXPECT_TRUE(done);
        EXPECT_EQ(count("SELECT COUNT(*) FROM status_history"), history);
        if (std::string(c.what) != "delete") {
            EXPECT_EQ(revision_of(id), read + 1);
            EXPECT_THROW(c.write(id, read, key + " other"), StaleWrite);
            store().update_invoice_status(id, "Cancelled");
            store().delete_invoice(id);
        } else {
            EXPECT_FALSE(store().get_invoice_by_id(id));
        }
    }
}

// A payment and a bulk status change whose answer was lost, sent again with their key: recorded once, and
// the second attempt reports the first one's result, even where the first left the invoices as the same
// write made afresh would be refused over (a Paid invoice, revisions raised since they were read).
TEST_F(WriteOutcomeTest, PaymentAndBulkChangeSentAgainWithTheirKeyAreRecordedOnce) {
    const std::string today = core::to_iso(core::today());
    for (const double amount : {50.0, 112.5}) {
        SCOPED_TRACE(amount);
        const int64_t id = store().create_invoice(
            invoice_data(amount < 100.0 ? "VN-0001" : "VN-0002", m_refs), {item(m_refs)});
        ASSERT_TRUE(store().update_invoice_status(id, "Sent"));
        const int64_t read = revision_of(id);
        PaymentData paid;
        paid.payment_date = today;
        paid.amount = amount;
        const std::string key = "payment-" + std::to_string(id);
        lose_next_commit(driver::Fault::CommitAnswerLostServerGone);
        EXPECT_THAT(error_of([&] { store().record_payment(id, paid, read, key); }),
                    EndsWith(driver::OUTCOME_UNKNOWN_TEXT));
        ASSERT_EQ(store().get_payments(id).size(), 1U);
        const int64_t first = store().get_payments(id).front().id;

        int64_t again = 0;
        EXPECT_EQ(error_of([&] { again = store().record_payment(id, paid, read, key); }), "");
        EXPECT_EQ(again, first);
        EXPECT_EQ(store().get_payments(id).size(), 1U);
        // Another payment has its own key and is recorded as such.
        if (amount < 100.0) {
            paid.amount = 1.0;
            store().record_payment(id, paid, std::nullopt, key + " next");
            EXPECT_EQ(store().get_payments(id).size(), 2U);
        }
    }

    std::vector<InvoiceRevision> drafts;
    for (const char* number : {"VN-0010", "VN-0011"}) {
        const int64_t id = store().create_invoice(invoice_data(number, m_refs), {item(m_refs)});
        drafts.push_back({id, revision_of(id)});
    }
    // One of them changed since it was read: counted stale, by both attempts.
    ASSERT_TRUE(store().update_invoice_status(drafts[1].id, "Draft", std::string("checked")));
    lose_next_commit(driver::Fault::CommitAnswerLostServerGone);
    EXPECT_THAT(
        error_of([&] { store().bulk_update_invoice_status_as_read(drafts, "Cancelled", "batch", "bulk-1"); }),
        EndsWith(driver::OUTCOME_UNKNOWN_TEXT));
    const int64_t history = count("SELECT COUNT(*) FROM status_history");
    BulkStatusResult again;
    EXPECT_EQ(error_of([&] {
                  again = store().bulk_update_invoice_status_as_read(drafts, "Cancelled", "batch", "bulk-1");
              }),
              "");
    EXPECT_EQ(again.changed, 1);
    EXPECT_EQ(again.stale, 1);
    EXPECT_EQ(again.refused, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM status_history"), history);
    EXPECT_EQ(store().get_invoice_by_id(drafts[0].id)->status, std::optional<std::string>("Cancelled"));
}

// On a server the store asks, on a fresh connection, whether the transaction whose answer was lost
// committed, and reports that: the save's own success, or that nothing was saved. The next save works.
TEST_F(WriteOutcomeTest, LostCommitAnswerIsResolvedBeforeAnythingIsReported) {
    SERVER_ONLY("a file never loses the answer to a commit");
    struct Case {
        driver::Fault fault;
        bool stored;
    };
    for (const Case c :
         {Case{driver::Fault::CommitAnswerLost, true}, Case{driver::Fault::BrokenBeforeCommit, false}}) {
        SCOPED_TRACE(c.stored ? "committed" : "not committed");
        const int64_t before = count("SELECT COUNT(*) FROM invoices");
        lose_next_commit(c.fault);
        std::string taken;
        int64_t id = 0;
        const std::string error = error_of(
            [&] { id = store().create_invoice(invoice_data("VN-0001", m_refs), {item(m_refs)}, &taken); });
        if (c.stored) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(store().get_invoice_by_id(id)->invoice_number, taken);
        } else {
            EXPECT_THAT(error, HasSubstr("Lost the connection to the database server: "));
            EXPECT_THAT(error, EndsWith(driver::NOTHING_SAVED_TEXT));
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), before + (c.stored ? 1 : 0));
        EXPECT_NO_THROW(store().create_invoice(invoice_data("VN-0001", m_refs), {item(m_refs)}, &taken));
        EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), before + (c.stored ? 2 : 1));
    }
}

// The server ends the store's idle session (as a restart or a failover does): the next read, and the next
// save, work on a fresh connection instead of failing.
TEST_F(WriteOutcomeTest, FirstOperationAfterTheServerEndedTheSessionSucceeds) {
    SERVER_ONLY("a file has no session to lose");
    const int64_t id = store().create_invoice(invoice_data("VN-0001", m_refs), {item(m_refs)});
    const struct {
        const char* what;
        std::function<void()> operation;
    } cases[] = {
        {"read",
         [&] {
             EXPECT_EQ(store().get_invoice_by_id(id)->invoice_number, "VN-0001");
         }},
        {"save",
         [&] {
             EXPECT_TRUE(store().update_invoice_status(id, "Sent"));
         }},
        {"new invoice",
         [&] {
             std::string taken;
             store().create_invoice(invoice_data("VN-0001", m_refs), {item(m_refs)}, &taken);
             EXPECT_EQ(taken, "VN-0002");
         }},
    };
    driver::Database admin = raw();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t pid = backend_pid();
        driver::Statement end(admin, "SELECT pg_terminate_backend(?::integer)");
        end.bind(1, pid);
        ASSERT_TRUE(end.executeStep());
        // The server ends the session a moment after it is asked to.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(error_of(c.operation), "");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 2);
}

// On a server, a write in progress on one invoice (here held inside its transaction by a row another
// connection keeps) does not hold up writes of other invoices, nor a new invoice's number.
TEST_F(WriteOutcomeTest, WritersOfDifferentInvoicesDoNotWaitForEachOther) {
    SERVER_ONLY("a file has one writer at a time");
    const int64_t held = store().create_invoice(invoice_data("VN-0001", m_refs), {item(m_refs)});
    const int64_t other = store().create_invoice(invoice_data("VN-0002", m_refs), {item(m_refs)});
    const int64_t draft = store().create_invoice(invoice_data("VN-0003", m_refs), {item(m_refs)});

    driver::Database row_holder = raw();
    row_holder.exec("BEGIN");
    {
        driver::Statement lock(row_holder, "SELECT id FROM invoices WHERE id = ? FOR UPDATE");
        lock.bind(1, held);
        ASSERT_TRUE(lock.executeStep());
    }
    DatabaseManager first(m_path, DatabaseManager::Announce::Quiet);
    auto stuck = std::async(std::launch::async, [&] { return first.update_invoice_status(held, "Sent"); });
    ASSERT_EQ(stuck.wait_for(300ms), std::future_status::timeout);

    const struct {
        const char* what;
        std::function<void()> write;
    } cases[] = {
        {"edit",
         [&] {
             store().update_invoice(other, invoice_data("VN-0002", m_refs), {item(m_refs)});
         }},
        {"status",
         [&] {
             store().update_invoice_status(other, "Sent");
         }},
        {"new invoice",
         [&] {
             std::string taken;
             store().create_invoice(invoice_data("VN-0001", m_refs), {item(m_refs)}, &taken);
         }},
        {"delete",
         [&] {
             store().delete_invoice(draft);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(error_of(c.write), "");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    }
    row_holder.exec("COMMIT");
    EXPECT_TRUE(stuck.get());
    EXPECT_EQ(store().get_invoice_by_id(held)->status, std::optional<std::string>("Sent"));
}

} // namespace
