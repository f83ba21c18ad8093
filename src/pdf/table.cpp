/*
 * Lays out a grid of text cells, cuts it at page ends and draws it. Wrapping shapes the text of
 * the cells into lines and makes one slice per row; measuring, splitting and drawing then go
 * through the slices. Splitting copies slices into new tables that share the same rows and shaped
 * lines, so a part needs no new shaping. Rows must be added and wrapped before a split or a draw,
 * because drawing looks up the shaped lines by column without a check. Positions go down the page
 * by subtraction, as y grows upwards.
 */
#include "pdf/table.h"

#include "pdf/text_wrapper.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace pdf {

namespace {

// Slack for rounding in sums and quotients, so that a row or line that fills its space exactly
// still counts as fitting.
constexpr double EPSILON = 1e-6;

// The largest size up to `size` at which `line` fits `width`, not below MIN_FIT_SIZE.
double fitted_size(const ShapedText& line, double size, double width) {
    // Width grows in proportion to size. A line of 6000 units is 60 points wide at size 10; for 50
    // points it gets size 8.33. For 30 points the result 5.00 is raised to 6, and the line stays
    // 36 points wide, so the caller must still expect an overflow.
    if (line.width(size) <= width + EPSILON) {
        return size;
    }
    // Rounded down to a hundredth of a point, so that the written size still fits.
    return std::max(std::floor(width * 1000.0 / line.units() * 100.0) / 100.0, MIN_FIT_SIZE);
}

} // namespace

Table::Table(std::vector<double> column_widths) : m_data(std::make_shared<Data>()) {
    m_data->column_widths = std::move(column_widths);
}

// Makes a part of a split table. The shared data is already marked as wrapped, so wrapping the
// part again only adds up its own slices. A row added after a split would clear that mark for all
// parts, and the next wrap of a part would then give it the slices of the whole table.
Table::Table(std::shared_ptr<Data> data, std::vector<Slice> slices)
    : m_data(std::move(data)), m_slices(std::move(slices)) {}

void Table::add_row(std::vector<TableCell> cells) {
    // Gives the row exactly one cell per column, which the loops over columns rely on when they
    // index cells.
    cells.resize(m_data->column_widths.size());
    m_data->rows.push_back(Row{std::move(cells), {}});
    m_data->wrapped = false;
}

void Table::set_grid(const LineStyle& style) {
    // The grid takes no room of its own, so the wrapped heights stay valid.
    m_data->grid = style;
}

double Table::width() const {
    return std::accumulate(m_data->column_widths.begin(), m_data->column_widths.end(), 0.0);
}

// Empty `ranges` stand for all lines of each cell; otherwise there is one half-open range per
// column. The tallest cell sets the height: three lines at size 10 with 3 points of padding above
// and below give 3 + 3 * 12 + 3 = 42. A cell without lines still counts with its padding.
Table::Slice Table::make_slice(size_t row, std::vector<std::pair<size_t, size_t>> ranges,
                               bool starts_row) const {
    const Row& r = m_data->rows[row];
    double height = 0.0;
    for (size_t c = 0; c < r.cells.size(); ++c) {
        const CellStyle& style = r.cells[c].style;
        const size_t count = ranges.empty() ? r.lines[c].size() : ranges[c].second - ranges[c].first;
        height =
            std::max(height, style.pad_top + static_cast<double>(count) * style.leading() + style.pad_bottom);
    }
    return Slice{row, std::move(ranges), height, starts_row};
}

double Table::wrap(FontSet& fonts, double /*width*/) {
    // Shaping is done once and kept until a row is added. The width passed in plays no part,
    // because the columns have fixed widths.
    if (!m_data->wrapped) {
        for (Row& row : m_data->rows) {
            row.lines.clear();
            row.lines.reserve(row.cells.size());
            for (size_t c = 0; c < row.cells.size(); ++c) {
                const CellStyle& style = row.cells[c].style;
                // An infinite width means no word can overflow, so the text stays on one line.
                const double inner = style.wrap ? m_data->column_widths[c] - style.pad_left - style.pad_right
                                                : std::numeric_limits<double>::infinity();
                row.lines.push_back(wrap_text(fonts, row.cells[c].text, style.face, style.size, inner));
            }
        }
        m_data->wrapped = true;
        m_slices.clear();
        for (size_t r = 0; r < m_data->rows.size(); ++r) {
            m_slices.push_back(make_slice(r, {}, true));
        }
    }
    double height = 0.0;
    for (const Slice& slice : m_slices) {
        height += slice.height;
    }
    return height;
}

double Table::first_part_height() const {
    if (m_slices.empty()) {
        return 0.0;
    }
    // A table kept together counts as a single part, so its first part is as high as the whole.
    if (m_data->keep_together) {
        double height = 0.0;
        for (const Slice& slice : m_slices) {
            height += slice.height;
        }
        return height;
    }
    return m_slices.front().height;
}

double Table::last_part_height() const {
    return m_slices.empty() ? 0.0 : m_slices.back().height;
}

SplitResult Table::split(double height, bool force) {
    // Unless forced, a table kept together that is too high gives an empty result and stays uncut.
    // When forced, it is cut between rows like other tables.
    if (m_data->keep_together && !force) {
        double whole = 0.0;
        for (const Slice& slice : m_slices) {
            whole += slice.height;
        }
        if (whole > height + EPSILON) {
            return {};
        }
    }
    size_t fitting = 0;
    double used = 0.0;
    // Takes whole slices from the top while they fit. With heights 18, 18 and 30 and 50 points of
    // room, two fit (36) and the third would make 66, so the cut falls before it.
    while (fitting < m_slices.size() && used + m_slices[fitting].height <= height + EPSILON) {
        used += m_slices[fitting].height;
        ++fitting;
    }
    if (fitting == m_slices.size()) {
        return {std::unique_ptr<Flowable>(new Table(m_data, m_slices)), nullptr};
    }
    if (fitting > 0) {
        // Both parts get copies of their slices; this table keeps its own unchanged.
        const auto cut = m_slices.begin() + static_cast<std::ptrdiff_t>(fitting);
        return {std::unique_ptr<Flowable>(new Table(m_data, {m_slices.begin(), cut})),
                std::unique_ptr<Flowable>(new Table(m_data, {cut, m_slices.end()}))};
    }
    // Not even the first slice fits. Only a forced split may cut inside a row.
    if (!force || m_slices.empty()) {
        return {};
    }
    return split_slice(height);
}

// The first row does not fit on a whole page: cut it between text lines, each cell keeping as many of
// its lines as fit (at least one, so that the flow always advances).
SplitResult Table::split_slice(double height) const {
    const Slice& first = m_slices.front();
    const Row& row = m_data->rows[first.row];
    std::vector<std::pair<size_t, size_t>> head;
    std::vector<std::pair<size_t, size_t>> tail;
    bool rest = false;
    for (size_t c = 0; c < row.cells.size(); ++c) {
        const CellStyle& style = row.cells[c].style;
        // A slice that was cut before goes on from its own range, so a very tall row can be cut
        // again on each further page.
        const auto [begin, end] =
            first.ranges.empty() ? std::pair<size_t, size_t>{0, row.lines[c].size()} : first.ranges[c];
        // With a height of 100, padding of 3 and 3 and a leading of 12, there is room for 94 / 12
        // = 7.83, so 7 lines. A cell of 20 lines then keeps 0 to 7 and passes on 7 to 20. Room
        // that is not positive is caught before the cast, as a negative value cannot be converted
        // to an unsigned one.
        const double room = (height - style.pad_top - style.pad_bottom) / style.leading();
        const size_t fit =
            std::max<size_t>(room > 0.0 ? static_cast<size_t>(std::floor(room + EPSILON)) : 0, 1);
        // A cell with fewer lines than fit ends here and leaves an empty range to the tail, where
        // only its background is drawn.
        const size_t cut = std::min(end, begin + fit);
        head.emplace_back(begin, cut);
        tail.emplace_back(cut, end);
        rest = rest || cut < end;
    }
    if (!rest) {
        return {std::unique_ptr<Flowable>(new Table(m_data, m_slices)), nullptr};
    }
    // The head begins a row only if the slice being cut did; the tail never does, so the line
    // above a cell is not repeated where the row continues.
    std::vector<Slice> head_slices{make_slice(first.row, std::move(head), first.starts_row)};
    std::vector<Slice> tail_slices{make_slice(first.row, std::move(tail), false)};
    tail_slices.insert(tail_slices.end(), m_slices.begin() + 1, m_slices.end());
    return {std::unique_ptr<Flowable>(new Table(m_data, std::move(head_slices))),
            std::unique_ptr<Flowable>(new Table(m_data, std::move(tail_slices)))};
}

void Table::draw(Canvas& canvas, double x, double top, double width) const {
    // Half of the difference goes to each side. A table of 540 points on a column of 500 starts 20
    // points to the left of `x`.
    const double left = x + (width - this->width()) / 2;
    // Backgrounds go first because they would cover texts and lines drawn before them.
    draw_backgrounds(canvas, left, top);
    draw_texts(canvas, left, top);
    draw_lines(canvas, left, top);
}

void Table::draw_backgrounds(Canvas& canvas, double left, double top) const {
    const std::vector<double>& widths = m_data->column_widths;
    double y = top;
    for (const Slice& slice : m_slices) {
        const Row& row = m_data->rows[slice.row];
        // Neighbouring cells of one colour are filled as one rectangle.
        size_t c = 0;
        double x = left;
        while (c < widths.size()) {
            const std::optional<Color>& background = row.cells[c].style.background;
            double span = widths[c];
            size_t next = c + 1;
            // Two cells without a background also compare equal, so they are passed over together
            // and nothing is filled.
            while (next < widths.size() && row.cells[next].style.background == background) {
                span += widths[next];
                ++next;
            }
            if (background) {
                canvas.fill_rect(x, y - slice.height, span, slice.height, *background);
            }
            x += span;
            c = next;
        }
        y -= slice.height;
    }
}

void Table::draw_texts(Canvas& canvas, double left, double top) const {
    const std::vector<double>& widths = m_data->column_widths;
    double y = top;
    for (const Slice& slice : m_slices) {
        const Row& row = m_data->rows[slice.row];
        double x = left;
        for (size_t c = 0; c < widths.size(); ++c) {
            const CellStyle& style = row.cells[c].style;
            const std::vector<ShapedText>& lines = row.lines[c];
            const auto [begin, end] =
                slice.ranges.empty() ? std::pair<size_t, size_t>{0, lines.size()} : slice.ranges[c];
            const double content = static_cast<double>(end - begin) * style.leading();
            const double bottom = y - slice.height;
            // This is the position for top alignment; the other two replace it. With y at 100, a
            // slice 42 high, padding of 3 and one line of 12, the text starts at 97 for top, at 58
            // + 3 + 12 = 73 for bottom, and at their mean, 85, for middle.
            double text_top = y - style.pad_top;
            if (style.valign == VAlign::Bottom) {
                text_top = bottom + style.pad_bottom + content;
            } else if (style.valign == VAlign::Middle) {
                text_top = (y - style.pad_top + bottom + style.pad_bottom + content) / 2;
            }
            const double inner_left = x + style.pad_left;
            const double inner_width = widths[c] - style.pad_left - style.pad_right;
            // The baseline follows from the style's size even when a line is drawn smaller, so
            // shrunk figures stand level with their neighbours.
            double baseline = text_top - style.size;
            for (size_t i = begin; i < end; ++i) {
                const double size = style.fit ? fitted_size(lines[i], style.size, inner_width) : style.size;
                const double line_width = lines[i].width(size);
                double line_left = inner_left;
                if (style.align == Align::Center) {
                    line_left = inner_left + (inner_width - line_width) / 2;
                } else if (style.align == Align::Right) {
                    line_left = inner_left + inner_width - line_width;
                }
                // Take a cell at 100, 60 wide, with padding of 6. A right-aligned line of 57 would
                // start at 97, so it is moved to 100 and ends at 157. A line of 64 is wider than
                // the cell and starts at 96, which puts its end on the cell's right edge.
                if (style.fit && line_left < x) {
                    // Too wide even at the smallest size: use the padding rather than leave the cell.
                    line_left = std::min(x, x + widths[c] - line_width);
                }
                canvas.draw_text(lines[i], line_left, baseline, style.face, size, style.color);
                baseline -= style.leading();
            }
            x += widths[c];
        }
        y -= slice.height;
    }
}

void Table::draw_lines(Canvas& canvas, double left, double top) const {
    const std::vector<double>& widths = m_data->column_widths;
    const double right = left + width();
    double y = top;
    for (const Slice& slice : m_slices) {
        // Only the slice that begins a row carries the lines above its cells.
        if (slice.starts_row) {
            const Row& row = m_data->rows[slice.row];
            double x = left;
            for (size_t c = 0; c < widths.size(); ++c) {
                if (const auto& line = row.cells[c].style.line_above) {
                    canvas.stroke_segments({{x, y, x + widths[c], y}}, line->width, line->color);
                }
                x += widths[c];
            }
        }
        y -= slice.height;
    }
    if (!m_data->grid) {
        return;
    }
    // The loop above has brought y down to the lower edge; it is saved here before y goes back to
    // the top.
    const double bottom = y;
    std::vector<Canvas::Segment> grid;
    y = top;
    // One line on top and one under each slice close the frame of a part at a page end, and the
    // next part opens with its own top line. Three slices and two columns give four horizontal and
    // three vertical lines.
    grid.push_back({left, y, right, y});
    for (const Slice& slice : m_slices) {
        y -= slice.height;
        grid.push_back({left, y, right, y});
    }
    double x = left;
    grid.push_back({x, top, x, bottom});
    for (const double w : widths) {
        x += w;
        grid.push_back({x, top, x, bottom});
    }
    // The grid is stroked after the lines above cells, so it lies over them where they meet.
    canvas.stroke_segments(grid, m_data->grid->width, m_data->grid->color);
}

} // namespace pdf
