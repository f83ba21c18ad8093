#pragma once

#include "core/date.h"

#include <string_view>

namespace core {

// Days an invoice may stay unpaid when the terms say nothing readable.
inline constexpr int DEFAULT_TERMS_DAYS = 30;

// The days of a payment terms text: "Net N" (any case, blanks around) or a plain whole number of days;
// empty, negative, unreadable or more than ten years gives DEFAULT_TERMS_DAYS.
int payment_terms_days(std::string_view terms);

// The day an invoice sent on `sent` falls due under `terms`.
Date due_date(const Date& sent, std::string_view terms);

} // namespace core
