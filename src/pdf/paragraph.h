#pragma once

#include "pdf/flowable.h"
#include "pdf/shaped_text.h"
#include "pdf/styles.h"

#include <string>
#include <vector>

namespace pdf {

// Text in one style, wrapped to the column. White space collapses; a paragraph without words is one
// empty line high. It splits between lines at a page end.
class Paragraph : public Flowable {
public:
    Paragraph(std::string text, const ParagraphStyle& style);

    double space_before() const override { return m_style.space_before; }
    double space_after() const override { return m_style.space_after; }
    bool keep_with_next() const override { return m_keep_with_next; }
    double first_part_height() const override { return m_style.leading; }
    double last_part_height() const override { return m_style.leading; }
    double overhang() const override;
    // A heading stays on the page of the first line that follows it.
    void set_keep_with_next(bool keep) { m_keep_with_next = keep; }
    double wrap(FontSet& fonts, double width) override;
    SplitResult split(double height, bool force) override;
    void draw(Canvas& canvas, double x, double top, double width) const override;

    // After wrap: the lines.
    const std::vector<ShapedText>& lines() const { return m_lines; }

private:
    Paragraph(std::vector<ShapedText> lines, const ParagraphStyle& style, double width);
    double height() const;

    std::string m_text;
    ParagraphStyle m_style;
    std::vector<ShapedText> m_lines;
    double m_wrapped_width = -1.0;
    bool m_keep_with_next = false;
};

} // namespace pdf
