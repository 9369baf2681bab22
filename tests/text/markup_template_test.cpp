// The template language of the output formats, line wrapping and the character writers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/markup_support.h"

namespace mervato {
namespace {

using testing::convert;
using testing::expand;

// Expands templates at a given level and size, then converts whole texts to see variables and line
// wrapping, and at the end calls the character writers directly. The expand tests check both the
// text and the written flag, which turns false when the output room is too small. Tests that need
// other template strings or a variable callback put them in a local copy of a built-in format.
TEST(MarkupTemplate, ExpressionsAndCodes) {
    struct Case {
        std::string text;
        int level;
        // Null stands for one hundred x, the most that the repeat count of 500 yields.
        const char* expected;
    };
    // Sixteen nested parentheses are the deepest that still evaluate. With seventeen the result is
    // 1, the same answer as for an empty or malformed expression.
    const std::string deep = std::string(16, '(') + "7" + std::string(16, ')');
    const std::string too_deep = std::string(17, '(') + "7" + std::string(17, ')');
    // Arithmetic is 32-bit and wraps: 4294967298 is 2 to the power 32 plus 2, so it reads as 2.
    // Division drops the fraction toward zero, gives 0 for a zero divisor, and must handle the
    // lowest value over -1, which plain C++ int division leaves undefined. A repeat count below 1
    // writes nothing: 3*l-2 is 4 blanks at level 2 and -2, so none, at level 0.
    const Case cases[] = {
        {"%{l}", 2, "2"},
        {"%{0-5}", 0, "-5"},
        {"%{}", 0, "1"},
        {"%{q}", 0, "1"},
        {"%{2+}", 0, "1"},
        {"%{2+3*4}", 0, "14"},
        {"%{(2+3)*4}", 0, "20"},
        {"%{(0-7)/2}", 0, "-3"},
        {"%{1?2:3}", 0, "2"},
        {"%{0?2:3}", 0, "3"},
        {"%{ 2 > 1 & 3 < 4 }", 0, "1"},
        {"%{5/0}", 0, "0"},
        {"%{2147483647+1}", 0, "-2147483648"},
        {"%{(0-2147483647-1)/(0-1)}", 0, "-2147483648"},
        {"%{4294967298}", 0, "2"},
        {"%{" + deep + "}", 0, "7"},
        {"%{" + too_deep + "}", 0, "1"},
        {"%%{3*l-2} %%- ", 2, "    - "},
        {"%%{3*l-2} %%- ", 0, "- "},
        {"%%{500}x%%", 0, nullptr},
        {"%%{l=1}\n%%", 1, "\n"},
        {"%%{l=1}\n%%", 2, ""},
        {"ab%{", 0, "ab%{"},
        {"ab%{l", 0, "ab"},
        {"50%", 0, "50%"},
    };
    for (const Case& c : cases) {
        bool written = false;
        const std::string out = expand(c.text.c_str(), c.level, 10, 4096, &written);
        EXPECT_TRUE(written) << c.text;
        EXPECT_EQ(out, c.expected != nullptr ? c.expected : std::string(100, 'x')) << c.text;
    }
}

// Answers with the letter's own code, so the test can see which letter arrived: Q is 81.
int answer_letter(int letter, void*) {
    return letter;
}

TEST(MarkupTemplate, LeftAssociativeChainsAndVariables) {
    // With s = 10 and l = 1 the first chain runs left to right: l=1 picks 30, which is true and
    // picks 20, which is true and picks 15|12 = 15. Grouping from the right, as C does, would give
    // 30. At level 4 each condition is 0 and the last one has no else part, so the result is 0.
    const char* const chains[] = {"%{l=1?3*s:l=2?2*s:l=3?3*s/2|5*s/4}",
                                  "%{l=1?3*s:l=2?5*s/2:l=3?2*s:3*s/2}", "%{l>3?2:l-1}"};
    // One row for each chain, one column for each level from 1 to 4.
    const char* const expected[][4] = {
        {"15", "15", "15", "0"}, {"20", "20", "20", "15"}, {"0", "1", "2", "2"}};
    for (int c = 0; c < 3; ++c)
        for (int level = 1; level <= 4; ++level)
            EXPECT_EQ(expand(chains[c], level, 10), expected[c][level - 1]) << chains[c] << level;
    MarkupFormat format = markup_format_text;
    EXPECT_EQ(expand("%{Q}", 0, 10, 4096, nullptr, &format), "0");
    format.variable_value = answer_letter;
    EXPECT_EQ(expand("%{Q}", 0, 10, 4096, nullptr, &format), "81");
}

TEST(MarkupTemplate, RoomIsCheckedBeforeWriting) {
    // Starts true so that the first refusal shows expand setting it to false.
    bool written = true;
    // The room asked for is a bound, not the real length: one digit is refused with 11 and
    // accepted with 12.
    expand("%{1}", 0, 10, 11, &written);
    EXPECT_FALSE(written);
    EXPECT_EQ(expand("%{1}", 0, 10, 12, &written), "1");
    EXPECT_TRUE(written);
    expand("%L", 0, 10, 7, &written);
    EXPECT_FALSE(written);
    // Twenty times three characters need 60, so 59 is refused and 60 is filled exactly.
    expand("%%{20}abc%%", 0, 10, 59, &written);
    EXPECT_FALSE(written);
    std::string abc;
    for (int k = 0; k < 20; ++k)
        abc += "abc";
    EXPECT_EQ(expand("%%{20}abc%%", 0, 10, 60, &written), abc);
    EXPECT_TRUE(written);
}

TEST(MarkupTemplate, VariablesInConversions) {
    MarkupFormat numbered = markup_format_text;
    numbered.paragraph_begin = "%{L}:";
    for (const char* source : {"a\n\nb", "a\r\n\r\nb", "a\r\rb"})
        EXPECT_EQ(convert(source, &numbered), "1:a\n\n3:b\n\n") << source;
    MarkupFormat position = markup_format_text;
    position.heading_begin = "%{p} ";
    EXPECT_EQ(convert("x\n= h", &position), "x\n\n3 h\n\n");
}

TEST(MarkupWrap, BreaksAtTheLastBlankAndIndentsItems) {
    // Fourteen words take 14 * 5 - 1 = 69 columns and a fifteenth would make 74, so thirty words
    // split into 14, 14 and 2.
    std::string words;
    for (int k = 0; k < 30; ++k)
        words += k == 0 ? "word" : " word";
    std::string line14 = "word";
    for (int k = 1; k < 14; ++k)
        line14 += " word";
    ASSERT_EQ(line14.size(), 69u);
    EXPECT_EQ(convert(words, &markup_format_text), line14 + "\n" + line14 + "\nword word\n\n");

    // With *yz the line would have 66 + 1 + 3 = 70 columns, so the text format breaks before it.
    // The markup format writes wiki source, where a * at the start of a line can be read as a list
    // marker, so it breaks after the word instead.
    const std::string xs(66, 'x');
    EXPECT_EQ(convert(xs + " *yz w", &markup_format_text), xs + "\n*yz w\n\n");
    EXPECT_EQ(convert(xs + " *yz w", &markup_format_markup), xs + " *yz\nw\n\n");

    // A word longer than the line isn't cut; it gets a line to itself.
    const std::string letters(100, 'q');
    EXPECT_EQ(convert("a " + letters + " b", &markup_format_text), "a\n" + letters + "\nb\n\n");

    // The indent is the width of the marker that is written: " - " is 3 columns and the second
    // level's is 6, so wrapped lines start under the item's text.
    for (const auto& [marker, indent] : {std::pair{"* ", 3}, std::pair{"* a\n** ", 6}}) {
        const std::string out = convert(marker + words, &markup_format_text);
        size_t start = 0, lines = 0;
        // Relies on the output ending with a line break, as each step looks for the next one.
        while (start < out.size()) {
            const size_t end = out.find('\n', start);
            const std::string line = out.substr(start, end - start);
            if (line.find(' ') != std::string::npos) {
                EXPECT_LE(line.size(), 69u) << line;
            }
            const size_t first = line.find_first_not_of(' ');
            // A line starting with - carries the marker and is skipped. The empty test has to come
            // first, since an empty line has no first character to index.
            if (!line.empty() && line[first] != '-') {
                EXPECT_EQ(first, static_cast<size_t>(indent)) << line;
            }
            ++lines;
            start = end + 1;
        }
        // Keeps the loop from passing on output that was never wrapped.
        EXPECT_GE(lines, 3u);
    }
}

// Calls the writer until it has consumed the source. The writer moves p itself, by more than one
// for a multibyte character, and a nonzero answer ends the run with "#1".
std::string write_with(MarkupCharWriter writer, const std::string& source, void* data = nullptr) {
    char out[256];
    MarkupState state{};
    state.output = out;
    state.capacity = sizeof out;
    state.escape_char = '%';
    state.line_end = "\n";
    for (int p = 0; p < static_cast<int>(source.size());)
        if (writer(source.data(), static_cast<int>(source.size()), &p, &state, data) != 0)
            return "#1";
    return std::string(out, static_cast<size_t>(state.output_length));
}

TEST(MarkupWriters, EscapeCharacters) {
    // RTF takes signed 16-bit numbers, so U+FFFD, 65533, is written as 65533 - 65536 = -3.
    EXPECT_EQ(write_with(escape_rtf_char, "\xC3\xA9|\xE2\x80\x94|\xEF\xBF\xBD|\xCF\xA8"),
              "\\u233?|\\u8212?|\\u-3?|\\u1000?");
    // The stray continuation byte 0x80 starts no character and is dropped.
    EXPECT_EQ(write_with(escape_rtf_char, "\\{}a\x80z"), "\\\\\\{\\}az");
    EXPECT_EQ(write_with(escape_char_by_table, "<a>\"&", const_cast<MarkupEscape*>(kHtmlEscapes)),
              "&lt;a&gt;&quot;&amp;");
    // The markup format writes source again, so needed tildes must survive the round trip.
    EXPECT_EQ(convert("a~~b", &markup_format_markup), "a~~b\n\n");
    EXPECT_EQ(convert("~-x", &markup_format_markup), "~-x\n\n");
    EXPECT_EQ(convert("~*~*", &markup_format_markup), "~*~*\n\n");
    EXPECT_EQ(convert("* a\n** b", &markup_format_markup), "* a\n** b\n\n");
}

TEST(MarkupWriters, CharacterCountSkipsContinuationBytes) {
    std::string buffer(4096, '\0');
    char* output = nullptr;
    int length = 0, count = 0;
    // A two-byte and a three-byte character: with the two line breaks of the paragraph end that is
    // 7 bytes but 4 characters.
    const char* text = "\xC3\xA9\xE2\x82\xAC";
    ASSERT_EQ(convert_markup(text, 5, buffer.data(), 4096, 0, "\n", &markup_format_text, 0, &output,
                             &length, &count),
              0);
    EXPECT_EQ(length, 7);
    EXPECT_EQ(count, 4);
}

}  // namespace
}  // namespace mervato
