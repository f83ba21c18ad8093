#include "core/payment_terms.h"

#include <cctype>
#include <charconv>
#include <string>

namespace core {

namespace {

constexpr int LONGEST_TERMS_DAYS = 3660;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

bool starts_with_net(std::string_view text) {
    static constexpr std::string_view NET = "net";
    if (text.size() < NET.size()) {
        return false;
    }
    for (size_t i = 0; i < NET.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != NET[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

int payment_terms_days(std::string_view terms) {
    std::string_view text = trimmed(terms);
    if (starts_with_net(text)) {
        text = trimmed(text.substr(3));
    }
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text.front())) == 0) {
        return DEFAULT_TERMS_DAYS;
    }
    int days = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
    if (error != std::errc() || end != text.data() + text.size() || days > LONGEST_TERMS_DAYS) {
        return DEFAULT_TERMS_DAYS;
    }
    return days;
}

Date due_date(const Date& sent, std::string_view terms) {
    return add_days(sent, payment_terms_days(terms));
}

} // namespace core
