#pragma once

#include <string>
#include <vector>

// Invoices whose rows, rounded one by one, used to disagree with their totals. Each line is typed as a
// biller would: hours, rate, and the city's fee.
namespace money_cases {

struct Line {
    double hours;
    double rate;
    double fee = 0.0;
};

struct Case {
    std::string name;
    std::vector<Line> lines;
    // What every screen, the store and the document must show, in dollars.
    double line_amount; // of the first line
    double subtotal;
    double fees;
    double total;
};

inline std::vector<Line> repeated(Line line, int times) {
    return std::vector<Line>(static_cast<size_t>(times), line);
}

inline const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"three quarter hours at 33.33", repeated({0.25, 33.33}, 3), 8.33, 24.99, 0.0, 24.99},
        {"six lines with a fee", repeated({0.75, 16.67, 7.50}, 6), 12.50, 75.00, 45.00, 120.00},
        {"a thousand half cents", repeated({1, 0.005}, 1000), 0.01, 10.00, 0.0, 10.00},
        {"a correction takes back a line",
         {{1.25, 45.10, 5.00}, {-1.25, 45.10}, {0.5, 45.10}},
         56.38, // 56.375 rounds away from zero
         22.55, // 56.38 - 56.38 + 22.55
         5.00,
         27.55},
        {"negative half cent", {{-1, 0.005}, {2, 0.005}}, -0.01, 0.00, 0.0, 0.00},
    };
    return all;
}

} // namespace money_cases
