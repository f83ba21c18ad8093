#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core {

// One cell of a CSV file: text, or a number written as given.
struct CsvCell {
    std::string value;
    bool is_text = true;
};

// One field in RFC 4180 form: quoted when it holds a comma, a quote, a line break or a carriage return,
// with quotes doubled. A text cell beginning with "=", "+", "-", "@", tab or carriage return first gets a
// leading "'", so that no spreadsheet runs it as a formula. Numbers are never prefixed.
std::string csv_field(const CsvCell& cell);

// A whole file: one line per row, fields separated by commas, every line ended by CR LF. UTF-8 passes
// through unchanged.
std::string csv_document(const std::vector<std::vector<CsvCell>>& rows);

} // namespace core
