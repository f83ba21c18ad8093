#pragma once

#include "core/date.h"
#include "core/money.h"

#include <string_view>

namespace core {

// The day an invoice sent on `sent` falls due under `terms` (read by payment_terms_days).
Date due_date(const Date& sent, std::string_view terms);

} // namespace core
