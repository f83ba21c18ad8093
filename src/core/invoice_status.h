#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The moves an invoice's status may make in the history, and how a status is marked.
namespace core {

// The statuses a Draft, Sent, Paid or Cancelled invoice may be changed to, in the order offered:
// Draft to Sent or Cancelled, Sent to Paid or Cancelled, Cancelled to Draft; none from Paid or any other.
const std::vector<std::string>& status_transitions(std::string_view status);

bool is_allowed_transition(std::string_view from, std::string_view to);

// The status an invoice has once it has been handed to the payer: a Draft becomes "Sent", any other
// status stays.
std::string status_once_sent(std::string_view status);

// "🟡" Draft, "🟢" Sent, "🔵" Paid, "🟠" Cancelled, "⚪" any other.
const char* status_marker(std::string_view status);

// The list's colour of a status: Draft gray, Sent blue, Paid green, Cancelled red, any other gray.
const char* list_status_color(std::string_view status);

// The detail window's colour: Draft orange, Sent green, Paid blue, Cancelled orange, any other gray.
const char* detail_status_color(std::string_view status);

// One selected invoice of a bulk change.
struct BulkCandidate {
    int64_t id = 0;
    std::string status;
};

// Which selected invoices move to `target`, and which stay, counted by their status in order of first
// appearance. An invoice already at `target` stays too.
struct BulkPlan {
    std::vector<int64_t> moving;
    std::vector<std::pair<std::string, int>> left_by_status;
};

BulkPlan plan_bulk_change(const std::vector<BulkCandidate>& selected, std::string_view target);

} // namespace core
