#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How records are named where a person picks or reads them, so that two records of one name never look
// alike: a practice often has two clients called "Maria Garcia".
namespace core {

struct ChoiceRecord {
    int64_t id = 0;
    std::string name;
    // What may tell records of one name apart, in order of preference (e-mail, phone, ...); empty texts are
    // skipped.
    std::vector<std::string> details;
    bool active = true;
};

// One label per record, in the same order. A record whose name (compared without regard to letter case) no
// other record has is shown by its name alone; otherwise "{name} · {detail}", where the detail is the first
// of its details that no other record of that name shares, or "#{id}" when none does. A withdrawn record
// ends in " (inactive)".
std::vector<std::string> choice_labels(const std::vector<ChoiceRecord>& records);

} // namespace core
