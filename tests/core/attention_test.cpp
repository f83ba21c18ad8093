#include "core/attention.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Attention, DraftsOlderThanFourteenDays) {
    const core::Date today{2026, 12, 15};
    EXPECT_EQ(core::stale_draft_cutoff(today), (core::Date{2026, 12, 1}));
    const std::vector<core::DraftStamp> drafts = {
        {42, "VN-0042", "2026-11-30 22:10:05"}, // 15 days
        {43, "VN-0043", "2026-12-01 00:00:00"}, // 14 days: not yet
        {44, "VN-0044", "2026-12-15 09:00:00"},
        {45, "VN-0045", "2025-01-02"}, // a date alone
        {46, "VN-0046", ""},           // unreadable: left out
    };
    const auto entries = core::stale_draft_entries(drafts, today);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].invoice_id, 42);
    EXPECT_EQ(entries[0].kind, core::AttentionKind::StaleDraft);
    EXPECT_EQ(entries[0].text, "VN-0042 \u00b7 Draft since 2026-11-30");
    EXPECT_EQ(entries[1].invoice_id, 45);
    EXPECT_EQ(entries[1].text, "VN-0045 \u00b7 Draft since 2025-01-02");
}
