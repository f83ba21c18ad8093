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
    // The revision the list read; a change written since makes the store leave the invoice.
    int64_t revision = 1;
};

// Which selected invoices move to `target`, and which stay, counted by their status in order of first
// appearance. An invoice already at `target` stays too.
struct BulkPlan {
    std::vector<int64_t> moving;
    std::vector<std::pair<std::string, int>> left_by_status;
};

BulkPlan plan_bulk_change(const std::vector<BulkCandidate>& selected, std::string_view target);

// A "Status changed to {status}: {note}" line that older versions appended to an invoice's notes.
struct StatusNoteLine {
    std::string status;
    std::string note;
};

// Notes as older versions kept them: what the user wrote, then the status lines. `rest` is the notes
// without the status lines (and without the line break before each); `lines` the status lines in order.
// A line counts only when it starts a line of the notes and names one of the four statuses; its note is
// the rest of that line. The lines that follow it are the user's and stay in `rest`, in their place.
struct SplitStatusNotes {
    std::string rest;
    std::vector<StatusNoteLine> lines;
};
SplitStatusNotes split_status_notes(std::string_view notes);

// "1 invoice", "2 invoices".
std::string invoice_count_text(int64_t count);

// The question asked before a bulk change, made from its plan: "2 of the 5 selected invoices will change
// to 'Paid'; 3 cannot (Draft → Paid is not allowed). Continue?". When nothing can move there is nothing to
// ask: `ask` is false and the text says why ("None of the 3 selected invoices can change to ...").
struct BulkQuestion {
    bool ask = true;
    std::string text;
};
BulkQuestion bulk_question(const BulkPlan& plan, std::string_view target);

// The answer after a bulk change: "{moved} invoice(s) changed to '{target}'." and a line per status left,
// then a line for the `stale` invoices left because another user changed them after they were listed.
// A last line counts the `refused` invoices that a rule kept where they were.
std::string bulk_result_text(int64_t moved, const BulkPlan& plan, std::string_view target, int64_t stale = 0,
                             int64_t refused = 0);

// Money received is never undone as a side effect: "VN-0042 has $80.00 of payments; remove them first to
// edit the invoice." and "VN-0001 has $40.00 of payments recorded; an invoice with payments cannot be
// deleted. Cancel it instead."
std::string payments_block_edit_text(std::string_view number, int64_t paid_cents);
std::string payments_block_delete_text(std::string_view number, int64_t paid_cents);

} // namespace core
