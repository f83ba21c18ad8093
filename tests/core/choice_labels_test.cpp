/*
 * Feeds small lists of records to choice_labels and compares the whole list of labels, one for
 * each record in the same order. A name that stands alone is shown bare. A name that several
 * records share gets a detail that sets its record apart, e-mail before phone, and the record
 * number when neither does.
 */
#include "core/choice_labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using core::ChoiceRecord;

TEST(ChoiceLabels, RecordsOfOneNameShowApart) {
    struct Case {
        const char* what;
        std::vector<ChoiceRecord> records;
        std::vector<std::string> labels;
    };
    // Names that differ only in letter case clash too, so 'maria garcia' needs its phone. An
    // inactive record also counts: Austin 6 is withdrawn, yet Austin 5 shows TX.
    const std::vector<Case> cases = {
        {"names alone when all differ",
         {{1, "Ann Lee", {"ann@x.org", ""}, true}, {2, "Maria Garcia", {"", ""}, true}},
         {"Ann Lee", "Maria Garcia"}},
        {"by e-mail",
         {{3, "Maria Garcia", {"mg@a.org", "555-0101"}, true},
          {7, "Maria Garcia", {"maria@b.org", ""}, true}},
         {"Maria Garcia \u00b7 mg@a.org", "Maria Garcia \u00b7 maria@b.org"}},
        {"by phone when the e-mail is missing or shared",
         {{3, "Maria Garcia", {"", "555-0101"}, true},
          {7, "maria garcia", {"", "555-0199"}, true},
          {9, "Maria Garcia", {"", ""}, true}},
         {"Maria Garcia \u00b7 555-0101", "maria garcia \u00b7 555-0199", "Maria Garcia \u00b7 #9"}},
        {"a shared e-mail tells nothing, letter case aside",
         {{3, "Maria Garcia", {"MG@a.org", ""}, true}, {7, "Maria Garcia", {"mg@a.org", ""}, true}},
         {"Maria Garcia \u00b7 #3", "Maria Garcia \u00b7 #7"}},
        {"withdrawn records are marked",
         {{4, "James Whitfield", {}, false}, {5, "Austin", {"TX"}, true}, {6, "Austin", {"MN"}, false}},
         {"James Whitfield (inactive)", "Austin \u00b7 TX", "Austin \u00b7 MN (inactive)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(core::choice_labels(c.records), c.labels);
    }
}
