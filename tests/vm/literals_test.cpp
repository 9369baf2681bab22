// Literal opcodes, literal output, the stack operations 40 and 41, and the room checks of the
// inline pushes. Each literal runs in its own frame, followed by a push of 1, so that the value
// it pushed and the instruction the dispatcher went on with are both checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "support/vm_fixture.h"

namespace mervato {
namespace {

using testing::Assembler;
using testing::Op;

// Runs short assembled instruction sequences on an engine context and checks the values, the
// output or the stack limits they leave. For literals, a wrong operand length would make the
// dispatcher take an operand word for an opcode, which the push of 1 behind each literal brings
// out. The room tests lower the stack limits by hand around a frame that is already entered, so
// the order of enter, limit and vm_run matters there.
class LiteralTest : public testing::VmTest {};

// Seventeen significant digits tell any two doubles apart, so equal text means an equal value;
// 0.1f passed here shows as 0.10000000149011612.
std::string num(double x) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", x);
    return buffer;
}

TEST_F(LiteralTest, EachLiteralPushesItsValue) {
    // named_key carries a symbol id as its operand, so the name has to be interned before the
    // cases are assembled.
    const SymbolId key = [&] {
        SymbolId id = 0;
        EXPECT_EQ(name_pool_intern(ctx, "k", 1, 32, &id), 0);
        return id;
    }();
    struct Case {
        const char* what;
        Assembler code;
        std::string value;
    };
    // Operands are 16-bit words, the lowest first. An 8-bit literal keeps the low byte, so 0x01FF
    // gives 0xFF, or -1 signed; the short 32-bit forms sign-extend first, so 0xFFFF gives
    // 4294967295 unsigned; words {2, 1} give 1 * 65536 + 2 = 65538. The second pi case spells out
    // the double's words and starts three instructions later.
    const Case cases[] = {
        {"19 low byte", Assembler().op(Op::int8_literal, {0x01FF}), "int8(-1)"},
        {"22 low byte", Assembler().op(Op::uint8_literal, {0x01FF}), "uint8(255)"},
        {"20", Assembler().op(Op::int16_class_literal, {0xFFFF}), "int16(-1)"},
        {"23", Assembler().op(Op::uint16_literal, {0xFFFF}), "uint16(65535)"},
        {"21 sign-extended", Assembler().op(Op::int32_short, {0xFFFF}), "int32(-1)"},
        {"24 sign-extended", Assembler().op(Op::uint32_short, {0xFFFF}), "uint32(4294967295)"},
        {"25 low word unsigned", Assembler().op(Op::int32_literal, {2, 1}), "int32(65538)"},
        {"25 largest", Assembler().op(Op::int32_literal, {0xFFFF, 0x7FFF}), "int32(2147483647)"},
        {"26", Assembler().int32(Op::uint32_literal, 0xFFFFFFFEu), "uint32(4294967294)"},
        {"27 sign-extended", Assembler().op(Op::int64_short, {-2}), "int64(-2)"},
        {"28 sign-extended", Assembler().op(Op::uint64_short, {-1}),
         "uint64(18446744073709551615)"},
        {"29 low word first", Assembler().int64(Op::int64_literal, 0x0123456789ABCDEFull),
         "int64(81985529216486895)"},
        {"30", Assembler().int64(Op::uint64_literal, 0xFFFFFFFFFFFFFFFEull),
         "uint64(18446744073709551614)"},
        {"13", Assembler().op(Op::int16_real, {-3}), "-3"},
        {"14", Assembler().op(Op::int16_imaginary, {2}), "0+2i"},
        {"3", Assembler().op(Op::i), "0+1i"},
        {"15 pi", Assembler().real(Op::double_real, 3.141592653589793), num(std::numbers::pi)},
        {"15 pi by its words",
         Assembler().op(Op::nop).op(Op::nop).op(Op::nop).op(Op::double_real,
                                                            {0x2D18, 0x5444, 0x21FB, 0x4009}),
         num(std::numbers::pi)},
        {"16", Assembler().real(Op::double_imaginary, 0.5), "0+0.5i"},
        {"4", Assembler().op(Op::pi), num(std::numbers::pi)},
        {"5", Assembler().op(Op::goldenratio), "1.6180339887498949"},
        {"17", Assembler().real(Op::single_real, 0.1), "single(" + num(0.1f) + ")"},
        {"18", Assembler().real(Op::single_imaginary, 0.25), "single(0+0.25i)"},
        {"32", Assembler().text8(Op::string8, "abc"), "'abc'"},
        {"32 empty", Assembler().text8(Op::string8, ""), "''"},
        {"33", Assembler().text16(Op::string16, {0x263A, 0x41}), "'\\u263AA'"},
        {"34 empty", Assembler().bytes({}), "uint8 0x0"},
        {"34 40000 bytes", Assembler().bytes(std::vector<uint8_t>(40000, 7)), "uint8 40000x1"},
        {"35", Assembler().op(Op::no_value), "NoValue"},
        {"36", Assembler().op(Op::named_key, {key}), "key"},
        {"63", Assembler().op(Op::empty_matrix), "[]"},
        {"344", Assembler().op(Op::info), "'VRK 6.0'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table entry is const and op appends, so the ending goes onto a copy.
        Assembler code = c.code;
        code.op(Op::constant_one).op(Op::thread_end);
        ASSERT_EQ(run(code), 0);
        // More or fewer than two would mean that the literal pushed something other than one value
        // or that the push behind it was not reached.
        ASSERT_EQ(values(), 2);
        EXPECT_EQ(describe(1), c.value);
        EXPECT_EQ(describe(0), "1");  // the next instruction was found
        unwind_frames(ctx, 0);
    }
    // The 17-digit 1.6180339887498949 expected above and 1.618033988749895 name the same double,
    // which is also what the formula gives.
    EXPECT_EQ((std::sqrt(5.0) + 1) / 2, 1.618033988749895);
}

TEST_F(LiteralTest, BinaryLiteralKeepsItsBytes) {
    ASSERT_EQ(run(Assembler().bytes({1, 2, 250}).op(Op::thread_end)), 0);
    const ArrayView v = view_array(ctx, 0);
    ASSERT_EQ(v.numel, 3);
    const auto* b = static_cast<const uint8_t*>(v.elements);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 3), (std::vector<uint8_t>{1, 2, 250}));
    // A binary literal is a column: 3 bytes make a 3x1 array.
    EXPECT_EQ(v.dims()[0], 3);
    EXPECT_EQ(v.dims()[1], 1);
}

TEST_F(LiteralTest, TextOutputGoesToDescriptorOne) {
    ASSERT_EQ(run(Assembler()
                      .text8(Op::write_text8, "hello")
                      .text16(Op::write_text16, {'A', 0x263A})
                      .op(Op::thread_end)),
              0);
    // 16-bit text goes out low byte first, so 'A' is 41 00 and 0x263A is 3A 26; the explicit
    // length 4 keeps the zero byte in the expected string.
    EXPECT_EQ(out[1], std::string("hello") + std::string("A\0\x3A\x26", 4));
    EXPECT_EQ(values(), 0);
}

TEST_F(LiteralTest, CopyAndRoll) {
    // 40 [a][b] copies the b values under the top a - b; 41 [3][1] brings the deepest of the top
    // three to the top.
    Assembler code;
    code.op(Op::int16_real, {1})
        .op(Op::int16_real, {2})
        .op(Op::int16_real, {3})
        .op(Op::int16_real, {4})
        .op(Op::copy_values, {3, 2})
        .op(Op::thread_end);
    ASSERT_EQ(run(code), 0);
    // The top 3 are 2, 3, 4; passing over the uppermost 3 - 2 = 1 leaves 2 and 3 to be copied, in
    // their order.
    EXPECT_EQ(top(6), (std::vector<std::string>{"1", "2", "3", "4", "2", "3"}));
    unwind_frames(ctx, 0);

    ASSERT_EQ(run(Assembler()
                      .op(Op::int16_real, {1})
                      .op(Op::int16_real, {2})
                      .op(Op::int16_real, {3})
                      .op(Op::roll_values, {3, 1})
                      .op(Op::thread_end)),
              0);
    EXPECT_EQ(top(3), (std::vector<std::string>{"2", "3", "1"}));
}

TEST_F(LiteralTest, InlinePushesCheckTheirRoom) {
    const Assembler pushes[] = {Assembler().op(Op::constant_zero),
                                Assembler().op(Op::constant_one),
                                Assembler().op(Op::pi),
                                Assembler().op(Op::goldenratio),
                                Assembler().op(Op::int16_real, {9}),
                                Assembler().real(Op::double_real, 2.5)};
    int k = 0;
    for (const Assembler& push : pushes) {
        SCOPED_TRACE(k++);
        Assembler code = push;
        code.op(Op::thread_end);
        // The result of enter marks the start of the code, which point_at needs to run the same
        // block again.
        const CodeWord* start = enter(code);

        // Exactly three free descriptor words are enough.
        const int32_t capacity = ctx->descriptor_capacity;
        ctx->descriptor_capacity = ctx->descriptor_top + kDescriptorWords;
        EXPECT_EQ(vm_run(ctx, 0), 0);
        EXPECT_EQ(values(), 1);
        drop_below(ctx, 0, 1);
        ctx->descriptor_capacity = capacity;

        // One word short: the push finds the area full, the block is re-split in place, and the
        // push runs again into the room the other areas gave.
        point_at(start);
        const int32_t short_descriptors = ctx->descriptor_top + kDescriptorWords - 1;
        ctx->descriptor_capacity = short_descriptors;
        EXPECT_EQ(vm_run(ctx, 0), 0);
        EXPECT_EQ(values(), 1);
        // A push that skipped the check would still leave one value, past the limit; the grown
        // capacity is what shows that the check was made.
        EXPECT_GT(ctx->descriptor_capacity, short_descriptors) << "the push checked its room";
        drop_below(ctx, 0, 1);

        // The same for a DataStack without a free word.
        start = enter(code);
        // Read after enter, so that whatever the new frame took is counted and the limit leaves no
        // free word.
        const int32_t full_data = ctx->data_used;
        ctx->data_capacity = full_data;
        EXPECT_EQ(vm_run(ctx, 0), 0);
        EXPECT_EQ(values(), 1);
        EXPECT_GT(ctx->data_capacity, full_data) << "the push checked its room";
        unwind_frames(ctx, 0);
    }
}

}  // namespace
}  // namespace mervato
