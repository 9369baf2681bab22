// Pushes of plain values, their capacity rules, and drop_below.
#include <bit>
#include <cmath>
#include <string>

#include "support/value_fixture.h"

namespace mervato::testing {
namespace {

// Drives a pair of stacks that grow together: each value has a three-word descriptor (kind, size
// in 8-byte units, and a third word whose meaning depends on the value) and its data units on the
// data stack. Tests push through the engine calls, then compare the top descriptor, the counters
// and the raw data. Cases in a loop share one context, so expected positions are taken from
// counters read just before the push. The capacity tests narrow the free room and require a
// refused push to leave both counters alone. The drop_below tests start from three known values
// and check that kept ones move down intact.
static_assert(sizeof(ValueDescriptor) == 12);
static_assert(sizeof(PackedValueHeader) == 16);
static_assert(sizeof(ArrayHeader) == 8);
// The expected descriptors below are written with literal kind words such as 0x01, 0x02 and 0x40,
// so a renumbered kind should fail here first, at compile time.
static_assert(kind_bit(ValueKind::complex) == 0x01 && kind_bit(ValueKind::marker) == 0x40);
static_assert(tag_word(BinaryTag::raw_bytes) == 0 && tag_word(BinaryTag::function_handle) == 6);

uint64_t bits_of(double x) {
    return std::bit_cast<uint64_t>(x);
}

// Data are compared as 64-bit patterns and not as doubles, which lets the nan case match: a NaN
// never equals itself as a double, but its bits do.
TEST_F(ValueStackTest, PushesWriteTheirDescriptorsAndData) {
    struct Case {
        const char* name;
        Builder push;
        ValueDescriptor expected;
        std::vector<uint64_t> data;
    };
    const Case cases[] = {
        {"empty", [](EngineContext* c) { EXPECT_EQ(push_empty(c), 0); }, {0, 0, 0}, {}},
        {"void", [](EngineContext* c) { EXPECT_EQ(push_void(c), 0); }, {0x10, 0, 0}, {}},
        {"key",
         [](EngineContext* c) { EXPECT_EQ(push_key_marker(c, -14), 0); },
         {0x20, 0, -14},
         {}},
        {"marker", [](EngineContext* c) { EXPECT_EQ(push_marker(c, 7), 0); }, {0x40, 0, 7}, {}},
        {"real",
         [](EngineContext* c) { EXPECT_EQ(push_real(c, 2.5), 0); },
         {0, 1, 1},
         {bits_of(2.5)}},
        {"inf",
         [](EngineContext* c) { EXPECT_EQ(push_inf(c), 0); },
         {0, 1, 1},
         {0x7FF0000000000000}},
        {"nan",
         [](EngineContext* c) { EXPECT_EQ(push_nan(c), 0); },
         {0, 1, 1},
         {0xFFF8000000000000}},
        // Class 129, 2 dimensions 1 x 1, then the byte; the rest of the unit is zero.
        {"logical",
         [](EngineContext* c) { EXPECT_EQ(push_logical(c, 1), 0); },
         {0x02, 3, 5},
         {uint64_t{129} | uint64_t{2} << 32, uint64_t{1} | uint64_t{1} << 32, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is popped between cases, so each push lands above the previous one and its data
        // start at the current data_used.
        const int32_t used = ctx->data_used;
        // Stale bytes where the data go, so that zero-filling is seen.
        std::memset(ctx->data_base + used, 0xAB, 64);
        c.push(ctx);
        EXPECT_EQ(top(), c.expected);
        EXPECT_EQ(ctx->data_used, used + c.expected.size);
        // For logical the units are 129 and 2, then 1 and 1, then the byte. Had the push written
        // only that byte, the third unit would read 0xABABABABABABAB01 instead of 1.
        EXPECT_EQ(value_image(ctx, 0).data, c.data);
    }
}

TEST_F(ValueStackTest, MarkerAndBinaryReads) {
    int32_t n = 0;
    ASSERT_EQ(push_marker(ctx, 7), 0);
    EXPECT_TRUE(get_marker(ctx, 0, &n));
    EXPECT_EQ(n, 7);
    ASSERT_EQ(push_real(ctx, 7.0), 0);
    EXPECT_FALSE(get_marker(ctx, 0, &n));

    std::memset(ctx->data_base + ctx->data_used, 0xFF, 8);
    void* out = nullptr;
    ASSERT_EQ(push_binary(ctx, 0, 5, &out), 0);
    // Five bytes round up to one unit, and the descriptor records only that unit count. The 5 is
    // therefore lost, and get_binary can report no more than 1 * 8 = 8 bytes.
    EXPECT_EQ(top(), (ValueDescriptor{0x02, 1, 0}));
    const auto* bytes = static_cast<const uint8_t*>(out);
    // Bytes 5 to 7 are padding and held 0xFF before the push, so the push itself must have cleared
    // them.
    EXPECT_EQ(bytes[5] | bytes[6] | bytes[7], 0);
    int32_t tag = -1, count = 0;
    void* data = nullptr;
    EXPECT_EQ(get_binary(ctx, 0, &tag, &count, &data), 0);
    EXPECT_EQ(tag, 0);
    EXPECT_EQ(count, 8);  // the padded count
    EXPECT_EQ(data, out);
    // Index 1 is the value beneath the top, here the real 7.0 pushed earlier, which is not binary.
    EXPECT_EQ(get_binary(ctx, 1, &tag, &count, &data), err::wrongType);
}

// A dropped imaginary part changes the kind as well as the size: the value becomes a plain real of
// one unit. The expected data hold no NaN, because these are compared as doubles.
TEST_F(ValueStackTest, PushComplexDropsZeroOrNanImaginaryPart) {
    struct Case {
        double re, im;
        ValueDescriptor expected;
        std::vector<double> data;
    };
    const Case cases[] = {
        {1, 0, {0, 1, 1}, {1}},
        {1, NAN, {0, 1, 1}, {1}},
        {1, 2, {0x01, 2, 1}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.im);
        ASSERT_EQ(push_complex(ctx, c.re, c.im), 0);
        EXPECT_EQ(top(), c.expected);
        EXPECT_EQ(doubles_at(ctx, 0), c.data);
    }
}

TEST_F(ValueStackTest, PushMatrixShapes) {
    int32_t rows = -1, cols = -1;
    // One dimension of zero or less is enough to make the result 0 x 0; the 3 rows or 5 columns
    // asked for are not kept.
    for (auto [r, c] : {std::pair{3, 0}, std::pair{-1, 5}}) {
        ASSERT_EQ(push_matrix(ctx, r, c, nullptr, nullptr), 0);
        EXPECT_EQ(top(), (ValueDescriptor{0, 0, 0}));
        EXPECT_EQ(get_matrix(ctx, 0, &rows, &cols, nullptr, nullptr), 0);
        EXPECT_EQ(rows, 0);
        EXPECT_EQ(cols, 0);
    }

    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(push_matrix(ctx, 2, 3, &re, &im), 0);
    // The size counts both planes, 2 * 3 * 2 = 12 units, and the third word is the column count.
    // The imaginary plane starts right after the 6 real elements.
    EXPECT_EQ(top(), (ValueDescriptor{0x01, 12, 3}));
    EXPECT_EQ(im - re, 6);
    double *read_re = nullptr, *read_im = nullptr;
    EXPECT_EQ(get_matrix(ctx, 0, &rows, &cols, &read_re, &read_im), 0);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 3);
    EXPECT_EQ(read_re, re);
    EXPECT_EQ(read_im, im);

    // An imaginary plane asked for an empty matrix leaves it real.
    ASSERT_EQ(push_matrix(ctx, 0, 4, &re, &im), 0);
    EXPECT_EQ(top(), (ValueDescriptor{0, 0, 0}));
}

TEST_F(ValueStackTest, PushZerosFillsBothPlanes) {
    // 64 bytes are exactly the 8 units of a 2 x 2 complex value, so a plane left unfilled would
    // show the stale pattern.
    std::memset(ctx->data_base + ctx->data_used, 0xAB, 64);
    ASSERT_EQ(push_zeros(ctx, 2, 2, true), 0);
    EXPECT_EQ(top(), (ValueDescriptor{0x01, 8, 2}));
    EXPECT_EQ(value_image(ctx, 0).data, std::vector<uint64_t>(8, 0));
    ASSERT_EQ(push_zeros(ctx, 0, 4, true), 0);
    EXPECT_EQ(top(), (ValueDescriptor{0, 0, 0}));
}

// Every push with the room it needs, as one table for the capacity tests.
struct PushCase {
    const char* name;
    std::function<int(EngineContext*)> push;
};
const PushCase kEveryPush[] = {
    {"empty", [](EngineContext* c) { return push_empty(c); }},
    {"void", [](EngineContext* c) { return push_void(c); }},
    {"key", [](EngineContext* c) { return push_key_marker(c, -4); }},
    {"marker", [](EngineContext* c) { return push_marker(c, 1); }},
    {"real", [](EngineContext* c) { return push_real(c, 1); }},
    {"inf", [](EngineContext* c) { return push_inf(c); }},
    {"nan", [](EngineContext* c) { return push_nan(c); }},
    {"logical", [](EngineContext* c) { return push_logical(c, 1); }},
    {"complex", [](EngineContext* c) { return push_complex(c, 1, 2); }},
    {"matrix", [](EngineContext* c) { return push_matrix(c, 1, 1, nullptr, nullptr); }},
    {"zeros", [](EngineContext* c) { return push_zeros(c, 1, 1, false); }},
    {"empty zeros", [](EngineContext* c) { return push_zeros(c, 0, 4, false); }},
    {"binary", [](EngineContext* c) { return push_binary(c, 0, 3, nullptr); }},
};

// A descriptor takes three words, yet a push wants four free, so one word stays spare. The second
// half of each round repeats the push with four words to show that the limit is exact.
TEST_F(ValueStackTest, ThreeFreeDescriptorWordsRefuseEveryPush) {
    for (const PushCase& c : kEveryPush) {
        SCOPED_TRACE(c.name);
        leave_descriptor_words(3);
        const int32_t used = ctx->data_used;
        EXPECT_EQ(c.push(ctx), err::stackOverflow);
        EXPECT_EQ(ctx->descriptor_top, ctx->descriptor_capacity - 3);
        EXPECT_EQ(ctx->data_used, used);
        leave_descriptor_words(4);
        EXPECT_EQ(c.push(ctx), 0);
    }
}

TEST_F(ValueStackTest, DataRoomRules) {
    struct Case {
        const char* name;
        int32_t free_units;
        std::function<int(EngineContext*)> push;
        int expected;
    };
    // Each refused case sits at the edge: zeros of 2 x 2 take 4 units and fail with 4 free. For
    // complex the room is judged as two units plus the spare one even when the zero imaginary part
    // is then dropped, so 2 free units fail although only one would be stored.
    const Case cases[] = {
        // Scalar pushes, push_zeros and push_binary leave one unit free.
        {"real", 1, [](EngineContext* c) { return push_real(c, 1); }, err::dataOverflow},
        {"real", 2, [](EngineContext* c) { return push_real(c, 1); }, 0},
        {"complex", 2, [](EngineContext* c) { return push_complex(c, 1, 0); }, err::dataOverflow},
        {"complex", 3, [](EngineContext* c) { return push_complex(c, 1, 0); }, 0},
        {"zeros", 4, [](EngineContext* c) { return push_zeros(c, 2, 2, false); },
         err::dataOverflow},
        {"binary", 1, [](EngineContext* c) { return push_binary(c, 0, 1, nullptr); },
         err::dataOverflow},
        {"logical", 3, [](EngineContext* c) { return push_logical(c, 0); }, err::dataOverflow},
        // push_matrix needs only its own units.
        {"matrix", 1, [](EngineContext* c) { return push_matrix(c, 1, 1, nullptr, nullptr); }, 0},
        {"matrix", 0, [](EngineContext* c) { return push_matrix(c, 1, 1, nullptr, nullptr); },
         err::dataOverflow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.free_units));
        leave_data_units(c.free_units);
        const int32_t top_words = ctx->descriptor_top;
        EXPECT_EQ(c.push(ctx), c.expected);
        if (c.expected != 0) {
            EXPECT_EQ(ctx->descriptor_top, top_words);
            EXPECT_EQ(ctx->data_used, ctx->data_capacity - c.free_units);
        }
        // Drops the descriptor of a push that succeeded, so descriptors do not pile up over the
        // cases; the data side is set again by leave_data_units.
        ctx->descriptor_top = top_words;
    }
}

// 46341 * 46341 is 2147488281, just over the int32_t maximum of 2147483647, and would wrap to a
// negative count that looks small enough. 32768 * 32768 fits, but the imaginary plane doubles it
// to 2^31. 46340 * 46340 is 2147395600 and fits, so with three descriptor words left the
// descriptor check is the one that answers.
TEST_F(ValueStackTest, MatrixElementCountIsJudgedInFloatingPoint) {
    double* im = nullptr;
    EXPECT_EQ(push_matrix(ctx, 46341, 46341, nullptr, nullptr), err::dataOverflow);
    EXPECT_EQ(push_matrix(ctx, 32768, 32768, nullptr, &im), err::dataOverflow);
    // The count is judged before the descriptor room: a full DescriptorStack still says 3.
    leave_descriptor_words(3);
    EXPECT_EQ(push_matrix(ctx, 46341, 46341, nullptr, nullptr), err::dataOverflow);
    EXPECT_EQ(push_matrix(ctx, 46340, 46340, nullptr, nullptr), err::stackOverflow);
}

class DropBelowTest : public ValueStackTest {
  protected:
    // a, b, c with 2, 1 and 3 units, c on top.
    void SetUp() override {
        ValueStackTest::SetUp();
        push_raw(ctx, 2, 2, 0, {11, 12});
        push_raw(ctx, 2, 1, 1, {21});
        push_raw(ctx, 2, 3, 2, {31, 32, 33});
        // Three descriptors of three words each lie above this point.
        base_top = ctx->descriptor_top - 9;
        a = value_image(ctx, 2);
        c = value_image(ctx, 0);
    }
    int32_t base_top = 0;
    ValueImage a, c;
};

TEST_F(DropBelowTest, KeepsTopValuesAndSlidesThemDown) {
    // Taken before the drop, as c must end up exactly where a's data began: units 3 to 5 move to 0
    // to 2.
    uint64_t* a_data = value_data(ctx, 2);
    drop_below(ctx, 1, 2);
    EXPECT_EQ(ctx->descriptor_top, base_top + 3);
    EXPECT_EQ(ctx->data_used, 3);
    EXPECT_EQ(value_data(ctx, 0), a_data);
    EXPECT_EQ(value_image(ctx, 0), c);
}

// A result of one unit or none over its operands, the case most handlers leave, slides down
// over operands of any size, as does a larger one, also where it overlaps the place it moves to
// (4 units over 3); the value beneath them stays as it was.
TEST_F(DropBelowTest, AScalarOrEmptyResultSlidesOverItsOperands) {
    const ValueImage results[] = {{2, 1, 7, {41}},
                                  {2, 0, 8, {}},
                                  {2, 3, 9, {51, 52, 53}},
                                  {2, 4, 10, {61, 62, 63, 64}},
                                  {2, 5, 11, {71, 72, 73, 74, 75}}};
    for (const ValueImage& r : results) {
        for (int n : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << "result units " << r.size << ", operands " << n);
            const auto before = top_values(ctx, 3);
            const int32_t top = ctx->descriptor_top;
            const int32_t used = ctx->data_used;
            // push_raw without data returns the place of the new units, which are filled here.
            std::copy(r.data.begin(), r.data.end(), push_raw(ctx, r.kind, r.size, r.extra));
            // With n = 1, a result of 4 units moves from units 6 to 9 down to 3 to 6. Unit 6 is
            // both source and target, so it must be read before it is overwritten.
            drop_below(ctx, 1, n);
            // top_values lists the deepest value first, so cutting n from the end removes the
            // operands nearest the top.
            std::vector<ValueImage> expected(before.begin(), before.end() - n);
            expected.push_back(r);
            EXPECT_EQ(top_values(ctx, 4 - n), expected);
            EXPECT_EQ(ctx->descriptor_top, top - 3 * n + 3);
            // One operand is c with 3 units; two are b and c with 1 + 3 = 4.
            EXPECT_EQ(ctx->data_used, used - (n == 1 ? 3 : 4) + r.size);
            drop_below(ctx, 0, 1);  // back to a, b, c
            // b was dropped only when n was 2; c was dropped either way. Pushing them back gives
            // the next round the same starting stack.
            if (n == 2) push_raw(ctx, 2, 1, 1, {21});
            push_raw(ctx, 2, 3, 2, {31, 32, 33});
        }
    }
}

TEST_F(DropBelowTest, PopsAndIgnoresZeroCount) {
    const auto before = top_values(ctx, 3);
    drop_below(ctx, 2, 0);
    EXPECT_EQ(top_values(ctx, 3), before);
    // With nothing to keep, the call is a plain pop: c's 3 units go and the 3 of a and b remain.
    drop_below(ctx, 0, 1);
    EXPECT_EQ(ctx->data_used, 3);
    EXPECT_EQ(top_values(ctx, 2), (std::vector<ValueImage>(before.begin(), before.end() - 1)));
}

}  // namespace
}  // namespace mervato::testing
