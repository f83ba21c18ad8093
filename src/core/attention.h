#pragma once

#include "core/date.h"
#include "core/reports.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The dashboard's "Needs Attention" list: invoices a biller should act on, one line each.
namespace core {

// Why an invoice is listed. Each kind has its own rule and text; the list shows them in this order.
enum class AttentionKind {
    StaleDraft, // a Draft left unsent for more than STALE_DRAFT_DAYS
    PastDue,    // a Sent invoice with an open balance after its due date
};

struct AttentionEntry {
    AttentionKind kind = AttentionKind::StaleDraft;
    int64_t invoice_id = 0;
    std::string text;
};

inline constexpr int STALE_DRAFT_DAYS = 14;

// The first day a Draft created on it is not yet stale: a Draft is listed when its creation day lies
// before this (more than 14 days before `today`).
Date stale_draft_cutoff(const Date& today);

// "VN-0042 · Draft since 2026-11-30" for a Draft created (YYYY-MM-DD, a time after it is ignored) before
// the cutoff of `today`; nothing for a later one or an unreadable stamp.
struct DraftStamp {
    int64_t invoice_id = 0;
    std::string invoice_number;
    std::string created_at;
};
std::vector<AttentionEntry> stale_draft_entries(const std::vector<DraftStamp>& drafts, const Date& today);

// "VN-0040 · 12 days overdue" for each open invoice with a balance left after its due date (open_invoice_due,
// as the aging report reads it), the longest overdue first.
std::vector<AttentionEntry> past_due_entries(const std::vector<OpenInvoice>& open,
                                             std::string_view practice_terms, const Date& today);

// "1 day overdue", "12 days overdue".
std::string overdue_text(long long days);

} // namespace core
