/*
 * Checks two store lookups against a real database: the lines already billed for given client and
 * day pairs, and the drafts created before a given day. Each test writes invoices through the
 * store, then compares what the lookup returns with the rows that should survive its filters. Two
 * tests also open the database directly, one to read SQLite's query plan and one to set creation
 * times.
 */
#include "store_fixture.h"

#include <SQLiteCpp/Database.h>

#include <algorithm>

class ChecksTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // store would still be opened and seeded.
        if (IsSkipped()) {
            return;
        }
        open_store();
        m_refs = seed_refs();
        m_other_client = store().create_client("Client Two");
    }

    int64_t invoice_with(const std::string& number, const std::string& status,
                         const std::vector<LineItemData>& lines) {
        return store().create_invoice(invoice_data(number, m_refs, status), lines);
    }

    Refs m_refs;
    int64_t m_other_client = 0;
};

// Lines of the asked clients and days on invoices that are not Cancelled, the invoice being edited left out.
TEST_F(ChecksTest, ClientDayLinesAnswerFromTheStore) {
    LineItemData correction = item(m_refs, "2024-03-05", 2.0);
    correction.is_correction = 1;
    // Same day as the lines above but another client, so a lookup that matched on the day alone
    // would return one line too many.
    LineItemData other_client = item(m_refs, "2024-03-05");
    other_client.client_id = m_other_client;
    invoice_with("VN-0001", "Sent", {item(m_refs, "2024-03-05", 1.5), correction, other_client});
    invoice_with("VN-0002", "Cancelled", {item(m_refs, "2024-03-05")});
    const int64_t edited =
        invoice_with("VN-0003", "Draft", {item(m_refs, "2024-03-05"), item(m_refs, "2024-03-06")});
    invoice_with("VN-0004", "Paid", {item(m_refs, "2024-03-06", 3.0)});

    // Of the lines for Client One, VN-0001 gives two on the 5th and VN-0004 one on the 6th;
    // VN-0002 drops out as Cancelled and VN-0003 as the edited invoice, which leaves three.
    const auto lines = store().get_client_day_lines(
        {{m_refs.client, "2024-03-05"}, {m_refs.client, "2024-03-05"}, {m_refs.client, "2024-03-06"}},
        edited);
    ASSERT_EQ(lines.size(), 3u); // the repeated pair answered once
    const std::string code = store().get_billing_code_by_id(m_refs.code)->code;
    EXPECT_EQ(lines[0].invoice_number, "VN-0001");
    EXPECT_EQ(lines[0].status, "Sent");
    EXPECT_EQ(lines[0].client_name, "Client One");
    EXPECT_EQ(lines[0].billing_code, code);
    EXPECT_EQ(lines[0].billing_code_id, m_refs.code);
    EXPECT_DOUBLE_EQ(lines[0].hours, 1.5);
    EXPECT_FALSE(lines[0].is_correction);
    EXPECT_EQ(lines[1].invoice_number, "VN-0001");
    EXPECT_TRUE(lines[1].is_correction);
    EXPECT_EQ(lines[2].invoice_number, "VN-0004");
    EXPECT_EQ(lines[2].service_date, "2024-03-06");

    // Without an invoice to leave out, the Draft's lines count too.
    EXPECT_EQ(store().get_client_day_lines({{m_refs.client, "2024-03-05"}}).size(), 3u);
    EXPECT_TRUE(store().get_client_day_lines({}).empty());
    // The other client has a line on the 5th only, so client and day must match as a pair.
    EXPECT_TRUE(store().get_client_day_lines({{m_other_client, "2024-03-06"}}).empty());
}

TEST_F(ChecksTest, ClientDayLookupUsesTheIndex) {
    SQLITE_ONLY("SQLite's query plan");
    auto db = raw();
    // EXPLAIN QUERY PLAN describes the search without running it, so the id and date need not
    // exist. The statement is written out here, so it must keep the same conditions as the lookup
    // it stands for.
    driver::Statement plan(db, "EXPLAIN QUERY PLAN SELECT id FROM invoice_items WHERE client_id = 1 AND "
                               "service_date = '2024-03-05'");
    std::string details;
    while (plan.executeStep()) {
        // Column 3 of each plan row holds the readable text that names the index used.
        details += plan.getColumn(3).getString() + "\n";
    }
    EXPECT_NE(details.find("idx_invoice_items_client_date"), std::string::npos) << details;
}

TEST_F(ChecksTest, DraftsCreatedBeforeADay) {
    const int64_t old_draft = invoice_with("VN-0001", "Draft", {item(m_refs)});
    const int64_t old_sent = invoice_with("VN-0002", "Sent", {item(m_refs)});
    const int64_t new_draft = invoice_with("VN-0003", "Draft", {item(m_refs)});
    auto db = raw();
    driver::Statement stamp(db, "UPDATE invoices SET created_at = ? WHERE id = ?");
    // The old draft falls one second before the limit and the new one exactly on it, so the limit
    // itself is excluded; the Sent invoice is old enough but has the wrong status.
    for (const auto& [id, at] :
         std::vector<std::pair<int64_t, std::string>>{{old_draft, "2026-11-30 23:59:59"},
                                                      {old_sent, "2026-11-01 08:00:00"},
                                                      {new_draft, "2026-12-01 00:00:00"}}) {
        stamp.bind(1, at);
        stamp.bind(2, id);
        stamp.exec();
        // A stepped statement must be reset before new values can be bound for the next row.
        stamp.reset();
    }
    const auto drafts = store().get_drafts_created_before("2026-12-01");
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].id, old_draft);
    EXPECT_EQ(drafts[0].invoice_number, "VN-0001");
    EXPECT_EQ(drafts[0].created_at, "2026-11-30 23:59:59");
}
