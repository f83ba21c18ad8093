#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pdf {

// A TrueType font made drawable beyond the Basic Multilingual Plane. The PDF library addresses characters
// by 16-bit codes only, so this keeps the font's glyphs but gives it a new character map: characters of
// the BMP keep their code, those beyond it (emoji, for instance) get codes of the Private Use Area, and
// the font's own Private Use Area characters are left out. The characters come from the font's full
// Unicode map (platform 3, encoding 10, format 12); a font without one covers nothing.
class WideTrueType {
public:
    // A font file's remapped form, built once per process and kept; a missing file covers nothing.
    static const WideTrueType& of_file(const std::string& path);

    explicit WideTrueType(std::string_view font_data);

    // The code that draws `cp`, or no value when the font has no glyph for it.
    std::optional<char16_t> code(char32_t cp) const;
    bool empty() const { return m_codes.empty(); }
    // A code that the new character map leaves without a glyph, so that it draws the font's missing-glyph
    // box: the `n`th (from 0) of the Private Use Area codes left over, or no value when too few are left.
    std::optional<char16_t> unmapped_code(size_t n) const;
    // The font file with the new character map (a single platform 3, encoding 1, format 4 subtable).
    const std::string& font_data() const { return m_font; }

    // The text of a PDF ToUnicode map from two-byte codes drawn to their characters: runs of codes whose
    // characters follow one another as ranges (bfrange), the rest one by one (bfchar).
    static std::string to_unicode_map(const std::map<char16_t, char32_t>& drawn);

private:
    std::map<char32_t, char16_t> m_codes;
    std::string m_font;
    char32_t m_first_unmapped = 0xE000;
};

} // namespace pdf
