#pragma once

#include "pdf/flowable.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pdf {

// Page size and margins in points.
struct PageLayout {
    double width = 612.0;
    double height = 792.0;
    double left = 72.0;
    double right = 72.0;
    double top = 72.0;
    double bottom = 72.0;
};

// A flow of elements poured into the text column of as many pages as they need.
class Document {
public:
    explicit Document(const PageLayout& layout);

    void add(std::unique_ptr<Flowable> flowable);
    // A line centred under the text column of every page, made from the page's number (from 1).
    void set_page_footer(std::function<std::string(int)> footer) { m_footer = std::move(footer); }

    // Lays out and draws every element and gives the PDF's bytes; at least one page, even when empty.
    // The elements are used up: a document renders once. Throws StoreError when the PDF library fails.
    std::string render();

    // After render: the number of pages.
    int page_count() const { return m_page_count; }

private:
    PageLayout m_layout;
    std::vector<std::unique_ptr<Flowable>> m_flowables;
    std::function<std::string(int)> m_footer;
    int m_page_count = 0;
};

} // namespace pdf
