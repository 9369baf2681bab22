// Helpers of the plot tests: whether an application's draw handler is shown, the display
// list an instance holds, the subplot marker, the eight doubles a style occupies in an element,
// elements spelled out double by double, and lists between guard values for the builders.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "mv/mv.h"

namespace mervato::testing {

/// Whether subplot 0 of the instance runs the application's draw handler, as the layout shows
/// the first figure; false when the application has none.
inline bool shows_draw_handler(MVEngineContext* ctx, int32_t instance) {
    const MVInstance* r = mv_find_instance(ctx, instance);
    int32_t header = 0, draw = -1;
    if (r == nullptr || mv_first_record(ctx, instance, &header) != 0 ||
        mv_next_record(ctx, instance, &draw, kRecordDraw) != 0)
        return false;
    return r->subplots[0].handler_records[0] == draw + 2 - header;
}

/// The doubles of the instance's display list; empty without one.
inline std::vector<double> instance_list(MVEngineContext* ctx, int32_t instance) {
    double* data = nullptr;
    int32_t n = 0;
    if (!display_store_find(mv_display_store(ctx), instance, &data, &n)) return {};
    return std::vector<double>(data, data + n);
}

inline std::vector<double> subplot_marker(int32_t k) {
    return {76, -1, -1, 1, static_cast<double>(k)};
}

/// The eight doubles display_element_store_style writes for the style.
inline std::vector<double> style_doubles(const PlotStyle& style) {
    std::vector<double> e(12, 0.0);
    display_element_store_style(e.data(), 0, style, false);
    return std::vector<double>(e.begin() + 4, e.end());
}

/// The engine's initial style with a colour given by a style letter.
inline PlotStyle coloured(uint32_t colour) {
    PlotStyle s;
    init_plot_style(&s);
    s.flags = 0;
    s.line_colour = colour;
    return s;
}

/// [kind, id, curve, count, style..., payload...]: the count is filled in.
inline std::vector<double> element(double kind, double id, double curve, const PlotStyle& style,
                                   const std::vector<double>& payload) {
    std::vector<double> e = {kind, id, curve, static_cast<double>(8 + payload.size())};
    const std::vector<double> s = style_doubles(style);
    e.insert(e.end(), s.begin(), s.end());
    e.insert(e.end(), payload.begin(), payload.end());
    return e;
}

inline std::vector<double> join(std::initializer_list<std::vector<double>> parts) {
    std::vector<double> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

/// A fresh 2-D subplot on the frame (0, 500, 0, 500).
inline void frame_subplot(Subplot* s) {
    std::memset(s, 0, sizeof *s);
    scale_init_2d(s, true);
    scale_set_frame(s, 0, 500, 0, 500);
}

/// A display list held between guard values, for builders called directly: store[0] and every
/// double past the list's length must keep the guard.
struct GuardedList {
    static constexpr double kGuard = -777;

    // An empty list of the capacity, or one starting with the doubles.
    void open(int32_t capacity, std::vector<double> start = {}) {
        capacity_ = capacity;
        store.assign(static_cast<size_t>(capacity) + 2, kGuard);
        std::copy(start.begin(), start.end(), store.begin() + 1);
        length = static_cast<int32_t>(start.size());
    }
    double* list_base() { return store.data() + 1; }
    std::vector<double> list() const {
        return std::vector<double>(store.begin() + 1, store.begin() + 1 + length);
    }
    bool guards_kept() const {
        if (store.front() != kGuard || store.back() != kGuard) return false;
        for (size_t k = static_cast<size_t>(length) + 1; k + 1 < store.size(); ++k) {
            if (store[k] != kGuard) return false;
        }
        return true;
    }

    std::vector<double> store;
    int32_t capacity_ = 0;
    int32_t length = 0;
};

/// True when walking by index + 4 + word 3 from the start reaches the end exactly.
inline bool walks_exactly(const std::vector<double>& list) {
    const auto n = static_cast<int32_t>(list.size());
    int32_t e = 0;
    while (e < n) {
        e = display_element_next(list.data(), n, e);
        if (e < 0) return false;
    }
    return e == n;
}

}  // namespace mervato::testing
