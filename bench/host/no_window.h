// What the host benchmarks that load images without a window give the run-time: a quit hook that
// does nothing and a document window that chooses no other executable and ignores titles, menus
// and view updates.
#pragma once

#include <string>

#include "host/document.h"

namespace mervato::bench {

inline int no_quit(EngineContext*, int, int, void*) {
    return 0;
}

struct NoWindow : DocumentWindow {
    bool choose_executable(std::string*) override { return false; }
    void title_changed(const std::u16string&) override {}
    void build_app_menus(bool) override {}
    void update_all_views() override {}
};

}  // namespace mervato::bench
