#pragma once

#include <cstdint>
#include <memory>
#include <string>

class DatabaseManager;

// What a generated database holds.
struct BenchDataSummary {
    int64_t users = 0;
    int64_t clients = 0;
    int64_t billing_codes = 0;
    int64_t locations = 0;
    int64_t billing_entities = 0;
    int64_t invoices = 0;
    int64_t line_items = 0;
};

// Creates a new database file at `path` through the store's own schema step, then fills it with a practice's
// reference data (a few providers, about 300 clients, the 26 seeded codes, about 40 cities and 15 payers) and
// `invoices` weekly invoices with ten line items each on average, spread over ten years, oldest first.
// Deterministic: the same arguments give the same rows. `path` may name a server database instead (a
// postgresql:// URL or libpq's key=value form), which must hold no invoices yet. Refuses an existing file.
// Throws std::runtime_error on failure.
BenchDataSummary generate_bench_database(const std::string& path, int64_t invoices = 100000);

// generate_bench_database with the store's console lines silenced, its time reported on std::cerr, and the
// store then opened on the new file (schema step run). Throws what either step throws.
std::unique_ptr<DatabaseManager> generate_and_open_bench_store(const std::string& path, int64_t invoices);
