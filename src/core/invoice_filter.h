#pragma once

#include "core/date.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// What the history's search reads of one invoice, prepared once per load so that a keystroke only
// compares: the searched fields in lower case, the status as stored and the local creation day.
struct InvoiceFilterKey {
    std::string number_lower;
    std::string entity_lower;
    std::string notes_lower;
    std::string clients_lower; // the names of the lines' clients, one per line
    std::string status;
    std::optional<Date> created; // no value: empty or unreadable `created_at`
};

// Lower case for searching: ASCII letters directly, other letters by Unicode's rules. Bytes that are not
// valid UTF-8 are kept as they are.
std::string search_lower(std::string_view text);

// Builds the key of one record; missing fields count as empty text. `client_names` holds the names of the
// invoice's clients separated by line feeds, so that a search never matches across two names.
InvoiceFilterKey make_filter_key(std::string_view invoice_number, std::string_view billing_entity_name,
                                 std::string_view notes, std::string_view status, std::string_view created_at,
                                 std::string_view client_names = {});

// First and last creation day a period keeps, both inclusive; no `last` means no upper bound.
struct DayRange {
    Date first;
    std::optional<Date> last;
};

// The creation periods the history offers.
enum class Period { AllTime, ThisWeek, ThisMonth, LastMonth, Last3Months };

// The days of this week (from Monday), this month, last month and the last 3 months (90 days back) as
// seen on `today`; no value for all time, which filters nothing.
std::optional<DayRange> period_range(Period period, const Date& today);

// The history's search text and the two filter choices.
class InvoiceFilter {
public:
    InvoiceFilter() = default;
    // The search text is trimmed and lowered here; a text of spaces only searches nothing. `status` is
    // the stored status to keep, compared exactly; no value keeps every status.
    InvoiceFilter(std::string_view search, std::optional<std::string> status, Period period);

    const std::string& search() const { return m_search; }
    const std::optional<std::string>& status() const { return m_status; }
    Period period() const { return m_period; }

    // True when any of the three narrows the list (which empty-list message to show).
    bool is_narrowing() const;

    // Whether one record passes. `period` is what period_range gave, or no value when the period step
    // keeps every record.
    bool matches(const InvoiceFilterKey& key, const std::optional<DayRange>& period) const;

    // Positions of the records that pass, in the given order. One record without a readable creation day
    // makes the period step keep every record; search and status still apply.
    std::vector<int> apply(const std::vector<InvoiceFilterKey>& keys, const Date& today) const;

private:
    std::string m_search;
    std::optional<std::string> m_status;
    Period m_period = Period::AllTime;
};

} // namespace core
