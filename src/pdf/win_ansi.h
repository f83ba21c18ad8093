#pragma once

#include <optional>

namespace pdf {

// The Windows-1252 (WinAnsiEncoding) byte of `cp` when the standard fonts can show it: printable ASCII,
// the Latin-1 range from U+00A0, and the 27 extra characters in 0x80..0x9F. Control characters have no
// glyph and give no value.
std::optional<unsigned char> to_win_ansi(char32_t cp);

} // namespace pdf
