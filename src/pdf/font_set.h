#pragma once

#include "pdf/shaped_text.h"
#include "pdf/styles.h"

#include <hpdf.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pdf {

// The fonts of one document and the measuring of text in them. Text comes in clusters: a character and
// the combining marks that follow it. A lone character of Windows-1252 uses the standard face; the
// correction mark U+1F534 becomes a mark run; anything else uses the first TrueType fallback that covers
// the whole cluster: the face's own design, then a font for Chinese and Japanese, one for Korean (the
// first has no Hangul syllables; Korean text asks the second first), then one for symbols. A fallback is
// loaded into the document the first time a text needs it (the PDF library embeds only the glyphs used).
// Marks no font covers together with their character are drawn on their own; a character that no font covers
// is drawn as the symbol font's missing-glyph box under a code of its own ("?" when that font is missing).
// Every fallback font gets a map from its codes back to the characters drawn, so readers extract the text
// as it was typed. Widths are cached per font and character.
class FontSet {
public:
    static constexpr char32_t CORRECTION_MARK = 0x1F534;
    // Advance of one correction mark, in text units.
    static constexpr int MARK_UNITS = 1000;
    // Fallback fonts are numbered: first the faces' own designs (by FontFace), then these.
    static constexpr int CJK_FONT = FONT_FACE_COUNT;
    static constexpr int HANGUL_FONT = FONT_FACE_COUNT + 1;
    static constexpr int SYMBOL_FONT = FONT_FACE_COUNT + 2;
    static constexpr int FALLBACK_COUNT = FONT_FACE_COUNT + 3;

    // `doc` must outlive this object.
    explicit FontSet(HPDF_Doc doc);

    // Appends one cluster (not empty) to `out` (control characters become "?").
    void append(ShapedText& out, std::u32string_view cluster, FontFace face);
    // The advance of one cluster, in text units, as append would set it.
    int units(std::u32string_view cluster, FontFace face);
    // Units of one blank in `face`.
    int space_units(FontFace face);
    // The advance of `word`, printable ASCII only (every such character is one glyph of the standard
    // face, drawn as its own byte): measured once and appended as one run by append_ascii.
    int ascii_units(std::string_view word, FontFace face);
    void append_ascii(ShapedText& out, std::string_view word, int units) const {
        out.append(RunKind::Standard, word, units);
    }

    HPDF_Font standard_font(FontFace face);
    // Fallback font number `index`, loaded on first use; null when it cannot be loaded.
    HPDF_Font fallback_font(int index);

    // Completes the fonts before the document is saved: each fallback font gets the map from its codes
    // back to the characters drawn (ToUnicode). Returns false when that failed.
    bool finish();

private:
    struct Face {
        HPDF_Font standard = nullptr;
        std::array<int, 256> widths{};
    };
    struct Fallback {
        HPDF_Font font = nullptr;
        bool tried = false;
        std::unordered_map<char32_t, int> widths;
        // Codes drawn and their characters.
        std::map<char16_t, char32_t> drawn;
    };

    Face& face_data(FontFace face);
    // The first fallback that covers every character of `cluster`, or -1.
    int covering_fallback(std::u32string_view cluster, FontFace face);
    int fallback_units(int index, char32_t cp);
    bool fallback_covers(int index, char32_t cp) const;
    // The bytes that draw `cp` in fallback font `index` (UTF-8 of its code there), noting what is drawn.
    std::string fallback_bytes(int index, char32_t cp, bool drawn);
    // The symbol font's code for `cp`, which no font covers: one that draws the missing-glyph box, the
    // same for every use in the document. No value when the symbol font or its spare codes are missing.
    std::optional<char16_t> missing_code(char32_t cp);
    HPDF_Font load_symbol_font();
    int single_units(char32_t cp, FontFace face);
    void append_single(ShapedText& out, char32_t cp, FontFace face);

    HPDF_Doc m_doc;
    std::array<Face, FONT_FACE_COUNT> m_faces;
    std::array<Fallback, FALLBACK_COUNT> m_fallbacks;
    bool m_utf8_registered = false;
    std::map<char32_t, char16_t> m_missing_codes;
};

} // namespace pdf
