#pragma once

#include <string>
#include <utility>
#include <vector>

namespace core {

// What the print dialog chose for one document.
struct PrintChoice {
    std::string printer; // the print system's name of the destination
    int copies = 1;
    // Pages from 1; both 0 for every page.
    int first_page = 0;
    int last_page = 0;
};

// The print system's job options for `choice`, as name and value ("copies", "page-ranges"). Options that
// say what the system does anyway (one copy, every page) are left out; a copy count below 1 counts as 1 and
// a range whose ends are out of order is turned round.
std::vector<std::pair<std::string, std::string>> print_job_options(const PrintChoice& choice);

} // namespace core
