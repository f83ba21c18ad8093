/*
 * Runs a DatabaseManager through its reference data: clients, billing codes, locations, billing
 * entities and users. Every test opens a store through the fixture, changes rows by the public
 * calls, then reads them back by id, through the lists or with a count. Expected refusals are
 * compared by text through error_of, while failures that are printed instead of thrown are read
 * with CoutCapture. A table of callables lets one test put four kinds of record through the same
 * delete rules. Several tests close the store partway on purpose, so whatever needs an open
 * connection has to come before that.
 */
#include "store_fixture.h"

#include "core/errors.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// How one kind of withdrawable reference data is made, deleted and read back.
struct Kind {
    // Used for the trace text alone, so that a failed check inside the loop says which kind it was
    // about.
    std::string name;
    // The suffix goes into the name or code, which keeps rows made by repeated calls from
    // colliding on a unique key.
    std::function<int64_t(DatabaseManager&, const std::string& suffix)> create;
    // True both when the row is deleted and when it is merely withdrawn; false when no row has
    // that id. The caller tells the first two apart with active_by_id.
    std::function<bool(DatabaseManager&, int64_t)> remove;
    // The row's active flag as read by id; no value when the row is gone.
    std::function<std::optional<std::optional<int64_t>>(DatabaseManager&, int64_t)> active_by_id;
    // The flag is active_only: true leaves withdrawn rows out, false includes them.
    std::function<std::vector<int64_t>(DatabaseManager&, bool)> list_ids;
    // Makes an invoice refer to the row.
    std::function<void(DatabaseManager&, Refs&, int64_t)> refer;
};

// Keeps "no such row" apart from "row with some flag". A withdrawn row gives an outer value
// holding 0, a deleted one gives no outer value, and the delete test compares against exactly
// these two results.
template <typename T> std::optional<std::optional<int64_t>> active_of(const std::optional<T>& record) {
    if (!record) {
        return std::nullopt;
    }
    return record->active;
}

// Keeps the order of the records, though the callers here ask only whether an id is present.
template <typename T> std::vector<int64_t> ids_of(const std::vector<T>& records) {
    std::vector<int64_t> ids;
    for (const auto& r : records) {
        ids.push_back(r.id);
    }
    return ids;
}

// Each entry is filled by position, so the callables must stay in the order of the struct's
// members. The last one merely writes the new id into one field of Refs; nothing reaches the
// database until the caller creates an invoice from that Refs.
const std::vector<Kind> KINDS = {
    {"client",
     [](DatabaseManager& s, const std::string& n) { return s.create_client("Withdrawn Client " + n); },
     [](DatabaseManager& s, int64_t id) { return s.delete_client(id); },
     [](DatabaseManager& s, int64_t id) { return active_of(s.get_client_by_id(id)); },
     [](DatabaseManager& s, bool active_only) { return ids_of(s.get_clients(active_only)); },
     [](DatabaseManager&, Refs& r, int64_t id) {
         r.client = id;
     }},
    {"billing code",
     [](DatabaseManager& s, const std::string& n) {
         return s.create_billing_code("Z" + n, "Test code", 10.0);
     },
     [](DatabaseManager& s, int64_t id) { return s.delete_billing_code(id); },
     [](DatabaseManager& s, int64_t id) { return active_of(s.get_billing_code_by_id(id)); },
     [](DatabaseManager& s, bool active_only) { return ids_of(s.get_billing_codes(active_only)); },
     [](DatabaseManager&, Refs& r, int64_t id) {
         r.code = id;
     }},
    {"location",
     [](DatabaseManager& s, const std::string& n) { return s.create_location("Waco " + n, "TX", 5.0); },
     [](DatabaseManager& s, int64_t id) { return s.delete_location(id); },
     [](DatabaseManager& s, int64_t id) { return active_of(s.get_location_by_id(id)); },
     [](DatabaseManager& s, bool active_only) { return ids_of(s.get_locations(active_only)); },
     [](DatabaseManager&, Refs& r, int64_t id) {
         r.location = id;
     }},
    {"billing entity",
     [](DatabaseManager& s, const std::string& n) { return s.create_billing_entity("Withdrawn Payer " + n); },
     [](DatabaseManager& s, int64_t id) { return s.delete_billing_entity(id); },
     [](DatabaseManager& s, int64_t id) { return active_of(s.get_billing_entity_by_id(id)); },
     [](DatabaseManager& s, bool active_only) { return ids_of(s.get_billing_entities(active_only)); },
     [](DatabaseManager&, Refs& r, int64_t id) {
         r.entity = id;
     }},
};

bool contains(const std::vector<int64_t>& ids, int64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

// Deleting has two outcomes. A row that an invoice refers to stays, with active set to 0, and a
// row nobody refers to is removed. Four kinds times three situations make twelve rounds, all in
// one store.
TEST_F(StoreTest, DeleteWithdrawsReferencedRowsAndDeletesOthers) {
    open_store();
    Refs base = seed_refs();
    // Runs on across the kinds and is not reset, so names and invoice numbers stay distinct:
    // clients get 1 to 3, billing codes become Z4 to Z6, and billing entities get 10 to 12.
    int serial = 0;
    for (const auto& kind : KINDS) {
        // The empty string means that no invoice is made. A cancelled invoice is listed beside a
        // draft because it protects the row just as much.
        for (const std::string status : {"Draft", "Cancelled", ""}) {
            const bool referenced = !status.empty();
            SCOPED_TRACE(kind.name + (referenced ? " used by a " + status + " invoice" : " unused"));
            const std::string serial_text = std::to_string(++serial);
            const int64_t id = kind.create(store(), serial_text);
            if (referenced) {
                // A fresh copy each round, so that the invoice differs from the seeded references
                // in the one field under test and does not carry along a row withdrawn earlier.
                Refs r = base;
                kind.refer(store(), r, id);
                // The same Refs feeds both the invoice and its line item, since the kinds are
                // referred to from different places: the checks at the end read the entity's name
                // from the invoice and the client's from a line item.
                store().create_invoice(invoice_data("VN-" + serial_text, r, status), {item(r)});
            }
            EXPECT_TRUE(kind.remove(store(), id));
            if (referenced) {
                // The expected value is an outer optional holding 0: the row must still exist and
                // be inactive. A deleted row would give an empty outer value and fail here.
                EXPECT_EQ(kind.active_by_id(store(), id), std::optional<std::optional<int64_t>>(0));
                EXPECT_FALSE(contains(kind.list_ids(store(), true), id));
                EXPECT_TRUE(contains(kind.list_ids(store(), false), id));
                EXPECT_TRUE(kind.remove(store(), id)); // withdrawn again
            } else {
                // Compares the outer optional, so this passes only if the row itself is gone, not
                // if its flag is null.
                EXPECT_EQ(kind.active_by_id(store(), id), std::nullopt);
                EXPECT_FALSE(contains(kind.list_ids(store(), false), id));
                // Here the second delete finds nothing and says so, whereas repeating the delete
                // of a withdrawn row above still succeeds.
                EXPECT_FALSE(kind.remove(store(), id));
            }
        }
    }
    // Invoices keep showing the withdrawn names.
    const auto invoices = store().get_invoices();
    // Guards front() and back(), which are undefined on an empty vector. The two name checks also
    // rely on list order: the first invoice must belong to the last kind, billing entities, and
    // the last invoice to the first kind, clients.
    ASSERT_FALSE(invoices.empty());
    EXPECT_THAT(invoices.front().billing_entity_name.value_or(""), StartsWith("Withdrawn Payer "));
    const auto first = store().get_invoice_by_id(invoices.back().id);
    ASSERT_TRUE(first);
    EXPECT_THAT(first->line_items.at(0).client_name.value_or(""), StartsWith("Withdrawn Client "));
}

TEST_F(StoreTest, ToggleLocationStatusBringsALocationBack) {
    open_store();
    Refs r = seed_refs();
    // Without this invoice delete_location would remove the row outright, and there would be
    // nothing left to bring back.
    store().create_invoice(invoice_data("VN-0001", r), {item(r)});
    ASSERT_TRUE(store().delete_location(r.location));
    EXPECT_TRUE(store().get_locations().empty());
    // The second argument is the state to set, not a request to flip the current one: true brings
    // the location back, false withdraws it again.
    EXPECT_TRUE(store().toggle_location_status(r.location, true));
    EXPECT_EQ(store().get_locations().size(), 1U);
    EXPECT_TRUE(store().toggle_location_status(r.location, false));
    EXPECT_TRUE(store().get_locations().empty());
    // An id without a row is reported by the return value, not by an error.
    EXPECT_FALSE(store().toggle_location_status(9999, true));
}

// Each status change reports a failure once, in its own words: a location's through either call.
TEST_F(StoreTest, StatusChangeFailuresNameTheirOperation) {
    open_store();
    const Refs r = seed_refs();
    // Closing the store is a simple way to make all three calls fail for the same reason, so the
    // messages can differ in their prefix alone.
    store().close();
    const std::string closed = "the database connection is closed";
    EXPECT_EQ(error_of([&] { store().toggle_location_status(r.location, false); }),
              "Failed to toggle location status: " + closed);
    // The general call must give a location the same text as the dedicated one. Because the whole
    // string is compared, a prefix added twice on the way up would fail too.
    EXPECT_EQ(error_of([&] { store().set_reference_active(ReferenceKind::Location, r.location, false); }),
              "Failed to toggle location status: " + closed);
    // A client has no wording of its own and gets the general prefix.
    EXPECT_EQ(error_of([&] { store().set_reference_active(ReferenceKind::Client, r.client, false); }),
              "Failed to change the record's status: " + closed);
}

TEST_F(StoreTest, UpdateClientWithOnlyANameClearsTheRest) {
    open_store();
    const int64_t id =
        store().create_client("Ann", "ann@example.org", "555-0100", "1 Main St", "Plan B", "note");
    // Backdates the row directly, past the store's own update path. Otherwise the creation and the
    // update could fall within the same second and the check on updated_at would prove nothing.
    raw().exec("UPDATE clients SET updated_at = '2000-01-01 00:00:00'");
    // The arguments left out are not "keep as is": they default to empty text and overwrite what
    // was stored. A caller that wants to keep the email or the notes must pass them again.
    EXPECT_TRUE(store().update_client(id, "Ann B"));
    const auto c = store().get_client_by_id(id);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name, "Ann B");
    // Compares with empty text, not with a missing value: a field that came back as null would
    // fail.
    for (const auto& field : {c->email, c->phone, c->address, c->insurance_info, c->notes}) {
        EXPECT_EQ(field, "");
    }
    EXPECT_NE(c->updated_at, "2000-01-01 00:00:00");
    EXPECT_FALSE(store().update_client(9999, "Nobody"));
}

TEST_F(StoreTest, UpdateResultsForMissingIds) {
    open_store();
    EXPECT_FALSE(store().update_location(9999, "Nowhere"));
    EXPECT_FALSE(store().update_billing_code(9999, "X1", "x"));
    EXPECT_FALSE(store().update_billing_entity(9999, "Nobody"));
    // Unlike the three calls above, update_user answers true even when no row matches. The count
    // that follows shows that it did not insert one either.
    EXPECT_TRUE(store().update_user(9999, "Nobody", "", "CM", 1.0));
    EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 0);
}

TEST_F(StoreTest, UpdatesOverwriteTheirFields) {
    open_store();
    const int64_t loc = store().create_location("Austin", "TX", 12.5);
    EXPECT_TRUE(store().update_location(loc, "Round Rock", "OK", 7.25));
    const auto l = store().get_location_by_id(loc);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->city, "Round Rock");
    EXPECT_EQ(l->state, "OK");
    // Amounts such as 7.25 and 22.5 have an exact binary form, so comparing them with plain
    // equality is reliable here.
    EXPECT_EQ(l->out_of_area_fee, 7.25);

    const int64_t entity =
        store().create_billing_entity("Payer", "Pat", "p@example.org", "1", "A", "B", "Net 15");
    // Leaving arguments out resets those fields to their defaults: the email becomes empty, while
    // the payment terms go from "Net 15" back to "Net 30" and not to empty text.
    EXPECT_TRUE(store().update_billing_entity(entity, "Payer 2", "Sam"));
    const auto e = store().get_billing_entity_by_id(entity);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->contact_person, "Sam");
    EXPECT_EQ(e->email, "");
    EXPECT_EQ(e->payment_terms, "Net 30");

    const int64_t user = store().create_user("Lee", "lee@example.org", "CM", 20.0, "555", "Addr");
    // Users behave differently from clients: this call does not take a phone or an address, so
    // both keep their values. The empty email is stored as no value at all.
    EXPECT_TRUE(store().update_user(user, "Lee K", "", "CBRS", 22.5));
    const auto u = store().get_user_by_id(user);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->email, std::nullopt);
    EXPECT_EQ(u->role, "CBRS");
    EXPECT_EQ(u->pay_rate, 22.5);
    EXPECT_EQ(u->phone, "555");
    EXPECT_EQ(u->address, "Addr");

    EXPECT_EQ(error_of([&] { store().update_user(user, "Lee K", "", "Boss", 22.5); }),
              "Invalid role. Must be one of: ['Peer Support', 'CM', 'CBRS', 'Psychotherapy', 'Professional', "
              "'Training']");
    // The role is refused before anything is written, so the role from the earlier successful
    // update remains.
    EXPECT_EQ(store().get_user_by_id(user)->role, "CBRS");
}

TEST_F(StoreTest, UpdateUserRefusesWhatCreateRefusesAndChangesNothing) {
    open_store();
    store().create_user("Dana", "dana@example.org", "CM", 30.0);
    const int64_t lee = store().create_user("Lee", "lee@example.org", "CBRS", 20.0);
    // Dana already holds this address. The message is the database's own constraint text behind a
    // prefix that names the operation.
    EXPECT_EQ(error_of([&] { store().update_user(lee, "Lee K", "dana@example.org", "CM", 25.0); }),
              "User update failed: UNIQUE constraint failed: users.email");
    // Roles compare exactly: one typed in small letters is refused.
    EXPECT_THAT(error_of([&] { store().update_user(lee, "Lee K", "", "cm", 25.0); }),
                StartsWith("Invalid role. Must be one of: "));
    // Both refused calls also carried a new name and pay rate. Finding all the old values shows
    // that a refusal does not leave a partial update behind.
    const auto u = store().get_user_by_id(lee);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->name, "Lee");
    EXPECT_EQ(u->email, "lee@example.org");
    EXPECT_EQ(u->role, "CBRS");
    EXPECT_EQ(u->pay_rate, 20.0);
    // Keeping one's own address is no duplicate.
    EXPECT_TRUE(store().update_user(lee, "Lee K", "lee@example.org", "CM", 25.0));

    store().close();
    // Must exist before the call, because with a closed connection update_user does not throw: it
    // prints the error to standard output and returns false.
    CoutCapture out;
    EXPECT_FALSE(store().update_user(lee, "Lee K", "", "CM", 25.0));
    EXPECT_THAT(out.text(), StartsWith("Error updating user: "));
}

TEST_F(StoreTest, DeleteUserRefusesAUserWhomInvoicesName) {
    open_store();
    Refs refs = seed_refs();
    // Makes the user the current one as well, so the test can show that a refused deletion leaves
    // that setting alone.
    store().set_current_user_id(refs.user);
    store().create_invoice(invoice_data("VN-0001", refs), {item(refs)});
    EXPECT_EQ(error_of([&] { store().delete_user(refs.user); }),
              "This user has invoices and cannot be deleted.");
    EXPECT_TRUE(store().get_user_by_id(refs.user));
    EXPECT_EQ(store().get_current_user_id(), refs.user);
    // The refusal leaves no transaction open behind it.
    const int64_t other = store().create_user("Other", "", "CM", 1.0);
    EXPECT_TRUE(store().delete_user(other));
    // The seeded user is the one left: the refused deletion kept it, and the later one removed
    // just the other user.
    EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 1);
}

TEST_F(StoreTest, DuplicatesAreReportedWithTheirOwnTexts) {
    open_store();
    const int64_t austin = store().create_location("Austin");
    const int64_t waco = store().create_location("Waco");
    const int64_t code = store().create_billing_code("A100", "Code");
    store().create_location("Round Rock");
    store().create_user("Dana", "dana@example.org", "CM", 1.0);
    const int64_t lee = store().create_user("Lee", "lee@example.org", "CM", 1.0);
    // Two users without an address must both be accepted: an empty email does not count as a
    // duplicate of another empty one.
    store().create_user("No Mail 1", "", "CM", 1.0);
    store().create_user("No Mail 2", "", "CM", 1.0);

    // Pairs a call that must fail with the exact text it must fail with.
    struct Case {
        std::function<void()> call;
        std::string text;
    };
    DatabaseManager& s = store();
    // The codes 90834 and H0038 are not created in this test, so they are already there once the
    // store is open. Creating and updating word the same clash differently, the update putting the
    // key in quotes. Texts that name the key repeat it as typed, so " 90834 " shows two blanks
    // after the colon, one from the message and one from the input.
    const std::vector<Case> cases = {
        {[&] { s.create_billing_code("90834", "Dup"); }, "Billing code already exists: 90834"},
        {[&] { s.update_billing_code(code, "90834", "Dup"); }, "Billing code '90834' already exists"},
        {[&] { s.create_location("Austin"); }, "Location already exists: Austin"},
        {[&] { s.update_location(waco, "Austin"); }, "Location 'Austin' already exists"},
        {[&] { s.create_user("Dup", "dana@example.org", "CM", 1.0); },
         "User creation failed: UNIQUE constraint failed: users.email"},
        // The same keys in another case or with surrounding blanks are the same keys.
        {[&] { s.create_billing_code("h0038", "Dup"); }, "Billing code already exists: h0038"},
        {[&] { s.create_billing_code(" 90834 ", "Dup"); }, "Billing code already exists:  90834 "},
        {[&] { s.update_billing_code(code, "h0038", "Dup"); }, "Billing code 'h0038' already exists"},
        {[&] { s.create_location("round rock"); }, "Location already exists: round rock"},
        {[&] { s.create_location("AUSTIN "); }, "Location already exists: AUSTIN "},
        {[&] { s.update_location(waco, "austin"); }, "Location 'austin' already exists"},
        {[&] { s.create_user("Dup", "DANA@Example.ORG", "CM", 1.0); },
         "User creation failed: UNIQUE constraint failed: users.email"},
        {[&] { s.update_user(lee, "Lee", " Dana@example.org", "CM", 1.0); },
         "User update failed: UNIQUE constraint failed: users.email"},
        {[&] { s.create_user("Bad", "bad@example.org", "Doctor", 1.0); },
         "Invalid role. Must be one of: ['Peer Support', 'CM', 'CBRS', 'Psychotherapy', 'Professional', "
         "'Training']"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(c.call), c.text);
    }
    // Four users and three locations are what the setup made: no refused call left a row. The
    // reads below check the same for the rows that the failed updates aimed at.
    EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM locations"), 3);
    EXPECT_EQ(store().get_user_by_id(lee)->email, "lee@example.org");
    EXPECT_EQ(store().get_location_by_id(waco)->city, "Waco");
    EXPECT_EQ(store().get_location_by_id(austin)->city, "Austin");
    EXPECT_EQ(store().get_billing_code_by_id(code)->code, "A100");
    // A code differing only in case is the same code.
    EXPECT_EQ(error_of([&] { store().create_billing_code("a100", "Lower"); }),
              "Billing code already exists: a100");
}

// Names as people read them, not as bytes compare: case, accents and a leading sign do not lead.
TEST_F(StoreTest, ListsAreOrderedAsNamesAreReadAndFilteredByActive) {
    open_store();
    for (const char* name : {"bob", "Alice", "=Zeta Fund", "\u00c9mile", "Zed", "alice", "Emile"}) {
        store().create_client(name);
        store().create_billing_entity(name);
        store().create_user(name, "", "Training", 0.0);
    }
    // Cities are unique without regard to case, so the lower-case one is another city.
    for (const char* city : {"bob", "Alice", "Zed", "amy", "\u00c9vry"}) {
        store().create_location(city);
    }
    // Takes a pointer to a member, so one helper can pull the name, city or code out of any of the
    // record types.
    const auto names = [](const auto& records, auto field) {
        std::vector<std::string> out;
        for (const auto& r : records) {
            out.push_back(r.*field);
        }
        return out;
    };
    // The sign is passed over, so "=Zeta Fund" sorts as "Zeta Fund" and follows "Zed" because t
    // comes after d. Ties are settled too: small letters before capitals, and the plain letter
    // before the accented one.
    const auto read_order = ElementsAre("alice", "Alice", "bob", "Emile", "\u00c9mile", "Zed", "=Zeta Fund");
    EXPECT_THAT(names(store().get_clients(), &Client::name), read_order);
    EXPECT_THAT(names(store().get_client_list(), &Client::name), read_order);
    EXPECT_THAT(names(store().get_billing_entities(), &BillingEntity::name), read_order);
    EXPECT_THAT(names(store().get_billing_entity_list(), &BillingEntity::name), read_order);
    EXPECT_THAT(names(store().get_locations(), &Location::city),
                ElementsAre("Alice", "amy", "bob", "\u00c9vry", "Zed"));
    EXPECT_THAT(names(store().get_users(), &User::name), read_order);
    // All these users are active, so both values of the flag must give the same names in the same
    // order.
    EXPECT_EQ(names(store().get_users(false), &User::name), names(store().get_users(true), &User::name));
    const auto codes = names(store().get_billing_codes(), &BillingCode::code);
    // Codes are checked in plain byte order, in which digits come before letters: hence a numeric
    // code first and one starting with T last.
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    EXPECT_EQ(codes.front(), "90785");
    EXPECT_EQ(codes.back(), "T1017");
}

TEST_F(StoreTest, ListReadsAgreeWithFullReadsOnTheColumnsTheyCarry) {
    open_store();
    for (const char* name : {"Mona Diaz", "Al Kent", "Bea Moss"}) {
        store().create_client(name, std::string(name) + "@example.org", "555-0100", "1 Main St", "Plan 7",
                              "notes");
        // The address spans two lines and the terms differ from the default, so the list has to
        // carry the stored values and cannot pass by returning defaults.
        store().create_billing_entity(name, "Contact", "pay@example.org", "555-0101", "2 Side St\nSuite 4",
                                      "PO Box 9", "Net 15");
    }
    store().create_billing_entity("No Address");
    // Withdraws one record of each table, "Al Kent" as the first client by name and "No Address"
    // as the last entity. The two rounds below then really differ: the first must leave them out,
    // the second must show them as inactive.
    store().set_reference_active(ReferenceKind::Client, store().get_clients().front().id, false);
    store().set_reference_active(ReferenceKind::BillingEntity, store().get_billing_entities().back().id,
                                 false);

    for (const bool active_only : {true, false}) {
        SCOPED_TRACE(active_only ? "active only" : "all");
        const std::vector<Client> full_clients = store().get_clients(active_only);
        const std::vector<Client> listed_clients = store().get_client_list(active_only);
        // Has to stop the test on a mismatch, since the loop uses one index for both vectors.
        ASSERT_EQ(listed_clients.size(), full_clients.size());
        for (size_t i = 0; i < full_clients.size(); ++i) {
            EXPECT_EQ(listed_clients[i].id, full_clients[i].id);
            EXPECT_EQ(listed_clients[i].name, full_clients[i].name);
            EXPECT_EQ(listed_clients[i].active, full_clients[i].active);
            // The details stay in the store until the record is opened.
            EXPECT_EQ(listed_clients[i].email, std::nullopt);
            EXPECT_EQ(listed_clients[i].notes, std::nullopt);
        }
        const std::vector<BillingEntity> full_entities = store().get_billing_entities(active_only);
        const std::vector<BillingEntity> listed_entities = store().get_billing_entity_list(active_only);
        ASSERT_EQ(listed_entities.size(), full_entities.size());
        for (size_t i = 0; i < full_entities.size(); ++i) {
            EXPECT_EQ(listed_entities[i].id, full_entities[i].id);
            EXPECT_EQ(listed_entities[i].name, full_entities[i].name);
            // Entity lists carry more than client lists: the address and payment terms are filled
            // in, while the contact person and billing address are left without a value.
            EXPECT_EQ(listed_entities[i].address, full_entities[i].address);
            EXPECT_EQ(listed_entities[i].payment_terms, full_entities[i].payment_terms);
            EXPECT_EQ(listed_entities[i].active, full_entities[i].active);
            EXPECT_EQ(listed_entities[i].contact_person, std::nullopt);
            EXPECT_EQ(listed_entities[i].billing_address, std::nullopt);
        }
    }
    EXPECT_EQ(store().get_client_list(true).size(), 2U);
    EXPECT_EQ(store().get_client_list(false).size(), 3U);
}

TEST_F(StoreTest, CreatedRowsCarryTheirDefaults) {
    open_store();
    const auto client = store().get_client_by_id(store().create_client("Ann"));
    ASSERT_TRUE(client);
    EXPECT_EQ(client->active, 1);
    // For a client, an omitted email reads back as empty text. For the user further down, an empty
    // email reads back as no value, although the phone is empty text. Code that tests for a
    // missing email has to allow for both.
    EXPECT_EQ(client->email, "");
    EXPECT_TRUE(client->created_at);
    const auto location = store().get_location_by_id(store().create_location("Austin"));
    EXPECT_EQ(location->state, "TX");
    EXPECT_EQ(location->out_of_area_fee, 0.0);
    const auto entity = store().get_billing_entity_by_id(store().create_billing_entity("Payer"));
    EXPECT_EQ(entity->payment_terms, "Net 30");
    EXPECT_EQ(entity->active, 1);
    const auto user = store().get_user_by_id(store().create_user("Lee", "", "Psychotherapy", 55.5));
    EXPECT_EQ(user->email, std::nullopt);
    EXPECT_EQ(user->phone, "");
    EXPECT_EQ(user->pay_rate, 55.5);
    EXPECT_EQ(store().get_user_by_id(9999), std::nullopt);
}

TEST_F(StoreTest, DeleteUserRemovesTheRowOutright) {
    open_store();
    const int64_t keep = store().create_user("Keep", "", "CM", 1.0);
    const int64_t gone = store().create_user("Gone", "", "CM", 1.0);
    // The current user is someone other than the one deleted, and must still be set afterwards.
    store().set_current_user_id(keep);
    EXPECT_TRUE(store().delete_user(gone));
    EXPECT_EQ(store().get_user_by_id(gone), std::nullopt);
    EXPECT_EQ(store().get_current_user_id(), keep);
    // Deleting an id that does not exist counts as success here, whereas the deletes of clients,
    // codes, locations and billing entities return false.
    EXPECT_TRUE(store().delete_user(9999));

    store().close();
    CoutCapture out;
    // A database failure is printed and returned as false. The refusal for a user with invoices,
    // by contrast, arrives as a thrown error, so callers have to handle both.
    EXPECT_FALSE(store().delete_user(keep));
    EXPECT_THAT(out.text(), HasSubstr("Error deleting user: "));
}

// A server keeps text as UTF-8 without NUL characters: what it cannot hold is refused whole, never cut short.
TEST_F(StoreTest, TextRoundTripsByteForByte) {
    open_store();
    struct Text {
        std::string text;
        bool server_holds;
    };
    // The first text gives its length, 10, because a string built from the bare literal would end
    // at the NUL after three characters. In the second, C3 announces a continuation byte that 28
    // is not, and FF and FE never occur in UTF-8. The third is 10003 bytes long and ends in a
    // three-byte character.
    const std::vector<Text> texts = {
        {std::string("nul\0inside", 10), false},
        {"malformed \xC3\x28 and \xFF\xFE bytes", false},
        {std::string(10000, 'x') + "\xE2\x89\xA5", true},
        {"quote ' and \"double\" -- ; DROP TABLE clients", true},
    };
    size_t stored = 0;
    for (const auto& [text, server_holds] : texts) {
        if (on_server() && !server_holds) {
            // Any error will do, as the wording is not fixed here; what matters is that the text
            // is not stored in an altered form.
            EXPECT_NE(error_of([&] { store().create_client(text, text, text, text, text, text); }), "");
            continue;
        }
        const int64_t id = store().create_client(text, text, text, text, text, text);
        ++stored;
        const auto c = store().get_client_by_id(id);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->name, text);
        EXPECT_EQ(c->notes, text);
        // Reads the name a second time through the general query call, so that this path is also
        // shown to return the bytes unchanged.
        const auto rows = store().execute_query("SELECT name FROM clients WHERE id = ?", {id});
        EXPECT_EQ(rows.at(0).get("name"), SqlValue{text});
    }
    // A refused text must not leave a row, so the list holds exactly the successful creations: two
    // on a server, otherwise all four.
    EXPECT_EQ(store().get_clients().size(), stored);
    EXPECT_EQ(stored, on_server() ? 2U : texts.size());
}

// The dashboard's counts: the active records of each table, as the full lists would number them.
TEST_F(StoreTest, ActiveReferenceCountsMatchTheActiveLists) {
    open_store();
    const Refs r = seed_refs();
    const int64_t second_client = store().create_client("Client Two");
    store().create_client("Client Three");
    const int64_t second_location = store().create_location("Round Rock", "TX", 0.0);
    // Withdraws one record in each table, so that a count which ignored the active flag would come
    // out one too high everywhere.
    ASSERT_TRUE(store().set_reference_active(ReferenceKind::Client, second_client, false));
    ASSERT_TRUE(store().set_reference_active(ReferenceKind::Location, second_location, false));
    ASSERT_TRUE(store().set_reference_active(ReferenceKind::BillingCode, r.code, false));
    ASSERT_TRUE(store().set_reference_active(ReferenceKind::BillingEntity, r.entity, false));

    const ReferenceCounts counts = store().count_active_references();
    // Clients: one seeded plus two created, less one withdrawn, gives 2. Locations: one plus one,
    // less one, gives 1. The single seeded entity is withdrawn, which leaves 0. The fixed numbers
    // are there because a count and a list that were wrong in the same way would still agree with
    // each other.
    const struct {
        const char* what;
        int64_t counted;
        size_t listed;
        int64_t expected;
    } cases[] = {
        {"clients", counts.clients, store().get_clients().size(), 2},
        {"billing codes", counts.billing_codes, store().get_billing_codes().size(), 25},
        {"locations", counts.locations, store().get_locations().size(), 1},
        {"billing entities", counts.billing_entities, store().get_billing_entities().size(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.counted, c.expected);
        EXPECT_EQ(c.counted, static_cast<int64_t>(c.listed));
    }
}
