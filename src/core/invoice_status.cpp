/*
 * Holds the rules for moving an invoice between statuses and the texts that explain them.
 * status_transitions() is the one table of permitted moves; is_allowed_transition() searches it
 * and plan_bulk_change() sorts a selection by it. The resulting plan then feeds the question put
 * before a bulk change and the report given after it. Separately, status lines embedded in old
 * notes are split from the user's own text. Apart from constant tables, no state is kept between
 * calls.
 */
#include "core/invoice_status.h"

#include "core/receivables.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace core {

const std::vector<std::string>& status_transitions(std::string_view status) {
    // The lists are static because the function returns references to them; a local vector would
    // be gone by the time the caller read it.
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
    // Paid and unknown statuses share the empty list, so a search for a target in it finds nothing
    // and the move is refused. Matching is case-sensitive: "draft" counts as unknown.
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

// This mapping is separate from detail_status_color() and the two disagree on purpose-bearing
// values: Paid is green here but blue there, and Sent is blue here but green there. Changing one
// does not change the other.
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
        // No status lists itself as a target, so an invoice already at the target fails this test
        // and is counted among those left.
        if (is_allowed_transition(c.status, target)) {
            plan.moving.push_back(c.id);
            continue;
        }
        // A linear search over a vector, rather than a map, keeps the statuses in order of first
        // appearance, which is the order the messages use. Left invoices with statuses Paid,
        // Draft, Paid give Paid 2, Draft 1.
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

namespace {

// The status a line at `at` of `notes` names, with the length of "Status changed to {status}: ", or no
// value when no status line starts there.
std::optional<std::pair<std::string, size_t>> status_line_at(std::string_view notes, size_t at) {
    static constexpr std::string_view MARKER = "Status changed to ";
    // Marker text in the middle of a line is the user's own wording, so a position other than the
    // start must directly follow a line break.
    if (at > 0 && notes[at - 1] != '\n') {
        return std::nullopt;
    }
    if (notes.substr(at, MARKER.size()) != MARKER) {
        return std::nullopt;
    }
    for (const char* status : {"Draft", "Sent", "Paid", "Cancelled"}) {
        // The colon and space are part of the match, so "Status changed to Sent yesterday" is not
        // taken for a status line.
        const std::string head = std::string(status) + ": ";
        if (notes.substr(at + MARKER.size(), head.size()) == head) {
            // The length lets the caller cut straight to the note: for Sent it is 18 for the
            // marker plus 6 for "Sent: ", so the note begins at offset 24.
            return std::pair{std::string(status), MARKER.size() + head.size()};
        }
    }
    return std::nullopt;
}

} // namespace

SplitStatusNotes split_status_notes(std::string_view notes) {
    // Line by line: a status line leaves the notes with the line break before it; every other line, the
    // user's own lines after a status line included, stays where it was.
    SplitStatusNotes split;
    // Tracks whether a line has been kept yet, instead of testing whether rest is empty, because a
    // kept first line may itself be empty and its line break must survive.
    bool first_kept = true;
    size_t start = 0;
    while (true) {
        // With no further line break find() gives npos, which min() turns into the end of the
        // notes, so the last line is handled like the others.
        const size_t end = std::min(notes.find('\n', start), notes.size());
        const std::string_view line = notes.substr(start, end - start);
        if (auto status = status_line_at(line, 0)) {
            split.lines.push_back({std::move(status->first), std::string(line.substr(status->second))});
        } else {
            // The break is written before each kept line but the first, so a removed line leaves
            // no gap: "A", "Status changed to Sent: ok", "B" leaves "A" and "B" on adjacent lines.
            if (!first_kept) {
                split.rest += '\n';
            }
            split.rest += line;
            first_kept = false;
        }
        if (end == notes.size()) {
            break;
        }
        // When the notes end in a line break, start now equals their size; one more pass sees an
        // empty line and so preserves that final break.
        start = end + 1;
    }
    return split;
}

std::string invoice_count_text(int64_t count) {
    return fmt::format("{} {}", count, count == 1 ? "invoice" : "invoices");
}

namespace {

// Why the invoices that stay cannot move: "Draft → Paid is not allowed", "Draft → Paid and Sent → Paid are
// not allowed", "1 is already 'Paid'", joined by "; ".
std::string reasons_left(const BulkPlan& plan, std::string_view target) {
    std::vector<std::string> moves;
    int already = 0;
    for (const auto& [from, count] : plan.left_by_status) {
        // The group already at the target is held back from the list of moves, because "Paid →
        // Paid is not allowed" would be a misleading reason.
        if (from == target) {
            already = count;
        } else {
            moves.push_back(fmt::format("{} \u2192 {}", from, target));
        }
    }
    std::string text;
    for (size_t i = 0; i < moves.size(); ++i) {
        if (i > 0) {
            // The last move is joined with "and", earlier ones with commas: three moves read "a, b
            // and c".
            text += i + 1 == moves.size() ? " and " : ", ";
        }
        text += moves[i];
    }
    if (!moves.empty()) {
        text += moves.size() == 1 ? " is not allowed" : " are not allowed";
    }
    if (already > 0) {
        // The semicolon appears only when refused moves were written first; otherwise this clause
        // stands alone.
        text += fmt::format("{}{} {} already '{}'", text.empty() ? "" : "; ", already,
                            already == 1 ? "is" : "are", target);
    }
    return text;
}

} // namespace

BulkQuestion bulk_question(const BulkPlan& plan, std::string_view target) {
    // The plan holds ids for the moving invoices but only counts for the rest, so the size of the
    // selection is rebuilt here: 2 moving and 3 left make 5 selected.
    int64_t left = 0;
    for (const auto& entry : plan.left_by_status) {
        left += entry.second;
    }
    const auto moving = static_cast<int64_t>(plan.moving.size());
    const int64_t selected = moving + left;
    if (moving == 0) {
        const std::string who = selected == 1 ? std::string("The selected invoice cannot")
                                              : fmt::format("None of the {} selected invoices can", selected);
        // ask is false, so the text is a statement giving the reasons and does not end in
        // "Continue?".
        return {false, fmt::format("{} change to '{}' ({}).", who, target, reasons_left(plan, target))};
    }
    if (left == 0) {
        const std::string who = selected == 1 ? std::string("The selected invoice")
                                              : fmt::format("All {} selected invoices", selected);
        return {true, fmt::format("{} will change to '{}'. Continue?", who, target)};
    }
    return {true, fmt::format("{} of the {} selected invoices will change to '{}'; {} cannot ({}). Continue?",
                              moving, selected, target, left, reasons_left(plan, target))};
}

std::string bulk_result_text(int64_t moved, const BulkPlan& plan, std::string_view target, int64_t stale,
                             int64_t refused) {
    // The moved count comes from the caller, not from plan.moving, since planned invoices may
    // still turn out stale or refused.
    std::string text = fmt::format("{} changed to '{}'.", invoice_count_text(moved), target);
    // These lines come from the plan made beforehand; the stale and refused counts below are
    // passed in separately and add a line only when above 0.
    for (const auto& [from, count] : plan.left_by_status) {
        text += fmt::format("\n{} left unchanged: no change from '{}' to '{}'.", invoice_count_text(count),
                            from, target);
    }
    if (stale > 0) {
        text += fmt::format("\n{} left unchanged: changed by another user since the list was read. Reload "
                            "and try again.",
                            invoice_count_text(stale));
    }
    if (refused > 0) {
        text += fmt::format("\n{} left unchanged: a service billed twice, a day over 24 hours or payments "
                            "recorded stand against the change. Change each on its own to see why.",
                            invoice_count_text(refused));
    }
    return text;
}

std::string payments_block_edit_text(std::string_view number, int64_t paid_cents) {
    return fmt::format("{} has {} of payments; remove them first to edit the invoice.", number,
                       format_cents(paid_cents));
}

std::string payments_block_delete_text(std::string_view number, int64_t paid_cents) {
    return fmt::format("{} has {} of payments recorded; an invoice with payments cannot be deleted. Cancel "
                       "it instead.",
                       number, format_cents(paid_cents));
}

} // namespace core
