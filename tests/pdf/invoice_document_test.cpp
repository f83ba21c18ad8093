#include "core/errors.h"
#include "pdf/invoice_document.h"
#include "pdf_test_support.h"
#include "poppler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Settings = std::map<std::string, std::string>;
using poppler::Word;

// Column edges of the line items table: 7.3 inches centred on the 6.5-inch text column.
constexpr std::array<double, 10> EDGES = {43.2,  100.8, 187.2, 244.8, 288.0,
                                          331.2, 381.6, 439.2, 511.2, 568.8};
constexpr double PAD = 6.0;
constexpr double TOLERANCE = 0.05;

const core::Date DAY{2024, 3, 5};

Invoice make_invoice() {
    Invoice invoice;
    invoice.invoice_number = "VN-0042";
    invoice.billing_week_start = "2024-03-03";
    invoice.billing_week_end = "2024-03-09";
    invoice.status = "Sent";
    return invoice;
}

BillingEntity make_entity(std::optional<std::string> address = std::nullopt) {
    BillingEntity entity;
    entity.name = "County Health";
    entity.address = std::move(address);
    return entity;
}

LineItem make_item(const std::string& date, const std::string& client, double hours, double rate,
                   std::optional<double> fee = std::nullopt, bool correction = false) {
    LineItem item;
    item.service_date = date;
    item.client_name = client;
    item.billing_code = "H0038";
    item.hours = hours;
    item.rate = rate;
    item.line_total = hours * rate;
    item.out_of_area_fee = fee;
    item.is_correction = correction ? 1 : 0;
    return item;
}

const Settings COMPANY = {{"company_name", "Harbor Peer"}, {"company_address", "1 Alder Ave\nPortland"}};

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// The first line whose first word is `first`.
std::vector<Word> line_starting(const std::vector<Word>& words, const std::string& first, int page = 1) {
    for (auto& line : poppler::lines(words, page)) {
        if (line.front().text == first) {
            return line;
        }
    }
    ADD_FAILURE() << "no line starting with " << first;
    return {};
}

// Checks each cell's text and its place against the column edges and padding: columns 1 to 4 start at
// the left padding, columns 5 to 9 end at the right padding.
void expect_row(const std::vector<Word>& line, const std::array<std::string, 9>& cells) {
    for (size_t c = 0; c < cells.size(); ++c) {
        std::vector<Word> in_cell;
        std::copy_if(line.begin(), line.end(), std::back_inserter(in_cell),
                     [&](const Word& w) { return w.x_min >= EDGES[c] && w.x_max <= EDGES[c + 1]; });
        ASSERT_FALSE(in_cell.empty()) << "column " << c + 1 << " empty, expected " << cells[c];
        EXPECT_EQ(poppler::join(in_cell), cells[c]) << "column " << c + 1;
        if (c < 4) {
            EXPECT_NEAR(in_cell.front().x_min, EDGES[c] + PAD, TOLERANCE) << cells[c];
        } else {
            EXPECT_NEAR(in_cell.back().x_max, EDGES[c + 1] - PAD, TOLERANCE) << cells[c];
        }
    }
}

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

    const auto fonts = poppler::fonts(out);
    ASSERT_FALSE(fonts.empty());
    for (const auto& font : fonts) {
        EXPECT_TRUE(font.name == "Helvetica" || font.name == "Helvetica-Bold" ||
                    font.name == "Helvetica-BoldOblique")
            << font.name;
        EXPECT_FALSE(font.embedded) << font.name;
    }
    EXPECT_EQ(poppler::info(out, "Page size").rfind("612 x 792 pts", 0), 0u);
    EXPECT_EQ(poppler::info(out, "Pages"), "1");

    const auto words = poppler::words(out);
    EXPECT_NEAR(line_starting(words, "Harbor").front().x_min, 72.0, TOLERANCE);
    const auto title = line_starting(words, "INVOICE");
    EXPECT_NEAR((title.front().x_min + title.front().x_max) / 2, 306.0, TOLERANCE);
}

TEST_F(InvoiceDocumentTest, LineItemsTableSpansItsColumnsWithTheAmounts) {
    LineItem training = make_item("2024-03-06", "Cy Dee", 1, 45.5, 0);
    training.service_provided = "Training";
    LineItem blank = make_item("2024-03-05", "Bo Chen", 2, 40, 15);
    blank.service_provided = "";
    const std::string out =
        write(make_invoice(), make_entity(), {make_item("2024-03-04", "Ann Lee", 1.5, 40), blank, training});
    const auto words = poppler::words(out);

    expect_row(line_starting(words, "Date"),
               {"Date", "Client", "Service", "Code", "Hours", "Rate", "Amount", "Out of Area", "Total"});
    // No fee: "-" and the line total alone; a fee is added to the line total. The stored service kind is
    // printed; "PSS" stands where none is stored.
    expect_row(line_starting(words, "2024-03-04"),
               {"2024-03-04", "Ann Lee", "PSS", "H0038", "1.5", "$40.00", "$60.00", "-", "$60.00"});
    expect_row(line_starting(words, "2024-03-05"),
               {"2024-03-05", "Bo Chen", "PSS", "H0038", "2.0", "$40.00", "$80.00", "$15.00", "$95.00"});
    expect_row(line_starting(words, "2024-03-06"),
               {"2024-03-06", "Cy Dee", "Training", "H0038", "1.0", "$45.50", "$45.50", "-", "$45.50"});
}

TEST_F(InvoiceDocumentTest, EmptyInvoicePrintsHeaderRowAloneAndStoredTotals) {
    Invoice invoice = make_invoice();
    invoice.status.reset();
    invoice.subtotal = 10;
    invoice.out_of_area_total = 2.5;
    invoice.total_amount = 99; // as stored, not recomputed
    const auto words = poppler::words(write(invoice, make_entity(), {}));
    const auto lines = poppler::lines(words, 1);

    const auto header =
        std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.front().text == "Date"; });
    ASSERT_NE(header, lines.end());
    ASSERT_NE(header + 1, lines.end());
    EXPECT_EQ(poppler::join(*(header + 1)), "Subtotal: $10.00");
    EXPECT_EQ(poppler::join(line_starting(words, "Out")), "Out of Area Fees: $2.50");
    const auto total = line_starting(words, "TOTAL");
    EXPECT_EQ(poppler::join(total), "TOTAL AMOUNT: $99.00");
    // Columns 3 and 4 of the totals table end 6 points inside their right edges.
    EXPECT_NEAR(total[1].x_max, 72 + 5.5 * 72 - PAD, TOLERANCE);
    EXPECT_NEAR(total[2].x_max, 72 + 6.5 * 72 - PAD, TOLERANCE);
    EXPECT_EQ(poppler::join(line_starting(words, "Status:")), "Status: Draft");
}

TEST_F(InvoiceDocumentTest, DetailsBlockHasFourRowsOrTwoPlusAddressLines) {
    struct Case {
        std::optional<std::string> address;
        size_t address_lines;
        int rows;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 0, 4},
        {" \n\n ", 0, 4},
        {"1 Main St", 1, 4},
        {"L1\nL2\n\n  L3  \nL4\nL5", 5, 7},
    };
    constexpr double ROW = 18.0; // 10-point text, 1.2 line spacing, 3 points above and below
    double four_row_offset = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.value_or("(none)"));
        const auto words = poppler::words(write(make_invoice(), make_entity(c.address), {}));
        const auto first = line_starting(words, "Invoice");
        ASSERT_EQ(poppler::join(first), "Invoice Number: VN-0042 Bill To:");
        const double top = first.front().y_min;

        // The payer's name in row 2 and one address line per following row, in column 5.
        std::vector<Word> right;
        std::copy_if(words.begin(), words.end(), std::back_inserter(right), [&](const Word& w) {
            return w.x_min > 396 && w.y_min > top - 1 && w.y_min < top + 7 * ROW;
        });
        for (size_t k = 0; k < c.address_lines; ++k) {
            const double y = top + static_cast<double>(k + 2) * ROW;
            const bool found = std::any_of(right.begin(), right.end(), [&](const Word& w) {
                return std::abs(w.y_min - y) < TOLERANCE && std::abs(w.x_min - 402) < TOLERANCE;
            });
            EXPECT_TRUE(found) << "address line " << k + 1;
        }
        // Rows after the fourth have empty left halves.
        for (const Word& w : words) {
            if (w.y_min > top + 3.5 * ROW && w.y_min < top + (c.rows - 0.5) * ROW) {
                EXPECT_GT(w.x_min, 396) << w.text;
            }
        }
        const double offset = line_starting(words, "Service").front().y_min - top;
        if (c.rows == 4 && four_row_offset == 0.0) {
            four_row_offset = offset;
        }
        EXPECT_NEAR(offset - four_row_offset, (c.rows - 4) * ROW, TOLERANCE);
    }
}

TEST_F(InvoiceDocumentTest, DetailsShowDateOfGenerationAndBillingPeriod) {
    const auto words = poppler::words(write(make_invoice(), make_entity(), {}));
    const auto lines = poppler::lines(words, 1);
    std::vector<std::string> texts;
    for (const auto& line : lines) {
        texts.push_back(poppler::join(line));
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Invoice Date: March 05, 2024 County Health"),
              texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Billing Period: 2024-03-03 to 2024-03-09"), texts.end());
}

TEST_F(InvoiceDocumentTest, CompanyHeaderFallbacks) {
    struct Case {
        const char* label;
        std::optional<Settings> settings;
        std::vector<std::string> present;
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
                return l.find(text) != std::string::npos;
            })) << text;
        }
    }
}

TEST_F(InvoiceDocumentTest, EmptyCompanyNameKeepsItsLineAndBlankAddressLinesAreSkipped) {
    auto address_top = [&](const Settings& settings) {
        return line_starting(poppler::words(write(make_invoice(), make_entity(), {}, settings)), "North")
            .front()
            .y_min;
    };
    const double named = address_top({{"company_name", "Acme"}, {"company_address", "North\n \nSouth"}});
    EXPECT_NEAR(address_top({{"company_name", ""}, {"company_address", "North\n \nSouth"}}), named,
                TOLERANCE);

    const auto words = poppler::words(path("invoice.pdf"));
    EXPECT_NEAR(line_starting(words, "South").front().y_min - line_starting(words, "North").front().y_min,
                12.0, TOLERANCE);
}

TEST_F(InvoiceDocumentTest, NotesHeadingOnlyForNotesWithText) {
    struct Case {
        std::optional<std::string> notes;
        std::optional<std::string> printed;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {" \n\t\n ", std::nullopt},
        {"  Call  before\n\nvisiting. ", "Call before visiting."},
    };
    for (const Case& c : cases) {
        Invoice invoice = make_invoice();
        invoice.notes = c.notes;
        const std::string text = poppler::layout_text(write(invoice, make_entity(), {}));
        EXPECT_EQ(text.find("Notes:") != std::string::npos, c.printed.has_value());
        if (c.printed) {
            EXPECT_NE(text.find(*c.printed), std::string::npos);
        }
        EXPECT_NE(text.find("Payment Terms:"), std::string::npos);
        EXPECT_NE(text.find("Payment is due within 30 days of invoice date. Thank you for your business!"),
                  std::string::npos);
    }
}

TEST_F(InvoiceDocumentTest, LongInvoiceContinuesOnNextPageWithoutHeaderRow) {
    std::vector<LineItem> items;
    for (int i = 1; i <= 40; ++i) {
        char client[16];
        std::snprintf(client, sizeof client, "P%03d", i);
        items.push_back(make_item("2024-03-04", client, 1, 40));
    }
    const std::string out = write(make_invoice(), make_entity(), items);
    ASSERT_EQ(poppler::info(out, "Pages"), "2");
    const auto words = poppler::words(out);

    // Every item once, in order, across both pages.
    std::vector<std::string> clients;
    for (const Word& w : words) {
        if (w.text.size() == 4 && w.text[0] == 'P' && std::isdigit(static_cast<unsigned char>(w.text[1]))) {
            clients.push_back(w.text);
        }
    }
    ASSERT_EQ(clients.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(clients[i], *items[i].client_name);
    }
    // Page 2 starts at the top margin with an item row, not with a header row.
    const auto page2 = poppler::lines(words, 2);
    ASSERT_FALSE(page2.empty());
    EXPECT_EQ(page2.front().front().text, "2024-03-04");
    EXPECT_GT(page2.front().front().y_min, 72.0);
    EXPECT_LT(page2.front().front().y_min, 72.0 + 18.8);
    for (const auto& line : page2) {
        EXPECT_NE(line.front().text, "Date");
    }
    // Nothing reaches into the bottom margin of page 1.
    for (const Word& w : words) {
        EXPECT_LE(w.y_max, 792.0 - 18.0) << w.text;
    }
}

TEST_F(InvoiceDocumentTest, CorrectionLineCarriesRedMarkBeforeClient) {
    const std::string out = write(
        make_invoice(), make_entity(),
        {make_item("2024-03-04", "Ann Lee", 1, 40, 0, true), make_item("2024-03-05", "Bo Chen", 1, 40)});
    const auto words = poppler::words(out);
    constexpr int DPI = 144;
    const poppler::Image page = poppler::render(out, 1, DPI);
    auto red_pixels_left_of_name = [&](const std::string& date) {
        const auto row = line_starting(words, date);
        const Word& name = row.at(1);
        int red = 0;
        for (int y = static_cast<int>((name.y_min - 2) * DPI / 72);
             y < static_cast<int>((name.y_max + 2) * DPI / 72); ++y) {
            for (int x = static_cast<int>(EDGES[1] * DPI / 72); x < static_cast<int>(name.x_min * DPI / 72);
                 ++x) {
                const unsigned char* p = page.pixel(x, y);
                red += p[0] > 200 && p[1] < 60 && p[2] < 60;
            }
        }
        return red;
    };
    EXPECT_GT(red_pixels_left_of_name("2024-03-04"), 20);
    EXPECT_EQ(red_pixels_left_of_name("2024-03-05"), 0);
    // Mark and blank come before the name; the name itself extracts unchanged.
    EXPECT_GT(line_starting(words, "2024-03-04").at(1).x_min, EDGES[1] + PAD + 9);
    EXPECT_EQ(line_starting(words, "2024-03-04").at(1).text, "Ann");
}

TEST_F(InvoiceDocumentTest, TextOutsideStandardFontsUsesFallbackOrQuestionMark) {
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
        {"Hi \xf0\x9f\x98\x80", "Hi ?", false},                        // no font has it
        {std::string("Nul\0x\x01y\xc2\x85z", 10), "Nul?x?y?z", false}, // control characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extracted);
        const std::string out =
            write(make_invoice(), make_entity(), {make_item("2024-03-04", c.client, 1, 40)});
        const auto row = line_starting(poppler::words(out), "2024-03-04");
        std::vector<Word> client;
        std::copy_if(row.begin(), row.end(), std::back_inserter(client),
                     [](const Word& w) { return w.x_min > EDGES[1] && w.x_max < EDGES[2]; });
        EXPECT_EQ(poppler::join(client), c.extracted);
        const auto fonts = poppler::fonts(out);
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
    EXPECT_EQ(std::count_if(fonts.begin(), fonts.end(), [](const auto& f) { return f.embedded; }), 2);
}

TEST_F(InvoiceDocumentTest, RandomBytesAndHugeTextsStillGiveAReadableDocument) {
    std::mt19937 random(20240305);
    auto garbage = [&](size_t length) {
        std::string text(length, '\0');
        for (char& c : text) {
            c = static_cast<char>(random() % 256);
            c = c == 'W' ? 'w' : c;
        }
        return text;
    };
    Invoice invoice = make_invoice();
    invoice.notes = garbage(10000);
    invoice.status = garbage(200);
    BillingEntity entity = make_entity(garbage(2000));
    entity.name = std::string(10000, 'W'); // one word far wider than its cell
    std::vector<LineItem> items;
    for (int i = 0; i < 5; ++i) {
        items.push_back(make_item(garbage(12), garbage(10000), 1, 40));
        items.back().billing_code = garbage(300);
    }
    const Settings settings = {{"company_name", garbage(500)},
                               {"company_address", garbage(3000)},
                               {"company_phone", garbage(100)},
                               {"company_email", garbage(100)}};

    const std::string out = write(invoice, entity, items, settings);
    EXPECT_GT(std::stoi(poppler::info(out, "Pages")), 5);
    const std::string text = poppler::layout_text(out);
    EXPECT_NE(text.find("Payment Terms:"), std::string::npos);
    // The long word is cut into lines of W and nothing of it is lost (the random bytes hold no W).
    EXPECT_EQ(std::count(text.begin(), text.end(), 'W'), 10000);
}

TEST_F(InvoiceDocumentTest, WriteReplacesFilesAndPlantedLinksWithoutFollowing) {
    const std::string victim = path("victim.txt");
    std::ofstream(victim) << "keep me";
    const std::string out = path("invoice.pdf");
    ASSERT_EQ(symlink(victim.c_str(), out.c_str()), 0);

    write(make_invoice(), make_entity(), {});
    struct stat info {};
    ASSERT_EQ(lstat(out.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_EQ(read_file(out).rfind("%PDF-", 0), 0u);

    // An existing file is replaced whole, and no temporary file stays behind.
    std::ofstream(out, std::ios::trunc) << "old";
    write(make_invoice(), make_entity(), {});
    EXPECT_EQ(read_file(out).rfind("%PDF-", 0), 0u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 2);
}

TEST_F(InvoiceDocumentTest, UnwritablePathFailsWithoutLeavingAFile) {
    std::filesystem::create_directory(path("folder"));
    for (const std::string& target : {path("missing/invoice.pdf"), path("folder"), path("folder/")}) {
        SCOPED_TRACE(target);
        try {
            pdf::write_invoice_pdf(make_invoice(), make_entity(), {}, COMPANY, DAY, target);
            ADD_FAILURE() << "no failure";
        } catch (const StoreError& error) {
            EXPECT_NE(std::string(error.what()).find("Failed to write PDF file"), std::string::npos);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 1);
    EXPECT_TRUE(std::filesystem::is_empty(path("folder")));
}

} // namespace
