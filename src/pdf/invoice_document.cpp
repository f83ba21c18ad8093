/*
 * Builds the US Letter invoice as a sequence of paragraphs, spacers and tables, then renders it
 * and hands the bytes to the atomic file writer. The helpers run in print order, from the
 * practice's header through payer details, line items and totals to notes and payment terms, and
 * each appends to the same Document, so the order of calls is the order on the page. Amounts are
 * added in whole cents, both for a row's total and for the sums below the table. Missing settings
 * or optional fields lead to default texts or values here.
 */
#include "pdf/invoice_document.h"

#include "core/invoice_rules.h"
#include "core/money.h"
#include "core/payment_terms.h"
#include "pdf/atomic_file.h"
#include "pdf/document.h"
#include "pdf/paragraph.h"
#include "pdf/spacer.h"
#include "pdf/table.h"

#include <fmt/format.h>

#include <array>
#include <memory>

namespace pdf {

namespace {

// PDF user space has 72 points to the inch, so column widths can be written in inches: 1.5 * INCH
// is 108 points.
constexpr double INCH = 72.0;

const ParagraphStyle COMPANY_NAME{FontFace::HelveticaBold, 18, 22, DARK_BLUE, Align::Left, 0, 6};
// The title keeps a line spacing of 22 points although its type is 24 points.
const ParagraphStyle CUSTOM_TITLE{FontFace::HelveticaBold, 24, 22, DARK_BLUE, Align::Center, 0, 30};
const ParagraphStyle CUSTOM_HEADING{FontFace::HelveticaBold, 14, 18, DARK_BLUE, Align::Left, 12, 12};
// Same type size and line spacing as COMPANY_NAME but in black; it heads the document when there
// are no settings.
const ParagraphStyle HEADING_1{FontFace::HelveticaBold, 18, 22, BLACK, Align::Left, 0, 6};
const ParagraphStyle HEADING_3{FontFace::HelveticaBoldOblique, 12, 14, BLACK, Align::Left, 12, 6};
// Its leading of 12 points also serves as the gap between two paragraphs of the notes, which makes
// that gap one blank line.
const ParagraphStyle NORMAL{FontFace::Helvetica, 10, 12, BLACK, Align::Left, 0, 0};

// Indexed by month - 1. The names are fixed English text, so the printed date does not depend on
// the locale.
constexpr std::array<const char*, 12> MONTHS = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};

using Settings = std::map<std::string, std::string>;

// The payer's terms, or the practice's default where the payer has none: the rule every due date follows.
std::string payment_terms_text(const BillingEntity& entity, const std::optional<Settings>& settings) {
    // Stays empty both when there are no settings at all and when the key is absent;
    // core::terms_in_force gets the same arguments in the two cases.
    std::string practice_terms;
    if (settings) {
        if (const auto found = settings->find("default_payment_terms"); found != settings->end()) {
            practice_terms = found->second;
        }
    }
    return core::payment_terms_sentence(core::terms_in_force(entity.payment_terms, practice_terms).days);
}

// Carriage returns count as blanks, so text with CR LF line ends leaves no stray character after a
// split at line feeds. The early return for text of blanks only also keeps npos out of the length
// sum below.
std::string trim(const std::string& text) {
    const char* blanks = " \t\n\r\f\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The lines of an address: split at line feeds, trimmed, blank lines left out.
std::vector<std::string> address_lines(const std::string& address) {
    std::vector<std::string> lines;
    size_t start = 0;
    // `<=` lets the piece after the last line feed be visited, even when it is empty; substr
    // accepts a start equal to the size. After the last piece `end` is the size, so `start`
    // becomes size + 1 and the loop ends. "A\n\n B " gives "A" and "B"; an empty address gives no
    // lines.
    while (start <= address.size()) {
        size_t end = address.find('\n', start);
        if (end == std::string::npos) {
            end = address.size();
        }
        std::string line = trim(address.substr(start, end - start));
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
        start = end + 1;
    }
    return lines;
}

// The paragraphs of the notes: a line holding only white space ends one; inside a paragraph line breaks and
// runs of white space set as one blank, as the paragraph does.
std::vector<std::string> notes_paragraphs(const std::string& notes) {
    // `current` collects the lines of the open paragraph. "A\nB\n\n\nC" is traced as "A", then "A
    // B", which the first empty line stores; the second empty line finds nothing open and adds
    // nothing; "C" is stored after the loop.
    std::vector<std::string> paragraphs;
    std::string current;
    size_t start = 0;
    while (start <= notes.size()) {
        size_t end = notes.find('\n', start);
        if (end == std::string::npos) {
            end = notes.size();
        }
        const std::string line = trim(notes.substr(start, end - start));
        if (line.empty()) {
            if (!current.empty()) {
                paragraphs.push_back(std::move(current));
                // A moved-from string has an unspecified value, so it must be cleared before the
                // next line is appended to it.
                current.clear();
            }
        } else {
            current += (current.empty() ? "" : " ") + line;
        }
        start = end + 1;
    }
    // Notes need not end in a blank line, so the last paragraph is still open here.
    if (!current.empty()) {
        paragraphs.push_back(std::move(current));
    }
    return paragraphs;
}

// The fallback stands in only for a missing key. A value stored as empty comes back empty, so an
// empty "company_address" prints no address line instead of the placeholder.
std::string setting(const Settings& settings, const std::string& key, const std::string& fallback) {
    const auto found = settings.find(key);
    return found == settings.end() ? fallback : found->second;
}

// "%B %d, %Y": "March 05, 2024".
std::string long_date(const core::Date& date) {
    // The range is tested before the cast because month 0 would otherwise turn into a huge
    // unsigned index. A month outside 1 to 12 gives an empty name, and the day and year still
    // print.
    const char* month =
        date.month >= 1 && date.month <= 12 ? MONTHS[static_cast<size_t>(date.month - 1)] : "";
    return fmt::format("{} {:02}, {}", month, date.day, date.year);
}

// The document takes ownership of the paragraph, so anything that must be set on it has to be set
// before it is added; add_heading builds its own for that reason.
void add_paragraph(Document& document, std::string text, const ParagraphStyle& style) {
    document.add(std::make_unique<Paragraph>(std::move(text), style));
}

void add_space(Document& document, double height) {
    document.add(std::make_unique<Spacer>(height));
}

void _add_company_header(Document& document, const std::optional<Settings>& settings) {
    // No settings and an empty map differ: the empty map passes this test and prints the
    // placeholder name and address below.
    if (!settings) {
        add_paragraph(document, "Varnaby", HEADING_1);
        add_space(document, 20);
        return;
    }
    add_paragraph(document, setting(*settings, "company_name", "Your Company Name"), COMPANY_NAME);
    for (std::string& line : address_lines(setting(*settings, "company_address", "Company Address"))) {
        add_paragraph(document, std::move(line), NORMAL);
    }
    const std::string phone = setting(*settings, "company_phone", "");
    const std::string email = setting(*settings, "company_email", "");
    // Phone and email share one line. The bullet goes in only when a phone number stands before
    // it, and with neither of them the line is left out, so it takes no height.
    std::string contact;
    if (!phone.empty()) {
        contact = "Phone: " + phone;
    }
    if (!email.empty()) {
        contact += (contact.empty() ? "" : " \u2022 ") + std::string("Email: ") + email;
    }
    if (!contact.empty()) {
        add_paragraph(document, std::move(contact), NORMAL);
    }
    add_space(document, 20);
}

void _add_invoice_details(Document& document, const Invoice& invoice, const BillingEntity& entity,
                          const core::Date& invoice_date) {
    // Styles are built by copying, so what is set on `plain` before a copy reaches the later ones;
    // the top alignment must come first to keep all cells of a row level.
    CellStyle plain;
    plain.valign = VAlign::Top;
    CellStyle bold = plain;
    bold.face = FontFace::HelveticaBold;
    // The left half holds labels and set formats; only the payer's name and address wrap.
    CellStyle fixed = plain;
    fixed.wrap = false;
    CellStyle fixed_bold = bold;
    fixed_bold.wrap = false;

    const std::vector<std::pair<std::string, std::string>> left = {
        {"Invoice Number:", invoice.invoice_number},
        {"Invoice Date:", long_date(invoice_date)},
        {"Billing Period:", invoice.billing_week_start + " to " + invoice.billing_week_end},
        {"Status:", invoice.status.value_or("Draft")},
    };
    // The empty first entry leaves the cell beside "Bill To:" blank and puts the payer's name on
    // the second row, with the address lines below it.
    std::vector<std::string> right = {"", entity.name};
    for (std::string& line : address_lines(entity.address.value_or(""))) {
        right.push_back(std::move(line));
    }

    auto table = std::make_unique<Table>(
        std::vector<double>{1.5 * INCH, 1.5 * INCH, 0.5 * INCH, 1.0 * INCH, 2.0 * INCH});
    // The longer side sets the row count. With two address lines both sides have 4 rows; with
    // four, the right side has 6 and the last two rows have empty label and value cells.
    const size_t rows = std::max(left.size(), right.size());
    for (size_t r = 0; r < rows; ++r) {
        // Each row gets five cells, one for each column width above, and cells without text keep
        // an empty string. The third column is never filled and serves as the gap between the two
        // halves.
        std::vector<TableCell> cells(5, TableCell{"", plain});
        cells[0].style = fixed_bold;
        cells[1].style = fixed;
        if (r < left.size()) {
            cells[0].text = left[r].first;
            cells[1].text = left[r].second;
        }
        if (r == 0) {
            cells[3] = TableCell{"Bill To:", bold};
        }
        if (r < right.size()) {
            cells[4].text = right[r];
        }
        table->add_row(std::move(cells));
    }
    document.add(std::move(table));
    add_space(document, 20);
}

void _add_line_items_table(Document& document, const std::vector<LineItem>& items) {
    // Widths, headers and the texts of each row are matched by position, so a new or moved column
    // must be changed in all three, and the column numbers in style_for checked with them.
    const std::vector<double> widths = {0.8 * INCH, 1.2 * INCH, 0.8 * INCH, 0.6 * INCH, 0.6 * INCH,
                                        0.7 * INCH, 0.8 * INCH, 1.0 * INCH, 0.8 * INCH};
    const std::array<const char*, 9> headers = {"Date", "Client", "Service",     "Code", "Hours",
                                                "Rate", "Amount", "Out of Area", "Total"};
    auto table = std::make_unique<Table>(widths);
    table->set_grid(LineStyle{1.0, BLACK});

    // Rows grow when a client name wraps; the other cells then stay level with its first line.
    CellStyle base;
    base.valign = VAlign::Top;
    base.pad_top = 4;
    base.pad_bottom = 4;
    // Client, service and code are free text and wrap; dates, numbers and headers stay on one line.
    auto style_for = [&](size_t column, CellStyle style) {
        // Column 0 is left-aligned and neither wraps nor fits, columns 1 to 3 may wrap, and
        // columns 4 to 8 are right-aligned with `fit` set. Wrapping is combined with the incoming
        // style, so a style that has it off, such as the header's, keeps it off in every column.
        style.align = column < 4 ? Align::Left : Align::Right;
        style.wrap = style.wrap && column >= 1 && column <= 3;
        style.fit = column >= 4;
        return style;
    };

    CellStyle header = base;
    header.face = FontFace::HelveticaBold;
    header.size = 10;
    header.color = WHITE_SMOKE;
    header.background = DARK_BLUE;
    header.wrap = false;
    std::vector<TableCell> header_row;
    for (size_t c = 0; c < headers.size(); ++c) {
        header_row.push_back(TableCell{headers[c], style_for(c, header)});
    }
    table->add_row(std::move(header_row));

    for (size_t i = 0; i < items.size(); ++i) {
        const LineItem& item = items[i];
        CellStyle body = base;
        body.size = 9;
        // The index counts items, not table rows, so the first item below the header is white and
        // the second grey.
        body.background = i % 2 == 0 ? WHITE : LIGHT_GREY;
        // A missing fee counts as 0: its column prints "-" and the row's total equals the line
        // amount.
        const double fee = item.out_of_area_fee.value_or(0.0);
        const bool correction = item.is_correction.value_or(0) != 0;
        std::array<std::string, 9> texts = {
            item.service_date,
            (correction ? "\U0001F534 " : "") + item.client_name.value_or(""),
            // Lines stored before the service kind was kept show the kind most lines have.
            item.service_provided && !item.service_provided->empty() ? *item.service_provided : "PSS",
            item.billing_code.value_or(""),
            core::format_hours(item.hours),
            core::format_money(item.rate),
            // The stored amount, to the cent; the row's total adds the fee in whole cents.
            core::format_money(core::round_to_cent(item.line_total)),
            fee > 0 ? core::format_money(core::round_to_cent(fee)) : "-",
            core::format_money(core::from_cents(core::to_cents(item.line_total) + core::to_cents(fee))),
        };
        std::vector<TableCell> row;
        row.reserve(texts.size());
        for (size_t c = 0; c < texts.size(); ++c) {
            row.push_back(TableCell{std::move(texts[c]), style_for(c, body)});
        }
        table->add_row(std::move(row));
    }
    // The totals never open a page on their own: at least the last row goes along with them.
    table->set_keep_with_next(true);
    document.add(std::move(table));
}

void _add_totals_section(Document& document, const Invoice& invoice, const std::vector<LineItem>& items) {
    // These stored amounts, 0 where missing, are replaced below as soon as there is at least one
    // item.
    core::InvoiceTotals totals{invoice.subtotal.value_or(0), invoice.out_of_area_total.value_or(0),
                               invoice.total_amount.value_or(0)};
    // In cents. It stays 0 for an invoice without items, so such an invoice has no rounding row.
    int64_t rounding = 0;
    if (!items.empty()) {
        core::TotalsInCents sum;
        for (const LineItem& item : items) {
            sum.add_line(item.line_total, item.out_of_area_fee.value_or(0.0));
        }
        // The rows as printed, and the total as issued: a difference left by an older file's unrounded
        // lines prints as a row of its own.
        const core::DocumentTotals document = sum.document_totals(invoice.total_amount);
        // Inside this block `document` names the sums and hides the parameter of that name; adding
        // to the PDF document has to wait until the block has closed.
        totals = {core::from_cents(document.subtotal), core::from_cents(document.fees),
                  core::from_cents(document.total)};
        rounding = document.rounding;
    }
    add_space(document, 20);
    CellStyle plain;
    plain.size = 12;
    plain.wrap = false;
    plain.pad_left = plain.pad_right = plain.pad_top = plain.pad_bottom = 6;
    CellStyle label = plain;
    label.face = FontFace::HelveticaBold;
    label.align = Align::Right;
    CellStyle value = plain;
    value.align = Align::Right;
    value.fit = true;
    // Copied from `label`, so it is bold and right-aligned too. `total_value` is copied from this
    // style in turn, after the line is set, so the green line runs above both cells of the last
    // row but not above the two empty ones.
    CellStyle total_label = label;
    total_label.size = 14;
    total_label.color = DARK_GREEN;
    total_label.line_above = LineStyle{2.0, DARK_GREEN};
    CellStyle total_value = total_label;
    total_value.fit = true;

    auto table = std::make_unique<Table>(std::vector<double>{3.0 * INCH, 1.0 * INCH, 1.5 * INCH, 1.0 * INCH});
    const TableCell empty{"", plain};
    table->add_row({empty, empty, {"Subtotal:", label}, {core::format_money(totals.subtotal), value}});
    table->add_row(
        {empty, empty, {"Out of Area Fees:", label}, {core::format_money(totals.out_of_area_total), value}});
    // The comparison is on whole cents, so no floating-point remainder can bring up a row reading
    // zero.
    if (rounding != 0) {
        table->add_row(
            {empty, empty, {"Rounding:", label}, {core::format_money(core::from_cents(rounding)), value}});
    }
    table->add_row(
        {empty, empty, {"TOTAL AMOUNT:", total_label}, {core::format_money(totals.total), total_value}});
    // The rows are read as one: never cut by a page end.
    table->set_keep_together(true);
    document.add(std::move(table));
}

// A heading that stays on the page of the text it heads.
void add_heading(Document& document, std::string text) {
    // Held as a Paragraph until the flag is set, since ownership passes to the document with the
    // next call.
    auto heading = std::make_unique<Paragraph>(std::move(text), HEADING_3);
    heading->set_keep_with_next(true);
    document.add(std::move(heading));
}

void _add_footer(Document& document, const Invoice& invoice, const BillingEntity& entity,
                 const std::optional<Settings>& settings) {
    add_space(document, 30);
    const std::vector<std::string> paragraphs = notes_paragraphs(invoice.notes.value_or(""));
    // Notes that are missing or hold only white space give no paragraphs, and then the heading is
    // left out as well. The payment terms below print in either case.
    if (!paragraphs.empty()) {
        add_heading(document, "Notes:");
        for (size_t i = 0; i < paragraphs.size(); ++i) {
            // The gap goes before each paragraph but the first, so none is left between the
            // heading and the text or doubled after the last one.
            if (i > 0) {
                add_space(document, NORMAL.leading);
            }
            add_paragraph(document, paragraphs[i], NORMAL);
        }
        add_space(document, 12);
    }
    add_heading(document, "Payment Terms:");
    add_paragraph(document, payment_terms_text(entity, settings), NORMAL);
}

} // namespace

void write_invoice_pdf(const Invoice& invoice, const BillingEntity& entity,
                       const std::vector<LineItem>& items,
                       const std::optional<std::map<std::string, std::string>>& settings,
                       const core::Date& invoice_date, const std::string& output_path, FileAccess access) {
    Document document(PageLayout{612, 792, 72, 72, 72, 18});
    _add_company_header(document, settings);
    add_paragraph(document, "INVOICE", CUSTOM_TITLE);
    add_space(document, 12);
    _add_invoice_details(document, invoice, entity, invoice_date);
    add_paragraph(document, "Service Details", CUSTOM_HEADING);
    _add_line_items_table(document, items);
    _add_totals_section(document, invoice, items);
    _add_footer(document, invoice, entity, settings);
    // The argument is evaluated before the call, so the whole document is rendered first; if
    // rendering throws, the writer has not started and the output path is untouched.
    write_file_atomically(output_path, document.render(), access);
}

} // namespace pdf
