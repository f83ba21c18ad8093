#pragma once

#include <QFont>
#include <QString>

#include <string>

class QPushButton;
class QWidget;

// Small shared pieces of the look: fonts by size, coloured buttons and centring, and the one conversion of
// the store's UTF-8 text for display.
namespace gui {

// The store's UTF-8 text as a QString.
inline QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The toolkit's default family at `point_size`, bold when asked.
QFont font_of(int point_size, bool bold = false);

// A style sheet for a button coloured `color` that turns `hover_color` under the pointer. Colours are
// SVG/X11 names ("green", "darkgreen", "gray75") or #rrggbb.
QString button_style(const QString& color, const QString& hover_color);

// Lays `content` out over the whole of `container`, in whatever layout the container has (a grid's cell
// (0, 0), a box's end, or a new box), so that content fills it as it grows. The host's job: no screen
// places itself.
void place_in(QWidget* container, QWidget* content);

// Sets the name a screen reader reads for `control`; an editable box's entry, a control of its own to a
// screen reader, gets the same name.
void name_control(QWidget* control, const QString& name);

// One coloured button of a bar: object name, shown text (UTF-8, emoji welcome), colour and hover colour,
// and the name a screen reader reads (when not given: the text without its leading symbols).
struct ColouredButton {
    const char* name;
    const char* text;
    const char* color;
    const char* hover;
    const char* accessible = nullptr;
};

// The button `look` describes, a child of `parent`; its size, font and slot are the caller's.
QPushButton* make_button(QWidget* parent, const ColouredButton& look);

// Places a top-level window in the middle of its screen: left = screen width / 2 - width / 2 and
// top = screen height / 2 - height / 2, halves rounded down. The owner window is ignored on purpose.
void center_on_screen(QWidget* window);

// The program's one look, set before any window exists: Fusion, light colours whatever the desktop's own
// theme, blue buttons, selections and focus marks. Colours set on single widgets later go on top of it.
void apply_light_theme();

} // namespace gui
