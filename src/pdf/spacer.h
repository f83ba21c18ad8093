#pragma once

#include "pdf/flowable.h"

namespace pdf {

// A vertical space. Like a paragraph's space before, it is dropped at the top of a page.
class Spacer : public Flowable {
public:
    explicit Spacer(double height) : m_height(height) {}

    bool discardable() const override { return true; }
    double wrap(FontSet&, double) override { return m_height; }
    SplitResult split(double, bool) override { return {}; }
    void draw(Canvas&, double, double, double) const override {}

private:
    double m_height;
};

} // namespace pdf
