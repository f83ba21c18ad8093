#pragma once

#include "pdf/shaped_text.h"
#include "pdf/styles.h"

#include <hpdf.h>

#include <array>
#include <unordered_map>

namespace pdf {

// The fonts of one document and the measuring of text in them. Characters of Windows-1252 use the
// standard face; the correction mark U+1F534 becomes a mark run; any other character uses the face's
// TrueType fallback, which is loaded into the document the first time a character needs it; a
// character that no font covers becomes "?". Widths are cached per face and character.
class FontSet {
public:
    static constexpr char32_t CORRECTION_MARK = 0x1F534;
    // Advance of one correction mark, in text units.
    static constexpr int MARK_UNITS = 1000;

    // `doc` must outlive this object.
    explicit FontSet(HPDF_Doc doc);

    // Appends one code point to `out` (control characters become "?").
    void append(ShapedText& out, char32_t cp, FontFace face);
    // The advance of one code point, in text units, as append would set it.
    int units(char32_t cp, FontFace face);
    // Units of one blank in `face`.
    int space_units(FontFace face);

    HPDF_Font standard_font(FontFace face);
    HPDF_Font fallback_font(FontFace face);

private:
    struct Face {
        HPDF_Font standard = nullptr;
        HPDF_Font fallback = nullptr;
        bool fallback_tried = false;
        std::array<int, 256> widths{};
        std::unordered_map<char32_t, int> fallback_widths;
    };

    Face& face_data(FontFace face);
    bool use_fallback(char32_t cp, FontFace face);
    int fallback_units(Face& data, FontFace face, char32_t cp);

    HPDF_Doc m_doc;
    std::array<Face, FONT_FACE_COUNT> m_faces;
    bool m_utf8_registered = false;
};

} // namespace pdf
