// The subplot layout built-ins, called as VRK code for an application with four figures: the
// grid and figures from text, the properties, positions, springs, reference size and
// parameters of the subplots, and the rules every set follows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/strings.h"
#include "engine/value_stack.h"
#include "mv/mv.h"
#include "mv/subplot_builtins.h"
#include "support/application_fixture.h"
#include "support/value_text.h"
#include "support/variable_source.h"
#include "mv/mv_errors.h"

namespace mervato {
namespace {

using testing::push_expression;
using testing::run_command;
using testing::take_source;

// Runs the layout built-ins as source text against one compiled application and checks both the
// instance record they change and the text their getters return. A set goes through run(), a
// getter through eval(), and both first renew the call context so that the built-in finds the
// instance. Assigning figure text puts the subplots on a grid, while setting positions or springs
// switches to free layout with one column. The second half of the tests opens data files in
// separate engines, to show that a layout survives being saved and read back.
class SubplotBuiltins : public testing::ApplicationTest {
  protected:
    // The fourth figure is named "Figure" so that the shorter text "Fig" can be tried as a prefix
    // that must not match. The view is 800 by 600 device units, on which the expected sizes below
    // depend.
    SubplotBuiltins() {
        compile(
            "variable v\nfigure \"A\"\ndraw testdot(1, 2)\nfigure \"B\"\ndraw testdot(3, 4)\n"
            "figure \"C\"\ndraw testdot(5, 6)\nfigure \"Figure\"\ndraw testdot(7, 8)\n");
        set_view(0, 800, 0, 600);
    }
    // Writes the view edges straight into the instance, in the order left, right, top, bottom.
    // Passing y0 greater than y1 describes a device whose y axis points up.
    void set_view(double x0, double x1, double y0, double y1) {
        const double v[4] = {x0, x1, y0, y1};
        std::copy(v, v + 4, instance()->view_rect);
    }
    void enter() { call_context_init(&ctx()->call, ctx(), outcome.instance, 1); }
    // The value of the expression as source text, or "<error>".
    std::string eval(const std::string& text) {
        // Without a context naming this instance the built-ins answer badContext.
        enter();
        // A failure comes back as the status in angle brackets, so a comparison with an expected
        // value fails and shows the code.
        if (int e = push_expression(host.lang(), text)) return "<" + std::to_string(e) + ">";
        return take_source(host.lang());
    }
    int run(const std::string& text) {
        enter();
        return run_command(host.lang(), text);
    }
    // Figure records are identified by their offset from the application's header, which is the
    // form a subplot stores in figure_record.
    int32_t figure(size_t n) { return records(kRecordFigure)[n] - outcome.header; }
    const Subplot& sub(int32_t k) { return instance()->subplots[k]; }
    int32_t stack_top() {
        int32_t top = 0;
        get_stack_top(host.lang(), &top);
        return top;
    }
};

TEST_F(SubplotBuiltins, TextGivesTheGridAndItsFigures) {
    const int32_t a = figure(0), b = figure(1), c = figure(2), fig = figure(3);
    // A tab starts the next column and a newline or a carriage return the next row, so "A\r\nB"
    // has three rows with an empty one between. The widest row sets the column count: "A\tB\nC"
    // makes a 2 by 2 grid whose last cell is empty.
    const struct {
        const char* text;
        int32_t rows, columns;
        std::vector<int32_t> shown;
        const char* back;
    } cases[] = {
        {"A\\tB\\nC", 2, 2, {a, b, c, kEmptyFigure}, "'A\\tB\\nC\\t'"},
        {"A\\r\\nB", 3, 1, {a, kEmptyFigure, b}, "'A\\n\\nB'"},
        {"\\tB", 1, 2, {kEmptyFigure, b}, "'\\tB'"},
        {"Figure", 1, 1, {fig}, "'Figure'"},
        // Only a whole name followed by the end or a control character matches.
        {"Fig", 1, 1, {kUnknownFigure}, "''"},
        {"Figure ", 1, 1, {kUnknownFigure}, "''"},
        {"X\\tC", 1, 2, {kUnknownFigure, c}, "'\\tC'"},
        {"", 1, 1, {kEmptyFigure}, "''"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.text);
        // The backslashes reach the language unchanged, and its sprintf turns them into the
        // control characters.
        ASSERT_EQ(run(std::string("subplots(sprintf('") + t.text + "'));"), 0);
        EXPECT_EQ(instance()->rows, t.rows);
        EXPECT_EQ(instance()->columns, t.columns);
        // The subplots are numbered row by row, so in the 2 by 2 case index 2 is the first cell of
        // the second row.
        for (size_t k = 0; k < t.shown.size(); ++k) {
            EXPECT_EQ(sub(int32_t(k)).figure_record, t.shown[k]) << k;
        }
        // The getter writes newlines between rows and tabs between columns, also after a carriage
        // return was given. An unknown figure reads back as an empty name, so the text that was
        // not found is lost.
        EXPECT_EQ(eval("subplots"), t.back);
    }
    ASSERT_EQ(run("subplots('Fig');"), 0);
    // The title is what tells an unknown figure from an empty cell, which has the same empty text
    // in the getter.
    EXPECT_STREQ(sub(0).title, "???");
}

TEST_F(SubplotBuiltins, SubplotsNeedsAnApplicationFile) {
    testing::MVTestHost bare(size_t{4} << 20);
    MVEngineContext* c = bare.ctx();
    call_context_init(&c->call, c, 0, 1);
    // With instance 0 the getter still succeeds, while the set has nothing to change and fails.
    EXPECT_EQ(run_command(bare.lang(), "x = subplots;"), 0);
    EXPECT_EQ(run_command(bare.lang(), "subplots('A')"), err::badContext);
    // A call context naming no instance.
    enter();
    // Unlike instance 0, a number that matches no instance makes these getters fail as well as the
    // sets.
    ctx()->call.instance = 77;
    for (const char* text : {"subplotprops", "subplotpos", "subplotspring", "subplotsize",
                             "subplotprops(zeros(1, 5))", "subplotsize(1, 1)"}) {
        EXPECT_EQ(run_command(host.lang(), text), err::badContext) << text;
    }
}

// A figure name too long for the free data stack fails with 3 and leaves the stack as it was.
TEST_F(SubplotBuiltins, GetterTextNeedsRoomForEveryCell) {
    ASSERT_EQ(run("subplots(sprintf('A\\tB'));"), 0);
    EngineContext* lang = host.lang();
    int32_t bytes = 0;
    void* low = nullptr;
    get_free_space(lang, &bytes, &low);
    // Leave a little more than "A", a tab and 10 bytes, but not enough for "B" too.
    const int32_t keep = 64;
    // A row of zeros takes up the free space except for about 64 bytes; dividing by 8 converts
    // bytes to doubles.
    ASSERT_EQ(push_zeros(lang, 1, (bytes - keep) / 8, false), 0);
    // Taken after the filler is pushed, so the comparison below shows that the failed getter
    // removed its partial text and left the filler.
    const int32_t top = stack_top();
    enter();
    // Called directly with no argument and one output, so that the built-in itself meets the
    // nearly full stack.
    int status = subplots(lang, 0, 1, &ctx()->call);
    EXPECT_EQ(status, err::dataOverflow);
    EXPECT_EQ(stack_top(), top);
    drop_below(lang, 0, 1);
    // The failure changed nothing in the layout: once the filler is dropped, the same getter gives
    // the whole text.
    EXPECT_EQ(eval("subplots"), "'A\\tB'");
}

// Inside a handler a long text is given whole: the block holds it.
TEST(SubplotsInHandler, LongTextComesWhole) {
    // The block has the minimum size while the text is 25 names of 200 characters and 24
    // separators, 5024 characters in all.
    testing::MVTestHost small(kMinimumMVBlock, size_t{16} << 20);
    testing::install_test_rows(small);
    const std::string name(200, 'F');
    const auto outcome = testing::compile_application(
        small,
        "variable v\nfigure \"" + name + "\"\ndraw testdot(1, 2)\nkeydown \"k\" (v) = subplots\n");
    ASSERT_EQ(outcome.status, 0);
    ASSERT_EQ(mv_init_instance(small.holder(), outcome.instance), 0);
    // Every subplot of a 5-by-5 grid shows the figure.
    int32_t header = 0, figure = -1;
    // The search for the figure starts at -1, and the offset found is made relative to the header,
    // as subplot_assign_figure expects.
    mv_first_record(small.ctx(), outcome.instance, &header);
    mv_next_record(small.ctx(), outcome.instance, &figure, kRecordFigure);
    figure -= header;
    instance_set_subplot_grid(small.ctx(), outcome.instance, 5, 5);
    for (int32_t k = 0; k < 25; ++k) {
        // The index splits into row k / 5 and column k % 5; for example k = 7 is row 1, column 2.
        ASSERT_EQ(subplot_assign_figure(small.ctx(), outcome.instance, k / 5, k % 5, figure, true),
                  0);
    }
    // The key handler assigns the result of subplots to v, so the text is built during a handler
    // run and then read from the history.
    EXPECT_EQ(mv_key_down(small.holder(), outcome.instance, 'k'), kStatusRepaint);
    std::string expected;
    // No separator precedes the first name, a newline precedes the first name of a later row (k =
    // 5, 10, 15, 20), and a tab the others.
    for (int32_t k = 0; k < 25; ++k)
        expected += (k == 0 ? "" : k % 5 == 0 ? "\n" : "\t") + name;
    int32_t id = -1, units = 0;
    void* data = nullptr;
    name_table_find(mv_name_table(small.ctx()), "v", 0, &id);
    ASSERT_EQ(history_get_value(mv_history(small.ctx()), outcome.instance, 0, id, &units, &data),
              0);
    // The history holds the value packed; pushing it puts it back on the stack, where it can be
    // read as a string.
    ASSERT_EQ(push_packed(small.lang(), data), 0);
    // The buffer of 8000 leaves room to spare over the expected 5024, so a cut text would come
    // from the built-in and not from here.
    std::string text(8000, ' ');
    int length = 0;
    ASSERT_EQ(get_string_into(small.lang(), 0, text.data(), 8000, &length), 0);
    drop_below(small.lang(), 0, 1);
    EXPECT_EQ(text.substr(0, size_t(length)), expected);
}

TEST_F(SubplotBuiltins, PropertyFlagsToScaleOptions) {
    const struct {
        // Flag 0x40 takes precedence over 0x80: 0xC0 gives option 0x02 and not 0x10. Flag 0x1 is
        // independent of both, so 0x41 gives 0x03.
        uint32_t flags;
        uint32_t options;
    } cases[] = {{0x1, 0x01}, {0x40, 0x02}, {0x80, 0x10}, {0xC0, 0x02}, {0x41, 0x03}, {0, 0}};
    ASSERT_EQ(run("subplots('A');"), 0);
    // The subplot is not reset between the cases, so each row must also clear what the one before
    // it set. The final 0 removes the 0x03 left by 0x41.
    for (const auto& c : cases) {
        ASSERT_EQ(run("subplotprops([" + std::to_string(c.flags) + ", -1e30, 1e30, 0, 0]);"), 0);
        EXPECT_EQ(sub(0).scale_options & 0x13u, c.options) << c.flags;
        // The options count as set even when the flags are 0, since a row of properties was given.
        EXPECT_EQ(sub(0).scale_options_set, 1);
    }
}

TEST_F(SubplotBuiltins, PropertyFlagsToPlotOptions) {
    ASSERT_EQ(run("subplots('A');"), 0);
    // The expected values below are changes to this starting value, so it is pinned first.
    ASSERT_EQ(sub(0).plot_options, kPlotOptionsReset);
    ASSERT_EQ(run("subplotprops(zeros(1, 5));"), 0);
    // Legend off, grid level none; margin and z grid as they were.
    EXPECT_EQ(sub(0).plot_options, 0x119BBBu);
    EXPECT_EQ(sub(0).grid_level_set, 1);
    // 0x3C4020: fine grid, x grid, legend at the bottom left, no margin; the margin stays.
    ASSERT_EQ(run("subplotprops([3948576, 0, 0, 0, 0]);"), 0);
    // The mask compares bits 2, 6 and 12 to 19. Of these, bits 6, 12 and 13 must end up clear and
    // the others set.
    EXPECT_EQ(sub(0).plot_options & 0xFF044u, 0xFC004u);
    EXPECT_NE(sub(0).plot_options & kPlotMargin, 0u);
}

TEST_F(SubplotBuiltins, PropertiesReadBackAsSet) {
    ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    ASSERT_EQ(run("subplots(sprintf('A\\tB'));"), 0);
    ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0);
    // One row of five per subplot: the first holds flags and numbers, the second flags only.
    ASSERT_EQ(run("subplotprops([1, 0, 10, 0, 5; 272384, 0, 0, 0, 0]);"), 0);
    const std::string first = eval("subplotprops");
    // The getter's two outputs have the shapes the set takes as its two arguments, so passing them
    // back must change nothing.
    ASSERT_EQ(run("[p, p3] = subplotprops; subplotprops(p, p3);"), 0);
    EXPECT_EQ(eval("subplotprops"), first);
    // Two failing getters would also compare equal, as the same "<status>" text; the bracket rules
    // that out.
    EXPECT_EQ(eval("subplotprops")[0], '[');
}

TEST_F(SubplotBuiltins, PropertyArgumentsAreChecked) {
    ASSERT_EQ(run("subplots(sprintf('A\\tB'));"), 0);
    const uint32_t before = sub(0).plot_options;
    // Two subplots need two rows of five columns, so both the wrong width here and the missing row
    // below are refused.
    EXPECT_EQ(run("subplotprops(zeros(2, 4));"), err::badSize);
    EXPECT_EQ(run("subplotprops(zeros(1, 5));"), err::badSize);
    // An empty first argument ignores the second.
    EXPECT_EQ(run("subplotprops([], zeros(3, 4));"), 0);
    EXPECT_EQ(sub(0).plot_options, before);
    // A row of the second argument has 17 columns, so 16 are refused.
    EXPECT_EQ(run("subplotprops(zeros(2, 5), zeros(1, 16));"), err::badSize);
    // The first column is a subplot index counted from 0. With two subplots 0 and 1 are valid,
    // which puts 2 and -1 out of range.
    std::string row = "[2, 7, zeros(1, 15)]";
    EXPECT_EQ(run("subplotprops(zeros(2, 5), " + row + ");"), err::indexOutOfRange);
    EXPECT_EQ(run("subplotprops(zeros(2, 5), [-1, 7, zeros(1, 15)]);"), err::indexOutOfRange);
    // A camera row of subplot 1.
    EXPECT_EQ(run("subplotprops(zeros(2, 5), [1, 16, 1, 0, 1, 2, 3, 0, 0, 0, 0, 0, 1, 2, 1, 1, "
                  "1]);"),
              0);
    // Column 2 holds the flags, column 3 the projection, columns 5 to 7 the camera position 1, 2,
    // 3 and column 14 the zoom.
    EXPECT_EQ(sub(1).camera_flags, 16u);
    EXPECT_EQ(sub(1).orthographic, 1);
    EXPECT_EQ(sub(1).camera_position[2], 3);
    EXPECT_EQ(sub(1).view_zoom, 2);
}

TEST_F(SubplotBuiltins, PositionsInLayoutUnits) {
    ASSERT_EQ(run("subplots('A');"), 0);
    // On a grid there are no positions to report, so the getter gives an empty matrix.
    EXPECT_EQ(eval("subplotpos"), "[]");
    ASSERT_EQ(run("subplotpos([1, 2, 3, 4]);"), 0);
    double f[4];
    scale_get_frame(&sub(0), &f[0], &f[1], &f[2], &f[3]);
    // A layout unit is 8 device units, so 1, 2, 3, 4 become 8, 16, 24, 32 in the order left,
    // right, top, bottom.
    EXPECT_EQ(std::vector<double>(f, f + 4), (std::vector<double>{8, 16, 24, 32}));
    // Giving positions is what leaves the grid, and the springs then start as 1, 1, 0 on both
    // axes.
    EXPECT_EQ(instance()->free_layout, 1);
    EXPECT_EQ(instance()->rows, 1);
    EXPECT_EQ(instance()->columns, 1);
    EXPECT_EQ(std::vector<double>(instance()->springs[0], instance()->springs[0] + 6),
              (std::vector<double>{1, 1, 0, 1, 1, 0}));
    EXPECT_EQ(eval("subplotpos"), "[1:4]");

    // A device whose y axis points up measures from the top edge y0 downward all the same.
    GraphicsDriver up{};
    up.spacing_x = up.spacing_y = 8;
    up.y_up = 1;
    mv_set_graphics_driver(ctx(), &up);
    set_view(0, 800, 600, 0);
    ASSERT_EQ(run("subplotpos([1, 2, 3, 4]);"), 0);
    scale_get_frame(&sub(0), &f[0], &f[1], &f[2], &f[3]);
    // The top edge is at 600 and distances are subtracted from it: 600 - 3 * 8 = 576 and 600 - 4 *
    // 8 = 568.
    EXPECT_EQ(f[2], 576);
    EXPECT_EQ(f[3], 568);
    // The getter undoes the same conversion, so the layout units do not depend on the direction of
    // the axis.
    EXPECT_EQ(eval("subplotpos"), "[1:4]");
    EXPECT_EQ(run("subplotpos([1, 2, 3]);"), err::badSize);

    // One row a subplot.
    up.y_up = 0;
    // With the axis pointing down again the top edge is 0, and the second row gives 5 * 8 = 40 up
    // to 8 * 8 = 64.
    set_view(0, 800, 0, 600);
    ASSERT_EQ(run("subplots(sprintf('A\\tB'));"), 0);
    ASSERT_EQ(run("subplotpos([1, 2, 3, 4; 5, 6, 7, 8]);"), 0);
    scale_get_frame(&sub(1), &f[0], &f[1], &f[2], &f[3]);
    EXPECT_EQ(std::vector<double>(f, f + 4), (std::vector<double>{40, 48, 56, 64}));
    EXPECT_EQ(eval("subplotpos"), "[1:4; 5:8]");
    // Two subplots need two rows; a single row is not spread over them.
    EXPECT_EQ(run("subplotpos([1, 2, 3, 4]);"), err::badSize);
}

TEST_F(SubplotBuiltins, SpringsAreNormalised) {
    const struct {
        // Values are first limited to the range 0 to 1, so -1, 2, 0.5 is stored as 0, 1, 0.5. If
        // just one of the three is above 0 it becomes 1 and the zeros become 0.5. Three ones lose
        // the last, and three zeros are treated as if the last alone had been given.
        std::vector<double> given, stored;
    } cases[] = {
        {{0, 0, 0.2}, {0.5, 0.5, 1}}, {{0, 0.3, 0}, {0.5, 1, 0.5}}, {{0.4, 0, 0}, {1, 0.5, 0.5}},
        {{1, 1, 1}, {1, 1, 0}},       {{0, 0, 0}, {0.5, 0.5, 1}},   {{-1, 2, 0.5}, {0, 1, 0.5}},
    };
    for (const auto& c : cases) {
        // Assigning the figures returns to the grid, so the free layout checked below comes from
        // this round's springs.
        ASSERT_EQ(run("subplots('A');"), 0);
        const std::string triple = std::to_string(c.given[0]) + ", " + std::to_string(c.given[1]) +
                                   ", " + std::to_string(c.given[2]);
        // The six values are two triples, one for each axis. Giving the same triple twice shows
        // that both are normalised alike.
        ASSERT_EQ(run("subplotspring([" + triple + ", " + triple + "]);"), 0) << triple;
        const double* s = instance()->springs[0];
        EXPECT_EQ(std::vector<double>(s, s + 3), c.stored) << triple;
        EXPECT_EQ(std::vector<double>(s + 3, s + 6), c.stored) << triple;
        EXPECT_EQ(instance()->free_layout, 1);
        EXPECT_EQ(history_level_reason(history(), outcome.instance), UndoReason::layout);
    }
    // These are the values of the last case, read back in their normalised form and not as given.
    EXPECT_EQ(eval("subplotspring"), "[0,1,0.5,0,1,0.5]");
    EXPECT_EQ(run("subplotspring(zeros(1, 5));"), err::badSize);
    ASSERT_EQ(run("subplots(sprintf('A\\tB'));"), 0);
    // Assigning figures has brought back the grid, where springs, like positions, read as empty.
    EXPECT_EQ(eval("subplotspring"), "[]");
    // Switching to free layout turns the grid into one column; one row a subplot.
    ASSERT_EQ(run("subplotspring([1, 1, 0, 1, 1, 0; 0.5, 0.5, 0.5, 0, 1, 1]);"), 0);
    // The 1 by 2 grid keeps its two subplots but stacks them as 2 rows of 1 column.
    EXPECT_EQ(instance()->rows, 2);
    EXPECT_EQ(instance()->columns, 1);
    const double* second = instance()->springs[1];
    EXPECT_EQ(std::vector<double>(second, second + 6),
              (std::vector<double>{0.5, 0.5, 0.5, 0, 1, 1}));
    EXPECT_EQ(eval("subplotspring"), "[1,1,0,1,1,0; 0.5*ones(1,3),0,1,1]");
}

TEST_F(SubplotBuiltins, ReferenceSizeAndViewSize) {
    ASSERT_EQ(run("subplots('A');"), 0);
    EXPECT_EQ(run("subplotsize(0, 10);"), err::badArg);
    EXPECT_EQ(run("subplotsize([10, -1]);"), err::badArg);
    EXPECT_EQ(run("subplotsize([10 20 30]);"), err::badSize);
    // Neither a refused size nor the empty matrix below creates a reference size. Null may be
    // passed for the outputs when just the answer is wanted.
    EXPECT_FALSE(instance_get_reference_size(ctx(), outcome.instance, nullptr, nullptr));
    EXPECT_EQ(run("subplotsize([]);"), 0);
    EXPECT_FALSE(instance_get_reference_size(ctx(), outcome.instance, nullptr, nullptr));
    // A single output is in layout units of 8: 100.875 is (800 + 7) / 8 and 75.875 is (600 + 7) /
    // 8.
    EXPECT_EQ(eval("subplotsize"), "[100.875,75.875]");
    // Two outputs in device units, the first on top.
    enter();
    ASSERT_EQ(subplotsize(host.lang(), 0, 2, &ctx()->call), 0);
    // The first output is popped first, so the width comes before the height.
    EXPECT_EQ(take_source(host.lang()), "800");
    EXPECT_EQ(take_source(host.lang()), "600");
    // A vector is in layout units, so 50 becomes 50 * 8 = 400. Two separate arguments, as in the
    // call further down, are device units and are stored as they are.
    ASSERT_EQ(run("subplotsize([50 50]);"), 0);
    double w = 0, h = 0;
    EXPECT_TRUE(instance_get_reference_size(ctx(), outcome.instance, &w, &h));
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 400);
    ASSERT_EQ(run("subplotsize(300, 200);"), 0);
    instance_get_reference_size(ctx(), outcome.instance, &w, &h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    // With an output a set gives the view size.
    EXPECT_EQ(eval("subplotsize([50 50])"), "[100.875,75.875]");
}

TEST_F(SubplotBuiltins, ParametersOfTheSubplots) {
    ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    ASSERT_EQ(run("subplots(sprintf('A\\tB\\tC'));"), 0);
    clear("_ppl");  // showing the figures gave each subplot an empty parameter
    ASSERT_EQ(run("subplotparam({1, 'a'});"), 0);
    // The variable keeps the list as given, with two entries for three subplots; the getter fills
    // it up with an empty one.
    EXPECT_EQ(testing::variable_source(host, outcome.instance, "_ppl"), "{1, 'a'}");
    EXPECT_EQ(eval("subplotparam"), "{1, 'a', []}");
    // A value that is no list fails, and still asks for a redraw.
    enter();
    EXPECT_NE(run_command(host.lang(), "subplotparam(3);"), 0);
    EXPECT_EQ(ctx()->call.flags & 3, 3);
    // With an output, the set answers with the list it was given, without filling it up to three.
    EXPECT_EQ(eval("subplotparam({5})"), "{5}");
}

TEST_F(SubplotBuiltins, EverySetFollowsTheSameRules) {
    ASSERT_EQ(run("subplots('A');"), 0);
    const struct {
        const char* set;
        const char* result;  // with one output
    } cases[] = {
        {"subplots('B')", "'B'"},
        {"subplotpos([1, 2, 3, 4])", "[1:4]"},
        {"subplotspring([1, 1, 0, 1, 1, 0])", "[1,1,0,1,1,0]"},
        {"subplotprops([0, 0, 0, 0, 0])", nullptr},
        {"subplotsize(100, 100)", "[100.875,75.875]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        // Cleared in each round, so that finding _pl afterwards proves that this set wrote it.
        clear("_pl");
        ASSERT_EQ(run(std::string(c.set) + ";"), 0);
        // Both low flag bits must be set by the call, which started from a new context.
        EXPECT_EQ(ctx()->call.flags & 3, 3);
        EXPECT_TRUE(has("_pl"));
        // No fixed text is compared for subplotprops; the other rules still apply to it.
        if (c.result != nullptr) {
            EXPECT_EQ(eval(c.set), c.result);
        }
        // A statement leaves nothing on the stack.
        const int32_t top = stack_top();
        // Run without a semicolon and without an output, the set must not leave its value behind.
        ASSERT_EQ(run(c.set), 0);
        EXPECT_EQ(stack_top(), top);
    }
    // A statement without argument shows the value.
    ASSERT_EQ(run("subplots('A')"), 0);
    // Discards what was printed so far, so the 'A' found below can come from the getter statement
    // alone.
    host.take_output(1);
    ASSERT_EQ(run("subplots"), 0);
    EXPECT_NE(host.take_output(1).find('A'), std::string::npos);
}

// Data files restore a layout through the same built-ins and save it through their getters.
const char kFigures[] =
    "variable x\nfigure \"A\"\ndraw testdot(1, 2)\nfigure \"B\"\n"
    "draw testdot(3, 4)\n";

// Stands in for the library reader and knows one file, app.mv; another name gives 300. The length
// is reported in every successful call, so a caller may pass a null buffer to learn the size and
// then call again.
int serve_figures(EngineContext*, const char* name, const char*, const char*, char* buffer,
                  int32_t size, int32_t* length, int32_t*, uint8_t*, void*) {
    if (std::string(name) != "app.mv") return 300;
    *length = static_cast<int32_t>(sizeof kFigures - 1);
    // Nothing is copied into a buffer that is too small, and the caller can tell from the length.
    // The terminating null is not part of the text.
    if (buffer != nullptr && *length <= size) std::memcpy(buffer, kFigures, sizeof kFigures - 1);
    return 0;
}

class LayoutFiles : public ::testing::Test {
  protected:
    // One complete engine with its own host and built-in table, so that two of them share no
    // instances or history. The table registers serve_figures as "+readlib", through which a data
    // file naming app.mv gets its application.
    struct Engine {
        Engine() : host(size_t{4} << 20, size_t{64} << 20) {
            testing::install_test_rows(host);
            rows[0] =
                ExtensionEntry{as_handler(&serve_figures), nullptr, 0, "+readlib", 0, 0, 0, 0};
            EXPECT_EQ(mv_add_builtin_table(host.ctx(), rows), 0);
        }
        // Opens the text (an application or a data file) and initialises the instance.
        int32_t open(const std::string& text, const std::string& name = "saved.mvd") {
            int32_t instance = -1;
            EXPECT_EQ(
                mv_open_file(host.holder(), &instance, nullptr, name.data(),
                             static_cast<int32_t>(name.size()), nullptr, text.data(),
                             static_cast<int32_t>(text.size()), true, nullptr, nullptr, nullptr),
                0);
            EXPECT_EQ(mv_init_instance(host.holder(), instance), 0);
            return instance;
        }
        MVInstance* record(int32_t id) { return mv_find_instance(host.ctx(), id); }
        // Starts before the first record and steps n + 1 times, so n = 0 gives the first figure.
        int32_t figure(int32_t id, size_t n) {
            int32_t header = 0;
            mv_first_record(host.ctx(), id, &header);
            int32_t p = -1;
            for (size_t k = 0; k <= n; ++k)
                mv_next_record(host.ctx(), id, &p, kRecordFigure);
            return p - header;
        }
        std::string value(int32_t id, const char* name) {
            return testing::variable_source(host, id, name);
        }
        // The plot state of a grid with the figure of each subplot given by its place among
        // the figures, since record offsets differ between a file and a data file.
        std::vector<double> plot_state(int32_t id) {
            int32_t units = 0;
            void* data = nullptr;
            EngineContext* lang = host.lang();
            // A missing value gives an empty vector, which the size check in the test then
            // catches.
            if (history_get_value(mv_history(host.ctx()), id, 0, 100, &units, &data) != 0 ||
                push_packed(lang, data) != 0) {
                return {};
            }
            int32_t height = 0, width = 0;
            double* re = nullptr;
            std::vector<double> out;
            if (get_matrix(lang, 0, &height, &width, &re, nullptr) == 0)
                out.assign(re, re + height * width);
            drop_below(lang, 0, 1);
            // After two leading values there are six for each subplot, with the figure first, so
            // the figures sit at 2, 8 and so on.
            for (size_t k = 2; k < out.size(); k += 6) {
                for (size_t n = 0; n < 2; ++n) {
                    if (out[k] == figure(id, n)) {
                        // Figure 0 becomes -100 and figure 1 becomes -101; negative marks cannot
                        // be mistaken for a record offset.
                        out[k] = -100 - double(n);
                        break;
                    }
                }
            }
            return out;
        }
        testing::MVTestHost host;
        ExtensionEntry rows[2] = {};
    };
};

TEST_F(LayoutFiles, DataFileSetsTheGridAndOptions) {
    Engine e;
    // Character 9 is a tab, so the text is A and B side by side. The second row of properties has
    // flag 1, which must give a logarithmic x axis to the second subplot alone.
    const int32_t id = e.open(
        "%MV app.mv\n_plots = ['A', 9, 'B'];\n"
        "_plotprops = [0, 0, 0, 0, 0; 1, 0, 0, 0, 0];\n");
    MVInstance* r = e.record(id);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->rows, 1);
    EXPECT_EQ(r->columns, 2);
    EXPECT_EQ(r->subplots[0].figure_record, e.figure(id, 0));
    EXPECT_EQ(r->subplots[1].figure_record, e.figure(id, 1));
    EXPECT_EQ(r->subplots[0].scale_options & kScaleXLog, 0u);
    EXPECT_EQ(r->subplots[1].scale_options & kScaleXLog, kScaleXLog);
}

TEST_F(LayoutFiles, DataFileWithoutLayoutKeepsTheFirstFigure) {
    Engine e;
    const int32_t id = e.open("%MV app.mv\nx = 3;\n");
    // Without a layout in the data file, initialising shows the application's first figure.
    EXPECT_EQ(e.record(id)->subplots[0].figure_record, e.figure(id, 0));
    EXPECT_EQ(e.value(id, "x"), "3");
}

TEST_F(LayoutFiles, SavedLayoutReadsBackInAFreshEngine) {
    std::string saved, params;
    std::vector<double> plot_state;
    {
        Engine e;
        const int32_t id = e.open(kFigures, "app.mv");
        call_context_init(&e.host.ctx()->call, e.host.ctx(), id, 1);
        ASSERT_EQ(run_command(e.host.lang(), "subplots(['B', 9, 'A']); subplotparam({7});"), 0);
        ASSERT_EQ(mv_redraw(e.host.holder(), id), 0);
        plot_state = e.plot_state(id);
        // Two leading values and two subplots of six make 14; this also rules out comparing two
        // empty states later.
        ASSERT_EQ(plot_state.size(), 14u);
        params = e.value(id, "_ppl");
        // Empties descriptor 3 first, so that what is taken after the save is the file's text and
        // nothing else.
        e.host.take_output(3);
        ASSERT_EQ(mv_save_file(e.host.holder(), id, 3, false), 0);
        saved = e.host.take_output(3);
    }
    Engine fresh;
    const int32_t id = fresh.open(saved);
    // The first engine was also redrawn before its state was taken, so both states are compared at
    // the same stage.
    ASSERT_EQ(mv_redraw(fresh.host.holder(), id), 0);
    EXPECT_EQ(fresh.plot_state(id), plot_state) << saved;
    EXPECT_EQ(fresh.value(id, "_ppl"), params) << saved;
    // B was assigned to the first subplot, so the order must survive and not fall back to the
    // figures' order in the file.
    EXPECT_EQ(fresh.record(id)->subplots[0].figure_record, fresh.figure(id, 1));
}

}  // namespace
}  // namespace mervato
