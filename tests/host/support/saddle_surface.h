// The application that the large-surface tests draw, with and without a window: one figure whose
// draw handler makes a saddle of n x n samples. At n = 200 its 79,202 triangles need more sorter
// room than the plot memory's first share of a 32 MiB block, and more than a whole 8 MiB block
// holds.
#pragma once

#include <string>

namespace mervato::testing {

inline std::string saddle_surface_source(int n) {
    const std::string half = std::to_string((n - 1) / 2.0);
    return "figure \"Surface\"\n"
           "draw drawSurface()\n"
           "functions {@\n"
           "function drawSurface\n"
           "  [u, v] = meshgrid((-" + half + ":" + half + ") / " + half + ");\n"
           "  surf(u, v, u.^2 - v.^2);\n"
           "@}\n";
}

}  // namespace mervato::testing
