/*
 * Gives the font classes their low-level access to a TrueType file held in memory. Both the
 * directory walk and the cmap lookup go through read_u16 and read_u32, whose 0 past the end lets a
 * cut-off file fail a comparison. The records and offsets returned refer to the caller's data,
 * which must outlive the tags.
 */
#include "pdf/truetype_reader.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace pdf::truetype {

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

uint32_t table_count(std::string_view font_data) {
    // A directory record takes 16 bytes, so a false count in a short file is cut down here.
    return std::min<uint32_t>(read_u16(font_data, 4), static_cast<uint32_t>(font_data.size() / 16));
}

std::vector<TableRecord> table_records(std::string_view font_data) {
    std::vector<TableRecord> records;
    const uint32_t count = table_count(font_data);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t record = 12 + 16 * static_cast<size_t>(i);
        // table_count ignores the 12-byte header: 40 bytes allow 40 / 16 = 2 records, but the
        // second would end at 44.
        if (record + 16 > font_data.size()) {
            break;
        }
        records.push_back(
            {font_data.substr(record, 4), read_u32(font_data, record + 8), read_u32(font_data, record + 12)});
    }
    return records;
}

std::optional<size_t> cmap_subtable(std::string_view font_data, size_t cmap, uint32_t platform,
                                    uint32_t encoding, uint32_t format) {
    const uint32_t subtable_count = cmap == 0 ? 0 : read_u16(font_data, cmap + 2);
    for (uint32_t i = 0; i < subtable_count; ++i) {
        const size_t record = cmap + 4 + 8 * static_cast<size_t>(i);
        // Subtable offsets count from the start of the cmap table.
        const size_t subtable = cmap + read_u32(font_data, record + 4);
        if (read_u16(font_data, record) == platform && read_u16(font_data, record + 2) == encoding &&
            read_u16(font_data, subtable) == format) {
            return subtable;
        }
    }
    return std::nullopt;
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

} // namespace pdf::truetype
