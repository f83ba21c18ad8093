/*
 * Draws pages through the C PDF library and hands the whole document back as a string of bytes.
 * Consecutive text shares one open text object; a rectangle, lines, a new page or the end of the
 * document closes it, and only then are the waiting correction marks painted. Fill colour and font
 * are remembered per page to save operators. Library errors are recorded by a callback and thrown
 * later from ordinary C++ code. A page must be started before anything is drawn, and finish()
 * comes last.
 */
#include "pdf/canvas.h"

#include "core/errors.h"

#include <fmt/format.h>

namespace pdf {

namespace {

// The disc stands where a glyph's body would: centred in its advance, around mid cap height.
constexpr double MARK_RADIUS = 0.36;
// Equal to the radius, so the disc rests on the baseline: at size 10 its centre is 3.6 points up
// and its top 7.2.
constexpr double MARK_CENTRE_HEIGHT = 0.36;

} // namespace

void HPDF_STDCALL Canvas::on_error(HPDF_STATUS error, HPDF_STATUS detail, void* user_data) {
    // Errors cannot unwind through the C library: remember the first and report it from finish().
    auto* canvas = static_cast<Canvas*>(user_data);
    if (canvas->m_error == HPDF_OK) {
        canvas->m_error = error;
        canvas->m_error_detail = detail;
    }
}

Canvas::Canvas(double page_width, double page_height) : m_page_width(page_width), m_page_height(page_height) {
    m_doc = HPDF_New(&Canvas::on_error, this);
    if (m_doc == nullptr) {
        throw StoreError("Failed to generate PDF: the PDF library could not start a document");
    }
    // Set before any page exists, because the library chooses a page's compression when it adds
    // the page.
    HPDF_SetCompressionMode(m_doc, HPDF_COMP_ALL);
    m_fonts = std::make_unique<FontSet>(m_doc);
}

Canvas::~Canvas() {
    // The font set holds handles into the document, so it goes before the document is freed.
    m_fonts.reset();
    HPDF_Free(m_doc);
}

void Canvas::new_page() {
    // Pending marks belong to the old page and must be painted before m_page changes.
    end_text();
    m_page = HPDF_AddPage(m_doc);
    if (m_page == nullptr) {
        // The library refuses new pages once any call has failed; report that failure.
        throw_if_failed();
        throw StoreError("Failed to generate PDF: the PDF library could not add a page");
    }
    HPDF_Page_SetWidth(m_page, static_cast<HPDF_REAL>(m_page_width));
    HPDF_Page_SetHeight(m_page, static_cast<HPDF_REAL>(m_page_height));
    ++m_page_count;
    // A new page starts with the default graphics state, so the remembered colour and font no
    // longer hold; kept, they would suppress operators the page needs.
    m_fill.reset();
    m_font = nullptr;
    m_font_size = 0.0;
    throw_if_failed();
}

void Canvas::set_fill(Color color) {
    if (m_fill != color) {
        HPDF_Page_SetRGBFill(m_page, static_cast<HPDF_REAL>(color.r), static_cast<HPDF_REAL>(color.g),
                             static_cast<HPDF_REAL>(color.b));
        m_fill = color;
    }
}

void Canvas::begin_text() {
    if (!m_in_text) {
        HPDF_Page_BeginText(m_page);
        m_in_text = true;
    }
}

void Canvas::end_text() {
    if (!m_in_text) {
        return;
    }
    HPDF_Page_EndText(m_page);
    m_in_text = false;
    if (!m_marks.empty()) {
        // Goes through set_fill() so that m_fill says red afterwards and the next text sets its
        // own colour again.
        set_fill(RED);
        for (const Mark& mark : m_marks) {
            const double advance = FontSet::MARK_UNITS * mark.size / 1000.0;
            HPDF_Page_Circle(m_page, static_cast<HPDF_REAL>(mark.x + advance / 2),
                             static_cast<HPDF_REAL>(mark.baseline + MARK_CENTRE_HEIGHT * mark.size),
                             static_cast<HPDF_REAL>(MARK_RADIUS * mark.size));
        }
        HPDF_Page_Fill(m_page);
        m_marks.clear();
    }
}

void Canvas::draw_text(const ShapedText& text, double x, double baseline, FontFace face, double size,
                       Color color) {
    if (text.empty()) {
        return;
    }
    // Needed even when the text holds nothing but marks: end_text() paints them only if a text
    // object was open.
    begin_text();
    set_fill(color);
    for (const TextRun& run : text.runs()) {
        // Units are thousandths of the font size: 500 units at size 12 advance 6 points.
        const double advance = run.units * size / 1000.0;
        if (run.kind == RunKind::Mark) {
            // One byte stands for one mark, and the run's advance is shared out evenly: three
            // marks 18 points wide in all, from x = 100, start at 100, 106 and 112.
            for (size_t i = 0; i < run.bytes.size(); ++i) {
                m_marks.push_back(
                    Mark{x + static_cast<double>(i) * advance / static_cast<double>(run.bytes.size()),
                         baseline, size});
            }
        } else {
            const HPDF_Font font = run.kind == RunKind::Standard ? m_fonts->standard_font(face)
                                                                 : m_fonts->fallback_font(run.font);
            if (font != m_font || size != m_font_size) {
                HPDF_Page_SetFontAndSize(m_page, font, static_cast<HPDF_REAL>(size));
                m_font = font;
                m_font_size = size;
            }
            HPDF_Page_TextOut(m_page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(baseline),
                              run.bytes.c_str());
        }
        x += advance;
    }
}

void Canvas::fill_rect(double x, double y, double width, double height, Color color) {
    // Paths may not be drawn inside a text object. This also comes before set_fill(), since
    // painting marks would leave the fill red.
    end_text();
    set_fill(color);
    HPDF_Page_Rectangle(m_page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y),
                        static_cast<HPDF_REAL>(width), static_cast<HPDF_REAL>(height));
    HPDF_Page_Fill(m_page);
}

void Canvas::stroke_segments(const std::vector<Segment>& segments, double line_width, Color color) {
    if (segments.empty()) {
        return;
    }
    end_text();
    HPDF_Page_SetLineWidth(m_page, static_cast<HPDF_REAL>(line_width));
    HPDF_Page_SetRGBStroke(m_page, static_cast<HPDF_REAL>(color.r), static_cast<HPDF_REAL>(color.g),
                           static_cast<HPDF_REAL>(color.b));
    // Each MoveTo starts a separate subpath, so one Stroke paints all the segments.
    for (const Segment& s : segments) {
        HPDF_Page_MoveTo(m_page, static_cast<HPDF_REAL>(s.x1), static_cast<HPDF_REAL>(s.y1));
        HPDF_Page_LineTo(m_page, static_cast<HPDF_REAL>(s.x2), static_cast<HPDF_REAL>(s.y2));
    }
    HPDF_Page_Stroke(m_page);
}

void Canvas::throw_if_failed() const {
    if (m_error != HPDF_OK) {
        throw StoreError(fmt::format("Failed to generate PDF: PDF library error 0x{:04X} (detail {})",
                                     static_cast<unsigned>(m_error), static_cast<unsigned>(m_error_detail)));
    }
}

std::string Canvas::finish() {
    end_text();
    throw_if_failed();
    // Adds the fonts' Unicode maps, so it has to follow the last text and precede the save.
    if (!m_fonts->finish()) {
        throw_if_failed();
        throw StoreError("Failed to generate PDF: the PDF library could not complete a font");
    }
    if (HPDF_SaveToStream(m_doc) != HPDF_OK) {
        throw_if_failed();
    }
    std::string bytes(HPDF_GetStreamSize(m_doc), '\0');
    auto size = static_cast<HPDF_UINT32>(bytes.size());
    const HPDF_STATUS status = HPDF_ReadFromStream(m_doc, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
    // Reading up to the very end may report end of stream, which is no failure here; the returned
    // size shows whether everything arrived.
    if ((status != HPDF_OK && status != HPDF_STREAM_EOF) || size != bytes.size()) {
        throw StoreError("Failed to generate PDF: the document could not be read back from memory");
    }
    return bytes;
}

} // namespace pdf
