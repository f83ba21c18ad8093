/*
 * Pins the exact text that csv_field and csv_document produce. Each cell carries a flag: with
 * true, a leading formula sign gets an apostrophe in front, while with false -12.50 stays as it
 * is.
 */
#include "core/csv_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CsvWriterTest, FieldsAreQuotedAndFormulasDefused) {
    struct Case {
        core::CsvCell cell;
        std::string expected;
    };
    // The apostrophe goes in before the quoting: =1,2 becomes '=1,2 and the comma then puts quotes
    // around the whole. A sign further in, as in a=b, changes nothing.
    const std::vector<Case> cases = {
        {{"plain", true}, "plain"},
        {{"", true}, ""},
        {{"a,b", true}, "\"a,b\""},
        {{"say \"hi\"", true}, "\"say \"\"hi\"\"\""},
        {{"line\nbreak", true}, "\"line\nbreak\""},
        {{"cr\rhere", true}, "\"cr\rhere\""},
        {{"=SUM(A1:A2)", true}, "'=SUM(A1:A2)"},
        {{"+1", true}, "'+1"},
        {{"-2", true}, "'-2"},
        {{"@cmd", true}, "'@cmd"},
        {{"\tlead", true}, "'\tlead"},
        {{"\rlead", true}, "\"'\rlead\""},
        {{"=1,2", true}, "\"'=1,2\""},
        {{"a=b", true}, "a=b"},
        {{"-12.50", false}, "-12.50"},
        {{"Zoë Ünïcode", true}, "Zoë Ünïcode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell.value);
        EXPECT_EQ(core::csv_field(c.cell), c.expected);
    }
}

TEST(CsvWriterTest, DocumentEndsEveryLineWithCrLf) {
    const std::string text =
        core::csv_document({{{"a", true}, {"b", true}}, {{"x,y", true}, {"1.00", false}}});
    EXPECT_EQ(text, "a,b\r\n\"x,y\",1.00\r\n");
    EXPECT_EQ(core::csv_document({}), "");
}
