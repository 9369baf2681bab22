// Drawing images and formulas, each figure a ratio to its peer timed in the same iteration:
// - a 1000 x 1000 16-bit grey image drawn 2000 x 2000 in bicubic mode through a colour map into
//   the recording driver's null sink, over a plain loop computing the same 4 x 4 weighted sums
//   into one byte buffer (ratio_to_plain);
// - the same image drawn 1:1 in nearest mode without a map, over copying its rows with memcpy
//   (ratio_to_memcpy);
// - a formula of 50 elements through draw_math_text with the fake measure, over layout_mathml
//   and render_mathml of the same text with callbacks that draw nothing (ratio_to_layout).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "render/render.h"
#include "render/support/curve_figures.h"
#include "render/support/display_list_builder.h"
#include "render/support/recording_driver.h"
#include "text/text.h"

namespace {

using Clock = std::chrono::steady_clock;
using mervato::testing::DisplayListBuilder;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Samples per row and column. The sample array, the edge clamp and both benchmarks depend on it.
constexpr int kSide = 1000;

// A 2-D subplot of one pixel per data unit over a square frame of the given side.
mervato::Subplot pixel_subplot(double side) {
    mervato::Subplot s;
    // Clears the fields that are not set below, before scale_init_2d fills in its own. The reverse
    // order would wipe the initialised scale.
    std::memset(&s, 0, sizeof s);
    mervato::scale_init_2d(&s, true);
    const double frame[4] = {0, side, 0, side};
    std::memcpy(s.inner, frame, sizeof frame);
    std::memcpy(s.outer, frame, sizeof frame);
    s.scaled = 1;
    s.axis_state[mervato::kAxisX] = s.axis_state[mervato::kAxisY] = mervato::kAxisLocked;
    s.map[mervato::kMapXFactor] = 1;
    // Device y is offset + factor * y, so with side 1000 the value 0 lands on row 1000 and the
    // value 1000 on row 0: y points up while rows count down.
    s.map[mervato::kMapYOffset] = side;
    s.map[mervato::kMapYFactor] = -1;
    return s;
}

// A fixed pattern, so each run draws the same image. The mask wraps large sums: the last sample is
// 36963 + 90909 = 127872, stored as 62336.
std::vector<uint16_t> image_samples() {
    std::vector<uint16_t> v(size_t(kSide) * kSide);
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c)
            v[size_t(r) * kSide + c] = uint16_t((r * 37 + c * 91) & 0xFFFF);
    return v;
}

// The image element (mode 0 nearest, 3 bicubic) drawn side x side, after a colour map when
// mapped.
DisplayListBuilder image_list(const std::vector<uint16_t>& samples, int mode, double side,
                              bool mapped) {
    // The mode sits above the two lowest bits of the first word, so bicubic mode 3 is written as
    // 12. The sample counts follow, then the rectangle from (0, 0) to (side, side), which
    // pixel_subplot maps to as many pixels.
    std::vector<double> payload = {double(mode << 2), kSide, kSide, 0, 0, side, side};
    // The samples go in as raw bytes in the machine's own order, two per sample: 2,000,000 bytes
    // for the whole image.
    std::string bytes(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    DisplayListBuilder::append_text(payload, bytes);
    // The entry count comes first, then 64 values for each plane in turn. The first and third
    // planes rise from 0 to 1 and the second falls, so entry 0 is (0, 1, 0) and entry 63 is (1, 0,
    // 1).
    std::vector<double> map = {64};
    for (int plane = 0; plane < 3; ++plane)
        for (int i = 0; i < 64; ++i)
            map.push_back(plane == 1 ? 1 - i / 63.0 : i / 63.0);
    DisplayListBuilder b;
    b.marker(0);
    if (mapped) b.element(mervato::kElementColourMap, map);
    b.element(mervato::kElementImage16, payload);
    return b;
}

double render_seconds(DisplayListBuilder& b, mervato::Subplot& s, std::vector<double>& scratch,
                      mervato::testing::NullSink& null) {
    const auto t = Clock::now();
    // Starts at the head of the list on each call, so the same list can be rendered in every
    // iteration.
    int32_t position = 0;
    mervato::render_display_run(b.words().data(), b.position(), scratch.data(),
                                int32_t(scratch.size()), &s, &position, nullptr, nullptr, nullptr,
                                nullptr, nullptr, mervato::TextFieldState{-1, {0, 0, 0}}, false,
                                &null.driver, &null.recording);
    return seconds_since(t);
}

// Weights of the samples at -1, 0, 1 and 2 for a position u between samples 0 and 1 (Catmull-Rom).
// They sum to 1: u = 0 gives (0, 1, 0, 0) and u = 0.5 gives (-0.0625, 0.5625, 0.5625, -0.0625).
// The negative outer weights can push a result beyond the range of the samples.
void cubic(double u, double w[4]) {
    w[0] = ((-0.5 * u + 1) * u - 0.5) * u;
    w[1] = (1.5 * u - 2.5) * u * u + 1;
    w[2] = ((-1.5 * u + 2) * u + 0.5) * u;
    w[3] = (0.5 * u - 0.5) * u * u;
}

// Repeats the edge sample for neighbours outside the image: -1 becomes 0 and 1000 becomes 999.
int clamp(int i) {
    return i < 0 ? 0 : i >= kSide ? kSide - 1 : i;
}

// The list, subplot and buffers are built once outside the loop, so the figure covers drawing
// alone. The plain loop does the interpolation only, without the colour map or any driver call.
void BM_BicubicImageThroughColourMap(benchmark::State& state) {
    const std::vector<uint16_t> samples = image_samples();
    constexpr int kOut = 2 * kSide;
    DisplayListBuilder list = image_list(samples, 3, kOut, true);
    mervato::Subplot s = pixel_subplot(kOut);
    std::vector<double> scratch(1 << 16);
    mervato::testing::NullSink null;
    std::vector<uint8_t> out(size_t(kOut) * kOut);

    double render = 0, plain = 0;
    for (auto _ : state) {
        render += render_seconds(list, s, scratch, null);

        const auto t = Clock::now();
        // Maps the first and last outputs onto the first and last samples: 999 / 1999, a little
        // under half a sample per output pixel.
        const double step = double(kSide - 1) / double(kOut - 1);
        for (int r = 0; r < kOut; ++r) {
            const double ty = step * r;
            // Keeps a sample to the right of the base one. At the last row ty is 999, so r0 is 998
            // and the fraction 1, whose weights (0, 0, 1, 0) pick sample 999.
            const int r0 = std::min(int(ty), kSide - 2);
            double wy[4];
            // The vertical weights hold for the whole output row, so they are computed once
            // outside the column loop.
            cubic(ty - r0, wy);
            for (int c = 0; c < kOut; ++c) {
                const double tx = step * c;
                const int c0 = std::min(int(tx), kSide - 2);
                double wx[4];
                cubic(tx - c0, wx);
                double v = 0;
                for (int i = 0; i < 4; ++i) {
                    // The four rows start one above r0. At the top edge row -1 is clamped to row
                    // 0.
                    const uint16_t* row = samples.data() + size_t(clamp(r0 - 1 + i)) * kSide;
                    double across = 0;
                    for (int j = 0; j < 4; ++j)
                        across += wx[j] * row[clamp(c0 - 1 + j)];
                    v += wy[i] * across;
                }
                // Overshoot is cut off before the cast, as converting an out-of-range double to a
                // byte is undefined. Dividing by 257 takes 65535 to 255.
                out[size_t(r) * kOut + c] = uint8_t(v < 0 ? 0 : v > 65535 ? 255 : v / 257);
            }
        }
        benchmark::DoNotOptimize(out.data());
        plain += seconds_since(t);
    }
    state.counters["ratio_to_plain"] = render / plain;
    // The sink counts calls over all iterations, hence the division.
    state.counters["driver_calls"] = double(null.recording.call_count) / double(state.iterations());
}
BENCHMARK(BM_BicubicImageThroughColourMap)->Unit(benchmark::kMillisecond);

// Here the output side equals the sample side, so each pixel takes one sample and no interpolation
// is involved.
void BM_NearestImageOneToOne(benchmark::State& state) {
    const std::vector<uint16_t> samples = image_samples();
    DisplayListBuilder list = image_list(samples, 0, kSide, false);
    mervato::Subplot s = pixel_subplot(kSide);
    std::vector<double> scratch(1 << 16);
    mervato::testing::NullSink null;
    std::vector<uint16_t> copy(samples.size());

    double render = 0, plain = 0;
    for (auto _ : state) {
        render += render_seconds(list, s, scratch, null);
        const auto t = Clock::now();
        // Copies 2000 bytes per row at the full 16-bit depth, with no conversion to bytes.
        for (int r = 0; r < kSide; ++r)
            std::memcpy(copy.data() + size_t(r) * kSide, samples.data() + size_t(r) * kSide,
                        kSide * sizeof(uint16_t));
        benchmark::DoNotOptimize(copy.data());
        plain += seconds_since(t);
    }
    state.counters["ratio_to_memcpy"] = render / plain;
    state.counters["driver_calls"] = double(null.recording.call_count) / double(state.iterations());
}
BENCHMARK(BM_NearestImageOneToOne)->Unit(benchmark::kMillisecond);

// 50 elements: math, a row and six groups of a fraction, an operator, a power and an operator.
std::string formula_of_50() {
    std::string text = "<math><mrow>";
    // Each group adds 8 elements: the fraction and its two letters, an operator, the power with
    // its base and exponent, and another operator. Six groups make 48, and math and mrow bring it
    // to 50.
    for (int i = 0; i < 6; ++i)
        text +=
            "<mfrac><mi>a</mi><mi>b</mi></mfrac><mo>+</mo><msup><mi>x</mi><mn>2</mn></msup>"
            "<mo>-</mo>";
    return text + "</mrow></math>";
}

// Constant metrics, with only the last entry depending on the length: 10 bytes give 70. Entries 0
// and 1 are left as the caller had them.
void quiet_measure(const void*, int length, int, uint8_t, uint8_t, double* metrics, void*) {
    metrics[2] = -3;
    metrics[3] = 9;
    metrics[4] = 7.0 * length;
}
// Both callbacks are empty, so the peer pays for the walk over the layout but for no output.
void quiet_text(const void*, int, int, uint8_t, uint8_t, const uint8_t*, double, double, void*) {}
void quiet_lines(const double*, const double*, int, int, const uint8_t*, void*) {}

// A bump allocator over 65536 doubles, the same 524,288 bytes that draw_math_text gets as scratch.
// The element type gives the block its alignment, and used counts bytes.
struct Arena {
    std::vector<double> words = std::vector<double>(1 << 16);
    size_t used = 0;
};
void* arena_alloc(size_t bytes, void* user) {
    Arena& a = *static_cast<Arena*>(user);
    // Rounds up to a multiple of 8 so that each block can hold doubles: with 13 bytes used, the
    // next block starts at 16.
    const size_t at = (a.used + 7) & ~size_t{7};
    // A request that does not fit returns null and leaves used as it was.
    if (at + bytes > a.words.size() * 8) return nullptr;
    a.used = at + bytes;
    return reinterpret_cast<uint8_t*>(a.words.data()) + at;
}
// Single blocks are not given back. The benchmark reclaims everything at once by setting used to
// 0.
void arena_free(void*, void*) {}

void BM_FormulaOf50Elements(benchmark::State& state) {
    const std::string text = formula_of_50();
    mervato::testing::NullSink null;
    std::vector<double> scratch(1 << 16);
    Arena arena;
    const uint32_t colour = 0xFF000000u;

    double drawn = 0, bare = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        // The scratch size is passed in bytes, hence the factor 8.
        mervato::draw_math_text(100, 100, 1, text.data(), int(text.size()), 0, &colour, false,
                                scratch.data(), int64_t(scratch.size()) * 8, &null.driver,
                                &null.recording);
        drawn += seconds_since(t);

        t = Clock::now();
        // Reuses the whole arena. This is valid because the previous iteration's renderer was
        // freed before its loop body ended.
        arena.used = 0;
        mervato::MathmlRenderer r;
        mervato::init_mathml_renderer(&r, true);
        mervato::set_mathml_draw_callbacks(&r, quiet_measure, quiet_text, quiet_lines, nullptr);
        mervato::set_mathml_allocator(&r, arena_alloc, arena_free, &arena);
        double* root = nullptr;
        // Rendering needs a finished layout, so it runs only when layout reports 0. The free below
        // runs either way.
        if (mervato::layout_mathml(&r, text.data(), int(text.size()), &root) == 0)
            mervato::render_mathml(&r);
        mervato::free_mathml(&r);
        bare += seconds_since(t);
    }
    state.counters["ratio_to_layout"] = drawn / bare;
    state.counters["driver_calls"] = double(null.recording.call_count) / double(state.iterations());
}
BENCHMARK(BM_FormulaOf50Elements)->Unit(benchmark::kMicrosecond);

}  // namespace
