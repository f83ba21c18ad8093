/*
 * Checks invoice lines for future dates, too many hours, dates outside the billing week and
 * possible double billing, before they are added, saved or sent. Drafts are first turned into
 * guard lines, then compared with the stored lines of the same clients and days and, when adding,
 * with the lines already on the screen. Future dates and excess hours are refused outright, while
 * the other two findings are put to the user as questions. The rules themselves live in core; the
 * functions here gather the data, fix the order and show the boxes.
 */
#include "gui/invoices/line_guard.h"

#include "database/database_manager.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QStringList>

namespace {

using gui::qs;

// How lines of the invoice on the screen are described where a stored invoice shows its status.
constexpr const char* THIS_INVOICE = "this invoice";

QString joined(const std::vector<std::string>& texts) {
    QStringList list;
    for (const auto& t : texts) {
        list << qs(t);
    }
    return list.join('\n');
}

// Drafts without a client or a billing code drop out, so the result can be shorter than the input
// and its positions must not be matched with those of the drafts.
std::vector<core::GuardLine> guard_lines(const std::vector<core::LineItemDraft>& drafts,
                                         const LineGuardContext& context) {
    std::vector<core::GuardLine> lines;
    for (const auto& draft : drafts) {
        if (auto line = LineGuard::guard_line(draft, context)) {
            lines.push_back(std::move(*line));
        }
    }
    return lines;
}

// Collects the client and day of each line and asks the store once for all of them, instead of
// once per line.
std::vector<core::GuardLine> stored_lines(DatabaseManager* db, const std::vector<core::GuardLine>& lines,
                                          const LineGuardContext& context) {
    std::vector<std::pair<int64_t, std::string>> days;
    for (const auto& line : lines) {
        days.emplace_back(line.client_id, line.service_date);
    }
    return db->get_client_day_lines(days, context.invoice_id);
}

} // namespace

// Hours and double billing can only be judged for a known client and billing code, so a draft
// lacking either gives nothing and the callers skip those two checks for it. The fixed status text
// makes a finding against an unsaved line read "this invoice" where a stored one shows its status.
std::optional<core::GuardLine> LineGuard::guard_line(const core::LineItemDraft& line,
                                                     const LineGuardContext& context) {
    if (!line.client_id || !line.billing_code_id) {
        return std::nullopt;
    }
    core::GuardLine g;
    g.client_id = *line.client_id;
    g.billing_code_id = *line.billing_code_id;
    g.service_date = line.service_date;
    g.hours = line.hours;
    g.is_correction = line.is_correction;
    g.client_name = line.client_name;
    g.billing_code = line.billing_code;
    g.invoice_number = context.invoice_number;
    g.status = THIS_INVOICE;
    return g;
}

// The refusals come before the questions, so the user is not asked to approve a line that would be
// turned down anyway. An open question answered with no ends the check at once.
bool LineGuard::confirm_line(QWidget* owner, DatabaseManager* db, const core::LineItemDraft& draft,
                             const LineGuardContext& context) {
    if (auto refusal = core::future_date_refusal(draft.service_date, core::today())) {
        platform::Dialogs::error(owner, "Invalid Service Date", qs(*refusal));
        return false;
    }
    const auto line = guard_line(draft, context);
    // Without a client or a billing code there is nothing to compare, so such a draft has to pass
    // the date check only.
    if (!line) {
        return true;
    }
    // The line is weighed against stored and on-screen lines together. context.lines should not
    // contain the draft itself, or it would be compared with its own copy.
    std::vector<core::GuardLine> others = stored_lines(db, {*line}, context);
    for (auto& own : guard_lines(context.lines, context)) {
        others.push_back(std::move(own));
    }
    if (auto refusal = core::day_hours_refusal(*line, others)) {
        platform::Dialogs::error(owner, "Too Many Hours", qs(*refusal));
        return false;
    }
    if (auto outside = core::outside_week_finding(draft.service_date, context.week_start, context.week_end)) {
        if (!platform::Dialogs::ask_yes_no(owner, "Date Outside Billing Week",
                                           qs(*outside) + "\n\nAdd it anyway?")) {
            return false;
        }
    }
    const auto duplicates = core::double_billing_findings(*line, others);
    if (!duplicates.empty() &&
        !platform::Dialogs::ask_yes_no(owner, "Possible Double Billing",
                                       joined(duplicates) + "\n\nAdd this line anyway?")) {
        return false;
    }
    return true;
}

// Judges the invoice as a whole: one refusal or one "no" stops the save, and no line is dropped.
// The lines come from `drafts`; context.lines is not consulted here, so the drafts must be the
// complete set.
bool LineGuard::confirm_invoice(QWidget* owner, DatabaseManager* db,
                                const std::vector<core::LineItemDraft>& drafts,
                                const LineGuardContext& context) {
    const core::Date today = core::today();
    std::vector<std::string> future;
    std::vector<std::string> outside;
    for (const auto& draft : drafts) {
        // The refusal serves only as a yes or no. The box names its reason once and then lists the
        // dates, which reads better than repeating the full sentence for each line.
        if (core::future_date_refusal(draft.service_date, today)) {
            future.push_back(draft.service_date + " is after today.");
        }
        if (auto text =
                core::outside_week_finding(draft.service_date, context.week_start, context.week_end)) {
            outside.push_back(std::move(*text));
        }
    }
    if (!future.empty()) {
        platform::Dialogs::error(owner, "Invalid Service Date",
                                 "Service Date cannot be in the future.\n\n" + joined(future));
        return false;
    }
    const std::vector<core::GuardLine> lines = guard_lines(drafts, context);
    const std::vector<core::GuardLine> stored = stored_lines(db, lines, context);
    // The invoice's own lines and the stored ones are passed separately, so the rule can weigh the
    // new lines against each other as well as against what is already billed.
    const auto hours = core::invoice_hours_refusals(lines, stored);
    if (!hours.empty()) {
        platform::Dialogs::error(owner, "Too Many Hours", joined(hours));
        return false;
    }
    if (!outside.empty() && !platform::Dialogs::ask_yes_no(owner, "Date Outside Billing Week",
                                                           joined(outside) + "\n\nSave anyway?")) {
        return false;
    }
    const auto duplicates = core::invoice_double_billing(lines, stored);
    if (!duplicates.empty() &&
        !platform::Dialogs::ask_yes_no(owner, "Possible Double Billing",
                                       joined(duplicates) + "\n\nSave this invoice anyway?")) {
        return false;
    }
    return true;
}

// Unlike the two checks above, this one may accept part of the batch: it returns the drafts that
// passed, in their original order, and an empty list when none did. Findings are collected first
// and shown afterwards, so a long batch brings at most four boxes instead of some for every line.
std::vector<core::LineItemDraft> LineGuard::confirm_lines(QWidget* owner, DatabaseManager* db,
                                                          const std::vector<core::LineItemDraft>& drafts,
                                                          const LineGuardContext& context) {
    const core::Date today = core::today();
    std::vector<std::string> future;
    // Lines with a future date are left out from here on, so they add no hours and cause no
    // duplicate findings for the others.
    std::vector<core::LineItemDraft> dated;
    for (const auto& draft : drafts) {
        if (core::future_date_refusal(draft.service_date, today)) {
            future.push_back(draft.service_date + " " + draft.client_name + " is after today.");
        } else {
            dated.push_back(draft);
        }
    }
    std::vector<core::GuardLine> checked;
    for (const auto& draft : dated) {
        if (auto line = guard_line(draft, context)) {
            checked.push_back(std::move(*line));
        }
    }
    std::vector<core::GuardLine> others = stored_lines(db, checked, context);
    for (auto& own : guard_lines(context.lines, context)) {
        others.push_back(std::move(own));
    }

    // Each line against what is already billed and the lines of the batch kept before it.
    std::vector<std::string> hours;
    std::vector<std::string> outside;
    std::vector<std::string> duplicates;
    // The questions are asked after the loop, once for the whole batch, so each draft has to
    // remember which of the answers it depends on.
    struct Kept {
        core::LineItemDraft draft;
        bool outside = false;
        bool duplicate = false;
    };
    std::vector<Kept> kept;
    for (const auto& draft : dated) {
        const auto line = guard_line(draft, context);
        Kept k{draft};
        if (line) {
            if (auto refusal = core::day_hours_refusal(*line, others)) {
                hours.push_back(std::move(*refusal));
                // A refused line is not added to `others`, so its hours do not count against later
                // ones. Say two lines of 6 hours share a client and a day: if the first is
                // refused, the second is judged as if it had not been there; if it is kept, the
                // second is weighed with those 6 hours included.
                continue;
            }
            auto found = core::double_billing_findings(*line, others);
            k.duplicate = !found.empty();
            duplicates.insert(duplicates.end(), found.begin(), found.end());
            // Added only after its own checks, since a line already in the list would be found as
            // its own duplicate.
            others.push_back(*line);
        }
        // The week depends on the date alone, so drafts without a client or a billing code are
        // checked here too.
        if (auto text =
                core::outside_week_finding(draft.service_date, context.week_start, context.week_end)) {
            k.outside = true;
            outside.push_back(std::move(*text));
        }
        kept.push_back(std::move(k));
    }
    if (!future.empty()) {
        platform::Dialogs::error(owner, "Invalid Service Date",
                                 "Service Date cannot be in the future.\n\n" + joined(future) +
                                     "\n\nThese lines are left out.");
    }
    if (!hours.empty()) {
        platform::Dialogs::error(owner, "Too Many Hours", joined(hours) + "\n\nThese lines are left out.");
    }
    // One answer covers the whole group, and with no findings the question is skipped and counts
    // as a yes.
    const bool keep_outside =
        outside.empty() || platform::Dialogs::ask_yes_no(owner, "Date Outside Billing Week",
                                                         joined(outside) + "\n\nAdd them anyway?");
    const bool keep_duplicates =
        duplicates.empty() ||
        platform::Dialogs::ask_yes_no(owner, "Possible Double Billing",
                                      joined(duplicates) + "\n\nAdd these lines anyway?");
    std::vector<core::LineItemDraft> accepted;
    for (auto& k : kept) {
        // A draft with both findings needs both answers to be yes. With one line outside the week,
        // one duplicate and one plain line, a yes to the first question and a no to the second
        // return the outside line and the plain one.
        if ((k.outside && !keep_outside) || (k.duplicate && !keep_duplicates)) {
            continue;
        }
        accepted.push_back(std::move(k.draft));
    }
    return accepted;
}

// Works on the invoice as stored, so changes on the screen must be saved first. Moves from
// statuses other than Draft and Cancelled pass without reading the store. Errors from the store
// are not caught here; the callers have their own handlers.
bool LineGuard::confirm_send(QWidget* owner, DatabaseManager* db, int64_t invoice_id,
                             const std::string& from) {
    if (from != "Draft" && from != "Cancelled") {
        return true;
    }
    const core::SendFindings findings = db->get_send_findings(invoice_id);
    if (!findings.hours.empty()) {
        platform::Dialogs::error(owner, "Too Many Hours", joined(findings.hours));
        return false;
    }
    // With no duplicates the answer is yes and no box appears; otherwise the user's reply decides.
    return findings.duplicates.empty() ||
           platform::Dialogs::ask_yes_no(owner, "Possible Double Billing",
                                         joined(findings.duplicates) + "\n\nSend this invoice anyway?");
}
