#include "pdf/truetype_coverage.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace pdf {

namespace {

// Big-endian reads that answer 0 past the end, so malformed tables cannot read out of bounds.
uint32_t read_u16(std::string_view data, size_t offset) {
    if (offset + 2 > data.size()) {
        return 0;
    }
    return (static_cast<uint32_t>(static_cast<unsigned char>(data[offset])) << 8) |
           static_cast<unsigned char>(data[offset + 1]);
}

uint32_t read_u32(std::string_view data, size_t offset) {
    return (read_u16(data, offset) << 16) | read_u16(data, offset + 2);
}

} // namespace

const TrueTypeCoverage& TrueTypeCoverage::of_file(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<TrueTypeCoverage>> cache;
    const std::lock_guard lock(mutex);
    auto& entry = cache[path];
    if (!entry) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream contents;
        contents << file.rdbuf();
        entry = std::make_unique<TrueTypeCoverage>(contents.str());
    }
    return *entry;
}

TrueTypeCoverage::TrueTypeCoverage(std::string_view font_data) {
    // Table records past the end of the data are not read.
    const uint32_t table_count =
        std::min<uint32_t>(read_u16(font_data, 4), static_cast<uint32_t>(font_data.size() / 16));
    size_t cmap = 0;
    for (uint32_t i = 0; i < table_count; ++i) {
        const size_t record = 12 + 16 * static_cast<size_t>(i);
        if (record + 16 <= font_data.size() && font_data.substr(record, 4) == "cmap") {
            cmap = read_u32(font_data, record + 8);
            break;
        }
    }
    if (cmap == 0) {
        return;
    }
    const uint32_t subtable_count = read_u16(font_data, cmap + 2);
    for (uint32_t i = 0; i < subtable_count; ++i) {
        const size_t record = cmap + 4 + 8 * static_cast<size_t>(i);
        const size_t subtable = cmap + read_u32(font_data, record + 4);
        if (read_u16(font_data, record) == 3 && read_u16(font_data, record + 2) == 1 &&
            read_u16(font_data, subtable) == 4) {
            read_format4(font_data, subtable);
            return;
        }
    }
}

void TrueTypeCoverage::read_format4(std::string_view data, size_t offset) {
    const size_t segments = read_u16(data, offset + 6) / 2;
    const size_t ends = offset + 14;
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
                glyph = read_u16(data, range_offset_at + range_offset + 2 * (c - start));
                if (glyph != 0) {
                    glyph = (glyph + delta) & 0xFFFF;
                }
            }
            if (glyph != 0 && c != 0xFFFF) {
                m_covered.set(c);
            }
        }
    }
}

} // namespace pdf
