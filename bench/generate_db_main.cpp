#include "bench_data.h"

#include "database/db_connection.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

// varnaby_generate_db <path or server URL> [invoices]: writes a new database of the given size (100000
// invoices by default): a new SQLite file, or the tables of an empty server database (a postgresql:// URL or
// libpq's key=value form; passwords from libpq's own ~/.pgpass or PGPASSWORD).
int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: varnaby_generate_db <path or server URL> [invoices]\n";
        return 2;
    }
    long long invoices = 100000;
    if (argc == 3) {
        char* end = nullptr;
        invoices = std::strtoll(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || invoices < 0) {
            std::cerr << "invoices must be a whole number of at least 0: " << argv[2] << "\n";
            return 2;
        }
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        const BenchDataSummary s = generate_bench_database(argv[1], invoices);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::cout << "Generated " << s.invoices << " invoices with " << s.line_items << " line items ("
                  << s.users << " users, " << s.clients << " clients, " << s.billing_codes
                  << " billing codes, " << s.locations << " locations, " << s.billing_entities
                  << " billing entities) in " << took.count() << " s: " << driver::display_location(argv[1])
                  << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "varnaby_generate_db: " << e.what() << "\n";
        return 1;
    }
}
