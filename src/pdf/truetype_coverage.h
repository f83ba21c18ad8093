#pragma once

#include <bitset>
#include <string>
#include <string_view>

namespace pdf {

// Which Basic Multilingual Plane characters a TrueType font maps to a glyph, read from its Unicode
// 'cmap' subtable (platform 3, encoding 1, format 4). Characters beyond U+FFFF are never covered: the
// PDF library's UTF-8 fonts address the BMP only.
class TrueTypeCoverage {
public:
    // A font file's coverage, read once per process and kept; a missing or unreadable file covers
    // nothing.
    static const TrueTypeCoverage& of_file(const std::string& path);

    // Parses font file contents; malformed data covers nothing (or what was read before the fault).
    explicit TrueTypeCoverage(std::string_view font_data);

    bool covers(char32_t cp) const { return cp <= 0xFFFF && m_covered.test(cp); }
    bool empty() const { return m_covered.none(); }

private:
    void read_format4(std::string_view data, size_t offset);

    std::bitset<0x10000> m_covered;
};

} // namespace pdf
