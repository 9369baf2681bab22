// Applications shown in a grid of subplots for the tests of zoom, pan, camera drags and subplot
// moves: each cell shows a figure of the application, the recording driver is the engine's
// driver (with or without draw_selection_frame) and each cell is 400 x 300 pixels.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mv/mv.h"
#include "mv/support/application_fixture.h"
#include "render/figure_interaction.h"
#include "render/support/recording_driver.h"

namespace mervato::testing {

inline constexpr double kCellWidth = 400;
inline constexpr double kCellHeight = 300;

class ViewFixture : public ApplicationTest {
protected:
    // Compiles the application and shows figure shown[k] (an index into its figures, in their
    // order) in cell k of a rows x columns grid; by default the first figure in every cell.
    void open(const std::string& text, int32_t rows, int32_t columns,
              std::vector<int32_t> shown = {}) {
        compile(text);
        mv_set_graphics_driver(ctx(), &driver);
        mv_set_graphics_user(ctx(), &recording);
        ASSERT_EQ(mv_init_instance(host.holder(), id()), 0) << host.output(2);
        const std::vector<int32_t> figures = records(kRecordFigure);
        ASSERT_FALSE(figures.empty());
        instance_set_subplot_grid(ctx(), id(), rows, columns);
        for (int32_t k = 0; k < rows * columns; ++k) {
            const size_t f = k < static_cast<int32_t>(shown.size()) ? size_t(shown[size_t(k)]) : 0;
            ASSERT_EQ(subplot_assign_figure(ctx(), id(), k / columns, k % columns,
                                            figures[f] - outcome.header, true),
                      0);
        }
        mv_resize(host.holder(), id(), 0, kCellWidth * columns, 0, kCellHeight * rows);
        ASSERT_EQ(mv_redraw(host.holder(), id()), 0) << host.output(2);
        mv_draw(ctx(), id());  // lays the frames out inside their margins
        recording.lines.clear();
    }
    // Gives the driver the selection-frame slot.
    void with_selection_frames() { driver.draw_selection_frame = record_selection_frame; }

    int32_t id() const { return outcome.instance; }
    Subplot& subplot(int32_t k) { return instance()->subplots[k]; }
    // A pixel point of subplot k: fractions of its frame from the left and from the top.
    double px(int32_t k, double fx) {
        const double* f = subplot(k).inner;
        return f[0] + fx * (f[1] - f[0]);
    }
    double py(int32_t k, double fy) {
        const double* f = subplot(k).inner;
        return f[2] + fy * (f[3] - f[2]);
    }
    int down(double x, double y, bool shift = false) {
        return figure_mouse_down(host.holder(), id(), x, y, shift);
    }
    int drag(double x, double y, bool shift = false) {
        return figure_mouse_drag(host.holder(), id(), x, y, shift);
    }
    int up(bool shift = false) { return figure_mouse_up(host.holder(), id(), shift); }

    // The recorded lines that start with the prefix.
    std::vector<std::string> lines(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& l : recording.lines) {
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        }
        return out;
    }
    static std::string frame_line(double x1, double y1, double x2, double y2, int on) {
        return "draw_selection_frame(" + format_number(x1) + ", " + format_number(y1) + ", " +
               format_number(x2) + ", " + format_number(y2) + ", " + std::to_string(on) + ")";
    }

    GraphicsDriver driver = recording_driver();
    Recording recording;
};

}  // namespace mervato::testing
