// Reading the plot state back from `_pl` and `_3d`: grid, figures, options, limits, frames,
// selection and cameras, with values of any shape.
#include <gtest/gtest.h>

#include <vector>

#include "mv/mv.h"
#include "support/application_fixture.h"

namespace mervato {
namespace {

// Checks how an instance rebuilds its plot layout and cameras from matrices kept in the variable
// history. The constructor compiles an application with two figures and initialises its instance.
// The usual path is then store(), which packs a matrix into the history, restore(), which reads it
// back, and a look at the instance's subplots. store() has to come first, since restoring works
// from what the history holds at that moment. The subplots are live state: what a test sets, or an
// earlier restore leaves, is still there for the next one.
class PlotState : public testing::ApplicationTest {
protected:
    PlotState() {
        compile("variable v\nfigure \"F\"\ndraw t_log(0)\nfigure \"G\"\ndraw t_log(1)\n");
        mv_init_instance(host.holder(), outcome.instance);
    }
    // Stores a rows x columns real matrix, given row by row, as the standard variable.
    void store(StandardVariableId id, int32_t rows, int32_t columns,
               const std::vector<double>& values) {
        EngineContext* lang = host.lang();
        double* re = nullptr;
        ASSERT_EQ(push_matrix(lang, rows, columns, &re, nullptr), 0);
        std::copy(values.begin(), values.end(), re);
        int32_t units = 0;
        // The packed size has to be known first: the history reserves that many units and hands
        // back the place, and pack_value then writes the matrix there.
        ASSERT_EQ(get_packed_size(lang, 0, &units), 0);
        void* data = nullptr;
        ASSERT_EQ(history_store_value(history(), outcome.instance, 0, static_cast<int32_t>(id),
                                      units, &data),
                  0);
        ASSERT_EQ(pack_value(lang, 0, data), 0);
        // The matrix was only the source of the packed copy. Dropping it keeps the engine's stack
        // level, so store() can be called in a loop.
        drop_below(lang, 0, 1);
    }
    void restore() { instance_restore_plot_state(ctx(), outcome.instance); }
    Subplot& subplot(int32_t k) { return instance()->subplots[k]; }
};

TEST_F(PlotState, PropertyFlags) {
    struct Case {
        uint32_t flags;
        uint32_t scale;
        uint32_t plot;
    };
    // The cases run on one subplot, so restoring has to replace the masked bits, not add to them:
    // the 0x241 of the second case must be gone when the third expects 0x2. Some plot bits are on
    // while their flag is absent, which is why flags 0 give 0x119000. Where 0x40 and 0x80 are both
    // set, 0x40 wins: 0x2 results, while 0x80 alone gives 0x10.
    const Case cases[] = {
        {0, 0, 0x119000},
        {0x1 + 0x1000 + 0x400000, 0x241, 0x119000},
        {0x40 + 0x80, 0x2, 0x119000},
        {0x80, 0x10, 0x119000},
        {0x20 + 0x2000 + 0x8000 + 0x40000, 0, 0x132004},
        {0x4000 + 0x2000 + 0x800 + 0x10000 + 0x80000 + 0x100000 + 0x200000, 0, 0xCC040},
    };
    // The value holds a figure as the distance of its record from the file header. Index 1 is
    // figure G.
    const int32_t f = records(kRecordFigure)[1] - outcome.header;
    // The grid exists beforehand, so that restoring it empties no subplot.
    instance_set_subplot_grid(ctx(), outcome.instance, 1, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        subplot(1).plot_options |= kPlotZGrid;  // outside the mask: kept
        instance()->selection_mask = 0;
        // Two grid sizes, then six values for each subplot: figure, flags, x limits, y limits.
        // That makes 2 + 2 * 6 = 14.
        store(StandardVariableId::pl, 1, 14,
              {1, 2, -3, 0, 0, 1, 0, 1, static_cast<double>(f), static_cast<double>(c.flags), 1,
               2, 3, 4});
        restore();
        EXPECT_EQ(instance()->rows, 1);
        EXPECT_EQ(instance()->columns, 2);
        EXPECT_EQ(subplot(1).figure_record, f);
        EXPECT_EQ(subplot(1).scale_options & 0x253u, c.scale);
        EXPECT_EQ(subplot(1).plot_options & 0x1FF044u, c.plot);
        EXPECT_EQ(subplot(1).plot_options & kPlotZGrid, kPlotZGrid);
        EXPECT_EQ(subplot(1).minimum[kAxisX], 1);
        EXPECT_EQ(subplot(1).maximum[kAxisX], 2);
        EXPECT_EQ(subplot(1).minimum[kAxisY], 3);
        EXPECT_EQ(subplot(1).maximum[kAxisY], 4);
        EXPECT_EQ(instance()->free_layout, 0);
    }
}

TEST_F(PlotState, SelectionAndFreeLayout) {
    std::vector<double> pl = {3, 1};
    for (int32_t k = 0; k < 3; ++k) {
        const double sel = k == 1 ? 0x20000 : 0;
        const double d = 100.0 * k;
        // Ten values per subplot instead of six, 2 + 3 * 10 = 32 in total. The last four are the
        // outer frame, for k = 1 these are 100, 150, 110 and 140.
        pl.insert(pl.end(), {-3, sel, 0, 1, 0, 1, d, d + 50, d + 10, d + 40});
    }
    store(StandardVariableId::pl, 1, 32, pl);
    restore();
    EXPECT_EQ(instance()->rows, 3);
    EXPECT_EQ(instance()->columns, 1);
    EXPECT_EQ(instance()->free_layout, 1);
    // Flag 0x20000 was given for k = 1 only, hence the mask 1 << 1 = 2.
    EXPECT_EQ(instance()->selection_mask, 2u);
    for (int32_t k = 0; k < 3; ++k) {
        const double d = 100.0 * k;
        EXPECT_EQ(std::vector<double>(subplot(k).outer, subplot(k).outer + 4),
                  (std::vector<double>{d, d + 50, d + 10, d + 40}));
    }
}

TEST_F(PlotState, UntrustedShapesChangeNothing) {
    instance()->rows = 1;
    instance()->columns = 1;
    const std::vector<std::vector<double>> values = {
        {},                               // no plot state yet
        {0, 0},                           // no grid
        {5, 6, 0, 0, 0, 0, 0, 0},         // more subplots than there are
        {1.5, 1, 0, 0, 0, 0, 0, 0},       // a fractional size
        {std::nan(""), 1, 0, 0, 0, 0, 0, 0},
    };
    for (const std::vector<double>& v : values) {
        store(StandardVariableId::pl, v.empty() ? 0 : 1, static_cast<int32_t>(v.size()), v);
        restore();
        EXPECT_EQ(instance()->rows, 1);
        EXPECT_EQ(instance()->columns, 1);
    }
    // A group past the end of the value is not read.
    subplot(1).scale_options = 0;
    // A 1 x 2 grid needs 14 values, and these 10 stop after the second group's flags. The grid and
    // the first group still count, so the logarithmic x axis reaches subplot 0 but not subplot 1.
    store(StandardVariableId::pl, 1, 10, {1, 2, -3, 1, 0, 1, 0, 1, -3, 1});
    restore();
    EXPECT_EQ(instance()->columns, 2);
    EXPECT_EQ(subplot(0).scale_options & kScaleXLog, kScaleXLog);
    EXPECT_EQ(subplot(1).scale_options & kScaleXLog, 0u);
}

TEST_F(PlotState, Cameras) {
    auto row = [](double k) {
        // Subplot index from 0, flags, orthographic, auto aspect, three values not checked here,
        // target, up vector, zoom and aspect: 17 columns.
        return std::vector<double>{k, 16, 1, 0, 1, 2, 3, 4, 5, 6, 0, 0, 1, 2.5, 1, 2, 3};
    };
    std::vector<double> rows = row(1);
    // No subplot has index 30. The valid row before this one must still take effect.
    const std::vector<double> far = row(30);
    rows.insert(rows.end(), far.begin(), far.end());
    // A copy, not a reference: it keeps the camera as it was before the restore, to be put into
    // subplot 2 further down.
    const Subplot before = subplot(1);
    store(StandardVariableId::camera_3d, 2, 17, rows);
    restore();
    const Subplot& s = subplot(1);
    EXPECT_EQ(s.camera_flags, 16u);
    EXPECT_EQ(s.orthographic, 1);
    EXPECT_EQ(s.auto_aspect, 0);
    EXPECT_EQ(std::vector<double>(s.camera_target, s.camera_target + 3),
              (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(std::vector<double>(s.camera_up, s.camera_up + 3), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(s.view_zoom, 2.5);
    EXPECT_EQ(std::vector<double>(s.aspect, s.aspect + 3), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(s.inverse_aspect[1], 0.5);  // the scale was recomputed

    // Sixteen columns are no camera rows.
    subplot(2) = before;
    std::vector<double> short_row = row(2);
    short_row.pop_back();
    store(StandardVariableId::camera_3d, 1, 16, short_row);
    restore();
    EXPECT_EQ(subplot(2).view_zoom, before.view_zoom);
    EXPECT_EQ(subplot(2).camera_flags, before.camera_flags);
}

TEST_F(PlotState, FlattenGrid) {
    instance()->rows = 2;
    instance()->columns = 3;
    // The number of subplots is kept: 2 * 3 cells become 6 rows of one column.
    instance_flatten_grid(ctx(), outcome.instance);
    EXPECT_EQ(instance()->rows, 6);
    EXPECT_EQ(instance()->columns, 1);
    EXPECT_EQ(instance()->free_layout, 1);
}

}  // namespace
}  // namespace mervato
