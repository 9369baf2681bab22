// What the interaction benchmarks share: an engine made quiet for timing (the null sink as its
// driver, no status line, a clock as cheap as a host's), and the seconds since a time point.
#pragma once

#include <chrono>

#include "mv/mv.h"
#include "render/support/curve_figures.h"

namespace mervato::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Every slot of this clock reads no time elapsed.
inline double still_clock(void*, int, int) {
    return 0;
}
inline double g_still_slots[8];

inline void quiet_host(MVEngineContext* ctx, testing::NullSink* null) {
    mv_set_graphics_driver(ctx, &null->driver);
    mv_set_graphics_user(ctx, &null->recording);
    mv_set_status_callback(ctx, nullptr, nullptr);
    mv_set_clock_callback(ctx, &still_clock, g_still_slots, sizeof(double));
}

}  // namespace mervato::bench
