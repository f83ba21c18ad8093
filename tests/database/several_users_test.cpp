// Several computers on one database: each names its own user on what it writes, and invoice numbers are
// taken at save so that two savers never collide.
#include "store_fixture.h"

#include "database/sql_dialect.h"

#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <thread>

using ::testing::HasSubstr;

class SeveralUsersTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        open_store();
        m_refs = seed_refs();
        m_lee = store().create_user("Lee Park", "lee@example.org", "CM", 30.0);
    }

    // A second running copy of the program on the same database (another computer).
    std::unique_ptr<DatabaseManager> other_computer() {
        return std::make_unique<DatabaseManager>(m_path, DatabaseManager::Announce::Quiet);
    }

    std::vector<std::string> stored_numbers() {
        std::vector<std::string> numbers;
        for (const Invoice& invoice : store().get_invoices()) {
            numbers.push_back(invoice.invoice_number);
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    Refs m_refs;
    int64_t m_lee = 0;
};

// Both computers show the same preview; both save; the second is told its number.
TEST_F(SeveralUsersTest, TwoSaversWithOnePreviewGetDifferentNumbers) {
    store().create_invoice(invoice_data("VN-0041", m_refs), {item(m_refs)});
    auto other = other_computer();
    const std::string preview = "VN-00" + std::to_string(store().get_next_invoice_number());
    ASSERT_EQ(preview, "VN-0042");
    ASSERT_EQ(other->get_next_invoice_number(), 42);

    std::string first;
    std::string second;
    const int64_t a = store().create_invoice(invoice_data(preview, m_refs), {item(m_refs)}, &first);
    const int64_t b =
        other->create_invoice(invoice_data(preview, m_refs), {item(m_refs), item(m_refs)}, &second);
    EXPECT_EQ(first, "VN-0042");
    EXPECT_EQ(second, "VN-0043");
    EXPECT_EQ(store().get_invoice_by_id(a)->invoice_number, "VN-0042");
    EXPECT_EQ(store().get_invoice_by_id(b)->invoice_number, "VN-0043");
    EXPECT_EQ(store().get_invoice_by_id(b)->item_count, 2);
    EXPECT_EQ(stored_numbers(), (std::vector<std::string>{"VN-0041", "VN-0042", "VN-0043"}));
}

// The second saver arrives while the first one's transaction is still open: it waits for the lock and
// then takes the next number, instead of failing on a duplicate.
TEST_F(SeveralUsersTest, SaverWaitingForTheLockTakesTheNextNumber) {
    driver::Database holder = raw();
    for (const std::string& statement : driver::dialect::begin_write_sql(holder.engine())) {
        holder.exec(statement);
    }
    {
        driver::Statement insert(holder, "INSERT INTO invoices (invoice_number, user_id, billing_entity_id, "
                                         "billing_week_start, billing_week_end, status) "
                                         "VALUES ('VN-0001', ?, ?, '2024-03-03', '2024-03-09', 'Draft')");
        insert.bind(1, m_refs.user);
        insert.bind(2, m_refs.entity);
        insert.exec();
    }
    std::string taken;
    auto saving = std::async(std::launch::async, [&] {
        return store().create_invoice(invoice_data("VN-0001", m_refs), {item(m_refs)}, &taken);
    });
    EXPECT_EQ(saving.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    holder.exec("COMMIT");
    const int64_t id = saving.get();
    EXPECT_EQ(taken, "VN-0002");
    EXPECT_EQ(store().get_invoice_by_id(id)->invoice_number, "VN-0002");
    EXPECT_EQ(stored_numbers(), (std::vector<std::string>{"VN-0001", "VN-0002"}));
}

// Which number a save with a preview stores, by what is stored meanwhile; explicit numbers stay as given.
TEST_F(SeveralUsersTest, NumberTakenAtSaveByWhatIsStored) {
    struct Case {
        std::vector<std::string> stored;
        std::string preview;
        std::string taken;
    };
    const std::vector<Case> cases = {
        {{}, "VN-0001", "VN-0001"},                                // nobody saved meanwhile
        {{"VN-0001"}, "VN-0001", "VN-0002"},                       // the preview was taken
        {{"VN-0001", "VN-0002", "VN-0003"}, "VN-0001", "VN-0004"}, // several were
        {{"VN-0001", "VN-0050"}, "VN-0001", "VN-0051"},            // an import above the preview
        {{"VN-0007"}, "VN-0005", "VN-0005"},                       // the preview is still free
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preview + " after " + std::to_string(c.stored.size()));
        raw().exec("DELETE FROM invoice_item_copies");
        raw().exec("DELETE FROM invoice_items");
        raw().exec("DELETE FROM invoice_copies");
        raw().exec("DELETE FROM invoices");
        for (const auto& number : c.stored) {
            store().create_invoice(invoice_data(number, m_refs), {});
        }
        std::string taken;
        store().create_invoice(invoice_data(c.preview, m_refs), {item(m_refs)}, &taken);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), static_cast<int64_t>(c.stored.size() + 1));
    }
    // A number given by its caller (an import, a test) is stored as given, and a duplicate is refused.
    EXPECT_THAT(error_of([&] { store().create_invoice(invoice_data("VN-0005", m_refs), {}); }),
                HasSubstr("Failed to create invoice: "));
}

// Each computer's current user is recorded as the creator (and first changer) of what it saves.
TEST_F(SeveralUsersTest, InvoiceRecordsTheUserWhoCreatedIt) {
    auto other = other_computer();
    ASSERT_TRUE(other->set_current_user_id(m_lee));
    struct Case {
        const char* number;
        std::optional<int64_t> current; // on this computer; no value: none chosen
        std::optional<int64_t> recorded;
    };
    const std::vector<Case> cases = {
        {"VN-0001", std::nullopt, std::nullopt},
        {"VN-0002", m_refs.user, m_refs.user},
        {"VN-0003", 9999, std::nullopt}, // a user deleted on another computer meanwhile
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        if (c.current) {
            store().set_current_user_id(*c.current);
        } else {
            store().clear_current_user();
        }
        const Invoice stored =
            *store().get_invoice_by_id(store().create_invoice(invoice_data(c.number, m_refs), {}));
        EXPECT_EQ(stored.created_by_user_id, c.recorded);
        EXPECT_EQ(stored.changed_by_user_id, c.recorded);
    }
    const Invoice theirs =
        *store().get_invoice_by_id(other->create_invoice(invoice_data("VN-0004", m_refs), {}));
    EXPECT_EQ(theirs.created_by_user_id, m_lee);
    EXPECT_EQ(theirs.changed_by_user_id, m_lee);
}

// A status change and its note are kept with the name of the user of the computer that made it, for one
// invoice and for a bulk change alike.
TEST_F(SeveralUsersTest, StatusNotesNameTheUserWhoWroteThem) {
    auto other = other_computer();
    ASSERT_TRUE(store().set_current_user_id(m_refs.user));
    ASSERT_TRUE(other->set_current_user_id(m_lee));
    const int64_t a = store().create_invoice(invoice_data("VN-0001", m_refs), {item(m_refs)});
    const int64_t b = store().create_invoice(invoice_data("VN-0002", m_refs), {item(m_refs)});
    ASSERT_TRUE(store().update_invoice_status(a, "Sent", std::string("Mailed on Friday")));
    ASSERT_TRUE(other->update_invoice_status(a, "Cancelled", std::string("Payer closed")));
    EXPECT_EQ(other->bulk_update_invoice_status({b}, "Sent", std::string("Batch of Monday")), 1);

    const auto lines = [&](int64_t id) {
        std::vector<std::string> text;
        for (const StatusChange& c : store().get_status_history(id)) {
            text.push_back(c.to_status + " | " + c.note.value_or("-") + " | " + c.user_name.value_or("-"));
        }
        return text;
    };
    EXPECT_EQ(lines(a), (std::vector<std::string>{"Cancelled | Payer closed | Lee Park",
                                                  "Sent | Mailed on Friday | Dana Provider"}));
    EXPECT_EQ(lines(b), (std::vector<std::string>{"Sent | Batch of Monday | Lee Park"}));
    // The shared settings carry nobody's choice.
    EXPECT_EQ(store().get_setting("current_user_id"), std::nullopt);
}
