#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading TrueType font files, shared by the fonts that look into their character maps. Every read is
// bounds-checked so malformed files cannot read out of bounds.
namespace pdf::truetype {

// Big-endian reads that answer 0 past the end.
uint32_t read_u16(std::string_view data, size_t offset);
uint32_t read_u32(std::string_view data, size_t offset);

// One entry of the font's table directory.
struct TableRecord {
    std::string_view tag;
    size_t offset;
    size_t length;
};

// The number of tables the header names, never more than the data could hold.
uint32_t table_count(std::string_view font_data);

// The table directory in file order; records past the end of the data are left out, so fewer than
// table_count() come back from a cut-off file.
std::vector<TableRecord> table_records(std::string_view font_data);

// Where the first subtable of the 'cmap' table at `cmap` for `platform` and `encoding` in `format`
// starts, or no value when there is none (or `cmap` is 0, no table).
std::optional<size_t> cmap_subtable(std::string_view font_data, size_t cmap, uint32_t platform,
                                    uint32_t encoding, uint32_t format);

// The whole file; a missing or unreadable file reads empty.
std::string read_file(const std::string& path);

// `Font` built from the file at `path` once per process and kept.
template <class Font> const Font& cached(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Font>> cache;
    const std::lock_guard lock(mutex);
    auto& entry = cache[path];
    if (!entry) {
        entry = std::make_unique<Font>(read_file(path));
    }
    return *entry;
}

} // namespace pdf::truetype
