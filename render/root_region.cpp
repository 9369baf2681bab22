// The root-region image: for each device-pixel sample of the visible plane, the smallest
// weighted coefficient perturbation that puts a root of the polynomial there, coloured by level
// and drawn row by row. The image is symmetric about the real axis: only |y| is evaluated and
// each row is drawn twice, mirrored.
#include <cmath>
#include <cstring>

#include "figure/figure.h"
#include "mv/mv.h"
#include "render/decorations.h"

namespace mervato {

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// The default scale: distances above 2 white, then grey, light blue, blue and black (NaN too).
Rgb default_colour(double d2) {
    if (d2 > 4) return {255, 255, 255};
    if (d2 > 1) return {204, 204, 204};
    if (d2 > 0.25) return {102, 102, 255};
    if (d2 > 0.01) return {0, 0, 255};
    return {0, 0, 0};
}

// The colour of the first level the value stays below; white past the last. The scan goes on
// while a level is at most the value, so NaN takes the first level's colour.
Rgb level_colour(double d2, int32_t m, const double* squared_levels, const uint8_t* colours) {
    int32_t k = 0;
    while (k < m && squared_levels[k] <= d2) ++k;
    if (k == m) return {255, 255, 255};
    return {colours[3 * k], colours[3 * k + 1], colours[3 * k + 2]};
}

// v^T C w for the n x n matrix C stored row by row.
double quadratic(const double* v, const double* c, const double* w, int32_t n) {
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        double row = 0;
        for (int32_t j = 0; j < n; ++j) row += c[int64_t{i} * n + j] * w[j];
        sum += v[i] * row;
    }
    return sum;
}

}  // namespace

double root_perturbation_distance(const double* coefficients, const double* weights, int32_t n,
                                  double x, double y, double* work) {
    double* vr = work;
    double* vi = work + n;
    if (y == 0) {
        double p = coefficients[0];
        for (int32_t k = 1; k <= n; ++k) p = p * x + coefficients[k];
        vr[n - 1] = 1;
        for (int32_t k = n - 2; k >= 0; --k) vr[k] = x * vr[k + 1];
        return p * p / quadratic(vr, weights, vr, n);
    }
    double pr = coefficients[0], pi = 0;
    for (int32_t k = 1; k <= n; ++k) {
        const double re = pr * x - pi * y + coefficients[k];
        pi = pr * y + pi * x;
        pr = re;
    }
    vr[n - 1] = 1;
    vi[n - 1] = 0;
    for (int32_t k = n - 2; k >= 0; --k) {
        vr[k] = x * vr[k + 1] - y * vi[k + 1];
        vi[k] = x * vi[k + 1] + y * vr[k + 1];
    }
    const double a = quadratic(vr, weights, vr, n);
    const double b = quadratic(vi, weights, vr, n);
    const double d = quadratic(vi, weights, vi, n);
    return (a * pi * pi + d * pr * pr - 2 * b * pr * pi) / (a * d - b * b);
}

void draw_root_region_image(const double* coefficients, const double* weights, int32_t n,
                            int32_t m, const double* squared_levels, const uint8_t* colour_bytes,
                            double* scratch, int32_t scratch_capacity, const Subplot* subplot,
                            const GraphicsDriver* driver, void* device) {
    if (driver->draw_image == nullptr || n < 1 || scratch == nullptr) return;
    double sx = 1, sy = 1;
    if (driver->get_scale != nullptr) driver->get_scale(&sx, &sy, device);
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0, dx = 0, dy = 0;
    scale_visible_x_range(subplot, &x0, &x1);
    scale_visible_y_range(subplot, &y0, &y1);
    scale_pixel_delta_to_data(subplot, sx, sy, &dx, &dy);
    dy = std::fabs(dy);
    if (!(dx > 0) || !(dy > 0) || !std::isfinite(dx) || !std::isfinite(dy)) return;
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
        return;

    // Samples x0 + c dx below x1, no more than the frame holds at this step.
    const double* f = subplot->inner;  // left, right, top, bottom
    const double most_columns = std::fabs(f[1] - f[0]) / sx + 2;
    const double most_rows = std::fabs(f[3] - f[2]) / sy + 2;
    int64_t columns = 0;
    while (columns < most_columns && x0 + static_cast<double>(columns) * dx < x1) ++columns;
    if (columns == 0) return;
    const int64_t row_doubles = (3 * columns + 8) / 8;
    if (row_doubles + 2 * int64_t{n} > scratch_capacity) return;
    double* work = scratch;
    uint8_t* red = reinterpret_cast<uint8_t*>(scratch + 2 * int64_t{n});
    uint8_t* green = red + columns;
    uint8_t* blue = green + columns;

    const double ymax = std::fmax(std::fabs(y0), std::fabs(y1));
    const double ymin = y0 * y1 > 0 ? std::fmin(std::fabs(y0), std::fabs(y1)) : 0;
    const double zero = 0;
    double r0 = 0;
    scale_project_points_3d(subplot, nullptr, &zero, nullptr, 1, nullptr, &r0, nullptr);
    r0 = std::floor(r0 / sy + 0.5) * sy;
    double ymin_length = 0;
    scale_transform_points_3d(subplot, nullptr, &ymin, nullptr, 1, nullptr, &ymin_length);
    const double first_row = std::trunc(std::fabs(ymin_length) / sy);
    if (!(first_row < 1e9)) return;
    const double top = std::fmin(f[2], f[3]), bottom = std::fmax(f[2], f[3]);

    for (int64_t k = 0; k < most_rows; ++k) {
        const double y = ymin + static_cast<double>(k) * dy;
        if (!(y < ymax)) break;
        const double evaluated_y = y >= 0 && y < dy ? 0 : y;
        for (int64_t c = 0; c < columns; ++c) {
            const double x = x0 + static_cast<double>(c) * dx;
            const double d2 =
                root_perturbation_distance(coefficients, weights, n, x, evaluated_y, work);
            const Rgb colour = m > 0 ? level_colour(d2, m, squared_levels, colour_bytes)
                                     : default_colour(d2);
            red[c] = colour.r;
            green[c] = colour.g;
            blue[c] = colour.b;
        }
        const double i = first_row + static_cast<double>(k);
        const double rows[2] = {r0 + i * sy, r0 - i * sy};
        for (int copy = 0; copy < (i > 0 ? 2 : 1); ++copy) {
            if (!(rows[copy] > top && rows[copy] < bottom)) continue;
            driver->draw_image(f[0], rows[copy], static_cast<int>(columns), 1, 1, 1, red, green,
                               blue, device);
        }
    }
}

}  // namespace mervato
