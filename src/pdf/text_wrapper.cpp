#include "pdf/text_wrapper.h"

#include "pdf/utf8.h"

namespace pdf {

namespace {

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Greedy filling of lines with words. Words are measured first and shaped straight into the line, so
// that common text costs no allocation beyond the lines themselves.
class LineFiller {
public:
    LineFiller(FontSet& fonts, FontFace face, double max_units)
        : m_fonts(fonts), m_face(face), m_max_units(max_units), m_space_units(fonts.space_units(face)) {}

    void add_word(std::string_view word) {
        int units = 0;
        for (size_t i = 0; i < word.size();) {
            units += m_fonts.units(next_code_point(word, i), m_face);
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
        for (size_t i = 0; i < word.size();) {
            m_fonts.append(m_line, next_code_point(word, i), m_face);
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
        for (size_t i = 0; i < word.size();) {
            const char32_t cp = next_code_point(word, i);
            if (!m_line.empty() && m_line.units() + m_fonts.units(cp, m_face) > m_max_units + EPSILON) {
                end_line();
            }
            m_fonts.append(m_line, cp, m_face);
        }
    }

    void end_line() {
        m_lines.push_back(std::move(m_line));
        m_line = ShapedText();
    }

    FontSet& m_fonts;
    FontFace m_face;
    double m_max_units;
    int m_space_units;
    ShapedText m_line;
    std::vector<ShapedText> m_lines;
};

} // namespace

std::vector<ShapedText> wrap_text(FontSet& fonts, std::string_view text, FontFace face, double size,
                                  double width) {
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
