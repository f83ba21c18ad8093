#include "pdf/paragraph.h"

#include "pdf/text_wrapper.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

constexpr double EPSILON = 1e-6;

} // namespace

Paragraph::Paragraph(std::string text, const ParagraphStyle& style)
    : m_text(std::move(text)), m_style(style) {}

Paragraph::Paragraph(std::vector<ShapedText> lines, const ParagraphStyle& style, double width)
    : m_style(style), m_lines(std::move(lines)), m_wrapped_width(width) {}

double Paragraph::height() const {
    return static_cast<double>(std::max<size_t>(m_lines.size(), 1)) * m_style.leading;
}

double Paragraph::wrap(FontSet& fonts, double width) {
    if (width != m_wrapped_width) {
        m_lines = wrap_text(fonts, m_text, m_style.face, m_style.size, width);
        m_wrapped_width = width;
    }
    return height();
}

double Paragraph::overhang() const {
    // The last baseline lies `size` below the top of its line, and the line is `leading` high.
    return std::max(0.0, FONT_DESCENT * m_style.size - (m_style.leading - m_style.size));
}

SplitResult Paragraph::split(double height, bool force) {
    // The room may be less than nothing (a space before that does not fit): then no line fits.
    const double usable = height - overhang();
    size_t fitting = m_lines.size();
    if (m_style.leading > 0.0) {
        fitting = usable > 0.0 ? static_cast<size_t>(std::floor(usable / m_style.leading + EPSILON)) : 0;
    }
    if (force) {
        fitting = std::max<size_t>(fitting, 1);
    }
    if (fitting == 0) {
        return {};
    }
    if (fitting >= m_lines.size()) {
        return {std::make_unique<Paragraph>(*this), nullptr};
    }
    // The first part keeps the space above, the rest the space below.
    ParagraphStyle head_style = m_style;
    head_style.space_after = 0.0;
    ParagraphStyle tail_style = m_style;
    tail_style.space_before = 0.0;
    const auto cut = m_lines.begin() + static_cast<std::ptrdiff_t>(fitting);
    std::unique_ptr<Flowable> head(new Paragraph({m_lines.begin(), cut}, head_style, m_wrapped_width));
    std::unique_ptr<Flowable> tail(new Paragraph({cut, m_lines.end()}, tail_style, m_wrapped_width));
    return {std::move(head), std::move(tail)};
}

void Paragraph::draw(Canvas& canvas, double x, double top, double width) const {
    double baseline = top - m_style.size;
    for (const ShapedText& line : m_lines) {
        double left = x;
        if (m_style.align == Align::Center) {
            left = x + (width - line.width(m_style.size)) / 2;
        } else if (m_style.align == Align::Right) {
            left = x + width - line.width(m_style.size);
        }
        canvas.draw_text(line, left, baseline, m_style.face, m_style.size, m_style.color);
        baseline -= m_style.leading;
    }
}

} // namespace pdf
