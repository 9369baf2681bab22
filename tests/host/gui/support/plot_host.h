// An engine host with one application opened from its text, as the run-time has it, and the
// text of a surface whose size sets the drawing's room.
#pragma once

#include <cstdint>
#include <string>

#include "host/document.h"
#include "host/host_internal.h"
#include "host/support/saddle_surface.h"
#include "mv/data_files.h"

namespace mervato::gui_testing {

struct PlotHost {
    MVAppHost host;
    int32_t instance = -1;  // -1 when the application could not be opened
    explicit PlotHost(const std::string& source, int32_t limit = 128 << 20)
        : host(8 << 20, limit) {
        auto no_quit = [](EngineContext*, int, int, void*) { return 0; };
        if (install_runtime_tables(&host, no_quit, nullptr) != 0) return;
        int32_t is_data = 0;
        const std::string file = "plot.mv";
        if (mv_open_file(host.holder(), &instance, nullptr, file.data(),
                         static_cast<int32_t>(file.size()), nullptr, source.data(),
                         static_cast<int32_t>(source.size()), false, &is_data, nullptr,
                         nullptr) != 0)
            instance = -1;
    }
};

}  // namespace mervato::gui_testing
