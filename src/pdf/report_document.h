#pragma once

#include "core/reports.h"

#include <string>

namespace pdf {

// A report on Letter pages: its title, its range, the table with a heading row (repeated on no page) and
// a bold total row, and "Page N" under every page. Throws StoreError when the PDF cannot be made.
std::string report_pdf(const core::ReportTable& table);

// Writes report_pdf to `path` atomically (see write_file_atomically).
void write_report_pdf(const core::ReportTable& table, const std::string& path);

} // namespace pdf
