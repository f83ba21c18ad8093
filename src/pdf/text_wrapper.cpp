#include "pdf/text_wrapper.h"

#include "pdf/unicode_text.h"
#include "pdf/utf8.h"

#include <hpdf_consts.h>

#include <algorithm>

namespace pdf {

namespace {

constexpr char32_t ELLIPSIS = 0x2026;

// The PDF library refuses longer strings; a line stays below this with room for the ellipsis and the
// longest cluster that could follow.
constexpr size_t MAX_LINE_BYTES = HPDF_LIMIT_MAX_STRING_LEN - 16;

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_printable_ascii(std::string_view word) {
    return std::all_of(word.begin(), word.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The cluster that starts at byte `i` of `word`: one character and the combining marks after it.
void next_cluster(std::string_view word, size_t& i, std::u32string& cluster) {
    cluster.clear();
    cluster.push_back(next_code_point(word, i));
    // No ASCII character is a mark: common text ends its clusters without a lookup.
    while (i < word.size() && static_cast<unsigned char>(word[i]) >= 0x80) {
        size_t next = i;
        const char32_t cp = next_code_point(word, next);
        if (!is_combining_mark(cp)) {
            break;
        }
        cluster.push_back(cp);
        i = next;
    }
}

// Greedy filling of lines with words. Words are measured first and shaped straight into the line, so
// that common text costs no allocation beyond the lines themselves. A line that would outgrow what the
// PDF library can draw in one go ends with "…" and the rest of the text is left out (only a text that
// does not wrap gets that long).
class LineFiller {
public:
    LineFiller(FontSet& fonts, FontFace face, double max_units)
        : m_fonts(fonts), m_face(face), m_max_units(max_units), m_space_units(fonts.space_units(face)) {}

    void add_word(std::string_view word) {
        if (m_cut) {
            return;
        }
        if (is_printable_ascii(word) && m_line.bytes() + word.size() + 5 <= MAX_LINE_BYTES) {
            // Most words: measured once and appended whole, with the same breaks as below.
            const int units = m_fonts.ascii_units(word, m_face);
            if (units <= m_max_units + EPSILON) {
                if (!m_line.empty() && m_line.units() + m_space_units + units > m_max_units + EPSILON) {
                    end_line();
                }
                if (!m_line.empty()) {
                    m_line.append(RunKind::Standard, " ", m_space_units);
                }
                m_fonts.append_ascii(m_line, word, units);
                return;
            }
        }
        int units = 0;
        for (size_t i = 0; i < word.size();) {
            next_cluster(word, i, m_cluster);
            units += m_fonts.units(m_cluster, m_face);
        }
        if (units > m_max_units + EPSILON) {
            add_long_word(word);
            return;
        }
        if (!m_line.empty() && m_line.units() + m_space_units + units > m_max_units + EPSILON) {
            end_line();
        }
        if (!m_line.empty()) {
            m_line.append(RunKind::Standard, " ", m_space_units);
        }
        for (size_t i = 0; i < word.size() && !m_cut;) {
            next_cluster(word, i, m_cluster);
            append_cluster();
        }
    }

    std::vector<ShapedText> finish() {
        if (!m_line.empty()) {
            end_line();
        }
        return std::move(m_lines);
    }

private:
    static constexpr double EPSILON = 1e-6;

    // A word wider than a line starts on a line of its own and is cut where the next character would
    // overflow; its last piece stays open for the words that follow.
    void add_long_word(std::string_view word) {
        if (!m_line.empty()) {
            end_line();
        }
        for (size_t i = 0; i < word.size() && !m_cut;) {
            next_cluster(word, i, m_cluster);
            if (!m_line.empty() &&
                m_line.units() + m_fonts.units(m_cluster, m_face) > m_max_units + EPSILON) {
                end_line();
            }
            append_cluster();
        }
    }

    void append_cluster() {
        // UTF-8 takes at most four bytes a character.
        if (m_line.bytes() + 4 * m_cluster.size() > MAX_LINE_BYTES) {
            m_fonts.append(m_line, std::u32string_view(&ELLIPSIS, 1), m_face);
            m_cut = true;
            return;
        }
        m_fonts.append(m_line, m_cluster, m_face);
    }

    void end_line() {
        m_lines.push_back(std::move(m_line));
        m_line = ShapedText();
    }

    FontSet& m_fonts;
    FontFace m_face;
    double m_max_units;
    int m_space_units;
    bool m_cut = false;
    std::u32string m_cluster;
    ShapedText m_line;
    std::vector<ShapedText> m_lines;
};

} // namespace

std::vector<ShapedText> wrap_text(FontSet& fonts, std::string_view raw, FontFace face, double size,
                                  double width) {
    // Text typed as letters with combining marks (as some systems paste it) must find the composed glyphs.
    std::string composed;
    if (!is_ascii(raw)) {
        composed = to_nfc(raw);
    }
    const std::string_view text = is_ascii(raw) ? raw : std::string_view(composed);
    LineFiller filler(fonts, face, size > 0.0 ? width * 1000.0 / size : 0.0);
    // White space is ASCII only, so words can be cut on bytes: no UTF-8 sequence holds an ASCII byte.
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) {
            ++i;
        }
        const size_t start = i;
        while (i < text.size() && !is_space(text[i])) {
            ++i;
        }
        if (i > start) {
            filler.add_word(text.substr(start, i - start));
        }
    }
    return filler.finish();
}

} // namespace pdf
