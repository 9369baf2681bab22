// Builders and readers for the tests of typed arrays and their conversions: typed values from
// their elements, and the elements, dimensions and class of the value at a depth.
#pragma once

#include <cmath>
#include <limits>

#include "engine/numeric_constants.h"
#include "value_fixture.h"

namespace mervato::testing {

using Dims = std::vector<int32_t>;

template <typename T>
Builder typed(ArrayClass array_class, Dims dims, std::vector<T> elements,
              BinaryTag tag = BinaryTag::numeric_array) {
    return [=](EngineContext* c) { push_test_array<T>(c, tag, array_class, dims, elements); };
}
inline Builder real(double x) {
    return [=](EngineContext* c) { push_real(c, x); };
}
inline Builder text(std::vector<uint16_t> chars) {
    return [=](EngineContext* c) { push_test_text(c, chars); };
}
inline Builder logical(std::vector<uint8_t> flags) {
    return typed<uint8_t>(kLogicalClass, {1, static_cast<int32_t>(flags.size())}, flags,
                          BinaryTag::logical_array);
}
inline const Builder kList = [](EngineContext* c) { push_test_list(c, 0); };

// The elements of an integer, char or logical array as int64 (uint64 by its bits).
inline std::vector<int64_t> int_elements(EngineContext* ctx, int depth) {
    int32_t numel = 0, size = 0;
    uint8_t is_unsigned = 0;
    void* data = nullptr;
    int32_t dims[8];
    EXPECT_EQ(get_int_array(ctx, depth, nullptr, dims, &numel, &size, &is_unsigned, &data), 0);
    std::vector<int64_t> out;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (int32_t k = 0; k < numel; ++k, bytes += size) {
        uint64_t raw = 0;
        std::memcpy(&raw, bytes, static_cast<size_t>(size));
        const int shift = 64 - 8 * size;
        out.push_back(is_unsigned || size == 8
                          ? static_cast<int64_t>(raw)
                          : static_cast<int64_t>(raw << shift) >> shift);  // sign-extended
    }
    return out;
}

// Both planes of a double array, the real one first.
inline std::vector<double> double_elements(EngineContext* ctx, int depth) {
    int32_t numel = 0;
    double *re = nullptr, *im = nullptr;
    int32_t dims[8];
    EXPECT_EQ(get_double_array(ctx, depth, nullptr, dims, &numel, &re, &im), 0);
    std::vector<double> out(re, re + numel);
    if (im) out.insert(out.end(), im, im + numel);
    return out;
}

inline std::vector<float> single_elements(EngineContext* ctx, int depth) {
    int32_t numel = 0;
    float *re = nullptr, *im = nullptr;
    int32_t dims[8];
    EXPECT_EQ(get_single_array(ctx, depth, nullptr, dims, &numel, &re, &im), 0);
    std::vector<float> out(re, re + numel);
    if (im) out.insert(out.end(), im, im + numel);
    return out;
}

inline Dims dims_of(EngineContext* ctx, int depth) {
    int32_t ndims = 0, dims[8];
    EXPECT_EQ(get_dims(ctx, depth, &ndims, dims, nullptr), 0);
    return Dims(dims, dims + ndims);
}

inline int32_t class_at(EngineContext* ctx, int depth) {
    const ArrayHeader* h = value_array_header(ctx, depth);
    return h ? class_word(h->array_class) : -1;
}

class ConversionTest : public ValueStackTest {
  protected:
    // Fills the free DataStack with 0xFF bytes, so that zeroing is visible.
    void soil_above_top() {
        std::memset(ctx->data_base + ctx->data_used, 0xFF,
                    8 * static_cast<size_t>(ctx->data_capacity - ctx->data_used));
    }
    // Pushes raw bytes so that exactly units free units remain after a value of value_units.
    void fill_leaving(int32_t units, int32_t value_units) {
        push_raw(ctx, 0x02, ctx->data_capacity - ctx->data_used - value_units - units, 0);
    }
};

}  // namespace mervato::testing
