#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Names in the order people read them, for every list, report and export.
namespace core {

// Compares by the letters, without regard to case, accents or punctuation, in the collation of the
// process's language (the common one for the C locale): "Acme Health" before "=Zeta Fund", "Émile" beside
// "Emile". Names that read alike are then told apart by accents and case, and last byte by byte, so
// that the order is total and the same on every run. Negative, zero or positive, as strcmp.
int compare_names(std::string_view a, std::string_view b);

inline bool name_less(std::string_view a, std::string_view b) {
    return compare_names(a, b) < 0;
}

// The key of a name in that order: keys compare byte by byte as compare_names compares their names, but for
// its last, byte-by-byte step. Cheaper than comparing the names where a long list is sorted.
std::string name_sort_key(std::string_view name);

// Sorts `records` by the name `name_of` gives each, as compare_names orders them; records of the same
// name keep their order.
template <typename Record, typename NameOf> void sort_by_name(std::vector<Record>& records, NameOf name_of) {
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        keys.emplace_back(name_sort_key(name_of(records[i])), i);
    }
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        return std::string_view(name_of(records[a.second])) < std::string_view(name_of(records[b.second]));
    });
    std::vector<Record> sorted;
    sorted.reserve(records.size());
    for (const auto& key : keys) {
        sorted.push_back(std::move(records[key.second]));
    }
    records = std::move(sorted);
}

// Whether two names read alike (compare_names' first level only): "Emile" and "émile" do.
bool names_read_alike(std::string_view a, std::string_view b);

} // namespace core
