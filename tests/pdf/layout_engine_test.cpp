/*
 * Checks PDF text layout from UTF-8 decoding and line wrapping up to finished pages. The font
 * tests call the wrapping code directly on a font set tied to a bare libharu document and compare
 * widths and line breaks, so they draw nothing. The page tests build a document from paragraphs,
 * spacers and tables, write it to the test's temporary folder and read every word back with its
 * box through pdftotext. Their expected positions follow from the page and text style constants
 * below, so a change to either shifts the numbers in the assertions.
 */
#include "pdf/document.h"
#include "pdf/paragraph.h"
#include "pdf/spacer.h"
#include "pdf/table.h"
#include "pdf/text_wrapper.h"
#include "pdf/truetype_coverage.h"
#include "pdf/utf8.h"
#include "pdf/wide_truetype.h"
#include "pdf_test_support.h"
#include "poppler.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <hpdf.h>
#include <limits>
#include <map>
#include <sstream>

namespace {

using poppler::Word;

// Slack in points for coordinates that have been printed as decimal text by pdftotext and parsed
// again.
constexpr double TOLERANCE = 0.05;
// Letter with one-inch margins: the text column runs from 72 to 540.
const pdf::PageLayout PAGE{612, 792, 72, 72, 72, 72};
// The 12 is the distance in points from one line to the next, and the page tests add it up by
// hand. The zeros at the end leave no extra space around a paragraph, so consecutive ones keep the
// same 12 points between their lines.
const pdf::ParagraphStyle BODY{pdf::FontFace::Helvetica, 10, 12, pdf::BLACK, pdf::Align::Left, 0, 0};

// Reads the bytes unchanged, hence binary mode. A file that cannot be opened gives an empty string
// rather than an error, so the caller has to check that it got a font.
std::string read_font(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class LayoutEngineTest : public TempDirTest {
protected:
    // Draws the document and returns its words in the order pdftotext prints them. A second call
    // in the same test overwrites doc.pdf.
    std::vector<Word> render(pdf::Document& document) {
        const std::string out = path("doc.pdf");
        // The stream is a temporary, so it is flushed and closed at the end of this statement.
        // pdftotext would otherwise read a file that may still be incomplete.
        std::ofstream(out, std::ios::binary) << document.render();
        return poppler::words(out);
    }
};

// Each byte that cannot be decoded becomes its own U+FFFD, and decoding resumes at the next byte.
// So the three bytes of a surrogate give three marks, while in "\xe1(" only the first byte is lost
// and the bracket survives.
TEST(Utf8Test, DecodesAndReplacesEachMalformedByte) {
    // A hex escape takes all the hex digits that follow it, so "a\x80" and "b" are separate
    // literals: written together, the b would become part of the escape. As a worked valid case,
    // c5 81 gives (0x05 << 6) + 0x01 = 0x141.
    const std::vector<std::pair<std::string, std::u32string>> cases = {
        {"plain", U"plain"},
        {"\xc5\x81\xe1\xbb\x85\xf0\x9f\x94\xb4", U"\u0141\u1ec5\U0001F534"},
        {"a\x80"
         "b",
         U"a\uFFFD"
         "b"},                                             // stray continuation byte
        {"\xc0\xaf", U"\uFFFD\uFFFD"},                     // overlong "/"
        {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},           // surrogate
        {"\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"x\xe1\xbb", U"x\uFFFD\uFFFD"},                   // truncated at the end
        {"\xe1(", U"\uFFFD("},                             // truncated before ASCII
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(pdf::decode_utf8(input), expected);
    }
}

// A document's fonts, for measuring without drawing.
class FontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without an error handler libharu calls nothing back on failure, so the result itself is
        // tested before the font set is built on it.
        m_doc = HPDF_New(nullptr, nullptr);
        ASSERT_NE(m_doc, nullptr);
        m_fonts = std::make_unique<pdf::FontSet>(m_doc);
    }
    void TearDown() override {
        // The font set was built on the document, so it goes before the document is freed.
        m_fonts.reset();
        HPDF_Free(m_doc);
    }

    HPDF_Doc m_doc = nullptr;
    std::unique_ptr<pdf::FontSet> m_fonts;
};

// Sweeps many column widths, because an error in the sum may show only where a word just fits or
// just fails to. The narrow columns also force cuts inside words: a Helvetica M is 0.833 of the
// font size wide, so MMMM at 14 points needs about 46.6 points and cannot stay whole in 30.
TEST_F(FontsTest, NoWrappedLineIsWiderThanItsColumn) {
    const std::vector<std::string> texts = {
        "Payment is due within 30 days of invoice date. Thank you for your business!",
        "Maria Jos\u00e9 Garc\u00eda-Fern\u00e1ndez de la Cruz",
        "Nguy\u1ec5n Th\u1ecb H\u1eb1ng, \u0141ukasz \u017b\u00f3\u0142kiewski and W. W. Williams",
        "1 Alder Ave, Suite 200, Portland OR 97201 \u2022 555-0100 \u2022 billing@harbor-peer.org",
        "i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i",
        "MMMM WWWW MMMM WWWW mmmm wwww",
    };
    for (const pdf::FontFace face :
         {pdf::FontFace::Helvetica, pdf::FontFace::HelveticaBold, pdf::FontFace::HelveticaBoldOblique}) {
        for (const double size : {9.0, 10.0, 14.0}) {
            for (double width = 30; width <= 300; width += 3.7) {
                for (const std::string& text : texts) {
                    const auto lines = pdf::wrap_text(*m_fonts, text, face, size, width);
                    ASSERT_FALSE(lines.empty());
                    for (size_t i = 0; i < lines.size(); ++i) {
                        // The tiny allowance covers floating-point rounding only; it is far below
                        // anything visible.
                        EXPECT_LE(lines[i].width(size), width + 1e-9)
                            << text << " at " << size << " pt in " << width << " pt, line " << i;
                    }
                }
            }
        }
    }
}

// Plain ASCII words are measured whole; the lines must break exactly where measuring character by
// character breaks them (a word wider than the column is cut between characters).
TEST_F(FontsTest, AsciiWordsBreakWhereCharacterByCharacterMeasuringDoes) {
    const std::vector<std::string> texts = {
        "Payment is due within 30 days of invoice date. Thank you for your business!",
        "Supercalifragilisticexpialidocious and Pneumonoultramicroscopic words, cut",
        "a bb ccc dddd eeeee ffffff ggggggg hhhhhhhh iiiiiiiii WWWWWWWWWW",
        "   leading, trailing and  double  blanks   ",
    };
    for (const pdf::FontFace face : {pdf::FontFace::Helvetica, pdf::FontFace::HelveticaBold}) {
        const double size = 9.0;
        const double space = m_fonts->space_units(face);
        for (double width = 12; width <= 250; width += 7.3) {
            for (const std::string& text : texts) {
                // Character widths are counted in thousandths of the font size, so the column is
                // converted once instead of each width. At 9 points, a column of 12 points holds
                // 12 * 1000 / 9 = 1333.3 units.
                const double max_units = width * 1000.0 / size;
                // From here to the end of the word loop a plain reference wrapper builds the
                // expected lines, adding up one character at a time.
                std::vector<std::string> expected;
                std::string line;
                double units = 0;
                // Text and width are reset together; a width left over from the finished line
                // would make the next one break too early.
                const auto end_line = [&] {
                    expected.push_back(line);
                    line.clear();
                    units = 0;
                };
                std::istringstream words(text);
                std::string word;
                // Extraction skips any run of blanks, so leading, trailing and double blanks leave
                // no trace in the expected lines.
                while (words >> word) {
                    double word_units = 0;
                    for (const char c : word) {
                        word_units += m_fonts->units(std::u32string(1, static_cast<char32_t>(c)), face);
                    }
                    // A word wider than the whole column starts on a line of its own and is cut
                    // between characters. Its last piece stays open in `line`, so the next word
                    // may still join it.
                    if (word_units > max_units + 1e-6) {
                        if (!line.empty()) {
                            end_line();
                        }
                        for (const char c : word) {
                            const int u = m_fonts->units(std::u32string(1, static_cast<char32_t>(c)), face);
                            // An empty line accepts any character, even one wider than the column,
                            // so no empty line is produced. With 1333.3 units, a second W of 944
                            // units brings the sum to 1888, and each W gets its own line.
                            if (!line.empty() && units + u > max_units + 1e-6) {
                                end_line();
                            }
                            line += c;
                            units += u;
                        }
                        continue;
                    }
                    // The blank counts only when the word joins the line. At a break it is
                    // dropped, so it appears neither at the end of one line nor at the start of
                    // the next.
                    if (!line.empty() && units + space + word_units > max_units + 1e-6) {
                        end_line();
                    }
                    if (!line.empty()) {
                        line += ' ';
                        units += space;
                    }
                    line += word;
                    units += word_units;
                }
                if (!line.empty()) {
                    end_line();
                }
                std::vector<std::string> got;
                for (const pdf::ShapedText& shaped : pdf::wrap_text(*m_fonts, text, face, size, width)) {
                    // A shaped line may consist of several runs, so their bytes are joined first.
                    // For ASCII they can be compared directly with the source text.
                    std::string bytes;
                    for (const pdf::TextRun& run : shaped.runs()) {
                        bytes += run.bytes;
                    }
                    got.push_back(bytes);
                }
                EXPECT_EQ(got, expected) << text << " in " << width << " pt";
            }
        }
    }
}

// The infinite width rules out ordinary wrapping, so the length limit alone can shorten the text,
// and exactly one line must come back.
TEST_F(FontsTest, LineBeyondTheLibraryLimitEndsWithAnEllipsis) {
    std::string accented;
    std::string mixed = "Ann ";
    std::string words;
    for (int i = 0; i < 30000; ++i) {
        accented += "\u1ec5";
        mixed += "\u738b";
        words += "Sam ";
    }
    // The inputs cover one long word, one repeated accented letter, Latin followed by Chinese
    // characters, and many short words with blanks to cut at.
    for (const std::string& text : {std::string(70000, 'S'), accented, mixed, words}) {
        const auto lines = pdf::wrap_text(*m_fonts, text, pdf::FontFace::Helvetica, 10,
                                          std::numeric_limits<double>::infinity());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_LE(lines[0].bytes(), size_t{HPDF_LIMIT_MAX_STRING_LEN});
        // The lower bound catches a cut that is far too early, which the upper bound alone would
        // let pass.
        EXPECT_GT(lines[0].bytes(), size_t{60000});
        EXPECT_EQ(lines[0].runs().back().bytes.back(), '\x85'); // the ellipsis of Windows-1252
    }
}

// Characters up to U+FFFF keep their own code, while those above are moved into the private use
// range U+E000 to U+F8FF, which fits in 16 bits. The test needs the font installed at the path
// given here.
TEST(WideTrueTypeTest, CharactersBeyondThePlaneGetPrivateCodesTheNewMapDraws) {
    const pdf::WideTrueType font(read_font("/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"));
    ASSERT_FALSE(font.empty());
    // Parses the font data that the wide font hands out, so the check below asks whether its
    // character map really covers the codes returned, not just whether codes were assigned.
    const pdf::TrueTypeCoverage rewritten(font.font_data());
    for (const char32_t cp : {U'\u2615', U'\u2713', U'\U0001F600', U'\U0001F4A9'}) {
        const auto code = font.code(cp);
        ASSERT_TRUE(code.has_value()) << static_cast<unsigned>(cp);
        if (cp > 0xFFFF) {
            EXPECT_GE(*code, 0xE000);
            EXPECT_LE(*code, 0xF8FF);
        } else {
            EXPECT_EQ(*code, cp);
        }
        EXPECT_TRUE(rewritten.covers(*code)) << static_cast<unsigned>(cp);
    }
    // Two characters sharing one private code would be drawn with the same glyph.
    EXPECT_NE(font.code(U'\U0001F600'), font.code(U'\U0001F4A9'));
    // A character the font does not have must give no code, so that the caller can tell it apart
    // from one that can be drawn.
    EXPECT_FALSE(font.code(U'\u738b').has_value());
    // Data that is no font, or a font cut short, covers nothing.
    EXPECT_TRUE(pdf::WideTrueType("not a font").empty());
    EXPECT_TRUE(pdf::TrueTypeCoverage("not a font").empty());
    EXPECT_TRUE(pdf::WideTrueType(
                    read_font("/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf").substr(0, 5000))
                    .empty());
}

TEST_F(LayoutEngineTest, ParagraphWrapsToColumnAndCollapsesWhiteSpace) {
    std::string text;
    std::string collapsed;
    for (int i = 0; i < 80; ++i) {
        const std::string word = fmt::format("word{}", i);
        // Mixes line breaks, tabs and double blanks between the words; each such run must come out
        // as a single blank.
        text += word + (i % 3 == 0 ? " \n\t " : "  ");
        collapsed += (collapsed.empty() ? "" : " ") + word;
    }
    pdf::Document document(PAGE);
    document.add(std::make_unique<pdf::Paragraph>(text, BODY));
    pdf::ParagraphStyle right = BODY;
    right.align = pdf::Align::Right;
    document.add(std::make_unique<pdf::Paragraph>("flush right", right));
    const auto words = render(document);

    const auto lines = poppler::lines(words, 1);
    ASSERT_GT(lines.size(), 3u);
    std::string joined;
    // The last line on the page is the right-aligned paragraph, so the loop stops before it and it
    // is checked separately by its right edge.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_NEAR(lines[i].front().x_min, 72.0, TOLERANCE);
        EXPECT_LE(lines[i].back().x_max, 540.0 + TOLERANCE);
        // Filled greedily: the next line's first word would not have fitted.
        if (i + 2 < lines.size()) {
            const Word& next = lines[i + 1].front();
            // 2.78 is the width of a blank in Helvetica at 10 points (278 thousandths). The last
            // line of the first paragraph is exempt, since what follows it belongs to another
            // paragraph.
            EXPECT_GT(lines[i].back().x_max + 2.78 + (next.x_max - next.x_min), 540.0);
        }
        // This also covers the step to the right-aligned paragraph, which works because neither
        // style adds space.
        EXPECT_NEAR(lines[i + 1].front().y_min - lines[i].front().y_min, 12.0, TOLERANCE);
        joined += joined.empty() ? "" : " ";
        joined += poppler::join(lines[i]);
    }
    EXPECT_EQ(joined, collapsed);
    EXPECT_NEAR(lines.back().back().x_max, 540.0, TOLERANCE);
}

// The column is 792 - 72 - 72 = 648 points high. The first line and the spacer take 12 + 640 =
// 652, so "second" lands at the top of page 2 without its 40 points. "third" follows on the same
// page and keeps them, which puts it 12 + 40 = 52 points lower.
TEST_F(LayoutEngineTest, SpaceBeforeIsDroppedAtTopOfPageAndFlowContinues) {
    pdf::Document document(PAGE);
    pdf::ParagraphStyle spaced = BODY;
    spaced.space_before = 40;
    document.add(std::make_unique<pdf::Paragraph>("first", BODY));
    document.add(std::make_unique<pdf::Spacer>(640));
    document.add(std::make_unique<pdf::Paragraph>("second", spaced));
    document.add(std::make_unique<pdf::Paragraph>("third", spaced));
    const auto words = render(document);

    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[1].page, 2);
    EXPECT_NEAR(words[1].y_min, words[0].y_min, TOLERANCE);
    EXPECT_NEAR(words[2].y_min - words[1].y_min, 12.0 + 40.0, TOLERANCE);
}

// The table is wider than the text column, so it reaches into both margins evenly. The middle of
// the column is (72 + 540) / 2 = 306, and half of 600 points to the left of it gives the left edge
// at 6.
TEST_F(LayoutEngineTest, WideTableIsCentredAndSplitsBetweenRows) {
    auto table = std::make_unique<pdf::Table>(std::vector<double>{300, 300});
    pdf::CellStyle style;
    style.pad_top = style.pad_bottom = 4;
    for (int r = 0; r < 40; ++r) {
        table->add_row({{fmt::format("L{}", r), style}, {fmt::format("R{}", r), style}});
    }
    table->set_grid({1, pdf::BLACK});
    pdf::Document document(PAGE);
    document.add(std::make_unique<pdf::Paragraph>("above", BODY));
    document.add(std::move(table));
    const auto words = render(document);

    // 600 points centred on the column: from 6 to 606.
    std::map<int, int> rows_per_page;
    for (const Word& w : words) {
        if (w.text[0] == 'L') {
            // The second 6 is the distance from the cell's edge to its text; the right column
            // starts at 6 + 300 = 306 and has the same inset.
            EXPECT_NEAR(w.x_min, 6.0 + 6.0, TOLERANCE);
            ++rows_per_page[w.page];
        } else if (w.text[0] == 'R') {
            EXPECT_NEAR(w.x_min, 306.0 + 6.0, TOLERANCE);
        }
    }
    // Rows of 20 points: 31 fit below the first line (12 points) of a 648-point column.
    EXPECT_EQ(rows_per_page[1], 31);
    // Page 1 has (648 - 12) / 20 = 31.8 rows of room, and a row that fits on a page is not cut, so
    // 31 stay there and 40 - 31 = 9 move on.
    EXPECT_EQ(rows_per_page[2], 9);
    // Rows are numbered from 0, so the 32nd row, the first on page 2, is L31.
    EXPECT_EQ(poppler::lines(words, 2).front().front().text, "L31");
}

TEST_F(LayoutEngineTest, RowTallerThanAPageIsCutBetweenLines) {
    std::string long_text;
    for (int i = 0; i < 1500; ++i) {
        long_text += fmt::format("w{}", i) + " ";
    }
    auto table = std::make_unique<pdf::Table>(std::vector<double>{100, 200});
    // One cell is short and the other runs over several pages, so the row has to continue after
    // its first cell is finished.
    table->add_row({{"short", {}}, {long_text, {}}});
    table->add_row({{"after", {}}, {"end", {}}});
    pdf::Document document(PAGE);
    document.add(std::move(table));
    const auto words = render(document);

    // More than two pages means the row was cut at least twice, so a continued piece was itself
    // cut again.
    EXPECT_GT(document.page_count(), 2);
    int expected = 0;
    for (const Word& w : words) {
        // Each piece must stay between the margins: the text area runs from 72 down to 792 - 72 =
        // 720.
        EXPECT_GE(w.y_min, 72.0 - TOLERANCE) << w.text;
        EXPECT_LE(w.y_max, 720.0 + TOLERANCE) << w.text;
        if (w.text[0] == 'w') {
            // Only the long cell has words starting with w. Checking them against a running number
            // shows that no word is lost, repeated or moved where the row is cut.
            EXPECT_EQ(w.text, fmt::format("w{}", expected));
            ++expected;
        }
    }
    EXPECT_EQ(expected, 1500);
    // The row after the long one must follow its last piece, not overlap it or vanish.
    EXPECT_EQ(words.back().text, "end");
}

} // namespace
