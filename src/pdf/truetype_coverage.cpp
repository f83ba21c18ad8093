/*
 * Builds a bit set of the characters a font can draw, one bit per 16-bit code. The constructor
 * finds the cmap table in the directory, asks cmap_subtable for the Windows Unicode format 4
 * subtable, and read_format4 walks its segments. When either lookup fails, no bit is set and
 * empty() is true.
 */
#include "pdf/truetype_coverage.h"

#include "pdf/truetype_reader.h"

namespace pdf {

using truetype::read_u16;

const TrueTypeCoverage& TrueTypeCoverage::of_file(const std::string& path) {
    return truetype::cached<TrueTypeCoverage>(path);
}

TrueTypeCoverage::TrueTypeCoverage(std::string_view font_data) {
    size_t cmap = 0;
    for (const truetype::TableRecord& record : truetype::table_records(font_data)) {
        if (record.tag == "cmap") {
            cmap = record.offset;
            break;
        }
    }
    if (const auto subtable = truetype::cmap_subtable(font_data, cmap, 3, 1, 4)) {
        read_format4(font_data, *subtable);
    }
}

void TrueTypeCoverage::read_format4(std::string_view data, size_t offset) {
    const size_t segments = read_u16(data, offset + 6) / 2;
    const size_t ends = offset + 14;
    // The extra 2 skips the reserved word between the end codes and the start codes.
    const size_t starts = ends + 2 * segments + 2;
    const size_t deltas = starts + 2 * segments;
    const size_t range_offsets = deltas + 2 * segments;
    for (size_t s = 0; s < segments; ++s) {
        const uint32_t end = read_u16(data, ends + 2 * s);
        const uint32_t start = read_u16(data, starts + 2 * s);
        const uint32_t delta = read_u16(data, deltas + 2 * s);
        const size_t range_offset_at = range_offsets + 2 * s;
        const uint32_t range_offset = read_u16(data, range_offset_at);
        for (uint32_t c = start; c <= end && c <= 0xFFFF; ++c) {
            uint32_t glyph = 0;
            if (range_offset == 0) {
                glyph = (c + delta) & 0xFFFF;
            } else {
                // The range offset counts bytes from its own position in the table, so the glyph's
                // address is built from range_offset_at.
                glyph = read_u16(data, range_offset_at + range_offset + 2 * (c - start));
                if (glyph != 0) {
                    glyph = (glyph + delta) & 0xFFFF;
                }
            }
            // Glyph 0 is the missing-glyph box, and 0xFFFF belongs to the closing segment.
            if (glyph != 0 && c != 0xFFFF) {
                m_covered.set(c);
            }
        }
    }
}

} // namespace pdf
