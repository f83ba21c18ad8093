#include "database/change_feed.h"
#include "store_fixture.h"

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Two copies of the program on one database: the store under test (with its feed) and another copy's
// store that writes beside it.
class ChangeFeedTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        open_store();
        m_refs = seed_refs();
        m_other = std::make_unique<DatabaseManager>(m_path, DatabaseManager::Announce::Quiet);
        m_feed = std::make_unique<ChangeFeed>(store());
    }
    void TearDown() override {
        m_feed.reset();
        m_other.reset();
        StoreTest::TearDown();
    }

    // What the feed reports once something has arrived; a server's note comes a moment after the commit,
    // so the feed is asked until it reports or ten seconds have passed.
    StoreChanges wait_for_changes() {
        StoreChanges changes;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!changes.any() && std::chrono::steady_clock::now() < until) {
            changes = m_feed->poll();
            if (!changes.any()) {
                std::this_thread::sleep_for(20ms);
            }
        }
        return changes;
    }

    // Everything the feed reports until `done` holds for the sum, and a moment more for anything that
    // should not be there; gives up after ten seconds.
    StoreChanges collect_until(const std::function<bool(const StoreChanges&)>& done) {
        StoreChanges all;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!done(all) && std::chrono::steady_clock::now() < until) {
            all.add(m_feed->poll());
            std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(100ms);
        all.add(m_feed->poll());
        return all;
    }

    // Each invoice bills a day of its own, so that sending it never meets another's service.
    int64_t other_invoice(const std::string& number, int lines = 1) {
        const std::string day = "2024-03-0" + std::to_string(++m_days);
        return m_other->create_invoice(invoice_data(number, m_refs),
                                       std::vector<LineItemData>(lines, item(m_refs, day)));
    }
    int m_days = 0;

    Refs m_refs;
    std::unique_ptr<DatabaseManager> m_other;
    std::unique_ptr<ChangeFeed> m_feed;
};

TEST_F(ChangeFeedTest, NothingIsReportedBeforeAnyoneWrites) {
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(m_feed->poll().any());
}

TEST_F(ChangeFeedTest, AnotherCopysCommitIsReportedOnce) {
    other_invoice("VN-7", 20);
    const StoreChanges changes = wait_for_changes();
    ASSERT_TRUE(changes.any());
    ASSERT_TRUE(changes.touches(ChangeArea::Invoices));
    if (on_server()) {
        // One invoice with twenty lines is one invoice changed, and nothing else was written.
        EXPECT_EQ(changes.areas, (std::map<ChangeArea, int64_t>{{ChangeArea::Invoices, 1}}));
        EXPECT_FALSE(changes.unknown);
    } else {
        EXPECT_TRUE(changes.unknown);
    }
    EXPECT_FALSE(m_feed->poll().any());
}

TEST_F(ChangeFeedTest, OwnWritesAreNotReported) {
    const int64_t own = store().create_invoice(invoice_data("VN-1", m_refs), {item(m_refs)});
    store().update_invoice_status(own, "Sent");
    store().create_client("Own Client");
    // The other copy's write comes after the own ones: once it has arrived, the own would have too.
    m_other->create_location("Dallas");
    const StoreChanges changes = wait_for_changes();
    ASSERT_TRUE(changes.any());
    if (on_server()) {
        EXPECT_EQ(changes.areas, (std::map<ChangeArea, int64_t>{{ChangeArea::Locations, 1}}));
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(m_feed->poll().any());
}

TEST_F(ChangeFeedTest, ServerNotesCountRecordsNotStatements) {
    if (!on_server()) {
        GTEST_SKIP() << "a shared file tells only that something was committed";
    }
    const int64_t a = other_invoice("VN-1", 3);
    const int64_t b = other_invoice("VN-2", 3);
    const int64_t c = other_invoice("VN-3", 3);
    EXPECT_EQ(collect_until([](const StoreChanges& s) {
                  return s.areas.count(ChangeArea::Invoices) > 0 && s.areas.at(ChangeArea::Invoices) >= 3;
              }).areas,
              (std::map<ChangeArea, int64_t>{{ChangeArea::Invoices, 3}}));
    struct Case {
        const char* what;
        std::function<void()> write;
        std::map<ChangeArea, int64_t> expected;
    };
    const Case cases[] = {
        // Each status change writes the invoice, its history and (to Sent) its sent stamp.
        {"bulk status of three",
         [&] {
             m_other->bulk_update_invoice_status({a, b, c}, "Sent");
         },
         {{ChangeArea::Invoices, 3}}},
        {"paid with a payment",
         [&] { m_other->update_invoice_status(a, "Paid"); },
         {{ChangeArea::Invoices, 1}}},
        {"a client added", [&] { m_other->create_client("Client Two"); }, {{ChangeArea::Clients, 1}}},
        {"a payer changed",
         [&] { m_other->update_billing_entity(m_refs.entity, "Payer Renamed"); },
         {{ChangeArea::BillingEntities, 1}}},
        {"a setting", [&] { m_other->set_setting("company_name", "Practice"); }, {{ChangeArea::Settings, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.write();
        const auto area = c.expected.begin()->first;
        const int64_t wanted = c.expected.begin()->second;
        EXPECT_EQ(collect_until([&](const StoreChanges& s) {
                      return s.areas.count(area) > 0 && s.areas.at(area) >= wanted;
                  }).areas,
                  c.expected);
    }
}

TEST_F(ChangeFeedTest, RolledBackWriteIsNotReported) {
    // The second line breaks a rule of the table, inside the insert's transaction: nothing is committed.
    LineItemData orphan = item(m_refs);
    orphan.service_location = "Moon";
    EXPECT_THROW(m_other->create_invoice(invoice_data("VN-9", m_refs), {item(m_refs), orphan}), StoreError);
    m_other->create_location("Dallas");
    const StoreChanges changes = wait_for_changes();
    ASSERT_TRUE(changes.any());
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 0);
    if (on_server()) {
        EXPECT_EQ(changes.areas, (std::map<ChangeArea, int64_t>{{ChangeArea::Locations, 1}}));
    }
}

TEST(ChangeAreaNames, EveryNoteNameHasItsArea) {
    const std::pair<const char*, std::optional<ChangeArea>> cases[] = {
        {"invoices", ChangeArea::Invoices},
        {"clients", ChangeArea::Clients},
        {"billing_codes", ChangeArea::BillingCodes},
        {"locations", ChangeArea::Locations},
        {"billing_entities", ChangeArea::BillingEntities},
        {"users", ChangeArea::Users},
        {"settings", ChangeArea::Settings},
        {"invoice_items", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, area] : cases) {
        EXPECT_EQ(change_area(name), area) << name;
    }
}

} // namespace
