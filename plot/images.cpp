// Images (kinds 10 and 11: samples packed eight bytes to a double), pseudo-colour cells (kind
// 12: the values as doubles) and the colour map (kind 13). The colour map belongs to a subplot:
// colormap reads and replaces only the maps in the runs of the subplot being drawn, and every
// walk over the list stops at the first element whose count runs past the list's end.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/typed_arrays.h"
#include "plot/plot_internal.h"

namespace mervato {

namespace {

// ---------------------------------------------------------------------------------------------
// Images.

enum class SampleClass : uint8_t { kDouble, kSingle, kUint8, kUint16, kLogical };

struct ImageArray {
    SampleClass cls = SampleClass::kDouble;
    const void* data = nullptr;
    int32_t ndims = 0;
    int32_t dims[3] = {0, 0, 0};  // rows, columns, planes (1 for two dimensions)
    int64_t numel = 0;
};

// Text as the image options and the positional id take it: any char array.
bool is_text(EngineContext* ctx, int depth) {
    return is_binary(*value_descriptor(ctx, depth), BinaryTag::char_array);
}

// Room for the dimensions of the arrays read here: an array of more dimensions is refused
// before any read writes them.
constexpr int32_t kImageDims = 3;
bool dims_fit(EngineContext* ctx, int depth) {
    const ArrayHeader* h = value_array_header(ctx, depth);
    return h == nullptr || h->ndims <= kImageDims;
}

// The first character of the text at the depth, 0 for an empty one.
int first_character(EngineContext* ctx, int depth) {
    if (!dims_fit(ctx, depth)) return 0;
    int32_t ndims = 0, numel = 0, size = 0;
    int32_t dims[kImageDims] = {};
    uint8_t is_unsigned = 0;
    void* data = nullptr;
    if (get_int_array(ctx, depth, &ndims, dims, &numel, &size, &is_unsigned, &data) != 0 ||
        numel == 0 || size != 2)
        return 0;
    return static_cast<const uint16_t*>(data)[0];
}

// The rendering flags an options text selects by its first character.
int32_t image_option_flags(int ch) {
    if (ch == 'e') return 2;
    if (ch == '1' || ch == '3') return 4 * (ch - '0');
    return 0;
}

// Reads an image array of an accepted class, without judging its shape (45 for a class that is
// not double, single, uint8, uint16 or logical).
int read_image_array(EngineContext* ctx, int depth, ImageArray* a) {
    if (!dims_fit(ctx, depth)) return is_text(ctx, depth) ? err::wrongType : err::badSize;
    int32_t ndims = 0, numel = 0;
    int32_t dims[kImageDims] = {};
    double* re = nullptr;
    double* im = nullptr;
    float* fre = nullptr;
    float* fim = nullptr;
    if (get_double_array(ctx, depth, &ndims, dims, &numel, &re, &im) == 0) {
        if (im != nullptr) return err::wrongType;
        a->cls = SampleClass::kDouble;
        a->data = re;
    } else if (get_single_array(ctx, depth, &ndims, dims, &numel, &fre, &fim) == 0) {
        if (fim != nullptr) return err::wrongType;
        a->cls = SampleClass::kSingle;
        a->data = fre;
    } else {
        if (is_text(ctx, depth)) return err::wrongType;
        int32_t size = 0;
        uint8_t is_unsigned = 0;
        void* data = nullptr;
        if (int e = get_int_array(ctx, depth, &ndims, dims, &numel, &size, &is_unsigned, &data))
            return e;
        if (is_logical(ctx, depth)) {
            a->cls = SampleClass::kLogical;
        } else if (is_unsigned && size == 1) {
            a->cls = SampleClass::kUint8;
        } else if (is_unsigned && size == 2) {
            a->cls = SampleClass::kUint16;
        } else {
            return err::wrongType;
        }
        a->data = data;
    }
    a->ndims = ndims;
    a->dims[0] = dims[0];
    a->dims[1] = ndims >= 2 ? dims[1] : 1;
    a->dims[2] = ndims >= 3 ? dims[2] : 1;
    a->numel = numel;
    return 0;
}

// The low 8 bits of the truncation of v x 255.9, for every finite v; NaN and the infinities
// give 0. A product beyond 2^61 is a multiple of 256 as a double, hence 0 as well.
inline uint8_t double_sample(double v) {
    const double p = v * 255.9;
    if (p > -2147483648.0 && p < 2147483648.0)
        return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(p)));
    if (!(std::fabs(p) < 2305843009213693952.0)) return 0;  // NaN, infinite or beyond 2^61
    return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(p)));
}

// Converts a block by plain truncation of v x 255.9, which is exact for a magnitude below 2^23
// (the product then lies inside the 32-bit range); a value of 2^23 or more (NaN and the
// infinities included) is converted as 0 in this pass and makes it answer false, so that the
// caller converts the block again sample by sample. The test reads the exponent field as an
// integer: adding 2048 - (1023 + 23) to it sets the top bit exactly when the exponent is 23 or
// more. Without branches the pass runs on vectors.
constexpr int64_t kSampleBlock = 512;
bool convert_block(const double* v, int64_t m, uint8_t* out) {
    constexpr uint64_t kExponent = 0x7FF0000000000000u;
    constexpr uint64_t kBias = uint64_t{2048 - (1023 + 23)} << 52;
    uint64_t flags = 0;
    for (int64_t j = 0; j < m; ++j) {
        uint64_t bits = 0;
        std::memcpy(&bits, v + j, sizeof bits);
        const uint64_t test = (bits & kExponent) + kBias;
        flags |= test;
        bits &= (test >> 63) - 1;  // 0.0 in place of a value out of range
        double x = 0;
        std::memcpy(&x, &bits, sizeof x);
        out[j] = static_cast<uint8_t>(static_cast<int32_t>(x * 255.9));
    }
    return (flags >> 63) == 0;
}

// Writes numel samples of the array at out (bytes, or little-endian 16-bit words).
void write_samples(const ImageArray& a, uint8_t* out) {
    const int64_t n = a.numel;
    switch (a.cls) {
        case SampleClass::kDouble: {
            const auto* v = static_cast<const double*>(a.data);
            for (int64_t k = 0; k < n; k += kSampleBlock) {
                const int64_t m = n - k < kSampleBlock ? n - k : kSampleBlock;
                if (!convert_block(v + k, m, out + k))
                    for (int64_t j = k; j < k + m; ++j)
                        out[j] = double_sample(v[j]);
            }
            return;
        }
        case SampleClass::kSingle: {
            const auto* v = static_cast<const float*>(a.data);
            for (int64_t k = 0; k < n; ++k)
                out[k] = double_sample(static_cast<double>(v[k]));
            return;
        }
        case SampleClass::kUint8:
            std::memcpy(out, a.data, static_cast<size_t>(n));
            return;
        case SampleClass::kUint16: {
            const auto* v = static_cast<const uint16_t*>(a.data);
            for (int64_t k = 0; k < n; ++k) {
                out[2 * k] = static_cast<uint8_t>(v[k] & 0xFF);
                out[2 * k + 1] = static_cast<uint8_t>(v[k] >> 8);
            }
            return;
        }
        case SampleClass::kLogical: {
            const auto* v = static_cast<const uint8_t*>(a.data);
            for (int64_t k = 0; k < n; ++k)
                out[k] = v[k] != 0 ? 0xFF : 0x00;
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The colour map's runs.

// Calls visit(e) for every element of the list inside a run of the subplot that the last
// marker names, in list order; visit answers the index to continue from (e's successor, or e
// itself after removing it). Stops at the first malformed element.
template <typename Visit>
void walk_current_runs(const double* list, const int32_t* length, Visit visit) {
    double current = -1;
    for (int32_t e = 0; e >= 0 && e < *length; e = display_element_next(list, *length, e))
        if (list[e] == double(kElementSubplotMarker) && list[e + 3] >= 1) current = list[e + 4];
    bool in_run = false;
    int32_t e = 0;
    while (e >= 0 && e < *length) {
        const int32_t next = display_element_next(list, *length, e);
        if (next < 0) return;
        if (list[e] == double(kElementSubplotMarker)) {
            in_run = list[e + 3] >= 1 && list[e + 4] == current;
            e = next;
            continue;
        }
        e = in_run ? visit(e, next) : next;
    }
}

// The number of colours of a well-formed colour-map element at e, else -1.
int32_t colour_map_size(const double* list, int32_t e) {
    if (list[e] != double(kElementColourMap)) return -1;
    const double n = list[e + 4];
    if (list[e + 3] < 1 || !(n >= 0) || n != std::floor(n) || 3 * n + 1 != list[e + 3]) return -1;
    return static_cast<int32_t>(n);
}

int push_colour_map(EngineContext* ctx, const double* list, int32_t* length) {
    int32_t found = -1;
    walk_current_runs(list, length, [&](int32_t e, int32_t next) {
        if (colour_map_size(list, e) >= 0) found = e;
        return next;
    });
    if (found < 0) return push_matrix(ctx, 0, 0, nullptr, nullptr);
    const int32_t n = colour_map_size(list, found);
    double* re = nullptr;
    if (int e = push_matrix(ctx, n, 3, &re, nullptr)) return e;
    const double* rgb = list + found + 5;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < 3; ++j)
            re[3 * i + j] = rgb[j * n + i];
    return 0;
}

void remove_colour_maps(double* list, int32_t* length) {
    walk_current_runs(list, length, [&](int32_t e, int32_t next) {
        if (list[e] != double(kElementColourMap)) return next;
        std::memmove(list + e, list + next, sizeof(double) * static_cast<size_t>(*length - next));
        *length -= next - e;
        return e;
    });
}

// Whether the pcolor coordinate of the depth is a vector of `along` values (1) or a matrix of
// C's size (2); 0 otherwise.
int32_t coordinate_shape(const PlotMatrix& v, int32_t along, const PlotMatrix& c) {
    if ((v.rows == 1 || v.cols == 1) && v.numel() == along) return 1;
    if (v.rows == c.rows && v.cols == c.cols) return 2;
    return 0;
}

}  // namespace

int build_image(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    int nargin = c.nargin;
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    double id = -1;
    if (int e = take_named_real(ctx, nargin, ctx->keyword_id, &id); e == 0) {
        nargin -= 2;
    } else if (e != err::unknownNamedArg) {
        return e;
    }

    int32_t flags = 0;
    if (nargin >= 3 && is_text(ctx, 1)) {
        if (int e = pop_real_scalar(ctx, &id)) return e;
        --nargin;
    }
    if (nargin >= 1 && is_text(ctx, 0)) {
        flags = image_option_flags(first_character(ctx, 0));
        drop_below(ctx, 0, 1);
        --nargin;
    }
    double rect[4] = {0, 0, 0, 0};
    bool has_rect = false;
    if (nargin == 2 || nargin == 4) {
        PlotMatrix r;
        if (int e = plot_read_matrix(ctx, 0, &r)) return e;
        if (r.numel() != 4) return err::badSize;
        std::memcpy(rect, r.data, sizeof rect);
        has_rect = true;
        drop_below(ctx, 0, 1);
        --nargin;
    }
    if (nargin != 1 && nargin != 3) return nargin < 1 ? err::tooFewArgin : err::tooManyArgin;

    // Planes from the deepest: C alone, or R, G and B.
    ImageArray planes[3];
    const int count = nargin;
    for (int k = 0; k < count; ++k)
        if (int e = read_image_array(ctx, count - 1 - k, &planes[k])) return e;
    int32_t rows = planes[0].dims[0], cols = planes[0].dims[1], plane_count = 1;
    if (count == 1) {
        if (planes[0].ndims == 3 && planes[0].dims[2] == 3) {
            plane_count = 3;
        } else if (planes[0].ndims != 2) {
            return err::badSize;
        }
    } else {
        for (int k = 1; k < 3; ++k)
            if (planes[k].cls != planes[0].cls) return err::wrongType;
        for (const ImageArray& p : planes)
            if (p.ndims != 2) return err::badSize;
        for (int k = 1; k < 3; ++k)
            if (planes[k].dims[0] != rows || planes[k].dims[1] != cols) return err::incompSize;
        plane_count = 3;
    }
    if (plane_count == 3) flags |= 1;

    const bool wide = planes[0].cls == SampleClass::kUint16;
    const int64_t bytes = int64_t{plane_count} * (wide ? 2 : 1) * rows * cols;
    const int64_t sample_doubles = (bytes + 7) / 8;
    if (int e = plot_check_room(*c.length, c.capacity, 11 + sample_doubles)) return e;
    if (int e = plot_begin_list(c.subplot, c.list, c.capacity, c.length)) return e;
    if (!has_rect) {
        rect[1] = cols;
        rect[3] = rows;
    }

    const int32_t e = *c.length;
    double* d = c.list + plot_write_header(c.list, e, wide ? kElementImage16 : kElementImage8, id,
                                           0, nullptr, StyleBlock::kNone,
                                           static_cast<int32_t>(sample_doubles + 7));
    const double payload[7] = {double(flags), double(rows),      double(cols),     rect[0],
                               rect[2],       rect[1] - rect[0], rect[3] - rect[2]};
    std::memcpy(d, payload, sizeof payload);
    double* samples = d + 7;
    if (sample_doubles > 0) samples[sample_doubles - 1] = 0;  // padding of the last double
    auto* out = reinterpret_cast<uint8_t*>(samples);
    const int64_t plane_bytes = bytes / plane_count;
    if (count == 1) {
        write_samples(planes[0], out);
    } else {
        for (int k = 0; k < 3; ++k)
            write_samples(planes[k], out + k * plane_bytes);
    }
    *c.length = static_cast<int32_t>(e + 11 + sample_doubles);

    const double xs[2] = {rect[0], rect[1]}, ys[2] = {rect[2], rect[3]};
    scale_extend_limits_by_data(c.subplot, xs, ys, nullptr, 2);
    drop_below(ctx, 0, nargin);
    return 0;
}

int build_pcolor(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    int nargin = c.nargin;
    if (int e = check_args(ctx, nargin, "$R*")) return e;
    double id = -1;
    if (int e = plot_take_id_and_properties(ctx, &nargin, &id)) return e;
    if (nargin < 1) return err::tooFewArgin;

    const bool coordinates = nargin >= 3 && !is_style_arg(ctx, nargin - 2);
    if (nargin > (coordinates ? 5 : 3)) return err::tooManyArgin;
    if (coordinates)
        if (int e = check_args(ctx, nargin, "$RRR*")) return e;
    const int data_args = coordinates ? 3 : 1;
    if (nargin == data_args + 2)
        if (int e = get_real_scalar(ctx, 0, &id)) return e;
    PlotStyle style;
    init_plot_style(&style);
    style.line_kind = 0;
    if (nargin > data_args) {
        const PlotStyle* styles = nullptr;
        int32_t n = 0;
        if (int e = parse_style_arg(ctx, nargin - data_args - 1, nullptr, &styles, &n)) return e;
        if (n > 0) style = styles[0];
    }

    PlotMatrix x, y, z;
    if (int e = plot_read_matrix(ctx, nargin - data_args, &z)) return e;
    int32_t flags = 0;
    if (coordinates) {
        if (int e = plot_read_matrix(ctx, nargin - 1, &x)) return e;
        if (int e = plot_read_matrix(ctx, nargin - 2, &y)) return e;
        const int32_t xs = coordinate_shape(x, z.cols, z);
        const int32_t ys = coordinate_shape(y, z.rows, z);
        if (xs == 0 || ys == 0) return err::incompSize;
        flags = xs | ys << 2;
    }

    if (int e = plot_begin_list(c.subplot, c.list, c.capacity, c.length)) return e;
    const int64_t values = int64_t{x.numel()} + y.numel() + z.numel();
    if (int e = plot_check_room(*c.length, c.capacity, 11 + values)) return e;
    if (z.numel() > 0) {
        const int32_t e = *c.length;
        double* d = c.list + plot_write_header(c.list, e, kElementPseudoColour, id, 0, &style,
                                               StyleBlock::kLine, static_cast<int32_t>(7 + values));
        d[0] = flags;
        d[1] = z.rows;
        d[2] = z.cols;
        double* v = d + 3;
        for (const PlotMatrix* m : {&x, &y, &z}) {
            if (m->numel() > 0) std::memcpy(v, m->data, sizeof(double) * size_t(m->numel()));
            v += m->numel();
        }
        *c.length = static_cast<int32_t>(v - c.list);

        const double ends_x[2] = {1, double(z.cols)}, ends_y[2] = {1, double(z.rows)};
        if (flags & 3) {
            scale_extend_limits_by_data(c.subplot, x.data, nullptr, nullptr, x.numel());
        } else {
            scale_extend_limits_by_data(c.subplot, ends_x, nullptr, nullptr, 2);
        }
        if (flags & 12) {
            scale_extend_limits_by_data(c.subplot, nullptr, y.data, nullptr, y.numel());
        } else {
            scale_extend_limits_by_data(c.subplot, nullptr, ends_y, nullptr, 2);
        }
    }
    drop_below(ctx, 0, nargin);
    return 0;
}

int build_colormap(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    if (c.nargin == 0) {
        if (c.nargout == 0) return 0;
        if (c.nargout < 0) return push_void(ctx);
        return push_colour_map(ctx, c.list, c.length);
    }
    double* re = nullptr;
    double* im = nullptr;
    int32_t rows = 0, cols = 0;
    if (int e = get_matrix(ctx, 0, &rows, &cols, &re, &im))
        return e == err::wrongType ? err::wrongType46 : e;
    if (im != nullptr) return err::wrongType46;
    if (rows > 0 && cols != 3) return err::badSize;
    const int32_t n = rows > 0 ? rows : 0;
    for (int32_t k = 0; k < 3 * n; ++k)
        if (!(re[k] >= 0 && re[k] <= 1)) return err::outOfRangeArg;

    if (*c.length > 0) {
        remove_colour_maps(c.list, c.length);
    } else if (int e = plot_begin_list(c.subplot, c.list, c.capacity, c.length)) {
        return e;
    }
    if (int e = plot_check_room(*c.length, c.capacity, int64_t{3} * n + 5)) return e;
    const int32_t e = *c.length;
    double* d = c.list + plot_write_header(c.list, e, kElementColourMap, -1, -1, nullptr,
                                           StyleBlock::kNone, 3 * n + 1);
    d[0] = n;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < 3; ++j)
            d[1 + j * n + i] = re[3 * i + j];
    *c.length = e + 3 * n + 5;

    if (c.nargout > 0) return 0;  // the map is the result
    drop_below(ctx, 0, 1);
    return c.nargout < 0 ? push_void(ctx) : 0;
}

}  // namespace mervato
