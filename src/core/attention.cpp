#include "core/attention.h"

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
        if (!created || !(*created < cutoff)) {
            continue;
        }
        entries.push_back({AttentionKind::StaleDraft, draft.invoice_id,
                           draft.invoice_number + " \u00b7 Draft since " + day});
    }
    return entries;
}

} // namespace core
