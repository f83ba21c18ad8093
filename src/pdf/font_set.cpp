/*
 * Chooses a font for each character or cluster, measures it and encodes it into runs that the
 * canvas draws. A character goes to the standard font if WinAnsi has it, else to a correction
 * mark, a covering fallback font, a spare code of the symbol font, or finally a question mark.
 * Measuring and appending make the same choices in the same order, so a line is drawn as wide as
 * it was measured; a change to one needs the same change in the other. Fonts load on first use,
 * and finish() runs once all text has been appended.
 */
#include "pdf/font_set.h"

#include "pdf/truetype_coverage.h"
#include "pdf/utf8.h"
#include "pdf/wide_truetype.h"
#include "pdf/win_ansi.h"

#include <hpdf_doc.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace pdf {

namespace {

// Indexed by index_of(), as are the first entries of FALLBACK_FILES, so both lists must stay in
// the order of the FontFace values.
constexpr const char* STANDARD_NAMES[FONT_FACE_COUNT] = {"Helvetica", "Helvetica-Bold",
                                                         "Helvetica-BoldOblique"};

// Liberation Sans keeps Helvetica's widths, so mixed lines still measure true. The CJK and symbol fonts
// have one face, used for every style.
constexpr const char* FALLBACK_FILES[FontSet::FALLBACK_COUNT] = {
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/truetype/nanum/NanumGothic.ttf",
    "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf",
};

int index_of(FontFace face) {
    return static_cast<int>(face);
}

// Covers the Jamo blocks, the compatibility Jamo and the syllables; U+D55C, for example, falls in
// the last range.
bool is_hangul(char32_t cp) {
    return (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x3130 && cp <= 0x318F) ||
           (cp >= 0xA960 && cp <= 0xA97F) || (cp >= 0xAC00 && cp <= 0xD7FF);
}

// Control characters have no glyph to show even where a font maps them (and NUL would end the text).
bool drawable(char32_t cp) {
    // The range from 0x7F to 0x9F is DEL and the C1 controls; 0xA0, the no-break space, counts as
    // drawable.
    const bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
    return !control && cp != REPLACEMENT_CHARACTER;
}

} // namespace

FontSet::FontSet(HPDF_Doc doc) : m_doc(doc) {}

// Gets the standard font and its width table on first use. If the library gives no font, the
// pointer stays null and the next call tries again. Widths are in thousandths of the font size,
// for bytes from 0x20 up; a Helvetica space is 278.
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

// Adds up widths byte by byte without decoding, so the word must be plain ASCII, where UTF-8 and
// WinAnsi agree.
int FontSet::ascii_units(std::string_view word, FontFace face) {
    const Face& data = face_data(face);
    int units = 0;
    for (const char c : word) {
        // The cast keeps a byte above 0x7F from becoming a negative index.
        units += data.widths[static_cast<unsigned char>(c)];
    }
    return units;
}

HPDF_Font FontSet::standard_font(FontFace face) {
    return face_data(face).standard;
}

// Loads a fallback font at its first request and returns null if that fails. The failure is
// remembered, so the same file is not tried again for this document.
HPDF_Font FontSet::fallback_font(int index) {
    Fallback& data = m_fallbacks[static_cast<size_t>(index)];
    if (!data.tried) {
        data.tried = true;
        // The UTF-8 encoder may be registered only once per document.
        if (!m_utf8_registered) {
            m_utf8_registered = HPDF_UseUTFEncodings(m_doc) == HPDF_OK;
        }
        if (m_utf8_registered && index == SYMBOL_FONT) {
            data.font = load_symbol_font();
        } else if (m_utf8_registered) {
            // HPDF_TRUE embeds the font, so the reader's machine need not have it.
            const char* name = HPDF_LoadTTFontFromFile(m_doc, FALLBACK_FILES[index], HPDF_TRUE);
            if (name != nullptr) {
                data.font = HPDF_GetFont(m_doc, name, "UTF-8");
            }
        }
    }
    return data.font;
}

// The PDF library loads fonts from files only: the remapped font goes through a file of its own that is
// removed at once (the library keeps it open until the document is saved).
HPDF_Font FontSet::load_symbol_font() {
    const WideTrueType& wide = WideTrueType::of_file(FALLBACK_FILES[SYMBOL_FONT]);
    if (wide.empty()) {
        return nullptr;
    }
    std::error_code error;
    std::string path = (std::filesystem::temp_directory_path(error) / "varnaby-font-XXXXXX").string();
    // mkstemp replaces the X characters in place, so `path` then names the real file for loading
    // and removal.
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        return nullptr;
    }
    const std::string& bytes = wide.font_data();
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A short write goes on with the remainder; an error or a zero count stops the loop, and
        // the incomplete file is then not loaded.
        if (n <= 0) {
            break;
        }
        written += static_cast<size_t>(n);
    }
    ::close(fd);
    HPDF_Font font = nullptr;
    if (written == bytes.size()) {
        if (const char* name = HPDF_LoadTTFontFromFile(m_doc, path.c_str(), HPDF_TRUE)) {
            font = HPDF_GetFont(m_doc, name, "UTF-8");
        }
    }
    ::unlink(path.c_str());
    return font;
}

// Answers from the font file's data alone, without loading the font into the document.
bool FontSet::fallback_covers(int index, char32_t cp) const {
    if (index == SYMBOL_FONT) {
        return WideTrueType::of_file(FALLBACK_FILES[index]).code(cp).has_value();
    }
    return TrueTypeCoverage::of_file(FALLBACK_FILES[index]).covers(cp);
}

// Encodes one character as the UTF-8 of a 16-bit code. The symbol font uses its remapped code or
// one given out by missing_code(); other fonts use the code point itself, so U+AC00 becomes EA B0
// 80. A character with no such code becomes a question mark.
std::string FontSet::fallback_bytes(int index, char32_t cp, bool drawn) {
    std::string bytes;
    char16_t code = u'?';
    if (index == SYMBOL_FONT) {
        if (const auto found = WideTrueType::of_file(FALLBACK_FILES[index]).code(cp)) {
            code = *found;
        } else if (const auto missing = m_missing_codes.find(cp); missing != m_missing_codes.end()) {
            code = missing->second;
        }
    } else if (cp <= 0xFFFF) {
        code = static_cast<char16_t>(cp);
    }
    append_utf8(bytes, code);
    // Measuring passes false, so the Unicode map lists only characters that were really appended.
    if (drawn) {
        m_fallbacks[static_cast<size_t>(index)].drawn.emplace(code, cp);
    }
    return bytes;
}

// Gives a character that no font covers a code of its own in the symbol font, the same one each
// time it recurs. finish() maps that code back to the character, so the text keeps its identity.
// Gives nothing for undrawable characters, without a symbol font, or when no code is left.
std::optional<char16_t> FontSet::missing_code(char32_t cp) {
    if (!drawable(cp)) {
        return std::nullopt;
    }
    if (const auto found = m_missing_codes.find(cp); found != m_missing_codes.end()) {
        return found->second;
    }
    if (fallback_font(SYMBOL_FONT) == nullptr) {
        return std::nullopt;
    }
    // The count of codes given so far serves as the index: the first missing character asks for 0,
    // the second for 1, so no two ask for the same one.
    const auto code =
        WideTrueType::of_file(FALLBACK_FILES[SYMBOL_FONT]).unmapped_code(m_missing_codes.size());
    if (code) {
        m_missing_codes.emplace(cp, *code);
    }
    return code;
}

bool FontSet::finish() {
    for (const Fallback& fallback : m_fallbacks) {
        // Fonts that were never loaded, or failed to load, have no dictionary to add a map to.
        if (fallback.font == nullptr) {
            continue;
        }
        // It replaces the library's own entry, which is an encoding map that readers reject as a
        // ToUnicode map and which knows nothing of the codes given to characters beyond the BMP.
        const std::string map = WideTrueType::to_unicode_map(fallback.drawn);
        HPDF_Dict stream = HPDF_DictStream_New(m_doc->mmgr, m_doc->xref);
        if (stream == nullptr) {
            return false;
        }
        stream->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
        if (HPDF_Stream_WriteStr(stream->stream, map.c_str()) != HPDF_OK ||
            HPDF_Dict_Add(fallback.font, "ToUnicode", stream) != HPDF_OK) {
            return false;
        }
    }
    return true;
}

int FontSet::space_units(FontFace face) {
    return face_data(face).widths[' '];
}

// Measures through the library once per font and character, then answers from the cache. The font
// must already have loaded, which callers ensure through covering_fallback() or missing_code().
int FontSet::fallback_units(int index, char32_t cp) {
    Fallback& data = m_fallbacks[static_cast<size_t>(index)];
    const auto found = data.widths.find(cp);
    if (found != data.widths.end()) {
        return found->second;
    }
    const std::string bytes = fallback_bytes(index, cp, false);
    const HPDF_TextWidth width =
        HPDF_Font_TextWidth(fallback_font(index), reinterpret_cast<const HPDF_BYTE*>(bytes.data()),
                            static_cast<HPDF_UINT>(bytes.size()));
    const auto units = static_cast<int>(width.width);
    data.widths.emplace(cp, units);
    return units;
}

// Returns the first font that has every character of the cluster, or -1. The face's own style
// comes first and the symbol font last; one undrawable character rules out all of them.
int FontSet::covering_fallback(std::u32string_view cluster, FontFace face) {
    // One Korean name in one design: Hangul goes to the Korean font before the CJK one.
    const bool hangul = std::any_of(cluster.begin(), cluster.end(), is_hangul);
    for (const int index :
         {index_of(face), hangul ? HANGUL_FONT : CJK_FONT, hangul ? CJK_FONT : HANGUL_FONT, SYMBOL_FONT}) {
        bool covered = true;
        for (const char32_t cp : cluster) {
            covered = covered && drawable(cp) && fallback_covers(index, cp);
        }
        // Coverage is tested first, so a font that cannot help is not embedded; one that fails to
        // load gives way to the next.
        if (covered && fallback_font(index) != nullptr) {
            return index;
        }
    }
    return -1;
}

int FontSet::single_units(char32_t cp, FontFace face) {
    Face& data = face_data(face);
    if (const auto byte = to_win_ansi(cp)) {
        return data.widths[*byte];
    }
    if (cp == CORRECTION_MARK) {
        return MARK_UNITS;
    }
    if (const int index = covering_fallback(std::u32string_view(&cp, 1), face); index >= 0) {
        return fallback_units(index, cp);
    }
    // Must run before the width is asked for: it registers the code that fallback_bytes() looks
    // up, and otherwise a question mark's width would be cached for this character.
    if (missing_code(cp)) {
        return fallback_units(SYMBOL_FONT, cp);
    }
    return data.widths['?'];
}

void FontSet::append_single(ShapedText& out, char32_t cp, FontFace face) {
    Face& data = face_data(face);
    if (const auto byte = to_win_ansi(cp)) {
        const char c = static_cast<char>(*byte);
        out.append(RunKind::Standard, std::string_view(&c, 1), data.widths[*byte]);
    } else if (cp == CORRECTION_MARK) {
        // The asterisk is never shown: the canvas counts one mark per byte and draws a disc for
        // each.
        out.append(RunKind::Mark, "*", MARK_UNITS);
    } else if (const int index = covering_fallback(std::u32string_view(&cp, 1), face); index >= 0) {
        out.append(RunKind::Fallback, fallback_bytes(index, cp, true), fallback_units(index, cp), index);
    } else if (missing_code(cp)) {
        out.append(RunKind::Fallback, fallback_bytes(SYMBOL_FONT, cp, true), fallback_units(SYMBOL_FONT, cp),
                   SYMBOL_FONT);
    } else {
        out.append(RunKind::Standard, "?", data.widths['?']);
    }
}

int FontSet::units(std::u32string_view cluster, FontFace face) {
    if (cluster.size() == 1) {
        return single_units(cluster.front(), face);
    }
    int units = 0;
    // A cluster of several characters skips WinAnsi, so a letter followed by a combining accent is
    // taken whole from one fallback font if one covers both.
    if (const int index = covering_fallback(cluster, face); index >= 0) {
        for (const char32_t cp : cluster) {
            units += fallback_units(index, cp);
        }
    } else {
        for (const char32_t cp : cluster) {
            units += single_units(cp, face);
        }
    }
    return units;
}

void FontSet::append(ShapedText& out, std::u32string_view cluster, FontFace face) {
    if (cluster.size() == 1) {
        append_single(out, cluster.front(), face);
        return;
    }
    // Marks are drawn in one run with their character: the font places them over it, and a run of marks
    // alone (no advance) would not be drawn at all.
    if (const int index = covering_fallback(cluster, face); index >= 0) {
        std::string bytes;
        int units = 0;
        for (const char32_t cp : cluster) {
            bytes += fallback_bytes(index, cp, true);
            units += fallback_units(index, cp);
        }
        out.append(RunKind::Fallback, bytes, units, index);
        return;
    }
    // No single font has the whole cluster, so each character finds its own, just as units()
    // measured it.
    for (const char32_t cp : cluster) {
        append_single(out, cp, face);
    }
}

} // namespace pdf
