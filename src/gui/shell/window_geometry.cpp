/*
 * Stores a window's rectangle and maximized flag under a settings group, and fits a saved
 * rectangle to the screens present now. Loading does not clamp, so the caller passes the loaded
 * geometry through clamp_to_screens().
 */
#include "gui/shell/window_geometry.h"

#include "platform/local_settings.h"

#include <algorithm>

namespace gui {

namespace {

qint64 overlap(const QRect& a, const QRect& b) {
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

} // namespace

QRect clamp_to_screens(const QRect& saved, const QList<QRect>& screens, const QSize& minimum) {
    if (screens.isEmpty()) {
        return saved;
    }
    QRect screen = screens.first();
    // The screen sharing the largest area with the window wins; a tie keeps the earlier one, and
    // no overlap leaves the first.
    qint64 best = 0;
    for (const QRect& candidate : screens) {
        if (const qint64 area = overlap(saved, candidate); area > best) {
            best = area;
            screen = candidate;
        }
    }
    // The minimum is applied last, so it holds even on a smaller screen.
    const int width = std::max(std::min(saved.width(), screen.width()), minimum.width());
    const int height = std::max(std::min(saved.height(), screen.height()), minimum.height());
    // The top-left corner wins when the window is larger than the screen: the title bar stays reachable.
    const int left = std::max(screen.left(), std::min(saved.left(), screen.right() + 1 - width));
    // QRect's bottom() is top + height - 1, hence the + 1: on a 1080-high screen at 0, a 600-high
    // window saved at 700 moves to 480.
    const int top = std::max(screen.top(), std::min(saved.top(), screen.bottom() + 1 - height));
    return {left, top, width, height};
}

std::optional<WindowPlace> load_window_place(const QString& key) {
    QSettings settings = platform::local_settings();
    settings.beginGroup(key);
    const QRect geometry = settings.value("geometry").toRect();
    // A missing entry reads as a null rectangle and ends here too.
    if (!geometry.isValid()) {
        return std::nullopt;
    }
    return WindowPlace{geometry, settings.value("maximized", false).toBool()};
}

void save_window_place(const QString& key, const WindowPlace& place) {
    QSettings settings = platform::local_settings();
    settings.beginGroup(key);
    settings.setValue("geometry", place.geometry);
    settings.setValue("maximized", place.maximized);
}

} // namespace gui
