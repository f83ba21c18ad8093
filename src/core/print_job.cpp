/*
 * Turns a print choice into the name and value pairs of a job, in a fixed order with copies before
 * pages.
 */
#include "core/print_job.h"

#include <algorithm>

namespace core {

std::vector<std::pair<std::string, std::string>> print_job_options(const PrintChoice& choice) {
    std::vector<std::pair<std::string, std::string>> options;
    if (choice.copies > 1) {
        options.emplace_back("copies", std::to_string(choice.copies));
    }
    // Both ends must be set: pages 2 and 0 give no range. Pages 5 and 3 give "3-5", and 4 and 4
    // give "4".
    if (choice.first_page > 0 && choice.last_page > 0) {
        const int first = std::min(choice.first_page, choice.last_page);
        const int last = std::max(choice.first_page, choice.last_page);
        options.emplace_back("page-ranges", first == last
                                                ? std::to_string(first)
                                                : std::to_string(first) + "-" + std::to_string(last));
    }
    return options;
}

} // namespace core
