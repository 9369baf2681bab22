// The quaternion rows of the engine's table called as the engine calls them (the running TypeTag
// set to the section's): the stored layout, the type tag, what the language cannot build (arrays
// with a zero dimension other than 0 x 0, other display precisions, other extension types), the
// dump hook's text and its room, and handlers that allocate nothing.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "builtins/support/operator_fixture.h"
#include "common/allocation_counter.h"
#include "engine/settings.h"
#include "mv/mv.h"
#include "numerics/numerics.h"
#include "numerics/quaternion.h"

namespace mervato::testing {
namespace {

// Calls the quaternion handlers directly on an engine context and checks values, stored bytes,
// texts and error codes. SetUp installs the extension table and works out the type tag that the
// table's position gives to quaternions. Tests push arguments on the engine's stack, run a handler
// by name through call(), and examine the result on top. The running type tag in the context is
// shared state: values are recognised by comparing with it, so call() sets it again before a
// handler runs. Tests that loop drop their results to keep the stack level.
class QuaternionTest : public OperatorTest {
  protected:
    void SetUp() override {
        OperatorTest::SetUp();
        ASSERT_EQ(install_extension_table(ctx, mv_engine_extension_table(), false), 0);
        int32_t position = -1;
        ASSERT_NE(find_extension_by_name(ctx, "quaternion", nullptr, 0, &position), nullptr);
        int32_t row = 0;
        // The search gives one position counted over the installed tables. It has to be split into
        // table and row, because the type tag depends on the table's number.
        ASSERT_TRUE(locate_extension_position(ctx, position, &table, &row));
        tag = extension_type_tag(table, 1);
        ctx->running_type_tag = tag;
    }

    /// Calls the type's row of that name with the running TypeTag set, as the engine does.
    int call(const char* name, int nargin, int nargout = 1) {
        const ExtensionEntry* r = find_extension_by_name(ctx, name, nullptr, tag, nullptr);
        // A missing row gives -1, so a misspelt name fails the caller's check for 0 instead of
        // calling through a null entry.
        if (r == nullptr) return -1;
        ctx->running_type_tag = tag;
        return handler_as<BuiltinHandler>(*r)(ctx, nargin, nargout, entry_user_data(ctx, *r));
    }

    /// A 1 x n quaternion row through the four-argument constructor.
    void push_row(const std::vector<double>& w, const std::vector<double>& x,
                  const std::vector<double>& y, const std::vector<double>& z) {
        // The constructor takes its arguments in the order pushed, so the planes go on the stack
        // as w, x, y, z. The four vectors need the same length.
        for (const auto* plane : {&w, &x, &y, &z})
            row(*plane)(ctx);
        ASSERT_EQ(call("quaternion", 4), 0);
    }

    /// The text of the char row on top.
    std::string text_on_top() {
        char buffer[256] = {};
        int length = 0;
        EXPECT_EQ(get_string_into(ctx, 0, buffer, sizeof buffer, &length), 0);
        return std::string(buffer, static_cast<size_t>(length));
    }

    int32_t table = 0;
    int32_t tag = 0;
};

TEST_F(QuaternionTest, StoredLayout) {
    struct Case {
        std::vector<int32_t> dims;
        int32_t ndims, numel, units;
        std::vector<int32_t> header_words;  // after the three counts, padding included
    };
    // The header is made of 32-bit words, three counts and then the dimensions, padded with a zero
    // to whole units of 8 bytes. Four dimensions need 7 words, padded to 8, so 4 units; two need
    // 5, padded to 6, so 3 units. Trailing dimensions of 1 beyond the second are removed, while
    // leading ones stay: 2 x 3 x 1 x 1 becomes 2 x 3, but 1 x 1 x 4 x 2 keeps four.
    const Case cases[] = {
        {{1, 1}, 2, 1, 3, {1, 1, 0}},
        {{1, 1, 1}, 2, 1, 3, {1, 1, 0}},
        {{2, 3, 4}, 3, 24, 3, {2, 3, 4}},
        {{1, 1, 4, 2}, 4, 8, 4, {1, 1, 4, 2, 0}},
        {{2, 3, 1, 1}, 2, 6, 3, {2, 3, 0}},
        {{0, 3}, 2, 0, 3, {0, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dims.size());
        double* w = nullptr;
        double* z = nullptr;
        ASSERT_EQ(alloc_quaternion(ctx, static_cast<int>(c.dims.size()), c.dims.data(), &w,
                                   nullptr, nullptr, &z),
                  0);
        int32_t t = 0;
        int32_t bytes = 0;
        void* data = nullptr;
        ASSERT_EQ(get_binary(ctx, 0, &t, &bytes, &data), 0);
        EXPECT_EQ(t, tag);
        // Four planes of doubles follow the header. For 2 x 3 x 4 that is (3 + 4 * 24) * 8 = 792
        // bytes.
        EXPECT_EQ(bytes, (c.units + 4 * c.numel) * 8);
        const auto* words = static_cast<const int32_t*>(data);
        EXPECT_EQ(words[0], c.ndims);
        EXPECT_EQ(words[1], c.numel);
        EXPECT_EQ(words[2], c.units);
        EXPECT_EQ(std::vector<int32_t>(words + 3, words + 3 + c.header_words.size()),
                  c.header_words);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(w), static_cast<uint8_t*>(data) + 8 * c.units);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 8, 0u);
        // The planes lie one after another without gaps, so z starts three planes after w. With no
        // elements both pointers are equal.
        EXPECT_EQ(z, w + 3 * c.numel);
        drop_below(ctx, 0, 1);
    }
    const int32_t too_many[17] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    EXPECT_EQ(alloc_quaternion(ctx, 17, too_many, nullptr, nullptr, nullptr, nullptr),
              err::objTooLarge);
}

TEST_F(QuaternionTest, ValuesCarryTheTagOfTheInstalledSection) {
    ASSERT_EQ(call("quaternion", 0), 0);
    // A table's tags lie in its own block of 128, so the same type gets another tag when its table
    // is installed at another place: 136 in table 1, 264 in table 2.
    EXPECT_EQ(top().extra, table * 128 + 8);
    ASSERT_EQ(call("isquaternion", 1), 0);
    expect_value(ctx, 0, lgl_is({1, 1}, {1}));
    drop_below(ctx, 0, 1);

    // A value of another extension type, a double and a string are no quaternions.
    void* data = nullptr;
    // 56 bytes is just the size of a 1 x 1 quaternion, (3 + 4) * 8, so only the tag can tell the
    // two apart.
    ASSERT_EQ(push_binary(ctx, extension_type_tag(table, 2), 56, &data), 0);
    ASSERT_EQ(call("isquaternion", 1), 0);
    expect_value(ctx, 0, lgl_is({1, 1}, {0}));
    drop_below(ctx, 0, 1);
    for (const Builder& b : {num(1), str("q")}) {
        b(ctx);
        ASSERT_EQ(call("isquaternion", 1), 0);
        expect_value(ctx, 0, lgl_is({1, 1}, {0}));
        drop_below(ctx, 0, 1);
    }
    // Read under another running tag, a quaternion is a value of the wrong type.
    ASSERT_EQ(call("quaternion", 0), 0);
    // One block of 128 further, this is the tag the type would have in the next table.
    ctx->running_type_tag = tag + 128;
    EXPECT_EQ(get_quaternion(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr),
              err::wrongType);
}

TEST_F(QuaternionTest, ArraysWithColumnsButNoRows) {
    const int32_t dims[2] = {0, 3};
    const auto push_empty_q = [&] {
        ASSERT_EQ(alloc_quaternion(ctx, 2, dims, nullptr, nullptr, nullptr, nullptr), 0);
    };
    struct Case {
        const char* row;
        std::vector<double> extra;  // further arguments
        double want;
    };
    // An array without elements still has its dimensions: length gives the larger one, 3, although
    // numel is 0.
    const Case cases[] = {
        {"length", {}, 3}, {"numel", {}, 0}, {"ndims", {}, 2},
        {"size", {3}, 0},  {"size", {2}, 3}, {"end", {3, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        push_empty_q();
        for (double x : c.extra)
            num(x)(ctx);
        ASSERT_EQ(call(c.row, 1 + static_cast<int>(c.extra.size())), 0);
        expect_value(ctx, 0, dbl({1, 1}, {c.want}));
        drop_below(ctx, 0, 1);
    }
    push_empty_q();
    ASSERT_EQ(call("isempty", 1), 0);
    expect_value(ctx, 0, lgl_is({1, 1}, {1}));
    drop_below(ctx, 0, 1);
    // Its planes are the empty matrix, so the transpose is 0 x 0.
    push_empty_q();
    ASSERT_EQ(call("ctranspose", 1), 0);
    int32_t ndims = 0;
    // Room for the largest number of dimensions, as the count is known only after the call. Only
    // the first ndims entries are compared.
    int32_t out[kQuaternionMaxDims] = {};
    ASSERT_EQ(get_quaternion(ctx, 0, &ndims, out, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(std::vector<int32_t>(out, out + ndims), (std::vector<int32_t>{0, 0}));
}

// The precision counts digits after the point, as in every other display of numbers.
TEST_F(QuaternionTest, TextFollowsTheDisplayPrecision) {
    // The options belong to the context, so format and precision are read first and put back at
    // the end of the test.
    char format = 0;
    int32_t precision = 0;
    get_display_options(ctx, &format, &precision, nullptr, nullptr, nullptr, nullptr);
    set_display_options(ctx, format, 8, format, false, 80, true);
    push_row({std::numbers::pi}, {0}, {-std::exp(1.0)}, {0});
    ASSERT_EQ(call("q2str", 1), 0);
    // Eight digits after the point, and the two zero parts are left out of the text.
    EXPECT_EQ(text_on_top(), "3.14159265-2.71828183j");
    set_display_options(ctx, format, precision, format, false, 80, true);
}

// The dump text reads back bit for bit, whatever digits the values need.
TEST_F(QuaternionTest, DumpTextReadsBackExactly) {
    // Chosen to be hard to write exactly: fractions without a finite binary form, negative zero,
    // infinity, and the smallest subnormal number, -5e-324. They are used four at a time, as the
    // parts of two quaternions.
    const double values[] = {0.1,    1.0 / 3,  std::numbers::pi, -0.0,
                             1e-300, INFINITY, -5e-324,          1e300};
    for (int k = 0; k + 4 <= 8; k += 4) {
        push_row({values[k]}, {values[k + 1]}, {values[k + 2]}, {values[k + 3]});
        char buffer[400] = {};
        int count = 0;
        ASSERT_EQ(quat_dump(ctx, buffer, sizeof buffer, &count, nullptr), 0);
        const std::string text(buffer, static_cast<size_t>(count));
        ASSERT_EQ(text.rfind("quaternion(", 0), 0u) << text;
        // 11 is the length of "quaternion(", so p stands on the first number.
        const char* p = text.c_str() + 11;
        for (int c = 0; c < 4; ++c) {
            char* end = nullptr;
            const double x = std::strtod(p, &end);
            // Bits are compared because == takes -0.0 and 0.0 as equal and would miss a lost sign.
            EXPECT_EQ(std::bit_cast<uint64_t>(x), std::bit_cast<uint64_t>(values[k + c]))
                << text;
            // strtod stops at the first character that is not part of the number. That must be the
            // separator, or the closing bracket after the fourth part.
            ASSERT_EQ(*end, c < 3 ? ',' : ')') << text;
            p = end + 1;
        }
        drop_below(ctx, 0, 1);
    }
    push_row({1, 2}, {0, 0}, {0, 0}, {0, 0});
    char buffer[400] = {};
    int count = 0;
    ASSERT_EQ(quat_dump(ctx, buffer, sizeof buffer, &count, nullptr), 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)),
              "reshape(quaternion([1,2],[0,0],[0,0],[0,0]),[1,2])");
    // Without room for the text the writer's error is returned.
    EXPECT_EQ(quat_dump(ctx, buffer, 40, &count, nullptr), err::dataOverflow);
}

TEST_F(QuaternionTest, CoreWrongTypeInAPlaneIsReportedAsWrongType45) {
    push_row({1, 2}, {3, 4}, {5, 6}, {7, 8});
    scalar_list({1, 2})(ctx);
    EXPECT_EQ(call("reshape", 2), err::wrongType);
    // The refused call leaves its two arguments on the stack, and they are dropped here before the
    // next case.
    drop_below(ctx, 0, 2);
    push_row({1, 2}, {3, 4}, {5, 6}, {7, 8});
    scalar_list({1})(ctx);
    EXPECT_EQ(call("horzcat", 2), err::wrongType);
}

TEST_F(QuaternionTest, HandlersAllocateNothing) {
    struct Step {
        const char* row;
        int nargin;
        int nargout;
    };
    const int32_t top = ctx->descriptor_top, used = ctx->data_used;
    const long before = allocations.load();
    int failures = 0;
    // Failures are only counted while the allocation counter is being watched. A test assertion in
    // here could allocate and spoil the result.
    const auto run_row = [&](const Step& s) {
        if (call(s.row, s.nargin, s.nargout) != 0) ++failures;
    };
    // Fills the planes in place on the engine's stack, since the vectors that push_row takes would
    // themselves allocate. Plane k holds 1 + k, 2 + k, 3 + k, so w is 1, 2, 3 and z is 4, 5, 6.
    const auto q = [&] {
        for (int k = 0; k < 4; ++k) {
            double* re = nullptr;
            push_matrix(ctx, 1, 3, &re, nullptr);
            for (int i = 0; i < 3; ++i)
                re[i] = 1 + k + i;
        }
        run_row({"quaternion", 4, 1});
    };
    for (const char* unary : {"conj", "exp", "log", "sqrt", "sin", "cos", "sign", "qinv", "abs",
                              "qnorm", "double", "ctranspose", "sum", "fliplr", "size", "q2str",
                              "length", "uminus"}) {
        q();
        run_row({unary, 1, 1});
    }
    for (const char* binary : {"plus", "minus", "times", "rdivide", "ldivide", "power", "eq",
                               "horzcat", "vertcat"}) {
        q();
        q();
        run_row({binary, 2, 1});
    }
    q();
    run_row({"q2rpy", 1, 3});
    push_real(ctx, 0.1);
    push_real(ctx, 0.2);
    push_real(ctx, 0.3);
    run_row({"rpy2q", 3, 1});
    // Works on the quaternion that rpy2q has just left on top.
    run_row({"q2mat", 1, 1});
    q();
    q();
    push_real(ctx, 0.5);
    run_row({"qslerp", 3, 1});
    q();
    push_real(ctx, 3);
    push_real(ctx, 1);
    run_row({"reshape", 3, 1});
    q();
    push_real(ctx, 2);
    run_row({"repmat", 2, 1});
    // Read before the stack is reset and the checks run, so that only the handlers and the calls
    // to them are counted.
    const long after = allocations.load();
    // The results were left on the stack during the run. Both marks go back together, as one
    // counts descriptors and the other the data they use.
    ctx->descriptor_top = top;
    ctx->data_used = used;
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(after - before, 0);
}

}  // namespace
}  // namespace mervato::testing
