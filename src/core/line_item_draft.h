#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace core {

// One line item while it lives on a screen, from the moment the line-item dialog makes it until the
// invoice is stored. Amounts are dollars, never rounded here.
struct LineItemDraft {
    std::string service_date;
    std::string client_name;
    std::string service_provided;
    std::string billing_code;
    std::string billing_description;
    std::string service_city;
    std::string service_location_type;
    double hours = 0.0;
    double rate = 0.0;
    double line_total = 0.0;      // hours × rate, without the out-of-area fee
    double out_of_area_fee = 0.0; // the city's flat fee, charged once per line
    std::string service_notes;
    bool is_correction = false;
    std::string original_invoice;
    std::string correction_reason;
    // The stored item this draft stands for, when an existing item is being edited.
    std::optional<int64_t> id;
    // The records the line names, as picked in the dialog or as stored; the names above are only for
    // showing. No value when the line names no record (nothing was picked).
    std::optional<int64_t> client_id;
    std::optional<int64_t> billing_code_id;
    std::optional<int64_t> location_id;
};

} // namespace core
