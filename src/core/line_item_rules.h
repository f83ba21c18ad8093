#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The kinds of place a service is given at, in the order they are offered; the store accepts exactly these.
const std::vector<std::string>& service_location_kinds();

// The kinds of service offered for a line, in the order they are offered.
const std::vector<std::string>& service_kinds();

inline constexpr double TRAINING_RATE = 20.0;

// The rate a kind of service fixes: Training 20.0, Professional the current user's pay rate when that is
// above 0, every other kind 0 (its rate comes from the billing code).
double service_rate(std::string_view service, double user_pay_rate);

// The information shown beside the service box: "Fixed Rate: $20.00/hr", "Your Rate: $25.00/hr" or
// "Rate from billing code".
std::string rate_info_text(std::string_view service, double user_pay_rate);

// What picking a service does to the Rate field and the Billing Code box.
struct ServicePick {
    std::optional<double> rate; // written into Rate when set
    bool clear_billing_code = false;
};
ServicePick on_service_picked(std::string_view service, double user_pay_rate);

// The rate a picked billing code writes into Rate, or no value when Rate stays as it is. A rate the service
// fixes (Training, Professional with a pay rate above 0) wins; otherwise the code's rate, 0 included, also
// for a Professional whose pay rate is 0. `code_rate` is the picked code's rate when the code is loaded
// (no value when it matches no loaded code).
std::optional<double> rate_after_code_pick(std::string_view service, std::optional<double> code_rate,
                                           double user_pay_rate);

// The billing code of a choice "CODE - description": the text before the first " - ", or the whole text.
std::string code_of_choice(std::string_view choice);

// The description part of a choice: between the first and the second " - " (to the end when there is no
// second); empty when the text holds no " - ".
std::string description_of_choice(std::string_view choice);

// "Line Total: $" and hours × rate with two decimals, or "Line Total: $0.00" unless both texts are numbers.
std::string line_total_text(std::string_view hours, std::string_view rate);

// The texts of the line-item dialog's fields, as entered.
struct LineItemEntry {
    std::string service_date;
    std::string client;
    std::string service_provided;
    std::string billing_code;
    std::string service_city;
    std::string service_location;
    std::string hours;
    std::string rate;
};

// How the numbers of an entry are checked. PositiveRate: hours and rate above 0, a message per failed
// check, and the city placeholder counts as no city. ZeroRateAllowed: hours above 0, a rate of 0 or more,
// one message for both.
enum class NumberRule { PositiveRate, ZeroRateAllowed };

// The placeholder choice of the creator's city box, which counts as no city.
inline constexpr std::string_view CHOOSE_LOCATION = "Choose a Location";

// The first problem of an entry as the text the user is shown, or no value when it may be saved. Checked
// in this order: required fields (trimmed), the service date, the service location kind, the numbers.
std::optional<std::string> validate_line_item_entry(const LineItemEntry& entry, NumberRule rule);

} // namespace core
