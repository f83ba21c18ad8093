#include "core/payment_terms.h"

namespace core {

Date due_date(const Date& sent, std::string_view terms) {
    return add_days(sent, payment_terms_days(terms));
}

} // namespace core
