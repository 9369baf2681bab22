// text and math: the elements they write (fonts, text lines, positioned text, math text with
// its MathML), their argument errors and room check, the TeX conversion with its errors and
// messages, and the UTF-8 reader the TeX engine reads through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/builder_run.h"
#include "support/plot_lists.h"

namespace mervato {
namespace {

using testing::join;
using testing::packed;

// 0xFF000000 as a double, since a list stores colours as numbers in the layout 0xAABBGGRR; R is
// 0xFF0000FF.
constexpr double K = 4278190080.0;  // black
constexpr double R = 4278190335.0;  // red

// The name is stored with its terminating zero, so even an empty name takes one double and the
// count is then 3 + 1 = 4. "A long font name" has 16 characters, 17 bytes with the zero, hence
// three doubles and a count of 6.
std::vector<double> font(double size, double style, double colour, const std::string& name = "") {
    std::string bytes = name;
    bytes.push_back('\0');
    std::vector<double> e = {74, -1, -1, 0, size, style, colour};
    const std::vector<double> p = packed(bytes);
    e.insert(e.end(), p.begin(), p.end());
    // Every element has four head doubles that its count leaves out, so the count can be filled in
    // only once the payload is complete.
    e[3] = static_cast<double>(e.size() - 4);
    return e;
}
const std::vector<double> kEndOfFont = {75, -1, -1, 0};

// [kind, -1, -1, count, words..., L, text]
std::vector<double> text_element(double kind, std::vector<double> words, const std::string& text) {
    // L is the byte length without padding, which a reader needs because the text is padded to
    // whole doubles: "abc" gives L = 3, one double of text and, without words, a count of 2.
    std::vector<double> e = {kind, -1, -1, 0};
    e.insert(e.end(), words.begin(), words.end());
    e.push_back(static_cast<double>(text.size()));
    const std::vector<double> p = packed(text);
    e.insert(e.end(), p.begin(), p.end());
    e[3] = static_cast<double>(e.size() - 4);
    return e;
}

class TextMath : public testing::BuilderRun {};

TEST_F(TextMath, TextLineAndPositionedText) {
    ASSERT_EQ(call("text('abc');"), 0);
    // The first element written to an empty list is preceded by the subplot marker. Without a font
    // argument a text line has no font elements around it.
    EXPECT_EQ(list(), join({testing::subplot_marker(0), {57, -1, -1, 2, 3}, packed("abc")}));

    // open() renews the list alone; the subplot keeps its limits and scale from one call to the
    // next within a test.
    open(400);
    ASSERT_EQ(call("text(1, 2, 'abc');"), 0);
    // Positioned text is enclosed in a font pair even when no font is given; size 0, style 0 and
    // black are then the values stored.
    EXPECT_EQ(elements(), join({{74, -1, -1, 4, 0, 0, K, 0},
                                {58, -1, -1, 6, 1, 2, 0, 0, 3},
                                packed("abc"),
                                kEndOfFont}));
    // The position counts as a data point for the limits, so a single text leaves minimum and
    // maximum equal on both axes.
    EXPECT_EQ(subplot.minimum[kAxisX], 1);
    EXPECT_EQ(subplot.maximum[kAxisX], 1);
    EXPECT_EQ(subplot.minimum[kAxisY], 2);
    EXPECT_EQ(subplot.maximum[kAxisY], 2);
    EXPECT_FALSE(scale_is_3d(&subplot));
    EXPECT_TRUE(testing::walks_exactly(list()));
    EXPECT_TRUE(guards_kept());

    open(400);
    ASSERT_EQ(call("text('abc', fontset('Size', 14));"), 0);
    EXPECT_EQ(elements(), join({font(14, 0, K), text_element(57, {}, "abc"), kEndOfFont}));
}

// Named font options, a font structure and [] are the same font; a pair given as text is two
// more ordinary arguments.
TEST_F(TextMath, FontForms) {
    ASSERT_EQ(call("text(1, 2, 'abc', Size=14);"), 0);
    const std::vector<double> named = list();
    EXPECT_EQ(elements(),
              join({font(14, 0, K), text_element(58, {1, 2, 0, 0}, "abc"), kEndOfFont}));
    open(400);
    ASSERT_EQ(call("text(1, 2, 'abc', fontset('Size', 14));"), 0);
    EXPECT_EQ(list(), named);
    open(400);
    // The empty matrix is accepted as a font and stores the same values as leaving the font out.
    ASSERT_EQ(call("text(1, 2, 'abc', []);"), 0);
    EXPECT_EQ(elements(), join({font(0, 0, K), text_element(58, {1, 2, 0, 0}, "abc"), kEndOfFont}));

    open(400);
    EXPECT_EQ(call("text(1, 2, 'abc', 'Size', 14);"), err::tooManyArgin);
    EXPECT_EQ(length, 0);
}

// The style word adds up its options: Bold alone gives 1, Outline alone 128, and Italic with
// Underline 6.
TEST_F(TextMath, Fonts) {
    const struct {
        const char* font;
        std::vector<double> element;
    } cases[] = {
        {"fontset('Bold', true, 'Size', 14)", font(14, 1, K)},
        {"fontset('Font', 'Mono', 'Italic', true, 'Underline', true, 'Color', [1 0 0])",
         {74, -1, -1, 4, 0, 6, R, packed(std::string("Mono\0", 5))[0]}},
        {"fontset('Outline', true)", font(0, 128, K)},
        {"fontset('Font', 'A long font name')", font(0, 0, K, "A long font name")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font);
        open(400);
        ASSERT_EQ(call(std::string("text(1, 2, 'abc', ") + c.font + ");"), 0);
        const std::vector<double> e = elements();
        // Must hold before the next check, which builds a range of this many doubles from e. Only
        // the leading font element is compared there; the text behind it may follow freely.
        ASSERT_GE(e.size(), c.element.size());
        EXPECT_EQ(std::vector<double>(e.begin(), e.begin() + long(c.element.size())), c.element);
        EXPECT_TRUE(testing::walks_exactly(list()));
    }

    open(400);
    const int code = call("text(1, 2, 'abc', Color='orang');");
    EXPECT_EQ(identifier(code), "mv:colorname");
    // raised is filled by the fixture's own handler and not by the fontset row, so this message
    // was left pending by the text builder itself.
    EXPECT_EQ(raised, "Unknown color name");
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(guards_kept());
}

// Letters are read in either case, and their order does not matter: 'RB' here and 'br' in
// MathElements both give 10. An unknown letter, a third letter or a number is refused with 45.
TEST_F(TextMath, JustificationAnd3D) {
    const struct {
        const char* justification;
        int status;
        double word;
    } cases[] = {
        {"'tl'", 0, 5}, {"'RB'", 0, 10},  {"'c'", 0, 0}, {"''", 0, 0},
        {"'x'", 45, 0}, {"'tlr'", 45, 0}, {"5", 45, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.justification);
        open(400);
        ASSERT_EQ(call(std::string("text(1, 2, 'abc', ") + c.justification + ");"), c.status);
        if (c.status != 0) {
            EXPECT_EQ(length, 0);
            continue;
        }
        EXPECT_EQ(elements(),
                  join({font(0, 0, K), text_element(58, {1, 2, 0, c.word}, "abc"), kEndOfFont}));
    }

    open(400);
    ASSERT_EQ(call("text(1, 2, 3, 'abc');"), 0);
    // The 3-D element has the same four words as the 2-D one, with z in the third, where 2-D text
    // stores 0.
    EXPECT_EQ(elements(), join({font(0, 0, K), text_element(60, {1, 2, 3, 0}, "abc"), kEndOfFont}));
    EXPECT_TRUE(scale_is_3d(&subplot));
    EXPECT_EQ(subplot.maximum[kAxisZ], 3);

    // The first text shows that a justification is not accepted after three coordinates, the
    // second has one argument more than the 2-D form takes, and the third has no text at all.
    for (const char* text :
         {"text(1, 2, 3, 'abc', 'tl');", "text(1, 2, 'abc', 'l', [], 1);", "text(1, 2);"}) {
        SCOPED_TRACE(text);
        open(400);
        EXPECT_EQ(call(text),
                  std::string(text) == "text(1, 2);" ? err::wrongType : err::tooManyArgin);
        EXPECT_EQ(length, 0);
    }
}

// text(1, 2, 'abc') needs 22 doubles, and 5 more for the marker of an empty list; a list is
// never filled to its last double.
TEST_F(TextMath, RoomForAllThreeElements) {
    // The 22 doubles are 8 for the font, 10 for the text and 4 for the end of font. Both starts
    // therefore end at length 27, which is refused at capacity 27 and fits at 28.
    const std::vector<double> marker = testing::subplot_marker(0);
    const struct {
        int32_t capacity;
        bool starts_empty;
        int status;
    } cases[] = {{27, false, 10001}, {28, false, 0}, {27, true, 10001}, {28, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        open(c.capacity, c.starts_empty ? std::vector<double>{} : marker);
        const std::vector<double> before = list();
        EXPECT_EQ(call("text(1, 2, 'abc');"), c.status);
        // Checks the free room as well as the ends, so a refused call may not leave a partly
        // written element past the length.
        EXPECT_TRUE(guards_kept());
        if (c.status != 0) {
            // A refused call on an empty list must not leave even the marker behind.
            EXPECT_EQ(list(), before);
        } else {
            EXPECT_EQ(length, 27);
        }
    }
}

const std::string kSquare = "<math><msup><mi>x</mi><mn>2</mn></msup></math>";

TEST_F(TextMath, MathElements) {
    // The words are x, y, z, justification, size, colour and the debug flag. Font size and colour
    // are stored in the element itself, so math writes no font pair.
    const std::vector<double> square = text_element(59, {0, 0, 0, 0, 0, K, 0}, kSquare);
    // The MathML is 46 bytes, which fill 6 doubles; with 4 of head, 7 words and L that makes 18.
    ASSERT_EQ(square.size(), 18u);  // 6 doubles of text
    // Spaces before the first dollar sign do not stop the text from being read as TeX. Text
    // without dollar signs, as in the cases below, is stored unchanged.
    for (const char* text : {"math(0, 0, '$x^2$');", "math(0, 0, '  $x^2$');"}) {
        SCOPED_TRACE(text);
        open(400);
        ASSERT_EQ(call(text), 0) << message();
        EXPECT_EQ(elements(), square);
    }
    const struct {
        const char* text;
        std::vector<double> element;
    } cases[] = {
        {"math(0, 0, 'x');", text_element(59, {0, 0, 0, 0, 0, K, 0}, "x")},
        {"math(0, 0, 'x', debug=true);", text_element(59, {0, 0, 0, 0, 0, K, 1}, "x")},
        {"math(0, 0, 'x', fontset('Size', 20, 'Color', [1 0 0]));",
         text_element(59, {0, 0, 0, 0, 20, R, 0}, "x")},
        {"math(1, 2, 'x', 'br');", text_element(59, {1, 2, 0, 10, 0, K, 0}, "x")},
        {"math(1, 2, 3, '$x$');",
         text_element(61, {1, 2, 3, 0, 0, K, 0}, "<math><mi>x</mi></math>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        open(400);
        ASSERT_EQ(call(c.text), 0) << message();
        EXPECT_EQ(elements(), c.element);
    }
    // Holds because the last case gives three coordinates and the cases share one subplot.
    EXPECT_TRUE(scale_is_3d(&subplot));
}

TEST_F(TextMath, TexOutcomes) {
    open(400);
    // The raw literal hands both backslashes to VRK, whose string syntax turns them into the
    // single one that TeX reads.
    int code = call(R"(math(0, 0, '$\\foo$');)");
    EXPECT_EQ(identifier(code), "tex:convert");
    EXPECT_EQ(raised, "Cannot convert TeX to MathML");
    EXPECT_EQ(length, 0);

    code = call("math(0, 0, '$x^');");
    EXPECT_EQ(identifier(code), "tex:mathml");
    EXPECT_EQ(raised, "Cannot get MathML from TeX conversion");
    EXPECT_EQ(length, 0);

    // What \show prints goes to output stream 2 and is not an error: the call succeeds and only
    // the 1 ends up in the MathML.
    ASSERT_EQ(call(R"(math(0, 0, '$\\show\\alpha 1$');)"), 0);
    EXPECT_EQ(out[2], "\\alpha = macro: ->\\char '01661\n");
    EXPECT_EQ(elements(), text_element(59, {0, 0, 0, 0, 0, K, 0}, "<math><mn>1</mn></math>"));
}

// With the free data stack too small for the TeX pool the builder answers 3, the growth code,
// and writes nothing.
TEST_F(TextMath, SmallPoolAnswersGrowthCode) {
    int32_t room = 0;
    void* low = nullptr;
    get_free_space(ctx, &room, &low);
    double* filler = nullptr;
    // Takes all but about 4096 bytes of the free stack, leaving room for the three small arguments
    // but not for the TeX pool.
    ASSERT_EQ(push_matrix(ctx, 1, (room - 4096) / 8, &filler, nullptr), 0);
    ASSERT_EQ(push_real(ctx, 0), 0);
    ASSERT_EQ(push_real(ctx, 0), 0);
    ASSERT_EQ(push_string(ctx, 5, "$x^2$"), 0);
    // The arguments are pushed by hand and the builder is called directly, so the test sees the
    // status exactly as the builder returns it. The 1 selects math, as in the fixture's handler
    // table.
    EXPECT_EQ(build_text_math(ctx, 1, 3, &subplot, store.data() + 1, capacity_, &length),
              err::dataOverflow);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(guards_kept());
}

// Collects what each call delivers until one answers a negative number; the limit of ten calls
// ends the loop should that never come.
std::vector<std::vector<TexChar>> read_all(const std::vector<unsigned char>& bytes) {
    TexInputBytes in{reinterpret_cast<const char*>(bytes.data()),
                     static_cast<int32_t>(bytes.size()), 0};
    std::vector<std::vector<TexChar>> calls;
    for (int guard = 0; guard < 10; ++guard) {
        TexChar buffer[4] = {0, 0, 0, 0};
        const int n = read_tex_input_utf8(buffer, 4, &in);
        if (n < 0) break;
        calls.emplace_back(buffer, buffer + n);
    }
    return calls;
}

// Four-byte sequences and stray continuation bytes are skipped, so the A behind them still
// arrives. A sequence cut short or broken makes the whole call negative, and the a and b read
// before it in that call are lost too. For a valid one, C3 A9 gives (3 << 6) + 0x29 = 0xE9.
TEST(TexInputUtf8, CallsUntilEnd) {
    using Calls = std::vector<std::vector<TexChar>>;
    const struct {
        std::vector<unsigned char> bytes;
        Calls calls;
    } cases[] = {
        {{0x61, 0x62, 0x63, 0x64, 0x65}, {{'a', 'b', 'c', 'd'}, {'e'}}},
        {{0xE2, 0x82, 0xAC, 0x41}, {{0x20AC, 'A'}}},
        {{0xC3, 0xA9}, {{0xE9}}},
        {{0xF0, 0x9F, 0x98, 0x80, 0x41}, {{'A'}}},
        {{0x61, 0x62, 0xE2, 0x82}, {}},
        {{0x80, 0x41}, {{'A'}}},
        {{0xC3, 0x41, 0x42}, {}},  // a lead without its continuation byte
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(read_all(c.bytes), c.calls);
    }
}

}  // namespace
}  // namespace mervato
