#pragma once

#include "pdf/canvas.h"
#include "pdf/font_set.h"

#include <memory>
#include <utility>

namespace pdf {

class Flowable;
// A flowable cut in two: the part that fits and the rest (no rest when everything fitted).
using SplitResult = std::pair<std::unique_ptr<Flowable>, std::unique_ptr<Flowable>>;

// One element of the flow of a document: laid out for the width of the text column, drawn from the top
// down, and cut at a page end when it allows it.
class Flowable {
public:
    virtual ~Flowable() = default;

    // Extra space above (dropped at the top of a page) and below.
    virtual double space_before() const { return 0.0; }
    virtual double space_after() const { return 0.0; }
    // Whether the flowable is dropped where a page ends or begins (vertical spaces are).
    virtual bool discardable() const { return false; }

    // Whether it must share its page with the start of the next flowable that is not a space: when the
    // next one's first line or row would not fit below it, its own last line or row moves along to the
    // next page (all of it when it has only one).
    virtual bool keep_with_next() const { return false; }
    // After wrap: the least of it that a page may hold (its first line or row; all of it when it is kept
    // together), and the height of its last line or row.
    virtual double first_part_height() const { return 0.0; }
    virtual double last_part_height() const { return 0.0; }
    // After wrap: how far its drawing may reach below its height (the descent of a last line whose
    // leading is too small to hold it); it must still end above the page's bottom margin.
    virtual double overhang() const { return 0.0; }

    // Lays out for a column `width` points wide and gives the height.
    virtual double wrap(FontSet& fonts, double width) = 0;
    // After wrap: the leading part no higher than `height`, and the rest. No first part when nothing
    // fits, unless `force` (top of a fresh page), which yields at least one line or row.
    virtual SplitResult split(double height, bool force) = 0;
    // Draws with the column's left edge at `x` and the flowable's top at `top`.
    virtual void draw(Canvas& canvas, double x, double top, double width) const = 0;
};

} // namespace pdf
