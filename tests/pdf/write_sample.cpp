// Writes a realistic invoice PDF to the path given as the only argument (the picture in the README is
// rendered from it).
#include "core/errors.h"
#include "pdf/invoice_document.h"

#include <iostream>

// Builds one invoice from constants in memory and hands it to the PDF writer, so the sample needs
// no input but the output path. The rows of a local table become line items in one loop, which
// also sums the amounts and fees that the invoice header then carries. The header totals must
// therefore be set after the loop and before the write. The exit status is 2 for a wrong argument
// count, 1 when a StoreError is caught and 0 on success.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pdf_write_sample OUTPUT.pdf\n";
        return 2;
    }
    Invoice invoice;
    invoice.invoice_number = "VN-0042";
    invoice.billing_week_start = "2024-03-03";
    invoice.billing_week_end = "2024-03-09";
    invoice.status = "Sent";
    invoice.notes =
        "Two sessions on Tuesday were held by video call.\nMileage for the home visits is included.";

    BillingEntity entity;
    entity.name = "Riverside County Behavioral Health";
    entity.address = "Attn: Accounts Payable\n410 Mill Street, Suite 200\nRiverside, OR 97301";

    const std::map<std::string, std::string> settings = {
        {"company_name", "Harbor Peer Support LLC"},
        {"company_address", "1200 Alder Avenue\nPortland, OR 97205"},
        {"company_phone", "(503) 555-0148"},
        {"company_email", "billing@harborpeer.example"},
    };

    // Rows fill these fields by position, so swapping two of the doubles would still compile and
    // give wrong amounts.
    struct Line {
        const char* date;
        const char* client;
        const char* code;
        double hours;
        double rate;
        double fee;
        bool correction;
    };
    // The row dated 2024-02-28 falls before the billing week and is the one flagged as a
    // correction; its hours are positive, so it adds 40.00 to the subtotal.
    const Line lines[] = {
        {"2024-03-03", "Maria Alvarez", "H0038", 2.0, 40.0, 0.0, false},
        {"2024-03-04", "James Whitfield", "H0038", 1.5, 40.0, 15.0, false},
        {"2024-03-04", "Nguyễn Thị Lan", "T1017", 1.0, 55.0, 0.0, false},
        {"2024-03-05", "Daniel O'Connor", "H2014", 3.0, 42.5, 25.0, false},
        {"2024-03-06", "Łukasz Nowak", "H2017", 1.0, 48.0, 15.0, false},
        {"2024-02-28", "Priya Raman", "H0038", 1.0, 40.0, 0.0, true},
        {"2024-03-08", "Samuel Greene", "H0038", 0.5, 40.0, 25.0, false},
    };
    std::vector<LineItem> items;
    double subtotal = 0.0;
    double fees = 0.0;
    for (const Line& line : lines) {
        LineItem item;
        item.service_date = line.date;
        item.client_name = line.client;
        item.billing_code = line.code;
        item.hours = line.hours;
        item.rate = line.rate;
        // The fee stays out of the line total: 1.5 hours at 40.00 gives 60.00, with the 15.00 fee
        // held apart.
        item.line_total = line.hours * line.rate;
        item.out_of_area_fee = line.fee;
        item.is_correction = line.correction ? 1 : 0;
        subtotal += item.line_total;
        fees += line.fee;
        items.push_back(item);
    }
    // The seven rows give 430.50 and the fees 80.00, so the total is 510.50. These hours and rates
    // are exact in binary, so the sums need no rounding.
    invoice.subtotal = subtotal;
    invoice.out_of_area_total = fees;
    invoice.total_amount = subtotal + fees;

    try {
        pdf::write_invoice_pdf(invoice, entity, items, settings, core::Date{2024, 3, 11}, argv[1]);
    } catch (const StoreError& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
