// A recording engine host for the view's tests: a host without engine whose view-facing calls
// are recorded in order. Its mv_draw fills the figure with the background colour and a white
// square through the installed driver and device, as the engine's figure background does.
#pragma once

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/host_internal.h"
#include "host/wx/screen_driver.h"

namespace mervato::gui_testing {

struct RecordingHost : MVEngineHost {
    std::vector<std::string> calls;
    const GraphicsDriver* driver = nullptr;
    void* device = nullptr;
    int key_answer = 0;
    int idle_answer = 0;
    int draw_answer = 0;  // what mv_draw answers after drawing
    int draws = 0;
    int idles = 0;
    bool metrics_ok = true;  // every engine call saw the view's screen metrics
    double width = 0, height = 0;
    void* drawn_on = nullptr;  // the Cairo context of the last draw's device

    RecordingHost() : MVEngineHost(0, 0, nullptr, 2) {}

    // The calls of the kinds given, in order.
    std::vector<std::string> only(std::initializer_list<const char*> prefixes) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            for (const char* p : prefixes)
                if (c.rfind(p, 0) == 0) out.push_back(c);
        return out;
    }
    void check_installed(const char* what) {
        calls.push_back(what);
        const GraphicsDriver& d = screen_graphics_driver;
        const bool screen = driver == &d && d.margin_left == 5.0 && d.margin_right == 0.5 &&
                            d.margin_top == 2.0 && d.margin_bottom == 2.0 &&
                            d.width_scale == 1.0 && d.height_scale == 1.0 &&
                            d.spacing_x == 8.0 && d.spacing_y == 8.0 && d.hit_tolerance == 20.0;
        if (!screen || device == nullptr) metrics_ok = false;
    }

    void mv_set_graphics_driver(const GraphicsDriver* d) override { driver = d; }
    void mv_set_graphics_user(void* d) override {
        device = d;
        calls.push_back(d != nullptr ? "device" : "no device");
    }
    void mv_resize(int32_t, double x0, double x1, double y0, double y1) override {
        width = x1 - x0;
        height = y1 - y0;
        calls.push_back("resize " + std::to_string(static_cast<int>(x0)) + " " +
                        std::to_string(static_cast<int>(x1)) + " " +
                        std::to_string(static_cast<int>(y0)) + " " +
                        std::to_string(static_cast<int>(y1)));
    }
    int mv_redraw(int32_t) override {
        calls.push_back("redraw");
        return 0;
    }
    int mv_draw(int32_t) override {
        ++draws;
        check_installed("draw");
        ++depth;
        if (depth > deepest) deepest = depth;
        if (nested_loop) {
            auto loop = nested_loop;
            nested_loop = nullptr;
            loop();
        }
        --depth;
        if (driver == nullptr || device == nullptr) return 0;
        drawn_on = static_cast<ScreenDevice*>(device)->cairo;
        driver->push_clip(0, width, 0, height, device);
        driver->fill_rect(0, 0, width, height, 0, device);
        driver->fill_rect(20, 20, 60, 60, 1, device);
        driver->pop_clip(device);
        return draw_answer;
    }
    // A draw that runs a nested event loop, as a handler's modal dialog does, and asks for
    // repaints meanwhile.
    std::function<void()> nested_loop;
    int depth = 0;
    int deepest = 0;

    int mv_key_down(int32_t, int32_t key) override {
        check_installed(("key " + std::to_string(key)).c_str());
        return key_answer;
    }
    // Mouse calls are recorded as "<kind> <x> <y> <shift>" (the release without a point); each
    // kind answers its own value.
    int down_answer = 0, drag_answer = 0, over_answer = 0, up_answer = 0, double_answer = 0;
    int scroll_answer = 0;
    int cursor_answer = 0;
    int mouse(const char* kind, const std::string& rest, int answer) {
        check_installed((std::string(kind) + rest).c_str());
        return answer;
    }
    static std::string at(double x, double y, bool shift) {
        std::string text(" ");
        text.append(std::to_string(static_cast<int>(x))).append(" ");
        text.append(std::to_string(static_cast<int>(y)));
        return shift ? text.append(" shift") : text;
    }
    int figure_mouse_down(int32_t, double x, double y, bool shift) override {
        return mouse("down", at(x, y, shift), down_answer);
    }
    int figure_mouse_drag(int32_t, double x, double y, bool shift) override {
        return mouse("drag", at(x, y, shift), drag_answer);
    }
    int figure_mouse_over(int32_t, double x, double y, bool shift) override {
        return mouse("over", at(x, y, shift), over_answer);
    }
    int figure_mouse_up(int32_t, bool shift) override {
        return mouse("up", shift ? " shift" : "", up_answer);
    }
    int figure_mouse_double_click(int32_t, double x, double y, bool shift) override {
        return mouse("double", at(x, y, shift), double_answer);
    }
    int figure_mouse_scroll(int32_t, double x, double y, double dx, double dy,
                            bool shift) override {
        char steps[64];
        std::snprintf(steps, sizeof steps, " %.2f %.2f", dx, dy);
        return mouse("scroll", at(x, y, false) + steps + (shift ? " shift" : ""), scroll_answer);
    }

    int figure_cursor_at(int32_t, double x, double y, bool shift) override {
        return mouse("cursor", at(x, y, shift), cursor_answer);
    }

    // Undo, redo and select all: recorded, with the answers and enabling states given.
    int undo_answer = 0, redo_answer = 0, select_answer = 0;
    bool can_undo = false, can_redo = false, has_figures = false;
    int mv_undo(int32_t) override {
        calls.push_back("undo");
        return undo_answer;
    }
    int mv_redo(int32_t) override {
        calls.push_back("redo");
        return redo_answer;
    }
    bool mv_can_undo(int32_t) override { return can_undo; }
    bool mv_can_redo(int32_t) override { return can_redo; }
    bool instance_has_figures(int32_t) override { return has_figures; }
    int mv_select_all_subplots(int32_t, bool select) override {
        check_installed(select ? "select all" : "select none");
        return select_answer;
    }

    void set_interactive_highlight(bool on) override {
        calls.push_back(on ? "highlight on" : "highlight off");
    }

    int mv_idle_if_allowed(int32_t) override {
        ++idles;
        check_installed("idle");
        return idle_answer;
    }
    // The engine's delay until its idle step: -1, none will come, unless a test sets one.
    double idle_delay = -1;
    double instance_idle_delay(int32_t) override { return idle_delay; }
};

}  // namespace mervato::gui_testing
