#pragma once

#include "pdf/font_set.h"
#include "pdf/shaped_text.h"
#include "pdf/styles.h"

#include <hpdf.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pdf {

// One PDF document being drawn, page by page, in points from the bottom-left corner. Keeps the text and
// colour state so that consecutive text needs no redundant operators, and draws correction marks as
// small red discs once the text object that holds their line is closed.
class Canvas {
public:
    struct Segment {
        double x1 = 0.0;
        double y1 = 0.0;
        double x2 = 0.0;
        double y2 = 0.0;
    };

    // Throws StoreError when the PDF library cannot start a document.
    Canvas(double page_width, double page_height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    FontSet& fonts() { return *m_fonts; }

    void new_page();
    int page_count() const { return m_page_count; }

    // One line of text with its left end at `x` on the baseline `baseline`.
    void draw_text(const ShapedText& text, double x, double baseline, FontFace face, double size,
                   Color color);
    void fill_rect(double x, double y, double width, double height, Color color);
    void stroke_segments(const std::vector<Segment>& segments, double line_width, Color color);

    // The finished document's bytes. Throws StoreError when the PDF library reported a failure at any
    // point of the drawing.
    std::string finish();

private:
    struct Mark {
        double x = 0.0;
        double baseline = 0.0;
        double size = 0.0;
    };

    static void HPDF_STDCALL on_error(HPDF_STATUS error, HPDF_STATUS detail, void* user_data);

    void begin_text();
    void end_text();
    void set_fill(Color color);
    void throw_if_failed() const;

    HPDF_Doc m_doc = nullptr;
    HPDF_Page m_page = nullptr;
    double m_page_width;
    double m_page_height;
    int m_page_count = 0;
    std::unique_ptr<FontSet> m_fonts;
    bool m_in_text = false;
    std::optional<Color> m_fill;
    HPDF_Font m_font = nullptr;
    double m_font_size = 0.0;
    std::vector<Mark> m_marks;
    HPDF_STATUS m_error = HPDF_OK;
    HPDF_STATUS m_error_detail = HPDF_OK;
};

} // namespace pdf
