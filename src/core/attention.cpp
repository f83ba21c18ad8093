/*
 * Picks invoices for the attention list from rows the caller supplies and words one line for each.
 * Drafts are filtered by creation day and keep their input order; open invoices are filtered by
 * balance and due date, then sorted by lateness. Both take today as a parameter instead of reading
 * a clock.
 */
#include "core/attention.h"

#include "core/money.h"
#include "core/payment_terms.h"
#include "core/receivables.h"

#include <algorithm>
#include <utility>

namespace core {

Date stale_draft_cutoff(const Date& today) {
    return add_days(today, -STALE_DRAFT_DAYS);
}

std::vector<AttentionEntry> stale_draft_entries(const std::vector<DraftStamp>& drafts, const Date& today) {
    const Date cutoff = stale_draft_cutoff(today);
    std::vector<AttentionEntry> entries;
    for (const auto& draft : drafts) {
        const std::string day = draft.created_at.substr(0, 10);
        const auto created = parse_iso_date(day);
        // The cutoff day itself is not stale: with today 2026-12-15 the cutoff is 2026-12-01, so a
        // draft of that day is skipped and one of 2026-11-30 is listed.
        if (!created || !(*created < cutoff)) {
            continue;
        }
        entries.push_back({AttentionKind::StaleDraft, draft.invoice_id,
                           draft.invoice_number + " \u00b7 Draft since " + day});
    }
    return entries;
}

std::string overdue_text(long long days) {
    return std::to_string(days) + (days == 1 ? " day overdue" : " days overdue");
}

std::vector<AttentionEntry> past_due_entries(const std::vector<OpenInvoice>& open,
                                             std::string_view practice_terms, const Date& today) {
    // The pointers refer into `open`, so it must stay unchanged until the entries are built.
    std::vector<std::pair<long long, const OpenInvoice*>> late;
    for (const OpenInvoice& invoice : open) {
        if (invoice.total_cents - invoice.paid_cents <= 0) {
            continue;
        }
        // As in the aging report, by the same due date.
        const long long past = days_past_due(open_invoice_due(invoice, practice_terms, today), today);
        if (past > 0) {
            late.emplace_back(past, &invoice);
        }
    }
    // Stable, so that equally late invoices keep the caller's order.
    std::stable_sort(late.begin(), late.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<AttentionEntry> entries;
    for (const auto& [past, invoice] : late) {
        entries.push_back(
            {AttentionKind::PastDue, invoice->id, invoice->invoice_number + " \u00b7 " + overdue_text(past)});
    }
    return entries;
}

} // namespace core
