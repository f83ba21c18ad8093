#pragma once

#include "pdf/flowable.h"
#include "pdf/shaped_text.h"
#include "pdf/styles.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pdf {

struct TableCell {
    std::string text;
    CellStyle style;
};

// A table of fixed column widths, centred on the text column (also when wider than it). Cell text wraps
// to the cell and rows grow to fit. At a page end the table is cut between rows, without repeating any
// row; a row taller than a whole page is cut between its text lines.
class Table : public Flowable {
public:
    explicit Table(std::vector<double> column_widths);

    // Missing cells at the end of the row are empty; cells beyond the last column are ignored.
    void add_row(std::vector<TableCell> cells);
    // Lines of `style` around and between all cells.
    void set_grid(const LineStyle& style);

    // A table kept together moves whole to the next page rather than being cut (unless it is taller than a
    // page).
    void set_keep_together(bool keep) { m_data->keep_together = keep; }
    void set_keep_with_next(bool keep) { m_data->keep_with_next = keep; }
    bool keep_with_next() const override { return m_data->keep_with_next; }
    double first_part_height() const override;
    double last_part_height() const override;

    double wrap(FontSet& fonts, double width) override;
    SplitResult split(double height, bool force) override;
    void draw(Canvas& canvas, double x, double top, double width) const override;

    double width() const;

private:
    struct Row {
        std::vector<TableCell> cells;
        std::vector<std::vector<ShapedText>> lines;
    };
    struct Data {
        std::vector<double> column_widths;
        std::optional<LineStyle> grid;
        std::vector<Row> rows;
        bool wrapped = false;
        bool keep_together = false;
        bool keep_with_next = false;
    };
    // The part of one row drawn together: per cell, the range of its lines.
    struct Slice {
        size_t row = 0;
        std::vector<std::pair<size_t, size_t>> ranges;
        double height = 0.0;
        bool starts_row = true;
    };

    Table(std::shared_ptr<Data> data, std::vector<Slice> slices);
    Slice make_slice(size_t row, std::vector<std::pair<size_t, size_t>> ranges, bool starts_row) const;
    SplitResult split_slice(double height) const;
    void draw_backgrounds(Canvas& canvas, double left, double top) const;
    void draw_texts(Canvas& canvas, double left, double top) const;
    void draw_lines(Canvas& canvas, double left, double top) const;

    std::shared_ptr<Data> m_data;
    std::vector<Slice> m_slices;
};

} // namespace pdf
