#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pdf {

// How a run of text is drawn: in the standard face (Windows-1252 bytes), in the embedded TrueType
// fallback of that face (UTF-8 bytes), or as correction marks (one byte per mark, drawn as shapes).
enum class RunKind { Standard, Fallback, Mark };

// Text units are thousandths of the font size, as in font metrics.
struct TextRun {
    RunKind kind = RunKind::Standard;
    std::string bytes;
    int units = 0;
};

// Text ready to draw in one face: runs of one kind each, adjacent runs of the same kind merged.
class ShapedText {
public:
    void append(RunKind kind, std::string_view bytes, int units);
    void append(const ShapedText& other);

    const std::vector<TextRun>& runs() const { return m_runs; }
    bool empty() const { return m_runs.empty(); }
    int units() const { return m_units; }
    double width(double size) const { return m_units * size / 1000.0; }

private:
    std::vector<TextRun> m_runs;
    int m_units = 0;
};

} // namespace pdf
