// A frame of 320 x 240 client pixels holding one figure view over a recording engine host, shown
// and painted once, with the figure background 0x3366CC (the default again once it closes).
#pragma once

#include <chrono>
#include <cstdint>

#include <wx/frame.h>

#include "host/wx/figure_view.h"
#include "host/wx/screen_driver.h"
#include "tests/host/gui/support/gui_harness.h"

namespace mervato::gui_testing {

inline constexpr uint32_t kViewBackground = 0x3366CC;     // 0x00BBGGRR
inline constexpr uint32_t kViewBackgroundRgb = 0xCC6633;  // its pixels 0xRRGGBB
inline constexpr int kViewWidth = 320;
inline constexpr int kViewHeight = 240;

template <class Host>
struct ViewWindow {
    Host host;
    wxFrame* frame = nullptr;
    MVView* view = nullptr;

    /// Opens the frame; false when the view's first paint does not come. The host's calls
    /// start empty afterwards.
    bool open(const char* title) {
        using namespace std::chrono_literals;
        set_background_colour(kViewBackground);
        frame = new wxFrame(nullptr, wxID_ANY, title, wxPoint(0, 0), wxSize(400, 300));
        view = new MVView(frame, &host, nullptr, nullptr);
        frame->SetClientSize(kViewWidth, kViewHeight);
        frame->Show();
        if (!pump_until([&] { return host.draws > 0; }, 5s)) return false;
        pump_events(100ms);
        host.calls.clear();
        return view->cached_width() == kViewWidth && view->cached_height() == kViewHeight;
    }
    void close() {
        using namespace std::chrono_literals;
        if (frame != nullptr) frame->Destroy();
        frame = nullptr;
        pump_events(50ms);
        set_background_colour(0xE5E5E5);
    }
};

}  // namespace mervato::gui_testing
