// The fixture of the plot tests that run applications in the MV test host: an application
// opened as the host opens a file, its instance initialised with subplot 0 showing the figure's
// draw handler, its display list, command lines typed for it, and its redraw in an engine
// restored from an image.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "mv/support/application_fixture.h"
#include "mv/support/image_store.h"
#include "plot_lists.h"
#include "render/support/recording_driver.h"

namespace mervato::testing {

/// Dumps the engine of `from` and restores the image into `fresh`, after installing the rows
/// that compiled calls count positions with.
inline void copy_engine_image(MVTestHost& from, MVTestHost& fresh) {
    ImageStore image;
    ASSERT_GE(mv_dump(from.holder(), 0, nullptr, 0, false, &ImageStore::write, nullptr, &image), 0);
    install_test_rows(fresh);
    image.rewind();
    ASSERT_EQ(mv_undump(fresh.holder(), nullptr, nullptr, nullptr, &ImageStore::read, nullptr,
                        &image, nullptr, nullptr),
              0);
}

/// Opens the application text in the host, shows its first four figures in a 2-by-2 grid of
/// 600 x 400 pixels and redraws it.
inline void open_in_two_by_two(MVTestHost& host, const std::string& text, int32_t* instance) {
    ASSERT_EQ(mv_open_file(host.holder(), instance, nullptr, "grid.mv", 7, nullptr, text.data(),
                           static_cast<int32_t>(text.size()), false, nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(mv_init_instance(host.holder(), *instance), 0);
    instance_set_subplot_grid(host.ctx(), *instance, 2, 2);
    int32_t header = 0, figure = -1;
    ASSERT_EQ(mv_first_record(host.ctx(), *instance, &header), 0);
    for (int32_t k = 0; k < 4; ++k) {
        ASSERT_EQ(mv_next_record(host.ctx(), *instance, &figure, kRecordFigure), 0);
        ASSERT_EQ(subplot_assign_figure(host.ctx(), *instance, k / 2, k % 2, figure - header, true),
                  0);
    }
    mv_resize(host.holder(), *instance, 0, 600, 0, 400);
    ASSERT_EQ(mv_redraw(host.holder(), *instance), 0) << host.take_output(2);
}

/// The two lists hold the same doubles bit for bit.
inline void expect_same_list(const std::vector<double>& a, const std::vector<double>& b) {
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
}

/// The index of the first element of the kind after the marker of subplot k; -1 when none.
inline int32_t find_subplot_element(const std::vector<double>& list, int32_t k, int32_t kind) {
    const auto n = static_cast<int32_t>(list.size());
    int32_t current = -1;
    for (int32_t e = 0; e >= 0 && e < n; e = display_element_next(list.data(), n, e)) {
        if (list[e] == double(kElementSubplotMarker)) current = static_cast<int32_t>(list[e + 4]);
        if (current == k && list[e] == kind) return e;
    }
    return -1;
}

/// Draws the 2-by-2 application in a large block, in the smallest block (plot memory must grow)
/// and in a fresh engine restored from the large one's image, expects the three lists equal and
/// hands back the first.
inline void expect_list_independent_of_block_and_image(const std::string& text,
                                                       std::vector<double>* drawn) {
    MVTestHost large(size_t{16} << 20, size_t{64} << 20);
    install_test_rows(large);
    int32_t instance = -1;
    ASSERT_NO_FATAL_FAILURE(open_in_two_by_two(large, text, &instance));
    *drawn = instance_list(large.ctx(), instance);

    MVTestHost small(kMinimumMVBlock, size_t{64} << 20);
    install_test_rows(small);
    int32_t small_instance = -1;
    ASSERT_NO_FATAL_FAILURE(open_in_two_by_two(small, text, &small_instance));
    expect_same_list(instance_list(small.ctx(), small_instance), *drawn);

    MVTestHost fresh(size_t{4} << 20, size_t{64} << 20);
    ASSERT_NO_FATAL_FAILURE(copy_engine_image(large, fresh));
    ASSERT_EQ(mv_redraw(fresh.holder(), instance), 0) << fresh.take_output(2);
    expect_same_list(instance_list(fresh.ctx(), instance), *drawn);
}

/// Draws the instance through the recording driver into painting; every clip is popped again.
inline void draw_recorded(MVTestHost& host, int32_t instance, Recording* painting) {
    GraphicsDriver driver = recording_driver();
    mv_set_graphics_driver(host.ctx(), &driver);
    mv_set_graphics_user(host.ctx(), painting);
    mv_draw(host.ctx(), instance);
    mv_set_graphics_driver(host.ctx(), nullptr);
    EXPECT_EQ(painting->open_clips, 0);
}

class PlotApplication : public ApplicationTest {
  protected:
    explicit PlotApplication(size_t size = size_t{4} << 20) : ApplicationTest(size) {}

    // Opens the text as the host opens a file.
    void open(const std::string& text) {
        text_ = text;
        int32_t instance = -5;
        ASSERT_EQ(
            mv_open_file(host.holder(), &instance, nullptr, "plot.mv", 7, nullptr, text_.data(),
                         static_cast<int32_t>(text_.size()), false, nullptr, nullptr, nullptr),
            0);
        outcome = {0, 0, instance, 0};
    }
    // Initialises the instance and shows the figure in its one subplot.
    void init() {
        ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
        ASSERT_TRUE(shows_draw_handler(ctx(), outcome.instance));
    }
    std::vector<double> list() { return instance_list(ctx(), outcome.instance); }
    int command(const std::string& line) {
        return mv_execute_command(host.holder(), line.data(), static_cast<int32_t>(line.size()));
    }
    // Dumps the engine, restores the image into a fresh engine and redraws the instance there:
    // its list must equal `drawn` bit for bit.
    void expect_restored_redraw(const std::vector<double>& drawn) {
        MVTestHost fresh(size_t{4} << 20, size_t{64} << 20);
        ASSERT_NO_FATAL_FAILURE(copy_engine_image(host, fresh));
        ASSERT_EQ(mv_redraw(fresh.holder(), outcome.instance), 0) << fresh.take_output(2);
        const std::vector<double> again = instance_list(fresh.ctx(), outcome.instance);
        ASSERT_EQ(again.size(), drawn.size());
        EXPECT_EQ(std::memcmp(again.data(), drawn.data(), drawn.size() * sizeof(double)), 0);
    }
};

/// The same in the smallest engine block, which grows as the lists need.
class SmallestBlockApplication : public PlotApplication {
  protected:
    SmallestBlockApplication() : PlotApplication(kMinimumMVBlock) {}
};

}  // namespace mervato::testing
