// Images and pseudo-colour cells, and the colour map lookup. An image is resampled to device
// pixels (nearest, bilinear or bicubic) one output row at a time into row buffers in the run's
// scratch and sent to the driver's draw_image; a grey image under a colour map goes through a
// colour table built once per element, so that each sample costs one lookup. Everything is
// checked against the element first: sizes come from display lists a user may open.
#include <bit>
#include <cmath>
#include <cstring>

#include "render/colour_map.h"
#include "render/element_procedures.h"

namespace mervato {

namespace {

constexpr double kMaxDeviceSamples = 2147483647.0;

// floor(255.9999 v) for v in [0, 1]; values outside (and NaN) are held to the nearer end.
uint8_t unit_byte(double v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<uint8_t>(std::floor(255.9999 * v));
}

bool draws_in_2d(const RenderRunState& run) {
    return !run.layout_only && run.driver != nullptr && !scale_is_3d(run.subplot);
}

// The samples of an image element: R rows of C samples per plane, bytes or 16-bit values.
struct Samples {
    const uint8_t* bytes;
    int64_t rows;
    int64_t columns;
    int64_t plane_samples;
    bool wide;    // 16-bit little-endian samples (kind 11)
    bool colour;  // three planes

    uint32_t max_value() const { return wide ? 65535u : 255u; }
};

// Where the output samples of one row go: the row buffers and, for a grey image under a
// colour map, the table that turns a sample into red, green and blue.
struct RowOutput {
    uint8_t* plane[3];
    const uint8_t* table;  // three sub-tables of table_size entries, or null
    int64_t table_size;
    bool colour;
};

// The image's placement on the device after visibility, magnification and clipping.
struct Placement {
    double px, py;     // left edge of the first output sample; position of the first row
    int64_t W, H;      // device samples across and rows down of the whole image
    int64_t w;         // output samples per row after clipping
    int64_t k;         // source columns dropped on the left
    double sx, sy;     // device unit
    double direction;  // +1 when rows run toward larger y, else -1
    double top, bottom;
};

bool inside_rows(const Placement& p, double y) {
    return (p.top <= y && y < p.bottom) || (p.bottom <= y && y < p.top);
}

// Rows to step from y, by `step` each, before reaching the frame; 0 when y is inside, -1 when
// the frame lies behind.
int64_t rows_to_frame(const Placement& p, double y, double step) {
    if (inside_rows(p, y)) return 0;
    const double lo = std::fmin(p.top, p.bottom), hi = std::fmax(p.top, p.bottom);
    double m = -1;
    if (y < lo && p.direction > 0) m = std::ceil((lo - y) / step);
    if (y >= hi && p.direction < 0) m = std::floor((y - hi) / step) + 1;
    if (!(m >= 1)) return m < 0 ? -1 : 1;
    return m < kMaxDeviceSamples ? static_cast<int64_t>(m) : -1;
}

// Steps 1 to 6 and 8 of the placement; false when nothing of the image is to be drawn.
bool place_image(const RenderRunState& run, const ElementView& e, const Samples& s, bool whole,
                 Placement* out) {
    const Subplot* sub = run.subplot;
    const double* f = sub->inner;  // left, right, top, bottom
    const double x = e.word(ImageWords::kX), y = e.word(ImageWords::kY);
    const double width = e.word(ImageWords::kWidth), height = e.word(ImageWords::kHeight);
    double px = 0, py = 0, pw = 0, ph = 0;
    scale_project_points_3d(sub, &x, &y, nullptr, 1, &px, &py, nullptr);
    scale_transform_points_3d(sub, &width, &height, nullptr, 1, &pw, &ph);
    if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(pw) || !std::isfinite(ph))
        return false;
    if (px > f[1] || px + pw < f[0]) return false;
    if (f[2] <= f[3] ? (py + ph > f[3] || py < f[2]) : (py > f[2] || py + ph < f[3])) return false;

    double sx = 1.0, sy = 1.0;
    if (run.driver->get_scale != nullptr) run.driver->get_scale(&sx, &sy, run.device);
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return false;
    const double wd = std::floor(std::fabs(pw) / sx), hd = std::floor(std::fabs(ph) / sy);
    if (!(wd >= 1 && wd <= kMaxDeviceSamples && hd >= 1 && hd <= kMaxDeviceSamples)) return false;
    int64_t W = static_cast<int64_t>(wd), H = static_cast<int64_t>(hd);

    if (whole) {
        if (s.columns < W) {
            const int64_t fitted = W / s.columns * s.columns;
            px += static_cast<double>(W - fitted) * sx / 2;
            W = fitted;
        }
        if (s.rows < H) {
            const int64_t fitted = H / s.rows * s.rows;
            const double shift = static_cast<double>(H - fitted) * sy / 2;
            py += f[2] > f[3] ? -shift : shift;
            H = fitted;
        }
    }

    int64_t k = 0, w = W;
    if (px < f[0]) {
        const double dropped = std::floor((f[0] - px) * static_cast<double>(s.columns) / W);
        k = dropped > 0 ? static_cast<int64_t>(std::fmin(dropped, double(s.columns - 1))) : 0;
        const double shift = static_cast<double>(k) * W / s.columns;
        w = W - static_cast<int64_t>(shift / sx);
        px += shift;
    }
    if (static_cast<double>(w) * sx + px > f[1] + sx) {
        const double fitted = std::floor((f[1] - px + sx) / sx);
        w = fitted > 0 ? static_cast<int64_t>(std::fmin(fitted, double(w))) : 0;
    }
    if (w <= 0) return false;

    py += ph;
    if (py - std::floor(py - 1e-6) > 0.999998) py += 2e-6;
    if (std::floor(sy + 0.5) == sy) py = std::floor(py + 0.5);
    *out = Placement{px, py, W, H, w, k, sx, sy, ph >= 0 ? -1.0 : 1.0, f[2], f[3]};
    return true;
}

void draw_row(const RenderRunState& run, const Placement& p, const RowOutput& o, double y,
              int64_t n) {
    const bool planes = o.colour || o.table != nullptr;
    const double top = p.top < p.bottom ? y : y - static_cast<double>(n);
    run.driver->draw_image(p.px, top, static_cast<int>(p.w), 1, 1, static_cast<int>(n), o.plane[0],
                           planes ? o.plane[1] : nullptr, planes ? o.plane[2] : nullptr,
                           run.device);
}

// Sample i of a row of bytes or of 16-bit little-endian values.
template <bool Wide>
uint32_t sample_at(const uint8_t* row, int64_t i) {
    if constexpr (Wide && std::endian::native == std::endian::little) {
        uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        return v;
    } else if constexpr (Wide) {
        return uint32_t{row[2 * i]} | uint32_t{row[2 * i + 1]} << 8;
    } else {
        return row[i];
    }
}

template <bool Wide>
uint8_t device_byte(uint32_t value) {
    return static_cast<uint8_t>(Wide ? value / 257 : value);
}

// Calls store(c, column) for every output sample: column k + C c div W, stepped without a
// division per sample.
template <typename Store>
void for_each_column(int64_t columns, int64_t W, int64_t k, int64_t w, Store store) {
    if (columns == W && k + w <= columns) {
        for (int64_t c = 0; c < w; ++c)
            store(c, k + c);
        return;
    }
    const int64_t whole = columns / W, part = columns % W;
    int64_t column = k, remainder = 0;
    for (int64_t c = 0; c < w; ++c) {
        store(c, column < columns ? column : columns - 1);
        column += whole;
        remainder += part;
        if (remainder >= W) {
            ++column;
            remainder -= W;
        }
    }
}

// One output row of nearest samples from the given source rows (one per plane).
template <bool Wide>
void nearest_row(const Samples& s, const RowOutput& o, const uint8_t* const rows[3],
                 const Placement& p) {
    if (o.colour) {
        for (int plane = 0; plane < 3; ++plane) {
            uint8_t* out = o.plane[plane];
            const uint8_t* row = rows[plane];
            for_each_column(s.columns, p.W, p.k, p.w, [&](int64_t c, int64_t column) {
                out[c] = device_byte<Wide>(sample_at<Wide>(row, column));
            });
        }
    } else if (o.table != nullptr) {
        const uint8_t* red = o.table;
        const uint8_t* green = o.table + o.table_size;
        const uint8_t* blue = o.table + 2 * o.table_size;
        const uint8_t* row = rows[0];
        for_each_column(s.columns, p.W, p.k, p.w, [&](int64_t c, int64_t column) {
            const uint32_t v = sample_at<Wide>(row, column);
            o.plane[0][c] = red[v];
            o.plane[1][c] = green[v];
            o.plane[2][c] = blue[v];
        });
    } else {
        uint8_t* out = o.plane[0];
        const uint8_t* row = rows[0];
        for_each_column(s.columns, p.W, p.k, p.w, [&](int64_t c, int64_t column) {
            out[c] = device_byte<Wide>(sample_at<Wide>(row, column));
        });
    }
}

void draw_nearest(const RenderRunState& run, const Placement& p, const Samples& s,
                  const RowOutput& o) {
    const int planes = s.colour ? 3 : 1;
    const int64_t sample_bytes = s.wide ? 2 : 1;
    double y = p.py;
    for (int64_t r = 0; r < p.H;) {
        const int64_t skip = rows_to_frame(p, y, p.sy);
        if (skip < 0) return;
        if (skip > 0) {
            r += skip;
            y += p.direction * p.sy * static_cast<double>(skip);
            continue;
        }
        const int64_t source_row = r * s.rows / p.H;
        int64_t n = 1;
        while (r + n < p.H && (r + n) * s.rows / p.H == source_row &&
               inside_rows(p, y + p.direction * p.sy * static_cast<double>(n)))
            ++n;
        const uint8_t* rows[3] = {};
        for (int plane = 0; plane < planes; ++plane) {
            const int64_t first = plane * s.plane_samples + source_row * s.columns;
            rows[plane] = s.bytes + first * sample_bytes;
        }
        if (s.wide) {
            nearest_row<true>(s, o, rows, p);
        } else {
            nearest_row<false>(s, o, rows, p);
        }
        draw_row(run, p, o, y, n);
        r += n;
        y += p.direction * p.sy * static_cast<double>(n);
    }
}

// The source position of an output index at `step` source samples per output sample (the
// source's first..last over the output's first..last): the lower source index and the fraction
// past it, held inside the last interval.
void source_position(int64_t source_count, double step, int64_t index, int64_t* i0, double* f) {
    const double t = step * static_cast<double>(index);
    double lower = std::floor(t);
    *f = t - lower;
    if (lower >= static_cast<double>(source_count - 1)) {
        lower = static_cast<double>(source_count - 2);
        *f = 1.0;
    }
    *i0 = static_cast<int64_t>(lower);
}

double source_step(int64_t source_count, int64_t out_count) {
    return static_cast<double>(source_count - 1) / static_cast<double>(out_count - 1);
}

void cubic_weights(double u, double w[4]) {
    w[0] = ((-0.5 * u + 1) * u - 0.5) * u;
    w[1] = (1.5 * u - 2.5) * u * u + 1;
    w[2] = ((-1.5 * u + 2) * u + 0.5) * u;
    w[3] = (0.5 * u - 0.5) * u * u;
}

int64_t clamp_index(int64_t i, int64_t count) {
    return i < 0 ? 0 : i >= count ? count - 1 : i;
}

uint32_t clamp_value(double v, uint32_t max) {
    if (!(v > 0)) return 0;
    if (v >= max) return max;
    return static_cast<uint32_t>(v);
}

// The source columns and weights of one output sample across: the four columns c0 - 1 ..
// c0 + 2 held to the image's edge, the fraction past c0 and, for bicubic, its four weights.
struct ColumnTap {
    int64_t column[4];
    double fraction;
    double weight[4];
};

void column_tap(const Samples& s, const Placement& p, double step, int64_t c, ColumnTap* tap) {
    int64_t c0 = 0;
    source_position(s.columns, step, c, &c0, &tap->fraction);
    c0 += p.k;
    for (int j = 0; j < 4; ++j)
        tap->column[j] = clamp_index(c0 - 1 + j, s.columns);
    cubic_weights(tap->fraction, tap->weight);
}

// One output row of bilinear or bicubic samples; rows holds, per plane, the four source rows
// r0 - 1 .. r0 + 2 (held to the image's edge); taps, when not null, the columns of every output
// sample, computed once for the image.
template <bool Wide, bool Cubic, bool Mapped>
void interpolated_row(const Samples& s, const RowOutput& o, const uint8_t* const rows[3][4],
                      double fy, const Placement& p, const ColumnTap* taps) {
    const int planes = s.colour ? 3 : 1;
    const uint32_t max = s.max_value();
    double wy[4];
    cubic_weights(fy, wy);
    const double step = source_step(s.columns, p.W);
    for (int64_t c = 0; c < p.w; ++c) {
        ColumnTap own;
        if (taps == nullptr) column_tap(s, p, step, c, &own);
        const ColumnTap& tap = taps != nullptr ? taps[c] : own;
        const int64_t* cols = tap.column;
        const double fx = tap.fraction;
        const double* wx = tap.weight;
        for (int plane = 0; plane < planes; ++plane) {
            const uint8_t* const* r = rows[plane];
            double v = 0;
            if constexpr (Cubic) {
                for (int i = 0; i < 4; ++i) {
                    double across = 0;
                    for (int j = 0; j < 4; ++j)
                        across += wx[j] * sample_at<Wide>(r[i], cols[j]);
                    v += wy[i] * across;
                }
            } else {
                v = (1 - fy) * (1 - fx) * sample_at<Wide>(r[1], cols[1]) +
                    (1 - fy) * fx * sample_at<Wide>(r[1], cols[2]) +
                    fy * (1 - fx) * sample_at<Wide>(r[2], cols[1]) +
                    fy * fx * sample_at<Wide>(r[2], cols[2]);
            }
            const uint32_t value = clamp_value(v, max);
            if constexpr (Mapped) {
                o.plane[0][c] = o.table[value];
                o.plane[1][c] = o.table[o.table_size + value];
                o.plane[2][c] = o.table[2 * o.table_size + value];
            } else {
                o.plane[plane][c] = device_byte<Wide>(value);
            }
        }
    }
}

// free: the scratch bytes after the row buffers and the table, where the column taps go when
// they fit.
void draw_interpolated(const RenderRunState& run, const Placement& p, const Samples& s,
                       const RowOutput& o, bool cubic, uint8_t* free, int64_t free_bytes) {
    const int planes = s.colour ? 3 : 1;
    const int64_t sample_bytes = s.wide ? 2 : 1;
    ColumnTap* taps = nullptr;
    const auto misalignment = static_cast<int64_t>(reinterpret_cast<uintptr_t>(free) % 8);
    const int64_t skip_to_aligned = (8 - misalignment) % 8;
    if (free_bytes - skip_to_aligned >= p.w * static_cast<int64_t>(sizeof(ColumnTap))) {
        taps = reinterpret_cast<ColumnTap*>(free + skip_to_aligned);
        const double step = source_step(s.columns, p.W);
        for (int64_t c = 0; c < p.w; ++c)
            column_tap(s, p, step, c, &taps[c]);
    }
    using RowFunction = void (*)(const Samples&, const RowOutput&, const uint8_t* const[3][4],
                                 double, const Placement&, const ColumnTap*);
    // Colour planes and unmapped grey store bytes; mapped grey goes through the table.
    static constexpr RowFunction kRows[2][2][2] = {
        {{interpolated_row<false, false, false>, interpolated_row<false, false, true>},
         {interpolated_row<false, true, false>, interpolated_row<false, true, true>}},
        {{interpolated_row<true, false, false>, interpolated_row<true, false, true>},
         {interpolated_row<true, true, false>, interpolated_row<true, true, true>}}};
    const RowFunction row_function = kRows[s.wide][cubic][o.table != nullptr];
    double y = p.py;
    for (int64_t r = 0; r < p.H;) {
        const int64_t skip = rows_to_frame(p, y, 1.0);
        if (skip < 0) return;
        if (skip > 0) {
            r += skip;
            y += p.direction * static_cast<double>(skip);
            continue;
        }
        int64_t r0 = 0;
        double fy = 0;
        source_position(s.rows, source_step(s.rows, p.H), r, &r0, &fy);
        const uint8_t* rows[3][4] = {};
        for (int plane = 0; plane < planes; ++plane) {
            for (int i = 0; i < 4; ++i) {
                const int64_t row = clamp_index(r0 - 1 + i, s.rows);
                const int64_t first = plane * s.plane_samples + row * s.columns;
                rows[plane][i] = s.bytes + first * sample_bytes;
            }
        }
        row_function(s, o, rows, fy, p, taps);
        draw_row(run, p, o, y, 1);
        r += 1;
        y += p.direction;
    }
}

// Validated R and C of an element: whole numbers from 1 whose planes fit in `bytes`.
bool image_size(const ElementView& e, int64_t bytes, int64_t sample_bytes, Samples* s) {
    const double rows = e.word(ImageWords::kRows), columns = e.word(ImageWords::kColumns);
    if (!(rows >= 1 && columns >= 1 && rows <= kMaxDeviceSamples && columns <= kMaxDeviceSamples))
        return false;
    if (rows != std::floor(rows) || columns != std::floor(columns)) return false;
    s->rows = static_cast<int64_t>(rows);
    s->columns = static_cast<int64_t>(columns);
    const int64_t per_sample = sample_bytes * (s->colour ? 3 : 1);
    if (s->rows > bytes || s->columns > bytes / s->rows) return false;
    s->plane_samples = s->rows * s->columns;
    return s->plane_samples * per_sample <= bytes;
}

// Pseudo-colour coordinates: what the flags give for one axis.
struct Axis {
    bool given;
    bool matrix;
    int64_t words;      // words in the element
    int64_t projected;  // projected values in the scratch
};

}  // namespace

bool colour_map_lookup(const double* map, int32_t n, double t, uint8_t out[4]) {
    if (std::isnan(t)) return false;
    if (n >= 1 && map != nullptr) {
        int64_t i = 0;
        if (t >= 1) {
            i = n - 1;
        } else if (t > 0) {
            i = static_cast<int64_t>(std::floor(n * t));
            if (i > n - 1) i = n - 1;
        }
        out[0] = unit_byte(map[i]);
        out[1] = unit_byte(map[n + i]);
        out[2] = unit_byte(map[2 * int64_t{n} + i]);
    } else {
        out[0] = out[1] = out[2] = unit_byte(t);
    }
    out[3] = 255;
    return true;
}

void draw_image_element(RenderRunState& run, const ElementView& e) {
    if (!draws_in_2d(run) || run.driver->draw_image == nullptr) return;
    using W = ImageWords;
    const int32_t flags = e.int_word(W::kFlags);
    Samples s{};
    s.wide = e.kind() == kElementImage16;
    s.colour = (flags & W::kColour) != 0;
    const int64_t words = e.words() - W::kSamples;
    if (words <= 0 || !image_size(e, words * 8, s.wide ? 2 : 1, &s)) return;
    s.bytes = reinterpret_cast<const uint8_t*>(e.data(W::kSamples, words));

    Placement p{};
    if (!place_image(run, e, s, (flags & W::kWholePixels) != 0, &p)) return;
    const int64_t room = int64_t{8} * run.scratch_capacity;
    if (room <= 4 * p.w) {
        want_scratch(run, 4 * p.w / 8 + 1);
        return;
    }
    auto* bytes = reinterpret_cast<uint8_t*>(run.scratch);
    RowOutput o{{bytes, bytes + 2 * p.w, bytes + 3 * p.w}, nullptr, 0, s.colour};

    if (!s.colour && run.colour_map_count >= 1) {
        const int64_t entries = s.wide ? 65536 : 256;
        if (room - 4 * p.w >= 3 * entries) {
            uint8_t* table = bytes + 4 * p.w;
            const double top = static_cast<double>(entries - 1);
            for (int64_t i = 0; i < entries; ++i) {
                uint8_t rgba[4] = {0, 0, 0, 255};
                colour_map_lookup(run.colour_map, run.colour_map_count, i / top, rgba);
                table[i] = rgba[0];
                table[entries + i] = rgba[1];
                table[2 * entries + i] = rgba[2];
            }
            o.table = table;
            o.table_size = entries;
        }
    }

    const int64_t used = 4 * p.w + (o.table != nullptr ? 3 * o.table_size : 0);
    const int mode = (flags & W::kInterpolation) >> W::kInterpolationShift;
    const bool smooth =
        (mode == 1 || mode == 3) && s.rows >= 2 && s.columns >= 2 && p.W >= 2 && p.H >= 2;
    if (smooth) {
        draw_interpolated(run, p, s, o, mode == 3, bytes + used, room - used);
    } else {
        draw_nearest(run, p, s, o);
    }
}

void draw_pseudo_colour_element(RenderRunState& run, const ElementView& e) {
    if (!draws_in_2d(run) || run.driver->draw_polyline == nullptr) return;
    const GraphicsDriver& d = *run.driver;
    if (!e.load_style(true, nullptr, &run.style)) return;
    using W = PseudoColourWords;
    const int32_t flags = e.int_word(W::kFlags);
    const double rows = e.word(W::kRows), columns = e.word(W::kColumns);
    if (!(rows >= 0 && columns >= 0 && rows <= kMaxDeviceSamples && columns <= kMaxDeviceSamples))
        return;
    if (rows != std::floor(rows) || columns != std::floor(columns)) return;
    const int64_t R = static_cast<int64_t>(rows), C = static_cast<int64_t>(columns);
    const int64_t room = e.words();
    if (R < 1 || C < 1 || R > room || C > room / R) return;
    const int64_t cells = R * C;
    Axis ax{(flags & W::kXGiven) != 0, (flags & W::kXMatrix) != 0, 0, 0};
    Axis ay{(flags & W::kYGiven) != 0, (flags & W::kYMatrix) != 0, 0, 0};
    ax.projected = ax.matrix ? cells : C;
    ay.projected = ay.matrix ? cells : R;
    ax.words = ax.given ? ax.projected : 0;
    ay.words = ay.given ? ay.projected : 0;
    if (!e.has(W::kValues, ax.words + ay.words + cells)) return;
    if (ax.projected + ay.projected > run.scratch_capacity) {
        want_scratch(run, ax.projected + ay.projected);
        return;
    }
    const double* xs = e.data(W::kValues, ax.words);
    const double* ys = e.data(W::kValues + ax.words, ay.words);
    const double* v = e.data(W::kValues + ax.words + ay.words, cells);

    const Subplot* sub = run.subplot;
    double* X = run.scratch;
    double* Y = run.scratch + ax.projected;
    if (!ax.given) {
        for (int64_t j = 0; j < C; ++j)
            X[j] = static_cast<double>(j + 1);
        xs = X;
    }
    if (!ay.given) {
        for (int64_t i = 0; i < R; ++i)
            Y[i] = static_cast<double>(i + 1);
        ys = Y;
    }
    scale_project_points_3d(sub, xs, nullptr, nullptr, static_cast<int32_t>(ax.projected), X,
                            nullptr, nullptr);
    scale_project_points_3d(sub, nullptr, ys, nullptr, static_cast<int32_t>(ay.projected), nullptr,
                            Y, nullptr);
    auto x_at = [&](int64_t i, int64_t j) { return ax.matrix ? X[i * C + j] : X[j]; };
    auto y_at = [&](int64_t i, int64_t j) { return ay.matrix ? Y[i * C + j] : Y[i]; };

    PlotStyle cell{};
    cell.flags = kStyleFilled;
    for (int64_t i = 1; i < R; ++i) {
        for (int64_t j = 1; j < C; ++j) {
            const double cx[4] = {x_at(i - 1, j - 1), x_at(i - 1, j), x_at(i, j), x_at(i, j - 1)};
            const double cy[4] = {y_at(i - 1, j - 1), y_at(i - 1, j), y_at(i, j), y_at(i, j - 1)};
            bool finite = true;
            for (int k = 0; k < 4; ++k)
                finite = finite && std::isfinite(cx[k]) && std::isfinite(cy[k]);
            if (!finite) continue;
            const double value = 0.25 * (v[(i - 1) * C + j - 1] + v[(i - 1) * C + j] +
                                         v[i * C + j - 1] + v[i * C + j]);
            uint8_t rgba[4] = {0, 0, 0, 255};
            if (run.colour_map_count >= 1) {
                if (!colour_map_lookup(run.colour_map, run.colour_map_count, value, rgba)) continue;
            } else {
                const double g = value * 255.49;
                if (!(g > -2147483649.0 && g < 2147483648.0)) continue;
                rgba[0] = rgba[1] = rgba[2] = static_cast<uint8_t>(static_cast<int32_t>(g) & 0xFF);
            }
            std::memcpy(&cell.fill_colour, rgba, 4);
            d.draw_polyline(cx, cy, 4, &cell, run.device);
        }
    }

    if (run.style.line_kind == 0) return;
    // Grid lines along the rows, then along the columns.
    for (int64_t i = 0; i < R; ++i) {
        if (ay.matrix) {
            const double* row_x = ax.matrix ? X + i * C : X;
            render_markers(row_x, Y + i * C, static_cast<int>(C), run.style, d, run.device);
            continue;
        }
        double lo = INFINITY, hi = -INFINITY;
        for (int64_t j = 0; j < C; ++j) {
            lo = std::fmin(lo, x_at(i, j));
            hi = std::fmax(hi, x_at(i, j));
        }
        const double lx[2] = {lo, hi}, ly[2] = {Y[i], Y[i]};
        render_markers(lx, ly, 2, run.style, d, run.device);
    }
    double* gathered = Y + ay.projected;
    const bool gather = ax.matrix && ax.projected + ay.projected + 2 * R <= run.scratch_capacity;
    for (int64_t j = 0; j < C; ++j) {
        if (ax.matrix) {
            if (!gather) continue;
            for (int64_t i = 0; i < R; ++i) {
                gathered[i] = X[i * C + j];
                gathered[R + i] = y_at(i, j);
            }
            render_markers(gathered, gathered + R, static_cast<int>(R), run.style, d, run.device);
            continue;
        }
        double lo = INFINITY, hi = -INFINITY;
        for (int64_t i = 0; i < R; ++i) {
            lo = std::fmin(lo, y_at(i, j));
            hi = std::fmax(hi, y_at(i, j));
        }
        const double lx[2] = {X[j], X[j]}, ly[2] = {lo, hi};
        render_markers(lx, ly, 2, run.style, d, run.device);
    }
}

}  // namespace mervato
