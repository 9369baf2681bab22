// Subplot records for the scale, camera and zoom tests: a fresh record, the plain fitted 2-D
// record (data 0..10 on both axes in a 500 x 500 frame) and a unit cube seen in 3-D.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "figure/figure.h"

namespace mervato::testing {

inline Subplot fresh_subplot() {
    Subplot s;
    std::memset(&s, 0, sizeof s);
    scale_init_3d(&s);
    return s;
}

// A fresh record in the frame (0, 500, 0, 500), then extended by the data.
inline Subplot fitted_subplot(std::vector<double> xs = {0, 10}, std::vector<double> ys = {0, 10}) {
    Subplot s = fresh_subplot();
    scale_set_frame(&s, 0, 500, 0, 500);
    scale_extend_limits_by_data(&s, xs.data(), ys.data(), nullptr, int32_t(xs.size()));
    return s;
}

// The unit cube in the 1000 x 1000 frame, orthographic.
inline Subplot cube_subplot() {
    Subplot s = fresh_subplot();
    scale_set_3d(&s, true);
    const double unit[2] = {0, 1};
    scale_extend_limits_by_data(&s, unit, unit, unit, 2);
    return s;
}

// pixel(v) on a 2-D map.
inline double pixel_of(const Subplot& s, int map, double v, bool log = false) {
    return s.map[map] + s.map[map + 1] * (log ? std::log(v) : v);
}

}  // namespace mervato::testing
