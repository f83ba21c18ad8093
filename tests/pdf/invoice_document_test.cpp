/*
 * Writes invoices as PDF files into a temporary directory and checks them as a reader program sees
 * them, through poppler's word positions, fonts, styles and rendered pixels. Small builders make
 * the invoice, payer and line items; write() turns them into a file, and helpers find lines and
 * cells by their text and column edges. The tests cover layout and page breaks, texts of many
 * scripts and malformed bytes, money totals, payment terms and the replacing of files. Positions
 * are in points, 72 to the inch, with y growing down the page.
 */
#include "core/clock.h"
#include "core/errors.h"
#include "core/invoice_file_name.h"
#include "core/money.h"
#include "pdf/invoice_document.h"
#include "pdf/invoice_pdf_generator.h"
#include "pdf_test_support.h"
#include "poppler.h"
#include "support/money_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Settings = std::map<std::string, std::string>;
using poppler::Word;

// Column edges of the line items table: 7.3 inches centred on the 6.5-inch text column.
constexpr std::array<double, 10> EDGES = {43.2,  100.8, 187.2, 244.8, 288.0,
                                          331.2, 381.6, 439.2, 511.2, 568.8};
// The space in points between a cell's edge and its text. The edges above bound nine columns:
// column c, counted from 0, runs from EDGES[c] to EDGES[c + 1], so the first column's text starts
// at 43.2 + 6 = 49.2.
constexpr double PAD = 6.0;
// Positions are compared to a twentieth of a point, which leaves room for rounding in the file and
// in the reader's output.
constexpr double TOLERANCE = 0.05;

// The day handed to the writer. Invoices made here carry no created_at of their own, so this is
// the date they print, "March 05, 2024".
const core::Date DAY{2024, 3, 5};

// Sets no totals and no creation stamp. Tests that depend on them fill them in.
Invoice make_invoice() {
    Invoice invoice;
    invoice.invoice_number = "VN-0042";
    invoice.billing_week_start = "2024-03-03";
    invoice.billing_week_end = "2024-03-09";
    invoice.status = "Sent";
    return invoice;
}

// Without an address the details block prints its four standard rows.
BillingEntity make_entity(std::optional<std::string> address = std::nullopt) {
    BillingEntity entity;
    entity.name = "County Health";
    entity.address = std::move(address);
    return entity;
}

// Builds a line as it would be stored, with its amount already rounded by core::line_amount(). A
// fee left out stays unset, which is distinct from a stored fee of 0, though both print as "-".
LineItem make_item(const std::string& date, const std::string& client, double hours, double rate,
                   std::optional<double> fee = std::nullopt, bool correction = false) {
    LineItem item;
    item.service_date = date;
    item.client_name = client;
    item.billing_code = "H0038";
    item.hours = hours;
    item.rate = rate;
    item.line_total = core::line_amount(hours, rate);
    item.out_of_area_fee = fee;
    item.is_correction = correction ? 1 : 0;
    return item;
}

const Settings COMPANY = {{"company_name", "Harbor Peer"}, {"company_address", "1 Alder Ave\nPortland"}};

// Read in binary mode so that the bytes compared are exactly those of the file.
std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// The first line whose first word is `first`.
std::vector<Word> line_starting(const std::vector<Word>& words, const std::string& first, int page = 1) {
    // Compares only the first word of a line, so a word that also occurs inside other lines does
    // not lead to the wrong one.
    for (auto& line : poppler::lines(words, page)) {
        if (line.front().text == first) {
            return line;
        }
    }
    // Marks the test as failed without throwing, then hands back an empty line.
    ADD_FAILURE() << "no line starting with " << first;
    return {};
}

// The words of the client column on the row of `date`. Glyphs of other fonts reach higher and lower than
// the row's own, so words are taken by their nearness to the date, not by line.
std::vector<Word> client_words(const std::vector<Word>& words, const std::string& date) {
    // The date cell is always in the standard font, which makes its lower edge a steady reference
    // for the row.
    const Word day = line_starting(words, date).front();
    std::vector<Word> client;
    std::copy_if(words.begin(), words.end(), std::back_inserter(client), [&](const Word& w) {
        // Takes words lying within the client column whose lower edge is less than 3 points from
        // the date's. Rows are 18.8 points apart, so a neighbouring row cannot slip in.
        return w.x_min > EDGES[1] && w.x_max < EDGES[2] && std::abs(w.y_max - day.y_max) < 3;
    });
    return client;
}

// Checks each cell's text and its place against the column edges and padding: columns 1 to 4 start at
// the left padding, columns 5 to 9 end at the right padding.
void expect_row(const std::vector<Word>& line, const std::array<std::string, 9>& cells) {
    for (size_t c = 0; c < cells.size(); ++c) {
        std::vector<Word> in_cell;
        // Words must lie wholly between the two edges. Text that sticks out of its cell is not
        // collected and shows up as an empty or shortened cell.
        std::copy_if(line.begin(), line.end(), std::back_inserter(in_cell),
                     [&](const Word& w) { return w.x_min >= EDGES[c] && w.x_max <= EDGES[c + 1]; });
        // A failed ASSERT leaves only this helper; the calling test goes on with its next row.
        ASSERT_FALSE(in_cell.empty()) << "column " << c + 1 << " empty, expected " << cells[c];
        EXPECT_EQ(poppler::join(in_cell), cells[c]) << "column " << c + 1;
        // c counts from 0, so 0 to 3 are the left-aligned columns from Date to Code, and 4 to 8
        // the right-aligned ones from Hours to Total, where the last word's right edge counts.
        if (c < 4) {
            EXPECT_NEAR(in_cell.front().x_min, EDGES[c] + PAD, TOLERANCE) << cells[c];
        } else {
            EXPECT_NEAR(in_cell.back().x_max, EDGES[c + 1] - PAD, TOLERANCE) << cells[c];
        }
    }
}

// Adds a writer with common defaults to the temporary directory fixture. Calls that use the
// default name replace the previous invoice.pdf, so a test reads each document before it writes
// the next, or gives names of its own.
class InvoiceDocumentTest : public TempDirTest {
protected:
    std::string write(const Invoice& invoice, const BillingEntity& entity, const std::vector<LineItem>& items,
                      const std::optional<Settings>& settings = COMPANY,
                      const std::string& name = "invoice.pdf") {
        const std::string out = path(name);
        pdf::write_invoice_pdf(invoice, entity, items, settings, DAY, out);
        return out;
    }
};

TEST_F(InvoiceDocumentTest, AsciiInvoiceUsesStandardFontsOnOneLetterPage) {
    const std::string out = write(make_invoice(), make_entity(), {make_item("2024-03-04", "Ann Lee", 1, 40)});

    // The standard fonts are known to every PDF reader, so a plain ASCII invoice names them
    // without carrying any font data.
    const auto fonts = poppler::fonts(out);
    ASSERT_FALSE(fonts.empty());
    for (const auto& font : fonts) {
        EXPECT_TRUE(font.name == "Helvetica" || font.name == "Helvetica-Bold" ||
                    font.name == "Helvetica-BoldOblique")
            << font.name;
        EXPECT_FALSE(font.embedded) << font.name;
    }
    // rfind with position 0 tests only the start of the text, so whatever poppler adds after the
    // size does not matter. 612 by 792 points is 8.5 by 11 inches.
    EXPECT_EQ(poppler::info(out, "Page size").rfind("612 x 792 pts", 0), 0u);
    EXPECT_EQ(poppler::info(out, "Pages"), "1");

    const auto words = poppler::words(out);
    // The company name starts at the one-inch margin, 72 points.
    EXPECT_NEAR(line_starting(words, "Harbor").front().x_min, 72.0, TOLERANCE);
    const auto title = line_starting(words, "INVOICE");
    // The middle of the title must be the middle of the page, 612 / 2 = 306.
    EXPECT_NEAR((title.front().x_min + title.front().x_max) / 2, 306.0, TOLERANCE);
}

TEST_F(InvoiceDocumentTest, LineItemsTableSpansItsColumnsWithTheAmounts) {
    // The three items differ in their fee: 0 here, 15 on the next one and none on the first. They
    // are passed in date order, which is the order expected in the table.
    LineItem training = make_item("2024-03-06", "Cy Dee", 1, 45.5, 0);
    training.service_provided = "Training";
    LineItem blank = make_item("2024-03-05", "Bo Chen", 2, 40, 15);
    blank.service_provided = "";
    const std::string out =
        write(make_invoice(), make_entity(), {make_item("2024-03-04", "Ann Lee", 1.5, 40), blank, training});
    const auto words = poppler::words(out);

    // "Out of Area" is three words in one cell. expect_row() joins them again before comparing.
    expect_row(line_starting(words, "Date"),
               {"Date", "Client", "Service", "Code", "Hours", "Rate", "Amount", "Out of Area", "Total"});
    // No fee: "-" and the line total alone; a fee is added to the line total. The stored service kind is
    // printed; "PSS" stands where none is stored.
    expect_row(line_starting(words, "2024-03-04"),
               {"2024-03-04", "Ann Lee", "PSS", "H0038", "1.5", "$40.00", "$60.00", "-", "$60.00"});
    // The fee is added only in the last column: the amount stays 2 x 40 = $80.00 and the total
    // becomes 80 + 15 = $95.00.
    expect_row(line_starting(words, "2024-03-05"),
               {"2024-03-05", "Bo Chen", "PSS", "H0038", "2.0", "$40.00", "$80.00", "$15.00", "$95.00"});
    expect_row(line_starting(words, "2024-03-06"),
               {"2024-03-06", "Cy Dee", "Training", "H0038", "1.0", "$45.50", "$45.50", "-", "$45.50"});
}

TEST_F(InvoiceDocumentTest, LongCodeWrapsInsideItsColumn) {
    // The code column is 288 - 244.8 = 43.2 points wide, which leaves 31.2 for text between the
    // paddings. Breaking at the blank alone would not be enough, so the words themselves must be
    // cut.
    const std::string code = "H0038-HN-U1-U2 TELEHEALTH-EXTENDED-MODIFIER";
    LineItem item = make_item("2024-03-04", "Ann Lee", 1, 40);
    item.billing_code = code;
    const auto words = poppler::words(write(make_invoice(), make_entity(), {item}));

    // The code's lines lie between its row's top and the totals.
    const double top = line_starting(words, "2024-03-04").front().y_min - 4;
    // The totals are the next thing below the single row, so they bound the region searched.
    const double bottom = line_starting(words, "Subtotal:").front().y_min;
    std::string printed;
    for (const Word& w : words) {
        // Takes words that overlap the column at all rather than those inside it. A piece that
        // runs over an edge is thus collected and then caught by the two checks below.
        if (w.y_min > top && w.y_max < bottom && w.x_max > EDGES[3] && w.x_min < EDGES[4]) {
            EXPECT_GE(w.x_min, EDGES[3] + PAD - TOLERANCE) << w.text;
            EXPECT_LE(w.x_max, EDGES[4] - PAD + TOLERANCE) << w.text;
            printed += w.text;
        }
    }
    // The pieces were joined without blanks, so the blank is taken out of the expected code as
    // well. Equality then shows that no character was lost or repeated.
    std::string unspaced = code;
    unspaced.erase(std::remove(unspaced.begin(), unspaced.end(), ' '), unspaced.end());
    EXPECT_EQ(printed, unspaced);
    // The hours beside it stand whole at their place.
    const auto row = line_starting(words, "2024-03-04");
    const auto hours = std::find_if(row.begin(), row.end(), [](const Word& w) { return w.text == "1.0"; });
    ASSERT_NE(hours, row.end());
    // Hours are the fifth column, whose right edge is EDGES[5]: 331.2 - 6 = 325.2.
    EXPECT_NEAR(hours->x_max, EDGES[5] - PAD, TOLERANCE);
}

TEST_F(InvoiceDocumentTest, EmptyInvoicePrintsHeaderRowAloneAndStoredTotals) {
    Invoice invoice = make_invoice();
    // Without a stored status the document prints "Draft", as checked at the end.
    invoice.status.reset();
    // The three stored values deliberately do not add up, as 10 + 2.50 is not 99. With no rows to
    // sum, they must be printed as they are.
    invoice.subtotal = 10;
    invoice.out_of_area_total = 2.5;
    invoice.total_amount = 99; // as stored, not recomputed
    const auto words = poppler::words(write(invoice, make_entity(), {}));
    const auto lines = poppler::lines(words, 1);

    const auto header =
        std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.front().text == "Date"; });
    ASSERT_NE(header, lines.end());
    // Makes sure there is a line after the header row before it is read below.
    ASSERT_NE(header + 1, lines.end());
    // The totals follow the header directly, so no blank item row was drawn in between.
    EXPECT_EQ(poppler::join(*(header + 1)), "Subtotal: $10.00");
    EXPECT_EQ(poppler::join(line_starting(words, "Out")), "Out of Area Fees: $2.50");
    const auto total = line_starting(words, "TOTAL");
    EXPECT_EQ(poppler::join(total), "TOTAL AMOUNT: $99.00");
    // Columns 3 and 4 of the totals table end 6 points inside their right edges.
    EXPECT_NEAR(total[1].x_max, 72 + 5.5 * 72 - PAD, TOLERANCE);
    // The label's column ends at 72 + 396 = 468 and the value's at 72 + 468 = 540, so the texts
    // end at 462 and 534.
    EXPECT_NEAR(total[2].x_max, 72 + 6.5 * 72 - PAD, TOLERANCE);
    EXPECT_EQ(poppler::join(line_starting(words, "Status:")), "Status: Draft");
}

TEST_F(InvoiceDocumentTest, DetailsBlockHasFourRowsOrTwoPlusAddressLines) {
    // The left half of the block has four rows. The right half needs two, for "Bill To:" and the
    // payer's name, and one for each address line: five lines give 2 + 5 = 7 rows, while one line
    // fits within the four.
    struct Case {
        std::optional<std::string> address;
        size_t address_lines;
        int rows;
    };
    // Blank address lines do not count, so an address of blanks alone behaves like none. Blanks
    // around a line are dropped too, as the position check on L3 shows.
    const std::vector<Case> cases = {
        {std::nullopt, 0, 4},
        {" \n\n ", 0, 4},
        {"1 Main St", 1, 4},
        {"L1\nL2\n\n  L3  \nL4\nL5", 5, 7},
    };
    constexpr double ROW = 18.0; // 10-point text, 1.2 line spacing, 3 points above and below
    // The distance from the block's first row to the section heading when there are four rows. The
    // first case sets it and the later ones are measured against it.
    double four_row_offset = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.value_or("(none)"));
        const auto words = poppler::words(write(make_invoice(), make_entity(c.address), {}));
        const auto first = line_starting(words, "Invoice");
        // Both halves of the block share their first row, so the reader sees them as one line.
        ASSERT_EQ(poppler::join(first), "Invoice Number: VN-0042 Bill To:");
        const double top = first.front().y_min;

        // The payer's name in row 2 and one address line per following row, in column 5.
        std::vector<Word> right;
        std::copy_if(words.begin(), words.end(), std::back_inserter(right), [&](const Word& w) {
            // The right half's texts start beyond 396 points, and seven rows is the tallest block
            // among the cases.
            return w.x_min > 396 && w.y_min > top - 1 && w.y_min < top + 7 * ROW;
        });
        for (size_t k = 0; k < c.address_lines; ++k) {
            // Counting rows from 0, "Bill To:" is row 0 and the payer's name row 1, so address
            // line k stands at row k + 2.
            const double y = top + static_cast<double>(k + 2) * ROW;
            const bool found = std::any_of(right.begin(), right.end(), [&](const Word& w) {
                // 402 is the column's edge at 396 plus the 6 points of padding, so a line printed
                // with its leading blanks would miss it.
                return std::abs(w.y_min - y) < TOLERANCE && std::abs(w.x_min - 402) < TOLERANCE;
            });
            EXPECT_TRUE(found) << "address line " << k + 1;
        }
        // Rows after the fourth have empty left halves.
        for (const Word& w : words) {
            // Covers the rows from the fifth on, with half a row of slack at each end. For a block
            // of four rows both bounds are 3.5 rows, so the range is empty and nothing is checked.
            if (w.y_min > top + 3.5 * ROW && w.y_min < top + (c.rows - 0.5) * ROW) {
                EXPECT_GT(w.x_min, 396) << w.text;
            }
        }
        const double offset = line_starting(words, "Service").front().y_min - top;
        if (c.rows == 4 && four_row_offset == 0.0) {
            four_row_offset = offset;
        }
        // Each row beyond the fourth must push the heading down by 18 points: 7 rows move it by 3
        // x 18 = 54.
        EXPECT_NEAR(offset - four_row_offset, (c.rows - 4) * ROW, TOLERANCE);
    }
}

TEST_F(InvoiceDocumentTest, DetailsShowDateOfGenerationAndBillingPeriod) {
    const auto words = poppler::words(write(make_invoice(), make_entity(), {}));
    const auto lines = poppler::lines(words, 1);
    std::vector<std::string> texts;
    // Words are joined to whole lines, because the label, its value and the text in the other half
    // of the block have to be found together.
    for (const auto& line : lines) {
        texts.push_back(poppler::join(line));
    }
    // The payer's name stands in the second row of the right half, beside the invoice date. The
    // date is written out with the month's name, while the billing period keeps the form in which
    // it is stored.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Invoice Date: March 05, 2024 County Health"),
              texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Billing Period: 2024-03-03 to 2024-03-09"), texts.end());
}

// Goes through the header variants: settings that hold nothing print placeholder texts, while
// settings that could not be read, passed as nullopt, print another heading altogether.
TEST_F(InvoiceDocumentTest, CompanyHeaderFallbacks) {
    struct Case {
        const char* label;
        std::optional<Settings> settings;
        // Texts that must each be a whole printed line. This also shows that phone and email share
        // one line with a bullet between them, and that either stands alone without the bullet.
        std::vector<std::string> present;
        // Texts that must not occur in any line, not even as part of one.
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"no settings stored", Settings{}, {"Your Company Name", "Company Address"}, {"Phone:", "Email:"}},
        {"empty name",
         Settings{{"company_name", ""}, {"company_address", "1 Alder Ave"}},
         {"1 Alder Ave"},
         {"Your Company Name"}},
        {"settings unreadable",
         std::nullopt,
         {"Varnaby", "INVOICE"},
         {"Your Company Name", "Company Address"}},
        {"blank middle address line",
         Settings{{"company_name", "Acme"}, {"company_address", "North\n  \nSouth"}},
         {"Acme", "North", "South"},
         {}},
        {"phone only",
         Settings{{"company_name", "Acme"}, {"company_phone", "555-0100"}, {"company_email", ""}},
         {"Phone: 555-0100"},
         {"Email:", "\u2022"}},
        {"phone and email",
         Settings{{"company_name", "Acme"}, {"company_phone", "555-0100"}, {"company_email", "a@b.c"}},
         {"Phone: 555-0100 \u2022 Email: a@b.c"},
         {}},
        {"email only",
         Settings{{"company_name", "Acme"}, {"company_email", "a@b.c"}},
         {"Email: a@b.c"},
         {"Phone:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = write(make_invoice(), make_entity(), {}, c.settings);
        std::vector<std::string> lines;
        for (const auto& line : poppler::lines(poppler::words(out), 1)) {
            lines.push_back(poppler::join(line));
        }
        for (const std::string& text : c.present) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), text), lines.end()) << text;
        }
        for (const std::string& text : c.absent) {
            EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [&](const std::string& l) {
                // Searches within the line, which is stricter than the comparison of whole lines
                // used for the expected texts.
                return l.find(text) != std::string::npos;
            })) << text;
        }
    }
}

TEST_F(InvoiceDocumentTest, EmptyCompanyNameKeepsItsLineAndBlankAddressLinesAreSkipped) {
    // Writes a document with these settings and returns the height of the first address line. If
    // the name's line above it were dropped, this height would change.
    auto address_top = [&](const Settings& settings) {
        return line_starting(poppler::words(write(make_invoice(), make_entity(), {}, settings)), "North")
            .front()
            .y_min;
    };
    // Both calls use the same address, so the name is the one difference between the two heights.
    const double named = address_top({{"company_name", "Acme"}, {"company_address", "North\n \nSouth"}});
    EXPECT_NEAR(address_top({{"company_name", ""}, {"company_address", "North\n \nSouth"}}), named,
                TOLERANCE);

    // The last call above left its document under the default name, and that is the one read here.
    const auto words = poppler::words(path("invoice.pdf"));
    // The two lines are one line step of 12 points apart. Had the blank line between them been
    // printed, they would be 24 apart.
    EXPECT_NEAR(line_starting(words, "South").front().y_min - line_starting(words, "North").front().y_min,
                12.0, TOLERANCE);
}

TEST_F(InvoiceDocumentTest, NotesHeadingOnlyForNotesWithText) {
    struct Case {
        std::optional<std::string> notes;
        std::optional<std::string> printed;
    };
    // The second case holds only blanks, tabs and line breaks and counts as no notes. In the
    // third, runs of blanks shrink to one and the line break becomes a blank.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {" \n\t\n ", std::nullopt},
        {"  Call  before\nvisiting. ", "Call before visiting."},
    };
    for (const Case& c : cases) {
        Invoice invoice = make_invoice();
        invoice.notes = c.notes;
        const std::string text = poppler::layout_text(write(invoice, make_entity(), {}));
        // Compares two truth values, so a heading without notes fails just as notes without a
        // heading do.
        EXPECT_EQ(text.find("Notes:") != std::string::npos, c.printed.has_value());
        if (c.printed) {
            EXPECT_NE(text.find(*c.printed), std::string::npos);
        }
        // The payment terms are printed whether there are notes or not.
        EXPECT_NE(text.find("Payment Terms:"), std::string::npos);
        EXPECT_NE(text.find("Payment is due within 30 days of invoice date. Thank you for your business!"),
                  std::string::npos);
    }
}

TEST_F(InvoiceDocumentTest, BlankLinesInTheNotesBreakParagraphs) {
    Invoice invoice = make_invoice();
    // Holds two kinds of paragraph break: several empty lines, one of them with a blank and a tab,
    // and a pair of Windows line ends. Either must count as a single break.
    invoice.notes = "  Please remit to\nPO Box 5.\n\n \t\nThank   you.\r\n\r\nDo not staple.  ";
    const auto words = poppler::words(write(invoice, make_entity(), {}));
    const auto first = line_starting(words, "Please");
    const auto second = line_starting(words, "Thank");
    const auto third = line_starting(words, "Do");
    // A single line break is a blank; a blank line (even of spaces) starts a new paragraph one line lower.
    EXPECT_EQ(poppler::join(first), "Please remit to PO Box 5.");
    EXPECT_EQ(poppler::join(second), "Thank you.");
    EXPECT_EQ(poppler::join(third), "Do not staple.");
    // Stops before front() is used on a line that was not found.
    ASSERT_FALSE(first.empty() || second.empty() || third.empty());
    // 24 points are two line steps of 12: the next line and one blank line. The extra empty lines
    // in the notes add nothing.
    EXPECT_NEAR(second.front().y_min - first.front().y_min, 24.0, TOLERANCE);
    EXPECT_NEAR(third.front().y_min - second.front().y_min, 24.0, TOLERANCE);
    EXPECT_NEAR(first.front().x_min, 72.0, TOLERANCE);
    EXPECT_NEAR(third.front().x_min, 72.0, TOLERANCE);
}

// Every invoice length from 1 to 120 lines, with notes of one to seven paragraphs so that the footer meets
// page ends at many heights: the totals stay on one page with at least the last line row above them, each
// heading stands on the page of its text, and nothing is drawn below the bottom margin or above the top one.
TEST_F(InvoiceDocumentTest, PageEndsNeverCutTheTotalsOrLeaveAHeadingAlone) {
    // The page is 792 points high and its bottom margin is 18, so text must end by 774.
    constexpr double BOTTOM = 792.0 - 18.0;
    constexpr double TOP = 72.0;
    // Gives the page of the first word that equals the text as a whole. It returns 0, which is no
    // page number, when there is none, after marking the test as failed.
    const auto page_of = [](const std::vector<Word>& words, const std::string& text) {
        for (const Word& w : words) {
            if (w.text == text) {
                return w.page;
            }
        }
        ADD_FAILURE() << "no word " << text;
        return 0;
    };
    // Like page_of(), but hands out the word itself so that its height can be compared too. The
    // pointer leads into the caller's list and is valid as long as that list is.
    const auto first_word = [](const std::vector<Word>& words, const std::string& text) -> const Word* {
        for (const Word& w : words) {
            if (w.text == text) {
                return &w;
            }
        }
        ADD_FAILURE() << "no word " << text;
        return nullptr;
    };
    std::vector<LineItem> items;
    std::vector<std::string> pdfs;
    // The list of items grows by one in each round and is not cleared, so document number count
    // holds the clients C001 up to its own number.
    for (int count = 1; count <= 120; ++count) {
        char client[16];
        std::snprintf(client, sizeof client, "C%03d", count);
        items.push_back(make_item("2024-03-04", client, 1, 40, 5.0));
        Invoice invoice = make_invoice();
        // Each line is 40 plus a fee of 5. The stored totals match the rows exactly, so the
        // document has no difference to show and prints its plain three totals.
        invoice.subtotal = 40.0 * count;
        invoice.out_of_area_total = 5.0 * count;
        invoice.total_amount = 45.0 * count;
        std::string notes = "Remittance: PO Box 5, Austin.";
        // Adds 0 to 6 paragraphs to the first one, according to the remainder of count by 7.
        // Neighbouring lengths therefore also differ in the height of their footer.
        for (int p = 0; p < count % 7; ++p) {
            notes += "\n\nPlease quote the invoice number with every payment, and call the office about "
                     "any line you question before you pay the rest of the invoice.";
        }
        invoice.notes = notes;
        // Each document has its own file name, because they are read only after the last one has
        // been written.
        pdfs.push_back(write(invoice, make_entity("1 Main St\nAustin"), items, COMPANY,
                             "lines" + std::to_string(count) + ".pdf"));
    }
    // Reads the whole batch in one call. The results come in the order of the paths, so document
    // count is found at count - 1.
    const std::vector<std::vector<Word>> all_words = poppler::words_of_all(pdfs);
    ASSERT_EQ(all_words.size(), pdfs.size());
    std::set<int> page_counts;
    for (int count = 1; count <= 120; ++count) {
        SCOPED_TRACE("lines: " + std::to_string(count));
        const std::vector<Word>& words = all_words[static_cast<size_t>(count - 1)];
        ASSERT_FALSE(words.empty());
        // The words come page by page, so the page of the last word is the number of pages.
        page_counts.insert(words.back().page);
        char client[16];
        std::snprintf(client, sizeof client, "C%03d", count);

        const int totals = page_of(words, "Subtotal:");
        // "Fees:" and "AMOUNT:" stand for the second and third line of the totals. Both must be on
        // the page of the first one.
        EXPECT_EQ(page_of(words, "Fees:"), totals);
        EXPECT_EQ(page_of(words, "AMOUNT:"), totals);
        EXPECT_EQ(page_of(words, core::format_money(45.0 * count)), totals);
        // The client's number occurs on one row only, so this is the document's last item row.
        const Word* last_row = first_word(words, client);
        const Word* subtotal = first_word(words, "Subtotal:");
        ASSERT_TRUE(last_row != nullptr && subtotal != nullptr);
        EXPECT_EQ(last_row->page, totals);
        // Being on the same page is not enough: the row must also end above the totals.
        EXPECT_LT(last_row->y_max, subtotal->y_min);

        // "Remittance:" is the first word of the notes and "due" belongs to the payment sentence.
        // Each has to be on the page of its heading.
        EXPECT_EQ(page_of(words, "Notes:"), page_of(words, "Remittance:"));
        EXPECT_EQ(page_of(words, "Terms:"), page_of(words, "due"));

        for (const Word& w : words) {
            // The margins are checked for every word on every page, so text pushed outside them by
            // a page break is found wherever it happens.
            EXPECT_LE(w.y_max, BOTTOM + TOLERANCE) << w.text << " on page " << w.page;
            EXPECT_GE(w.y_min, TOP - TOLERANCE) << w.text << " on page " << w.page;
            EXPECT_GE(w.x_min, EDGES.front() - TOLERANCE) << w.text;
            EXPECT_LE(w.x_max, EDGES.back() + TOLERANCE) << w.text;
        }
    }
    // The lengths reach over several page ends.
    EXPECT_GE(page_counts.size(), 4U);
}

TEST_F(InvoiceDocumentTest, LongInvoiceContinuesOnNextPageWithoutHeaderRow) {
    std::vector<LineItem> items;
    for (int i = 1; i <= 40; ++i) {
        char client[16];
        // Padding with zeros gives each client four characters, P001 to P040, which makes them
        // easy to pick out below.
        std::snprintf(client, sizeof client, "P%03d", i);
        items.push_back(make_item("2024-03-04", client, 1, 40));
    }
    const std::string out = write(make_invoice(), make_entity(), items);
    ASSERT_EQ(poppler::info(out, "Pages"), "2");
    const auto words = poppler::words(out);

    // Every item once, in order, across both pages.
    std::vector<std::string> clients;
    for (const Word& w : words) {
        // The digit test is needed because "Peer" from the company name also has four characters
        // and starts with P. The cast avoids passing a negative value to isdigit(), which is
        // undefined.
        if (w.text.size() == 4 && w.text[0] == 'P' && std::isdigit(static_cast<unsigned char>(w.text[1]))) {
            clients.push_back(w.text);
        }
    }
    // Checked before the loop, so that the index below stays valid for both lists.
    ASSERT_EQ(clients.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(clients[i], *items[i].client_name);
    }
    // Page 2 starts at the top margin with an item row, not with a header row.
    const auto page2 = poppler::lines(words, 2);
    ASSERT_FALSE(page2.empty());
    EXPECT_EQ(page2.front().front().text, "2024-03-04");
    // The first row's text lies less than one row height, 18.8 points, below the top margin, so no
    // space is left free above it.
    EXPECT_GT(page2.front().front().y_min, 72.0);
    EXPECT_LT(page2.front().front().y_min, 72.0 + 18.8);
    for (const auto& line : page2) {
        EXPECT_NE(line.front().text, "Date");
    }
    // Page 1 is filled down to its 18-point bottom margin: a fixed number of rows, and the lowest word within
    // one row (18.8 points) and the row's padding below its text (4 points) of the margin.
    EXPECT_EQ(std::count_if(words.begin(), words.end(),
                            [&](const Word& w) {
                                // 21 of the 40 rows are on the first page, which leaves 19 for the
                                // second. A change to any height above the table can alter this
                                // number.
                                return w.page == 1 &&
                                       std::find(clients.begin(), clients.end(), w.text) != clients.end();
                            }),
              21);
    double lowest = 0.0;
    for (const Word& w : words) {
        if (w.page == 1) {
            lowest = std::max(lowest, w.y_max);
        }
    }
    EXPECT_LE(lowest, 792.0 - 18.0);
    // The lower bound is 774 - 18.8 - 4 = 751.2. If the lowest word were higher than that, another
    // row would have fitted on the page.
    EXPECT_GT(lowest, 792.0 - 18.0 - 18.8 - 4.0);
}

TEST_F(InvoiceDocumentTest, CorrectionLineCarriesRedMarkBeforeClient) {
    const std::string out = write(
        make_invoice(), make_entity(),
        {make_item("2024-03-04", "Ann Lee", 1, 40, 0, true), make_item("2024-03-05", "Bo Chen", 1, 40)});
    const auto words = poppler::words(out);
    // Twice the 72 points of an inch, so one point is two pixels in each direction.
    constexpr int DPI = 144;
    const poppler::Image page = poppler::render(out, 1, DPI);
    // Counts the red pixels between the left edge of the client column and the start of the name,
    // from 2 points above to 2 points below the name. The mark is drawn and need not be text, so
    // it is looked for in the rendered page.
    auto red_pixels_left_of_name = [&](const std::string& date) {
        const auto row = line_starting(words, date);
        // Word 0 of the row is the date, so word 1 is the client's first name.
        const Word& name = row.at(1);
        int red = 0;
        for (int y = static_cast<int>((name.y_min - 2) * DPI / 72);
             y < static_cast<int>((name.y_max + 2) * DPI / 72); ++y) {
            for (int x = static_cast<int>(EDGES[1] * DPI / 72); x < static_cast<int>(name.x_min * DPI / 72);
                 ++x) {
                const unsigned char* p = page.pixel(x, y);
                // The three bytes are red, green and blue. The condition counts as 1 or 0 when it
                // is added.
                red += p[0] > 200 && p[1] < 60 && p[2] < 60;
            }
        }
        return red;
    };
    EXPECT_GT(red_pixels_left_of_name("2024-03-04"), 20);
    // The ordinary row shows that the count comes from the mark and not from something else drawn
    // in the column.
    EXPECT_EQ(red_pixels_left_of_name("2024-03-05"), 0);
    // Mark and blank come before the name; the name itself extracts unchanged.
    EXPECT_GT(line_starting(words, "2024-03-04").at(1).x_min, EDGES[1] + PAD + 9);
    // The mark leaves no character in front of the name, so searching or copying the name still
    // works.
    EXPECT_EQ(line_starting(words, "2024-03-04").at(1).text, "Ann");
}

// Text goes one of three ways: into the standard fonts where they have the characters, into an
// embedded fallback font where they do not, and to question marks where the bytes are no printable
// text.
TEST_F(InvoiceDocumentTest, TextOutsideStandardFontsUsesFallbackBoxOrQuestionMark) {
    struct Case {
        std::string client;
        std::string extracted;
        bool embeds_fallback;
    };
    const std::vector<Case> cases = {
        {"Nguyễn Łukasz", "Nguyễn Łukasz", true},
        {"Zoë “Café” –", "Zoë “Café” –", false},
        {"A\xff\xfe"
         "B",
         "A??B", false},                                               // malformed UTF-8
        {"Ab\xe1\xbb", "Ab??", false},                                 // truncated sequence
        {"Hi \xf4\x8f\xbf\xbd", "Hi \xf4\x8f\xbf\xbd", true},          // no font has it (U+10FFFD): a box
        {std::string("Nul\0x\x01y\xc2\x85z", 10), "Nul?x?y?z", false}, // control characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extracted);
        const std::string out =
            write(make_invoice(), make_entity(), {make_item("2024-03-04", c.client, 1, 40)});
        // client_words() is needed here, as fallback glyphs differ in height from the date and may
        // be put on another line by the reader.
        EXPECT_EQ(poppler::join(client_words(poppler::words(out), "2024-03-04")), c.extracted);
        const auto fonts = poppler::fonts(out);
        // The standard fonts are not embedded, so an embedded font shows that a fallback was used.
        EXPECT_EQ(std::any_of(fonts.begin(), fonts.end(), [](const auto& f) { return f.embedded; }),
                  c.embeds_fallback);
    }
    // Fallbacks of two faces in one document: the bold company name and a regular client name.
    const std::string out = write(make_invoice(), make_entity(), {make_item("2024-03-04", "Nguyễn", 1, 40)},
                                  Settings{{"company_name", "Łódź Care"}});
    const auto words = poppler::words(out);
    EXPECT_EQ(poppler::join(line_starting(words, "Łódź")), "Łódź Care");
    EXPECT_EQ(line_starting(words, "2024-03-04").at(1).text, "Nguyễn");
    const auto fonts = poppler::fonts(out);
    // Two embedded fonts are expected: a bold one for the company name and a regular one for the
    // client.
    EXPECT_EQ(std::count_if(fonts.begin(), fonts.end(), [](const auto& f) { return f.embedded; }), 2);
}

TEST_F(InvoiceDocumentTest, DecomposedTextPrintsAsComposedText) {
    // One text for each place where names and free text enter the document, so that every one of
    // these places has to compose its text.
    struct Names {
        std::string client, other_client, payer, company, notes;
    };
    const Names composed = {"Jos\u00e9 Nu\u00f1ez", "Nguy\u1ec5n Th\u1ecb H\u1eb1ng", "Sant\u00e9 Mentale",
                            "\u00c5se Cl\u00ednica", "R\u00e9sum\u00e9 \u1ea1"};
    const Names decomposed = {"Jose\u0301 Nun\u0303ez", "Nguye\u0302\u0303n Thi\u0323 Ha\u0306\u0300ng",
                              "Sante\u0301 Mentale", "A\u030ase Cli\u0301nica", "Re\u0301sume\u0301 a\u0323"};
    // Writes the five texts and returns what a reader extracts together with the fonts used. Both
    // results are compared between the composed and the decomposed spelling.
    auto print = [&](const Names& names, const std::string& file) {
        Invoice invoice = make_invoice();
        invoice.notes = names.notes;
        BillingEntity entity = make_entity();
        entity.name = names.payer;
        const std::string out = write(invoice, entity,
                                      {make_item("2024-03-04", names.client, 1, 40),
                                       make_item("2024-03-05", names.other_client, 1, 40)},
                                      Settings{{"company_name", names.company}}, file);
        std::vector<std::string> fonts;
        for (const auto& font : poppler::fonts(out)) {
            // A partly embedded font's name starts with a tag and a plus sign, which is cut off
            // here. A name without one stays whole, since npos + 1 wraps round to 0.
            fonts.push_back(font.name.substr(font.name.find('+') + 1) + (font.embedded ? " embedded" : ""));
        }
        // Sorted, so that the order in which the fonts are listed cannot make equal sets differ.
        std::sort(fonts.begin(), fonts.end());
        return std::make_pair(poppler::layout_text(out), fonts);
    };
    const auto [nfc_text, nfc_fonts] = print(composed, "nfc.pdf");
    const auto [nfd_text, nfd_fonts] = print(decomposed, "nfd.pdf");
    // Comparing the whole extracted layout also covers line breaks and spacing, which would shift
    // if a combining mark took up width of its own.
    EXPECT_EQ(nfd_text, nfc_text);
    EXPECT_EQ(nfd_fonts, nfc_fonts);
    for (const std::string& name :
         {composed.client, composed.other_client, composed.payer, composed.company, composed.notes}) {
        // Looks for the composed spelling in the document made from decomposed input. Equality of
        // the two texts alone would also hold if both were wrong in the same way.
        EXPECT_NE(nfd_text.find(name), std::string::npos) << name;
    }
}

TEST_F(InvoiceDocumentTest, MarkWithoutComposedFormStaysOverItsLetter) {
    // "q" and "x" have no composed form with these marks: the marks print over them, adding no width.
    const std::string out =
        write(make_invoice(), make_entity(), {make_item("2024-03-04", "q\u0303x\u0331 qx", 1, 40)});
    // Word 1 has the marks and word 2 is the same letters without them.
    const auto row = line_starting(poppler::words(out), "2024-03-04");
    ASSERT_GE(row.size(), 3u);
    EXPECT_EQ(row[1].text, "q\u0303x\u0331");
    // Equal widths show that the marks add nothing to the line.
    EXPECT_NEAR(row[1].x_max - row[1].x_min, row[2].x_max - row[2].x_min, TOLERANCE);
}

TEST_F(InvoiceDocumentTest, OtherScriptsAndSymbolsUseTheirFallbackFonts) {
    struct Case {
        std::string client;
        // Part of the font's name only, as the name in the file may carry a tag in front.
        std::string font;
    };
    // Each name needs exactly one fallback font. The "Zoë" in the last one stays in the standard
    // font, and only its symbol calls for another.
    const std::vector<Case> cases = {
        {"\u738b\u5c0f\u660e", "DroidSansFallback"},       // Chinese
        {"\uae40\ubbfc\uc900", "NanumGothic"},             // Korean
        {"\u5c71\u7530\u592a\u90ce", "DroidSansFallback"}, // Japanese
        {"\u2615\u2713", "Symbola"},
        {"Zo\u00eb \U0001F600", "Symbola"}, // beyond the Basic Multilingual Plane
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        const std::string out =
            write(make_invoice(), make_entity(), {make_item("2024-03-04", c.client, 1, 40)});
        const auto words = poppler::words(out);
        const Word date = line_starting(words, "2024-03-04").front();
        // Glyphs of other fonts reach higher and lower: take the client column's words beside the date.
        std::vector<Word> client;
        std::copy_if(words.begin(), words.end(), std::back_inserter(client), [&](const Word& w) {
            return w.x_min > EDGES[1] && w.x_max < EDGES[2] && std::abs(w.y_max - date.y_max) < 3;
        });
        EXPECT_EQ(poppler::join(client), c.client);
        const auto fonts = poppler::fonts(out);
        EXPECT_TRUE(std::any_of(fonts.begin(), fonts.end(), [&](const poppler::Font& f) {
            // The font has to be embedded as well as named, since a reader cannot be expected to
            // have it.
            return f.embedded && f.name.find(c.font) != std::string::npos;
        }));
        // Only the font the text needs is embedded.
        EXPECT_EQ(
            std::count_if(fonts.begin(), fonts.end(), [](const poppler::Font& f) { return f.embedded; }), 1);
        // Only the glyphs used are embedded, not the whole font of several megabytes.
        EXPECT_LT(std::filesystem::file_size(out), 1'000'000u);
    }
}

// Readers copy and search the text of every script as it was typed (composed), and neither poppler nor
// qpdf finds anything to warn about in the fonts' maps.
TEST_F(InvoiceDocumentTest, EveryScriptRoundTripsWithoutReaderWarnings) {
    // The typed and the extracted text are kept apart because decomposed input is expected back in
    // composed form.
    struct Case {
        const char* script;
        std::string typed;
        std::string extracted;
    };
    const std::vector<Case> cases = {
        {"Latin", "Łukasz Żółć Ørsted", "Łukasz Żółć Ørsted"},
        {"Greek", "Γιώργος Παπαδόπουλος", "Γιώργος Παπαδόπουλος"},
        {"Cyrillic", "Анна Смирнова Їжак", "Анна Смирнова Їжак"},
        {"Vietnamese, decomposed", "Nguye\u0302\u0303n Thi\u0323 Ha\u0306\u0300ng", "Nguyễn Thị Hằng"},
        {"Chinese", "王小明", "王小明"},
        {"Japanese", "山田太郎 さくら", "山田太郎 さくら"},
        {"Hangul", "김민준 이서연", "김민준 이서연"},
        {"emoji", "Zoë \U0001F600\u2615 \U0001F308", "Zoë \U0001F600\u2615 \U0001F308"},
        {"all at once", "Ωμέγα Юлия 李 한 \U0001F600", "Ωμέγα Юлия 李 한 \U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Invoice invoice = make_invoice();
        // The same text goes into the notes, the payer, the client and the company name, so one
        // document shows it in several sizes and in both the bold and the regular face.
        invoice.notes = "Note: " + c.typed;
        BillingEntity entity = make_entity();
        entity.name = c.typed + " Payer";
        const std::string out = write(invoice, entity, {make_item("2024-03-04", c.typed, 1, 40)},
                                      Settings{{"company_name", c.typed + " Care"}}, "scripts.pdf");

        // The final "-" sends the text to standard output, and the result keeps it separate from
        // the error output, where the warnings would appear.
        const poppler::Result text = poppler::run_capturing({"pdftotext", "-enc", "UTF-8", out, "-"});
        EXPECT_TRUE(text.ok);
        EXPECT_EQ(text.err, "");
        // Names that wrap in their column read on across the line break.
        std::string flowing;
        // Joins the lines into running text. A line break becomes a blank unless the text so far
        // is empty or already ends in one, so a name broken after its first word reads on with a
        // single blank and empty lines add nothing.
        for (const char ch : text.out) {
            if (ch != '\n' || (!flowing.empty() && flowing.back() != ' ')) {
                flowing += ch == '\n' ? ' ' : ch;
            }
        }
        // The plain name is looked for last. The three longer texts tie it to the company, the
        // payer and the notes.
        for (const std::string& expected :
             {c.extracted + " Care", c.extracted + " Payer", "Note: " + c.extracted, c.extracted}) {
            EXPECT_NE(flowing.find(expected), std::string::npos) << expected << " not in:\n" << flowing;
        }
        // No text here contains a question mark, so one in the output would mean that a character
        // was replaced.
        EXPECT_EQ(text.out.find('?'), std::string::npos);

        // Runs a second, independent reader over the file's structure. Both its verdict and an
        // empty error output are required, so warnings fail the test too.
        const poppler::Result check = poppler::run_capturing({"qpdf", "--check", out});
        EXPECT_TRUE(check.ok) << check.out << check.err;
        EXPECT_EQ(check.err, "");
    }
}

// A character that no font has is drawn as the missing-glyph box in its own width, and still extracts as
// itself; the same character twice draws the same box.
TEST_F(InvoiceDocumentTest, UncoveredCharacterIsABoxThatExtractsAsItself) {
    // Two equal symbols without a blank make one word, and the last character stands alone. This
    // lets the width of a pair be compared with that of a single box.
    const std::string name = "Ann \U0001F7E2\U0001F7E2 \U0010FFFD";
    const std::string out = write(make_invoice(), make_entity(), {make_item("2024-03-04", name, 1, 40)});
    const poppler::Result text = poppler::run_capturing({"pdftotext", "-enc", "UTF-8", out, "-"});
    EXPECT_EQ(text.err, "");
    EXPECT_NE(text.out.find(name), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find('?'), std::string::npos);

    const auto client = client_words(poppler::words(out), "2024-03-04");
    // The name, the pair and the single character: three words in the client's cell.
    ASSERT_EQ(client.size(), 3u);
    const Word& pair = client[1];
    const Word& single = client[2];
    EXPECT_EQ(pair.text, "\U0001F7E2\U0001F7E2");
    EXPECT_EQ(single.text, "\U0010FFFD");
    // Each box has a width of its own: two of them are twice as wide as one.
    EXPECT_GT(single.x_max - single.x_min, 1.0);
    // If the second box were drawn over the first, or had no width, the pair would be narrower
    // than twice the single one.
    EXPECT_NEAR(pair.x_max - pair.x_min, 2 * (single.x_max - single.x_min), 0.1);

    // The box is drawn: dark pixels where the word stands.
    const int dpi = 144;
    // Correct text extraction does not show that something is visible, so the page is also
    // rendered and looked at.
    const poppler::Image page = poppler::render(out, 1, dpi);
    int dark = 0;
    const double scale = dpi / 72.0;
    for (int y = static_cast<int>(single.y_min * scale); y < static_cast<int>(single.y_max * scale); ++y) {
        for (int x = static_cast<int>(single.x_min * scale); x < static_cast<int>(single.x_max * scale);
             ++x) {
            // Reads the first colour byte alone, which is enough to tell dark from white.
            dark += page.pixel(x, y)[0] < 128 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 4);
}

TEST_F(InvoiceDocumentTest, LargeAmountsShrinkToStayInTheirCells) {
    // The totals table: labels in 360..468, values in 468..540.
    constexpr double VALUE_LEFT = 468.0;
    constexpr double VALUE_RIGHT = 540.0;
    // Runs from the smallest amount, which needs no shrinking, to one just below a thousand
    // million.
    for (const double amount : {0.01, 99999.99, 100000.0, 1000000.0, 123456789.12, 999999999.99}) {
        SCOPED_TRACE(amount);
        Invoice invoice = make_invoice();
        invoice.subtotal = invoice.out_of_area_total = invoice.total_amount = amount;
        // Rate, amount and fee print `amount`, the row's total twice that; the totals are the row's sums.
        LineItem item = make_item("2024-03-04", "Ann Lee", 1, amount, amount);
        const auto words = poppler::words(write(invoice, make_entity(), {item}));

        const auto row = line_starting(words, "2024-03-04");
        // Nine cells, of which the client's holds two words, make ten words. From the third cell
        // on, the word of column c is therefore at c + 1.
        ASSERT_EQ(row.size(), 10u);
        for (size_t c = 4; c < 9; ++c) {
            const Word& w = row[c + 1];
            EXPECT_GE(w.x_min, EDGES[c] - TOLERANCE) << w.text;
            EXPECT_LE(w.x_max, EDGES[c + 1] + TOLERANCE) << w.text;
            // Shrunk or not, the right edge stays at the padding.
            EXPECT_NEAR(w.x_max, EDGES[c + 1] - PAD, TOLERANCE) << w.text;
        }
        // The three totals: shrunk values stand lower in their row, so they are found by their text.
        const std::string money = core::format_money(amount);
        // Doubled in whole cents, so the expected text has no error from adding fractions of a
        // dollar.
        const std::string twice = core::format_money(core::from_cents(2 * core::to_cents(amount)));
        int totals = 0;
        for (const Word& w : words) {
            // The row prints the same amounts, so only words more than 5 points below it are
            // counted as totals. Either text is accepted, as a total can be the amount or twice
            // the amount.
            if ((w.text == money || w.text == twice) && w.y_min > row.front().y_max + 5) {
                ++totals;
                EXPECT_GE(w.x_min, VALUE_LEFT) << w.text;
                EXPECT_NEAR(w.x_max, VALUE_RIGHT - PAD, TOLERANCE) << w.text;
            }
        }
        // Makes sure that the loop really met the three values. Without the count, the position
        // checks would pass if none were found.
        EXPECT_EQ(totals, 3);
        // Compares each pair of words on the page once. Two words overlap when both their heights
        // and their widths intersect, which would happen if a large value ran into its neighbour.
        for (size_t i = 0; i < words.size(); ++i) {
            for (size_t j = i + 1; j < words.size(); ++j) {
                const Word& a = words[i];
                const Word& b = words[j];
                const bool same_band = a.y_min < b.y_max && b.y_min < a.y_max;
                EXPECT_FALSE(same_band && a.x_min < b.x_max && b.x_min < a.x_max)
                    << a.text << " overlaps " << b.text;
            }
        }
        // Small amounts keep their size: the word is as tall as the text of its row.
        if (amount < 1000) {
            // Word 6 is the rate and word 0 the date. Equal heights mean equal font size, so text
            // that fits is not made smaller.
            EXPECT_NEAR(row[6].y_max - row[6].y_min, row[0].y_max - row[0].y_min, TOLERANCE);
        }
    }
}

TEST_F(InvoiceDocumentTest, TextsBeyondTheLibraryLimitStillGiveTheDocument) {
    // Fields that do not wrap, longer than the PDF library takes in one string (cut: see the layout tests).
    Invoice invoice = make_invoice();
    invoice.status = std::string(70000, 'S');
    invoice.billing_week_start = std::string(40000, 'a') + " " + std::string(40000, 'b');
    for (int i = 0; i < 30000; ++i) {
        // Gives 90,000 bytes in all. As each character takes three, a cut at an arbitrary byte
        // could fall inside one.
        invoice.invoice_number += "\u1ec5"; // three bytes each, drawn in a fallback font
    }
    const auto words = poppler::words(write(invoice, make_entity(), {}));
    // The beginning of each long field must be there, and "Terms:" from the footer shows that the
    // document was carried through to its end.
    for (const std::string start : {"SSSS", "Period:", "Number:", "Terms:"}) {
        EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const Word& w) {
            // Tests only how the word begins, because the long texts themselves may be cut.
            return w.text.rfind(start, 0) == 0;
        })) << start;
    }
}

TEST_F(InvoiceDocumentTest, EachTextStyleHasItsFaceSizeAndColour) {
    // The look expected of one printed text. Each text in the list stands for a style, and the
    // match must be on the whole text.
    struct Style {
        std::string text;
        int size;
        bool bold;
        bool italic;
        std::string color;
    };
    const std::string black = "#000000";
    const std::string blue = "#00008b";
    const std::string green = "#006400";
    const std::vector<Style> styles = {
        {"Harbor Peer", 18, true, false, blue},      // company name
        {"1 Alder Ave", 10, false, false, black},    // address
        {"INVOICE", 24, true, false, blue},          // title
        {"Invoice Number:", 10, true, false, black}, // detail label
        {"VN-0042", 10, false, false, black},        // detail value
        {"Bill To:", 10, true, false, black},        // payer label
        {"County Health", 10, false, false, black},  // payer
        {"Service Details", 14, true, false, blue},  // section heading
        {"Out of Area", 10, true, false, "#f5f5f5"}, // table header
        {"Ann Lee", 9, false, false, black},         // table body
        {"Subtotal:", 12, true, false, black},       // totals label
        {"$60.00", 12, false, false, black},         // totals value
        {"TOTAL AMOUNT:", 14, true, false, green},   // total label
        {"$61.00", 14, true, false, green},          // total value
        {"Notes:", 12, true, true, black},           // footer heading
        {"Call first.", 10, false, false, black},    // notes
        {"Payment Terms:", 12, true, true, black},   // footer heading
    };
    Invoice invoice = make_invoice();
    // The stored values equal the sums of the rows written below: 40 + 20 = 60, and 61 with the
    // fee of 1.
    invoice.subtotal = 60;
    invoice.total_amount = 61;
    invoice.notes = "Call first.";
    // Rows of $40.00 and $20.00 + $1.00: the totals' texts appear nowhere in the table.
    const auto texts = poppler::styled_texts(
        write(invoice, make_entity(),
              {make_item("2024-03-04", "Ann Lee", 1, 40), make_item("2024-03-05", "Bo Chen", 1, 20, 1)}));
    for (const Style& style : styles) {
        const auto found = std::find_if(texts.begin(), texts.end(),
                                        [&](const poppler::StyledText& t) { return t.text == style.text; });
        // Stops at a text that was not found, since the checks after it read through the iterator.
        ASSERT_NE(found, texts.end()) << style.text;
        EXPECT_EQ(found->size, style.size) << style.text;
        EXPECT_EQ(found->bold, style.bold) << style.text;
        EXPECT_EQ(found->italic, style.italic) << style.text;
        EXPECT_EQ(found->color, style.color) << style.text;
    }
    // The header that stands in for unreadable settings.
    const auto fallback = poppler::styled_texts(write(invoice, make_entity(), {}, std::nullopt));
    const auto varnaby = std::find_if(fallback.begin(), fallback.end(),
                                      [](const poppler::StyledText& t) { return t.text == "Varnaby"; });
    ASSERT_NE(varnaby, fallback.end());
    EXPECT_EQ(varnaby->size, 18);
    EXPECT_TRUE(varnaby->bold);
    EXPECT_FALSE(varnaby->italic);
    // The heading has the size and weight of a company name but is black, where a stored name is
    // blue.
    EXPECT_EQ(varnaby->color, black);
}

TEST_F(InvoiceDocumentTest, RandomBytesAndHugeTextsStillGiveAReadableDocument) {
    // The fixed seed makes the generator give the same bytes in each run, so a failure can be
    // repeated.
    std::mt19937 random(20240305);
    // Gives bytes over the full range from 0 to 255, so the text contains zero bytes, control
    // characters and malformed UTF-8.
    auto garbage = [&](size_t length) {
        std::string text(length, '\0');
        for (char& c : text) {
            c = static_cast<char>(random() % 256);
            // Turns each capital W into a small one, which leaves the payer's name as the only
            // source of the letters counted at the end.
            c = c == 'W' ? 'w' : c;
        }
        return text;
    };
    Invoice invoice = make_invoice();
    invoice.notes = garbage(10000);
    invoice.status = garbage(200);
    BillingEntity entity = make_entity(garbage(2000));
    // Without a blank in it, the name offers no place for an ordinary line break.
    entity.name = std::string(10000, 'W'); // one word far wider than its cell
    std::vector<LineItem> items;
    for (int i = 0; i < 5; ++i) {
        // Client texts of 10,000 bytes in a narrow column make single rows taller than a page, so
        // rows must be able to continue on the next one.
        items.push_back(make_item(garbage(12), garbage(10000), 1, 40));
        items.back().billing_code = garbage(300);
    }
    const Settings settings = {{"company_name", garbage(500)},
                               {"company_address", garbage(3000)},
                               {"company_phone", garbage(100)},
                               {"company_email", garbage(100)}};

    const std::string out = write(invoice, entity, items, settings);
    // The amount of text has to spread over more than five pages. Fewer would mean that some of it
    // was dropped.
    EXPECT_GT(std::stoi(poppler::info(out, "Pages")), 5);
    const std::string text = poppler::layout_text(out);
    // The payment terms come last, so finding them shows that the document was finished.
    EXPECT_NE(text.find("Payment Terms:"), std::string::npos);
    // The long word is cut into lines of W and nothing of it is lost (the random bytes hold no W).
    EXPECT_EQ(std::count(text.begin(), text.end(), 'W'), 10000);
}

TEST_F(InvoiceDocumentTest, WriteReplacesFilesAndPlantedLinksWithoutFollowing) {
    const std::string victim = path("victim.txt");
    std::ofstream(victim) << "keep me";
    const std::string out = path("invoice.pdf");
    // The output path now is a link to another file. Opening it for writing in the usual way would
    // overwrite that file.
    ASSERT_EQ(symlink(victim.c_str(), out.c_str()), 0);

    write(make_invoice(), make_entity(), {});
    struct stat info {};
    // lstat() looks at the path itself. stat() would follow a link and report the regular file
    // behind it, so the check could not fail.
    ASSERT_EQ(lstat(out.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The file the link pointed to keeps its content: the link was replaced, not written through.
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_EQ(read_file(out).rfind("%PDF-", 0), 0u);

    // An existing file is replaced whole, and no temporary file stays behind.
    std::ofstream(out, std::ios::trunc) << "old";
    write(make_invoice(), make_entity(), {});
    EXPECT_EQ(read_file(out).rfind("%PDF-", 0), 0u);
    // Two entries may remain, victim.txt and invoice.pdf. A temporary file left behind would be a
    // third.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 2);
}

TEST_F(InvoiceDocumentTest, UnwritablePathFailsWithoutLeavingAFile) {
    std::filesystem::create_directory(path("folder"));
    // Three ways to fail: a parent folder that does not exist, a path that is itself a folder, and
    // the same with a slash at its end.
    for (const std::string& target : {path("missing/invoice.pdf"), path("folder"), path("folder/")}) {
        SCOPED_TRACE(target);
        try {
            pdf::write_invoice_pdf(make_invoice(), make_entity(), {}, COMPANY, DAY, target);
            ADD_FAILURE() << "no failure";
        } catch (const StoreError& error) {
            // All three must end in the same kind of error with the same message, which a caller
            // can show.
            EXPECT_NE(std::string(error.what()).find("Failed to write PDF file"), std::string::npos);
        }
    }
    // The writer must not create the parent folder by itself.
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
    // Only "folder" may be left, so no partly written file stays beside it; the next check makes
    // sure that none was put inside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 1);
    EXPECT_TRUE(std::filesystem::is_empty(path("folder")));
}

} // namespace

// The table of money cases as a reader sees the document: every row's amount and total, and the totals
// below them, which are the sums of those rows in whole cents.
TEST_F(InvoiceDocumentTest, PrintedRowsAddUpToThePrintedTotals) {
    for (const auto& c : money_cases::cases()) {
        SCOPED_TRACE(c.name);
        std::vector<LineItem> items;
        for (const auto& line : c.lines) {
            // Hours, rate and fee come from the shared table, and make_item() rounds each line's
            // amount as it is built.
            items.push_back(make_item("2024-03-04", "Ann Lee", line.hours, line.rate, line.fee));
        }
        Invoice invoice = make_invoice();
        // Stored totals of an invoice saved before amounts were rounded: the document prints its rows' sums.
        invoice.subtotal = 1e6;
        const std::string text = poppler::layout_text(write(invoice, make_entity(), items));
        // Summed as whole cents, so that adding many rows brings in no error.
        int64_t amounts = 0;
        int64_t row_totals = 0;
        int rows = 0;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            // Both texts are needed to pick out an item row; other lines of the page do not hold
            // the two together.
            if (line.find("2024-03-04") == std::string::npos || line.find("Ann Lee") == std::string::npos) {
                continue;
            }
            // The row's last cells: Rate, Amount, Out of Area, Total.
            std::istringstream cells(line);
            std::vector<std::string> words;
            for (std::string w; cells >> w;) {
                // Split at blanks, so the money cells are counted from the end, where the number
                // of words in the client's name does not matter.
                words.push_back(w);
            }
            ASSERT_GE(words.size(), 4U) << line;
            const auto cents = [](const std::string& money) {
                // Starts after the dollar sign and rounds to the nearest cent. Cutting off instead
                // could lose a cent, since a value such as 8.33 times 100 may come out slightly
                // below 833.
                return std::llround(std::stod(money.substr(money.find('$') + 1)) * 100);
            };
            // From the end the cells are Total, Out of Area and Amount, so the amount is the third
            // last.
            amounts += cents(words[words.size() - 3]);
            row_totals += cents(words.back());
            ++rows;
        }
        // Catches rows that were not recognised, which would otherwise only show as a wrong sum.
        EXPECT_EQ(rows, static_cast<int>(c.lines.size()));
        const auto money = [](double dollars) {
            return core::format_money(dollars);
        };
        // Compared as printed text, so both sides go through the same formatting and no fractions
        // of a cent matter.
        EXPECT_EQ(money(core::from_cents(amounts)), money(c.subtotal));
        EXPECT_EQ(money(core::from_cents(row_totals)), money(c.total));
        // The totals stand on the last page.
        const auto words = poppler::words(path("invoice.pdf"));
        // Long cases run over several pages, so the page is taken from the words and not assumed
        // to be the first.
        const int last_page = std::max_element(words.begin(), words.end(), [](const Word& a, const Word& b) {
                                  return a.page < b.page;
                              })->page;
        EXPECT_EQ(poppler::join(line_starting(words, "Subtotal:", last_page)),
                  "Subtotal: " + money(c.subtotal));
        EXPECT_EQ(poppler::join(line_starting(words, "Out", last_page)),
                  "Out of Area Fees: " + money(c.fees));
        EXPECT_EQ(poppler::join(line_starting(words, "TOTAL", last_page)), "TOTAL AMOUNT: " + money(c.total));
    }
}

TEST_F(InvoiceDocumentTest, HoursPrintQuarterHoursAndPaymentTermsFollowThePayer) {
    // A bare number is read as days. Terms that are absent or not understood give 30 days, as the
    // settings used here name no default of their own.
    const struct {
        std::optional<std::string> terms;
        std::string sentence;
    } cases[] = {
        {"Net 15", "Payment is due within 15 days of invoice date."},
        {"45", "Payment is due within 45 days of invoice date."},
        {std::nullopt, "Payment is due within 30 days of invoice date."},
        {"on receipt", "Payment is due within 30 days of invoice date."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terms.value_or("none"));
        BillingEntity entity = make_entity();
        entity.payment_terms = c.terms;
        const std::string text = poppler::layout_text(write(make_invoice(), entity, {}));
        EXPECT_NE(text.find(c.sentence), std::string::npos) << text;
    }
    // Quarter hours and hundredths are printed in full, while amounts are rounded per line: 0.25 x
    // 33.33 = 8.3325 gives $8.33, and 1.05 x 16.67 = 17.5035 gives $17.50.
    const auto words = poppler::words(write(
        make_invoice(), make_entity(),
        {make_item("2024-03-04", "Ann Lee", 0.25, 33.33), make_item("2024-03-05", "Bo Chen", 1.05, 16.67)}));
    expect_row(line_starting(words, "2024-03-04"),
               {"2024-03-04", "Ann Lee", "PSS", "H0038", "0.25", "$33.33", "$8.33", "-", "$8.33"});
    expect_row(line_starting(words, "2024-03-05"),
               {"2024-03-05", "Bo Chen", "PSS", "H0038", "1.05", "$16.67", "$17.50", "-", "$17.50"});
}

// The document prints the terms every due date follows: the payer's, or the practice's default where the
// payer has none or they cannot be read; receipt terms read as due on receipt.
TEST_F(InvoiceDocumentTest, PaymentTermsSentenceFollowsTheTermsInForce) {
    // The payer's terms are tried first, then the practice's, and 30 days apply when neither can
    // be read. Net 0 is a valid term and reads as due on receipt; it does not fall through to the
    // practice's Net 45.
    const struct {
        std::optional<std::string> payer;
        std::string practice;
        std::string sentence;
    } cases[] = {
        {"Net 15", "Net 45", "Payment is due within 15 days of invoice date."},
        {"Net 0", "Net 45", "Payment is due on receipt. Thank you for your business!"},
        {"Upon Receipt", "Net 45", "Payment is due on receipt. Thank you for your business!"},
        {std::nullopt, "Net 45", "Payment is due within 45 days of invoice date."},
        {"", "Due on receipt", "Payment is due on receipt. Thank you for your business!"},
        {"soon", "Net 10", "Payment is due within 10 days of invoice date."},
        {"soon", "later", "Payment is due within 30 days of invoice date."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payer.value_or("none") + " / " + c.practice);
        BillingEntity entity = make_entity();
        entity.payment_terms = c.payer;
        // Works on a copy, as COMPANY is shared by the other tests and must stay without default
        // terms.
        Settings settings = COMPANY;
        settings["default_payment_terms"] = c.practice;
        const std::string text = poppler::layout_text(write(make_invoice(), entity, {}, settings));
        EXPECT_NE(text.find(c.sentence), std::string::npos) << text;
    }
}

// An invoice stored before amounts were rounded per line prints the total it was issued with, and what its
// rows miss of it on a "Rounding:" row, so that the page adds up and agrees with the books.
TEST_F(InvoiceDocumentTest, OlderInvoicePrintsItsStoredTotalWithARoundingRow) {
    // Each row rounds 48.334 to $48.33, so the three rows add up to $144.99. A stored 145.02
    // leaves 0.03 to explain, a stored 144.98 leaves -0.01, and a stored 144.99 leaves nothing, so
    // no extra row is printed.
    const struct {
        std::optional<double> stored;
        std::string rounding; // empty: no rounding row
        std::string total;
    } cases[] = {
        {145.02, "Rounding: $0.03", "TOTAL AMOUNT: $145.02"},
        {144.98, "Rounding: $-0.01", "TOTAL AMOUNT: $144.98"},
        {144.99, "", "TOTAL AMOUNT: $144.99"},
        {std::nullopt, "", "TOTAL AMOUNT: $144.99"}, // not yet stored: the rows' sum
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        Invoice invoice = make_invoice();
        // The stored subtotal differs from the rows as well, yet the printed subtotal is the rows'
        // sum; only the grand total keeps the stored value.
        invoice.subtotal = c.stored;
        invoice.total_amount = c.stored;
        const std::vector<LineItem> items(3, make_item("2024-03-04", "Ann Lee", 1.0, 48.334));
        const auto words = poppler::words(write(invoice, make_entity(), items));
        EXPECT_EQ(poppler::join(line_starting(words, "Subtotal:")), "Subtotal: $144.99");
        EXPECT_EQ(poppler::join(line_starting(words, "TOTAL")), c.total);
        const auto lines = poppler::lines(words, 1);
        const auto rounding = std::find_if(lines.begin(), lines.end(),
                                           [](const auto& l) { return l.front().text == "Rounding:"; });
        // The row must be absent when there is no difference. A row showing zero would fail here.
        if (c.rounding.empty()) {
            EXPECT_EQ(rounding, lines.end());
        } else {
            ASSERT_NE(rounding, lines.end());
            EXPECT_EQ(poppler::join(*rounding), c.rounding);
        }
    }
}

// The document's "Invoice Date" and its file name's date are the local day the invoice was made, whatever
// day the document is written on.
TEST_F(InvoiceDocumentTest, InvoiceDateIsTheLocalDayOfTheStamp) {
    // Stamps are in UTC and the offset is in seconds. With -5 hours, 01:30 on July 1 becomes 20:30
    // on June 30, so both the date and the file name move back a day; with offset 0 the day stays
    // as stamped.
    const struct {
        long long offset;
        std::string stamp;
        std::string date;
        std::string file;
    } cases[] = {
        {-5 * 3600, "2025-07-01 01:30:00", "June 30, 2025", "Invoice_VN-0042_06302025.pdf"},
        {-10 * 3600, "2026-12-15 06:00:00", "December 14, 2026", "Invoice_VN-0042_12142026.pdf"},
        {0, "2026-12-15 06:00:00", "December 15, 2026", "Invoice_VN-0042_12152026.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        // Replaces the machine's time zone with a fixed offset, so the result does not depend on
        // where the test runs. The offset is copied into the function, which outlives this
        // statement.
        core::set_zone_override([offset = c.offset](long long) { return offset; });
        Invoice invoice = make_invoice();
        invoice.created_at = c.stamp;
        // The name comes from the same stamp that the document prints, so the two dates can be
        // compared for one invoice.
        const std::string name = core::invoice_pdf_file_name(invoice.invoice_number, invoice.created_at);
        EXPECT_EQ(name, c.file);
        // This test goes through the generator instead of write(), which would hand over the fixed
        // DAY. Here the printed date has to come from the invoice's own stamp.
        InvoicePDFGenerator generator(nullptr, path("tmp"));
        const std::string out = generator.generate_invoice_pdf(invoice, make_entity(), {}, path(name));
        // Hands over an empty function as soon as the document is written, so that the fixed
        // offset does not carry over into later tests.
        core::set_zone_override({});
        const auto words = poppler::words(out);
        std::vector<std::string> texts;
        for (const auto& line : poppler::lines(words, 1)) {
            texts.push_back(poppler::join(line));
        }
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Invoice Date: " + c.date + " County Health"),
                  texts.end());
    }
}
