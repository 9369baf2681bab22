// The fixture of the plot tests that run applications in the MV test host: an application
// opened as the host opens a file, its instance initialised with subplot 0 showing the figure's
// draw handler, its display list, and command lines typed for it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mv/mv.h"
#include "mv/support/application_fixture.h"
#include "plot_lists.h"

namespace mervato::testing {

class PlotApplication : public ApplicationTest {
  protected:
    explicit PlotApplication(size_t size = size_t{4} << 20) : ApplicationTest(size) {}

    // Opens the text as the host opens a file.
    void open(const std::string& text) {
        text_ = text;
        int32_t instance = -5;
        ASSERT_EQ(mv_open_file(host.holder(), &instance, nullptr, "plot.mv", 7, nullptr,
                               text_.data(), static_cast<int32_t>(text_.size()), false, nullptr,
                               nullptr, nullptr),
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
};

}  // namespace mervato::testing
