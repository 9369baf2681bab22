// Figures in subplots: the handlers a figure declares, assigning figures, the host's figure
// choice with its adding and deleting of subplots, and raising the selected subplots.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "compiler/library_loader.h"
#include "mv/mv.h"
#include "support/application_fixture.h"
#include "support/record_writer.h"
#include "mv/mv_errors.h"

namespace mervato {
namespace {

using Frame = std::array<double, 4>;
using Handlers = std::array<int32_t, kSubplotHandlers>;

// Compiles small applications whose handlers call the functions d, m and m3, and checks which
// handler records a figure yields and what reaches a subplot when the figure is assigned. The
// lookup by figure and object comes first, then assignment, which stores the title and handlers it
// found. The host's choice of a figure builds on both and may replace, add or delete subplots.
// Layout tests fill the instance directly and mark the subplots with invented figure numbers, so
// that moves can be followed.
constexpr const char* kFunctions = "function d\nx = 1;\nfunction m\nx = 2;\nfunction m3\nx = 3;\n";

class Figures : public testing::ApplicationTest {
protected:
    // Compiling comes first because it creates the instance whose library receives the functions.
    // Handlers can then resolve d, m and m3, while a name such as "gone" stays undefined.
    void load(const std::string& text) {
        compile(text);
        const int32_t library = instance_library_id(ctx(), id());
        ASSERT_EQ(register_library_functions(host.lang(), library, kFunctions,
                                             static_cast<int32_t>(std::strlen(kFunctions)),
                                             nullptr, 1, false, true, false),
                  0);
    }
    int32_t id() const { return outcome.instance; }
    int32_t figure(size_t n) { return records(kRecordFigure)[n] - outcome.header; }
    Subplot& subplot(int32_t k) { return instance()->subplots[k]; }
    Frame frame(int32_t k) {
        Frame f{};
        scale_get_frame(&subplot(k), &f[0], &f[1], &f[2], &f[3]);
        return f;
    }
    // All eleven outputs, the mouseover-filter byte and the fighandler byte for the object.
    int find(int32_t f, int32_t object, Handlers* h, bool* filtered = nullptr,
             bool* outputs = nullptr) {
        int32_t* o = h->data();
        // The filter byte sits between the seventh and eighth handler outputs, so the array is not
        // passed in one run. Index 0 is the draw handler, 1 mousedown and 6 mouseover.
        return figure_find_handlers(ctx(), id(), f, object, &o[0], &o[1], &o[2], &o[3], &o[4],
                                    &o[5], &o[6], filtered, &o[7], &o[8], &o[9], &o[10], outputs);
    }
    // n subplots in free layout, each shifted by 10 from the last, with the springs.
    void free_layout(int32_t n, const std::array<double, 6>& springs) {
        // Sets up the layout without the built-ins or the history, and clears the selection so
        // that a test starts with none.
        instance()->rows = n;
        instance()->columns = 1;
        instance()->free_layout = 1;
        instance()->selection_mask = 0;
        for (int32_t k = 0; k < n; ++k) {
            const double d = 10.0 * k;
            scale_set_frame(&subplot(k), 100 + d, 300 + d, 50 + d, 150 + d);
            // The number is not a real record; it stays with the subplot when others are deleted
            // or raised.
            subplot(k).figure_record = 1000 + k;  // marks the subplot
            for (int i = 0; i < 6; ++i) instance()->springs[k][i] = springs[i];
        }
    }
    // Reads the marks in the current order, over as many subplots as the layout has now.
    std::vector<int32_t> marks() {
        std::vector<int32_t> out;
        for (int32_t k = 0; k < instance()->rows * instance()->columns; ++k) {
            out.push_back(subplot(k).figure_record);
        }
        return out;
    }
};

TEST_F(Figures, LaterMouseHandlersWinAndFiltersSelect) {
    load("figure \"F\"\ndraw d\nmousedown 3 m3\nmousedown m\n"
         "figure \"G\"\ndraw d\nmousedown m\nmousedown 3 m3\n");
    struct Case {
        size_t figure;
        size_t for_three;  // the mousedown record (in file order) each object gets
        size_t for_five;
    };
    // In F the plain mousedown comes last and wins for object 3 too. In G the one filtered to 3
    // comes last, so object 3 gets record 3, while object 5 fails the filter and keeps record 2.
    const Case cases[] = {{0, 1, 1}, {1, 3, 2}};
    for (const Case& c : cases) {
        Handlers h{};
        ASSERT_EQ(find(figure(c.figure), 3, &h), 0);
        EXPECT_EQ(h[0], handler(kRecordDraw, c.figure)) << c.figure;
        // The 3 skips the two leading words of the record and its filter word; a draw record has
        // no filter word and needs 2.
        EXPECT_EQ(h[1], handler(kRecordMouseDown, c.for_three, 3)) << c.figure;
        // An output without a handler is -2.
        EXPECT_EQ(h[4], -2);
        ASSERT_EQ(find(figure(c.figure), 5, &h), 0);
        EXPECT_EQ(h[1], handler(kRecordMouseDown, c.for_five, 3)) << c.figure;
    }
}

TEST_F(Figures, FigureHandlersAndTheirBytes) {
    load("figure \"G\"\ndraw d\n");
    const int32_t word = t_log_word();
    const int32_t header = outcome.header;
    auto figure_record = [&] {
        return testing::append_record(ctx(), kRecordFigure, testing::string_words("F")) - header;
    };
    auto draw = [&] { return testing::append_record(ctx(), kRecordDraw, {word, 0, 0}) + 2 - header; };
    auto fighandler = [&](bool outputs) {
        // With outputs, the payload has the count 1 followed by the variable's id; without, the
        // count is 0.
        const std::vector<int32_t> payload =
            outputs ? std::vector<int32_t>{word, 0, 1, id_of("t_log")} : std::vector<int32_t>{word, 0, 0};
        return testing::append_record(ctx(), kRecordFigHandler, payload) + 2 - header;
    };
    Handlers h{};
    // Both start as the opposite of what the first lookup must give, so leaving them unwritten
    // would show.
    bool filtered = true, outputs = false;

    // A fighandler after draw takes every output.
    int32_t f = figure_record();
    draw();
    int32_t fig = fighandler(true);
    ASSERT_EQ(find(f, -1, &h, &filtered, &outputs), 0);
    // The draw handler found earlier is replaced too, so all eleven outputs name the fighandler.
    for (int32_t o : h) EXPECT_EQ(o, fig);
    EXPECT_TRUE(outputs);
    EXPECT_FALSE(filtered);

    // A draw after a fighandler without outputs takes the draw output back.
    f = figure_record();
    fig = fighandler(false);
    const int32_t d = draw();
    ASSERT_EQ(find(f, -1, &h, &filtered, &outputs), 0);
    EXPECT_EQ(h[0], d);
    // The later draw takes back its own output alone; mousedown still belongs to the fighandler.
    EXPECT_EQ(h[1], fig);
    EXPECT_FALSE(outputs);

    // Without fighandler the byte is 1; a filtered mouseover sets the filter byte for its object.
    f = figure_record();
    const int32_t over =
        testing::append_record(ctx(), kRecordMouseOver, {3, word, 0, 0}) + 3 - header;
    ASSERT_EQ(find(f, 3, &h, &filtered, &outputs), 0);
    EXPECT_EQ(h[6], over);
    EXPECT_TRUE(filtered);
    EXPECT_TRUE(outputs);
    // The filter is for object 3, so object 5 gets neither the handler nor the filter byte left
    // from the lookup before.
    ASSERT_EQ(find(f, 5, &h, &filtered, &outputs), 0);
    EXPECT_EQ(h[6], -2);
    EXPECT_FALSE(filtered);

    // A negative figure clears the outputs and answers 0.
    h.fill(7);
    EXPECT_EQ(find(-3, -1, &h), 0);
    for (int32_t o : h) EXPECT_EQ(o, -2);
}

TEST_F(Figures, MissingFunctionFailsTheAssignmentButKeepsWhatWasFound) {
    load("figure \"F\"\ndraw d\nmousedown m\nmouseup gone\n");
    ASSERT_EQ(mv_init_instance(host.holder(), id()), 0);
    // The function "gone" was never registered, so the mouseup handler fails. The figure, the
    // title and the handlers found before it remain stored, and a caller cannot take the error to
    // mean that nothing changed.
    EXPECT_EQ(subplot_assign_figure(ctx(), id(), 0, 0, figure(0), true), err::undefFunOrVar);
    EXPECT_EQ(subplot(0).figure_record, figure(0));
    EXPECT_STREQ(subplot(0).title, "F");
    EXPECT_EQ(subplot(0).handler_records[0], handler(kRecordDraw));
    EXPECT_EQ(subplot(0).handler_records[1], handler(kRecordMouseDown, 0, 3));
}

TEST_F(Figures, AssigningTheShownFigureNeedsForce) {
    load("figure \"F\"\ndraw d\nfigure \"G\"\ndraw m\n");
    ASSERT_EQ(mv_init_instance(host.holder(), id()), 0);
    ASSERT_EQ(subplot(0).figure_record, figure(0));
    EXPECT_STREQ(subplot(0).title, "F");
    // The locked axis serves as a marker: assigning the same figure without force leaves it, while
    // force resets the subplot and loses it.
    subplot(0).axis_state[kAxisX] = kAxisLocked;
    ASSERT_EQ(subplot_assign_figure(ctx(), id(), 0, 0, figure(0), false), 0);
    EXPECT_EQ(subplot(0).axis_state[kAxisX], kAxisLocked);
    ASSERT_EQ(subplot_assign_figure(ctx(), id(), 0, 0, figure(0), true), 0);
    EXPECT_EQ(subplot(0).axis_state[kAxisX], kAxisNoData);

    // The subplot's parameter is emptied.
    ASSERT_EQ(push_real(host.lang(), 5), 0);
    ASSERT_EQ(instance_set_subplot_param(ctx(), id(), 0), 0);
    ASSERT_EQ(subplot_assign_figure(ctx(), id(), 0, 0, figure(1), false), 0);
    ASSERT_EQ(instance_get_subplot_param(ctx(), id(), 0, 0), 0);
    int32_t rows = -1, columns = -1;
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(get_matrix(host.lang(), 0, &rows, &columns, &re, &im), 0);
    EXPECT_EQ(rows * columns, 0);
    drop_below(host.lang(), 0, 1);
    EXPECT_STREQ(subplot(0).title, "G");
    EXPECT_STREQ(subplot_figure_name(ctx(), id(), 0, 0), "G");

    // Titles of the unknown and the empty figure.
    struct Case {
        int32_t figure;
        const char* title;
    };
    // Neither number refers to a record, so there is a title but no figure name to return.
    for (const Case& c : {Case{-2, "???"}, Case{-3, ""}}) {
        ASSERT_EQ(subplot_assign_figure(ctx(), id(), 0, 0, c.figure, false), 0);
        EXPECT_STREQ(subplot(0).title, c.title);
        EXPECT_EQ(subplot_figure_name(ctx(), id(), 0, 0), nullptr);
    }
}

TEST_F(Figures, MouseHandlersAndFigureIndices) {
    load("figure \"S\"\nmousescroll 4 m\nfigure \"D\"\ndraw d\nmouseover m\nfigure \"E\"\n");
    struct Case {
        int32_t figure;
        bool mouse;
    };
    // The filtered mousescroll of S counts, but the plain mouseover of D does not; a figure with
    // no handlers and a negative figure answer false.
    const Case cases[] = {{figure(0), true}, {figure(1), false}, {figure(2), false}, {-1, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(figure_has_mouse_handlers(ctx(), id(), c.figure), c.mouse) << c.figure;
    }
    instance_set_subplot_grid(ctx(), id(), 1, 2);
    subplot(1).figure_record = figure(1);
    EXPECT_EQ(subplot_figure_index(ctx(), id(), 0, 1), figure(1));
    // Column 2 lies outside the 1 by 2 grid and gives -1, the same as no current subplot. An
    // instance that does not exist gives -2 instead.
    EXPECT_EQ(subplot_figure_index(ctx(), id(), 0, 2), -1);
    EXPECT_EQ(subplot_figure_index(ctx(), id(), -1, -1), -1);  // no current subplot
    EXPECT_EQ(subplot_figure_index(ctx(), 99, 0, 0), -2);

    instance_clear_figures(ctx(), id());
    // Runs over the whole array, so subplots outside the 1 by 2 grid must be cleared as well.
    for (const Subplot& s : instance()->subplots) {
        EXPECT_EQ(s.figure_record, kEmptyFigure);
        EXPECT_EQ(s.handler_records[0], -2);
        EXPECT_FALSE(scale_is_3d(&s));
    }
}

TEST_F(Figures, ChoosingAFigureInFreeLayoutAddsASubplot) {
    load("figure \"F\"\ndraw d\n");
    ASSERT_EQ(mv_init_instance(host.holder(), id()), 0);
    GraphicsDriver driver{};
    // The spacing decides how far a new subplot is moved from the existing one.
    driver.spacing_x = driver.spacing_y = 8;
    mv_set_graphics_driver(ctx(), &driver);
    struct Case {
        std::array<double, 6> first;
        std::vector<double> added;
    };
    const Case cases[] = {
        {{0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, std::vector<double>(6, 0.5)},
        {{1, 1, 0, 1, 1, 0}, {1, 1, 0, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        free_layout(1, c.first);
        EXPECT_EQ(mv_show_figure(host.holder(), id(), figure(0)), 0);
        ASSERT_EQ(instance()->rows, 2);
        // The first frame 100, 300, 50, 150 moved by 8 on both axes, which keeps its size.
        EXPECT_EQ(frame(1), (Frame{108, 308, 58, 158}));
        EXPECT_EQ(subplot(1).figure_record, figure(0));
        EXPECT_EQ(subplot(0).figure_record, 1000);
        // Bit 1 alone: the new subplot becomes the selection.
        EXPECT_EQ(instance()->selection_mask, 2u);
        // The new subplot has the same springs as the one it was placed beside.
        EXPECT_EQ(std::vector<double>(instance()->springs[1], instance()->springs[1] + 6),
                  c.added);
        EXPECT_EQ(history_level_reason(history(), id()), UndoReason::layout);
    }

    // Full, with no selection: nothing changes.
    free_layout(kInstanceSubplots, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5});
    const std::vector<int32_t> before = marks();
    EXPECT_EQ(mv_show_figure(host.holder(), id(), figure(0)), 0);
    EXPECT_EQ(marks(), before);

    // A negative figure deletes the selected subplots.
    free_layout(3, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5});
    // Bit 1 selects the middle one of three, so the marks 1000 and 1002 remain and close up.
    instance()->selection_mask = 0b010;
    EXPECT_EQ(mv_show_figure(host.holder(), id(), -1), 0);
    EXPECT_EQ(marks(), (std::vector<int32_t>{1000, 1002}));
    EXPECT_EQ(history_level_reason(history(), id()), UndoReason::layout);
    EXPECT_EQ(mv_show_figure(host.holder(), 99, figure(0)), mverr::nonexistentInstance);
    // The driver is a local variable, so it is unset before the test ends.
    mv_set_graphics_driver(ctx(), nullptr);
}

TEST_F(Figures, ChoosingAFigureOnOneSubplotCanBeUndone) {
    load("figure \"F\"\ndraw d\nfigure \"G\"\ndraw m\n");
    ASSERT_EQ(mv_init_instance(host.holder(), id()), 0);
    ASSERT_EQ(mv_redraw(host.holder(), id()), 0);
    ASSERT_EQ(subplot(0).figure_record, figure(0));
    // On a grid the choice replaces the figure of the single subplot and adds none. The undo must
    // bring back the title along with the figure.
    EXPECT_EQ(mv_show_figure(host.holder(), id(), figure(1)), 0);
    EXPECT_EQ(subplot(0).figure_record, figure(1));
    EXPECT_EQ(mv_undo(host.holder(), id()), kStatusRepaint);
    EXPECT_EQ(subplot(0).figure_record, figure(0));
    EXPECT_STREQ(subplot(0).title, "F");
}

TEST_F(Figures, DeletingAndRaisingMoveSubplotsNotSprings) {
    load("figure \"F\"\ndraw d\n");
    // Numbering the first spring of each place shows whether springs travel with the subplots;
    // they must stay where they are.
    for (int32_t k = 0; k < 4; ++k) instance()->springs[k][0] = k;
    auto spring_marks = [&] {
        std::vector<double> out;
        for (int32_t k = 0; k < 4; ++k) out.push_back(instance()->springs[k][0]);
        return out;
    };
    auto with_springs = [&](int32_t n) {
        free_layout(n, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5});
        // Repeated here because free_layout has just overwritten the springs.
        for (int32_t k = 0; k < 4; ++k) instance()->springs[k][0] = k;
    };

    with_springs(3);
    instance()->selection_mask = 0b111;
    instance_delete_selected_subplots(ctx(), id());
    // Deleting the whole selection still leaves one subplot, now empty, so the layout never has
    // zero rows.
    EXPECT_EQ(instance()->rows, 1);
    EXPECT_EQ(subplot(0).figure_record, kEmptyFigure);
    EXPECT_EQ(instance()->selection_mask, 0u);

    with_springs(4);
    // Bits 1 and 2 select 1001 and 1002; the last subplot moves up to index 1.
    instance()->selection_mask = 0b0110;
    instance_delete_selected_subplots(ctx(), id());
    EXPECT_EQ(marks(), (std::vector<int32_t>{1000, 1003}));
    EXPECT_EQ(instance()->columns, 1);
    EXPECT_EQ(spring_marks(), (std::vector<double>{0, 1, 2, 3}));

    with_springs(4);
    instance()->selection_mask = 0b0101;
    int32_t tracked = 0;
    instance_raise_selected_subplots(ctx(), id(), &tracked);
    // The selected subplots 0 and 2 go to the end, keeping their order, and the others close up in
    // front. The selection bits move with them, from 0b0101 to 0b1100.
    EXPECT_EQ(marks(), (std::vector<int32_t>{1001, 1003, 1000, 1002}));
    EXPECT_EQ(instance()->selection_mask, 0b1100u);
    // The tracked index follows its subplot, which moved from 0 to 2.
    EXPECT_EQ(tracked, 2);
    EXPECT_EQ(spring_marks(), (std::vector<double>{0, 1, 2, 3}));

    // On a grid nothing is raised.
    instance()->free_layout = 0;
    instance()->selection_mask = 0b0001;
    // Null is accepted when no index has to be followed.
    instance_raise_selected_subplots(ctx(), id(), nullptr);
    EXPECT_EQ(marks(), (std::vector<int32_t>{1001, 1003, 1000, 1002}));
}

}  // namespace
}  // namespace mervato
