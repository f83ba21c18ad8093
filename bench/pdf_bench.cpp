// The invoice PDF beside its floor: libharu drawing the same strings at fixed positions, with the same
// fonts and compression, into a file in the same folder, synced with its folder as the program's write is.
// Prints the figure, the floor and their ratio for 100 and 1,000 lines, and how the figure grows with ten
// times the lines.
//
// Run: build-dir/bench/varnaby_pdf_bench
#include "core/money.h"
#include "pdf/invoice_document.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <hpdf.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// make_fixture picks from this list with i % 8, so the list must keep at least eight entries or
// the index runs past its end.
const char* const CLIENTS[] = {"Maria Alvarez", "James Whitfield", "Daniel O'Connor", "Priya Raman",
                               "Samuel Greene", "Olivia Hartmann", "Marcus Bell",     "Hannah Cho"};

struct Fixture {
    Invoice invoice;
    BillingEntity entity;
    std::vector<LineItem> items;
    std::map<std::string, std::string> settings;
};

// Everything follows from the row index, with no random input, so two runs with the same line
// count draw the same invoice. The header strings in draw_floor repeat the literals set here by
// hand; a change to one has to be made in the other, or the two PDFs no longer hold the same text.
Fixture make_fixture(int lines) {
    Fixture f;
    f.invoice.invoice_number = "VN-0042";
    f.invoice.billing_week_start = "2024-03-03";
    f.invoice.billing_week_end = "2024-03-09";
    f.invoice.status = "Sent";
    f.invoice.notes = "Two sessions were held by video call.";
    f.entity.name = "Riverside County Behavioral Health";
    f.entity.address = "410 Mill Street, Suite 200\nRiverside, OR 97301";
    f.settings = {{"company_name", "Harbor Peer Support LLC"},
                  {"company_address", "1200 Alder Avenue\nPortland, OR 97205"},
                  {"company_phone", "(503) 555-0148"},
                  {"company_email", "billing@harborpeer.example"}};
    double subtotal = 0.0;
    double fees = 0.0;
    for (int i = 0; i < lines; ++i) {
        LineItem item;
        // i % 7 added to 3 gives the days 03 to 09, so each service date stays inside the billing
        // week set above.
        item.service_date = fmt::format("2024-03-{:02}", 3 + i % 7);
        item.client_name = CLIENTS[i % 8];
        item.billing_code = i % 3 == 0 ? "H0038" : "T1017";
        // Hours run from 0.5 to 3.0 in half-hour steps and rates from 40 to 55 in steps of 5. Row
        // 7, for example, has 0.5 + 1 * 0.5 = 1.0 hour at 40 + 3 * 5 = 55, a line total of 55.
        item.hours = 0.5 + (i % 6) * 0.5;
        item.rate = 40.0 + (i % 4) * 5.0;
        item.line_total = item.hours * item.rate;
        // The fee stays out of line_total and is summed apart. It is set even when it is zero,
        // which is what allows the plain dereference of the optional below.
        item.out_of_area_fee = i % 5 == 0 ? 15.0 : 0.0;
        // Rows 7, 57, 107 and so on are corrections, two in each hundred lines.
        item.is_correction = i % 50 == 7 ? 1 : 0;
        subtotal += item.line_total;
        fees += *item.out_of_area_fee;
        f.items.push_back(item);
    }
    f.invoice.subtotal = subtotal;
    f.invoice.out_of_area_total = fees;
    f.invoice.total_amount = subtotal + fees;
    return f;
}

// The strings of one line item row, as the document prints them.
std::vector<std::string> row_strings(const LineItem& item) {
    // The amount and the total are separate cells: the total adds the fee. Row 0 has 0.5 hours at
    // 40 and a fee of 15, so its amount is 20 and its total 35. A row without a fee prints a dash.
    const double fee = item.out_of_area_fee.value_or(0.0);
    return {item.service_date,
            item.client_name.value_or(""),
            "PSS",
            item.billing_code.value_or(""),
            core::format_fixed(item.hours, 1),
            core::format_money(item.rate),
            core::format_money(item.hours * item.rate),
            fee > 0 ? core::format_money(fee) : "-",
            core::format_money(item.line_total + fee)};
}

std::string output_path() {
    // The invoice and its floor are written to this one path in turn, so both land in the same
    // folder on the same file system. main removes the file at the end.
    static const std::string path =
        (std::filesystem::temp_directory_path() / "varnaby_pdf_bench.pdf").string();
    return path;
}

// libharu alone: the same strings at fixed positions, the same fonts and compression, saved to a file.
void sync_path(const std::string& path) {
    // Read-only is enough for fsync, and it lets the same function take a folder, which cannot be
    // opened for writing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void draw_floor(const Fixture& f) {
    // Static, so the strings are built once and not in each timed call. The \x95 is the bullet in
    // WinAnsiEncoding, the encoding both fonts are loaded with; the space after it ends the hex
    // escape, which would otherwise swallow a following hex digit.
    static const std::vector<std::string> header = {
        "Harbor Peer Support LLC",
        "1200 Alder Avenue",
        "Portland, OR 97205",
        "Phone: (503) 555-0148 \x95 Email: billing@harborpeer.example",
        "INVOICE",
        "Invoice Number:",
        "VN-0042",
        "Bill To:",
        "Invoice Date:",
        "March 11, 2024",
        "Riverside County Behavioral Health",
        "Billing Period:",
        "2024-03-03 to 2024-03-09",
        "410 Mill Street, Suite 200",
        "Status:",
        "Sent",
        "Riverside, OR 97301",
        "Service Details",
        "Date",
        "Client",
        "Service",
        "Code",
        "Hours",
        "Rate",
        "Amount",
        "Out of Area",
        "Total"};
    // The dereferences rely on make_fixture having set the totals and the notes. Formatting the
    // amounts is part of the floor's time, as it is for the cells of each row.
    const std::vector<std::string> footer = {
        "Subtotal:",
        core::format_money(*f.invoice.subtotal),
        "Out of Area Fees:",
        core::format_money(*f.invoice.out_of_area_total),
        "TOTAL AMOUNT:",
        core::format_money(*f.invoice.total_amount),
        "Notes:",
        *f.invoice.notes,
        "Payment Terms:",
        "Payment is due within 30 days of invoice date. Thank you for your business!"};

    HPDF_Doc doc = HPDF_New(nullptr, nullptr);
    // Set before the first page is added, because libharu gives a page's content stream its
    // compression filter when the page is created.
    HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
    HPDF_Font regular = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
    HPDF_Font bold = HPDF_GetFont(doc, "Helvetica-Bold", "WinAnsiEncoding");
    HPDF_Page page = nullptr;
    double y = 0.0;
    // Text can only be drawn between BeginText and EndText, so the page being left is closed
    // first; on the first call there is none. The size is US Letter in points, and y restarts one
    // inch (72 points) below the top edge. The font belongs to the page, so callers must set it
    // again after this.
    auto new_page = [&] {
        if (page != nullptr) {
            HPDF_Page_EndText(page);
        }
        page = HPDF_AddPage(doc);
        HPDF_Page_SetWidth(page, 612);
        HPDF_Page_SetHeight(page, 792);
        HPDF_Page_BeginText(page);
        y = 720.0;
    };
    new_page();
    HPDF_Page_SetFontAndSize(page, bold, 10);
    // Three strings to a line, at x = 72, 222 and 372. The 27 strings fill nine lines, so the rows
    // start at y = 720 - 9 * 14 = 594.
    for (size_t i = 0; i < header.size(); ++i) {
        HPDF_Page_TextOut(page, 72.0f + static_cast<float>(i % 3) * 150.0f, static_cast<float>(y),
                          header[i].c_str());
        if (i % 3 == 2) {
            y -= 14.0;
        }
    }
    HPDF_Page_SetFontAndSize(page, regular, 9);
    for (const LineItem& item : f.items) {
        // Checked before drawing, so a row is never placed below y = 40. The first page takes 30
        // rows (594 down to 48.8) and a later page 37 (720 down to 43.2); 100 lines therefore end
        // on the third page.
        if (y < 40.0) {
            new_page();
            HPDF_Page_SetFontAndSize(page, regular, 9);
        }
        const std::vector<std::string> cells = row_strings(item);
        for (size_t c = 0; c < cells.size(); ++c) {
            HPDF_Page_TextOut(page, 49.0f + static_cast<float>(c) * 58.0f, static_cast<float>(y),
                              cells[c].c_str());
        }
        y -= 18.8;
    }
    for (const std::string& text : footer) {
        if (y < 40.0) {
            new_page();
        }
        // Set for each string, so a page started just above needs no font call of its own.
        HPDF_Page_SetFontAndSize(page, bold, 12);
        HPDF_Page_TextOut(page, 72, static_cast<float>(y), text.c_str());
        y -= 14.0;
    }
    // new_page closes a page only when another follows, so the last one is closed here, before
    // saving.
    HPDF_Page_EndText(page);
    HPDF_SaveToFile(doc, output_path().c_str());
    HPDF_Free(doc);
    // The same durability as the program's write: the file, then its folder.
    sync_path(output_path());
    // Syncing the folder makes the file's directory entry durable, which syncing the file alone
    // does not promise.
    sync_path(std::filesystem::path(output_path()).parent_path().string());
}

// Takes a copy, so sorting leaves the caller's samples in order. With an even count it returns the
// upper of the two middle values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Each iteration writes the invoice and then its floor, so that load on the shared machine hits both
// alike; the iteration time is the invoice's, the counters hold both medians.
void BM_InvoicePdf(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const Fixture f = make_fixture(static_cast<int>(state.range(0)));
    std::vector<double> figure;
    std::vector<double> floor;
    for (auto _ : state) {
        const auto start = Clock::now();
        pdf::write_invoice_pdf(f.invoice, f.entity, f.items, f.settings, core::Date{2024, 3, 11},
                               output_path());
        const auto middle = Clock::now();
        draw_floor(f);
        const auto end = Clock::now();
        figure.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
        floor.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
        // UseManualTime makes the library rely on this value, in seconds, for its reported time.
        // The floor's share of the loop is left out of it, so a run lasts longer than its reported
        // times add up to.
        state.SetIterationTime(figure.back() / 1000.0);
    }
    state.counters["figure_ms"] = median(figure);
    state.counters["floor_ms"] = median(floor);
    // This divides the two medians; it is not the median of the paired ratios.
    state.counters["ratio"] = median(figure) / median(floor);
}

// RatioReporter::summary looks up "100" and "1000" by name, so the two sizes here and the keys
// there have to change together.
BENCHMARK(BM_InvoicePdf)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Prints figure, floor and ratio once all runs are done.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // The key is the first argument as text, such as "100". Without a slash, find returns
            // npos and substr keeps the whole string. The counters are the ones BM_InvoicePdf
            // sets; at() throws if one is absent.
            m_runs[run.run_name.args.substr(0, run.run_name.args.find('/'))] = {run.counters.at("figure_ms"),
                                                                                run.counters.at("floor_ms")};
        }
    }

    void summary() const {
        std::printf("\nlines   figure (ms)   floor (ms)   ratio   (target <= 2x)\n");
        for (const auto& [lines, times] : m_runs) {
            std::printf("%5s   %11.2f   %10.2f   %5.2f\n", lines.c_str(), times.first, times.second,
                        times.first / times.second);
        }
        const auto small = m_runs.find("100");
        const auto large = m_runs.find("1000");
        // A benchmark filter can leave out one of the sizes, and then there is no growth to print.
        // With 2 ms for 100 lines and 18 ms for 1,000 it prints 9.00x.
        if (small != m_runs.end() && large != m_runs.end()) {
            std::printf("10x the lines costs %.2fx (target <= 10x); the floor %.2fx\n",
                        large->second.first / small->second.first,
                        large->second.second / small->second.second);
        }
    }

private:
    // Line count as text, to the median times in milliseconds: the figure first, then the floor.
    std::map<std::string, std::pair<double, double>> m_runs;
};

} // namespace

// The summary reads what the reporter gathered, so it has to come after the run.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summary();
    benchmark::Shutdown();
    std::remove(output_path().c_str());
    return 0;
}
