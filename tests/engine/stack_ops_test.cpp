// Rearrangements, copies, packed values, scratch room and transpose_value.
#include <bit>
#include <string>

#include "support/value_fixture.h"

namespace mervato::testing {
namespace {

uint64_t bits_of(double x) {
    // Packed values are checked as 32-bit halves, so the test needs the exact representation of
    // the double.
    return std::bit_cast<uint64_t>(x);
}

// a, b, c (c on top) with 2, 1 and 3 units, so that moved ranges overlap; b may be given no
// data. With full set, a filler beneath them leaves the DataStack without a free unit.
class RearrangeTest : public ValueStackTest {
  protected:
    void push_abc(bool full, int32_t b_units = 1) {
        const int32_t units = 2 + b_units + 3;
        // The filler takes all units except those a, b and c will need, so the stack is exactly
        // full after the pushes. An operation that used free units as working room would then have
        // nowhere to go.
        if (full) push_raw(ctx, 0x02, ctx->data_capacity - ctx->data_used - units, 0);
        push_raw(ctx, 0x02, 2, 100, {11, 12});
        if (b_units == 1) {
            push_raw(ctx, 0x02, 1, 200, {21});
        } else {
            // An empty b still has a descriptor but no data, so a and c become neighbours in the
            // data while b stays between them on the stack.
            push_raw(ctx, 0x40, 0, 200);
        }
        push_raw(ctx, 0x02, 3, 300, {31, 32, 33});
        if (full) {
            ASSERT_EQ(ctx->data_used, ctx->data_capacity);
        }
        // The images are taken before the operation under test and listed deepest first. Later
        // checks compare against them instead of spelling out contents.
        const auto images = top_values(ctx, 3);
        a = images[0];
        b = images[1];
        c = images[2];
    }
    ValueImage a, b, c;
};

TEST_F(RearrangeTest, RollValues) {
    // One step brings the deepest of the count values to the top: "abc" becomes "bca", and two
    // steps give "cab". Rolling by 0 or by count changes nothing, and count 2 leaves a alone.
    struct Case {
        int count, n;
        const char* order;  // deepest first
    };
    const Case cases[] = {
        {3, 1, "bca"}, {3, 2, "cab"}, {3, 0, "abc"}, {3, 3, "abc"}, {2, 1, "acb"},
    };
    for (bool full : {false, true}) {
        for (int32_t b_units : {1, 0}) {
            for (const Case& k : cases) {
                SCOPED_TRACE(std::string(full ? "full, " : "room, ") + "b units " +
                             std::to_string(b_units) + ", roll " + std::to_string(k.count) + " " +
                             std::to_string(k.n));
                // Both tops are reset by hand so that each case starts from an empty base frame.
                // Otherwise the filler size would be worked out from leftovers of the case before.
                ctx->data_used = 0;
                ctx->descriptor_top = kBaseFrameTop;
                push_abc(full, b_units);
                const int32_t used = ctx->data_used;
                roll_values(ctx, k.count, k.n);
                std::vector<ValueImage> expected;
                for (const char* p = k.order; *p; ++p)
                    expected.push_back(*p == 'a' ? a : *p == 'b' ? b : c);
                EXPECT_EQ(top_values(ctx, 3), expected);
                EXPECT_EQ(ctx->data_used, used);
            }
        }
    }
}

TEST_F(RearrangeTest, ReverseTop) {
    push_abc(true);
    // The stack is full, so the reversal must manage within the units that the three values of
    // unequal size already occupy.
    reverse_top(ctx, 3);
    EXPECT_EQ(top_values(ctx, 3), (std::vector<ValueImage>{c, b, a}));
}

TEST_F(RearrangeTest, CopyValues) {
    push_abc(false);
    ASSERT_EQ(copy_values(ctx, 0, 1), 0);
    EXPECT_EQ(top_values(ctx, 4), (std::vector<ValueImage>{a, b, c, c}));
    // The first number is the depth of the uppermost value to copy, and the count goes down from
    // there. On a, b, c, c, depth 2 is b, so a and b are copied in their old order.
    ASSERT_EQ(copy_values(ctx, 2, 2), 0);
    EXPECT_EQ(top_values(ctx, 6), (std::vector<ValueImage>{a, b, c, c, a, b}));
    drop_below(ctx, 0, 3);

    // On a, b: a copy of a.
    drop_below(ctx, 0, 1);
    ASSERT_EQ(copy_values(ctx, 1, 1), 0);
    EXPECT_EQ(top_values(ctx, 3), (std::vector<ValueImage>{a, b, a}));
    drop_below(ctx, 0, 1);

    // Failures leave the stack as it was.
    const int32_t top_words = ctx->descriptor_top;
    const int32_t used = ctx->data_used;
    // With one unit free, the copy of a, which needs two, must be refused. The next call shows
    // that the limit is exact.
    ctx->data_capacity = used + 1;
    EXPECT_EQ(copy_values(ctx, 1, 1), err::dataOverflow);
    EXPECT_EQ(copy_values(ctx, 0, 1), 0);  // b needs exactly the one free unit
    drop_below(ctx, 0, 1);
    // Six words are too few for two descriptors. The data doesn't fit either, as a and b need 3
    // units and 1 is free, so the error shows that descriptor room is checked first.
    ctx->descriptor_capacity = top_words + 6;
    EXPECT_EQ(copy_values(ctx, 0, 2), err::stackOverflow);
    EXPECT_EQ(ctx->descriptor_top, top_words);
    EXPECT_EQ(ctx->data_used, used);
    EXPECT_EQ(top_values(ctx, 2), (std::vector<ValueImage>{a, b}));
}

TEST_F(RearrangeTest, SinkTopMovesTheOthersUp) {
    push_abc(true);
    // The address is taken before the call because a is no longer at depth 2 afterwards.
    const uint64_t* a_start = value_data(ctx, 2);
    sink_top(ctx, 3);
    EXPECT_EQ(*value_descriptor(ctx, 2), (ValueDescriptor{0x02, 3, 300}));
    EXPECT_EQ(value_data(ctx, 2), a_start);  // c's room is where a's data began
    EXPECT_EQ(value_image(ctx, 1), a);
    EXPECT_EQ(value_image(ctx, 0), b);
    // The data follows the new order c, a, b without a hole: c takes 3 units from the old start,
    // and a begins right after them.
    EXPECT_EQ(value_data(ctx, 1), a_start + 3);
}

TEST_F(ValueStackTest, UnpopRestoresThePoppedValue) {
    ASSERT_EQ(push_real(ctx, 6.5), 0);
    const auto before = top_values(ctx, 1);
    double x = 0;
    ASSERT_EQ(pop_real_scalar(ctx, &x), 0);
    // unpop is given nothing but the context, so it depends on what the pop left behind. No push
    // may come between the two calls.
    unpop(ctx);
    EXPECT_EQ(top_values(ctx, 1), before);
    EXPECT_EQ(ctx->data_used, 1);
}

TEST_F(ValueStackTest, PackedValues) {
    ASSERT_EQ(push_real(ctx, 2.5), 0);
    int32_t units = 0;
    EXPECT_EQ(get_packed_size(ctx, 0, &units), 0);
    // The descriptor takes 16 bytes, which is 2 units, and the double takes 1 more.
    EXPECT_EQ(units, 3);
    uint32_t packed[6];
    // Filling with 0xEE first shows that all six words are written, including those whose packed
    // value is 0.
    std::memset(packed, 0xEE, sizeof packed);
    EXPECT_EQ(pack_value(ctx, 0, packed), 0);
    const uint64_t x = bits_of(2.5);
    // The four descriptor words come first, then the double with its low 32 bits before its high
    // ones.
    EXPECT_EQ((std::vector<uint32_t>(packed, packed + 6)),
              (std::vector<uint32_t>{0, 1, 1, 0, static_cast<uint32_t>(x),
                                     static_cast<uint32_t>(x >> 32)}));
    drop_below(ctx, 0, 1);
    EXPECT_EQ(push_packed(ctx, packed), 0);
    EXPECT_EQ(top(), (ValueDescriptor{0, 1, 1}));
    EXPECT_EQ(doubles_at(ctx, 0), std::vector<double>{2.5});

    // A complex 2 x 3 packs into 16 + 96 bytes and comes back whole; the destination need not
    // be 8-byte aligned.
    push_complex_rows(ctx, 2, 3, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12});
    EXPECT_EQ(get_packed_size(ctx, 0, &units), 0);
    EXPECT_EQ(8 * units, 16 + 96);
    const auto complex_image = value_image(ctx, 0);
    // One byte more than needed is allocated so that the packed value can start at offset 1.
    std::vector<uint8_t> buffer(8 * units + 1);
    EXPECT_EQ(pack_value(ctx, 0, buffer.data() + 1), 0);
    drop_below(ctx, 0, 1);
    EXPECT_EQ(push_packed(ctx, buffer.data() + 1), 0);
    EXPECT_EQ(value_image(ctx, 0), complex_image);

    // No room: nothing pushed.
    const int32_t top_words = ctx->descriptor_top;
    const int32_t used = ctx->data_used;
    // Three words are too few for one descriptor. The helper works by moving descriptor_top, which
    // is why it is put back before the next case.
    leave_descriptor_words(3);
    EXPECT_EQ(push_packed(ctx, packed), err::stackOverflow);
    ctx->descriptor_top = top_words;
    // The complex 2 x 3 needs 12 units of data: 11 free units must fail without a trace, and 12
    // must be enough.
    ctx->data_capacity = used + 11;
    EXPECT_EQ(push_packed(ctx, buffer.data() + 1), err::dataOverflow);
    EXPECT_EQ(ctx->descriptor_top, top_words);
    EXPECT_EQ(ctx->data_used, used);
    ctx->data_capacity = used + 12;
    EXPECT_EQ(push_packed(ctx, buffer.data() + 1), 0);
}

TEST_F(ValueStackTest, ScratchRoom) {
    ASSERT_EQ(push_real(ctx, 1), 0);
    const int32_t free_units = ctx->data_capacity - ctx->data_used;
    void* room = nullptr;
    EXPECT_EQ(reserve_scratch(ctx, free_units, &room), 0);
    // Scratch room is taken from the high end, so it always ends at data_capacity.
    EXPECT_EQ(room, ctx->data_base + (ctx->data_capacity - free_units));
    // Reservations don't add up: the second one is measured from the same end and overlaps the
    // first. A caller must be done with one before asking for the next.
    EXPECT_EQ(reserve_scratch(ctx, 5, &room), 0);
    EXPECT_EQ(room, ctx->data_base + (ctx->data_capacity - 5));
    room = nullptr;
    // A request one unit too large fails and leaves the caller's pointer as it was.
    EXPECT_EQ(reserve_scratch(ctx, free_units + 1, &room), err::dataOverflow);
    EXPECT_EQ(room, nullptr);
    EXPECT_EQ(ctx->data_used, 1);

    int32_t bytes = 0;
    void* low_end = nullptr;
    // The free space is still counted in full after the reservations, because they don't change
    // data_used. low_end is the first unit above the live data.
    get_free_space(ctx, &bytes, &low_end);
    EXPECT_EQ(bytes, 8 * free_units);
    EXPECT_EQ(low_end, ctx->data_base + 1);
}

// transpose_value: the shape and the elements of the result, the value replaced on top.
struct TransposeCase {
    const char* name;
    Builder push;
    int expected;
    // When this is null the call must fail, and the value on top is then expected to be unchanged.
    Builder push_result;  // the expected value, built the same way
};

template <typename Element>
Builder array(BinaryTag tag, ArrayClass array_class, std::vector<int32_t> dims,
              std::vector<Element> elements) {
    // The arguments are captured by value because the builder runs long after this function has
    // returned.
    return [=](EngineContext* c) { push_test_array<Element>(c, tag, array_class, dims, elements); };
}
template <typename Element>
Builder numeric(ArrayClass array_class, std::vector<int32_t> dims, std::vector<Element> elements) {
    return array<Element>(BinaryTag::numeric_array, array_class, dims, elements);
}
Builder rows(int32_t r, int32_t c, std::vector<double> elements) {
    return [=](EngineContext* ctx) { push_rows(ctx, r, c, elements); };
}
Builder complex_rows(int32_t r, int32_t c, std::vector<double> re, std::vector<double> im) {
    return [=](EngineContext* ctx) { push_complex_rows(ctx, r, c, re, im); };
}

TEST_F(ValueStackTest, TransposeValue) {
    // Elements are listed row by row, so {1, 2, 3, 4, 5, 6} as 2 x 3 becomes {1, 4, 2, 5, 3, 6} as
    // 3 x 2. Complex values list all real parts before the imaginary ones; each half is rearranged
    // separately and no sign changes.
    const TransposeCase cases[] = {
        {"1 x 3", rows(1, 3, {1, 2, 3}), 0, rows(3, 1, {1, 2, 3})},
        {"complex 1 x 2", complex_rows(1, 2, {1, 2}, {3, 4}), 0,
         complex_rows(2, 1, {1, 2}, {3, 4})},
        {"2 x 3", rows(2, 3, {1, 2, 3, 4, 5, 6}), 0, rows(3, 2, {1, 4, 2, 5, 3, 6})},
        {"complex 2 x 3", complex_rows(2, 3, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}), 0,
         complex_rows(3, 2, {1, 4, 2, 5, 3, 6}, {7, 10, 8, 11, 9, 12})},
        {"empty", rows(0, 0, {}), 0, rows(0, 0, {})},
        {"int8 2 x 3", numeric<int8_t>(ArrayClass::int8, {2, 3}, {1, 2, 3, 4, 5, 6}), 0,
         numeric<int8_t>(ArrayClass::int8, {3, 2}, {1, 4, 2, 5, 3, 6})},
        {"uint64 2 x 2", numeric<uint64_t>(ArrayClass::uint64, {2, 2}, {1, 2, 3, 4}), 0,
         numeric<uint64_t>(ArrayClass::uint64, {2, 2}, {1, 3, 2, 4})},
        {"char 1 x 3", array<uint16_t>(BinaryTag::char_array, kCharClass, {1, 3}, {'a', 'b', 'c'}),
         0, array<uint16_t>(BinaryTag::char_array, kCharClass, {3, 1}, {'a', 'b', 'c'})},
        {"logical 3 x 2",
         array<uint8_t>(BinaryTag::logical_array, kLogicalClass, {3, 2}, {1, 0, 0, 1, 1, 1}), 0,
         array<uint8_t>(BinaryTag::logical_array, kLogicalClass, {2, 3}, {1, 0, 1, 0, 1, 1})},
        {"complex single 2 x 2",
         numeric<float>(ArrayClass::single_complex, {2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}), 0,
         numeric<float>(ArrayClass::single_complex, {2, 2}, {1, 3, 2, 4, 5, 7, 6, 8})},
        {"double 2 x 2 x 2",
         numeric<double>(ArrayClass::double_real, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}),
         err::nonMatrix, nullptr},
        {"int8 2 x 2 x 2", numeric<int8_t>(ArrayClass::int8, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}),
         err::nonMatrix, nullptr},
        {"list", [](EngineContext* c) { push_test_list(c, 0); }, err::wrongType, nullptr},
        {"raw bytes", [](EngineContext* c) { push_raw(c, 0x02, 1, 0, {5}); }, err::wrongType,
         nullptr},
    };
    for (const TransposeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(push_real(ctx, 99), 0);  // a value beneath stays untouched
        const auto beneath = value_image(ctx, 0);
        c.push(ctx);
        const auto before = value_image(ctx, 0);
        EXPECT_EQ(transpose_value(ctx), c.expected);
        if (c.push_result) {
            // The result's image is taken before the expected value is pushed over it. Both are
            // then compared as images, and the expected one is dropped so that depth 1 is the
            // value beneath again.
            const auto result = value_image(ctx, 0);
            c.push_result(ctx);
            EXPECT_EQ(result, value_image(ctx, 0));
            drop_below(ctx, 0, 1);
        } else {
            EXPECT_EQ(value_image(ctx, 0), before);
        }
        EXPECT_EQ(value_image(ctx, 1), beneath);
        ctx->data_used = 0;
        ctx->descriptor_top = kBaseFrameTop;
    }
}

TEST_F(ValueStackTest, TransposeWithoutRoomKeepsTheValue) {
    for (const Builder& push : {rows(2, 3, {1, 2, 3, 4, 5, 6}),
                                numeric<int16_t>(ArrayClass::int16, {2, 3}, {1, 2, 3, 4, 5, 6})}) {
        push(ctx);
        const auto before = value_image(ctx, 0);
        // The capacity is set afresh from data_used for each value, so the unit added at the end
        // of one round doesn't carry over to the next.
        ctx->data_capacity = ctx->data_used + before.size;  // the result needs one unit more
        EXPECT_EQ(transpose_value(ctx), err::dataOverflow);
        EXPECT_EQ(ctx->data_used, ctx->data_capacity - before.size);
        EXPECT_EQ(value_image(ctx, 0), before);
        // One more unit is enough, so the transpose needs working room of the value's own size
        // plus one unit.
        ctx->data_capacity += 1;
        EXPECT_EQ(transpose_value(ctx), 0);
    }
}

}  // namespace
}  // namespace mervato::testing
