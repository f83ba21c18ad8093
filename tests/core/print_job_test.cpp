/*
 * Runs a table of copy counts and page ranges through core::print_job_options and compares the
 * whole option list, so an extra, missing or reordered pair fails as surely as a wrong value.
 */
#include "core/print_job.h"

#include <gtest/gtest.h>

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

TEST(PrintJobOptions, CopiesAndPageRangeBecomeJobOptions) {
    struct Case {
        const char* what;
        int copies;
        int first_page;
        int last_page;
        Options expected;
    };
    // A zero page leaves the range open, so 2 to 0 adds no page-ranges option, while 5 to 2 is put
    // in order as 2-5.
    const std::vector<Case> cases = {
        {"defaults add nothing", 1, 0, 0, {}},
        {"copies", 3, 0, 0, {{"copies", "3"}}},
        {"no copies counts as one", 0, 0, 0, {}},
        {"negative copies count as one", -2, 0, 0, {}},
        {"a range", 1, 2, 5, {{"page-ranges", "2-5"}}},
        {"one page", 1, 3, 3, {{"page-ranges", "3"}}},
        {"a range given backwards", 1, 5, 2, {{"page-ranges", "2-5"}}},
        {"half a range is every page", 1, 2, 0, {}},
        {"both", 2, 1, 2, {{"copies", "2"}, {"page-ranges", "1-2"}}},
    };
    for (const Case& c : cases) {
        core::PrintChoice choice;
        choice.printer = "Office";
        choice.copies = c.copies;
        choice.first_page = c.first_page;
        choice.last_page = c.last_page;
        EXPECT_EQ(core::print_job_options(choice), c.expected) << c.what;
    }
}

} // namespace
