/*
 * Builds a line piece by piece, extending the last run when kind and font both match, and keeps
 * the unit and byte totals in step with the runs.
 */
#include "pdf/shaped_text.h"

namespace pdf {

void ShapedText::append(RunKind kind, std::string_view bytes, int units, int font) {
    if (!m_runs.empty() && m_runs.back().kind == kind && m_runs.back().font == font) {
        m_runs.back().bytes.append(bytes);
        m_runs.back().units += units;
    } else {
        m_runs.push_back(TextRun{kind, std::string(bytes), units, font});
    }
    m_units += units;
    m_bytes += bytes.size();
}

void ShapedText::append(const ShapedText& other) {
    for (const TextRun& run : other.m_runs) {
        append(run.kind, run.bytes, run.units, run.font);
    }
}

} // namespace pdf
