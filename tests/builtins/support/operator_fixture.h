// Tables of operator cases: builders for the operands, the expected result (an error, or the
// class, dimensions, complexity and both planes of a value, compared bit for bit), and the
// runner that pushes the operands, calls the handler and checks the whole result.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "engine/support/list_fixture.h"
#include "engine/support/typed_values.h"

namespace mervato::testing {

// Short names of the integer classes, as the operator tests spell them in their tables.
inline constexpr ArrayClass kInt8 = ArrayClass::int8;
inline constexpr ArrayClass kUint8 = ArrayClass::uint8;
inline constexpr ArrayClass kInt16 = ArrayClass::int16;
inline constexpr ArrayClass kUint16 = ArrayClass::uint16;
inline constexpr ArrayClass kInt32 = ArrayClass::int32;
inline constexpr ArrayClass kUint32 = ArrayClass::uint32;
inline constexpr ArrayClass kInt64 = ArrayClass::int64;
inline constexpr ArrayClass kUint64 = ArrayClass::uint64;

// ---------------------------------------------------------------------------------------------
// Operands.

inline Builder num(double x) {
    return [=](EngineContext* c) { ASSERT_EQ(push_real(c, x), 0); };
}
/// A real rows x cols double matrix, elements row by row.
inline Builder mat(int32_t rows, int32_t cols, std::vector<double> elements) {
    return [=](EngineContext* c) { push_rows(c, rows, cols, elements); };
}
inline Builder row(std::vector<double> elements) {
    return mat(1, static_cast<int32_t>(elements.size()), elements);
}
/// A complex matrix, complex even when every imaginary part is 0.
inline Builder cmat(int32_t rows, int32_t cols, std::vector<double> re, std::vector<double> im) {
    return [=](EngineContext* c) { push_complex_rows(c, rows, cols, re, im); };
}
inline Builder cplx(double re, double im) {
    return cmat(1, 1, {re}, {im});
}
/// A single array of the dimensions, complex when im is given.
inline Builder sgl(Dims dims, std::vector<float> re, std::vector<float> im = {}) {
    return [=](EngineContext* c) {
        float *r = nullptr, *i = nullptr;
        ASSERT_EQ(push_nd_single(c, static_cast<int>(dims.size()), dims.data(), &r,
                                 im.empty() ? nullptr : &i),
                  0);
        std::copy(re.begin(), re.end(), r);
        std::copy(im.begin(), im.end(), i);
    };
}
/// An integer array of the class, elements given as int64 (cut to the class width).
inline Builder ints(ArrayClass array_class, Dims dims, std::vector<int64_t> values) {
    return [=](EngineContext* c) {
        const int32_t size = class_element_size(array_class);
        void* data = nullptr;
        ASSERT_EQ(push_int_array(c, static_cast<int>(dims.size()), dims.data(), size,
                                 is_unsigned_class(array_class), &data),
                  0);
        for (size_t k = 0; k < values.size(); ++k)
            std::memcpy(static_cast<uint8_t*>(data) + k * size, &values[k],
                        static_cast<size_t>(size));
    };
}
inline Builder int_scalar(ArrayClass array_class, int64_t value) {
    return ints(array_class, {1, 1}, {value});
}
inline Builder str(const std::string& s) {
    return [=](EngineContext* c) {
        uint16_t* chars = nullptr;
        ASSERT_EQ(push_char_row(c, static_cast<int>(s.size()), &chars), 0);
        for (size_t k = 0; k < s.size(); ++k)
            chars[k] = static_cast<unsigned char>(s[k]);
    };
}
inline Builder lgl(std::vector<uint8_t> flags) {
    return [=](EngineContext* c) {
        uint8_t* out = nullptr;
        const int32_t dims[2] = {1, static_cast<int32_t>(flags.size())};
        ASSERT_EQ(push_logical_array(c, 2, dims, &out), 0);
        std::copy(flags.begin(), flags.end(), out);
    };
}
/// A double array with a hand-written header, e.g. the 3 x 0 empty that no push makes.
inline Builder raw_doubles(Dims dims, std::vector<double> elements = {}) {
    return typed<double>(ArrayClass::double_real, dims, elements);
}
inline Builder structure(std::vector<std::pair<const char*, double>> fields) {
    return [=](EngineContext* c) { push_struct(c, fields); };
}
inline Builder scalar_list(std::vector<double> values) {
    return [=](EngineContext* c) { push_scalar_list(c, values); };
}
inline Builder cell_of(Dims dims, double scale) {
    return [=](EngineContext* c) { push_cell_of(c, dims, scale); };
}
/// An object of a class written in VRK: a List value whose ListKind word is a class name id.
inline Builder object() {
    return [](EngineContext* c) { push_test_list(c, -100); };
}

// ---------------------------------------------------------------------------------------------
// Expected results.

struct Expect {
    int error = 0;
    std::string cls;  // "double", "single", "int8" ... "uint64", "char", "logical"
    Dims dims;
    bool complex = false;
    std::vector<double> re, im;   // floating-point classes
    std::vector<int64_t> values;  // integer, char and logical classes
    double tolerance = 0;         // 0: bit for bit
    bool converted = false;       // an error that leaves the arguments converted in place
};

inline Expect fails(int code) {
    Expect e;
    e.error = code;
    return e;
}
/// An error after the arguments were converted in place: only their count is checked.
inline Expect fails_converted(int code) {
    Expect e = fails(code);
    e.converted = true;
    return e;
}
inline Expect dbl(Dims dims, std::vector<double> re) {
    return {0, "double", std::move(dims), false, std::move(re), {}, {}, 0, false};
}
inline Expect cdbl(Dims dims, std::vector<double> re, std::vector<double> im) {
    return {0, "double", std::move(dims), true, std::move(re), std::move(im), {}, 0, false};
}
inline Expect sgl_is(Dims dims, std::vector<double> re, std::vector<double> im = {}) {
    const bool complex = !im.empty();
    return {0, "single", std::move(dims), complex, std::move(re), std::move(im), {}, 0, false};
}
inline Expect int_is(const std::string& cls, Dims dims, std::vector<int64_t> values) {
    return {0, cls, std::move(dims), false, {}, {}, std::move(values), 0, false};
}
inline Expect chars_is(const std::string& s) {
    std::vector<int64_t> codes(s.begin(), s.end());
    return int_is("char", {1, static_cast<int32_t>(s.size())}, codes);
}
inline Expect lgl_is(Dims dims, std::vector<int64_t> values) {
    return int_is("logical", std::move(dims), std::move(values));
}
inline Expect within(Expect e, double tolerance) {
    e.tolerance = tolerance;
    return e;
}

/// The class of the value at the depth as the language names it ("cell", "struct", "list" and
/// "structarray" for List values).
inline std::string class_name(EngineContext* ctx, int depth) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    if (is_plain_double(*d)) return "double";
    if (is_list_value(*d)) {
        switch (d->extra) {
            case 0:
                return "list";
            case 1:
                return "struct";
            case 2:
                return "cell";
            case 3:
                return "structarray";
            default:
                return "object";
        }
    }
    if (is_binary(*d, BinaryTag::char_array)) return "char";
    if (is_binary(*d, BinaryTag::logical_array)) return "logical";
    const ArrayHeader* h = value_array_header(ctx, depth);
    if (!h) return "other";
    switch (h->array_class) {
        case ArrayClass::double_real:
        case ArrayClass::double_complex:
            return "double";
        case ArrayClass::single_real:
        case ArrayClass::single_complex:
            return "single";
        case ArrayClass::int8:
            return "int8";
        case ArrayClass::int16:
            return "int16";
        case ArrayClass::int32:
            return "int32";
        case ArrayClass::int64:
            return "int64";
        case ArrayClass::uint8:
            return "uint8";
        case ArrayClass::uint16:
            return "uint16";
        case ArrayClass::uint32:
            return "uint32";
        case ArrayClass::uint64:
            return "uint64";
    }
    return "other";
}

/// Equal bits, or both NaN (the sign and payload of a NaN are left to the platform).
inline bool same_double(double a, double b, double tolerance) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (tolerance > 0) return std::fabs(a - b) <= tolerance;
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

inline void expect_planes(const std::vector<double>& got, const std::vector<double>& want,
                          double tolerance, const char* plane) {
    ASSERT_EQ(got.size(), want.size()) << plane;
    for (size_t k = 0; k < want.size(); ++k)
        EXPECT_TRUE(same_double(got[k], want[k], tolerance))
            << plane << " element " << k << ": got " << got[k] << ", want " << want[k];
}

/// Checks the value at the depth against the expectation: class, normal form, dimensions,
/// complexity and elements.
inline void expect_value(EngineContext* ctx, int depth, const Expect& want) {
    ASSERT_EQ(class_name(ctx, depth), want.cls);
    EXPECT_EQ(dims_of(ctx, depth), want.dims);
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    if (want.cls == "double" && want.dims.size() <= 2) {
        EXPECT_TRUE(is_plain_double(*d)) << "a 2-D double is a plain matrix";
    }
    if (want.cls == "double" || want.cls == "single") {
        const bool single = want.cls == "single";
        int32_t numel = 0;
        int32_t dims[kMaxListDims];
        std::vector<double> re, im;
        if (single) {
            float *r = nullptr, *i = nullptr;
            ASSERT_EQ(get_single_array(ctx, depth, nullptr, dims, &numel, &r, &i), 0);
            EXPECT_EQ(i != nullptr, want.complex) << "complexity";
            re.assign(r, r + numel);
            if (i) im.assign(i, i + numel);
        } else {
            double *r = nullptr, *i = nullptr;
            ASSERT_EQ(get_double_array(ctx, depth, nullptr, dims, &numel, &r, &i), 0);
            EXPECT_EQ(i != nullptr, want.complex) << "complexity";
            re.assign(r, r + numel);
            if (i) im.assign(i, i + numel);
        }
        expect_planes(re, want.re, want.tolerance, "real");
        if (want.complex) expect_planes(im, want.im, want.tolerance, "imaginary");
        return;
    }
    EXPECT_EQ(int_elements(ctx, depth), want.values);
}

// ---------------------------------------------------------------------------------------------
// Running a table.

using Call = std::function<int(EngineContext*)>;

struct OpCase {
    std::string what;
    std::vector<Builder> args;
    Call call;
    Expect expect;
};

/// Pushes the arguments, calls the handler and checks that exactly one value replaced them
/// (or, on an error, that the arguments are still there unchanged), then restores the stacks.
inline void run_case(EngineContext* ctx, const OpCase& c) {
    SCOPED_TRACE(c.what);
    const int32_t top = ctx->descriptor_top, used = ctx->data_used;
    for (const Builder& b : c.args)
        b(ctx);
    const int n = static_cast<int>(c.args.size());
    const auto before = top_values(ctx, n);
    const int e = c.call(ctx);
    EXPECT_EQ(e, c.expect.error);
    if (e == 0 && c.expect.error == 0) {
        EXPECT_EQ(ctx->descriptor_top, top + kDescriptorWords) << "one value replaces the args";
        expect_value(ctx, 0, c.expect);
    } else if (e != 0 && e == c.expect.error) {
        EXPECT_EQ(ctx->descriptor_top, top + n * kDescriptorWords) << "only the arguments";
        if (!c.expect.converted) {
            EXPECT_EQ(top_values(ctx, n), before) << "the arguments stay as they were";
        }
    }
    ctx->descriptor_top = top;
    ctx->data_used = used;
}

/// A reset engine over 256 KiB, enough for every table.
class OperatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = block.create_and_reset();
        ASSERT_NE(ctx, nullptr);
    }
    void run(const std::vector<OpCase>& cases) {
        for (const OpCase& c : cases)
            run_case(ctx, c);
    }
    ValueDescriptor top(int depth = 0) const { return *value_descriptor(ctx, depth); }
    /// Raises the descriptor top so that exactly the given words stay free.
    void leave_descriptor_words(int32_t words) {
        ctx->descriptor_top = ctx->descriptor_capacity - words;
    }

    EngineBlock block{256 * 1024};
    EngineContext* ctx = nullptr;
};

}  // namespace mervato::testing
