#include "core/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Names as people read them: letters decide, not case, accents, punctuation or the byte values of UTF-8.
TEST(NameOrder, PairsCompareAsRead) {
    const struct {
        const char* first;
        const char* second;
    } before[] = {
        {"Acme Health", "=Zeta Fund"}, // punctuation does not lead
        {"acme", "Beta"},              // case does not lead
        {"Émile", "Fabian"},           // an accented letter sorts with its letter, not after "z"
        {"Emile", "Émile"},            // names that read alike: unaccented first
        {"emile", "Emile"},            // then small before capital
        {"Zoë", "Zoey"},
        {"O'Brien", "Ochoa"}, // "OBrien" < "Ochoa"
        {"Anne", "Annette"},
    };
    for (const auto& c : before) {
        SCOPED_TRACE(std::string(c.first) + " < " + c.second);
        EXPECT_LT(core::compare_names(c.first, c.second), 0);
        EXPECT_GT(core::compare_names(c.second, c.first), 0);
        EXPECT_LT(core::name_sort_key(c.first), core::name_sort_key(c.second));
    }
    EXPECT_EQ(core::compare_names("Emile", "Emile"), 0);
    EXPECT_TRUE(core::names_read_alike("Emile", "ÉMILE"));
    EXPECT_FALSE(core::names_read_alike("Emile", "Emilie"));
}

TEST(NameOrder, SortByNameKeepsEveryRecordInReadingOrder) {
    struct Record {
        std::string name;
        int id;
    };
    std::vector<Record> records = {{"=Zeta Fund", 1}, {"Émile", 2},           {"beta", 3}, {"Emile", 4},
                                   {"Acme", 5},       {"\xff\xfe broken", 6}, {"", 7},     {"Emile", 8}};
    core::sort_by_name(records, [](const Record& r) -> const std::string& { return r.name; });
    std::vector<int> ids;
    for (const auto& r : records) {
        ids.push_back(r.id);
    }
    // Equal names keep their order; the empty name comes first and malformed UTF-8 reads as replacement
    // characters, which sort after every letter.
    EXPECT_EQ(ids, (std::vector<int>{7, 5, 3, 4, 8, 2, 1, 6}));
}
