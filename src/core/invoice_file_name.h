#pragma once

#include "core/date.h"

#include <optional>
#include <string>
#include <string_view>

namespace core {

// "Invoice_" and the invoice number with every "/" and "\" replaced by "_", so the number can never
// name another folder.
std::string invoice_base_name(std::string_view invoice_number);

// The day of a stored `created_at` time stamp, read as stored (no time zone conversion): with a blank it
// must be exactly "YYYY-MM-DD HH:MM:SS", without one exactly "YYYY-MM-DD". Anything else gives no value.
std::optional<Date> created_at_day(std::string_view created_at);

// The base name, then "_MMDDYYYY" from `created_at` when it can be read, then ".pdf".
std::string invoice_pdf_file_name(std::string_view invoice_number,
                                  const std::optional<std::string>& created_at);

} // namespace core
