/*
 * Narrows a list of invoices by search text, status and creation period. make_filter_key prepares
 * each record once, and InvoiceFilter then compares its own search text, lowered by the same
 * search_lower, with those keys. apply runs in two passes, search and status first and the period
 * second, because whether the period counts depends on the records the first pass kept. It returns
 * positions in the key list, so they hold only as long as that list keeps its order.
 */
#include "core/invoice_filter.h"

#include "core/invoice_file_name.h"

#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

#include <algorithm>

namespace core {

namespace {

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

std::string_view trim(std::string_view text) {
    const auto not_space = [](unsigned char c) {
        return c != ' ' && (c < '\t' || c > '\r');
    };
    const auto first = std::find_if(text.begin(), text.end(), not_space);
    const auto last = std::find_if(text.rbegin(), text.rend(), not_space).base();
    // For blank text `first` is the end and `last` the beginning, so the test fails and the end
    // iterator is not dereferenced.
    return first < last ? std::string_view(&*first, static_cast<size_t>(last - first)) : std::string_view();
}

bool valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // Moves i past a whole character and sets c below zero when the bytes are not well formed.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

Date first_of_month(const Date& d) {
    return Date{d.year, d.month, 1};
}

} // namespace

std::string search_lower(std::string_view text) {
    std::string lower(text);
    bool ascii = true;
    // Touches only A to Z, leaving the bytes of longer characters intact for the Unicode step, and
    // notes whether there are any.
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    // Plain ASCII is finished at this point. Malformed text stops here too, because converting it
    // would put replacement characters in place of its bad bytes.
    if (ascii || !valid_utf8(text)) {
        return lower;
    }
    const auto wide =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // toUTF8String appends, so the ASCII result has to be cleared first or the text would appear
    // twice.
    lower.clear();
    icu::UnicodeString(wide).toLower().toUTF8String(lower);
    return lower;
}

InvoiceFilterKey make_filter_key(std::string_view invoice_number, std::string_view billing_entity_name,
                                 std::string_view notes, std::string_view status, std::string_view created_at,
                                 std::string_view client_names) {
    InvoiceFilterKey key;
    key.clients_lower = search_lower(client_names);
    key.number_lower = search_lower(invoice_number);
    key.entity_lower = search_lower(billing_entity_name);
    key.notes_lower = search_lower(notes);
    key.status = std::string(status);
    // Holds the local day, so it can be compared directly with ranges built from a local `today`.
    key.created = created_at_day(created_at);
    return key;
}

std::optional<DayRange> period_range(Period period, const Date& today) {
    switch (period) {
    case Period::ThisWeek: {
        // Monday to Sunday, whatever day billing weeks start on.
        const int days_since_monday = (weekday(today) + 6) % 7;
        return DayRange{add_days(today, -days_since_monday), std::nullopt};
    }
    case Period::ThisMonth:
        return DayRange{first_of_month(today), std::nullopt};
    case Period::LastMonth: {
        // The day before the first of this month, whatever its length; in January it is December
        // 31 of the year before, and the year follows along.
        const Date last = add_days(first_of_month(today), -1);
        return DayRange{first_of_month(last), last};
    }
    case Period::Last3Months:
        // Counts days, not calendar months: on 2025-06-01 the range starts at 2025-03-03.
        return DayRange{add_days(today, -90), std::nullopt};
    case Period::AllTime:
        break;
    }
    return std::nullopt;
}

// Trimming comes before lowering, so blank input ends up as an empty m_search, which matches and
// is_narrowing both take as no search.
InvoiceFilter::InvoiceFilter(std::string_view search, std::optional<std::string> status, Period period)
    : m_search(search_lower(trim(search))), m_status(std::move(status)), m_period(period) {}

bool InvoiceFilter::is_narrowing() const {
    return !m_search.empty() || m_status.has_value() || m_period != Period::AllTime;
}

bool InvoiceFilter::matches(const InvoiceFilterKey& key, const std::optional<DayRange>& period) const {
    // The search text must lie within a single field; the four are tested one by one and not
    // joined.
    if (!m_search.empty() && !contains(key.number_lower, m_search) && !contains(key.entity_lower, m_search) &&
        !contains(key.notes_lower, m_search) && !contains(key.clients_lower, m_search)) {
        return false;
    }
    if (m_status && key.status != *m_status) {
        return false;
    }
    if (period) {
        // With a range given, a record without a readable day fails. apply avoids this case by
        // dropping the period step beforehand.
        if (!key.created || *key.created < period->first) {
            return false;
        }
        if (period->last && *key.created > *period->last) {
            return false;
        }
    }
    return true;
}

std::vector<int> InvoiceFilter::apply(const std::vector<InvoiceFilterKey>& keys, const Date& today) const {
    std::vector<int> rows;
    rows.reserve(keys.size());
    bool unreadable_day = false;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Passing no period limits this pass to search and status.
        if (matches(keys[i], std::nullopt)) {
            rows.push_back(static_cast<int>(i));
            // Looks only at kept records, so an unreadable day on an invoice the search already
            // dropped does not switch the period off.
            unreadable_day = unreadable_day || !keys[i].created;
        }
    }
    // The period step sees what search and status kept; one unreadable day among those keeps them all.
    const std::optional<DayRange> period = period_range(m_period, today);
    if (!period || unreadable_day) {
        return rows;
    }
    // Repeats the search and status tests, which these rows have already passed, so only the
    // period can remove a row. The order stays as it was.
    std::erase_if(rows, [&](int row) { return !matches(keys[static_cast<size_t>(row)], period); });
    return rows;
}

} // namespace core
