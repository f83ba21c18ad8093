#pragma once

#include "pdf/font_set.h"
#include "pdf/shaped_text.h"
#include "pdf/styles.h"

#include <string_view>
#include <vector>

namespace pdf {

// Breaks UTF-8 `text` into lines no wider than `width` points at `size`: runs of white space collapse to
// single blanks and vanish at line ends; a word wider than the whole line is broken between characters.
// Text without words gives no lines. The text is brought to composed form (NFC) first; a line too long for
// the PDF library (only text that does not wrap gets that long) ends with "…".
std::vector<ShapedText> wrap_text(FontSet& fonts, std::string_view text, FontFace face, double size,
                                  double width);

} // namespace pdf
