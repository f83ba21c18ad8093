#pragma once

#include <QList>
#include <QRect>

#include <optional>

class QWidget;

namespace gui {

// A window's place as it is kept between runs: the normal (not maximised) geometry and whether it was
// maximised.
struct WindowPlace {
    QRect geometry;
    bool maximized = false;
};

// `saved` moved and, where it must, shrunk so that it lies wholly on one of `screens` (their available
// areas): the screen it overlaps most, or the first when it overlaps none (a monitor since unplugged). It is
// never shrunk below `minimum`. Empty `screens` give `saved` back.
QRect clamp_to_screens(const QRect& saved, const QList<QRect>& screens, const QSize& minimum);

// The place kept under `key` in the user's own settings (XDG config on Linux); none on a first start or
// when what is kept is unreadable.
std::optional<WindowPlace> load_window_place(const QString& key);
void save_window_place(const QString& key, const WindowPlace& place);

} // namespace gui
