// label, title, ticks and legend: the texts they store in the subplot, the ticks and legend
// elements, the option bits they change, and their argument errors and room check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/builder_run.h"
#include "support/plot_lists.h"

namespace mervato {
namespace {

using testing::join;
using testing::packed;
using testing::style_doubles;

class Annotations : public testing::BuilderRun {
  protected:
    // A text that fills its field may leave no terminating zero, so the search for the end stops
    // at the field's size.
    std::string field(const char* text, int size) {
        return std::string(text, strnlen(text, static_cast<size_t>(size)));
    }
    std::string label(int axis) { return field(subplot.labels[axis], kSubplotLabelChars); }
    std::string title() { return field(subplot.title, kSubplotTitleChars); }
};

TEST_F(Annotations, LabelsAndTitle) {
    ASSERT_EQ(call("label('t', 'y(t)');"), 0);
    EXPECT_EQ(label(0), "t");
    EXPECT_EQ(label(1), "y(t)");
    EXPECT_EQ(label(2), "");
    ASSERT_EQ(call("label('a', 'b', 'c');"), 0);
    EXPECT_EQ(label(0) + label(1) + label(2), "abc");
    EXPECT_EQ(call("label(1);"), err::wrongType46);
    EXPECT_EQ(call("label('a', 2);"), err::wrongType46);
    EXPECT_EQ(label(0), "a");

    ASSERT_EQ(call("title('Step');"), 0);
    EXPECT_EQ(title(), "Step");
    EXPECT_EQ(call("title(3);"), err::wrongType46);

    // Longer texts are cut to their fields.
    const std::string long_text(80, 'w');
    // title and label run in one script, and label gets a single argument, so the second label
    // still holds the "b" of the three-label call above.
    ASSERT_EQ(call("title('" + long_text + "'); label('" + long_text + "');"), 0);
    EXPECT_EQ(title(), std::string(64, 'w'));
    EXPECT_EQ(label(0), std::string(16, 'w'));
    EXPECT_EQ(label(1), "b");  // a label not given stays
    EXPECT_EQ(length, 0);      // nothing is drawn
}

TEST_F(Annotations, Ticks) {
    // After the four-double header come the axis (0 for 'x' or 1, 1 for 'Y' or 2), then a count
    // and its values for each of the two vectors, then the byte count and the packed text. For the
    // third case that is 1 + 3 + 3 + 1 + 1 = 9, the fourth header entry. An omitted or empty
    // vector leaves just its count of 0.
    const struct {
        const char* call;
        std::vector<double> element;
        uint32_t cleared;
    } cases[] = {
        {"ticks('x', [0 0.5 1]);", {63, -1, -1, 7, 0, 3, 0, 0.5, 1, 0, 0}, 0x0A},
        {R"(ticks(2, [1 10 100], 'a\tb\tc');)",
         join({{63, -1, -1, 8, 1, 3, 1, 10, 100, 0, 5}, packed("a\tb\tc")}), 0xA0},
        {"ticks('Y', [1 2], [1.5 2.5], 'ab');",
         join({{63, -1, -1, 9, 1, 2, 1, 2, 2, 1.5, 2.5, 2}, packed("ab")}), 0xA0},
        {"ticks(1, [], [3 4]);", {63, -1, -1, 6, 0, 0, 2, 3, 4, 0}, 0x0A},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        open(400);
        // open() starts a new list but keeps the subplot, so the bits cleared by the case before
        // have to be set again.
        subplot.plot_options |= 0xAA;
        ASSERT_EQ(call(c.call), 0);
        EXPECT_EQ(list(), c.element);  // no subplot marker before it
        // Ticks on one axis leave the other axis's bits alone: x ticks clear 0x0A and keep 0xA0, y
        // ticks the reverse.
        EXPECT_EQ(subplot.plot_options & 0xAA, 0xAAu & ~c.cleared);
        EXPECT_TRUE(testing::walks_exactly(list()));
    }

    // A string in third place is taken as the labels, so an argument after it is a type error. The
    // axis must be exactly 1, 2 or a single x or y letter; 1.5 is not rounded.
    const struct {
        const char* call;
        int status;
    } errors[] = {
        {"ticks('x', [1 2], 'abc', 4);", err::wrongType},
        {"ticks('z', [1 2]);", err::badArg},
        {"ticks(3, [1 2]);", err::badArg},
        {"ticks(1.5, [1 2]);", err::badArg},
        {"ticks('xy', [1 2]);", err::badArg},
    };
    for (const auto& e : errors) {
        open(400);
        subplot.plot_options |= 0xAA;
        // A refused call must have no effect at all: neither an element in the list nor a changed
        // option bit.
        EXPECT_EQ(call(e.call), e.status) << e.call;
        EXPECT_EQ(length, 0) << e.call;
        EXPECT_EQ(subplot.plot_options & 0xAA, 0xAAu) << e.call;
    }

    // 11 doubles: a list of 11 has no room, one of 12 has.
    open(11);
    EXPECT_EQ(call("ticks('x', [0 0.5 1]);"), 10001);
    EXPECT_EQ(length, 0);
    open(12);
    EXPECT_EQ(call("ticks('x', [0 0.5 1]);"), 0);
    EXPECT_TRUE(guards_kept());
}

TEST_F(Annotations, Legend) {
    const PlotStyle red = testing::coloured(0xFF0000FFu);
    const PlotStyle blue = testing::coloured(0xFFFF0000u);
    // Styles are reused in turn when there are more lines than styles, so the third line of 'r,b'
    // is red again. Without a style argument each line takes the base style. A newline ends a line
    // and does not open another: 'a\n' is one line and '\n\n' is two, yet the stored text keeps
    // the final newline.
    const struct {
        const char* call;
        std::vector<PlotStyle> styles;
        std::string text;
    } cases[] = {
        {R"(legend('a\nb', 'r,b');)", {red, blue}, "a\nb"},
        {R"(legend('a\nb\nc', 'r,b');)", {red, blue, red}, "a\nb\nc"},
        {R"(legend('a\n');)", {base}, "a\n"},
        {"legend('a');", {base}, "a"},
        {R"(legend('\n\n');)", {base, base}, "\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        open(400);
        // The flag is cleared for each case because the subplot outlives open(); otherwise the
        // check at the end could pass on the flag left by an earlier legend.
        subplot.plot_options &= ~kPlotLegend;
        ASSERT_EQ(call(c.call), 0);
        std::vector<double> expected = {
            62, -1, -1, 0, double(c.styles.size()), double(c.text.size())};
        for (const PlotStyle& s : c.styles) {
            const std::vector<double> d = style_doubles(s);
            expected.insert(expected.end(), d.begin(), d.end());
        }
        const std::vector<double> p = packed(c.text);
        expected.insert(expected.end(), p.begin(), p.end());
        // The fourth entry was a placeholder until the size was known. It leaves out the header:
        // for 'a\nb' the element has 6 + 16 + 1 = 23 doubles, so it holds 19.
        expected[3] = double(expected.size() - 4);
        // Unlike ticks, a legend in an empty list is preceded by the subplot marker.
        EXPECT_EQ(list(), join({testing::subplot_marker(0), expected}));
        EXPECT_NE(subplot.plot_options & kPlotLegend, 0u);
    }
    // The first case in full: 2 lines, 3 bytes, two style blocks, one double of text.
    open(400);
    ASSERT_EQ(call(R"(legend('a\nb', 'r,b');)"), 0);
    EXPECT_EQ(elements()[3], 19);

    open(400);
    subplot.plot_options &= ~kPlotLegend;
    // An empty text succeeds but is no legend: neither marker nor element is written and the
    // option stays off.
    ASSERT_EQ(call("legend('');"), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(subplot.plot_options & kPlotLegend, 0u);
    EXPECT_EQ(call("legend('a', 'q');"), err::unknownOpt);
    EXPECT_EQ(length, 0);
    // The marker takes 5 doubles, the header 4, the two counts and one style block 10 and the text
    // 1. These 20 would just fit, but the check wants one double more, so 20 fails and 21 works.
    // The failed call does not leave the marker behind either.
    open(5 + 4 + 10 + 1);
    EXPECT_EQ(call("legend('a');"), 10001);
    EXPECT_EQ(length, 0);
    open(5 + 4 + 10 + 2);
    EXPECT_EQ(call("legend('a');"), 0);
    EXPECT_TRUE(guards_kept());
}

}  // namespace
}  // namespace mervato
