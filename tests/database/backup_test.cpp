/*
 * Exercises BackupManager on a real SQLite file: writing and pruning backups, deciding when one is
 * due, refusing bad files, restoring, and clearing leftovers. The BackupTest fixture fixes the
 * program's clock before it opens the store, so file names and ages are exact, and tests move the
 * clock with set_now. Most tests record the data as rows or raw bytes, run an operation and
 * compare, because a refused restore must leave the database file byte for byte as it was.
 */
#include "core/clock.h"
#include "core/sha256.h"
#include "database/backup_file_name.h"
#include "database/backup_manager.h"
#include "database/models.h"
#include "store_fixture.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <gmock/gmock.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// A file that cannot be opened reads as an empty string, so an equal result alone does not show
// that a file exists.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rewrites an existing file in place and leaves its neighbours alone, which lets a test change a
// backup while its checksum file still holds the old digest.
void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Every row of every table of the program, each value with its storage class, in rowid order.
std::vector<std::string> dump(const fs::path& file) {
    // Opens a read-only connection of its own, so it sees what is committed in the file and works
    // alike for the live database and for a copy.
    SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
    std::vector<std::string> rows;
    for (const auto& [table, create] : CREATE_TABLES_SQL) {
        SQLite::Statement st(db, "SELECT * FROM " + table + " ORDER BY rowid");
        while (st.executeStep()) {
            std::string row = table + ":";
            for (int c = 0; c < st.getColumnCount(); ++c) {
                const SQLite::Column col = st.getColumn(c);
                // The storage class goes in front of the value, so the integer 5 ("1=5|") differs
                // from the text '5' ("3=5|"), and a real NULL differs from the text "NULL".
                row += std::to_string(col.getType()) + "=" + (col.isNull() ? "NULL" : col.getString()) + "|";
            }
            rows.push_back(row);
        }
    }
    return rows;
}

// A missing folder gives an empty list. The names are sorted because directory_iterator promises
// no order.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    if (fs::is_directory(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Dates are all in December 2026, so at(15) is the 15th at 09:30:00 and shows up in file names as
// 20261215-093000.
core::LocalDateTime at(int day, int hour = 9, int minute = 30, int second = 0) {
    return core::LocalDateTime{2026, 12, day, hour, minute, second, 0};
}

} // namespace

class BackupTest : public StoreTest {
protected:
    const char* sqlite_only() const override { return "backups are copies of the file"; }

    void SetUp() override {
        StoreTest::SetUp();
        // A skip in the base SetUp only ends that function, so this one has to stop by itself
        // before it opens a store.
        if (IsSkipped()) {
            return;
        }
        set_now(at(15));
        open_store();
        m_backups = std::make_unique<BackupManager>(store(), BackupManager::default_folder(m_path));
    }

    void TearDown() override {
        // The override outlives the fixture object, so it is cleared here to keep a fixed clock
        // out of the next test.
        core::set_now_override({});
        // The manager was built on the store, so it goes before the base class tears the store
        // down. After a skipped SetUp the pointer is empty and the reset does nothing.
        m_backups.reset();
        StoreTest::TearDown();
    }

    void set_now(const core::LocalDateTime& now) {
        // Captured by value: callers pass temporaries, and the clock is read long after this
        // function has returned.
        core::set_now_override([now] { return now; });
    }

    // A few invoices with their items, so that copies have rows in every table.
    void add_invoices(int count, const std::string& prefix = "VN-") {
        // Numbers start at 1000 on each call, so a second call in the same test needs another
        // prefix to avoid repeating them. Each invoice gets two items.
        const Refs r = seed_refs_once();
        for (int i = 0; i < count; ++i) {
            store().create_invoice(invoice_data(prefix + std::to_string(1000 + i), r),
                                   {item(r, "2024-03-04", 1.0), item(r, "2024-03-05", 2.5)});
        }
    }

    // The reference rows are created on first use and then shared, so repeated calls to
    // add_invoices build on the same user, client and entity.
    Refs seed_refs_once() {
        if (!m_refs) {
            m_refs = seed_refs();
        }
        return *m_refs;
    }

    BackupManager& backups() { return *m_backups; }
    fs::path folder() const { return m_dir / "backups"; }

    std::unique_ptr<BackupManager> m_backups;
    std::optional<Refs> m_refs;
};

// The last field numbers backups of the same second and kind. 1 is left out of the name and larger
// numbers are appended, which is why "-1" and "-02" are refused: the formatter would not write
// them.
TEST(BackupFileName, RoundTripsAndRejectsOtherNames) {
    const struct {
        BackupFileName name;
        const char* text;
    } written[] = {
        {{at(15, 9, 5, 7), BackupKind::Automatic, 1}, "varnaby-20261215-090507.db"},
        {{at(15, 23, 59, 59), BackupKind::Manual, 1}, "varnaby-20261215-235959-manual.db"},
        {{at(1, 0, 0, 0), BackupKind::BeforeRestore, 1}, "varnaby-20261201-000000-before-restore.db"},
        {{at(1, 0, 0, 0), BackupKind::Automatic, 3}, "varnaby-20261201-000000-3.db"},
        {{at(2, 1, 2, 3), BackupKind::Manual, 12}, "varnaby-20261202-010203-manual-12.db"},
    };
    for (const auto& c : written) {
        EXPECT_EQ(format_backup_file_name(c.name), c.text);
        const auto parsed = parse_backup_file_name(c.text);
        ASSERT_TRUE(parsed) << c.text;
        // Writing the parsed name again covers date, time and number in one comparison.
        EXPECT_EQ(format_backup_file_name(*parsed), c.text);
        EXPECT_EQ(parsed->kind, c.name.kind) << c.text;
    }
    // Well-shaped names with impossible dates or times are in the list too: month 13, 30 February
    // and 24:60:00.
    for (const char* other :
         {"varnaby.db", "varnaby-20261215-0905.db", "varnaby-20261315-090507.db",
          "varnaby-20260230-090507.db", "varnaby-20261215-246000.db", "varnaby-20261215-090507.db.tmp",
          "varnaby-20261215-090507-old.db", "varnaby-20261215-090507-1.db", "varnaby-20261215-090507-02.db",
          "Varnaby-20261215-090507.db", ".varnaby-backup-abc123", "varnaby-2026121a-090507.db"}) {
        EXPECT_FALSE(parse_backup_file_name(other)) << other;
    }
    EXPECT_EQ(format_backup_time(at(5, 7, 8, 9)), "2026-12-05 07:08:09");
    // One second across midnight, which shows that the date takes part in the count.
    EXPECT_EQ(wall_clock_seconds(at(16, 0, 0, 0)) - wall_clock_seconds(at(15, 23, 59, 59)), 1);
}

TEST_F(BackupTest, BackupReadsBackEqualRowForRowAndLeavesNothingElse) {
    add_invoices(5);
    store().set_setting("company_name", "Nöel & Sons — \"Care\"");
    store().execute_query("PRAGMA user_version = 0");

    const fs::path written = backups().create_backup(BackupKind::Manual);

    EXPECT_EQ(written, folder() / "varnaby-20261215-093000-manual.db");
    EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"varnaby-20261215-093000-manual.db",
                                                            "varnaby-20261215-093000-manual.db.sha256"}));
    // The checksum of the finished file, in sha256sum's format so it can be checked by hand too.
    EXPECT_EQ(read_bytes(BackupManager::checksum_file(written)),
              core::sha256_hex(read_bytes(written)) + "  varnaby-20261215-093000-manual.db\n");
    EXPECT_EQ(BackupManager::verify_checksum(written), BackupChecksum::Matches);
    const auto original = dump(m_path);
    EXPECT_EQ(dump(written), original);
    // 5 invoices with 2 items each. Without a fixed count, two equally empty dumps would also pass
    // as equal.
    EXPECT_EQ(std::count_if(original.begin(), original.end(),
                            [](const std::string& row) { return row.starts_with("invoice_items:"); }),
              10);
    // Health information: readable by this user alone.
    struct stat st {};
    ASSERT_EQ(::stat(written.c_str(), &st), 0);
    // st_mode also holds the file type, and the mask leaves the permission bits alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A second backup in the same second gets a name of its own instead of replacing the first.
    const fs::path second = backups().create_backup(BackupKind::Manual);
    EXPECT_EQ(second, folder() / "varnaby-20261215-093000-manual-2.db");
    ASSERT_TRUE(backups().newest_backup());
    // Both backups carry the same time, so the number in the name has to decide which is newer.
    EXPECT_EQ(backups().newest_backup()->path, second);
}

// 18 automatic backups are made and the last KEEP_AUTOMATIC must remain; with the fourteen of the
// test's name, those are the ones from day 5 to day 18. The six manual and before-restore backups
// of days 5, 10 and 15 neither count towards that number nor get deleted.
TEST_F(BackupTest, RetentionKeepsFourteenAutomaticAndEveryOtherFile) {
    add_invoices(1);
    std::vector<fs::path> automatic;
    for (int day = 1; day <= 17; ++day) {
        set_now(at(day));
        automatic.push_back(backups().create_backup(BackupKind::Automatic));
        if (day % 5 == 0) {
            set_now(at(day, 12));
            backups().create_backup(BackupKind::Manual);
            set_now(at(day, 13));
            backups().create_backup(BackupKind::BeforeRestore);
        }
    }
    // Starts like a backup, but "mine" is no known kind, so pruning must treat it as someone
    // else's file.
    write_bytes(folder() / "varnaby-20261101-000000-mine.db", "kept");
    write_bytes(folder() / "notes.txt", "kept");
    set_now(at(18));
    // Made after the two foreign files were put there, so its pruning run has to pass over them.
    automatic.push_back(backups().create_backup(BackupKind::Automatic));

    // Each kept backup keeps its checksum file; a deleted one takes its own along.
    std::vector<std::string> expected;
    for (size_t i = automatic.size() - BackupManager::KEEP_AUTOMATIC; i < automatic.size(); ++i) {
        expected.push_back(automatic[i].filename().string());
        expected.push_back(automatic[i].filename().string() + ".sha256");
    }
    for (int day : {5, 10, 15}) {
        for (const auto kind : {BackupKind::Manual, BackupKind::BeforeRestore}) {
            // The hours 12 and 13 repeat those used when the files were made, so the names can be
            // rebuilt here instead of being collected.
            const std::string name =
                format_backup_file_name({at(day, kind == BackupKind::Manual ? 12 : 13), kind, 1});
            expected.push_back(name);
            expected.push_back(name + ".sha256");
        }
    }
    expected.push_back("notes.txt");
    expected.push_back("varnaby-20261101-000000-mine.db");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(folder()), expected);
    EXPECT_EQ(backups().newest_backup()->path, automatic.back());
}

// The newest backup of any kind counts, and the border is 24 hours: at 09:30:00 on the 15th, one
// from 09:30:01 the day before is 86399 seconds old and not due, one from 09:30:00 is. A date less
// than a day ahead still counts as recent, but one five days ahead does not, or a clock once set
// wrong would hold up backups until that date.
TEST_F(BackupTest, AutomaticBackupIsDueAfterADayOrWhenNoneExists) {
    add_invoices(1);
    const struct {
        const char* what;
        std::optional<core::LocalDateTime> newest; // no value: no backup at all
        BackupKind newest_kind;
        bool due;
    } cases[] = {
        {"no backup yet", std::nullopt, BackupKind::Automatic, true},
        {"automatic one 23:59:59 old", at(14, 9, 30, 1), BackupKind::Automatic, false},
        {"automatic one exactly a day old", at(14, 9, 30, 0), BackupKind::Automatic, true},
        {"manual one an hour old", at(15, 8, 30, 0), BackupKind::Manual, false},
        {"one dated tomorrow by a wrong clock, within a day", at(16, 9, 0, 0), BackupKind::Automatic, false},
        {"one dated far ahead by a wrong clock", at(20), BackupKind::Automatic, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a folder, so an earlier case's backup cannot count as the
        // newest.
        fs::remove_all(folder());
        if (c.newest) {
            // A backup is dated by the clock, so the clock goes to the wanted date for the write
            // and back to the 15th for the check.
            set_now(*c.newest);
            backups().create_backup(c.newest_kind);
        }
        set_now(at(15));
        const auto written = backups().backup_if_due();
        EXPECT_EQ(written.has_value(), c.due);
        if (written) {
            EXPECT_EQ(*written, folder() / "varnaby-20261215-093000.db");
            EXPECT_TRUE(fs::is_regular_file(*written));
        }
    }
}

TEST_F(BackupTest, NothingIsBackedUpBeforeTheFileHasTables) {
    close_store();
    const std::string fresh = (m_dir / "fresh.db").string();
    DatabaseManager empty(fresh);
    BackupManager manager(empty, BackupManager::default_folder(fresh));
    // Opening the manager on a database without tables must not leave an empty backup behind, nor
    // even the folder for one.
    EXPECT_FALSE(manager.backup_if_due());
    EXPECT_FALSE(fs::exists(folder()));
}

// The writer keeps a rule that is easy to check afterwards: each invoice has exactly three items.
// A copy that caught half a transaction would show an invoice with fewer, or items without their
// invoice.
TEST_F(BackupTest, BackupTakenWhileAnotherConnectionWritesIsConsistent) {
    const Refs r = seed_refs_once();
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // A plain string is enough: the writer thread sets it and the test reads it only after join,
    // which orders the two.
    std::string writer_error;
    // A second connection adds invoices of exactly three items each, one transaction per invoice.
    std::thread writer([&] {
        // An exception that left the thread function would end the whole process, so it is kept as
        // text and checked after the join.
        try {
            // The last argument is the busy timeout: up to 10 seconds of waiting for a lock that a
            // running backup holds.
            SQLite::Database db(m_path, SQLite::OPEN_READWRITE, 10000);
            SQLite::Statement invoice(db, "INSERT INTO invoices (invoice_number, user_id, billing_entity_id, "
                                          "billing_week_start, billing_week_end, subtotal, total_amount) "
                                          "VALUES (?, ?, ?, '2024-03-03', '2024-03-09', 3, 3)");
            SQLite::Statement line(db, "INSERT INTO invoice_items (invoice_id, client_id, billing_code_id, "
                                       "location_id, service_date, hours, rate, line_total) "
                                       "VALUES (?, ?, ?, ?, '2024-03-04', 1, 1, 1)");
            for (int n = 0; !stop; ++n) {
                // IMMEDIATE takes the write lock at the start, so any waiting happens here and not
                // halfway through an invoice.
                SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
                invoice.bind(1, "W-" + std::to_string(n));
                invoice.bind(2, r.user);
                invoice.bind(3, r.entity);
                invoice.exec();
                // A finished statement must be reset before it can be bound and run again.
                invoice.reset();
                // Read before the items are inserted, because each of those inserts changes the
                // last row id.
                const int64_t id = db.getLastInsertRowid();
                for (int i = 0; i < 3; ++i) {
                    line.bind(1, id);
                    line.bind(2, r.client);
                    line.bind(3, r.code);
                    line.bind(4, r.location);
                    line.exec();
                    line.reset();
                }
                tx.commit();
                // Counted after the commit, so the number covers invoices that a backup can
                // already see.
                ++written;
                // A writer that never lets go of the lock starves every reader in SQLite's rollback mode;
                // a pause between invoices is what a person at another copy of the program gives.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } catch (const std::exception& e) {
            writer_error = e.what();
        }
    });
    std::vector<fs::path> copies;
    std::string backup_error;
    // A failing backup must not leave the test here: destroying a thread that was not joined ends
    // the process. The error is kept and asserted after the join.
    try {
        for (int i = 0; i < 6; ++i) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Copy i waits for (i + 1) * 20 invoices, so the six copies are taken at 20, 40 and so
            // on up to 120 or more. The deadline keeps a writer that has failed from hanging the
            // test.
            while (written < (i + 1) * 20 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // A different minute for each copy gives each its own time in the name.
            set_now(at(15, 10, i));
            copies.push_back(backups().create_backup(BackupKind::Manual));
        }
    } catch (const std::exception& e) {
        backup_error = e.what();
    }
    stop = true;
    writer.join();
    ASSERT_EQ(writer_error, "");
    ASSERT_EQ(backup_error, "");

    int64_t previous = -1;
    for (const auto& copy : copies) {
        SQLite::Database db(copy.string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
        // Counts the invoices whose number of items is not three, so 0 means that no transaction
        // was split.
        EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM invoices i WHERE (SELECT COUNT(*) FROM invoice_items "
                                "WHERE invoice_id = i.id) <> 3")
                      .getInt64(),
                  0);
        EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM invoice_items WHERE invoice_id NOT IN "
                                "(SELECT id FROM invoices)")
                      .getInt64(),
                  0);
        const int64_t invoices = db.execAndGet("SELECT COUNT(*) FROM invoices").getInt64();
        // Later copies may hold more invoices but not fewer.
        EXPECT_GE(invoices, previous);
        previous = invoices;
    }
    // The last copy normally starts after at least 120 invoices, so 100 leaves some room and still
    // shows that the writer was busy.
    EXPECT_GE(previous, 100);
}

TEST_F(BackupTest, FailedBackupLeavesNoBackupAndTheDataUntouched) {
    add_invoices(20);
    // Compared at the end, after all the failures, to show that none of them touched the database
    // file.
    const std::string before = read_bytes(m_path);

    // Where a folder belongs: a plain file.
    write_bytes(folder(), "in the way");
    EXPECT_THAT(error_of([&] { backups().create_backup(BackupKind::Automatic); }),
                HasSubstr("is not a folder"));
    EXPECT_EQ(read_bytes(folder()), "in the way");
    fs::remove(folder());

    // A link to a real folder: refused, nothing written through it.
    fs::create_directory(m_dir / "elsewhere");
    fs::create_directory_symlink(m_dir / "elsewhere", folder());
    EXPECT_THAT(error_of([&] { backups().create_backup(BackupKind::Manual); }), HasSubstr("is a link"));
    EXPECT_TRUE(names_in(m_dir / "elsewhere").empty());
    EXPECT_FALSE(backups().newest_backup());
    fs::remove(folder());

    // A file size limit far below the database's size stands in for a full disk: the write fails
    // midway, as root too.
    fs::create_directory(folder());
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, the write that goes over the
    // limit returns an error, which the backup can report.
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 16384;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The error is only stored here and checked once the limit is lifted, because the limit
    // applies to all files the process writes.
    const std::string error = error_of([&] { backups().create_backup(BackupKind::Automatic); });
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_THAT(error, StartsWith("Cannot write a backup into '" + folder().string() + "': "));
    // The partly written copy must be gone as well, not just missing from the list of backups.
    EXPECT_TRUE(names_in(folder()).empty());

    // Root is not held back by permission bits, so this case would not fail there.
    if (::geteuid() != 0) {
        fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THAT(error_of([&] { backups().create_backup(BackupKind::Automatic); }),
                    HasSubstr("Cannot write into the backup folder"));
        // Write permission is needed again for the backup at the end.
        fs::permissions(folder(), fs::perms::owner_all);
        EXPECT_TRUE(names_in(folder()).empty());
    }

    EXPECT_EQ(read_bytes(m_path), before);
    EXPECT_EQ(store().count_invoices(), 20);
    // Once the obstacle is gone the same backup succeeds.
    EXPECT_TRUE(fs::is_regular_file(backups().create_backup(BackupKind::Automatic)));
}

// Two sets of rows are compared: good_rows is what the restore must bring back, current_rows is
// what the backup taken just before it must hold.
TEST_F(BackupTest, RestoreReplacesEverythingAfterBackingUpTheCurrentData) {
    add_invoices(3);
    store().set_setting("company_name", "Before Co");
    const fs::path good = backups().create_backup(BackupKind::Manual);
    const auto good_rows = dump(good);

    add_invoices(4, "LATER-");
    store().set_setting("company_name", "After Co");
    store().delete_client(store().create_client("Withdrawn later"));
    const auto current_rows = dump(m_path);
    // If both states were equal, the comparisons below would pass even if nothing had been
    // restored.
    ASSERT_NE(current_rows, good_rows);

    // Moves the clock to 11:30:00, which gives the before-restore backup the 113000 in its name.
    set_now(at(15, 11));
    CoutCapture console;
    const RestoreOutcome outcome = backups().restore(good);
    const fs::path before = outcome.before;

    EXPECT_EQ(outcome.schema_error, std::nullopt);
    EXPECT_EQ(before, folder() / "varnaby-20261215-113000-before-restore.db");
    EXPECT_EQ(dump(before), current_rows);
    EXPECT_EQ(dump(m_path), good_rows);
    EXPECT_EQ(store().count_invoices(), 3);
    EXPECT_EQ(store().get_setting("company_name"), "Before Co");
    // The store carries on on the restored data through the same connection.
    add_invoices(1, "NEXT-");
    // The 3 restored invoices and the new one. The four LATER- invoices are gone.
    EXPECT_EQ(store().count_invoices(), 4);
    EXPECT_EQ(raw().execAndGet("PRAGMA integrity_check").getString(), "ok");
}

TEST_F(BackupTest, UnusableBackupsAreRefusedAndNothingChanges) {
    add_invoices(5);
    const fs::path good = backups().create_backup(BackupKind::Manual);
    const std::string good_bytes = read_bytes(good);

    const fs::path candidates = m_dir / "candidates";
    fs::create_directory(candidates);
    // A sound backup with the version raised by one, so the version is the only thing that can be
    // held against it.
    auto newer = [&](const fs::path& file) {
        write_bytes(file, good_bytes);
        SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
        db.exec("PRAGMA user_version = " + std::to_string(BackupManager::program_schema_version() + 1));
    };
    // Has two of the program's tables, so the reason must name the others.
    auto missing_tables = [&](const fs::path& file) {
        SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE clients (id INTEGER PRIMARY KEY, name TEXT)");
        db.exec("CREATE TABLE invoices (id INTEGER PRIMARY KEY)");
    };
    auto damaged = [&](const fs::path& file) {
        // A page in the middle overwritten: the header is sound, the tree is not.
        std::string bytes = good_bytes;
        // Overwrites bytes 12288 to 16383, the fourth block of 4096. The second condition keeps
        // the loop inside a shorter file.
        for (size_t i = 4096 * 3; i < 4096 * 4 && i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>(0xA5);
        }
        write_bytes(file, bytes);
    };
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* reason;
    } cases[] = {
        {"truncated", [&](const fs::path& f) { write_bytes(f, good_bytes.substr(0, good_bytes.size() / 2)); },
         "it is cut short"},
        {"not SQLite",
         [&](const fs::path& f) { write_bytes(f, "Name,Amount\nA,1\n" + std::string(200, 'x')); },
         "it is not an SQLite database"},
        {"empty file", [&](const fs::path& f) { write_bytes(f, ""); }, "it is not an SQLite database"},
        {"damaged page", damaged, "it is damaged"},
        {"missing tables", missing_tables,
         "it lacks the program's tables 'users', 'billing_codes', 'locations', 'billing_entities', "
         "'invoice_items', 'settings', 'email_settings'"},
        {"newer version", newer, "it was written by a newer version of Varnaby"},
        {"a folder", [&](const fs::path& f) { fs::create_directory(f); }, "it is not a file"},
        {"no such file", [](const fs::path&) {}, "it cannot be read"},
    };
    const std::string data_before = read_bytes(m_path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The candidates lie in a folder of their own, so the check on the backup folder below
        // sees only what restore itself might add.
        const fs::path file = candidates / (std::string(c.what) + ".db");
        c.make(file);
        const auto reason = backups().why_unusable(file);
        ASSERT_TRUE(reason);
        // Compares the beginning only, as a reason may go on with details. The message of restore
        // must contain the reason in full.
        EXPECT_THAT(*reason, StartsWith(c.reason));
        EXPECT_EQ(error_of([&] { backups().restore(file); }),
                  "This file is not a usable Varnaby backup:\n" + *reason);
        EXPECT_EQ(read_bytes(m_path), data_before);
        // No before-restore backup appears either, so the candidate is judged before the current
        // data is saved.
        EXPECT_EQ(names_in(folder()),
                  (std::vector<std::string>{good.filename().string(), good.filename().string() + ".sha256"}));
    }
    // The database in use is no backup of itself.
    EXPECT_EQ(backups().why_unusable(m_path), "it is the database in use");
    EXPECT_THAT(error_of([&] { backups().restore(m_path); }), HasSubstr("it is the database in use"));
    EXPECT_EQ(read_bytes(m_path), data_before);
    // The counterpart to the refusals: the untouched backup is accepted.
    EXPECT_EQ(backups().why_unusable(good), std::nullopt);
}

TEST_F(BackupTest, BackupOfAnOlderLayoutIsRestoredAndBroughtUpToDate) {
    add_invoices(2);
    const fs::path good = backups().create_backup(BackupKind::Manual);
    // As a version without the status history wrote it, with a status line still in the notes.
    const fs::path older = m_dir / "older.db";
    // Copies the database without its checksum file, which is why the restore below has to accept
    // a missing one.
    fs::copy_file(good, older);
    {
        SQLite::Database db(older.string(), SQLite::OPEN_READWRITE);
        db.exec("DROP TABLE status_history");
        db.exec("UPDATE invoices SET notes = 'Thanks' || char(10) || 'Status changed to Sent: Mailed' WHERE "
                "id = 1");
        // The lower version number marks the file as an older layout, so the later schema steps
        // have work to do after the restore.
        db.exec("PRAGMA user_version = 1");
    }
    EXPECT_EQ(backups().why_unusable(older), std::nullopt);
    CoutCapture console;
    const RestoreOutcome outcome = backups().restore(older, MissingChecksum::Accept);
    EXPECT_EQ(outcome.schema_error, std::nullopt);
    EXPECT_EQ(store().schema_version(), SCHEMA_VERSION);
    // The status line has moved out of the notes into the status history, where "Mailed" is its
    // note.
    EXPECT_EQ(store().get_invoice_by_id(1)->notes, "Thanks");
    ASSERT_EQ(store().get_status_history(1).size(), 1U);
    EXPECT_EQ(store().get_status_history(1)[0].note, "Mailed");
}

TEST_F(BackupTest, RestoreWhoseBeforeBackupFailsChangesNothing) {
    add_invoices(2);
    const fs::path good = backups().create_backup(BackupKind::Manual);
    // Kept outside the backup folder, because that folder is removed next.
    fs::copy_file(good, m_dir / "kept.db");
    add_invoices(1, "LATER-");
    const std::string data_before = read_bytes(m_path);
    fs::remove_all(folder());
    // A plain file where the folder belongs makes the backup of the current data fail, although
    // the file to restore is fine.
    write_bytes(folder(), "in the way");

    EXPECT_THAT(error_of([&] { backups().restore(m_dir / "kept.db", MissingChecksum::Accept); }),
                StartsWith("The current data could not be backed up first, so nothing was restored: "));
    EXPECT_EQ(read_bytes(m_path), data_before);
    // The 2 first invoices and the later one: the current data is still in place.
    EXPECT_EQ(store().count_invoices(), 3);
}

TEST_F(BackupTest, SchemaStepFailingAfterTheCopyIsReportedWithTheReplacedData) {
    add_invoices(2);
    // A file with the program's table names whose empty settings table cannot take the default settings.
    const fs::path odd = m_dir / "odd.db";
    {
        SQLite::Database db(odd.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const auto& [table, create] : CREATE_TABLES_SQL) {
            // Creates all the tables with their real definitions except settings, which gets a key
            // column but no value column. The check before a restore goes by table names here, so
            // the file passes and the fault shows only once the schema step runs.
            db.exec(table == "settings" ? std::string("CREATE TABLE settings (key TEXT)") : create);
        }
    }
    ASSERT_EQ(backups().why_unusable(odd), std::nullopt);
    const auto current_rows = dump(m_path);

    CoutCapture console;
    const RestoreOutcome outcome = backups().restore(odd, MissingChecksum::Accept);

    // The failure is reported in the outcome and not thrown, because the data has already been
    // replaced: the store now holds the 0 invoices of the odd file. outcome.before is the way back
    // to the earlier data.
    ASSERT_TRUE(outcome.schema_error);
    EXPECT_THAT(*outcome.schema_error, StartsWith("Failed to create tables: "));
    EXPECT_EQ(store().count_invoices(), 0);
    EXPECT_EQ(dump(outcome.before), current_rows);
}

// SQLite keeps no checksums: bytes changed inside a text value, or in a header field nobody checks, pass
// PRAGMA integrity_check and would be restored as data. Every kind of change must be refused by the checksum
// before anything is touched.
TEST_F(BackupTest, ChangedBackupsAreRefusedByTheirChecksum) {
    add_invoices(3);
    // A long run of one letter is easy to find in the raw bytes of the file, which tells the test
    // where a text value lies.
    const std::string marker(300, 'N');
    store().execute_query("UPDATE invoice_items SET notes = ? WHERE id = 1", {marker});
    const fs::path good = backups().create_backup(BackupKind::Manual);
    const std::string good_bytes = read_bytes(good);
    const size_t in_page = good_bytes.find(marker);
    ASSERT_NE(in_page, std::string::npos);

    const struct {
        const char* what;
        std::function<void(std::string& bytes)> damage;
        bool passes_sqlite_checks; // what made the checksum necessary
    } cases[] = {
        {"64 bytes in a page",
         [&](std::string& b) {
             // Changes bytes 100 to 163 of the 300-byte note. Only text is hit, so the structure
             // of the page stays valid.
             for (size_t i = 0; i < 64; ++i) {
                 b[in_page + 100 + i] = static_cast<char>('a' + i % 26);
             }
         },
         true},
        {"a truncated file", [](std::string& b) { b.resize(b.size() - 4096); }, false},
        {"a changed header", [](std::string& b) { b[68] = static_cast<char>(b[68] ^ 0x5A); }, true},
    };
    // Set after the backup was made, so a restore that went through by mistake would change the
    // live file.
    store().set_setting("company_name", "Current Co");
    const std::string data_before = read_bytes(m_path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good_bytes;
        c.damage(bytes);
        // Only the database file is rewritten. Its checksum file still holds the digest of the
        // original bytes, hence the mismatch.
        write_bytes(good, bytes);
        // why_unusable looks at the file as SQLite sees it and lets two of the three changes pass.
        // refusal also compares the checksum and stops all three.
        EXPECT_EQ(backups().why_unusable(good).has_value(), !c.passes_sqlite_checks);
        EXPECT_EQ(BackupManager::verify_checksum(good), BackupChecksum::Mismatch);
        EXPECT_EQ(backups().refusal(good), std::string(CHECKSUM_MISMATCH_TEXT));
        // Accept is meant for a checksum that is missing. It does not override one that is there
        // and differs.
        EXPECT_EQ(error_of([&] { backups().restore(good, MissingChecksum::Accept); }),
                  CHECKSUM_MISMATCH_TEXT);
        EXPECT_EQ(read_bytes(m_path), data_before);
        EXPECT_EQ(names_in(folder()),
                  (std::vector<std::string>{good.filename().string(), good.filename().string() + ".sha256"}));
    }

    // A checksum file changed or emptied proves nothing either.
    write_bytes(good, good_bytes);
    EXPECT_EQ(backups().refusal(good), std::nullopt);
    const std::string recorded = read_bytes(BackupManager::checksum_file(good));
    // An empty file, a digest starting with letters that are not hexadecimal, and a well-formed
    // digest of other content. An emptied checksum file counts as a mismatch, not as missing, so
    // Accept cannot get past it.
    for (const std::string& changed : {std::string(), std::string("zz") + recorded.substr(2),
                                       std::string(64, '0') + recorded.substr(64)}) {
        write_bytes(BackupManager::checksum_file(good), changed);
        EXPECT_EQ(BackupManager::verify_checksum(good), BackupChecksum::Mismatch) << changed;
        EXPECT_EQ(error_of([&] { backups().restore(good); }), CHECKSUM_MISMATCH_TEXT);
    }
    EXPECT_EQ(read_bytes(m_path), data_before);
    write_bytes(BackupManager::checksum_file(good), recorded);
    EXPECT_EQ(BackupManager::verify_checksum(good), BackupChecksum::Matches);
    // The sound backup restores, the notes exactly as they were written.
    backups().restore(good);
    // "Current Co" was set after the backup was made, so it must be gone after the restore.
    EXPECT_NE(store().get_setting("company_name"), std::optional<std::string>("Current Co"));
    const auto notes = store().execute_query("SELECT notes FROM invoice_items WHERE id = 1");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].get("notes"), std::optional<SqlValue>(marker));
}

TEST_F(BackupTest, BackupWithoutChecksumIsRestoredOnlyWhenAccepted) {
    add_invoices(2);
    const fs::path old = backups().create_backup(BackupKind::Manual);
    fs::remove(BackupManager::checksum_file(old));
    add_invoices(1, "LATER-");
    const std::string data_before = read_bytes(m_path);

    EXPECT_EQ(BackupManager::verify_checksum(old), BackupChecksum::Missing);
    // A missing checksum is not a refusal, yet restore stops on it unless told to accept. Code
    // that wants to ask the user first has to look at verify_checksum as well.
    EXPECT_EQ(backups().refusal(old), std::nullopt);
    EXPECT_EQ(error_of([&] { backups().restore(old); }), NO_CHECKSUM_TEXT);
    EXPECT_EQ(read_bytes(m_path), data_before);

    backups().restore(old, MissingChecksum::Accept);
    // The two backed-up invoices. The later one was in the data that was replaced.
    EXPECT_EQ(store().count_invoices(), 2);
}

TEST_F(BackupTest, BackupBeingWrittenByAnotherProgramIsRefusedWithWhatIsHappening) {
    add_invoices(2);
    const fs::path backup = backups().create_backup(BackupKind::Manual);
    const std::string data_before = read_bytes(m_path);
    {
        // Another program opened the backup and is writing it: its journal lies beside the file.
        SQLite::Database writer(backup.string(), SQLite::OPEN_READWRITE);
        writer.exec("BEGIN IMMEDIATE");
        // The first change inside the transaction makes SQLite write its rollback journal next to
        // the file.
        writer.exec("UPDATE settings SET value = 'changing'");
        // Makes sure that the journal really exists and has content, otherwise the refusals below
        // would test nothing.
        ASSERT_GT(fs::file_size(backup.string() + "-journal"), 0u);

        EXPECT_EQ(backups().refusal(backup), std::string(JOURNAL_BESIDE_TEXT));
        EXPECT_EQ(error_of([&] { backups().restore(backup); }), JOURNAL_BESIDE_TEXT);
        EXPECT_EQ(read_bytes(m_path), data_before);
        // Undoes the change, so the file matches its recorded checksum again and the same backup
        // can be restored below.
        writer.exec("ROLLBACK");
    }
    // Once it has finished (here: changed nothing) the backup restores.
    EXPECT_EQ(backups().refusal(backup), std::nullopt);
    backups().restore(backup);
}

TEST_F(BackupTest, StaleTemporaryFilesAreRemovedButNotThoseOfARunningBackup) {
    add_invoices(1);
    const fs::path good = backups().create_backup(BackupKind::Manual);
    // A temporary name is the prefix with its leading dot and exactly six letters or digits. Of
    // the three files that fit, the one under a lock must stay.
    const struct {
        const char* name;
        bool held; // a running backup holds its lock on it
        bool removed;
    } files[] = {
        {".varnaby-backup-a1B2c3", false, true},
        {".varnaby-backup-ZZZZZZ", false, true},
        {".varnaby-backup-x9y8z7", true, false},
        {".varnaby-backup-abc", false, false},     // not a name the program makes
        {".varnaby-backup-abcdefg", false, false}, // neither
        {".varnaby-backup-ab.de_", false, false},  // neither
        {"varnaby-backup-a1b2c3", false, false},   // someone else's file
    };
    std::vector<int> held;
    for (const auto& f : files) {
        write_bytes(folder() / f.name, "partial copy");
        if (f.held) {
            const int fd = ::open((folder() / f.name).c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            // An flock lock belongs to the opened file, not to the process, so it stands in the
            // way of another open of the same file even from this test.
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            held.push_back(fd);
        }
    }
    // A link with a temporary file's name is no file of the program's: neither it nor its target goes.
    write_bytes(m_dir / "target", "elsewhere");
    // "link01" fits the pattern of six letters or digits, so the name alone would not protect the
    // link.
    fs::create_symlink(m_dir / "target", folder() / ".varnaby-backup-link01");

    // The two unlocked files with fitting names.
    EXPECT_EQ(backups().remove_stale_temp_files(), 2);
    for (const auto& f : files) {
        EXPECT_EQ(fs::exists(folder() / f.name), !f.removed) << f.name;
    }
    EXPECT_TRUE(fs::is_symlink(folder() / ".varnaby-backup-link01"));
    EXPECT_EQ(read_bytes(m_dir / "target"), "elsewhere");
    // Clearing leftovers must not disturb a finished backup or its checksum file.
    EXPECT_EQ(BackupManager::verify_checksum(good), BackupChecksum::Matches);
    for (const int fd : held) {
        ::close(fd);
    }
    // Released by its backup, the last one is a leftover too.
    EXPECT_EQ(backups().remove_stale_temp_files(), 1);
    EXPECT_FALSE(fs::exists(folder() / ".varnaby-backup-x9y8z7"));
}
