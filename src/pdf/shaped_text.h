#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pdf {

// How a run of text is drawn: in the standard face (Windows-1252 bytes), in one of the embedded TrueType
// fallback fonts (UTF-8 bytes), or as correction marks (one byte per mark, drawn as shapes).
enum class RunKind { Standard, Fallback, Mark };

// Text units are thousandths of the font size, as in font metrics. `font` tells which fallback font
// draws a Fallback run (FontSet's numbering).
struct TextRun {
    RunKind kind = RunKind::Standard;
    std::string bytes;
    int units = 0;
    int font = 0;
};

// Text ready to draw in one face: runs of one kind each, adjacent runs of the same kind merged.
class ShapedText {
public:
    void append(RunKind kind, std::string_view bytes, int units, int font = 0);
    void append(const ShapedText& other);

    const std::vector<TextRun>& runs() const { return m_runs; }
    bool empty() const { return m_runs.empty(); }
    int units() const { return m_units; }
    // Bytes of all runs together.
    size_t bytes() const { return m_bytes; }
    double width(double size) const { return m_units * size / 1000.0; }

private:
    std::vector<TextRun> m_runs;
    int m_units = 0;
    size_t m_bytes = 0;
};

} // namespace pdf
