// An annotated figure drawn by an application: curves, title, labels, grid option, legend, text
// and math through its draw handler, the subplot they leave, and the same list and record after
// the engine image is dumped and restored into a fresh engine, whose redraw converts the math
// again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mv/mv.h"
#include "mv/support/application_fixture.h"
#include "support/builder_run.h"
#include "support/plot_application.h"
#include "support/plot_lists.h"

namespace mervato {
namespace {

using testing::coloured;
using testing::element;
using testing::instance_list;
using testing::join;
using testing::packed;
using testing::subplot_marker;

// Equal to 0xFF000000. A double holds any 32-bit integer exactly, so lists with this entry can be
// compared with ==.
constexpr double K = 4278190080.0;

// The doubled backslash reaches the figure's code as a backslash and an n, and its string turns
// them into the newline of the legend text. annotated_list() spells out the result of these calls
// in the same order, so a change here needs one there.
constexpr const char* kAnnotated =
    "figure \"Annotated\"\n"
    "draw annotate()\n"
    "functions {@\n"
    "function annotate()\n"
    "  t = 1:4;\n"
    "  plot(t, [t; 2 * t], 'r,b');\n"
    "  title('Ramp'); label('t', 'y'); plotoption('grid');\n"
    "  legend('once\\ntwice', 'r,b');\n"
    "  text(2, 6, 'here', Size=14);\n"
    "  math(3, 2, '$x^2$');\n"
    "@}\n";

std::vector<double> annotated_list() {
    const PlotStyle red = coloured(0xFF0000FFu), blue = coloured(0xFFFF0000u);
    const std::vector<double> r = testing::style_doubles(red), b = testing::style_doubles(blue);
    const std::string mathml = "<math><msup><mi>x</mi><mn>2</mn></msup></math>";
    // The elements written out here start with four doubles, the fourth counting those that
    // follow. The legend's 20 are the counts 2 (lines) and 10 (bytes), two style blocks of 8 and 2
    // doubles of packed text. The math's 14 are 8 values, ending with the 46 bytes of MathML, and
    // 6 doubles of text. Size=14 puts element 74 before the text and the empty element 75 after
    // it. title, label and plotoption add nothing to the list; the test finds them in the subplot.
    return join({subplot_marker(0),
                 element(1, -1, 1, red, {4, 1, 2, 3, 4, 1, 2, 3, 4}),
                 element(1, -1, 2, blue, {4, 1, 2, 3, 4, 2, 4, 6, 8}),
                 {62, -1, -1, 20, 2, 10},
                 r,
                 b,
                 packed("once\ntwice"),
                 {74, -1, -1, 4, 14, 0, K, 0},
                 {58, -1, -1, 6, 2, 6, 0, 0, 4},
                 packed("here"),
                 {75, -1, -1, 0},
                 {59, -1, -1, 14, 3, 2, 0, 0, 0, K, 0, 46},
                 packed(mathml)});
}

class AnnotatedApplication : public testing::ApplicationTest {
  protected:
    std::vector<double> list() { return instance_list(ctx(), outcome.instance); }
};

TEST_F(AnnotatedApplication, RedrawDumpAndRestore) {
    compile(kAnnotated);
    ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    ASSERT_TRUE(testing::shows_draw_handler(ctx(), outcome.instance));
    ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0) << host.take_output(2);
    const std::vector<double> drawn = list();
    EXPECT_EQ(drawn, annotated_list());
    EXPECT_TRUE(testing::walks_exactly(drawn));
    const Subplot& s = instance()->subplots[0];
    EXPECT_STREQ(s.title, "Ramp");
    EXPECT_STREQ(s.labels[0], "t");
    EXPECT_STREQ(s.labels[1], "y");
    EXPECT_EQ(s.plot_options & kPlotGridLevel, 0x2000u);
    EXPECT_EQ(s.plot_options & kPlotLegend, kPlotLegend);
    EXPECT_EQ(s.grid_level_set, 1);
    Subplot record;
    // A byte copy keeps padding as well, which a member-wise copy need not, so the memcmp with the
    // restored subplot compares like with like.
    std::memcpy(&record, &s, sizeof record);

    testing::MVTestHost fresh(size_t{4} << 20, size_t{64} << 20);
    // An ASSERT inside the helper only leaves the helper; this wrapper also ends the test, so no
    // half-restored engine is read below.
    ASSERT_NO_FATAL_FAILURE(testing::copy_engine_image(host, fresh));
    const std::vector<double> restored = instance_list(fresh.ctx(), outcome.instance);
    // The sizes must agree first, since memcmp reads drawn.size() doubles from both vectors.
    ASSERT_EQ(restored.size(), drawn.size());
    // Packed text can form any bit pattern, NaN included, and NaN never equals itself under ==, so
    // the bytes are compared.
    EXPECT_EQ(std::memcmp(restored.data(), drawn.data(), drawn.size() * sizeof(double)), 0);
    const MVInstance* again = mv_find_instance(fresh.ctx(), outcome.instance);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::memcmp(&again->subplots[0], &record, sizeof record), 0);

    // The restored list is already full here. An equal size afterwards shows that the handler's
    // output replaces it and is not appended.
    ASSERT_EQ(mv_redraw(fresh.holder(), outcome.instance), 0) << fresh.take_output(2);
    const std::vector<double> redrawn = instance_list(fresh.ctx(), outcome.instance);
    ASSERT_EQ(redrawn.size(), drawn.size());
    EXPECT_EQ(std::memcmp(redrawn.data(), drawn.data(), drawn.size() * sizeof(double)), 0);
}

// The smallest engine block leaves too little free data stack for the TeX pool: the draw
// handler's math grows the engine and the handler runs again, writing the element once.
class SmallBlock : public testing::ApplicationTest {
  protected:
    SmallBlock() : ApplicationTest(kMinimumMVBlock) {}
};

TEST_F(SmallBlock, MathIsDrawn) {
    compile(
        "figure \"F\"\n"
        "draw formula()\n"
        "functions {@\n"
        "function formula()\n"
        "  math(0, 0, '$x^2$');\n"
        "  plot(1:2);\n"
        "@}\n");
    ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0) << host.take_output(2);
    const std::vector<double> drawn = instance_list(ctx(), outcome.instance);
    ASSERT_GT(drawn.size(), 5u);
    // The subplot marker fills entries 0 to 4, so entry 5 is the type of the first element drawn.
    EXPECT_EQ(drawn[5], double(kElementMath2D));
    int maths = 0;
    // Steps from element to element, because a coordinate or packed text inside one could equal
    // the type code by chance. A negative index or one at the end stops the walk.
    for (int32_t e = 0; e >= 0 && e < static_cast<int32_t>(drawn.size());
         e = display_element_next(drawn.data(), static_cast<int32_t>(drawn.size()), e))
        maths += drawn[size_t(e)] == double(kElementMath2D) ? 1 : 0;
    EXPECT_EQ(maths, 1);
}

}  // namespace
}  // namespace mervato
