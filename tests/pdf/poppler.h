#pragma once

#include <string>
#include <vector>

// Reads PDFs as a reader sees them, through the poppler command-line tools.
namespace poppler {

// A word as pdftotext -bbox places it: page from 1; coordinates in points from the page's top-left
// corner (y grows downwards).
struct Word {
    int page = 0;
    double x_min = 0.0;
    double y_min = 0.0;
    double x_max = 0.0;
    double y_max = 0.0;
    std::string text;
};

// A font as pdffonts lists it.
struct Font {
    std::string name;
    std::string type;
    bool embedded = false;
};

// A run of text in one font as pdftohtml reports it: size in whole points, the face's weight and slant
// (from the font's name), colour as "#rrggbb".
struct StyledText {
    int page = 0;
    std::string text;
    int size = 0;
    bool bold = false;
    bool italic = false;
    std::string color;
};

// An RGB image of one page.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* pixel(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
};

// Runs a program with an argument list (no shell) and gives its standard output; throws
// std::runtime_error when it cannot start or exits with a failure.
std::string run(const std::vector<std::string>& args);

// A program's standard output and standard error apart, and whether it exited with status 0.
struct Result {
    std::string out;
    std::string err;
    bool ok = false;
};
// Runs a program with an argument list (no shell); throws std::runtime_error only when it cannot start.
Result run_capturing(const std::vector<std::string>& args);

std::vector<Word> words(const std::string& pdf);
// The words of many PDFs, read by as many pdftotext runs at once (the runs mostly wait to start, so one
// after another they cost many times as much).
std::vector<std::vector<Word>> words_of_all(const std::vector<std::string>& pdfs);
// The words of one page in reading order, grouped into lines (words whose bottoms lie within 1 pt).
std::vector<std::vector<Word>> lines(const std::vector<Word>& words, int page);
std::string layout_text(const std::string& pdf);
std::vector<Font> fonts(const std::string& pdf);
std::vector<StyledText> styled_texts(const std::string& pdf);
// A value of pdfinfo, e.g. info(pdf, "Pages") == "1".
std::string info(const std::string& pdf, const std::string& key);
// Page `page` rendered at `dpi`.
Image render(const std::string& pdf, int page, int dpi);

// Words joined by blanks.
std::string join(const std::vector<Word>& words);

} // namespace poppler
