#include "pdf/wide_truetype.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace {

using Map = std::map<char16_t, char32_t>;

// UTF-16BE hex digits to one character (a surrogate pair counts as one).
char32_t decode_utf16(const std::string& hex) {
    const auto unit = [&](size_t at) {
        return static_cast<char32_t>(std::stoul(hex.substr(at, 4), nullptr, 16));
    };
    if (hex.size() == 8) {
        return 0x10000 + ((unit(0) - 0xD800) << 10) + (unit(4) - 0xDC00);
    }
    EXPECT_EQ(hex.size(), 4u) << hex;
    return unit(0);
}

std::string strip(const std::string& token) {
    EXPECT_TRUE(token.size() >= 2 && token.front() == '<' && token.back() == '>') << token;
    return token.substr(1, token.size() - 2);
}

// Reads the bfrange and bfchar blocks back as a reader does, checking the rules readers hold them to: at
// most 100 entries a block, the count as announced, a range changing the last byte only.
Map read_back(const std::string& cmap) {
    Map map;
    std::istringstream in(cmap);
    std::string line;
    while (std::getline(in, line)) {
        const bool range = line.find("beginbfrange") != std::string::npos;
        if (!range && line.find("beginbfchar") == std::string::npos) {
            continue;
        }
        const int announced = std::stoi(line);
        EXPECT_LE(announced, 100);
        int entries = 0;
        while (std::getline(in, line) && line.rfind("end", 0) != 0) {
            std::istringstream fields(line);
            std::string src, last, dst;
            if (range) {
                fields >> src >> last >> dst;
                const auto first_code = static_cast<char16_t>(std::stoul(strip(src), nullptr, 16));
                const auto last_code = static_cast<char16_t>(std::stoul(strip(last), nullptr, 16));
                EXPECT_EQ(first_code >> 8, last_code >> 8) << line;
                const char32_t first_cp = decode_utf16(strip(dst));
                EXPECT_LE((first_cp & 0xFF) + (last_code - first_code), 0xFFu) << line;
                for (char16_t code = first_code; code <= last_code; ++code) {
                    map[code] = first_cp + (code - first_code);
                }
            } else {
                fields >> src >> dst;
                map[static_cast<char16_t>(std::stoul(strip(src), nullptr, 16))] = decode_utf16(strip(dst));
            }
            ++entries;
        }
        EXPECT_EQ(entries, announced);
    }
    return map;
}

TEST(ToUnicodeMap, ReadsBackAsDrawn) {
    Map runs_across_blocks; // letters whose codes cross from one 256-block into the next
    for (char16_t code = 0x00C0; code < 0x0180; ++code) {
        runs_across_blocks[code] = code;
    }
    Map many_singles; // more than one block of lone entries
    for (char16_t code = 0x4E00; code < 0x4E00 + 2 * 250; code += 2) {
        many_singles[code] = code;
    }
    Map many_ranges; // more than one block of ranges
    for (char16_t code = 0x0400; code < 0x0400 + 3 * 300; code += 3) {
        many_ranges[code] = code;
        many_ranges[static_cast<char16_t>(code + 1)] = code + 1;
    }
    const Map beyond_bmp = {{0xE000, 0x1F600}, {0xE001, 0x1F601}, {0xE002, 0x10FFFD}, {0x0041, 0x0041}};
    // Codes and characters both in order, but the characters jump: no range may join them.
    const Map jumping = {{0x0100, 0x03A9}, {0x0101, 0x0430}, {0x0102, 0x0431}};
    for (const Map& drawn : {Map{}, runs_across_blocks, many_singles, many_ranges, beyond_bmp, jumping}) {
        const std::string cmap = pdf::WideTrueType::to_unicode_map(drawn);
        EXPECT_EQ(read_back(cmap), drawn);
        EXPECT_EQ(cmap.find("cidrange"), std::string::npos);
        EXPECT_NE(cmap.find("/CMapType 2 def"), std::string::npos);
    }
}

} // namespace
