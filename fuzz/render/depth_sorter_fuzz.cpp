// Feeds random points, segments and triangles to a depth sorter laid over a buffer of exactly
// its size and flushes it. Every emitted coordinate must be finite, every primitive must come
// from an add that was accepted, and no more may come out than the sorter holds; the address
// sanitizer reports any read or write outside the buffer.
//
// Input: a capacity byte and a flags byte (bit 0 the orientation), then primitives, each a tag
// byte (its value mod 3: point, segment or triangle; bit 2: coordinates as raw floats, else as
// signed bytes, which give many ties and shared planes; bits 3 and 4: the draw flags of kinds 3
// and 4 cleared; bits 5 to 7: the outline edges) followed by its coordinates.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "render/depth_sorter.h"

namespace mervato {
namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool has(size_t n) const { return size - at >= n; }
    uint8_t byte() { return data[at++]; }
    float coordinate(bool raw) {
        if (!raw) return static_cast<float>(static_cast<int8_t>(byte()));
        float f;
        std::memcpy(&f, data + at, sizeof f);
        at += sizeof f;
        return f;
    }
};

struct Outcome {
    int32_t added = 0;  // accepted primitives, their elements 0 .. added - 1
    int32_t emitted = 0;
};

void check(Outcome* o, int32_t element, int32_t n, const float* x, const float* y, const float* z) {
    if (element < 0 || element >= o->added) std::abort();
    for (int32_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]) || !std::isfinite(z[i])) std::abort();
    }
    ++o->emitted;
}

void on_point(void* user, int32_t element, int32_t, int32_t, float x, float y, float z) {
    check(static_cast<Outcome*>(user), element, 1, &x, &y, &z);
}

void on_segment(void* user, int32_t element, int32_t, int32_t, const float* x, const float* y,
                const float* z, const int32_t*) {
    check(static_cast<Outcome*>(user), element, 2, x, y, z);
}

void on_triangle(void* user, int32_t element, int32_t, int32_t, const float* x, const float* y,
                 const float* z, const int32_t* codes, bool) {
    for (int32_t i = 0; i < 3; ++i) {
        if (codes[i] != kDepthOutlineEdge && codes[i] != kDepthCutEdge) std::abort();
    }
    check(static_cast<Outcome*>(user), element, 3, x, y, z);
}

}  // namespace
}  // namespace mervato

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mervato;
    Reader in{data, size};
    if (!in.has(2)) return 0;
    const int32_t capacity = in.byte();
    const bool orientation = (in.byte() & 1) != 0;
    const size_t bytes =
        static_cast<size_t>(kDepthSorterHeaderBytes + kDepthPrimitiveBytes * capacity);
    std::unique_ptr<double[]> buffer(new double[(bytes + 7) / 8]);
    DepthSorter* sorter = depth_sorter_init(buffer.get(), static_cast<int64_t>(bytes), orientation);
    if (sorter == nullptr || sorter->capacity != capacity) std::abort();
    Outcome outcome;
    while (in.has(1)) {
        const uint8_t tag = in.byte();
        const int32_t vertices = tag % 3 + 1;
        const bool raw = (tag & 4) != 0;
        if (!in.has(static_cast<size_t>(3 * vertices * (raw ? 4 : 1)))) break;
        float c[9];
        for (int32_t i = 0; i < 3 * vertices; ++i)
            c[i] = in.coordinate(raw);
        const int32_t before = sorter->count;
        const int32_t e = outcome.added;
        int32_t answer;
        if (vertices == 1) {
            answer = depth_sorter_add_point(sorter, e, -1, 0, c[0], c[1], c[2]);
        } else if (vertices == 2) {
            answer = depth_sorter_add_segment(sorter, e, -1, 0, c[0], c[1], c[2], c[3], c[4], c[5]);
        } else {
            answer = depth_sorter_add_triangle(sorter, e, -1, 0, c[0], c[1], c[2], c[3], c[4], c[5],
                                               c[6], c[7], c[8], (tag & 8) == 0, (tag & 16) == 0,
                                               tag >> 5);
        }
        if (answer != 0 && answer != 2) std::abort();
        if (sorter->count != before + (sorter->count > before ? 1 : 0)) std::abort();
        if (sorter->count > before) ++outcome.added;
    }
    depth_sorter_flush(sorter, on_point, on_segment, on_triangle, &outcome);
    if (outcome.emitted < outcome.added || outcome.emitted > capacity) std::abort();
    return 0;
}
