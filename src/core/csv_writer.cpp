/*
 * Builds CSV text out of cells: csv_document walks the rows and hands each cell to csv_field,
 * which decides on the formula prefix and the quoting from that cell alone.
 */
#include "core/csv_writer.h"

namespace core {

std::string csv_field(const CsvCell& cell) {
    std::string value;
    if (cell.is_text && !cell.value.empty()) {
        const char first = cell.value.front();
        if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r') {
            // push_back, not assignment of "'": GCC 12 gives a false -Wrestrict alarm for the latter.
            value.push_back('\'');
        }
    }
    // Added after the prefix and before the quoting test, so the text =A1,B1 comes out as
    // "'=A1,B1" with the apostrophe inside the quotes.
    value += cell.value;
    if (value.find_first_of(",\"\r\n") == std::string::npos) {
        return value;
    }
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string csv_document(const std::vector<std::vector<CsvCell>>& rows) {
    std::string text;
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            // The comma goes before every cell but the first, so a row without cells becomes a
            // bare CR LF.
            if (i > 0) {
                text += ',';
            }
            text += csv_field(row[i]);
        }
        text += "\r\n";
    }
    return text;
}

} // namespace core
