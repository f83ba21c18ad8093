#pragma once

#include <optional>

// Plain style values of the layout engine: colours, faces, alignment and paragraph styles.

namespace pdf {

// An RGB colour, each channel 0..1.
struct Color {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    bool operator==(const Color&) const = default;
};

inline constexpr Color BLACK{0.0, 0.0, 0.0};
inline constexpr Color WHITE{1.0, 1.0, 1.0};
inline constexpr Color RED{1.0, 0.0, 0.0};
inline constexpr Color DARK_BLUE{0.0, 0.0, 0x8B / 255.0};
inline constexpr Color DARK_GREEN{0.0, 0x64 / 255.0, 0.0};
inline constexpr Color WHITE_SMOKE{0xF5 / 255.0, 0xF5 / 255.0, 0xF5 / 255.0};
inline constexpr Color LIGHT_GREY{0xD3 / 255.0, 0xD3 / 255.0, 0xD3 / 255.0};

// The standard faces; each has a TrueType fallback of the same design for characters outside
// Windows-1252.
enum class FontFace { Helvetica, HelveticaBold, HelveticaBoldOblique };
inline constexpr int FONT_FACE_COUNT = 3;

enum class Align { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

// Sizes and spaces in points. The first baseline of a paragraph lies `size` below its top; every further
// line `leading` lower; its height is lines times leading.
struct ParagraphStyle {
    FontFace face = FontFace::Helvetica;
    double size = 10.0;
    double leading = 12.0;
    Color color = BLACK;
    Align align = Align::Left;
    double space_before = 0.0;
    double space_after = 0.0;
};

// How far the standard faces reach below the baseline, per point of size.
inline constexpr double FONT_DESCENT = 0.207;

// A ruled line.
struct LineStyle {
    double width = 1.0;
    Color color = BLACK;
};

// The smallest size a fitted cell text shrinks to.
inline constexpr double MIN_FIT_SIZE = 6.0;

// The look of one table cell. Text lines are 1.2 times the size apart; the row grows to the tallest cell.
struct CellStyle {
    FontFace face = FontFace::Helvetica;
    double size = 10.0;
    Color color = BLACK;
    Align align = Align::Left;
    VAlign valign = VAlign::Bottom;
    double pad_left = 6.0;
    double pad_right = 6.0;
    double pad_top = 3.0;
    double pad_bottom = 3.0;
    std::optional<Color> background;
    // A line along the top edge of the cell.
    std::optional<LineStyle> line_above;
    // Whether text wraps to the cell. Set formats (dates, amounts, fixed labels) stay on one line and may
    // run into the padding or a neighbouring empty cell, as set type does.
    bool wrap = true;
    // For a line that does not wrap: when wider than the cell at `size`, it is drawn at the largest size
    // that fits (not below MIN_FIT_SIZE), keeping its right edge, so amounts never run into a neighbour.
    bool fit = false;

    double leading() const { return size * 1.2; }
};

} // namespace pdf
