/*
 * Rebuilds a TrueType font so that 16-bit codes can reach glyphs of characters above U+FFFF, and
 * writes the ToUnicode text that leads back from codes to characters. The constructor reads the
 * format 12 groups, gives each kept character a code, writes those pairs as a format 4 cmap and
 * reassembles the file around it. code() and unmapped_code() answer from the resulting assignment.
 * When the font cannot be rebuilt the codes are cleared, so empty() goes together with an empty
 * font_data().
 */
#include "pdf/wide_truetype.h"

#include "pdf/truetype_reader.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include <fmt/format.h>

namespace pdf {

namespace {

using truetype::read_u32;

// The range has room for 0xF8FF - 0xE000 + 1 = 6400 reassigned characters.
constexpr char32_t PRIVATE_USE_FIRST = 0xE000;
constexpr char32_t PRIVATE_USE_LAST = 0xF8FF;

void put_u16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

void put_u32(std::string& out, uint32_t value) {
    put_u16(out, value >> 16);
    put_u16(out, value & 0xFFFF);
}

// Adds up the table as big-endian 32-bit words, wrapping on overflow as the TrueType directory
// expects. A short last word is filled with zeros: 01 02 03 04 05 gives 0x01020304 + 0x05000000 =
// 0x06020304.
uint32_t checksum(std::string_view table) {
    uint32_t sum = 0;
    for (size_t i = 0; i < table.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) {
            word = (word << 8) | (i + k < table.size() ? static_cast<unsigned char>(table[i + k]) : 0u);
        }
        sum += word;
    }
    return sum;
}

// Glyphs by character from the format 12 subtable at `offset`.
std::map<char32_t, uint32_t> read_format12(std::string_view data, size_t offset) {
    std::map<char32_t, uint32_t> glyphs;
    const uint32_t groups = read_u32(data, offset + 12);
    // Groups of 12 bytes follow a 16-byte header. The size test ends the loop at the last whole
    // group, whatever count the subtable claims.
    for (uint32_t g = 0; g < groups && offset + 16 + 12 * static_cast<size_t>(g) + 12 <= data.size(); ++g) {
        const size_t at = offset + 16 + 12 * static_cast<size_t>(g);
        const uint32_t first = read_u32(data, at);
        const uint32_t last = read_u32(data, at + 4);
        const uint32_t glyph = read_u32(data, at + 8);
        // Stopping at U+10FFFF and at glyph 0xFFFF bounds the work when a group has a false end.
        // Glyph 0 means no glyph and is not stored.
        for (uint32_t c = first; c <= last && c <= 0x10FFFF && glyph + (c - first) <= 0xFFFF; ++c) {
            if (glyph + (c - first) != 0) {
                // emplace keeps the first glyph when groups overlap.
                glyphs.emplace(c, glyph + (c - first));
            }
        }
    }
    return glyphs;
}

// A format 4 subtable of delta segments: each run of codes whose glyphs follow one another is one segment.
std::string format4(const std::vector<std::pair<char16_t, uint32_t>>& sorted) {
    // Both ends are inclusive, and glyph belongs to the start code; the others follow by counting
    // up.
    struct Segment {
        uint32_t start;
        uint32_t end;
        uint32_t glyph;
    };
    std::vector<Segment> segments;
    for (const auto& [code, glyph] : sorted) {
        // A segment grows while code and glyph both advance by one. With 0x41, 0x42, 0x43 mapped
        // to 5, 6, 9, the result is 0x41-0x42 from glyph 5 and 0x43 alone.
        if (!segments.empty() && segments.back().end + 1 == code &&
            segments.back().glyph + (code - segments.back().start) == glyph) {
            segments.back().end = code;
        } else {
            segments.push_back({code, code, glyph});
        }
    }
    segments.push_back({0xFFFF, 0xFFFF, 0}); // the closing segment every format 4 table ends with
    const auto count = static_cast<uint32_t>(segments.size());
    // The header's binary search fields: the largest power of two not above the count, and its
    // exponent. Three segments give search 2 and selector 1, written as 4, 1 and 6 - 4 = 2.
    uint32_t search = 1;
    uint32_t selector = 0;
    while (search * 2 <= count) {
        search *= 2;
        ++selector;
    }
    std::string out;
    put_u16(out, 4);
    put_u16(out, 16 + 8 * count);
    put_u16(out, 0);
    put_u16(out, 2 * count);
    put_u16(out, 2 * search);
    put_u16(out, selector);
    put_u16(out, 2 * count - 2 * search);
    for (const Segment& s : segments) {
        put_u16(out, s.end);
    }
    // The reserved word that separates end codes from start codes.
    put_u16(out, 0);
    for (const Segment& s : segments) {
        put_u16(out, s.start);
    }
    for (const Segment& s : segments) {
        // A reader adds the delta to the code modulo 0x10000. Start 0xE000 with glyph 5 stores
        // 0x2005, and 0xE000 + 0x2005 wraps to 5. The closing segment's delta of 1 takes 0xFFFF to
        // glyph 0.
        put_u16(out, s.start == 0xFFFF ? 1 : (s.glyph - s.start) & 0xFFFF);
    }
    // A range offset of 0 tells the reader to take the glyph from the delta alone.
    for (size_t i = 0; i < segments.size(); ++i) {
        put_u16(out, 0);
    }
    return out;
}

} // namespace

const WideTrueType& WideTrueType::of_file(const std::string& path) {
    return truetype::cached<WideTrueType>(path);
}

WideTrueType::WideTrueType(std::string_view font_data) {
    const std::vector<truetype::TableRecord> records = truetype::table_records(font_data);
    size_t cmap = 0;
    for (const truetype::TableRecord& record : records) {
        if (record.tag == "cmap") {
            cmap = record.offset;
        }
    }
    std::map<char32_t, uint32_t> glyphs;
    if (const auto subtable = truetype::cmap_subtable(font_data, cmap, 3, 10, 12)) {
        glyphs = read_format12(font_data, *subtable);
    }
    if (glyphs.empty()) {
        return;
    }

    std::vector<std::pair<char16_t, uint32_t>> sorted;
    char32_t next_private = PRIVATE_USE_FIRST;
    // The map runs in ascending character order, so BMP characters are handled before those that
    // need a new code, and the same font gets the same codes each time.
    for (const auto& [cp, glyph] : glyphs) {
        char32_t code = cp;
        // These codes are handed out to characters beyond the BMP, so the font's own use of them
        // would collide.
        if (cp >= PRIVATE_USE_FIRST && cp <= PRIVATE_USE_LAST) {
            continue;
        }
        if (cp > 0xFFFF) {
            if (next_private > PRIVATE_USE_LAST) {
                break; // more than the Private Use Area holds: the rest stays uncovered
            }
            code = next_private++;
        }
        // 0xFFFF is reserved for the closing segment, and surrogate values are not characters.
        if (code >= 0xFFFF || (code >= 0xD800 && code < 0xE000)) {
            continue;
        }
        m_codes.emplace(cp, static_cast<char16_t>(code));
        sorted.emplace_back(static_cast<char16_t>(code), glyph);
    }
    // Format 4 needs ascending codes, but BMP characters from U+F900 up were added before the
    // private codes, which are lower.
    std::sort(sorted.begin(), sorted.end());
    // unmapped_code counts its spare codes from here.
    m_first_unmapped = next_private;

    // The new cmap table: one subtable, platform 3 encoding 1.
    std::string table;
    put_u16(table, 0);
    put_u16(table, 1);
    put_u16(table, 3);
    put_u16(table, 1);
    // The subtable starts after the 4-byte cmap header and its single 8-byte record.
    put_u32(table, 12);
    table += format4(sorted);

    // A directory cut off by the end of the data, or a table outside it, makes no font.
    if (records.size() < truetype::table_count(font_data)) {
        m_codes.clear();
        return;
    }
    // The same tables in the same order, the cmap replaced, each on a four-byte boundary.
    std::vector<std::pair<std::string, std::string>> tables;
    for (const truetype::TableRecord& record : records) {
        // Comparing the length with what remains after the offset avoids a sum that could wrap
        // where size_t has 32 bits.
        if (record.offset > font_data.size() || record.length > font_data.size() - record.offset) {
            m_codes.clear();
            return;
        }
        std::string tag(record.tag);
        tables.emplace_back(tag, tag == "cmap" ? table
                                               : std::string(font_data.substr(record.offset, record.length)));
    }
    m_font.assign(font_data.substr(0, 12));
    // Offsets count from the start of the file, so the first table comes after the 12-byte header
    // and 16 bytes per directory record.
    size_t offset = 12 + 16 * tables.size();
    std::string body;
    for (const auto& [tag, data] : tables) {
        m_font += tag;
        put_u32(m_font, checksum(data));
        // This has to be taken before the table is added to body, while its size is still the
        // table's starting point.
        put_u32(m_font, static_cast<uint32_t>(offset + body.size()));
        put_u32(m_font, static_cast<uint32_t>(data.size()));
        body += data;
        // The directory keeps the unpadded length. A table of 10 bytes gets 2 zeros, and the outer
        // modulo turns 4 into 0 for one that already fits.
        body.append((4 - data.size() % 4) % 4, '\0');
    }
    m_font += body;
}

std::optional<char16_t> WideTrueType::code(char32_t cp) const {
    const auto found = m_codes.find(cp);
    if (found == m_codes.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<char16_t> WideTrueType::unmapped_code(size_t n) const {
    // The order matters: once the private range is used up, the unsigned subtraction would wrap.
    // If the first free code is 0xE010, n may go up to 0x18EF.
    if (m_codes.empty() || m_first_unmapped > PRIVATE_USE_LAST || n > PRIVATE_USE_LAST - m_first_unmapped) {
        return std::nullopt;
    }
    return static_cast<char16_t>(m_first_unmapped + n);
}

std::string WideTrueType::to_unicode_map(const std::map<char16_t, char32_t>& drawn) {
    // A run of codes whose characters follow one another, all in one 256-block of codes and of characters
    // (a range may change the last byte only).
    struct Run {
        char16_t code;
        char32_t cp;
        size_t length;
    };
    std::vector<Run> ranges;
    std::vector<Run> singles;
    std::vector<Run> runs;
    for (const auto& [code, cp] : drawn) {
        // The codes arrive in ascending order, so only the latest run can be continued.
        if (!runs.empty()) {
            Run& last = runs.back();
            const bool follows = code == last.code + last.length && cp == last.cp + last.length;
            // Code 0xE100 starts a new run even directly after 0xE0FF, because the high byte
            // changes. Characters beyond the BMP stay single.
            if (follows && cp <= 0xFFFF && (code >> 8) == (last.code >> 8) && (cp >> 8) == (last.cp >> 8)) {
                ++last.length;
                continue;
            }
        }
        runs.push_back({code, cp, 1});
    }
    for (const Run& run : runs) {
        (run.length > 1 ? ranges : singles).push_back(run);
    }

    // UTF-16BE, beyond the BMP as a surrogate pair.
    const auto utf16 = [](char32_t cp) {
        return cp > 0xFFFF ? fmt::format("{:04X}{:04X}", 0xD7C0 + (cp >> 10), 0xDC00 | (cp & 0x3FF))
                           : fmt::format("{:04X}", static_cast<unsigned>(cp));
    };
    // The codespace range declares that each code is two bytes long, which matches the four hex
    // digits written below.
    std::string map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // At most 100 entries a block.
    constexpr size_t BLOCK = 100;
    for (size_t first = 0; first < ranges.size(); first += BLOCK) {
        const size_t count = std::min(BLOCK, ranges.size() - first);
        map += fmt::format("{} beginbfrange\n", count);
        for (size_t i = first; i < first + count; ++i) {
            const Run& r = ranges[i];
            // First code, last code, first character: three codes from 0x41 that stand for 'A' to
            // 'C' give <0041> <0043> <0041>.
            map += fmt::format("<{:04X}> <{:04X}> <{}>\n", static_cast<unsigned>(r.code),
                               static_cast<unsigned>(r.code + r.length - 1), utf16(r.cp));
        }
        map += "endbfrange\n";
    }
    for (size_t first = 0; first < singles.size(); first += BLOCK) {
        const size_t count = std::min(BLOCK, singles.size() - first);
        map += fmt::format("{} beginbfchar\n", count);
        for (size_t i = first; i < first + count; ++i) {
            map +=
                fmt::format("<{:04X}> <{}>\n", static_cast<unsigned>(singles[i].code), utf16(singles[i].cp));
        }
        map += "endbfchar\n";
    }
    map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return map;
}

} // namespace pdf
