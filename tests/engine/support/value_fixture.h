// Builders for stacked values in tests: raw descriptors {kind, size, extra} with chosen data
// (lists, objects, keys), typed arrays from a hand-written ArrayHeader, and snapshots of the
// top values to compare orders after rearrangements.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "engine/engine.h"
#include "engine_fixture.h"

namespace mervato::testing {

using Builder = std::function<void(EngineContext*)>;

/// Pushes {kind, size, extra} with the given units (zero when fewer are given), ignoring the
/// push rules; the test makes sure there is room.
inline uint64_t* push_raw(EngineContext* ctx, int32_t kind, int32_t size, int32_t extra,
                          std::initializer_list<uint64_t> units = {}) {
    uint64_t* data = place_value(ctx, kind, size, extra);
    std::memset(data, 0, 8 * static_cast<size_t>(size));
    size_t k = 0;
    for (uint64_t u : units)
        data[k++] = u;
    return data;
}

/// A real rows x cols matrix holding the elements row by row (the empty matrix for none).
inline void push_rows(EngineContext* ctx, int32_t rows, int32_t cols,
                      std::vector<double> elements) {
    double* re = nullptr;
    ASSERT_EQ(push_matrix(ctx, rows, cols, &re, nullptr), 0);
    if (!elements.empty()) std::memcpy(re, elements.data(), 8 * elements.size());
}

/// A complex rows x cols matrix: the real plane, then the imaginary plane.
inline void push_complex_rows(EngineContext* ctx, int32_t rows, int32_t cols,
                              std::vector<double> re_plane, std::vector<double> im_plane) {
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(push_matrix(ctx, rows, cols, &re, &im), 0);
    std::memcpy(re, re_plane.data(), 8 * re_plane.size());
    std::memcpy(im, im_plane.data(), 8 * im_plane.size());
}

/// A typed array: header {class, ndims, dims, pad} written by hand, then the elements (both
/// planes for a complex class).
template <typename Element>
void push_test_array(EngineContext* ctx, BinaryTag tag, ArrayClass array_class,
                     std::vector<int32_t> dims, std::vector<Element> elements) {
    const int32_t ndims = static_cast<int32_t>(dims.size());
    const int32_t header_bytes = 8 * array_header_units(ndims);
    void* data = nullptr;
    ASSERT_EQ(
        push_binary(ctx, tag_word(tag),
                    header_bytes + static_cast<int32_t>(sizeof(Element) * elements.size()), &data),
        0);
    auto* header = static_cast<ArrayHeader*>(data);
    header->array_class = array_class;
    header->ndims = ndims;
    std::memcpy(array_dims(header), dims.data(), 4 * dims.size());
    if (!elements.empty())
        std::memcpy(array_elements(header), elements.data(), sizeof(Element) * elements.size());
}

inline void push_test_text(EngineContext* ctx, std::vector<uint16_t> chars) {
    push_test_array<uint16_t>(ctx, BinaryTag::char_array, kCharClass,
                              {1, static_cast<int32_t>(chars.size())}, chars);
}

inline void push_test_list(EngineContext* ctx, int32_t list_kind) {
    push_raw(ctx, kind_bit(ValueKind::list), 0, list_kind);
}

/// One stacked value as seen from outside: its descriptor and its data units.
struct ValueImage {
    int32_t kind, size, extra;
    std::vector<uint64_t> data;
    bool operator==(const ValueImage&) const = default;
};

inline void PrintTo(const ValueImage& v, std::ostream* os) {
    *os << "{" << v.kind << ", " << v.size << ", " << v.extra << " |";
    for (uint64_t u : v.data)
        *os << " " << u;
    *os << "}";
}

inline ValueImage value_image(EngineContext* ctx, int depth) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    const uint64_t* data = value_data(ctx, depth);
    return {d->kind, d->size, d->extra, std::vector<uint64_t>(data, data + d->size)};
}

/// The top count values, deepest first.
inline std::vector<ValueImage> top_values(EngineContext* ctx, int count) {
    std::vector<ValueImage> images;
    for (int depth = count - 1; depth >= 0; --depth)
        images.push_back(value_image(ctx, depth));
    return images;
}

inline std::vector<double> doubles_at(EngineContext* ctx, int depth) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    const auto* data = reinterpret_cast<const double*>(value_data(ctx, depth));
    return std::vector<double>(data, data + d->size);
}

/// A reset engine over a block with 64 KiB of room (1024 data units, 2048 descriptor words).
class ValueStackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = block.create_and_reset();
        ASSERT_NE(ctx, nullptr);
    }

    /// Raises the tops so that exactly the given room stays free.
    void leave_descriptor_words(int32_t words) {
        ctx->descriptor_top = ctx->descriptor_capacity - words;
    }
    void leave_data_units(int32_t units) { ctx->data_used = ctx->data_capacity - units; }

    ValueDescriptor top(int depth = 0) const { return *value_descriptor(ctx, depth); }

    EngineBlock block{64 * 1024};
    EngineContext* ctx = nullptr;
};

}  // namespace mervato::testing

namespace mervato {
inline void PrintTo(const ValueDescriptor& d, std::ostream* os) {
    *os << "{" << d.kind << ", " << d.size << ", " << d.extra << "}";
}
}  // namespace mervato
