#include "pdf/font_set.h"

#include "pdf/truetype_coverage.h"
#include "pdf/utf8.h"
#include "pdf/win_ansi.h"

namespace pdf {

namespace {

constexpr const char* STANDARD_NAMES[FONT_FACE_COUNT] = {"Helvetica", "Helvetica-Bold",
                                                         "Helvetica-BoldOblique"};

// Liberation Sans keeps Helvetica's widths, so mixed lines still measure true.
constexpr const char* FALLBACK_FILES[FONT_FACE_COUNT] = {
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf",
};

int index_of(FontFace face) {
    return static_cast<int>(face);
}

} // namespace

FontSet::FontSet(HPDF_Doc doc) : m_doc(doc) {}

FontSet::Face& FontSet::face_data(FontFace face) {
    Face& data = m_faces[index_of(face)];
    if (data.standard == nullptr) {
        data.standard = HPDF_GetFont(m_doc, STANDARD_NAMES[index_of(face)], "WinAnsiEncoding");
        if (data.standard != nullptr) {
            for (int byte = 0x20; byte < 256; ++byte) {
                const auto b = static_cast<HPDF_BYTE>(byte);
                data.widths[byte] = static_cast<int>(HPDF_Font_TextWidth(data.standard, &b, 1).width);
            }
        }
    }
    return data;
}

HPDF_Font FontSet::standard_font(FontFace face) {
    return face_data(face).standard;
}

HPDF_Font FontSet::fallback_font(FontFace face) {
    Face& data = face_data(face);
    if (!data.fallback_tried) {
        data.fallback_tried = true;
        // The UTF-8 encoder may be registered only once per document.
        if (!m_utf8_registered) {
            m_utf8_registered = HPDF_UseUTFEncodings(m_doc) == HPDF_OK;
        }
        if (m_utf8_registered) {
            const char* name = HPDF_LoadTTFontFromFile(m_doc, FALLBACK_FILES[index_of(face)], HPDF_TRUE);
            if (name != nullptr) {
                data.fallback = HPDF_GetFont(m_doc, name, "UTF-8");
            }
        }
    }
    return data.fallback;
}

int FontSet::space_units(FontFace face) {
    return face_data(face).widths[' '];
}

int FontSet::fallback_units(Face& data, FontFace face, char32_t cp) {
    const auto found = data.fallback_widths.find(cp);
    if (found != data.fallback_widths.end()) {
        return found->second;
    }
    std::string bytes;
    append_utf8(bytes, cp);
    const HPDF_Font font = fallback_font(face);
    const HPDF_TextWidth width = HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE*>(bytes.data()),
                                                     static_cast<HPDF_UINT>(bytes.size()));
    const auto units = static_cast<int>(width.width);
    data.fallback_widths.emplace(cp, units);
    return units;
}

bool FontSet::use_fallback(char32_t cp, FontFace face) {
    // Control characters have no glyph to show even where a font maps them (and NUL would end the text).
    const bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
    return !control && cp != REPLACEMENT_CHARACTER &&
           TrueTypeCoverage::of_file(FALLBACK_FILES[index_of(face)]).covers(cp) &&
           fallback_font(face) != nullptr;
}

int FontSet::units(char32_t cp, FontFace face) {
    Face& data = face_data(face);
    if (const auto byte = to_win_ansi(cp)) {
        return data.widths[*byte];
    }
    if (cp == CORRECTION_MARK) {
        return MARK_UNITS;
    }
    if (use_fallback(cp, face)) {
        return fallback_units(data, face, cp);
    }
    return data.widths['?'];
}

void FontSet::append(ShapedText& out, char32_t cp, FontFace face) {
    Face& data = face_data(face);
    if (const auto byte = to_win_ansi(cp)) {
        const char c = static_cast<char>(*byte);
        out.append(RunKind::Standard, std::string_view(&c, 1), data.widths[*byte]);
    } else if (cp == CORRECTION_MARK) {
        out.append(RunKind::Mark, "*", MARK_UNITS);
    } else if (use_fallback(cp, face)) {
        std::string bytes;
        append_utf8(bytes, cp);
        out.append(RunKind::Fallback, bytes, fallback_units(data, face, cp));
    } else {
        out.append(RunKind::Standard, "?", data.widths['?']);
    }
}

} // namespace pdf
