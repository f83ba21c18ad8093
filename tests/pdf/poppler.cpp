/*
 * Runs the Poppler command-line tools on a PDF and turns their output into words, lines, styled
 * texts, fonts and pixels that tests can compare. start() launches a tool with its output on a
 * pipe, and finish() drains that pipe and collects the exit status; run() does both in a row,
 * while words_of_all() starts several tools before finishing them. The parsing functions then read
 * the collected text line by line. A tool that fails ends in a std::runtime_error, except in
 * run_capturing(), which reports the failure in its result.
 */
#include "poppler.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace poppler {

namespace {

// Whoever holds this owns both the process and the read end of its pipe until finish() closes the
// one and waits for the other.
struct Started {
    pid_t pid = -1;
    int fd = -1;
};

// Starts a program with its standard output on a pipe and its errors dropped.
Started start(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        // Standard output now refers to the pipe through its own descriptor, so the original two
        // are no longer needed in the child.
        close(out[0]);
        close(out[1]);
        // execvp wants a null-terminated array of mutable pointers. They point into args, which
        // stays alive in the child until the program is replaced.
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stream buffers copied
        // from the parent, which would otherwise run or be written twice; 127 is the shell's code
        // for a command that cannot be run.
        _exit(127);
    }
    // The parent must give up its write end, or the read in finish() would never see the end of
    // the output. Closing it here also keeps programs started later from inheriting it.
    close(out[1]);
    return Started{pid, out[0]};
}

// Reads what a started program writes until it ends; throws when it failed.
std::string finish(const Started& started, const std::string& program) {
    std::string output;
    char buffer[65536];
    ssize_t n = 0;
    // The pipe is emptied before waiting. A program that writes more than the pipe holds blocks
    // until someone reads, so waiting first could hang both sides.
    while ((n = read(started.fd, buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(n));
    }
    close(started.fd);
    int status = 0;
    waitpid(started.pid, &status, 0);
    // A program ended by a signal has no exit code, so it is treated as a failure as well.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("command failed: " + program);
    }
    return output;
}

} // namespace

// Blocks until the program has ended. The first argument is both the program to run and the name
// used in the error, so args must not be empty.
std::string run(const std::vector<std::string>& args) {
    return finish(start(args), args.front());
}

// Unlike run(), a program that starts and then fails is a normal result here: ok is false and both
// streams are returned.
Result run_capturing(const std::vector<std::string>& args) {
    // Standard error goes to a file, so that neither stream can fill its pipe while the other is read.
    char err_path[] = "/tmp/varnaby-stderr-XXXXXX";
    const int err_fd = mkstemp(err_path);
    if (err_fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    // The name goes at once, but the file lives on through the open descriptor and disappears with
    // the last one, so no later path has to delete it.
    unlink(err_path);
    int out[2];
    if (pipe(out) != 0) {
        close(err_fd);
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    Result result;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        result.out.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // 127 is what the child returns when execvp fails, so this case throws instead of passing for
    // an ordinary failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        close(err_fd);
        throw std::runtime_error("cannot start: " + args.front());
    }
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Parent and child share one file offset, which stands behind the last byte the program wrote.
    // Without the rewind the read below would find nothing.
    lseek(err_fd, 0, SEEK_SET);
    while ((n = read(err_fd, buffer, sizeof buffer)) > 0) {
        result.err.append(buffer, static_cast<size_t>(n));
    }
    close(err_fd);
    return result;
}

namespace {

// The ampersand entity comes last in the table so that text is decoded only once: "&amp;lt;"
// becomes "&lt;" and stays so, whereas the reverse order would turn it into "<".
std::string unescape(std::string text) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities) {
        size_t at = 0;
        while ((at = text.find(entity, at)) != std::string::npos) {
            text.replace(at, std::char_traits<char>::length(entity), plain);
            // Continues behind the inserted character, so a new ampersand is not combined with
            // what follows: "&amp;amp;" gives "&amp;".
            at += std::char_traits<char>::length(plain);
        }
    }
    return text;
}

// The number in attribute `name="..."` of `line`.
double attribute(const std::string& line, const std::string& name) {
    // The leading blank keeps the name from matching the tail of a longer attribute name.
    const size_t at = line.find(" " + name + "=\"");
    if (at == std::string::npos) {
        throw std::runtime_error("no " + name + " in: " + line);
    }
    // The 3 stands for the blank, the equals sign and the opening quote. stod stops by itself at
    // the closing quote.
    return std::stod(line.substr(at + name.size() + 3));
}

} // namespace

namespace {

// Expects a word's opening tag, text and closing tag on one line, as pdftotext -bbox prints them.
// Pages are counted from their tags, so the first is 1 and a page without words still counts.
std::vector<Word> parse_words(const std::string& html) {
    std::vector<Word> result;
    int page = 0;
    std::istringstream stream(html);
    std::string line;
    while (std::getline(stream, line)) {
        if (line.find("<page ") != std::string::npos) {
            ++page;
            continue;
        }
        const size_t open = line.find("<word ");
        // If there is no word tag, this search starts at npos and also fails, so the three results
        // can be tested together.
        const size_t text = line.find('>', open);
        const size_t close = line.rfind("</word>");
        if (open == std::string::npos || text == std::string::npos || close == std::string::npos) {
            continue;
        }
        result.push_back(Word{page, attribute(line, "xMin"), attribute(line, "yMin"), attribute(line, "xMax"),
                              attribute(line, "yMax"), unescape(line.substr(text + 1, close - text - 1))});
    }
    return result;
}

} // namespace

std::vector<Word> words(const std::string& pdf) {
    return parse_words(run({"pdftotext", "-bbox", pdf, "-"}));
}

std::vector<std::vector<Word>> words_of_all(const std::vector<std::string>& pdfs) {
    // In batches, so that the open pipes and processes stay few.
    constexpr size_t BATCH = 16;
    std::vector<std::vector<Word>> result;
    for (size_t first = 0; first < pdfs.size(); first += BATCH) {
        std::vector<Started> started;
        for (size_t i = first; i < std::min(pdfs.size(), first + BATCH); ++i) {
            started.push_back(start({"pdftotext", "-bbox", pdfs[i], "-"}));
        }
        // Finishing in the order of starting keeps the results in the order of the input files,
        // whichever program ends first. With 40 files the batches are 16, 16 and 8.
        for (const Started& s : started) {
            result.push_back(parse_words(finish(s, "pdftotext")));
        }
    }
    return result;
}

std::vector<std::vector<Word>> lines(const std::vector<Word>& all, int page) {
    std::vector<Word> on_page;
    std::copy_if(all.begin(), all.end(), std::back_inserter(on_page),
                 [&](const Word& w) { return w.page == page; });
    // Grouped by the bottom of the box, which follows the baseline more closely than the top when faces
    // of different ascent share a line.
    std::sort(on_page.begin(), on_page.end(), [](const Word& a, const Word& b) { return a.y_max < b.y_max; });
    std::vector<std::vector<Word>> result;
    for (const Word& word : on_page) {
        // Compares with the first word of the line, not the previous one, so small differences
        // cannot add up. Bottoms at 100.0, 100.8 and 101.5 give two lines, since the third is 1.5
        // below the first.
        if (result.empty() || word.y_max - result.back().front().y_max > 1.0) {
            result.emplace_back();
        }
        result.back().push_back(word);
    }
    for (auto& line : result) {
        // Sorting by height left the words of a line in no useful horizontal order.
        std::sort(line.begin(), line.end(), [](const Word& a, const Word& b) { return a.x_min < b.x_min; });
    }
    return result;
}

std::string layout_text(const std::string& pdf) {
    // -layout keeps text that stands side by side on the page side by side in the output, and the
    // final "-" sends it to standard output.
    return run({"pdftotext", "-layout", pdf, "-"});
}

std::vector<StyledText> styled_texts(const std::string& pdf) {
    struct FontStyle {
        int size = 0;
        std::string color;
    };
    // Zoom 1 keeps the sizes as they are in the document instead of enlarging them by the tool's
    // default factor; -i leaves out images.
    std::istringstream stream(run({"pdftohtml", "-xml", "-i", "-q", "-stdout", "-zoom", "1", pdf}));
    std::map<int, FontStyle> font_styles;
    std::vector<StyledText> result;
    int page = 0;
    std::string line;
    // Returns the attribute's text up to the closing quote. It does not check for a missing
    // attribute, so the caller must know that it is there.
    auto quoted = [](const std::string& text, const std::string& name) {
        const size_t at = text.find(" " + name + "=\"") + name.size() + 3;
        return text.substr(at, text.find('"', at) - at);
    };
    while (std::getline(stream, line)) {
        if (line.rfind("<page ", 0) == 0) {
            page = static_cast<int>(attribute(line, "number"));
        } else if (line.find("<fontspec ") != std::string::npos) {
            // Texts name their font by id only, so each font's size and colour is remembered until
            // a text refers to it.
            font_styles[static_cast<int>(attribute(line, "id"))] =
                FontStyle{static_cast<int>(attribute(line, "size")), quoted(line, "color")};
        } else if (line.rfind("<text ", 0) == 0) {
            // A text whose font has not been declared before it makes at() throw, rather than
            // quietly getting size 0.
            const FontStyle& style = font_styles.at(static_cast<int>(attribute(line, "font")));
            std::string inner = line.substr(line.find('>') + 1);
            inner = inner.substr(0, inner.rfind("</text>"));
            StyledText text{page, "", style.size, false, false, style.color};
            // One tag anywhere is enough to set the flag, so a text that is only partly bold
            // counts as bold. The tags themselves are removed from the text.
            for (const auto& [tag, flag] : {std::pair{"b", &text.bold}, std::pair{"i", &text.italic}}) {
                const std::string open = std::string("<") + tag + ">";
                const std::string close = std::string("</") + tag + ">";
                for (size_t at; (at = inner.find(open)) != std::string::npos;) {
                    *flag = true;
                    inner.erase(at, open.size());
                }
                for (size_t at; (at = inner.find(close)) != std::string::npos;) {
                    inner.erase(at, close.size());
                }
            }
            // Entities are decoded after the tags are removed, so a literal "<b>" in the document,
            // which arrives escaped, is kept as text.
            text.text = unescape(inner);
            result.push_back(std::move(text));
        }
    }
    return result;
}

std::vector<Font> fonts(const std::string& pdf) {
    std::istringstream stream(run({"pdffonts", pdf}));
    std::string line;
    // The first two lines are the column headings and the dashes below them.
    std::getline(stream, line);
    std::getline(stream, line);
    std::vector<Font> result;
    while (std::getline(stream, line)) {
        // name, type (one or more words), encoding, then emb sub uni and the object id.
        std::istringstream fields(line);
        std::vector<std::string> parts;
        std::string part;
        while (fields >> part) {
            parts.push_back(part);
        }
        if (parts.size() < 7) {
            continue;
        }
        // The type may have several words, so the fields are counted from the end: emb, sub, uni
        // and the two numbers of the object id are the last five. In "F CID TrueType Identity-H
        // yes yes yes 12 0" there are nine parts, emb is at index 4, and the type is made of parts
        // 1 and 2.
        const size_t emb = parts.size() - 5;
        std::string type;
        for (size_t i = 1; i + 1 < emb; ++i) {
            type += (type.empty() ? "" : " ") + parts[i];
        }
        result.push_back(Font{parts[0], type, parts[emb] == "yes"});
    }
    return result;
}

// The key must stand at the start of the line and be followed by a colon. A missing key and an
// empty value both give an empty string.
std::string info(const std::string& pdf, const std::string& key) {
    std::istringstream stream(run({"pdfinfo", pdf}));
    std::string line;
    while (std::getline(stream, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            const size_t value = line.find_first_not_of(' ', key.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return {};
}

Image render(const std::string& pdf, int page, int dpi) {
    const std::string p = std::to_string(page);
    // The same first and last page limits the output to a single picture.
    const std::string ppm = run({"pdftoppm", "-r", std::to_string(dpi), "-f", p, "-l", p, pdf});
    // Binary PPM: "P6", width, height, maximum value, one white-space byte, then the pixels.
    std::istringstream header(ppm);
    std::string magic;
    Image image;
    int maximum = 0;
    header >> magic >> image.width >> image.height >> maximum;
    // Reading the maximum stops right at the one white-space byte, so exactly one is skipped.
    // Skipping all white space could swallow pixels, whose bytes can have the same values.
    const auto start = static_cast<size_t>(header.tellg()) + 1;
    // Each pixel takes three bytes, one per colour at a maximum of 255. The size check makes sure
    // that the picture is complete before it is copied.
    if (magic != "P6" || maximum != 255 ||
        ppm.size() < start + 3 * static_cast<size_t>(image.width * image.height)) {
        throw std::runtime_error("unexpected pdftoppm output");
    }
    image.rgb.assign(ppm.begin() + static_cast<std::ptrdiff_t>(start), ppm.end());
    return image;
}

// Puts one blank between words however wide the gap on the page, so wrapped text can be compared
// with its source.
std::string join(const std::vector<Word>& words) {
    std::string text;
    for (const Word& word : words) {
        text += (text.empty() ? "" : " ") + word.text;
    }
    return text;
}

} // namespace poppler
