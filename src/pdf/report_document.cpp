/*
 * Turns a report table into the bytes of a PDF: two paragraphs, then one ruled table, with a page
 * number under each page. The column widths are worked out first because the table takes them when
 * it is made; heading, body and total rows then go in from top to bottom. The filled table is
 * handed over to the document, and rendering comes last, once content and footer are set.
 */
#include "pdf/report_document.h"

#include "pdf/atomic_file.h"
#include "pdf/document.h"
#include "pdf/paragraph.h"
#include "pdf/table.h"

#include <memory>

namespace pdf {

namespace {

const ParagraphStyle TITLE{FontFace::HelveticaBold, 18, 22, DARK_BLUE, Align::Left, 0, 4};
const ParagraphStyle RANGE{FontFace::Helvetica, 10, 12, BLACK, Align::Left, 0, 14};
constexpr double TEXT_COLUMN_SHARE = 2.0;

} // namespace

std::string report_pdf(const core::ReportTable& table) {
    PageLayout layout;
    layout.left = layout.right = 54.0;
    Document document(layout);
    document.add(std::make_unique<Paragraph>(table.title, TITLE));
    document.add(std::make_unique<Paragraph>(table.range_text, RANGE));

    // The first (text) column takes twice the share of each figure column.
    const double width = layout.width - layout.left - layout.right;
    // Four columns give 2 + 4 - 1 = 5 shares: the first column gets 2/5 of the width and the
    // others 1/5 each. A lone column gets 2/2, the whole width.
    const double shares = TEXT_COLUMN_SHARE + static_cast<double>(table.columns.size()) - 1.0;
    std::vector<double> widths;
    for (size_t c = 0; c < table.columns.size(); ++c) {
        widths.push_back(width * (c == 0 ? TEXT_COLUMN_SHARE : 1.0) / shares);
    }
    auto grid = std::make_unique<Table>(widths);
    const auto align_of = [&](size_t c) {
        return table.columns[c] == core::ReportColumn::Text ? Align::Left : Align::Right;
    };
    std::vector<TableCell> heading;
    for (size_t c = 0; c < table.headings.size(); ++c) {
        CellStyle style;
        style.face = FontFace::HelveticaBold;
        style.color = WHITE;
        style.background = DARK_BLUE;
        style.align = align_of(c);
        heading.push_back({table.headings[c], style});
    }
    grid->add_row(std::move(heading));
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const bool total = table.has_total_row && r + 1 == table.rows.size();
        std::vector<TableCell> cells;
        // Values beyond the last column are left out, since a value needs its column's kind to be
        // formatted.
        for (size_t c = 0; c < table.rows[r].size() && c < table.columns.size(); ++c) {
            CellStyle style;
            style.align = align_of(c);
            // Figures stay on one line and shrink to their cell instead of breaking in the middle.
            if (table.columns[c] != core::ReportColumn::Text) {
                style.wrap = false;
                style.fit = true;
            }
            if (total) {
                style.face = FontFace::HelveticaBold;
                style.background = WHITE_SMOKE;
            }
            cells.push_back({core::report_value_text(table.columns[c], table.rows[r][c]), style});
        }
        grid->add_row(std::move(cells));
    }
    grid->set_grid(LineStyle{0.5, LIGHT_GREY});
    document.add(std::move(grid));
    document.set_page_footer([](int page) { return "Page " + std::to_string(page); });
    return document.render();
}

void write_report_pdf(const core::ReportTable& table, const std::string& path) {
    // The PDF is built in full before the write begins, so a failure in building it leaves the
    // file untouched.
    write_file_atomically(path, report_pdf(table));
}

} // namespace pdf
