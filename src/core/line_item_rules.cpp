/*
 * Decides what the line-item entry form offers, fills in and accepts. A picked service may fix the
 * rate through service_rate(), which on_service_picked() and rate_after_code_pick() both consult,
 * so the two agree on when a service's rate beats the billing code's. Other functions take a
 * choice text apart and show a running total. validate_line_item_entry() finally checks the typed
 * texts and stops at the first problem.
 */
#include "core/line_item_rules.h"

#include "core/date.h"
#include "core/decimal.h"
#include "core/money.h"
#include "core/reference_text.h"

#include <algorithm>
#include <utility>

namespace core {

const std::vector<std::string>& service_location_kinds() {
    static const std::vector<std::string> kinds = {"Community", "Home",       "Office",
                                                   "School",    "Telehealth", "Other"};
    return kinds;
}

const std::vector<std::string>& service_kinds() {
    static const std::vector<std::string> kinds = {"PSS",          "CM",       "CBRS",
                                                   "Professional", "Training", "Psychotherapy"};
    return kinds;
}

double service_rate(std::string_view service, double user_pay_rate) {
    if (service == "Training") {
        return TRAINING_RATE;
    }
    if (service == "Professional") {
        // A pay rate of 0 or below becomes 0, which callers read as "this service fixes no rate".
        return user_pay_rate > 0 ? user_pay_rate : 0.0;
    }
    return 0.0;
}

std::string rate_info_text(std::string_view service, double user_pay_rate) {
    if (service == "Training") {
        return "Fixed Rate: " + format_money(TRAINING_RATE) + "/hr";
    }
    if (service == "Professional") {
        return "Your Rate: " + format_money(user_pay_rate > 0 ? user_pay_rate : 0.0) + "/hr";
    }
    return "Rate from billing code";
}

ServicePick on_service_picked(std::string_view service, double user_pay_rate) {
    const double rate = service_rate(service, user_pay_rate);
    if (rate <= 0) {
        // An empty pick leaves both the rate and the billing code alone; this also covers a
        // Professional without a pay rate.
        return {};
    }
    return ServicePick{rate, service == "Training" || service == "Professional"};
}

std::optional<double> rate_after_code_pick(std::string_view service, std::optional<double> code_rate,
                                           double user_pay_rate) {
    // Only a rate the service itself fixes wins over the code's; a Professional paid 0 bills the code's.
    const double rate = service_rate(service, user_pay_rate);
    // With a code rate of 35, Training still gives 20, while a Professional with a pay rate of 0
    // gives 35.
    if (rate > 0) {
        return rate;
    }
    return code_rate;
}

namespace {
// The spaces belong to the separator, so a hyphen inside a code such as "A-1" does not split it.
constexpr std::string_view SEPARATOR = " - ";
} // namespace

std::string code_of_choice(std::string_view choice) {
    // Without a separator find() gives npos, and substr() then returns the whole text.
    return std::string(choice.substr(0, choice.find(SEPARATOR)));
}

std::string description_of_choice(std::string_view choice) {
    const size_t first = choice.find(SEPARATOR);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::string_view rest = choice.substr(first + SEPARATOR.size());
    // The search restarts after the first separator: "A1 - Intake - long" gives "Intake", and with
    // no second separator the rest is taken whole.
    return std::string(rest.substr(0, rest.find(SEPARATOR)));
}

std::string line_total_text(std::string_view hours, std::string_view rate) {
    const auto h = parse_decimal(hours);
    const auto r = parse_decimal(rate);
    // A half-typed number counts as 0 rather than an error; 1.5 hours at 20 shows $30.00.
    return "Line Total: " + format_money(h && r ? line_amount(*h, *r) : 0.0);
}

std::optional<std::string> validate_line_item_entry(const LineItemEntry& entry, NumberRule rule) {
    const std::string city = trim(entry.service_city);
    // The order of this table decides which missing field is named first, and its names appear in
    // the message.
    const std::pair<const char*, std::string> required[] = {
        {"Service Date", trim(entry.service_date)},
        {"Client", trim(entry.client)},
        {"Service Provided", trim(entry.service_provided)},
        {"Billing Code", trim(entry.billing_code)},
        {"Service City", rule == NumberRule::PositiveRate && city == CHOOSE_LOCATION ? std::string() : city},
        {"Service Location", trim(entry.service_location)},
        {"Hours", trim(entry.hours)},
        {"Rate", trim(entry.rate)},
    };
    for (const auto& [name, text] : required) {
        if (text.empty()) {
            return std::string(name) + " is required!";
        }
    }
    // The list is sorted and filtered by this text, so it must be a real day written one way.
    if (!parse_iso_date(trim(entry.service_date))) {
        return "Service Date must be a valid date (YYYY-MM-DD)!";
    }
    const auto& kinds = service_location_kinds();
    // The comparison is exact apart from outer spaces: "home" is refused.
    if (std::find(kinds.begin(), kinds.end(), trim(entry.service_location)) == kinds.end()) {
        return "Service Location must be one of: Community, Home, Office, School, Telehealth, Other";
    }
    const auto hours = parse_decimal(entry.hours);
    const auto rate = parse_decimal(entry.rate);
    // Hours are stored as typed; a third decimal would bill a fraction of a minute nobody can check.
    if (hours && !hours_within_two_decimals(*hours)) {
        return std::string(HOURS_DECIMALS_ERROR);
    }
    if (rule == NumberRule::ZeroRateAllowed) {
        if (!hours || !rate || *hours <= 0 || *rate < 0) {
            return "Hours and Rate must be valid positive numbers!";
        }
        return std::nullopt;
    }
    if (!hours || !rate) {
        return "Hours and rate must be valid numbers!";
    }
    if (*hours <= 0 || *rate <= 0) {
        return "Hours and rate must be positive numbers!";
    }
    return std::nullopt;
}

} // namespace core
