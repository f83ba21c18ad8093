#pragma once

#include "core/date.h"

#include <cstdint>
#include <string>
#include <vector>

// The dashboard's "Needs Attention" list: invoices a biller should act on, one line each.
namespace core {

// Why an invoice is listed. Each kind has its own rule and text; the list shows them in this order.
enum class AttentionKind {
    StaleDraft, // a Draft left unsent for more than STALE_DRAFT_DAYS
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

} // namespace core
