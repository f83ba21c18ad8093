/*
 * Derives a PDF's file name from an invoice's number and creation stamp, and finds the local day
 * of such a stamp. invoice_pdf_file_name joins the two; a stamp that cannot be read merely leaves
 * the date out of the name.
 */
#include "core/invoice_file_name.h"

#include "core/clock.h"

#include <cstdio>

namespace core {

std::string invoice_base_name(std::string_view invoice_number) {
    std::string name = "Invoice_";
    for (const char c : invoice_number) {
        name += (c == '/' || c == '\\') ? '_' : c;
    }
    return name;
}

std::optional<Date> created_at_day(std::string_view created_at) {
    // Without a space the text must be a bare date, which is taken as the local day with no zone
    // shift. Empty text and stamps with a "T" in the middle also come this way and give no value.
    if (created_at.find(' ') == std::string_view::npos) {
        return parse_iso_date(created_at);
    }
    // "YYYY-MM-DD HH:MM:SS", nothing more and nothing less.
    if (created_at.size() != 19 || created_at[10] != ' ' || created_at[13] != ':' || created_at[16] != ':') {
        return std::nullopt;
    }
    // -1 stands for a non-digit, so the range test below covers bad characters too.
    auto two_digits = [&](size_t pos) -> int {
        const char a = created_at[pos];
        const char b = created_at[pos + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') {
            return -1;
        }
        return (a - '0') * 10 + (b - '0');
    };
    const int hour = two_digits(11);
    const int minute = two_digits(14);
    const int second = two_digits(17);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    const auto utc_day = parse_iso_date(created_at.substr(0, 10));
    if (!utc_day) {
        return std::nullopt;
    }
    // Noon or midnight makes the difference: in a zone five hours behind UTC, "2025-01-01
    // 03:00:00" belongs to 2024-12-31.
    const long long utc_seconds =
        days_from_civil(*utc_day) * 86400LL + hour * 3600LL + minute * 60LL + second;
    const LocalDateTime local = local_from_utc(utc_seconds);
    return Date{local.year, local.month, local.day};
}

std::string invoice_pdf_file_name(std::string_view invoice_number,
                                  const std::optional<std::string>& created_at) {
    std::string name = invoice_base_name(invoice_number);
    if (created_at) {
        if (const auto day = created_at_day(*created_at)) {
            char suffix[32];
            // Number "A/12" created on local day 2025-06-01 gives "Invoice_A_12_06012025.pdf".
            std::snprintf(suffix, sizeof suffix, "_%02d%02d%04d", day->month, day->day, day->year);
            name += suffix;
        }
    }
    return name + ".pdf";
}

} // namespace core
