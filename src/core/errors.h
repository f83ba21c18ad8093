#pragma once

#include <stdexcept>
#include <string>

// The one failure type of the store and the document engine. what() is the text a user is shown,
// e.g. "Failed to create invoice: UNIQUE constraint failed: invoices.invoice_number".
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const std::string& message) : std::runtime_error(message) {}
};

// A write refused because the record changed since the caller read it: nothing was written, and what()
// tells the user to reload and apply the change again.
class StaleWrite : public StoreError {
public:
    explicit StaleWrite(const std::string& message) : StoreError(message) {}
};
