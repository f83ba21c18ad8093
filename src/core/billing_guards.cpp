/*
 * Compares invoice lines with each other and with lines from other invoices, and returns a
 * sentence for each problem found. The single-line checks hold the rules; the whole-invoice
 * functions only choose which lines each one is compared with. Nothing is kept between calls, so
 * the result depends on the caller passing the right `stored` lines.
 */
#include "core/billing_guards.h"

#include "core/decimal.h"

#include <cmath>
#include <map>
#include <utility>

namespace core {

namespace {

bool counts(const GuardLine& line) {
    return !line.is_correction && line.status != "Cancelled";
}

// Dates are compared as text, so both lines must write the day in the same form.
bool same_day(const GuardLine& a, const GuardLine& b) {
    return a.client_id == b.client_id && a.service_date == b.service_date;
}

// Whole hundredths keep binary fractions out of the sum; each line is rounded by itself before
// adding.
long long hundredths(double hours) {
    return std::llround(hours * 100.0);
}

std::string duplicate_text(const GuardLine& line, const GuardLine& other) {
    return line.client_name + " already has " + line.billing_code + " on " + line.service_date +
           " on invoice " + other.invoice_number + " (" + other.status + ").";
}

std::string hours_text(const GuardLine& line, long long total_hundredths) {
    return line.client_name + " would have " +
           shortest_decimal(static_cast<double>(total_hundredths) / 100.0) + " hours on " +
           line.service_date + "; a day holds at most 24.";
}

} // namespace

std::optional<std::string> future_date_refusal(const std::string& service_date, const Date& today) {
    const auto date = parse_iso_date(service_date);
    if (date && today < *date) {
        return "Service Date cannot be in the future.";
    }
    return std::nullopt;
}

std::optional<std::string> outside_week_finding(const std::string& service_date,
                                                const std::string& week_start, const std::string& week_end) {
    const auto date = parse_iso_date(service_date);
    const auto first = parse_iso_date(week_start);
    const auto last = parse_iso_date(week_end);
    // An unreadable date yields no finding, and both ends belong to the week: its first and last
    // day pass.
    if (!date || !first || !last || (!(*date < *first) && !(*last < *date))) {
        return std::nullopt;
    }
    return service_date + " is not within the billing week " + week_start + " to " + week_end + ".";
}

std::vector<std::string> double_billing_findings(const GuardLine& line,
                                                 const std::vector<GuardLine>& others) {
    std::vector<std::string> found;
    if (line.is_correction) {
        return found;
    }
    for (const auto& other : others) {
        // Nothing here recognises `line` itself, so a caller that leaves it in `others` gets it
        // reported as its own duplicate.
        if (counts(other) && same_day(line, other) && other.billing_code_id == line.billing_code_id) {
            found.push_back(duplicate_text(line, other));
        }
    }
    return found;
}

std::optional<std::string> day_hours_refusal(const GuardLine& line, const std::vector<GuardLine>& others) {
    if (line.is_correction) {
        return std::nullopt;
    }
    long long total = hundredths(line.hours);
    for (const auto& other : others) {
        if (counts(other) && same_day(line, other)) {
            total += hundredths(other.hours);
        }
    }
    // Only more than a full day is refused: 23.5 and 0.5 hours give 2350 + 50 = 2400 and pass,
    // while 23.75 and 0.5 give 2425 and do not.
    if (total > hundredths(DAY_HOURS)) {
        return hours_text(line, total);
    }
    return std::nullopt;
}

std::vector<std::string> invoice_double_billing(const std::vector<GuardLine>& lines,
                                                const std::vector<GuardLine>& stored) {
    std::vector<std::string> found;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<GuardLine> others(stored);
        // Adding only the earlier lines reports each pair once, at its later line: of three equal
        // lines the second yields one finding and the third two.
        others.insert(others.end(), lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i));
        for (auto& text : double_billing_findings(lines[i], others)) {
            found.push_back(std::move(text));
        }
    }
    return found;
}

std::vector<std::string> invoice_hours_refusals(const std::vector<GuardLine>& lines,
                                                const std::vector<GuardLine>& stored) {
    // Each client and day once, at its first line, with the hours of all its lines.
    std::map<std::pair<int64_t, std::string>, bool> seen;
    std::vector<std::string> found;
    for (size_t i = 0; i < lines.size(); ++i) {
        const GuardLine& line = lines[i];
        // Looking up an unseen key inserts it as false, so the first counting line of a client and
        // day gets through and later ones are skipped. Corrections and Cancelled lines are passed
        // over before they can mark the day.
        if (!counts(line) || seen[{line.client_id, line.service_date}]) {
            continue;
        }
        seen[{line.client_id, line.service_date}] = true;
        std::vector<GuardLine> others(stored);
        for (size_t j = 0; j < lines.size(); ++j) {
            // The line's own hours start the total in day_hours_refusal, so including it here
            // would count them twice.
            if (j != i) {
                others.push_back(lines[j]);
            }
        }
        if (auto text = day_hours_refusal(line, others)) {
            found.push_back(std::move(*text));
        }
    }
    return found;
}

SendFindings send_findings(const std::vector<GuardLine>& lines, const std::vector<GuardLine>& stored) {
    SendFindings found;
    found.hours = invoice_hours_refusals(lines, stored);
    for (const GuardLine& line : lines) {
        // Compared with `stored` alone, unlike invoice_double_billing; `stored` must therefore not
        // contain this invoice's own lines, or each would match itself.
        for (auto& text : double_billing_findings(line, stored)) {
            found.duplicates.push_back(std::move(text));
        }
    }
    return found;
}

} // namespace core
