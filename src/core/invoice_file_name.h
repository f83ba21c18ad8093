#pragma once

#include "core/date.h"

#include <optional>
#include <string>
#include <string_view>

namespace core {

// "Invoice_" and the invoice number with every "/" and "\" replaced by "_", so the number can never
// name another folder.
std::string invoice_base_name(std::string_view invoice_number);

// The practice's local day of a stored `created_at` time stamp. A stamp with a time is UTC (as the store
// writes it) and must be exactly "YYYY-MM-DD HH:MM:SS"; its day is taken in the clock's zone. A stamp of
// exactly "YYYY-MM-DD" names its day already. Anything else gives no value.
std::optional<Date> created_at_day(std::string_view created_at);

// The base name, then "_MMDDYYYY" from the local day of `created_at` when it can be read, then ".pdf".
std::string invoice_pdf_file_name(std::string_view invoice_number,
                                  const std::optional<std::string>& created_at);

} // namespace core
