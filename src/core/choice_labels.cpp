/*
 * Builds display labels in two passes: the first groups the records by lower-cased name, the
 * second words each label in input order and adds a detail where the group has more than one
 * member. The groups hold pointers into the caller's vector, so nothing is copied and a record can
 * be told from its namesakes by address.
 */
#include "core/choice_labels.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace core {

namespace {

std::string folded(const std::string& text) {
    std::string out = text;
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A detail of `record` that no other record of its name shares, or "#{id}".
std::string telling_detail(const ChoiceRecord& record, const std::vector<const ChoiceRecord*>& namesakes) {
    for (size_t d = 0; d < record.details.size(); ++d) {
        const std::string value = folded(record.details[d]);
        if (value.empty()) {
            continue;
        }
        // Details are compared position by position. If two of three namesakes share an e-mail,
        // those two move on to the phone while the third keeps its e-mail.
        const bool shared = std::any_of(namesakes.begin(), namesakes.end(), [&](const ChoiceRecord* other) {
            return other != &record && d < other->details.size() && folded(other->details[d]) == value;
        });
        if (!shared) {
            return record.details[d];
        }
    }
    std::string id = "#";
    id.append(std::to_string(record.id));
    return id;
}

} // namespace

std::vector<std::string> choice_labels(const std::vector<ChoiceRecord>& records) {
    std::map<std::string, std::vector<const ChoiceRecord*>> by_name;
    for (const auto& record : records) {
        by_name[folded(record.name)].push_back(&record);
    }
    std::vector<std::string> labels;
    labels.reserve(records.size());
    for (const auto& record : records) {
        const auto& namesakes = by_name[folded(record.name)];
        std::string label = record.name;
        if (namesakes.size() > 1) {
            label.append(" \u00b7 ").append(telling_detail(record, namesakes));
        }
        if (!record.active) {
            label += " (inactive)";
        }
        labels.push_back(std::move(label));
    }
    return labels;
}

} // namespace core
