// The first pass of the MathML renderer, seen through a host whose "M" is 10 wide at level 0
// and 7 at level 1: box sizes, spacing, stretching, scripts, radicals, fences, tables, colours,
// levels and errors, checked on the boxes and on the positions the second pass draws at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/mathml_host.h"

namespace mervato {
namespace {

using testing::Color;
using testing::LinesCall;
using testing::MathmlHost;
using testing::TextCall;

// Lays out small formulas through a host that records measuring, text and line calls, then
// compares boxes and drawn positions. Tests that look at a box, or move it, call layout and then
// render; those interested only in the drawn result call draw. Boxes stand in document order with
// the math element at 0, so an operator after one identifier in a row is box 3. The y axis points
// up, and plain text at level 0 reaches from -2 to 8 around its baseline.
constexpr double kTolerance = 1e-12;

// t(i) of the curve table: the sagitta of a unit circle at 0.05, 0.15, ..., 0.45 over the last.
double t(int i) {
    // Index 4 gives exactly 1 and index 0 about 0.0117, so a curve built on these values touches
    // one side of its box at the ends and almost reaches the other in the middle.
    static const double table[5] = {0.001250782228091, 0.011314003335741, 0.031754163448146,
                                    0.06325030024024, 0.106971445025412};
    return table[i] / table[4];
}

void expect_at(const TextCall& call, double x, double y) {
    EXPECT_NEAR(call.x, x, kTolerance) << call.text;
    EXPECT_NEAR(call.y, y, kTolerance) << call.text;
}

// The size assertion leaves only this helper, before the loop can read past the recorded points;
// the calling test goes on. The caller must give as many y values as x values.
void expect_points(const LinesCall& line, const std::vector<double>& x,
                   const std::vector<double>& y) {
    ASSERT_EQ(line.x.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_NEAR(line.x[i], x[i], kTolerance) << "point " << i;
        EXPECT_NEAR(line.y[i], y[i], kTolerance) << "point " << i;
    }
}

// Reads the root as plain doubles: 0 and 1 hold the position, 2 and 3 the lowest and highest y, 4
// the width. A null root ends the helper before these reads.
void expect_root(const MathmlHost& host, double ymin, double ymax, double width) {
    ASSERT_NE(host.root, nullptr);
    EXPECT_NEAR(host.root[2], ymin, kTolerance);
    EXPECT_NEAR(host.root[3], ymax, kTolerance);
    EXPECT_NEAR(host.root[4], width, kTolerance);
}

std::string math(const std::string& inner) {
    return "<math>" + inner + "</math>";
}

// The tall content for the stretching tests: 10 wide and from -12 to 12, against -2 to 8 for plain
// text.
const std::string kFraction = "<mfrac><mn>1</mn><mn>2</mn></mfrac>";

TEST(MathmlLayout, ElementCodes) {
    struct Case {
        const char* name;
        int code;
    };
    // A namespace prefix is skipped, so "m:mfrac" has the code of mfrac. Letter case counts and
    // the whole name has to match: "MATH", "mathx" and the empty name all give -1.
    const Case cases[] = {{"math", 0},  {"m:mfrac", 3}, {"mtr", 20},       {"munderover", 22},
                          {"abs", 23},  {"ci", 27},     {"matrixrow", 50}, {"pi", 51},
                          {"true", 58}, {"MATH", -1},   {"mathx", -1},     {"", -1}};
    for (const Case& c : cases) {
        // The lookup takes 16-bit characters and a length, so the ASCII name is widened one
        // character at a time.
        std::u16string name;
        for (const char* p = c.name; *p != 0; ++p)
            name += static_cast<char16_t>(*p);
        EXPECT_EQ(mathml_element_code(reinterpret_cast<const XmlChar*>(name.data()),
                                      static_cast<int>(name.size())),
                  c.code)
            << c.name;
    }
}

// An empty row still takes the height of M, which gives its neighbours something to line up with,
// but no width. Empty input is no error and leaves the root null, while a math element without
// children answers 5.
TEST(MathmlLayout, EmptyRowHasTheHeightOfM) {
    MathmlHost host;
    ASSERT_EQ(host.layout(math("<mrow/>")), 0);
    expect_root(host, -2, 8, 0);

    MathmlHost empty;
    EXPECT_EQ(empty.layout(""), 0);
    EXPECT_EQ(empty.root, nullptr);
    MathmlHost childless;
    EXPECT_EQ(childless.layout("<math></math>"), 5);
}

// An infix plus has 0.3 M on both sides: x ends at 10, the sign is drawn at 13 and ends at 23, and
// y starts at 26, for 36 in all. The box of the sign includes the spaces, 3 + 10 + 3 = 16. With
// nothing before it the same sign is a prefix and has only 0.1 M after it, so y is at 11.
TEST(MathmlLayout, RowSpacesInfixAndPrefixSigns) {
    MathmlHost host;
    ASSERT_EQ(host.draw(math("<mrow><mi>x</mi><mo>+</mo><mi>y</mi></mrow>")), 0);
    ASSERT_EQ(host.texts.size(), 3u);
    expect_at(host.text("x"), 0, 0);
    expect_at(host.text("+"), 13, 0);
    expect_at(host.text("y"), 26, 0);
    EXPECT_TRUE(host.text("x").italic);
    EXPECT_FALSE(host.text("+").italic);

    MathmlHost placed;
    ASSERT_EQ(placed.layout(math("<mrow><mi>x</mi><mo>+</mo><mi>y</mi></mrow>")), 0);
    expect_root(placed, -2, 8, 36);
    EXPECT_NEAR(placed.renderer.layout->boxes[3].width, 16, kTolerance);
    // The root's position may be set between the two passes. Rendering adds it to everything, so
    // the plus moves from 13, 0 to 23, 20.
    placed.root[0] = 10;
    placed.root[1] = 20;
    ASSERT_EQ(placed.render(), 0);
    expect_at(placed.text("x"), 10, 20);
    expect_at(placed.text("+"), 23, 20);
    expect_at(placed.text("y"), 36, 20);

    MathmlHost prefix;
    ASSERT_EQ(prefix.draw(math("<mrow><mo>+</mo><mi>y</mi></mrow>")), 0);
    expect_at(prefix.text("+"), 0, 0);
    expect_at(prefix.text("y"), 11, 0);
}

TEST(MathmlLayout, OperatorClassesSetTheSpacing) {
    struct Case {
        const char* op;
        // The x is where the sign itself starts, after its left space, while the width includes
        // both spaces. The second operand therefore begins at 10 + width: 10 + 20 = 30 for the
        // equals sign.
        double x, width, b;
        bool drawn;
    };
    // The comma has space only after it, 0.2 M; the equals sign has 0.5 M on each side and the
    // centred dot 0.1 M. The invisible times sign keeps a gap of 1 though nothing is drawn, and an
    // ordinary letter gets no space.
    const Case cases[] = {
        {",", 10, 12, 22, true},        {"=", 15, 20, 30, true},
        {"&#xB7;", 11, 12, 22, true},   {"&InvisibleTimes;", 10.5, 1, 11, false},
        {"&#xE8A0;", 10, 0, 10, false}, {"x", 10, 10, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        MathmlHost host;
        ASSERT_EQ(host.layout(
                      math(std::string("<mrow><mi>a</mi><mo>") + c.op + "</mo><mi>b</mi></mrow>")),
                  0);
        const MathmlBox& mo = host.renderer.layout->boxes[3];
        EXPECT_NEAR(mo.x, c.x, kTolerance);
        EXPECT_NEAR(mo.width, c.width, kTolerance);
        ASSERT_EQ(host.render(), 0);
        expect_at(host.text("b"), c.b, 0);
        EXPECT_EQ(host.texts.size(), c.drawn ? 3u : 2u);
        // Two of the measurements are the M at levels 0 and 1. An operator that isn't drawn isn't
        // measured either, which leaves 4 instead of 5.
        EXPECT_EQ(host.measures.size(), c.drawn ? 5u : 4u);
    }
}

// The M is measured upright at both levels before the formula's own text, since other sizes are
// derived from it. The hyphen is replaced by U+2212 before measuring, so the measured and the
// drawn text agree; its length is 3 because it counts UTF-8 bytes.
TEST(MathmlLayout, MeasuresMAndDrawsAMinusSign) {
    MathmlHost host;
    ASSERT_EQ(host.draw(math("<mo>-</mo>")), 0);
    ASSERT_EQ(host.measures.size(), 3u);
    for (int level = 0; level < 2; ++level) {
        EXPECT_EQ(host.measures[level].text, "M");
        EXPECT_EQ(host.measures[level].length, 1);
        EXPECT_EQ(host.measures[level].level, level);
        EXPECT_FALSE(host.measures[level].italic);
    }
    EXPECT_EQ(host.measures[2].text, "\xE2\x88\x92");
    EXPECT_EQ(host.measures[2].length, 3);
    for (const auto& m : host.measures)
        EXPECT_FALSE(m.bold);
    ASSERT_EQ(host.texts.size(), 1u);
    EXPECT_EQ(host.texts[0].text, "\xE2\x88\x92");

    MathmlHost sized;
    ASSERT_EQ(sized.layout(math("<mo>-</mo>")), 0);
    expect_root(sized, -2, 8, 11);  // a prefix sign: 0.1 M after it
}

TEST(MathmlLayout, FractionBetweenStretchedParentheses) {
    MathmlHost host;
    ASSERT_EQ(host.layout(math("<mrow><mo>(</mo>" + kFraction + "<mo>)</mo></mrow>")), 0);
    const MathmlBox* boxes = host.renderer.layout->boxes;
    // Box 3 because the order is math, row, opening parenthesis, fraction; its two numbers are 4
    // and 5, which makes the closing parenthesis 6.
    const MathmlBox& frac = boxes[3];
    EXPECT_NEAR(frac.x, 2, kTolerance);
    EXPECT_NEAR(frac.width, 10, kTolerance);
    EXPECT_NEAR(frac.ymin, -12, kTolerance);
    EXPECT_NEAR(frac.ymax, 12, kTolerance);
    // Both parentheses take the height of the fraction, -12 to 12, but stay 0.2 M wide, so the row
    // is 2 + 10 + 2 = 14.
    for (int paren : {2, 6}) {
        EXPECT_NEAR(boxes[paren].ymin, -12, kTolerance);
        EXPECT_NEAR(boxes[paren].ymax, 12, kTolerance);
        EXPECT_NEAR(boxes[paren].width, 2, kTolerance);
    }
    expect_root(host, -12, 12, 14);
    ASSERT_EQ(host.render(), 0);
    // The baselines leave 2 free on each side of the bar at 0: the numerator's box goes down to 4
    // - 2 = 2 and the denominator's up to -10 + 8 = -2.
    expect_at(host.text("1"), 2, 4);
    expect_at(host.text("2"), 2, -10);
    ASSERT_EQ(host.lines.size(), 3u);  // "(", the bar, ")"
    std::vector<double> open_x, close_x, y;
    // The curve runs from top to bottom in ten points with equal steps of 24 / 9. The indexes fall
    // to 0 and rise again, so x starts at 2, comes close to 0 in the middle and returns to 2. The
    // closing parenthesis is the mirror image, measured back from 14.
    const int order[10] = {4, 3, 2, 1, 0, 0, 1, 2, 3, 4};
    for (int k = 0; k < 10; ++k) {
        open_x.push_back(2 * t(order[k]));
        close_x.push_back(14 - 2 * t(order[k]));
        y.push_back(12 - 24.0 * k / 9);
    }
    expect_points(host.lines[0], open_x, y);
    expect_points(host.lines[1], {2, 12}, {0, 0});
    expect_points(host.lines[2], close_x, y);
    EXPECT_EQ(host.texts.size(), 2u);  // the fences are lines only
}

TEST(MathmlLayout, Scripts) {
    struct Case {
        const char* text;
        double ymin, ymax, width;
    };
    // A level 1 script is 7 wide, so each width is 10 + 7 = 17, and with two scripts too, as they
    // share one column. The superscript's baseline at 8 puts the top at 13, and the subscript's at
    // -5 puts the bottom at -6.
    const Case cases[] = {
        {"<msup><mi>x</mi><mn>2</mn></msup>", -2, 13, 17},
        {"<msub><mi>x</mi><mn>1</mn></msub>", -6, 8, 17},
        {"<msubsup><mi>x</mi><mn>1</mn><mn>2</mn></msubsup>", -6, 13, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MathmlHost host;
        ASSERT_EQ(host.layout(math(c.text)), 0);
        expect_root(host, c.ymin, c.ymax, c.width);
        ASSERT_EQ(host.render(), 0);
        // In every row the text 2 is a superscript and 1 a subscript, so the text alone tells
        // which position to expect.
        for (const TextCall& call : host.texts) {
            if (call.text == "2") expect_at(call, 10, 8);
            if (call.text == "1") expect_at(call, 10, -5);
            EXPECT_EQ(call.level, call.text == "x" ? 0 : 1);
        }
    }
}

// An accent that has a glyph of its own is drawn with lines as wide as the base, 0 to 10, and not
// as text, so only x appears among the texts. The lines still carry the accent's level, 1.
TEST(MathmlLayout, AccentsOverABase) {
    MathmlHost bar;
    ASSERT_EQ(bar.layout(math("<mover><mi>x</mi><mo>&#x203E;</mo></mover>")), 0);
    expect_root(bar, -2, 12.8, 10);
    ASSERT_EQ(bar.render(), 0);
    ASSERT_EQ(bar.lines.size(), 1u);
    expect_points(bar.lines[0], {0, 10}, {11.4, 11.4});
    EXPECT_EQ(bar.lines[0].level, 1);
    EXPECT_EQ(bar.texts.size(), 1u);

    MathmlHost arrow;
    ASSERT_EQ(arrow.draw(math("<mover><mi>x</mi><mo>&#x2192;</mo></mover>")), 0);
    ASSERT_EQ(arrow.lines.size(), 2u);
    expect_points(arrow.lines[0], {0, 10}, {11.4, 11.4});
    // The head goes back by 1.4 and up and down by 0.7, which is 0.2 and 0.1 of the level 1 M.
    expect_points(arrow.lines[1], {8.6, 10, 8.6}, {10.7, 11.4, 12.1});

    MathmlHost dots;
    ASSERT_EQ(dots.draw(math("<mover><mi>x</mi><mo>&#xA8;</mo></mover>")), 0);
    ASSERT_EQ(dots.lines.size(), 2u);
    // The two dots stand 7 / 4 = 1.75 apart around the middle of the base: 5 - 0.875 and 5 +
    // 0.875.
    expect_points(dots.lines[0], {4.125}, {10.35});
    expect_points(dots.lines[1], {5.875}, {10.35});
}

// The sign takes 0.5 M before the content and 2 above it, so a digit gives a width of 15 and a top
// of 10. One line of four points draws the hook, the rise and the bar over the content.
TEST(MathmlLayout, Radicals) {
    MathmlHost sqrt;
    ASSERT_EQ(sqrt.layout(math("<msqrt><mn>2</mn></msqrt>")), 0);
    expect_root(sqrt, -2, 10, 15);
    ASSERT_EQ(sqrt.render(), 0);
    expect_at(sqrt.text("2"), 5, 0);
    ASSERT_EQ(sqrt.lines.size(), 1u);
    expect_points(sqrt.lines[0], {0, 2, 5, 15}, {3, -2, 10, 10});

    // The index is 7 wide but pushes the sign only 4 to the right, because the hook reaches under
    // it. The content thus starts at 4 + 5 = 9 and the width is 19.
    MathmlHost root;
    ASSERT_EQ(root.layout(math("<mroot><mn>2</mn><mn>3</mn></mroot>")), 0);
    expect_root(root, -2, 10, 19);
    ASSERT_EQ(root.render(), 0);
    expect_at(root.text("2"), 9, 0);
    expect_at(root.text("3"), 0, 4);
    EXPECT_EQ(root.text("3").level, 1);
    ASSERT_EQ(root.lines.size(), 1u);
    expect_points(root.lines[0], {4, 6, 9, 19}, {3, -2, 10, 10});
}

TEST(MathmlLayout, FencedElements) {
    MathmlHost host;
    // Each fence of an mfenced takes 4, twice the width of a parenthesis in a row: 4 + 10 + 4 =
    // 18. The bracket is drawn in the half next to the content, from 2 to 4 on the left.
    ASSERT_EQ(host.layout(math("<mfenced open=\"[\" close=\"]\">" + kFraction + "</mfenced>")), 0);
    expect_root(host, -12, 12, 18);
    ASSERT_EQ(host.render(), 0);
    expect_at(host.text("1"), 4, 4);
    expect_at(host.text("2"), 4, -10);
    ASSERT_EQ(host.lines.size(), 3u);
    expect_points(host.lines[0], {4, 14}, {0, 0});
    expect_points(host.lines[1], {4, 2, 2, 4}, {12, 12, -12, -12});
    expect_points(host.lines[2], {14, 16, 16, 14}, {12, 12, -12, -12});

    // Without attributes the fences are parentheses, recognised by their ten points.
    MathmlHost plain;
    ASSERT_EQ(plain.draw(math("<mfenced>" + kFraction + "</mfenced>")), 0);
    ASSERT_EQ(plain.lines.size(), 3u);
    EXPECT_EQ(plain.lines[1].x.size(), 10u);
    EXPECT_EQ(plain.lines[2].x.size(), 10u);

    MathmlHost open_empty;
    // An empty open attribute removes the fence and its room, so x starts at 0 and the width is 10
    // + 4 = 14.
    ASSERT_EQ(open_empty.layout(math("<mfenced open=\"\"><mi>x</mi></mfenced>")), 0);
    expect_root(open_empty, -2, 8, 14);
    ASSERT_EQ(open_empty.render(), 0);
    expect_at(open_empty.text("x"), 0, 0);
    ASSERT_EQ(open_empty.lines.size(), 1u);                 // the close parenthesis only
    EXPECT_NEAR(open_empty.lines[0].x[0], 10, kTolerance);  // x + width - 0.4 M
}

TEST(MathmlLayout, VerticalGlyphs) {
    const double lt = t(0);
    struct Case {
        const char* text;
        std::vector<std::vector<double>> x, y;  // every line call of the glyph
    };
    // All four are stretched to the fraction's height, -12 to 12, in a box 2 wide. The double bar
    // is two separate line calls, each 0.4 from its side of the box.
    const Case cases[] = {
        {"<mo>[</mo>", {{2, 0, 0, 2}}, {{12, 12, -12, -12}}},
        {"<mo>]</mo>", {{0, 2, 2, 0}}, {{12, 12, -12, -12}}},
        {"<mo>|</mo>", {{1, 1}}, {{12, -12}}},
        {"<mo>&#x2016;</mo>", {{0.4, 0.4}, {1.6, 1.6}}, {{12, -12}, {12, -12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MathmlHost host;
        ASSERT_EQ(host.draw(math("<mrow>" + std::string(c.text) + kFraction + "</mrow>")), 0);
        // The glyph comes first in the row, so its lines stand before the bar and the loop can use
        // the same index for both lists.
        ASSERT_EQ(host.lines.size(), c.x.size() + 1);  // and the fraction bar
        for (size_t i = 0; i < c.x.size(); ++i)
            expect_points(host.lines[i], c.x[i], c.y[i]);
    }
    MathmlHost brace;
    ASSERT_EQ(brace.draw(math("<mrow><mo>{</mo>" + kFraction + "</mrow>")), 0);
    const LinesCall& b = brace.lines[0];
    ASSERT_EQ(b.x.size(), 19u);
    // Picks the points where the brace changes: the upper end, both ends of the straight part near
    // the centre line, the tip and the lower end. For a half height of 12 the straight part runs
    // from 9.6 down to 2.4.
    const int picks[] = {0, 4, 5, 9, 18};
    const double bx[] = {2, 1 + lt, 1 - lt, 0, 2};
    const double by[] = {12, 9.6, 2.4, 0, -12};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(b.x[picks[i]], bx[i], kTolerance) << picks[i];
        EXPECT_NEAR(b.y[picks[i]], by[i], kTolerance) << picks[i];
    }
    // The lower half repeats the upper half's x values in reverse around the tip, point 9.
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(b.x[18 - k], b.x[k], kTolerance);

    MathmlHost angle;
    // The less-than sign serves as an angle fence of three points, with its tip at half height.
    // The empty close attribute leaves just the bar and this line.
    ASSERT_EQ(angle.draw(math("<mfenced open=\"&lt;\" close=\"\">" + kFraction + "</mfenced>")), 0);
    ASSERT_EQ(angle.lines.size(), 2u);
    expect_points(angle.lines[1], {4, 2, 4}, {12, 0, -12});
}

TEST(MathmlLayout, HorizontalGlyphs) {
    struct Case {
        const char* op;
        // The number of inner entries is the number of line calls: the two-headed arrow is one
        // shaft and two heads, and each dot is a call with a single point.
        std::vector<size_t> points;  // the points of each line call
    };
    const Case cases[] = {
        {"^", {3}},
        {"~", {10}},
        {"&#x23DE;", {19}},
        {"&#x23DC;", {10}},
        {"&#x23B4;", {4}},
        {"&#x2D9;", {1}},
        {"&#x20DB;", {1, 1, 1}},
        {"&#x20DC;", {1, 1, 1, 1}},
        {"&#x2194;", {2, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        MathmlHost host;
        ASSERT_EQ(host.draw(math(std::string("<mover><mi>x</mi><mo>") + c.op + "</mo></mover>")),
                  0);
        ASSERT_EQ(host.lines.size(), c.points.size());
        for (size_t i = 0; i < c.points.size(); ++i)
            EXPECT_EQ(host.lines[i].x.size(), c.points[i]);
        EXPECT_EQ(host.texts.size(), 1u);
        // A glyph made of dots is known by its first call having one point. Three dots stand at
        // 3.25, 5 and 6.75. Dividing by 2.0 makes the subtraction a floating-point one, so the
        // unsigned index can't wrap below zero.
        if (c.points[0] == 1) {  // dots, M / 4 apart around the middle
            for (size_t i = 0; i < c.points.size(); ++i)
                EXPECT_NEAR(host.lines[i].x[0], 5 + (i - (c.points.size() - 1) / 2.0) * 1.75,
                            kTolerance);
        }
    }
    MathmlHost hat;
    ASSERT_EQ(hat.draw(math("<mover><mi>x</mi><mo>^</mo></mover>")), 0);
    expect_points(hat.lines[0], {0, 5, 10}, {10.7, 12.1, 10.7});
    MathmlHost wave;
    ASSERT_EQ(wave.draw(math("<mover><mi>x</mi><mo>~</mo></mover>")), 0);
    // Only the ends are compared: the wave has to span the base from 0 to 10.
    EXPECT_NEAR(wave.lines[0].x.front(), 0, kTolerance);
    EXPECT_NEAR(wave.lines[0].x.back(), 10, kTolerance);

    // A letter has no line glyph, so it stays text even as an accent, and upright because it is in
    // an mo element.
    MathmlHost letter;
    ASSERT_EQ(letter.draw(math("<mover><mi>x</mi><mo>a</mo></mover>")), 0);
    EXPECT_TRUE(letter.lines.empty());
    ASSERT_EQ(letter.texts.size(), 2u);
    EXPECT_FALSE(letter.text("a").italic);
}

// The rows differ in length on purpose: the table gets three columns from the longer one, and the
// first row simply ends early.
const std::string kTable =
    "<math><mtable><mtr><mtd><mn>1</mn></mtd><mtd><mn>22</mn></mtd></mtr>"
    "<mtr><mtd><mn>3</mn></mtd><mtd><mn>4</mn></mtd><mtd><mn>5</mn></mtd></mtr></mtable></math>";

TEST(MathmlLayout, TableColumnsAndRows) {
    MathmlHost host;
    ASSERT_EQ(host.layout(kTable), 0);
    // The columns are 10, 20 and 10 wide with gaps of 10, in all 60. Cells are centred, so the 4
    // stands at 20 + (20 - 10) / 2 = 25. Two rows of height 10 with 3 between them are 23 high,
    // centred on 0, which gives 11.5 on both sides.
    expect_root(host, -11.5, 11.5, 60);
    ASSERT_EQ(host.render(), 0);
    expect_at(host.text("1"), 0, 3.5);
    expect_at(host.text("22"), 20, 3.5);
    expect_at(host.text("3"), 0, -9.5);
    expect_at(host.text("4"), 25, -9.5);
    expect_at(host.text("5"), 50, -9.5);
    EXPECT_TRUE(host.live.empty());

    // Without the column array every column is as wide as the widest cell.
    size_t column_request = 0;
    // Finds the request for the column array by its size, one double for each of the three
    // columns, and keeps the last match. Requests are counted from 1, so 0 means that none was
    // found and the assertion stops the test.
    for (size_t i = 0; i < host.sizes.size(); ++i)
        if (host.sizes[i] == 3 * sizeof(double)) column_request = i + 1;
    ASSERT_GT(column_request, 0u);
    MathmlHost refused;
    // Refuses just that request. It works because the same table makes the same requests in the
    // same order on the second run.
    refused.refuse = static_cast<int>(column_request);
    ASSERT_EQ(refused.layout(kTable), 0);
    // A failed column array isn't an error: the layout falls back to 20 for every column, so the
    // width is 3 * 20 + 2 * 10 = 80 and the 1 is centred at 5.
    expect_root(refused, -11.5, 11.5, 80);
    ASSERT_EQ(refused.render(), 0);
    expect_at(refused.text("1"), 5, 3.5);
    expect_at(refused.text("4"), 35, -9.5);
    expect_at(refused.text("5"), 65, -9.5);
    EXPECT_TRUE(refused.live.empty());
}

TEST(MathmlLayout, Colours) {
    const Color red = std::array<int, 3>{255, 0, 0};
    struct Case {
        const char* text;
        Color color;
    };
    // Three digits are doubled, so A becomes AA, 170, and a digit that isn't hexadecimal counts as
    // 0. An attribute prefix is skipped and a child takes its row's colour. A value that can't be
    // used, such as four digits, leaves the text without a colour even inside a red row. Colour
    // names must be in lower case.
    const Case cases[] = {
        {"<mi color=\"#f00\">x</mi>", red},
        {"<mi color=\"red\">x</mi>", red},
        {"<mi color=\"#F0A\">x</mi>", std::array<int, 3>{255, 0, 170}},
        {"<mi color=\"#fg0\">x</mi>", red},
        {"<mi color=\"#0080ff\">x</mi>", std::array<int, 3>{0, 128, 255}},
        {"<mi m:color=\"lime\">x</mi>", std::array<int, 3>{0, 255, 0}},
        {"<mrow color=\"blue\"><mi>x</mi></mrow>", std::array<int, 3>{0, 0, 255}},
        {"<merror><mi>x</mi></merror>", red},
        {"<mrow color=\"red\"><mi color=\"#ff00\">x</mi></mrow>", std::nullopt},
        {"<mi color=\"Red\">x</mi>", std::nullopt},
        {"<mi>x</mi>", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MathmlHost host;
        ASSERT_EQ(host.draw(math(c.text)), 0);
        EXPECT_EQ(host.text("x").color, c.color);
    }
    MathmlHost bar;  // lines take their box's colour
    ASSERT_EQ(bar.draw(math("<mfrac color=\"navy\"><mn>1</mn><mn>2</mn></mfrac>")), 0);
    ASSERT_EQ(bar.lines.size(), 1u);
    EXPECT_EQ(bar.lines[0].color, (std::array<int, 3>{0, 0, 128}));
}

TEST(MathmlLayout, LevelsAndItalics) {
    MathmlHost host;
    ASSERT_EQ(host.draw(math("<msup><mi>x</mi><msup><mi>y</mi><mi>z</mi></msup></msup>"
                             "<mfrac><mi>ab</mi><mtext>c</mtext></mfrac>"
                             "<munderover><mn>1</mn><mn>2</mn><mn>3</mn></munderover>"
                             "<apply><ci>q</ci><cn>7</cn></apply>")),
              0);
    struct Expected {
        const char* text;
        int level;
        bool italic;
    };
    // Each nested script goes one level deeper, but a fraction's parts stay at level 0. An
    // identifier is italic only when it has a single character, so "ab" is upright.
    const Expected expected[] = {
        {"x", 0, true},  {"y", 1, true},  {"z", 2, true},  {"ab", 0, false}, {"c", 0, false},
        {"1", 0, false}, {"2", 1, false}, {"3", 1, false}, {"q", 0, true},   {"7", 0, false}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.text);
        EXPECT_EQ(host.text(e.text).level, e.level);
        EXPECT_EQ(host.text(e.text).italic, e.italic);
        // Text has to be measured with the level and slant it is drawn with, or its box wouldn't
        // fit it. Each text occurs once in the formula, so a search by text is enough.
        bool measured = false;
        for (const auto& m : host.measures)
            if (m.text == e.text) measured = m.level == e.level && m.italic == e.italic;
        EXPECT_TRUE(measured);
    }
}

TEST(MathmlLayout, ErrorsFreeEverything) {
    struct Case {
        const char* text;
        int code;
    };
    // Code 5 covers wrong structure: too few children, a cell or row outside its table, a child in
    // an element that takes none, and tags that don't match. Code 6 is text where only elements
    // may stand, also before the math element, and 14 is a tag whose name starts with a digit.
    const Case cases[] = {
        {"<math><mfrac><mn>1</mn></mfrac></math>", 5},
        {"<math><msubsup><mi>x</mi><mn>1</mn></msubsup></math>", 5},
        {"<math><mroot><mn>2</mn></mroot></math>", 5},
        {"<math><mtd><mn>1</mn></mtd></math>", 5},
        {"<math><mtr><mtd><mn>1</mn></mtd></mtr></math>", 5},
        {"<math><pi><mi>x</mi></pi></math>", 5},
        {"<math><mi>x</mo></math>", 5},
        {"<math><mrow>x</mrow></math>", 6},
        {"x<math><mn>1</mn></math>", 6},
        {"<math><mi>x</math>", 5},
        {"<math><1/></math>", 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MathmlHost host;
        EXPECT_EQ(host.layout(c.text), c.code);
        EXPECT_EQ(host.root, nullptr);
        // Freeing after a failed layout has to work too: afterwards no block is left and none was
        // freed wrongly, whatever point the layout had reached.
        free_mathml(&host.renderer);
        EXPECT_TRUE(host.live.empty());
        EXPECT_EQ(host.bad_frees, 0);
    }
}

}  // namespace
}  // namespace mervato
