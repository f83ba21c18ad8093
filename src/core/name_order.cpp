#include "core/name_order.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace core {

namespace {

struct CollatorClose {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
using Collator = std::unique_ptr<UCollator, CollatorClose>;

// The process's language; ICU reads the C locale as en_US_POSIX, whose collation is code point order, so
// that one gives way to the common (root) collation.
const char* collation_locale() {
    const char* locale = uloc_getDefault();
    return locale == nullptr || std::strstr(locale, "POSIX") != nullptr ? "" : locale;
}

Collator open_collator(UColAttributeValue strength) {
    UErrorCode status = U_ZERO_ERROR;
    Collator collator(ucol_open(collation_locale(), &status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(ucol_open("", &status));
    }
    if (!collator) {
        return collator;
    }
    status = U_ZERO_ERROR;
    ucol_setAttribute(collator.get(), UCOL_STRENGTH, strength, &status);
    // Blanks, punctuation and symbols do not decide the order: "=Zeta Fund" sorts under Z.
    ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, &status);
    ucol_setMaxVariable(collator.get(), UCOL_REORDER_CODE_SYMBOL, &status);
    return collator;
}

// Collators are safe to share between threads for comparing; each is opened once.
const UCollator* full_collator() {
    static const Collator collator = open_collator(UCOL_TERTIARY);
    return collator.get();
}

const UCollator* letters_collator() {
    static const Collator collator = open_collator(UCOL_PRIMARY);
    return collator.get();
}

// ICU takes lengths as int32_t; longer names are compared by their first two gigabytes.
int32_t length_of(std::string_view text) {
    return static_cast<int32_t>(
        std::min<size_t>(text.size(), static_cast<size_t>(std::numeric_limits<int32_t>::max())));
}

int collate(const UCollator* collator, std::string_view a, std::string_view b) {
    if (collator == nullptr) {
        return 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        ucol_strcollUTF8(collator, a.data(), length_of(a), b.data(), length_of(b), &status);
    if (U_FAILURE(status)) {
        return 0;
    }
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

} // namespace

int compare_names(std::string_view a, std::string_view b) {
    if (const int by_letters = collate(full_collator(), a, b); by_letters != 0) {
        return by_letters;
    }
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

std::string name_sort_key(std::string_view name) {
    const UCollator* collator = full_collator();
    if (collator == nullptr) {
        return std::string(name);
    }
    // UTF-16 for the key; malformed UTF-8 reads as replacement characters.
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8WithSub(nullptr, 0, &units, name.data(), length_of(name), 0xFFFD, nullptr, &status);
    std::u16string text(static_cast<size_t>(units), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(text.data(), units, nullptr, name.data(), length_of(name), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
        return std::string(name);
    }
    std::string key(static_cast<size_t>(units) * 4 + 16, '\0');
    int32_t size = ucol_getSortKey(collator, text.data(), units, reinterpret_cast<uint8_t*>(key.data()),
                                   static_cast<int32_t>(key.size()));
    if (size > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<size_t>(size));
        size = ucol_getSortKey(collator, text.data(), units, reinterpret_cast<uint8_t*>(key.data()),
                               static_cast<int32_t>(key.size()));
    }
    // The key ends in a zero byte, which is left off so that keys compare as strings.
    key.resize(size > 0 ? static_cast<size_t>(size - 1) : 0);
    return key;
}

bool names_read_alike(std::string_view a, std::string_view b) {
    return collate(letters_collator(), a, b) == 0;
}

} // namespace core
