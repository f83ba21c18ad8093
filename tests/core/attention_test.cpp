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

// Due on send day + terms; listed from the first day after it, longest overdue first; paid ones never.
TEST(Attention, UnpaidInvoicesPastTheirDueDate) {
    const core::Date today{2026, 12, 15};
    const std::vector<core::OpenInvoice> open = {
        {1, "VN-0001", 7, "County", "2026-11-15 12:00:00", 4000, 0},    // due today: not yet
        {2, "VN-0002", 7, "County", "2026-11-14 12:00:00", 4000, 1000}, // 1 day, part paid
        {3, "VN-0003", 7, "County", "2026-09-01", 4000, 0},             // 75 days
        {4, "VN-0004", 7, "County", "2026-09-01", 4000, 4000},          // paid in full
        {5, "VN-0005", 7, "County", "garbage", 4000, 0},                // unreadable: not late
    };
    const auto entries = core::past_due_entries(open, "Net 30", today);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, core::AttentionKind::PastDue);
    EXPECT_EQ(entries[0].invoice_id, 3);
    EXPECT_EQ(entries[0].text, "VN-0003 \u00b7 75 days overdue");
    EXPECT_EQ(entries[1].text, "VN-0002 \u00b7 1 day overdue");
    // Shorter terms make the first one late too.
    EXPECT_EQ(core::past_due_entries(open, "15", today).size(), 3u);
}

// The dashboard calls an invoice late by the terms its payer reads on the document, not the practice's.
TEST(Attention, PastDueFollowsThePayersTerms) {
    const core::Date today{2026, 12, 15};
    const std::vector<core::OpenInvoice> open = {
        {1, "VN-0001", 7, "County", "2026-11-14 12:00:00", 4000, 0, "Net 45"},       // due 12-29
        {2, "VN-0002", 8, "Clinic", "2026-12-14 12:00:00", 4000, 0, "Upon receipt"}, // due 12-14
        {3, "VN-0003", 9, "School", "2026-11-30 12:00:00", 4000, 0, std::nullopt},   // default: 12-10
    };
    const auto entries = core::past_due_entries(open, "Net 10", today);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "VN-0003 \u00b7 5 days overdue");
    EXPECT_EQ(entries[1].text, "VN-0002 \u00b7 1 day overdue");
}
