/*
 * Checks how an invoice open in the editor becomes an update and is saved. Items join the editor's
 * working list either from stored lines through EditorItem::from_stored or from drafts through
 * dialog_item, and build_invoice_update combines that list with the period, status and notes into
 * an InvoiceUpdate. Some tests look only at that result or at the InvoiceEditError text; others
 * pass an update to update_invoice and read the invoice back. Tests start from the records SetUp
 * makes, and stored_lists must be read after a test has added or withdrawn records of its own,
 * because line ids are checked against that snapshot.
 */
#include "store_fixture.h"

#include "database/invoice_edit.h"

#include <gmock/gmock.h>

#include <functional>

using ::testing::StartsWith;

namespace {

// The reason InvoiceEditError gives; empty when nothing is thrown.
std::string edit_error_of(const std::function<void()>& fn) {
    // Only InvoiceEditError becomes text. Another exception passes through to gtest and fails the
    // test, so an empty expected text stands for "accepted".
    try {
        fn();
    } catch (const InvoiceEditError& e) {
        return e.what();
    }
    return "";
}

} // namespace

class InvoiceEditTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // A skip in the base SetUp leaves only that function, so it has to be asked about again
        // here; otherwise a skipped test would still open the store and seed it.
        if (IsSkipped()) {
            return;
        }
        open_store();
        m_refs = seed_refs();
        m_second_client = store().create_client("Client Two");
        // A city without an out-of-area fee, to set beside Austin, whose lines carry 12.5 in these
        // tests.
        m_plain_city = store().create_location("Round Rock", "TX", 0.0);
    }

    // Every stored record, withdrawn ones included, as the editor reads them for saving.
    ReferenceLists stored_lists() {
        // The false arguments bring in the withdrawn records. A line may go on naming one of them,
        // so without these the "Gone Client" line below would be refused.
        return ReferenceLists{store().get_clients(false), store().get_billing_codes(false),
                              store().get_locations(false)};
    }

    // An item as the editor's dialog records it.
    template <typename Record, typename Key>
    static std::optional<int64_t> id_named(const std::vector<Record>& records, const std::string& text,
                                           Key key) {
        // The match is exact and the first record wins. "Client One " with its trailing space
        // finds nothing, and of two clients with one name the list's order decides which id is
        // recorded.
        for (const auto& r : records) {
            if (key(r) == text) {
                return r.id;
            }
        }
        return std::nullopt;
    }

    // The dialog records the ids of the records picked; a name that is no record's was typed and has none.
    EditorItem dialog_item(const std::string& client, const std::string& code, const std::string& city,
                           double hours, double rate, double fee) {
        core::LineItemDraft d;
        d.service_date = "2024-03-06";
        d.client_name = client;
        d.service_provided = "CM";
        d.billing_code = code;
        d.service_city = city;
        d.service_location_type = "Telehealth";
        d.hours = hours;
        d.rate = rate;
        // The plain product, not rounded here: 1.5 hours at 100.0 give 150.0.
        d.line_total = hours * rate;
        d.out_of_area_fee = fee;
        // The blanks around the notes make trimming visible: the built item holds "visit".
        d.service_notes = "  visit  ";
        d.client_id = id_named(store().get_clients(false), client, [](const Client& c) { return c.name; });
        d.billing_code_id =
            id_named(store().get_billing_codes(false), code, [](const BillingCode& c) { return c.code; });
        d.location_id =
            id_named(store().get_locations(false), city, [](const Location& l) { return l.city; });
        return EditorItem::from_draft(d);
    }

    static EditorFields fields(const std::string& start = "2024-03-03",
                               const std::string& end = "2024-03-09") {
        // The status differs from the "Draft" that invoice_data gives by default, and the notes
        // carry blanks and a line end, so a test can see that both came from the editor's fields.
        return EditorFields{start, end, "Sent", "  reviewed \n"};
    }

    // Read from the store so that the tests need not know which codes are there; front() needs at
    // least one.
    std::string first_code() { return store().get_billing_codes().front().code; }

    Refs m_refs;
    // Both ids stay 0 when the test is skipped, as SetUp then returns before creating the records.
    int64_t m_second_client = 0;
    int64_t m_plain_city = 0;
};

TEST_F(InvoiceEditTest, PeriodMustBeTwoRealDatesInOrder) {
    const Invoice current;
    struct Case {
        std::string start;
        std::string end;
        bool accepted;
    };
    // A single day is a period, and blanks around a date are forgiven. 30 February is refused
    // though 2024 is a leap year, and "2024-3-3" shows that month and day need two digits.
    const std::vector<Case> cases = {
        {"2024-03-03", "2024-03-09", true},
        {"2024-03-03", "2024-03-03", true},
        {" 2024-03-03", "2024-03-09 ", true},
        {"2024-03-10", "2024-03-09", false},
        {"2024-02-30", "2024-03-09", false},
        {"2024-03-03", "3/9/24", false},
        {"", "2024-03-09", false},
        {"2024-03-03", "", false},
        {"2024-3-3", "2024-03-09", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start + " / " + c.end);
        // With no items and empty reference lists the period is the only thing left to refuse, so
        // an accepted case must give an empty text.
        const std::string error =
            edit_error_of([&] { build_invoice_update(current, fields(c.start, c.end), {}, {}); });
        EXPECT_EQ(error, c.accepted
                             ? ""
                             : "Billing period dates must be valid dates (YYYY-MM-DD), start before end.");
    }
}

TEST_F(InvoiceEditTest, LinesNamingNoStoredRecordAreRefusedInWords) {
    const Invoice current;
    const std::string code = first_code();
    // A withdrawn client stays a record a line may name.
    const int64_t withdrawn = store().create_client("Gone Client");
    // An invoice line has to name the client before the delete below: being in use is what makes
    // delete_client withdraw the record and not remove it.
    store().create_invoice(invoice_data("VN-0001", m_refs), {[&] {
                               LineItemData i = item(m_refs);
                               i.client_id = withdrawn;
                               return i;
                           }()});
    ASSERT_TRUE(store().delete_client(withdrawn));
    // A client no invoice used is removed outright: a line picked before names an id that is gone.
    EditorItem removed = dialog_item("Brief Client", code, "Austin", 1, 10, 12.5);
    removed.draft.client_name = "James Whitfield";
    removed.draft.client_id = store().create_client("James Whitfield");
    ASSERT_TRUE(store().delete_client(*removed.draft.client_id));

    struct Case {
        EditorItem item;
        std::string error;
    };
    // In the second case the code and the city are both unknown and only the code is reported, so
    // the code is checked before the city. The trailing space in "Client One " shows that a line
    // without an id is not rescued by a similar name.
    const std::vector<Case> cases = {
        {dialog_item("Nobody", code, "Austin", 1, 10, 12.5), "The client 'Nobody' no longer exists."},
        {dialog_item("Client One", "ZZ999", "Nowhere", 1, 10, 0),
         "The billing code 'ZZ999' no longer exists."},
        {dialog_item("Client One", code, "Nowhere", 1, 10, 0), "The city 'Nowhere' no longer exists."},
        {dialog_item("Client One ", code, "Austin", 1, 10, 12.5),
         "The client 'Client One ' no longer exists."},
        {removed, "The client 'James Whitfield' no longer exists."},
        {dialog_item("Gone Client", code, "Austin", 1, 10, 12.5), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.draft.client_name + " / " + c.item.draft.billing_code + " / " +
                     c.item.draft.service_city);
        EXPECT_EQ(edit_error_of([&] { build_invoice_update(current, fields(), {c.item}, stored_lists()); }),
                  c.error);
    }
}

// The ids the dialog recorded are stored, whatever the names say: two clients may share one.
TEST_F(InvoiceEditTest, IdsAreKeptAndNamesNeverLookedUp) {
    // The client from SetUp has the same name, so only the id tells the two apart.
    const int64_t namesake = store().create_client("Client One", "second@one.org");
    EditorItem picked = dialog_item("Client One", first_code(), "Austin", 1, 10, 12.5);
    // The lookup has to give the first client here; if it gave the namesake already, replacing the
    // id below would prove nothing.
    ASSERT_EQ(picked.draft.client_id, m_refs.client);
    picked.draft.client_id = namesake;
    const InvoiceUpdate update = build_invoice_update(Invoice{}, fields(), {picked}, stored_lists());
    ASSERT_EQ(update.items.size(), 1u);
    EXPECT_EQ(update.items[0].client_id, namesake);
}

// Unchanged items go back exactly as read, even when their client has since been withdrawn; an edited item
// keeps its id and the correction flag of the line it replaces; totals and notes come from the editor.
TEST_F(InvoiceEditTest, BuildsTheUpdateFromTheWorkingList) {
    // Items are read back by service date, so the plain line of 4 March is line_items[0] and the
    // correction of 5 March is line_items[1].
    LineItemData plain = item(m_refs, "2024-03-04", 2.0);
    plain.service_provided = "Training";
    LineItemData correction = item(m_refs, "2024-03-05", 1.0);
    correction.is_correction = 1;
    correction.original_invoice = "VN-0003";
    correction.correction_reason = "Rate correction";
    const int64_t withdrawn = store().create_client("Gone Client");
    plain.client_id = withdrawn;
    const int64_t id = store().create_invoice(invoice_data("VN-0001", m_refs), {plain, correction});
    ASSERT_TRUE(store().delete_client(withdrawn));
    const Invoice current = *store().get_invoice_by_id(id);
    ASSERT_EQ(current.line_items.size(), 2u);

    std::vector<EditorItem> list;
    for (const auto& stored : current.line_items) {
        list.push_back(EditorItem::from_stored(stored));
    }
    EditorItem edited = dialog_item("Client Two", first_code(), "Round Rock", 3.0, 10.0, 0.0);
    // The draft holds no correction entries. The id alone ties it to the stored line, and through
    // that line the flag, the corrected invoice and the reason are taken from `current`.
    edited.draft.id = current.line_items[1].id;
    list[1] = edited;
    // This draft gets no id, which marks it as a line new to the invoice.
    list.push_back(dialog_item("Client One", first_code(), "Austin", 0.5, 30.0, 12.5));

    const InvoiceUpdate update = build_invoice_update(current, fields(), list, stored_lists());

    EXPECT_EQ(update.invoice.billing_entity_id, m_refs.entity);
    EXPECT_EQ(update.invoice.billing_week_start, "2024-03-03");
    EXPECT_EQ(update.invoice.billing_week_end, "2024-03-09");
    EXPECT_EQ(update.invoice.status, "Sent");
    EXPECT_EQ(update.invoice.notes, "reviewed");
    // The kept line gives 200.0, the edited one 3.0 x 10.0 and the new one 0.5 x 30.0, together
    // 245.0; the fees add 25.0, so the total is 270.0.
    EXPECT_DOUBLE_EQ(update.invoice.subtotal, 200.0 + 30.0 + 15.0);
    EXPECT_DOUBLE_EQ(update.invoice.out_of_area_total, 12.5 + 0.0 + 12.5);
    EXPECT_DOUBLE_EQ(update.invoice.total_amount, 245.0 + 25.0);
    ASSERT_EQ(update.items.size(), 3u);

    // Nothing of an unchanged line is worked out again: the withdrawn client, the place and the
    // total stay as they were read.
    const LineItemData& kept = update.items[0];
    EXPECT_EQ(kept.id, current.line_items[0].id);
    EXPECT_EQ(kept.client_id, withdrawn);
    EXPECT_EQ(kept.location_id, m_refs.location);
    EXPECT_EQ(kept.service_location, "Office");
    EXPECT_EQ(kept.service_provided, "Training");
    EXPECT_EQ(kept.line_total, 200.0);

    const LineItemData& changed = update.items[1];
    EXPECT_EQ(changed.id, current.line_items[1].id);
    EXPECT_EQ(changed.client_id, m_second_client);
    EXPECT_EQ(changed.location_id, m_plain_city);
    // Only these three correction fields come from the stored line; client, city, service, place,
    // hours and notes are the draft's.
    EXPECT_EQ(changed.is_correction, 1);
    EXPECT_EQ(changed.original_invoice, "VN-0003");
    EXPECT_EQ(changed.correction_reason, "Rate correction");
    EXPECT_EQ(changed.service_provided, "CM");
    EXPECT_EQ(changed.service_location, "Telehealth");
    EXPECT_EQ(changed.hours, 3.0);
    EXPECT_EQ(changed.notes, "visit");

    const LineItemData& added = update.items[2];
    EXPECT_FALSE(added.id);
    EXPECT_EQ(added.client_id, m_refs.client);
    EXPECT_EQ(added.is_correction, 0);
    EXPECT_FALSE(added.original_invoice);
    EXPECT_EQ(added.out_of_area_fee, 12.5);

    // Empty notes are stored as no value, on the invoice and on an item.
    EditorFields blank = fields();
    blank.notes = " \n\t ";
    EditorItem quiet = dialog_item("Client One", first_code(), "Austin", 1, 1, 0);
    quiet.draft.service_notes = "   ";
    // Built from the same `current` but never saved: the list holds neither of its two stored
    // lines, so saving it would remove both.
    const InvoiceUpdate empty_notes = build_invoice_update(current, blank, {quiet}, stored_lists());
    EXPECT_FALSE(empty_notes.invoice.notes);
    EXPECT_FALSE(empty_notes.items[0].notes);
}

TEST_F(InvoiceEditTest, TotalsSumTheWorkingList) {
    // An empty working list is summed to zero and not refused.
    EXPECT_DOUBLE_EQ(editor_totals({}).total_amount, 0.0);
    // The names are no records at all, since the totals need only amounts. 2 x 40 + 1 x 20 give
    // 100.0, and the fee of 15 counts once for its line, not once per hour.
    const auto totals =
        editor_totals({dialog_item("a", "b", "c", 2, 40, 15), dialog_item("a", "b", "c", 1, 20, 0)});
    EXPECT_DOUBLE_EQ(totals.subtotal, 100.0);
    EXPECT_DOUBLE_EQ(totals.out_of_area_total, 15.0);
    EXPECT_DOUBLE_EQ(totals.total_amount, 115.0);
}

// The store rewrites kept items in place, adds new ones and removes the rest, all or nothing.
TEST_F(InvoiceEditTest, UpdateKeepsTheIdsOfRewrittenItems) {
    const int64_t id = store().create_invoice(
        invoice_data("VN-0001", m_refs),
        {item(m_refs, "2024-03-04"), item(m_refs, "2024-03-05"), item(m_refs, "2024-03-06")});
    // Made after the first invoice, so its item has a higher id than the three above. That id
    // serves below as a lower bound for new ids and as an id that belongs elsewhere.
    const int64_t other =
        store().create_invoice(invoice_data("VN-0002", m_refs), {item(m_refs, "2024-03-07")});
    const Invoice before = *store().get_invoice_by_id(id);
    const int64_t foreign_item = store().get_invoice_by_id(other)->line_items[0].id;
    // A stamp that no newly inserted row would get: a kept line that was deleted and inserted
    // again would lose it.
    raw().exec("UPDATE invoice_items SET created_at = '2024-03-04 10:00:00'");

    LineItemData first = item(m_refs, "2024-03-04", 4.0);
    first.id = before.line_items[0].id;
    LineItemData third = item(m_refs, "2024-03-06");
    third.id = before.line_items[2].id;
    const LineItemData added = item(m_refs, "2024-03-08", 2.0);
    {
        CoutCapture out;
        // The line of 5 March is left out and must disappear. The others are passed latest first,
        // yet they read back by date as 4, 6 and 8 March.
        ASSERT_TRUE(store().update_invoice(id, invoice_data("VN-0001", m_refs), {added, third, first}));
    }

    const Invoice after = *store().get_invoice_by_id(id);
    ASSERT_EQ(after.line_items.size(), 3u);
    EXPECT_EQ(after.line_items[0].id, before.line_items[0].id);
    EXPECT_EQ(after.line_items[0].hours, 4.0);
    EXPECT_EQ(after.line_items[0].created_at, "2024-03-04 10:00:00");
    EXPECT_EQ(after.line_items[1].id, before.line_items[2].id);
    // The new line must take an unused id, not that of the line just removed.
    EXPECT_GT(after.line_items[2].id, foreign_item);
    EXPECT_EQ(after.line_items[2].service_date, "2024-03-08");
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM invoice_items WHERE id = " + std::to_string(before.line_items[1].id)), 0);

    // An id of another invoice's item, or one id twice, is refused and nothing changes.
    LineItemData stolen = item(m_refs, "2024-03-09");
    stolen.id = foreign_item;
    LineItemData twice = first;
    CoutCapture out;
    // "Paid" marks the refused updates: if the invoice row were kept although an item was refused,
    // this status would show below.
    InvoiceData changed = invoice_data("VN-0001", m_refs, "Paid");
    EXPECT_EQ(error_of([&] {
                  // The acceptable line stands first, so a line written before the refusal and not
                  // undone would appear as a fourth item.
                  store().update_invoice(id, changed, {added, stolen});
              }),
              "Failed to update invoice: line item " + std::to_string(foreign_item) +
                  " is not an item of invoice " + std::to_string(id));
    EXPECT_EQ(error_of([&] {
                  store().update_invoice(id, changed, {first, twice});
              }),
              "Failed to update invoice: line item " + std::to_string(first.id.value()) + " is listed twice");
    const Invoice unchanged = *store().get_invoice_by_id(id);
    EXPECT_EQ(unchanged.status, "Draft");
    ASSERT_EQ(unchanged.line_items.size(), 3u);
    EXPECT_EQ(unchanged.line_items[2].id, after.line_items[2].id);
    EXPECT_EQ(store().get_invoice_by_id(other)->line_items.at(0).service_date, "2024-03-07");
}

// The whole save as the editor makes it: what is read back is what the editor held.
TEST_F(InvoiceEditTest, EditedInvoiceReadsBackFromTheStore) {
    LineItemData correction = item(m_refs, "2024-03-05", 1.0);
    correction.is_correction = 1;
    correction.original_invoice = "VN-0003";
    correction.correction_reason = "Hours correction";
    const int64_t id = store().create_invoice(invoice_data("VN-0001", m_refs),
                                              {item(m_refs, "2024-03-04", 2.0), correction});
    const Invoice current = *store().get_invoice_by_id(id);

    std::vector<EditorItem> list = {EditorItem::from_stored(current.line_items[0]),
                                    EditorItem::from_stored(current.line_items[1])};
    EditorItem edited = dialog_item("Client Two", first_code(), "Austin", 1.5, 100.0, 12.5);
    edited.draft.id = current.line_items[1].id;
    list[1] = edited;
    // A rate of 0.0 must read back as 0.0 and not as no value. Both dialog lines are dated 6
    // March, so the checks below also need lines of one date to keep the older id first.
    list.push_back(dialog_item("Client One", first_code(), "Round Rock", 1.0, 0.0, 0.0));

    // The new period starts after the dates of the lines, and neither the builder nor the store
    // refuses that.
    const InvoiceUpdate update =
        build_invoice_update(current, fields("2024-03-10", "2024-03-16"), list, stored_lists());
    {
        CoutCapture out;
        ASSERT_TRUE(store().update_invoice(id, update.invoice, update.items));
    }

    const Invoice saved = *store().get_invoice_by_id(id);
    EXPECT_EQ(saved.billing_week_start, "2024-03-10");
    EXPECT_EQ(saved.billing_week_end, "2024-03-16");
    EXPECT_EQ(saved.status, "Sent");
    EXPECT_EQ(saved.notes, "reviewed");
    // 2.0 x 100.0 for the kept line and 1.5 x 100.0 for the edited one make 350.0; the fees 12.5 +
    // 12.5 + 0.0 bring the total to 375.0.
    EXPECT_DOUBLE_EQ(*saved.subtotal, 200.0 + 150.0);
    EXPECT_DOUBLE_EQ(*saved.out_of_area_total, 25.0);
    EXPECT_DOUBLE_EQ(*saved.total_amount, 375.0);
    ASSERT_EQ(saved.line_items.size(), 3u);
    EXPECT_EQ(saved.line_items[0].id, current.line_items[0].id);
    EXPECT_EQ(saved.line_items[1].id, current.line_items[1].id);
    EXPECT_EQ(saved.line_items[1].client_name, "Client Two");
    EXPECT_EQ(saved.line_items[1].is_correction, 1);
    EXPECT_EQ(saved.line_items[1].original_invoice, "VN-0003");
    EXPECT_EQ(saved.line_items[1].correction_reason, "Hours correction");
    EXPECT_EQ(saved.line_items[1].service_provided, "CM");
    EXPECT_EQ(saved.line_items[1].service_location, "Telehealth");
    EXPECT_EQ(saved.line_items[1].line_total, 150.0);
    EXPECT_EQ(saved.line_items[2].service_city, "Round Rock");
    EXPECT_EQ(saved.line_items[2].rate, 0.0);

    // A status the store does not know is refused with its reason, and nothing changes.
    EditorFields odd = fields();
    odd.status = "Overdue";
    // Building accepts the unknown status; it is the table's constraint that refuses it. The empty
    // list would remove all three items, so their count afterwards shows that the whole update was
    // undone.
    const InvoiceUpdate refused = build_invoice_update(saved, odd, {}, stored_lists());
    CoutCapture out;
    EXPECT_THAT(error_of([&] { store().update_invoice(id, refused.invoice, refused.items); }),
                StartsWith("Failed to update invoice: CHECK constraint failed"));
    EXPECT_EQ(store().get_invoice_by_id(id)->line_items.size(), 3u);
    EXPECT_EQ(store().get_invoice_by_id(id)->status, "Sent");
}

// The editor falls back to the list's record, which has no items, when the invoice cannot be read again;
// saving that would wipe the stored items.
TEST_F(InvoiceEditTest, ARecordWhoseItemsWereNotReadIsNotSaved) {
    store().create_invoice(invoice_data("VN-0001", m_refs), {item(m_refs), item(m_refs)});
    const Invoice listed = store().get_invoices().at(0);
    // The list's record counts 2 items while it carries none, and that difference is what can be
    // noticed. `saved` in the test before had its items read, so there an empty list was accepted
    // as the user's wish to remove them.
    ASSERT_EQ(listed.item_count, 2);
    EXPECT_EQ(edit_error_of([&] { build_invoice_update(listed, fields(), {}, stored_lists()); }),
              "The line items of invoice VN-0001 could not be read, so saving would remove them. Close the "
              "editor and open the invoice again.");
}
