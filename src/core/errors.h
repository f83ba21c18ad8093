#pragma once

#include <stdexcept>
#include <string>

// The one failure type of the store and the document engine. what() is the text a user is shown,
// e.g. "Failed to create invoice: UNIQUE constraint failed: invoices.invoice_number".
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const std::string& message) : std::runtime_error(message) {}
};
