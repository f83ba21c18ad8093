/*
 * Normalizes text to NFC with ICU and classifies combining marks. Text goes from UTF-8 to code
 * points, then to the UTF-16 that ICU works on, and back to UTF-8 after composing. Pure ASCII
 * skips the whole trip.
 */
#include "pdf/unicode_text.h"

#include "pdf/utf8.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <algorithm>

namespace pdf {

std::string to_nfc(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return std::string(text); // ASCII is composed already
    }
    std::u16string utf16;
    utf16.reserve(text.size());
    for (const char32_t cp : decode_utf8(text)) {
        if (cp > 0xFFFF) {
            // 0xD7C0 is 0xD800 less 0x10000 >> 10, which folds the subtraction into one constant:
            // U+1F600 gives 0xD7C0 + 0x7D = 0xD83D, then 0xDE00.
            utf16.push_back(static_cast<char16_t>(0xD7C0 + (cp >> 10)));
            utf16.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            utf16.push_back(static_cast<char16_t>(cp));
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    std::u16string composed;
    if (U_SUCCESS(status)) {
        // Composition never lengthens a text by more than a factor of three.
        composed.resize(utf16.size() * 3 + 1);
        const int32_t length =
            unorm2_normalize(nfc, utf16.data(), static_cast<int32_t>(utf16.size()), composed.data(),
                             static_cast<int32_t>(composed.size()), &status);
        // The length means nothing after a failure; the empty result is replaced below.
        composed.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    }
    if (U_FAILURE(status)) {
        composed = utf16; // the text as typed is better than none
    }
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < composed.size(); ++i) {
        char32_t cp = composed[i];
        // Joins a surrogate pair again, the increment consuming its second half.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < composed.size()) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (composed[++i] - 0xDC00);
        }
        append_utf8(out, cp);
    }
    return out;
}

bool is_combining_mark(char32_t cp) {
    // Spacing marks (Mc) are left out because they take up width of their own.
    return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_MN_MASK | U_GC_ME_MASK)) != 0;
}

} // namespace pdf
