// Several billers at once, tried for real: writers on their own connections to one database create
// (20 lines), edit, change the status of and delete invoices for a while, some of them killed mid-write or
// cut off by a server that stops; afterwards the database is checked against what every writer was told
// was committed. Prints the counts; never part of the test run.
//
//   varnaby_concurrency_trial [--engine sqlite|postgresql] [--database LOCATION] [--writers N]
//                             [--seconds S] [--kill-cycles K] [--stop-server VERSION/CLUSTER]
//                             [--stop-seconds S]
//
// SQLite: a fresh file in a temporary folder unless --database names one. PostgreSQL: libpq's PG*
// variables (or --database in key=value form); the trial works in a schema of its own and drops it.
// --stop-server stops that cluster with pg_ctlcluster halfway through the run and starts it again.

#include "core/errors.h"
#include "core/invoice_rules.h"
#include "core/invoice_status.h"
#include "database/database_manager.h"
#include "database/db_connection.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Puts one invoice database under load from many connections and then compares it with what the
// writers were told. Main makes the reference rows, optionally runs the kill cycles, and then
// starts a thread per writer; these share a locked ledger of invoices and keep their own counts.
// When the threads have ended, the counts are summed, and a fresh connection checks the tables
// against the ledger and the ids reported by the killed processes. The order is part of the
// design: forking comes before any thread starts, and the check comes after the last one ends. The
// exit status carries the verdict.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    bool server = false;
    std::string database;
    // 0 or less lets the parser choose by engine: 8 for PostgreSQL, 2 for SQLite.
    int writers = 0;
    double seconds = 60.0;
    int kill_cycles = 0;
    std::string stop_server; // "15/regress"
    // How long the server stays down between the stop and the start; the writers keep trying
    // meanwhile.
    double stop_seconds = 10.0;
};

// What one writer was told, and what it met.
struct WriterCounts {
    int64_t created = 0;
    int64_t edited = 0;
    int64_t status_changes = 0;
    int64_t deleted = 0;
    // Duplicate-number refusals are faults and fail the run, whereas a renumbered save, counted
    // next, is normal: the previewed number was gone and the store took another.
    int64_t duplicate_numbers = 0;
    int64_t renumbered = 0;
    // Counted once the colleague's change is in. An attempt then ends as refused or written, or,
    // if something else goes wrong, in one of the failure counts.
    int64_t stale_attempts = 0;
    int64_t stale_refused = 0;
    int64_t stale_written = 0;
    int64_t lost_connection = 0;
    int64_t busy = 0;
    int64_t other_errors = 0;
    // Another writer deleted the invoice between this one's read and its write.
    int64_t vanished = 0;
    // Writes refused because another writer changed the invoice after this one read it.
    int64_t changed_meanwhile = 0;
    // Texts of unsorted failures, at most three per writer, of which the summary prints five at
    // most.
    std::vector<std::string> first_errors;
};

// The invoices every writer committed or removed, shared by all writers.
class Ledger {
public:
    // Called after the save has returned, so an id in the ledger belongs to a committed invoice
    // and other writers can pick it.
    void created(int64_t id, const std::string& number) {
        std::lock_guard lock(m_mutex);
        m_live[id] = number;
    }
    // Moves the entry over with its number, which the final check needs to excuse the gap the
    // deletion leaves. An id that is not live is ignored.
    void deleted(int64_t id) {
        std::lock_guard lock(m_mutex);
        const auto found = m_live.find(id);
        if (found != m_live.end()) {
            m_deleted[id] = found->second;
            m_live.erase(found);
        }
    }
    // A random live invoice, or nothing while there is none. The lock is released on return, so
    // another writer may delete the invoice before the caller reads or writes it; the callers have
    // to cope with that.
    std::optional<int64_t> any(std::mt19937_64& random) {
        std::lock_guard lock(m_mutex);
        if (m_live.empty()) {
            return std::nullopt;
        }
        auto at = m_live.begin();
        std::advance(at, static_cast<long>(random() % m_live.size()));
        return at->first;
    }
    // Returns a copy made under the lock, so the caller can walk it while others go on writing.
    std::map<int64_t, std::string> live() {
        std::lock_guard lock(m_mutex);
        return m_live;
    }
    std::map<int64_t, std::string> removed() {
        std::lock_guard lock(m_mutex);
        return m_deleted;
    }

private:
    std::mutex m_mutex;
    std::map<int64_t, std::string> m_live;
    std::map<int64_t, std::string> m_deleted;
};

// Ids of the reference rows the trial's invoices point to. Main fills them before the first fork
// or thread and they are not changed afterwards, which is why they are shared without a lock.
struct Refs {
    int64_t user = 0;
    int64_t client = 0;
    int64_t code = 0;
    int64_t location = 0;
    int64_t entity = 0;
};

// Equal lines apart from the date, which cycles through seven days. The total is hours times the
// rate and leaves the fee out, the same split the final check expects.
std::vector<LineItemData> lines(const Refs& refs, int count, double hours) {
    std::vector<LineItemData> items;
    for (int i = 0; i < count; ++i) {
        LineItemData item;
        item.client_id = refs.client;
        item.billing_code_id = refs.code;
        item.location_id = refs.location;
        item.service_date = "2025-03-" + std::to_string(10 + i % 7);
        item.service_location = "Office";
        item.hours = hours;
        item.rate = 80.0;
        item.out_of_area_fee = 5.0;
        item.line_total = hours * 80.0;
        items.push_back(item);
    }
    return items;
}

// Derives the invoice's sums from the very lines saved with it. Twenty lines of one hour give 20 *
// 80 = 1600 as subtotal, 20 * 5 = 100 in fees and 1700 in total; a save that mixed two versions
// would show up as wrong totals.
InvoiceData content(const Refs& refs, const std::string& number, const std::vector<LineItemData>& items,
                    const std::string& status, const std::string& notes) {
    InvoiceData data;
    data.invoice_number = number;
    data.user_id = refs.user;
    data.billing_entity_id = refs.entity;
    data.billing_week_start = "2025-03-09";
    data.billing_week_end = "2025-03-15";
    double subtotal = 0.0;
    double fees = 0.0;
    for (const LineItemData& item : items) {
        subtotal += item.line_total;
        fees += item.out_of_area_fee;
    }
    data.subtotal = subtotal;
    data.out_of_area_total = fees;
    data.total_amount = subtotal + fees;
    data.status = status;
    data.notes = notes;
    return data;
}

// Turns stored lines into input for an update. Ids, rates and fees are carried over, while the
// hours are replaced and the line total is worked out anew, so the edited invoice adds up again.
std::vector<LineItemData> as_data(const std::vector<LineItem>& stored, double hours) {
    std::vector<LineItemData> items;
    for (const LineItem& line : stored) {
        LineItemData item;
        item.id = line.id;
        item.client_id = line.client_id;
        item.billing_code_id = line.billing_code_id;
        item.location_id = line.location_id;
        item.service_date = line.service_date;
        item.service_location = line.service_location.value_or("Office");
        item.hours = hours;
        item.rate = line.rate;
        item.out_of_area_fee = line.out_of_area_fee.value_or(0.0);
        item.line_total = hours * line.rate;
        items.push_back(item);
    }
    return items;
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Sorts a failure into the writer's counts.
void count_failure(WriterCounts& counts, const std::exception& e) {
    const std::string text = e.what();
    // The type is tested before the text. The branches after it match words in the store's and the
    // drivers' messages, so a reworded message would land in another count, in the end among the
    // other errors.
    if (dynamic_cast<const StaleWrite*>(&e) != nullptr) {
        ++counts.changed_meanwhile;
    } else if (contains(text, "no invoice has id")) {
        ++counts.vanished;
    } else if (contains(text, "Lost the connection") || contains(text, "connection")) {
        ++counts.lost_connection;
    } else if (contains(text, "busy") || contains(text, "locked")) {
        ++counts.busy;
    } else {
        ++counts.other_errors;
        if (counts.first_errors.size() < 3) {
            counts.first_errors.push_back(text);
        }
    }
}

// Creates an invoice as the creator does: the number it shows is a preview, and the store takes the number
// at save, the next free one when another writer took the preview meanwhile. A duplicate-number refusal
// would be a fault; it is counted, and the writer tries again as a user would.
void create(DatabaseManager& db, const Refs& refs, Ledger& ledger, WriterCounts& counts, int writer) {
    // After twenty refusals in a row it gives up and returns without an exception; a caller that
    // must know whether an invoice was made has to compare the created count.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string preview =
            core::format_invoice_number(db.get_invoice_number_prefix(), db.get_next_invoice_number());
        try {
            const auto items = lines(refs, 20, 1.0 + writer * 0.25);
            // Starts as the preview and is handed to the store by address, so a difference after
            // the save means the store chose another number.
            std::string taken = preview;
            const int64_t id =
                db.create_invoice(content(refs, preview, items, "Draft", "new"), items, &taken);
            if (taken != preview) {
                ++counts.renumbered;
            }
            const std::optional<Invoice> stored = db.get_invoice_by_id(id);
            // Prefers the number as stored, because the check later compares numbers in the table
            // with those of deleted invoices.
            ledger.created(id, stored ? stored->invoice_number : taken);
            ++counts.created;
            return;
        } catch (const StoreError& e) {
            // A unique-key refusal is worth another round with a fresh preview; other store errors
            // go up to the writer's loop, which sorts them.
            if (!contains(e.what(), "UNIQUE")) {
                throw;
            }
            ++counts.duplicate_numbers;
        }
    }
}

// Reads an invoice and saves it with new hours, handing back the revision it read so that a change
// made in between is refused with an exception. The count goes up after the save has returned. An
// invoice that is gone, or has no lines, is passed over.
void edit(DatabaseManager& db, const Refs& refs, int64_t id, WriterCounts& counts, int writer, int64_t seq) {
    const std::optional<Invoice> invoice = db.get_invoice_by_id(id);
    if (!invoice || invoice->line_items.empty()) {
        return;
    }
    // The hours vary from 0.5 to 2.0 with the sequence number, so successive edits tend to differ:
    // 10 gives 0.5 + 3 * 0.25 = 1.25.
    const auto items = as_data(invoice->line_items, 0.5 + static_cast<double>(seq % 7) * 0.25);
    db.update_invoice(id,
                      content(refs, invoice->invoice_number, items, invoice->status.value_or("Draft"),
                              "w" + std::to_string(writer) + "-" + std::to_string(seq)),
                      items, invoice->revision);
    ++counts.edited;
}

// Follows a randomly chosen step among those the program's rules allow from the current status. A
// status with no way on is left alone, which also keeps the modulo below from dividing by zero.
void change_status(DatabaseManager& db, int64_t id, WriterCounts& counts, std::mt19937_64& random) {
    const std::optional<Invoice> invoice = db.get_invoice_by_id(id);
    if (!invoice) {
        return;
    }
    const auto& next = core::status_transitions(invoice->status.value_or("Draft"));
    if (next.empty()) {
        return;
    }
    if (db.update_invoice_status(id, next[random() % next.size()], std::nullopt, invoice->revision)) {
        ++counts.status_changes;
    }
}

void remove(DatabaseManager& db, int64_t id, Ledger& ledger, WriterCounts& counts) {
    const std::optional<Invoice> invoice = db.get_invoice_by_id(id);
    if (!invoice) {
        return;
    }
    const std::string status = invoice->status.value_or("Draft");
    // Limits the trial to deleting drafts and cancelled invoices; others are passed over without a
    // count.
    if (status != "Draft" && status != "Cancelled") {
        return;
    }
    if (db.delete_invoice(id, invoice->revision)) {
        // The ledger is told after the deletion has succeeded. Until then other writers may still
        // pick the id, and their writes end in the count of vanished invoices.
        ledger.deleted(id);
        ++counts.deleted;
    }
}

// A lost update on purpose: the writer reads an invoice, a colleague changes it, and the writer saves
// what it read with its own change. The store must refuse that save.
void stale_edit(DatabaseManager& db, DatabaseManager& colleague, const Refs& refs, int64_t id,
                WriterCounts& counts, int writer, int64_t seq) {
    const std::optional<Invoice> read = db.get_invoice_by_id(id);
    if (!read || read->line_items.empty()) {
        return;
    }
    const auto colleague_items = as_data(read->line_items, 3.0);
    // This save passes no revision, while the writer's below passes the one read before it. If it
    // throws, nothing has become stale and no attempt is counted.
    colleague.update_invoice(
        id, content(refs, read->invoice_number, colleague_items, read->status.value_or("Draft"), "colleague"),
        colleague_items);
    ++counts.stale_attempts;
    const auto items = as_data(read->line_items, 0.75);
    try {
        db.update_invoice(id,
                          content(refs, read->invoice_number, items, read->status.value_or("Draft"),
                                  "stale w" + std::to_string(writer) + "-" + std::to_string(seq)),
                          items, read->revision);
        // Reached if the store accepted the outdated save, which overwrites the colleague's
        // change; one such case fails the whole run.
        ++counts.stale_written;
    } catch (const StoreError& e) {
        if (contains(e.what(), "was changed by")) {
            ++counts.stale_refused;
        } else {
            // Some other refusal, for instance because a third writer has deleted the invoice; the
            // loop sorts it into its counts.
            throw;
        }
    }
}

void run_writer(const std::string& location, const Refs& refs, Ledger& ledger, WriterCounts& counts,
                int writer, Clock::time_point until) {
    // A seed per writer gives each its own sequence of choices, the same in the next run; how the
    // threads interleave still differs.
    std::mt19937_64 random(static_cast<uint64_t>(writer) * 7919 + 17);
    std::unique_ptr<DatabaseManager> db;
    std::unique_ptr<DatabaseManager> colleague;
    int64_t seq = 0;
    // Looked at between operations, so one that has begun is finished even when the time is up.
    while (Clock::now() < until) {
        try {
            if (!db) {
                db = std::make_unique<DatabaseManager>(location, DatabaseManager::Announce::Quiet);
                colleague = std::make_unique<DatabaseManager>(location, DatabaseManager::Announce::Quiet);
            }
            ++seq;
            // Out of 100 rolls about 35 create, 25 edit, 20 change a status, 10 delete and 10 try
            // a stale save. While the ledger is empty every roll creates.
            const int roll = static_cast<int>(random() % 100);
            const std::optional<int64_t> id = ledger.any(random);
            if (roll < 35 || !id) {
                create(*db, refs, ledger, counts, writer);
            } else if (roll < 60) {
                edit(*db, refs, *id, counts, writer, seq);
            } else if (roll < 80) {
                change_status(*db, *id, counts, random);
            } else if (roll < 90) {
                remove(*db, *id, ledger, counts);
            } else {
                stale_edit(*db, *colleague, refs, *id, counts, writer, seq);
            }
        } catch (const std::exception& e) {
            // An exception that left the thread's function would end the whole process, so
            // failures are counted here and the loop goes on.
            count_failure(counts, e);
            // Carry on after a moment, as a user would try again.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

// Runs `argv` as its own program (never through a shell) and waits for it; its exit status.
int run_program(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        // The spawn call wants pointers to non-const char but does not change the text. They point
        // into the caller's strings, which live until the program has ended.
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 also stands for a program that was ended by a signal and so has no exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// SIGKILL at random moments of a writer process that creates invoices; every invoice it reported as
// committed (through a pipe, after the save returned) must be there afterwards.
std::pair<int, std::set<int64_t>> kill_cycles(const std::string& location, const Refs& refs, int cycles) {
    std::set<int64_t> committed;
    int kills = 0;
    std::mt19937_64 random(4242);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) {
            break;
        }
        std::cout.flush();
        // No writer thread exists yet at this point, so the child does not inherit a lock held by
        // a thread that is missing in it.
        const pid_t child = fork();
        if (child == 0) {
            close(pipe_fds[0]);
            try {
                DatabaseManager db(location, DatabaseManager::Announce::Quiet);
                Ledger ledger;
                WriterCounts counts;
                for (;;) {
                    // The creation can return with nothing made, and without this comparison the
                    // child would report its previous invoice again.
                    const int64_t before = counts.created;
                    create(db, refs, ledger, counts, 1);
                    if (counts.created > before) {
                        // The ledger belongs to this child alone; its highest id is the invoice
                        // just made as long as ids grow.
                        const int64_t id = ledger.live().rbegin()->first;
                        // Eight bytes are well under the size up to which a pipe write is atomic,
                        // so a kill cannot leave half an id behind. A kill between the commit and
                        // this write leaves the invoice unreported, so the set may hold fewer ids
                        // than were committed.
                        if (write(pipe_fds[1], &id, sizeof id) != sizeof id) {
                            _exit(2);
                        }
                    }
                }
            } catch (...) {
                // _exit skips the exit handlers and the buffered output that the child copied from
                // its parent.
                _exit(3);
            }
        }
        // The parent's copy of the write end has to go, or the reading loop below would wait
        // forever for an end of file.
        close(pipe_fds[1]);
        // Between 200 and 999 milliseconds, so the kills hit different moments of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 800));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // A child that had already left by itself, with status 2 or 3, is not counted as killed.
        kills += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 1 : 0;
        int64_t id = 0;
        // The pipe keeps what was written after its writer has died; the loop ends when it is
        // drained.
        while (read(pipe_fds[0], &id, sizeof id) == sizeof id) {
            committed.insert(id);
        }
        close(pipe_fds[0]);
    }
    return {kills, committed};
}

// What the final look at the tables found. Apart from the number of invoices the counts are of
// oddities; gaps are printed but do not enter the verdict.
struct Check {
    int64_t invoices = 0;
    int64_t missing_committed = 0;
    int64_t deleted_present = 0;
    int64_t duplicate_numbers = 0;
    int64_t gaps = 0;
    int64_t without_lines = 0;
    int64_t wrong_totals = 0;
    int64_t orphan_lines = 0;
    int64_t orphan_history = 0;
    std::string integrity;
};

int64_t scalar(DatabaseManager& db, const std::string& sql) {
    return db.database().execAndGet(sql).getInt64();
}

Check check(const std::string& location, const std::set<int64_t>& committed, const std::set<int64_t>& deleted,
            const std::set<int64_t>& deleted_numbers) {
    DatabaseManager db(location, DatabaseManager::Announce::Quiet);
    Check c;
    std::map<int64_t, std::string> present;
    // The two columns are read by position and type below, so the order of this select must stay
    // as it is.
    for (const Row& row : db.execute_query("SELECT id, invoice_number FROM invoices")) {
        present[std::get<int64_t>(row.columns[0].second)] = std::get<std::string>(row.columns[1].second);
    }
    c.invoices = static_cast<int64_t>(present.size());
    for (const int64_t id : committed) {
        // Ids from the kill cycles are not in the ledger, so no writer picks them for deletion and
        // they must still be here.
        c.missing_committed += present.count(id) == 0 ? 1 : 0;
    }
    for (const int64_t id : deleted) {
        c.deleted_present += present.count(id) > 0 ? 1 : 0;
    }
    std::set<int64_t> numbers;
    for (const auto& [id, number] : present) {
        const size_t dash = number.rfind('-');
        // Compares the digits after the last dash, so VN-0042 counts as 42 and two prefixes with
        // the same sequence count as a duplicate. Without a dash the text is read from its start.
        const int64_t sequence = std::atoll(number.c_str() + (dash == std::string::npos ? 0 : dash + 1));
        c.duplicate_numbers += numbers.insert(sequence).second ? 0 : 1;
    }
    if (!numbers.empty()) {
        // Walks from the lowest to the highest number found. With 1, 2 and 5 present and 3 deleted
        // there is one gap, 4.
        for (int64_t n = *numbers.begin(); n <= *numbers.rbegin(); ++n) {
            c.gaps += numbers.count(n) == 0 && deleted_numbers.count(n) == 0 ? 1 : 0;
        }
    }
    // The trial saves its invoices with lines, so one without any would be the trace of a save
    // that was written in part.
    c.without_lines =
        scalar(db, "SELECT COUNT(*) FROM invoices i WHERE NOT EXISTS (SELECT 1 FROM invoice_items t WHERE "
                   "t.invoice_id = i.id)");
    // Totals as written: the subtotal is the sum of the lines, the total the subtotal and the fees.
    c.wrong_totals = scalar(
        db, "SELECT COUNT(*) FROM invoices i WHERE ABS(i.subtotal - (SELECT COALESCE(SUM(t.line_total), 0) "
            "FROM invoice_items t WHERE t.invoice_id = i.id)) > 0.005 OR ABS(i.out_of_area_total - (SELECT "
            "COALESCE(SUM(t.out_of_area_fee), 0) FROM invoice_items t WHERE t.invoice_id = i.id)) > 0.005 OR "
            "ABS(i.total_amount - i.subtotal - i.out_of_area_total) > 0.005");
    c.orphan_lines = scalar(db, "SELECT COUNT(*) FROM invoice_items t WHERE NOT EXISTS (SELECT 1 FROM "
                                "invoices i WHERE i.id = t.invoice_id)");
    c.orphan_history = scalar(db, "SELECT COUNT(*) FROM status_history h WHERE NOT EXISTS (SELECT 1 FROM "
                                  "invoices i WHERE i.id = h.invoice_id)");
    if (!db.is_server()) {
        c.integrity = db.database().execAndGet("PRAGMA integrity_check").getString();
    } else {
        c.integrity = "(server)";
    }
    return c;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves the loop's index past it, so it must be called once
        // per option. A missing value ends the program with status 2, which tells a wrong call
        // from faults found.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--engine") {
            // Any other word, including a misspelled one, selects SQLite.
            o.server = value() == "postgresql";
        } else if (arg == "--database") {
            o.database = value();
        } else if (arg == "--writers") {
            o.writers = std::atoi(value().c_str());
        } else if (arg == "--seconds") {
            o.seconds = std::atof(value().c_str());
        } else if (arg == "--kill-cycles") {
            o.kill_cycles = std::atoi(value().c_str());
        } else if (arg == "--stop-server") {
            o.stop_server = value();
        } else if (arg == "--stop-seconds") {
            o.stop_seconds = std::atof(value().c_str());
        } else {
            std::fprintf(stderr, "unknown option %s\n", arg.c_str());
            std::exit(2);
        }
    }
    // Also catches text that is not a number, which atoi turns into 0.
    if (o.writers <= 0) {
        o.writers = o.server ? 8 : 2;
    }
    return o;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    // Line by line, so that what was printed survives whatever ends the run.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The store's own console lines would drown the counts.
    std::ostringstream quiet;
    // The results below are printed with printf, which writes to stdout directly and is not
    // affected by this.
    std::cout.rdbuf(quiet.rdbuf());

    std::string location = options.database;
    std::filesystem::path folder;
    std::unique_ptr<driver::Database> admin;
    std::string schema;
    if (options.server) {
        admin = driver::open_postgresql(options.database);
        std::random_device device;
        // A random ending keeps this run's tables apart from those of another run in the same
        // database.
        schema = "varnaby_trial_" + std::to_string(device());
        admin->exec("CREATE SCHEMA " + schema);
        // libpq hands these options to the server when it connects, so the connections made with
        // this location find and create their tables in the trial's schema without naming it.
        location = options.database + (options.database.empty() ? "" : " ") +
                   "options='-c search_path=" + schema + "'";
    } else if (location.empty()) {
        folder = std::filesystem::temp_directory_path() / ("varnaby-trial-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        location = (folder / "varnaby.db").string();
    }

    Refs refs;
    {
        // Closed at the end of this block, before the kill cycles fork: a SQLite connection must
        // not be carried into a child process.
        DatabaseManager setup(location, DatabaseManager::Announce::Quiet);
        setup.create_tables();
        refs.user = setup.create_user("Trial Biller", "trial@example.org", "Professional", 40.0);
        refs.client = setup.create_client("Trial Client");
        refs.code = setup.get_billing_codes().front().id;
        refs.location = setup.create_location("Austin", "TX", 5.0);
        refs.entity = setup.create_billing_entity("Trial Payer");
    }
    std::printf("engine: %s, writers: %d, seconds: %.0f\n", options.server ? "PostgreSQL" : "SQLite",
                options.writers, options.seconds);
    std::fflush(stdout);

    std::set<int64_t> committed;
    if (options.kill_cycles > 0) {
        const auto [kills, reported] = kill_cycles(location, refs, options.kill_cycles);
        committed = reported;
        std::printf("kill -9 cycles: %d killed, %zu invoices reported committed before the kill\n", kills,
                    reported.size());
    }

    Ledger ledger;
    // Sized once and not resized afterwards, because the threads hold references to its elements.
    // Each thread writes to its own element, so the counts need no lock.
    std::vector<WriterCounts> counts(static_cast<size_t>(options.writers));
    // Taken after the kill cycles, so they do not use up the writers' time.
    const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(options.seconds * 1000));
    std::vector<std::thread> writers;
    for (int w = 0; w < options.writers; ++w) {
        // A thread copies its arguments unless they are wrapped as references; the ledger and the
        // counts have to be the shared ones.
        writers.emplace_back(run_writer, location, std::cref(refs), std::ref(ledger),
                             std::ref(counts[static_cast<size_t>(w)]), w, until);
    }
    std::thread stopper;
    int stop_status = 0;
    int start_status = 0;
    if (!options.stop_server.empty()) {
        stopper = std::thread([&] {
            // The text "15/regress" gives version 15 and cluster regress.
            const size_t slash = options.stop_server.find('/');
            const std::string version = options.stop_server.substr(0, slash);
            const std::string cluster = options.stop_server.substr(slash + 1);
            // Seconds times 500 is half the run in milliseconds: a run of 60 seconds waits 30,000.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(static_cast<int64_t>(options.seconds * 500)));
            // A fast stop rolls back open transactions and disconnects the clients, so writers are
            // cut off in the middle of their work.
            stop_status = run_program({"pg_ctlcluster", version, cluster, "stop", "-m", "fast"});
            std::this_thread::sleep_for(
                std::chrono::milliseconds(static_cast<int64_t>(options.stop_seconds * 1000)));
            start_status = run_program({"pg_ctlcluster", version, cluster, "start"});
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    if (stopper.joinable()) {
        // The two statuses are written by that thread, so they are read after it has ended.
        stopper.join();
        std::printf("server stopped for %.0f s mid-run (stop %d, start %d)\n", options.stop_seconds,
                    stop_status, start_status);
    }

    WriterCounts total;
    for (const WriterCounts& c : counts) {
        total.created += c.created;
        total.edited += c.edited;
        total.status_changes += c.status_changes;
        total.deleted += c.deleted;
        total.duplicate_numbers += c.duplicate_numbers;
        total.stale_attempts += c.stale_attempts;
        total.stale_refused += c.stale_refused;
        total.stale_written += c.stale_written;
        total.lost_connection += c.lost_connection;
        total.busy += c.busy;
        total.other_errors += c.other_errors;
        total.vanished += c.vanished;
        total.changed_meanwhile += c.changed_meanwhile;
        total.renumbered += c.renumbered;
        for (const std::string& e : c.first_errors) {
            if (total.first_errors.size() < 5) {
                total.first_errors.push_back(e);
            }
        }
    }
    const auto live = ledger.live();
    const auto removed = ledger.removed();
    // Joins the surviving invoices of the writers to those the killed processes reported; deleted
    // ones have left the live map and are checked for absence instead.
    for (const auto& [id, number] : live) {
        committed.insert(id);
    }
    std::set<int64_t> deleted;
    std::set<int64_t> deleted_numbers;
    for (const auto& [id, number] : removed) {
        deleted.insert(id);
        // Reads the sequence by the same rule as the check does, so that the two sets can be
        // compared.
        deleted_numbers.insert(std::atoll(number.c_str() + number.rfind('-') + 1));
    }
    const Check c = check(location, committed, deleted, deleted_numbers);

    std::printf("writes: %lld created (20 lines each), %lld edited, %lld status changes, %lld deleted\n",
                static_cast<long long>(total.created), static_cast<long long>(total.edited),
                static_cast<long long>(total.status_changes), static_cast<long long>(total.deleted));
    std::printf("previewed numbers taken by another writer, saved under the next free one: %lld; "
                "duplicate-number refusals: %lld\n",
                static_cast<long long>(total.renumbered), static_cast<long long>(total.duplicate_numbers));
    std::printf("writes refused because another writer changed the invoice after it was read: %lld\n",
                static_cast<long long>(total.changed_meanwhile));
    std::printf("lost-update attempts: %lld, refused: %lld, written over a colleague's change: %lld\n",
                static_cast<long long>(total.stale_attempts), static_cast<long long>(total.stale_refused),
                static_cast<long long>(total.stale_written));
    std::printf(
        "failures: %lld lost connection, %lld busy, %lld deleted meanwhile by another writer, %lld other\n",
        static_cast<long long>(total.lost_connection), static_cast<long long>(total.busy),
        static_cast<long long>(total.vanished), static_cast<long long>(total.other_errors));
    for (const std::string& e : total.first_errors) {
        std::printf("  e.g. %s\n", e.c_str());
    }
    std::printf("check: %lld invoices; committed missing %lld; deleted present %lld; duplicate numbers %lld; "
                "gaps not from deletions %lld; without lines %lld; wrong totals %lld; orphan lines %lld; "
                "orphan history %lld; integrity %s\n",
                static_cast<long long>(c.invoices), static_cast<long long>(c.missing_committed),
                static_cast<long long>(c.deleted_present), static_cast<long long>(c.duplicate_numbers),
                static_cast<long long>(c.gaps), static_cast<long long>(c.without_lines),
                static_cast<long long>(c.wrong_totals), static_cast<long long>(c.orphan_lines),
                static_cast<long long>(c.orphan_history), c.integrity.c_str());

    if (admin) {
        // The first statement after a server restart finds the old connection gone and makes a new one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                admin->exec("DROP SCHEMA " + schema + " CASCADE");
                break;
            } catch (const std::exception& e) {
                // The first failure is passed over and the loop tries again; a second one is
                // printed and does not change the exit status.
                if (attempt == 1) {
                    std::printf("dropping the trial's schema: %s\n", e.what());
                }
            }
        }
    }
    // Set just for the temporary SQLite file, so a database named on the command line is left in
    // place.
    if (!folder.empty()) {
        std::filesystem::remove_all(folder);
    }
    // Gaps are left out here: a number missing from the sequence is reported above without
    // counting as lost data.
    const bool sound = c.missing_committed == 0 && c.deleted_present == 0 && c.duplicate_numbers == 0 &&
                       c.without_lines == 0 && c.wrong_totals == 0 && c.orphan_lines == 0 &&
                       c.orphan_history == 0 && (c.integrity == "ok" || c.integrity == "(server)");
    const bool refused = total.stale_written == 0 && total.duplicate_numbers == 0;
    std::printf("%s; %s\n", sound ? "nothing lost, nothing partial" : "FAULTS FOUND: lost or partial data",
                refused ? "every stale write refused, no duplicate-number refusal"
                        : "FAULT: stale writes went through or a save met a duplicate number");
    // 0 needs both halves of the verdict. Lost connections, busy refusals and other errors are
    // printed but do not change it.
    return sound && refused ? 0 : 1;
}
