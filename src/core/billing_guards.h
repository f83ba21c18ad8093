#pragma once

#include "core/date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The checks that keep a line from becoming a payer's clawback: the same service billed twice, a date that
// cannot be right, more hours in a day than it holds. Each check returns the sentence the user is shown;
// the screens decide whether it is a question or a refusal and add the closing words.
namespace core {

// One line as the checks see it: its own values, and the invoice it stands on.
struct GuardLine {
    int64_t client_id = 0;
    int64_t billing_code_id = 0;
    std::string service_date; // YYYY-MM-DD
    double hours = 0.0;
    // A correction restates a service billed before: it is never a duplicate and adds no hours to a day.
    bool is_correction = false;
    std::string client_name;
    std::string billing_code;
    std::string invoice_number;
    std::string status; // of its invoice; lines of a Cancelled invoice count for nothing
};

inline constexpr double DAY_HOURS = 24.0;

// "Service Date cannot be in the future." for a date after `today`; no value otherwise (and for a text that
// is not a date, which the entry's own check reports).
std::optional<std::string> future_date_refusal(const std::string& service_date, const Date& today);

// "{date} is not within the billing week {start} to {end}." when the date lies outside the inclusive week;
// no value inside it, or when any of the three is not a date.
std::optional<std::string> outside_week_finding(const std::string& service_date,
                                                const std::string& week_start, const std::string& week_end);

// "{client} already has {code} on {date} on invoice {number} ({status})." for every line of `others` that
// bills the same client, code and date as `line`; nothing for a correction line or against one, nor against
// a line of a Cancelled invoice.
std::vector<std::string> double_billing_findings(const GuardLine& line, const std::vector<GuardLine>& others);

// "{client} would have {hours} hours on {date}; a day holds at most 24." when `line`'s hours and those of
// the client's other lines of that date in `others` add up to more than 24; corrections and Cancelled
// invoices excepted. Hours are summed in hundredths, so 23.5 + 0.5 is exactly a full day.
std::optional<std::string> day_hours_refusal(const GuardLine& line, const std::vector<GuardLine>& others);

// The same checks over a whole invoice being saved: `lines` are its lines in order, `stored` the lines of
// other invoices for the same clients and days. Each duplicate pair is listed once (a line against the
// stored lines and against the invoice's earlier lines); each client and day over 24 hours once.
std::vector<std::string> invoice_double_billing(const std::vector<GuardLine>& lines,
                                                const std::vector<GuardLine>& stored);
std::vector<std::string> invoice_hours_refusals(const std::vector<GuardLine>& lines,
                                                const std::vector<GuardLine>& stored);

// What stands against sending a stored invoice again: its days over 24 hours with everything billed
// elsewhere (a refusal), and its lines that other invoices bill too (a question). The invoice's own lines
// are not held against each other: they were accepted together when it was saved.
struct SendFindings {
    std::vector<std::string> hours;
    std::vector<std::string> duplicates;
    bool empty() const { return hours.empty() && duplicates.empty(); }
};
SendFindings send_findings(const std::vector<GuardLine>& lines, const std::vector<GuardLine>& stored);

} // namespace core
