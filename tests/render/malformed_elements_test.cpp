// Display lists opened from images are not trusted: a curve, shape or legend element whose
// counts or texts run past its end, or are not whole numbers, is skipped, and the curve after it
// is still drawn. Each list ends exactly at the end of its memory, so that the address sanitizer
// sees any read past it.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/numeric_constants.h"
#include "render/render_run.h"
#include "render/support/render_subplot.h"
#include "run_fixture.h"

namespace mervato {
namespace {

using testing::curve_element;
using testing::plain_style;
using testing::styled_element;

// The element with its word k replaced.
std::vector<double> with_word(std::vector<double> e, size_t k, double value) {
    e[k] = value;
    return e;
}

// The element cut to its first `words` words, its length word saying so.
std::vector<double> cut(std::vector<double> e, size_t words) {
    // Dropping words from the end leaves the ones before them in place, so a case can remove the
    // count itself or the last coordinate array.
    e.resize(words);
    // The length word does not count the four header words. It has to match the new size, because
    // the walk to the next element relies on it; here only the contents are meant to be wrong.
    e[3] = static_cast<double>(words - 4);
    return e;
}

// Holds one style and one word of text whatever n and text_length say: 6 + 8 + 1 = 15 words, so
// the length word is 11. With n = 2 the styles alone need 16 words where 9 are left, and a text
// length of 9 needs two words where one is there.
std::vector<double> legend(double n, double text_length) {
    std::vector<double> e = {62, -1, -1, 0, n, text_length};
    std::vector<double> style(12, 0.0);
    // The style is stored in a scratch element whose words 4 to 11 are the eight style words; its
    // four header words are not copied.
    display_element_store_style(style.data(), 0, plain_style('_', 0), false);
    e.insert(e.end(), style.begin() + 4, style.end());
    // Zeroed first, so that the five bytes after the text have a defined value.
    double text = 0;
    std::memcpy(&text, "sin", 3);
    e.push_back(text);
    e[3] = static_cast<double>(e.size() - 4);
    return e;
}

// An element of the given kind: the words after the header as they are.
std::vector<double> raw(double kind, const std::vector<double>& payload) {
    std::vector<double> e = {kind, -1, -1, static_cast<double>(payload.size())};
    e.insert(e.end(), payload.begin(), payload.end());
    return e;
}

// Eight bytes packed in one word.
double packed(const char (&bytes)[9]) {
    // The parameter type accepts only a literal of eight characters. Its closing NUL is not
    // copied, which the case of the font name without a NUL depends on.
    double word = 0;
    std::memcpy(&word, bytes, 8);
    return word;
}

TEST(MalformedElements, SkippedAndTheNextCurveStillDrawn) {
    // The good curve is both the base of several bad elements and the element that follows each of
    // them. Its count is word 12, after four header words and eight of style.
    const std::vector<double> curve = curve_element(plain_style('_', 0), {1, 2}, {3, 4});
    const std::vector<double> three_d = curve_element(plain_style('_', 0), {1}, {2}, {3});
    // In the bars, circles and groups the payload starts at word 8: the bars have their flags
    // there and their count in word 10, the other two have their count in word 8.
    const std::vector<double> bars = styled_element(8, plain_style('_', 0), true, {0, 1, 1, 2, 5});
    const std::vector<double> circles =
        styled_element(6, plain_style('_', 0), true, {1, 2, 3, 1});
    const std::vector<double> groups =
        styled_element(9, plain_style('_', 0), true, {2, 0, 1, 0, 1, -1});
    struct Case {
        const char* name;
        std::vector<double> element;
    };
    // Each length word agrees with the element's real size, so just the contents are bad. Several
    // cases miss by little: eight 16-bit samples take 16 bytes where 8 are present, one plane of 8
    // pixels already fills the only data word, and a 2 by 3 pcolor has five values instead of six.
    // 2147483647 squared does not fit 32 bits.
    const Case cases[] = {
        {"curve n 1e9", with_word(curve, 12, 1e9)},
        {"curve n NaN", with_word(curve, 12, kNaN)},
        {"curve n -1", with_word(curve, 12, -1)},
        {"curve n 1.5", with_word(curve, 12, 1.5)},
        {"curve n past the end", with_word(curve, 12, 3)},
        {"curve without its count", cut(curve, 12)},
        {"3-D curve without z", cut(three_d, 15)},
        {"bars past the end", with_word(bars, 10, 2)},
        {"bar flags asking for bases", with_word(bars, 8, 2)},
        {"circles past the end", with_word(circles, 8, 2)},
        {"polyline group past the end", with_word(groups, 8, 3)},
        {"polyline count NaN", with_word(groups, 8, kNaN)},
        {"legend n past the end", legend(2, 3)},
        {"legend text past the end", legend(1, 9)},
        {"legend text length fractional", legend(1, 2.5)},
        {"image R x C past the end", raw(10, {0, 2147483647.0, 2147483647.0, 0, 0, 5, 5, 0})},
        {"image of 2^31 rows", raw(10, {0, 2147483648.0, 1, 0, 0, 5, 5, 0})},
        {"16-bit image of 8 samples in one word", raw(11, {0, 1, 8, 0, 0, 5, 5, 0})},
        {"colour planes past the end", raw(10, {1, 1, 8, 0, 0, 5, 5, 0})},
        {"image rows fractional", raw(10, {0, 1.5, 1, 0, 0, 5, 5, 0})},
        {"pcolor values past the end", styled_element(12, plain_style('_', 0), true,
                                                      {0, 2, 3, 1, 2, 3, 4, 5})},
        {"pcolor of 2^31 - 1 squared", styled_element(12, plain_style('_', 0), true,
                                                      {0, 2147483647.0, 2147483647.0, 1})},
        {"pcolor x matrix given as a vector", styled_element(12, plain_style('_', 0), true,
                                                      {2, 2, 2, 1, 2, 1, 2, 3, 4})},
        {"text length past the end", raw(58, {1, 1, 0, 0, 9, packed("abcdefgh")})},
        {"math length past the end", raw(59, {1, 1, 0, 0, 10, 0, 0, 9, packed("<math/> ")})},
        {"font name without its NUL", raw(74, {10, 0, 0, packed("Courier!")})},
        {"font without a name", raw(74, {10, 0, 0})},
        {"kind NaN", with_word(curve, 0, kNaN)},
        {"kind -5", with_word(curve, 0, -5)},
        {"kind 1e300", with_word(curve, 0, 1e300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> list = {76, -1, -1, 1, 0};
        list.insert(list.end(), c.element.begin(), c.element.end());
        list.insert(list.end(), curve.begin(), curve.end());
        testing::RunFixture f;
        f.subplot.plot_options = testing::kPlotOptionsNoAxes;
        int32_t pos = 0;
        EXPECT_FALSE(render_display_run(list.data(), static_cast<int32_t>(list.size()),
                                        f.scratch.data(), static_cast<int32_t>(f.scratch.size()),
                                        &f.subplot, &pos, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, TextFieldState{}, false, &f.driver,
                                        &f.recording));
        // Ending exactly at the list's size shows that the walk stepped over the bad element by
        // its length word and did not stop there.
        EXPECT_EQ(pos, static_cast<int32_t>(list.size()));
        for (const std::string& line : f.recording.lines) {
            // Texts are not among the recorded calls counted below, so a half drawn element could
            // show up only in the lines. Searching with rfind from position 0 tests for a prefix.
            for (const char* call : {"draw_image", "draw_text", "select_font"})
                EXPECT_NE(line.rfind(call, 0), 0u) << line;
        }
        ASSERT_EQ(f.recording.calls.size(), 1u);
        // The fixture's scale puts x at 5 + 10x and y at 100 - 10y, so the good curve's (1, 3) and
        // (2, 4) become (15, 70) and (25, 60).
        EXPECT_EQ(f.recording.calls[0].points,
                  (std::vector<std::pair<double, double>>{{15, 70}, {25, 60}}));
    }
}

}  // namespace
}  // namespace mervato
