#pragma once

#include <string>
#include <string_view>

namespace pdf {

// UTF-8 `text` in composed form (NFC), so that a letter typed as base and combining marks finds the same
// glyph as the letter typed whole. Malformed bytes become U+FFFD first, as decode_utf8 has them.
std::string to_nfc(std::string_view text);

// Whether `cp` is a combining mark that is drawn over the character before it (no advance of its own).
bool is_combining_mark(char32_t cp);

} // namespace pdf
