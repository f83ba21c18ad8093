/*
 * Trims, splits, joins, shortens and checks short texts, without any state. join_name builds on
 * trim, and flatten_address on cut_text. Text is taken as UTF-8: cut_text counts characters, while
 * the other functions look at bytes, which works because an ASCII separator never occurs inside a
 * multi-byte character.
 */
#include "core/reference_text.h"

#include <algorithm>

namespace core {

namespace {

constexpr std::string_view WHITE_SPACE = " \t\n\r\f\v";

// In UTF-8, each byte of a character after its first has the top bits 10. "é" is C3 A9: A9 masked
// with C0 gives 80, C3 does not.
bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string trim(std::string_view text) {
    const size_t first = text.find_first_not_of(WHITE_SPACE);
    // Empty text and text of white space alone end here; substr would throw on a start of npos.
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(WHITE_SPACE);
    return std::string(text.substr(first, last - first + 1));
}

std::pair<std::string, std::string> split_name(std::string_view name) {
    const size_t blank = name.find(' ');
    if (blank == std::string_view::npos) {
        return {std::string(name), {}};
    }
    return {std::string(name.substr(0, blank)), std::string(name.substr(blank + 1))};
}

std::string join_name(std::string_view first, std::string_view last) {
    return trim(first) + " " + trim(last);
}

std::string cut_text(std::string_view text, size_t limit) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_continuation_byte(text[i])) {
            continue;
        }
        // Tested before counting, so the cut happens only when a further character really begins:
        // with a limit of 3, "abc" stays whole and "abcd" becomes "abc...". Since i stands on a
        // first byte here, no character is split.
        if (characters == limit) {
            return std::string(text.substr(0, i)) + "...";
        }
        ++characters;
    }
    return std::string(text);
}

std::string flatten_address(std::string_view address) {
    const std::string cut = cut_text(address, 30);
    std::string flat;
    // Each line feed grows by one byte, so the spare room covers eight of them; more only cost a
    // reallocation.
    flat.reserve(cut.size() + 8);
    for (const char c : cut) {
        if (c == '\n') {
            flat += ", ";
        } else {
            flat += c;
        }
    }
    return flat;
}

bool looks_like_email(std::string_view text) {
    const size_t at = text.find('@');
    if (at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos) {
        return false;
    }
    // Dot-separated runs, none empty: no leading, trailing or doubled dot.
    const auto runs_ok = [](std::string_view part, auto&& char_ok) {
        // The test for an empty part must come first, since front and back are undefined on an
        // empty view.
        if (part.empty() || part.front() == '.' || part.back() == '.' ||
            part.find("..") != std::string_view::npos) {
            return false;
        }
        for (const char ch : part) {
            if (ch != '.' && !char_ok(static_cast<unsigned char>(ch))) {
                return false;
            }
        }
        return true;
    };
    const auto word_char = [](unsigned char c) {
        // Bytes from 0x80 up belong to non-ASCII characters and are accepted without being
        // decoded.
        return c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    const std::string_view local = text.substr(0, at);
    const std::string_view domain = text.substr(at + 1);
    const bool local_ok = runs_ok(local, [&](unsigned char c) {
        return word_char(c) ||
               std::string_view("!$&'*+-/=^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
    });
    if (!local_ok || !runs_ok(domain, [&](unsigned char c) { return word_char(c) || c == '-'; }) ||
        domain.find('.') == std::string_view::npos) {
        return false;
    }
    // A label neither starts nor ends with "-".
    size_t start = 0;
    // runs_ok has ruled out empty labels, so front and back are defined below. After the last
    // label `end` is the domain's size, and `start` moves past it, which ends the loop.
    while (start <= domain.size()) {
        const size_t end = std::min(domain.find('.', start), domain.size());
        const std::string_view label = domain.substr(start, end - start);
        if (label.front() == '-' || label.back() == '-') {
            return false;
        }
        start = end + 1;
    }
    return true;
}

} // namespace core
