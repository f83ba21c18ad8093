#include "pdf/document.h"

#include "pdf/canvas.h"
#include "pdf/paragraph.h"

#include <algorithm>
#include <deque>

namespace pdf {

namespace {

constexpr double EPSILON = 1e-6;

// Whether the start of the first flowable after the front one that is not a space fits into `free` points
// left below the front one (its space after and the spaces between counted).
bool room_for_next(std::deque<std::unique_ptr<Flowable>>& queue, FontSet& fonts, double column, double free) {
    double need = queue.front()->space_after();
    for (size_t i = 1; i < queue.size(); ++i) {
        Flowable& next = *queue[i];
        const double height = next.wrap(fonts, column);
        if (next.discardable()) {
            need += height;
            continue;
        }
        need += next.space_before() + next.first_part_height() + next.overhang();
        break;
    }
    return need <= free + EPSILON;
}

} // namespace

Document::Document(const PageLayout& layout) : m_layout(layout) {}

void Document::add(std::unique_ptr<Flowable> flowable) {
    m_flowables.push_back(std::move(flowable));
}

std::string Document::render() {
    Canvas canvas(m_layout.width, m_layout.height);
    const double column = m_layout.width - m_layout.left - m_layout.right;
    const double top = m_layout.height - m_layout.top;
    const double bottom = m_layout.bottom;

    std::deque<std::unique_ptr<Flowable>> queue(std::make_move_iterator(m_flowables.begin()),
                                                std::make_move_iterator(m_flowables.end()));
    m_flowables.clear();
    const auto draw_footer = [&] {
        if (!m_footer) {
            return;
        }
        Paragraph footer(m_footer(canvas.page_count()),
                         ParagraphStyle{FontFace::Helvetica, 9, 11, BLACK, Align::Center, 0, 0});
        footer.wrap(canvas.fonts(), column);
        footer.draw(canvas, m_layout.left, bottom / 2.0 + 5.0, column);
    };
    canvas.new_page();
    draw_footer();
    double y = top;
    bool at_top = true;
    auto next_page = [&] {
        canvas.new_page();
        draw_footer();
        y = top;
        at_top = true;
    };
    auto place = [&](Flowable& flowable, double space_before, double height) {
        flowable.draw(canvas, m_layout.left, y - space_before, column);
        y = std::max(y - space_before - height - flowable.space_after(), bottom);
        at_top = false;
    };

    while (!queue.empty()) {
        Flowable& flowable = *queue.front();
        if (flowable.discardable()) {
            const double height = flowable.wrap(canvas.fonts(), column);
            if (!at_top) {
                if (y - height < bottom - EPSILON) {
                    next_page();
                } else {
                    y -= height;
                }
            }
            queue.pop_front();
            continue;
        }
        const double space_before = at_top ? 0.0 : flowable.space_before();
        const double room = y - bottom - space_before;
        const double height = flowable.wrap(canvas.fonts(), column);
        const bool fits = height + flowable.overhang() <= room + EPSILON;
        if (fits && flowable.keep_with_next() &&
            !room_for_next(queue, canvas.fonts(), column, room - height)) {
            // Its last line or row goes to the next page with the start of what follows. Half of the last
            // part less than the whole is room for everything but that part.
            const double limit = height - flowable.last_part_height() / 2 + flowable.overhang();
            auto [head, tail] = flowable.split(std::min(room, limit), false);
            if (head && tail) {
                place(*head, space_before, head->wrap(canvas.fonts(), column));
                queue.pop_front();
                queue.push_front(std::move(tail));
                next_page();
                continue;
            }
            if (!at_top) {
                next_page();
                continue;
            }
            // Alone at the top of a page and still too tall to keep with its next: placed as it is.
        }
        if (fits) {
            place(flowable, space_before, height);
            queue.pop_front();
            continue;
        }
        auto [head, tail] = flowable.split(room, at_top);
        if (head) {
            place(*head, space_before, head->wrap(canvas.fonts(), column));
            queue.pop_front();
            if (tail) {
                queue.push_front(std::move(tail));
                next_page();
            }
        } else if (!at_top) {
            next_page();
        } else {
            // Cannot be cut and taller than a page: draw it anyway so that the flow goes on.
            place(flowable, space_before, height);
            queue.pop_front();
        }
    }
    m_page_count = canvas.page_count();
    return canvas.finish();
}

} // namespace pdf
