/*
 * Checks that a write naming the revision its caller read goes through only while the record still
 * stands at that revision, using two stores on one database. The usual path is to make a record,
 * read its revision, let the second store change it, then try the late write through the first.
 * Settings work differently: each change carries the value that was read, and that value is
 * compared instead of a revision. The fixture opens and seeds the first store before the second
 * one connects. The zone override is global, so both the fixture and the plain clock test clear it
 * when they finish.
 */
#include "store_fixture.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/invoice_display.h"

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Every column of one row as text, to tell whether a refused write left it exactly as it was.
std::string row_text(DatabaseManager& store, const std::string& query, int64_t id) {
    // The query takes the id as its one parameter and may return several rows, one line of text
    // each. Queries that can return more than one row need an ORDER BY, or two equal states could
    // give different texts.
    std::string text;
    for (const Row& row : store.execute_query(query, {SqlValue(id)})) {
        for (const auto& [name, value] : row.columns) {
            text += name + "=";
            if (const auto* number = std::get_if<int64_t>(&value)) {
                text += std::to_string(*number);
            } else if (const auto* real = std::get_if<double>(&value)) {
                // std::to_string writes six decimals, so 10.0 reads 10.000000 and a difference
                // smaller than that does not show in the comparison.
                text += std::to_string(*real);
            } else if (const auto* words = std::get_if<std::string>(&value)) {
                // An empty string prints as '' and a missing value as NULL, so a write that turns
                // one into the other is noticed.
                text += words->empty() ? "''" : *words;
            } else {
                text += "NULL";
            }
            text += ';';
        }
        text += '\n';
    }
    return text;
}

} // namespace

// Two copies of the program on one database: the store under test and `other`, a second store on the same
// file or server schema that changes records behind its back.
class RevisionTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // A skip in the base class ends only its own SetUp, so it has to be asked for here.
        // Returning early leaves m_other null.
        if (IsSkipped()) {
            return;
        }
        open_store();
        m_refs = seed_refs();
        // The second store never calls create_tables() itself; it relies on the first store having
        // opened and seeded the database.
        m_other = std::make_unique<DatabaseManager>(m_path, DatabaseManager::Announce::Quiet);
        // The times of the refusal's text are the practice's clock: pinned to UTC here.
        core::set_zone_override([](long long) { return 0LL; });
    }

    void TearDown() override {
        // The override outlives the test object unless it is cleared, and would shift times in
        // later tests. This also runs after a skipped SetUp, where clearing it and resetting a
        // null m_other do no harm.
        core::set_zone_override({});
        m_other.reset();
        StoreTest::TearDown();
    }

    // Valid only once SetUp has run to its end, since it dereferences m_other without a check.
    DatabaseManager& other() { return *m_other; }

    // Saves an invoice with a single default item through the store under test and returns its id.
    // Tests that make several in a row either use different numbers or delete the earlier invoice
    // first.
    int64_t new_invoice(const std::string& number, const std::string& status = "Draft") {
        return store().create_invoice(invoice_data(number, m_refs, status), {item(m_refs)});
    }

    // Reads the column by SQL rather than through the record types, so it can also serve to check
    // the revision those types carry. The table name is joined into the text because a name cannot
    // be bound as a parameter. A missing row fails the test and gives 0 instead of stopping it.
    int64_t revision_of(const std::string& table, int64_t id) {
        const auto rows = store().execute_query("SELECT revision FROM " + table + " WHERE id = ?", {id});
        EXPECT_EQ(rows.size(), 1U);
        return rows.empty() ? 0 : std::get<int64_t>(*rows.front().get("revision"));
    }

    // The refusal of an invoice written by the user named `who` (no value: none chosen) on `other`.
    std::string invoice_refusal(int64_t invoice_id, const std::string& number, const std::string& who) {
        // The expected time is whatever updated_at holds now, so call this after the other copy's
        // write and before any later write that succeeds. The invoice must exist and have an
        // updated_at. With the zone pinned to UTC, a stored 2025-06-01 14:05:09 is expected as
        // "14:05 on June 01, 2025".
        const auto rows = store().execute_query("SELECT updated_at FROM invoices WHERE id = ?", {invoice_id});
        const std::string when = std::get<std::string>(*rows.front().get("updated_at"));
        return "Invoice " + number + " was changed by " + who + " at " + core::change_time_text(when) +
               " since you opened it. Reload it and apply your change again.";
    }

    Refs m_refs;
    std::unique_ptr<DatabaseManager> m_other;
};

// Each write given the revision it read is refused once another copy has written the record since: the
// error is a StaleWrite with the user's text, and the record (and an invoice's items and history) stay
// exactly as the other copy left them.
TEST_F(RevisionTest, WritesAgainstAnOlderRevisionAreRefusedAndChangeNothing) {
    // For each case the loop below calls make, then write with the old revision, then refusal,
    // then write again with the current revision. So write has to be repeatable after a refusal,
    // and a delete really removes its record on the second call.
    struct Case {
        const char* name;
        const char* table;
        // Makes the record; returns its id.
        std::function<int64_t()> make;
        // The write the user meant, with the revision read before the other copy's change.
        std::function<void(int64_t id, int64_t revision)> write;
        // The text of the refusal, once the other copy has changed the record.
        std::function<std::string(int64_t id)> refusal;
    };
    // The second store acts as this user, whose name the refusal of an invoice must then give.
    const int64_t colleague = store().create_user("Casey Colleague", "casey@example.org", "Professional", 30);
    const auto invoice_change = [this](int64_t id) {
        return invoice_refusal(id, "VN-0042", "Casey Colleague");
    };
    const std::vector<Case> cases = {
        {"editor save", "invoices", [this] { return new_invoice("VN-0042"); },
         [this](int64_t id, int64_t revision) {
             // The number stays the same while the notes and the item list are the caller's own,
             // so a save that got through even in part would show in the invoice's row or in its
             // items.
             InvoiceData data = invoice_data("VN-0042", m_refs);
             data.notes = "mine";
             store().update_invoice(id, data, {item(m_refs, "2024-03-05", 2.0)}, revision);
         },
         invoice_change},
        {"status change", "invoices", [this] { return new_invoice("VN-0042"); },
         [this](int64_t id, int64_t revision) {
             // The note matters here: a status change that was refused too late could leave it
             // behind as a history row, which the comparison of status_history would catch.
             store().update_invoice_status(id, "Sent", std::string("sending"), revision);
         },
         invoice_change},
        {"invoice delete", "invoices", [this] { return new_invoice("VN-0042"); },
         [this](int64_t id, int64_t revision) { store().delete_invoice(id, revision); }, invoice_change},
        {"client edit", "clients", [this] { return store().create_client("Jamie Client"); },
         [this](int64_t id, int64_t revision) {
             store().update_client(id, "Jamie Renamed", "", "", "", "", "", revision);
         },
         [](int64_t) {
             // The refusal names the client as stored, 'Jamie Client', and not by the name the
             // refused write carried, 'Jamie Renamed'.
             return std::string("Client 'Jamie Client' was changed by another user since you opened it. "
                                "Reload and try again.");
         }},
        {"client delete", "clients", [this] { return store().create_client("Jo Client"); },
         [this](int64_t id, int64_t revision) { store().delete_client(id, revision); },
         [](int64_t) {
             return std::string("Client 'Jo Client' was changed by another user since you opened it. "
                                "Reload and try again.");
         }},
        {"billing code edit", "billing_codes",
         [this] { return store().create_billing_code("Z100", "Zeta", 10.0, "Other"); },
         [this](int64_t id, int64_t revision) {
             store().update_billing_code(id, "Z100", "Mine", 11.0, "Other", revision);
         },
         [](int64_t) {
             return std::string("Billing Code 'Z100' was changed by another user since you opened it. "
                                "Reload and try again.");
         }},
        {"billing code delete", "billing_codes",
         [this] { return store().create_billing_code("Z200", "Zeta", 10.0, "Other"); },
         [this](int64_t id, int64_t revision) { store().delete_billing_code(id, revision); },
         [](int64_t) {
             return std::string("Billing Code 'Z200' was changed by another user since you opened it. "
                                "Reload and try again.");
         }},
        {"location edit", "locations", [this] { return store().create_location("Waco", "TX", 5.0); },
         [this](int64_t id, int64_t revision) { store().update_location(id, "Waco", "TX", 7.0, revision); },
         [](int64_t) {
             return std::string("Location 'Waco' was changed by another user since you opened it. "
                                "Reload and try again.");
         }},
        {"location delete", "locations", [this] { return store().create_location("Temple", "TX", 5.0); },
         [this](int64_t id, int64_t revision) { store().delete_location(id, revision); },
         [](int64_t) {
             return std::string("Location 'Temple' was changed by another user since you opened it. "
                                "Reload and try again.");
         }},
        {"payer edit", "billing_entities", [this] { return store().create_billing_entity("Payer Two"); },
         [this](int64_t id, int64_t revision) {
             store().update_billing_entity(id, "Payer Two", "Me", "", "", "", "", "Net 15", revision);
         },
         [](int64_t) {
             return std::string("Billing Entity 'Payer Two' was changed by another user since you opened "
                                "it. Reload and try again.");
         }},
        {"payer delete", "billing_entities", [this] { return store().create_billing_entity("Payer Three"); },
         [this](int64_t id, int64_t revision) { store().delete_billing_entity(id, revision); },
         [](int64_t) {
             return std::string("Billing Entity 'Payer Three' was changed by another user since you opened "
                                "it. Reload and try again.");
         }},
        {"user edit", "users",
         [this] { return store().create_user("Robin User", "robin@example.org", "Professional", 20); },
         [this](int64_t id, int64_t revision) {
             store().update_user(id, "Robin User", "robin@example.org", "CM", 25, revision);
         },
         [](int64_t) {
             return std::string("User 'Robin User' was changed by another user since you opened it. "
                                "Reload and try again.");
         }},
        {"user delete", "users",
         [this] { return store().create_user("Sam User", "sam@example.org", "Professional", 20); },
         [this](int64_t id, int64_t revision) { store().delete_user(id, revision); },
         [](int64_t) {
             return std::string("User 'Sam User' was changed by another user since you opened it. "
                                "Reload and try again.");
         }},
    };
    // What the other copy does to each kind of record meanwhile: a write that keeps its name.
    const auto change_elsewhere = [this, colleague](const std::string& table, int64_t id) {
        // The chosen user is kept in the settings table, which both stores share, so this choice
        // lasts until the end of the loop body sets the seeded user again.
        other().set_current_user_id(colleague);
        if (table == "invoices") {
            // The invoice is already a Draft, so the status itself does not change. The write
            // still has to count as a change and make the revision read earlier too old.
            other().update_invoice_status(id, "Draft", std::string("looked at it"));
        } else if (table == "clients") {
            // The name is read back and passed on unchanged because the refusal texts quote it.
            // The same holds for the code, city, payer and user name in the branches below.
            other().update_client(id, other().get_client_by_id(id)->name, "jo@example.org");
        } else if (table == "billing_codes") {
            other().update_billing_code(id, other().get_billing_code_by_id(id)->code, "Theirs", 12.0,
                                        "Other");
        } else if (table == "locations") {
            other().update_location(id, other().get_location_by_id(id)->city, "TX", 9.0);
        } else if (table == "billing_entities") {
            other().update_billing_entity(id, other().get_billing_entity_by_id(id)->name, "Them");
        } else {
            // Any table not named above ends up here, so a new kind of record needs its own
            // branch. The user must have an email, because the optional is dereferenced.
            const User user = *other().get_user_by_id(id);
            other().update_user(id, user.name, *user.email, "Professional", 22);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t id = c.make();
        // Read before the other copy writes, which makes this the out-of-date revision passed to
        // the first write.
        const int64_t read = revision_of(c.table, id);
        change_elsewhere(c.table, id);
        const std::string query = std::string("SELECT * FROM ") + c.table + " WHERE id = ?";
        // Taken after the other copy's change, because that state is what a refused write has to
        // leave in place.
        const std::string before = row_text(store(), query, id);
        // For other tables the id is not an invoice's, and whatever this finds is ignored: the
        // items and the history are compared for invoice cases alone.
        const std::string items =
            row_text(store(), "SELECT * FROM invoice_items WHERE invoice_id = ? ORDER BY id", id);
        const std::string history =
            row_text(store(), "SELECT * FROM status_history WHERE invoice_id = ? ORDER BY id", id);
        // Stays empty if the write is accepted, so the comparison with the expected text fails in
        // that case too. An exception of another type is not caught here and fails the test.
        std::string refused;
        try {
            c.write(id, read);
        } catch (const StaleWrite& e) {
            refused = e.what();
        }
        EXPECT_EQ(refused, c.refusal(id));
        EXPECT_EQ(row_text(store(), query, id), before);
        if (std::string(c.table) == "invoices") {
            EXPECT_EQ(row_text(store(), "SELECT * FROM invoice_items WHERE invoice_id = ? ORDER BY id", id),
                      items);
            EXPECT_EQ(row_text(store(), "SELECT * FROM status_history WHERE invoice_id = ? ORDER BY id", id),
                      history);
        }
        // Read again, the same write goes through.
        EXPECT_NO_THROW(c.write(id, revision_of(c.table, id)));
        // Each case numbers its invoice VN-0042; the next case makes its own.
        store().execute_query("DELETE FROM status_history");
        // Invoices are emptied last, after the tables holding their details, so that no item or
        // history row is left pointing at a deleted invoice.
        store().execute_query("DELETE FROM invoice_item_copies");
        store().execute_query("DELETE FROM invoice_copies");
        store().execute_query("DELETE FROM invoice_items");
        store().execute_query("DELETE FROM invoices");
        other().set_current_user_id(m_refs.user);
    }
}

// The invoice names who changed it last; a change made where nobody is chosen is "another user's".
TEST_F(RevisionTest, InvoiceRefusalNamesAnotherUserWhenTheChangerIsUnknown) {
    const int64_t id = new_invoice("VN-0042");
    const int64_t read = revision_of("invoices", id);
    // Removing the setting through one store leaves the other without a chosen user as well, since
    // both read the same table. The next change therefore has nobody to name.
    store().execute_query("DELETE FROM settings WHERE key = 'current_user_id'");
    other().update_invoice_status(id, "Sent");
    std::string refused;
    try {
        // The revision in `read` dates from before the other store's change to Sent, so this must
        // throw and the status must remain Sent.
        store().update_invoice_status(id, "Cancelled", std::nullopt, read);
    } catch (const StaleWrite& e) {
        refused = e.what();
    }
    EXPECT_EQ(refused, invoice_refusal(id, "VN-0042", "another user"));
    EXPECT_EQ(store().get_invoice_by_id(id)->status, "Sent");
}

// A write given the revision of a record that no longer exists reports it missing, as before.
TEST_F(RevisionTest, MissingRecordsAreNotReportedAsStale) {
    // The id 9999 belongs to no record. The missing record has to be noticed before the revision
    // is judged: a StaleWrite thrown here would fail the check, which expects a plain false.
    EXPECT_FALSE(store().update_client(9999, "Nobody", "", "", "", "", "", 1));
    EXPECT_FALSE(store().delete_location(9999, 1));
    EXPECT_FALSE(store().update_invoice_status(9999, "Sent", std::nullopt, 1));
    EXPECT_FALSE(store().delete_invoice(9999, 1));
    // Saving an invoice reports a missing id by an exception instead of by false, so its text is
    // checked.
    EXPECT_THAT(error_of([this] { store().update_invoice(9999, invoice_data("VN-1", m_refs), {}, 1); }),
                ::testing::HasSubstr("no invoice has id 9999"));
}

// Every write raises the revision by exactly one, whether or not it was given one to check; an invoice's
// also names the current user as its last changer.
TEST_F(RevisionTest, EveryWriteRaisesTheRevisionByOne) {
    // Here write is given the id alone. A case that tests a checked write looks up the current
    // revision itself, and the others leave it out.
    struct Case {
        const char* name;
        const char* table;
        std::function<int64_t()> make;
        std::function<void(int64_t id)> write;
    };
    const std::vector<Case> cases = {
        {"editor save", "invoices", [this] { return new_invoice("VN-0100"); },
         [this](int64_t id) {
             store().update_invoice(id, invoice_data("VN-0100", m_refs), {item(m_refs)});
         }},
        {"editor save checked", "invoices", [this] { return new_invoice("VN-0100"); },
         [this](int64_t id) {
             // The empty list also takes away the invoice's item, and together with the save that
             // still counts as one raise.
             store().update_invoice(id, invoice_data("VN-0100", m_refs), {}, revision_of("invoices", id));
         }},
        {"status change", "invoices", [this] { return new_invoice("VN-0100"); },
         [this](int64_t id) {
             store().update_invoice_status(id, "Sent");
         }},
        {"bulk status listing it twice", "invoices", [this] { return new_invoice("VN-0100"); },
         [this](int64_t id) {
             // The same id is listed twice, yet the invoice may be written once: a revision of 1
             // has to become 2, not 3.
             store().bulk_update_invoice_status(std::vector<int64_t>{id, id}, "Sent");
         }},
        {"bulk status as read", "invoices", [this] { return new_invoice("VN-0100"); },
         [this](int64_t id) {
             // Each entry pairs an id with the revision it was read at, here the current one, so
             // the invoice is not counted as stale and is written.
             const std::vector<InvoiceRevision> read = {InvoiceRevision{id, revision_of("invoices", id)}};
             store().bulk_update_invoice_status_as_read(read, "Cancelled");
         }},
        {"part payment", "invoices", [this] { return new_invoice("VN-0100", "Sent"); },
         [this](int64_t id) {
             PaymentData p;
             p.payment_date = core::to_iso(core::today());
             p.amount = 10.0;
             store().record_payment(id, p);
         }},
        {"full payment", "invoices", [this] { return new_invoice("VN-0100", "Sent"); },
         [this](int64_t id) {
             PaymentData p;
             p.payment_date = core::to_iso(core::today());
             // Whatever else recording this larger payment changes on the invoice, the revision
             // may go up by one in total.
             p.amount = 112.5;
             store().record_payment(id, p);
         }},
        {"payment removed", "invoices",
         [this] {
             // The payment is recorded while the case is being made, before the loop reads the
             // starting revision. Its own raise is thus already included, and only the removal is
             // measured.
             const int64_t id = new_invoice("VN-0100", "Sent");
             PaymentData p;
             p.payment_date = core::to_iso(core::today());
             p.amount = 10.0;
             store().record_payment(id, p);
             return id;
         },
         [this](int64_t id) {
             // front() relies on the one payment recorded when the case was made.
             store().delete_payment(store().get_payments(id).front().id);
         }},
        {"client edit", "clients", [this] { return store().create_client("Kim"); },
         [this](int64_t id) {
             store().update_client(id, "Kim Two");
         }},
        {"client withdrawn", "clients",
         [this] {
             // The invoice bills the seeded client, so deleting that client has to keep its row;
             // otherwise there would be no revision left to read afterwards. The cases after this
             // one make no invoices, so VN-0200 can stay.
             new_invoice("VN-0200");
             return m_refs.client;
         },
         [this](int64_t id) {
             store().delete_client(id);
         }},
        {"client made inactive", "clients", [this] { return store().create_client("Kim"); },
         [this](int64_t id) {
             store().set_reference_active(ReferenceKind::Client, id, false);
         }},
        {"billing code edit", "billing_codes", [this] { return store().create_billing_code("Q1", "Q"); },
         [this](int64_t id) {
             store().update_billing_code(id, "Q1", "Q two");
         }},
        {"location edit", "locations", [this] { return store().create_location("Lubbock"); },
         [this](int64_t id) {
             store().update_location(id, "Lubbock", "TX", 3.0);
         }},
        {"location toggled", "locations", [this] { return store().create_location("Midland"); },
         [this](int64_t id) {
             store().toggle_location_status(id, false);
         }},
        {"payer edit", "billing_entities", [this] { return store().create_billing_entity("Payer Q"); },
         [this](int64_t id) {
             store().update_billing_entity(id, "Payer Q", "Someone");
         }},
        {"user edit", "users",
         [this] { return store().create_user("Lee", "lee@example.org", "Professional", 10); },
         [this](int64_t id) {
             store().update_user(id, "Lee", "lee@example.org", "Professional", 11);
         }},
    };
    // Chosen before any case runs, because each invoice is checked below for this user as its last
    // changer.
    store().set_current_user_id(m_refs.user);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t id = c.make();
        // Taken after make(), so writes done while setting up the case do not count towards the
        // expected raise of one.
        const int64_t before = revision_of(c.table, id);
        c.write(id);
        EXPECT_EQ(revision_of(c.table, id), before + 1);
        if (std::string(c.table) == "invoices") {
            EXPECT_EQ(store().get_invoice_by_id(id)->changed_by_user_id, m_refs.user);
            // Clears the way for the next case, which uses the number VN-0100 again. Payments and
            // the other details go before the invoices they belong to.
            store().execute_query("DELETE FROM payments");
            store().execute_query("DELETE FROM status_history");
            store().execute_query("DELETE FROM invoice_item_copies");
            store().execute_query("DELETE FROM invoice_copies");
            store().execute_query("DELETE FROM invoice_items");
            store().execute_query("DELETE FROM invoices");
        }
    }
}

// Reads hand out the revision that a later write must name.
TEST_F(RevisionTest, ReadsCarryTheStoredRevision) {
    // A new record starts at revision 1 and each update adds one, so one update gives 2 here and
    // the payer's two updates give 3.
    const int64_t client = store().create_client("Ari");
    store().update_client(client, "Ari B");
    const int64_t entity = store().create_billing_entity("Payer R");
    store().update_billing_entity(entity, "Payer R", "Contact");
    store().update_billing_entity(entity, "Payer R", "Contact 2");
    EXPECT_EQ(store().get_client_by_id(client)->revision, 2);
    // Lists are filled by a different call than single records, so each listed client, seeded ones
    // included, is compared with its stored revision.
    for (const Client& c : store().get_client_list(false)) {
        EXPECT_EQ(c.revision, revision_of("clients", c.id));
    }
    EXPECT_EQ(store().get_billing_entity_by_id(entity)->revision, 3);
    for (const BillingEntity& b : store().get_billing_entity_list(false)) {
        EXPECT_EQ(b.revision, revision_of("billing_entities", b.id));
    }
    const int64_t code = store().create_billing_code("R1", "R");
    store().update_billing_code(code, "R1", "R2");
    EXPECT_EQ(store().get_billing_code_by_id(code)->revision, 2);
    const int64_t city = store().create_location("Tyler");
    store().update_location(city, "Tyler", "TX", 1.0);
    EXPECT_EQ(store().get_location_by_id(city)->revision, 2);
    // The expected 2 counts on the seeding having created this user without updating it
    // afterwards.
    store().update_user(m_refs.user, "Dana Provider", "dana@example.org", "Professional", 41.0);
    EXPECT_EQ(store().get_user_by_id(m_refs.user)->revision, 2);
}

// A bulk change writes the invoices still as they were read and counts the ones changed since.
TEST_F(RevisionTest, BulkUpdateSkipsInvoicesChangedSinceTheyWereRead) {
    // Each bills its own day: services billed twice would be left by the change for a reason of their own.
    const int64_t first =
        store().create_invoice(invoice_data("VN-0001", m_refs), {item(m_refs, "2024-03-04")});
    const int64_t second =
        store().create_invoice(invoice_data("VN-0002", m_refs), {item(m_refs, "2024-03-05")});
    const int64_t third =
        store().create_invoice(invoice_data("VN-0003", m_refs), {item(m_refs, "2024-03-06")});
    // All three revisions are collected before the other store writes, as a list on screen would
    // hold them.
    std::vector<InvoiceRevision> read;
    for (const int64_t id : {first, second, third}) {
        read.push_back({id, revision_of("invoices", id)});
    }
    // This raises the second invoice's revision past the one in `read`, while the first and third
    // still match.
    other().update_invoice_status(second, "Cancelled", std::string("withdrawn by the payer"));
    const BulkStatusResult result =
        store().bulk_update_invoice_status_as_read(read, "Sent", std::string("x"));
    // Of the three invoices listed, two are written and one is counted as stale. The stale one
    // does not stop the others, unlike a settings save, which is refused as a whole.
    EXPECT_EQ(result.changed, 2);
    EXPECT_EQ(result.stale, 1);
    EXPECT_EQ(store().get_invoice_by_id(first)->status, "Sent");
    EXPECT_EQ(store().get_invoice_by_id(second)->status, "Cancelled");
    EXPECT_EQ(store().get_invoice_by_id(third)->status, "Sent");
    // The one entry is the other store's cancellation: the skipped change leaves no history, and
    // neither does creating an invoice.
    EXPECT_EQ(store().get_status_history(second).size(), 1U);
    EXPECT_EQ(store().get_status_history(first).size(), 1U);
}

// The time of the refusal is the practice's local clock.
TEST(ChangeTimeText, ShowsTheLocalClockAndDay) {
    // The stamp is the stored time in UTC, and the offset is the number of seconds added to reach
    // local time.
    struct Case {
        const char* stamp;
        long long offset;
        const char* text;
    };
    // An offset of -5 * 3600 takes 02:30 on June 1 back to 21:30 on May 31, and 3600 takes
    // 23:59:59 on December 31 into the next year. Seconds are dropped, not rounded. An empty stamp
    // gets a text of its own, while one that is not a valid time, such as hour 25, comes back
    // unchanged.
    const Case cases[] = {
        {"2025-06-01 14:05:09", 0, "14:05 on June 01, 2025"},
        {"2025-06-01 02:30:00", -5 * 3600, "21:30 on May 31, 2025"},
        {"2025-12-31 23:59:59", 3600, "00:59 on January 01, 2026"},
        {"", 0, "an unknown time"},
        {"yesterday", 0, "yesterday"},
        {"2025-06-01 25:00:00", 0, "2025-06-01 25:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        // The lambda holds a reference to the current case, so it has to be replaced or cleared
        // before that case goes away. The next pass replaces it, and the call after the loop
        // clears the last one.
        core::set_zone_override([&c](long long) { return c.offset; });
        EXPECT_EQ(core::change_time_text(c.stamp), c.text);
    }
    core::set_zone_override({});
}

// Two copies edit the practice's settings from what each read: a key only one of them changed keeps that
// change; a key both changed to different values refuses the later save as a whole (nothing of it stored);
// a key both changed to the same value is no conflict.
TEST_F(RevisionTest, SettingsAreWrittenOnlyOverTheValuesRead) {
    store().set_setting("company_name", "Read Name");
    store().set_setting("company_phone", "111");
    store().set_setting("default_payment_terms", "Net 30");
    // This snapshot stands for what both copies read, and it is not refreshed later in the test.
    const auto read = store().get_all_settings();
    const auto change = [&](const std::string& key, const std::string& value) {
        // at() throws for a key missing from the snapshot. That is why company_email, which this
        // test does not store beforehand, has to be among the settings already present.
        return DatabaseManager::SettingChange{key, value, read.at(key)};
    };
    other().set_setting("company_phone", "222");
    other().set_setting("default_payment_terms", "Net 15");

    // The phone was shown as read and not touched here: the other copy's value stays.
    EXPECT_THAT(store().set_settings_as_read({change("company_name", "Mine"), change("company_phone", "111"),
                                              change("default_payment_terms", "Net 15")}),
                ::testing::IsEmpty());
    // The name still held "Read Name", so "Mine" is stored. The phone was sent as 111, equal to
    // what was read, so it is no change and 222 stays. Both copies chose Net 15 for the terms, so
    // nothing conflicts.
    EXPECT_EQ(store().get_setting("company_name"), "Mine");
    EXPECT_EQ(store().get_setting("company_phone"), "222");
    EXPECT_EQ(store().get_setting("default_payment_terms"), "Net 15");

    // Both changed the name: refused, naming it, and the other key of the same save is not stored either.
    other().set_setting("company_name", "Theirs");
    // The name is sent with "Read Name" as the value read, but "Theirs" is stored by now, and that
    // differs from "Also Mine" as well.
    const auto refused =
        store().set_settings_as_read({change("company_email", "a@b.c"), change("company_name", "Also Mine")});
    // The result lists the keys in conflict; an empty result means the save went through.
    EXPECT_THAT(refused, ::testing::ElementsAre("company_name"));
    EXPECT_EQ(store().get_setting("company_name"), "Theirs");
    // The email's own change had no conflict, so finding it stored would mean the save was applied
    // in part.
    EXPECT_NE(store().get_setting("company_email"), "a@b.c");

    // A key absent when read is written when it is still absent, and refused once another copy stored it.
    raw().exec("DELETE FROM settings WHERE key = 'company_fax'");
    // An empty optional as the value read says that the key did not exist then, which is different
    // from a key holding an empty text.
    const DatabaseManager::SettingChange fax{"company_fax", "555", std::nullopt};
    EXPECT_THAT(store().set_settings_as_read({fax}), ::testing::IsEmpty());
    EXPECT_EQ(store().get_setting("company_fax"), "555");
    // The key now exists with 777, so a change that still claims it was absent conflicts and 999
    // must be refused.
    other().set_setting("company_fax", "777");
    EXPECT_THAT(store().set_settings_as_read({{"company_fax", "999", std::nullopt}}),
                ::testing::ElementsAre("company_fax"));
}
