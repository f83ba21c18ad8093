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

    // Lays out for a column `width` points wide and gives the height.
    virtual double wrap(FontSet& fonts, double width) = 0;
    // After wrap: the leading part no higher than `height`, and the rest. No first part when nothing
    // fits, unless `force` (top of a fresh page), which yields at least one line or row.
    virtual SplitResult split(double height, bool force) = 0;
    // Draws with the column's left edge at `x` and the flowable's top at `top`.
    virtual void draw(Canvas& canvas, double x, double top, double width) const = 0;
};

} // namespace pdf
