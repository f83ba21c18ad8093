#include "core/clock.h"
#include "core/date.h"
#include "core/invoice_display.h"
#include "core/invoice_file_name.h"
#include "core/invoice_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr long long HOUR = 3600;

long long utc_seconds(int year, int month, int day, int hour, int minute) {
    return core::days_from_civil({year, month, day}) * 86400LL + hour * HOUR + minute * 60LL;
}

// US Central time in 2025: UTC-5 from 9 March 08:00 UTC to 2 November 07:00 UTC, UTC-6 otherwise.
long long central_2025(long long utc) {
    const bool summer = utc >= utc_seconds(2025, 3, 9, 8, 0) && utc < utc_seconds(2025, 11, 2, 7, 0);
    return summer ? -5 * HOUR : -6 * HOUR;
}

struct Zone {
    std::string name;
    core::ZoneOffset offset;
};

const std::vector<Zone>& zones() {
    static const std::vector<Zone> all = {
        {"UTC-10",
         [](long long) {
             return -10 * HOUR;
         }},
        {"UTC-5",
         [](long long) {
             return -5 * HOUR;
         }},
        {"Central", central_2025},
    };
    return all;
}

class LocalDayTest : public ::testing::Test {
protected:
    void TearDown() override { core::set_zone_override({}); }
    void use_zone(const std::string& name) {
        for (const auto& z : zones()) {
            if (z.name == name) {
                core::set_zone_override(z.offset);
                return;
            }
        }
        FAIL() << "no zone " << name;
    }
};

} // namespace

// The stored stamp is UTC; the list, the detail window and the file name show the local day.
TEST_F(LocalDayTest, StampsShowTheirLocalDay) {
    const struct {
        std::string zone, stamp, list, detail, file;
    } cases[] = {
        // 20:00 on 14 December in Hawaii is 06:00 on the 15th in UTC.
        {"UTC-10", "2026-12-15 06:00:00", "12/14/26", "December 14, 2026", "Invoice_VN-1_12142026.pdf"},
        {"UTC-10", "2026-12-15 10:00:00", "12/15/26", "December 15, 2026", "Invoice_VN-1_12152026.pdf"},
        {"UTC-10", "2026-01-01 09:59:59", "12/31/25", "December 31, 2025", "Invoice_VN-1_12312025.pdf"},
        // 20:30 on 30 June in Texas is 01:30 on 1 July in UTC.
        {"UTC-5", "2025-07-01 01:30:00", "06/30/25", "June 30, 2025", "Invoice_VN-1_06302025.pdf"},
        {"UTC-5", "2025-07-01 05:00:00", "07/01/25", "July 01, 2025", "Invoice_VN-1_07012025.pdf"},
        // Around the spring change: 05:30 UTC on 9 March is 23:30 on the 8th (UTC-6); 05:30 UTC on
        // 10 March is 00:30 on the 10th (UTC-5).
        {"Central", "2025-03-09 05:30:00", "03/08/25", "March 08, 2025", "Invoice_VN-1_03082025.pdf"},
        {"Central", "2025-03-10 05:30:00", "03/10/25", "March 10, 2025", "Invoice_VN-1_03102025.pdf"},
        {"Central", "2025-03-10 04:30:00", "03/09/25", "March 09, 2025", "Invoice_VN-1_03092025.pdf"},
        // And the autumn one: 05:30 UTC on 2 November is 00:30 (UTC-5); on the 3rd it is 23:30 on the 2nd.
        {"Central", "2025-11-02 05:30:00", "11/02/25", "November 02, 2025", "Invoice_VN-1_11022025.pdf"},
        {"Central", "2025-11-03 05:30:00", "11/02/25", "November 02, 2025", "Invoice_VN-1_11022025.pdf"},
        // A stamp of a day only names its day in every zone.
        {"UTC-10", "2025-07-01", "07/01/25", "July 01, 2025", "Invoice_VN-1_07012025.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone + " " + c.stamp);
        use_zone(c.zone);
        EXPECT_EQ(core::list_date_text(c.stamp), c.list);
        EXPECT_EQ(core::detail_date_text(c.stamp), c.detail);
        EXPECT_EQ(core::invoice_pdf_file_name("VN-1", c.stamp), c.file);
    }
}

// The period filters compare the local day with the local today.
TEST_F(LocalDayTest, PeriodsFilterByTheLocalDay) {
    const struct {
        std::string zone, stamp;
        core::Period period;
        core::Date today;
        bool kept;
    } cases[] = {
        // Made at 20:30 on 30 June in Texas: June's, so "Last Month" from July keeps it.
        {"UTC-5", "2025-07-01 01:30:00", core::Period::LastMonth, {2025, 7, 15}, true},
        {"UTC-5", "2025-07-01 01:30:00", core::Period::ThisMonth, {2025, 7, 15}, false},
        {"UTC-5", "2025-07-01 01:30:00", core::Period::ThisMonth, {2025, 6, 30}, true},
        // Hawaii, 14 December evening, seen on Monday 14 December: this week.
        {"UTC-10", "2026-12-15 06:00:00", core::Period::ThisWeek, {2026, 12, 14}, true},
        // Sunday 13 December evening in Hawaii is last week seen from Monday the 14th.
        {"UTC-10", "2026-12-14 06:00:00", core::Period::ThisWeek, {2026, 12, 14}, false},
        {"Central",
         "2025-11-01 04:30:00",
         core::Period::LastMonth,
         {2025, 11, 20},
         true}, // 23:30 on 31 October
        {"Central", "2025-11-01 05:30:00", core::Period::LastMonth, {2025, 11, 20}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone + " " + c.stamp + " " + std::to_string(static_cast<int>(c.period)));
        use_zone(c.zone);
        const auto key = core::make_filter_key("VN-1", "Payer", "", "Draft", c.stamp);
        const core::InvoiceFilter filter("", std::nullopt, c.period);
        EXPECT_EQ(filter.apply({key}, c.today).size(), c.kept ? 1U : 0U);
    }
}

TEST_F(LocalDayTest, WallClockFollowsTheZone) {
    use_zone("Central");
    const core::LocalDateTime before = core::local_from_utc(utc_seconds(2025, 3, 9, 7, 59));
    const core::LocalDateTime after = core::local_from_utc(utc_seconds(2025, 3, 9, 8, 0));
    EXPECT_EQ(before.hour, 1);
    EXPECT_EQ(before.minute, 59);
    EXPECT_EQ(after.hour, 3);
    EXPECT_EQ(after.minute, 0);
    // Before 1970 the day still rolls back correctly.
    const core::LocalDateTime old = core::local_from_utc(utc_seconds(1969, 12, 31, 23, 0) + 2 * HOUR);
    EXPECT_EQ(old.year, 1969);
    EXPECT_EQ(old.day, 31);
    EXPECT_EQ(old.hour, 19);
}
