#pragma once

#include <string>
#include <string_view>

namespace pdf {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The code points of UTF-8 `text`. Every byte that does not start a well-formed sequence (stray
// continuation bytes, overlong forms, surrogates, values above U+10FFFF, truncated sequences) becomes one
// U+FFFD, and decoding goes on with the next byte.
std::u32string decode_utf8(std::string_view text);

// The code point that starts at byte `i` of `text` (i < size), moving `i` past it; as decode_utf8 does.
char32_t next_code_point(std::string_view text, size_t& i);

// Appends the UTF-8 form of `cp` (a valid scalar value) to `out`.
void append_utf8(std::string& out, char32_t cp);

} // namespace pdf
