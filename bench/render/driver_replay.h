// Driver calls captured with copies of their arguments and replayed into another driver: the
// peer of the benchmarks that time drawing against the calls it makes.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "render/support/recording_driver.h"

namespace mervato::bench {

// Drawing is captured into a list of calls and played back from it, with the slot as the tag that
// links both sides. The lambdas of capturing_driver() choose which members of a Call they fill,
// and replay() reads the same members back for that slot, so a change to one side needs the
// matching change in the other. The Capture travels as the driver's device pointer.
enum class Slot { push_clip, pop_clip, polyline, marker, text, measure, font, image, scale, fill };

// One driver call with copies of its arguments. Every member past the slot has its own
// initialiser, so a call is written with the slot and the leading arguments alone.
struct Call {
    Slot slot;
    // Coordinates in the order of the driver's arguments. Text uses the first two, while clips,
    // markers and fills use four.
    double v[6] = {};
    // Integer arguments: width, height, xrep and yrep for an image, or the kind alone in n[0] for
    // a fill.
    int n[4] = {};
    uint32_t flags = 0;
    // Tells a null colour pointer from a colour whose value is 0, so that replay can pass null
    // again.
    bool has_colour = false;
    uint32_t colour = 0;
    PlotStyle style{};
    std::string text{};
    std::vector<double> xs{}, ys{};
    // One byte per pixel. The second and third planes stay empty for an image that came with one
    // plane, and replay turns empty into null.
    std::vector<uint8_t> planes[3]{};
};

// Calls are appended in drawing order and nothing here clears them, so decorating twice into one
// Capture would replay both drawings.
struct Capture {
    std::vector<Call> calls;
};

// The cast is unchecked: the device handed to the capturing driver must point to a Capture that
// outlives the drawing.
inline Capture& capture_of(void* device) {
    return *static_cast<Capture*>(device);
}

// Takes the call by value and moves it in, so a caller that passes an rvalue does not copy the
// point arrays or image planes a second time.
inline void add(void* device, Call call) {
    capture_of(device).calls.push_back(std::move(call));
}

// The recording driver with every slot capturing into a Capture (the device); text measures as
// the fake measure does, and no fonts.
inline GraphicsDriver capturing_driver() {
    GraphicsDriver d = testing::recording_driver();
    // The lambdas capture nothing, which lets them convert to plain function pointers. Their state
    // comes in through the device.
    d.push_clip = [](double x1, double x2, double y1, double y2, void* device) {
        add(device, {Slot::push_clip, {x1, x2, y1, y2}});
    };
    d.pop_clip = [](void* device) { add(device, {Slot::pop_clip}); };
    d.draw_polyline = [](const double* x, const double* y, int n, const PlotStyle* style,
                         void* device) {
        Call c{Slot::polyline};
        // The points are copied because the caller may reuse its arrays once the call returns.
        // With n = 0 both vectors are empty.
        c.xs.assign(x, x + n);
        c.ys.assign(y, y + n);
        c.style = *style;
        add(device, std::move(c));
    };
    d.draw_marker = [](double x, double y, double rx, double ry, const PlotStyle* style,
                       void* device) {
        Call c{Slot::marker, {x, y, rx, ry}};
        c.style = *style;
        add(device, std::move(c));
    };
    d.draw_text = [](double x, double y, const char* text, int length, uint32_t flags,
                     const uint32_t* colour, void* device) {
        Call c{Slot::text, {x, y}};
        // The length decides how much is copied, so the text needs no terminating zero.
        c.text.assign(text, size_t(length));
        c.flags = flags;
        c.has_colour = colour != nullptr;
        c.colour = colour != nullptr ? *colour : 0;
        add(device, std::move(c));
    };
    d.measure_text = [](const char* text, int length, double* width, double* height,
                        double* descent, double* axis, void* device) {
        Call c{Slot::measure};
        c.text.assign(text, size_t(length));
        add(device, std::move(c));
        // Measuring must answer as well as record, since the drawing code places its text by the
        // results. Each output is optional, and the width grows linearly with the length.
        if (width != nullptr) *width = testing::kFakeCharWidth * length;
        if (height != nullptr) *height = testing::kFakeTextHeight;
        if (descent != nullptr) *descent = testing::kFakeTextDescent;
        if (axis != nullptr) *axis = testing::kFakeTextAxis;
    };
    // With no function here, no Slot::font call is recorded, and replay has nothing to do for that
    // slot.
    d.select_font = nullptr;
    d.draw_image = [](double x, double y, int width, int height, int xrep, int yrep,
                      const uint8_t* red, const uint8_t* green, const uint8_t* blue, void* device) {
        Call c{Slot::image, {x, y}, {width, height, xrep, yrep}};
        // Widened before multiplying so that a large image does not overflow int.
        const size_t bytes = size_t(width) * size_t(height);
        c.planes[0].assign(red, red + bytes);
        // Colour needs both further planes. If either is null, the first plane alone is kept.
        if (green != nullptr && blue != nullptr) {
            c.planes[1].assign(green, green + bytes);
            c.planes[2].assign(blue, blue + bytes);
        }
        add(device, std::move(c));
    };
    d.get_scale = [](double* sx, double* sy, void* device) {
        add(device, {Slot::scale});
        *sx = *sy = 1;
    };
    d.fill_rect = [](double x1, double y1, double x2, double y2, int kind, void* device) {
        add(device, {Slot::fill, {x1, y1, x2, y2}, {kind}});
    };
    return d;
}

// Makes the captured calls again, in order, through the driver.
inline void replay(const std::vector<Call>& calls, const GraphicsDriver& d, void* device) {
    // Receive the results of measuring and scale queries. They start at 0 so that the sum below is
    // defined even if the driver writes nothing.
    double a = 0, b = 0, c = 0, e = 0;
    for (const Call& call : calls) {
        const double* v = call.v;
        switch (call.slot) {
            case Slot::push_clip:
                d.push_clip(v[0], v[1], v[2], v[3], device);
                break;
            case Slot::pop_clip:
                d.pop_clip(device);
                break;
            case Slot::polyline:
                // The pointers lead into the stored call, so the list must stay unchanged while it
                // is replayed.
                d.draw_polyline(call.xs.data(), call.ys.data(), int(call.xs.size()), &call.style,
                                device);
                break;
            case Slot::marker:
                d.draw_marker(v[0], v[1], v[2], v[3], &call.style, device);
                break;
            case Slot::text:
                d.draw_text(v[0], v[1], call.text.data(), int(call.text.size()), call.flags,
                            call.has_colour ? &call.colour : nullptr, device);
                break;
            case Slot::measure:
                d.measure_text(call.text.data(), int(call.text.size()), &a, &b, &c, &e, device);
                break;
            case Slot::font:
                break;
            case Slot::image:
                d.draw_image(v[0], v[1], call.n[0], call.n[1], call.n[2], call.n[3],
                             call.planes[0].data(),
                             call.planes[1].empty() ? nullptr : call.planes[1].data(),
                             call.planes[2].empty() ? nullptr : call.planes[2].data(), device);
                break;
            case Slot::scale:
                d.get_scale(&a, &b, device);
                break;
            case Slot::fill:
                d.fill_rect(v[0], v[1], v[2], v[3], call.n[0], device);
                break;
        }
    }
    // Using the sum keeps the compiler from discarding the queried values as unused.
    benchmark::DoNotOptimize(a + b + c + e);
}

}  // namespace mervato::bench
