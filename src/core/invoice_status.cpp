#include "core/invoice_status.h"

#include <algorithm>

namespace core {

const std::vector<std::string>& status_transitions(std::string_view status) {
    static const std::vector<std::string> FROM_DRAFT = {"Sent", "Cancelled"};
    static const std::vector<std::string> FROM_SENT = {"Paid", "Cancelled"};
    static const std::vector<std::string> FROM_CANCELLED = {"Draft"};
    static const std::vector<std::string> NONE;
    if (status == "Draft") {
        return FROM_DRAFT;
    }
    if (status == "Sent") {
        return FROM_SENT;
    }
    if (status == "Cancelled") {
        return FROM_CANCELLED;
    }
    return NONE;
}

bool is_allowed_transition(std::string_view from, std::string_view to) {
    const auto& choices = status_transitions(from);
    return std::find(choices.begin(), choices.end(), to) != choices.end();
}

std::string status_once_sent(std::string_view status) {
    return status == "Draft" ? std::string("Sent") : std::string(status);
}

const char* status_marker(std::string_view status) {
    if (status == "Draft") {
        return "🟡";
    }
    if (status == "Sent") {
        return "🟢";
    }
    if (status == "Paid") {
        return "🔵";
    }
    if (status == "Cancelled") {
        return "🟠";
    }
    return "⚪";
}

const char* list_status_color(std::string_view status) {
    if (status == "Sent") {
        return "blue";
    }
    if (status == "Paid") {
        return "green";
    }
    if (status == "Cancelled") {
        return "red";
    }
    return "gray";
}

const char* detail_status_color(std::string_view status) {
    if (status == "Draft" || status == "Cancelled") {
        return "orange";
    }
    if (status == "Sent") {
        return "green";
    }
    if (status == "Paid") {
        return "blue";
    }
    return "gray";
}

BulkPlan plan_bulk_change(const std::vector<BulkCandidate>& selected, std::string_view target) {
    BulkPlan plan;
    for (const BulkCandidate& c : selected) {
        if (is_allowed_transition(c.status, target)) {
            plan.moving.push_back(c.id);
            continue;
        }
        auto it = std::find_if(plan.left_by_status.begin(), plan.left_by_status.end(),
                               [&](const auto& entry) { return entry.first == c.status; });
        if (it == plan.left_by_status.end()) {
            plan.left_by_status.emplace_back(c.status, 1);
        } else {
            ++it->second;
        }
    }
    return plan;
}

} // namespace core
