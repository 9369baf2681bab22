// The array built-in opcodes reach their handlers with the operand words and the variant that
// each row fixes: one program per row whose result depends on both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/vm_fixture.h"

namespace mervato {
namespace {

using testing::Assembler;
using testing::Op;

// Runs short hand-assembled programs through the interpreter and checks what they leave on the
// stack. A program pushes its arguments as number literals, executes the instructions under test
// with their operand words, and stops at thread_end with the results still in place. The tests
// then read those by depth, 0 being the top, as text, dimensions or list elements. Values outlive
// the run, so the frames are unwound before the next program starts.
class ArrayOpcodeTest : public testing::VmTest {
  protected:
    // Dimensions of the value at the depth as "RxC" or "AxBxC".
    std::string shape(int depth) {
        int32_t n = 0;
        int32_t dims[16];
        // A value whose dimensions can't be had gives a text no row expects, so the comparison
        // fails instead of printing unset entries.
        if (get_dims(ctx, depth, &n, dims, nullptr)) return "?";
        std::string s;
        for (int k = 0; k < (n < 2 ? 2 : n); ++k)
            s += (k ? "x" : "") + std::to_string(dims[k]);
        return s;
    }
};

// Pushes the doubles (small integers) as literals.
Assembler& push(Assembler& a, const std::vector<int>& xs) {
    // One instruction for each number, so the last one ends up on top: {4, -1} leaves -1 above 4.
    for (int x : xs)
        a.op(Op::int16_real, {x});
    return a;
}

struct RowCase {
    const char* what;
    std::vector<int> args;  // double literals pushed first
    Opcode opcode;
    // Often the argument count and then the result count: 1, 2 for [a, b] = size(1), but 2, 1 for
    // size(1, 3). Empty where the instruction takes no word.
    std::vector<int> operands;
    // With several outputs the first lies on top, so they read backwards here: [a, b] = ndgrid(1,
    // 2) leaves 1 above 2 and is written 2, 1.
    std::vector<std::string> results;  // describe() of the results, the deepest first
    std::string shape;                 // of the first result
};

TEST_F(ArrayOpcodeTest, EveryRowCallsItsHandler) {
    // Many arguments are such that the extra operand shows in the result. tril(4, -1) gives 0
    // because the only element lies on the main diagonal, above the part kept; without the offset
    // it would stay 4. sub2ind(3, 2, 2) is 2 + (2 - 1) * 3 = 5, and ind2sub takes 5 back to 2, 2.
    const std::vector<RowCase> cases = {
        {"Inf(1, 2)", {1, 2}, Op::inf, {2}, {"[inf inf]"}, "1x2"},
        {"NaN(1): the sign bit of a run-time 0/0", {1}, Op::nan, {1}, {"-nan"}, "1x1"},
        {"realmin", {}, Op::realmin, {0}, {"2.2250738585072014e-308"}, "1x1"},
        {"realmax", {}, Op::realmax, {0}, {"1.7976931348623157e+308"}, "1x1"},
        {"eps(1)", {1}, Op::eps, {1}, {"2.2204460492503131e-16"}, "1x1"},
        {"true(1, 2)", {1, 2}, Op::true_, {2}, {"logical 1x2"}, "1x2"},
        {"false(1)", {1}, Op::false_, {1}, {"logical(0)"}, "1x1"},
        {"cell(2)", {2}, Op::cell, {1}, {"{...}"}, "2x2"},
        {"zeros(2, 1)", {2, 1}, Op::zeros, {2}, {"[0 0]"}, "2x1"},
        {"ones(1, 2)", {1, 2}, Op::ones, {2}, {"[1 1]"}, "1x2"},
        {"eye(2)", {2}, Op::eye, {1}, {"[1 0 0 1]"}, "2x2"},
        {"rand(1, 2)", {1, 2}, Op::rand, {2}, {"[0.23600503755733371 0.26306433673016727]"}, "1x2"},
        {"randn(1)", {1}, Op::randn, {1}, {"1.6936321150733453"}, "1x1"},
        {"randi(6, 1, 2)", {6, 1, 2}, Op::randi, {3}, {"[2 2]"}, "1x2"},
        {"ndims", {1}, Op::ndims, {}, {"2"}, "1x1"},
        {"[a, b] = size(1)", {1}, Op::size, {1, 2}, {"1", "1"}, "1x1"},
        {"size(1, 3)", {1, 3}, Op::size, {2, 1}, {"1"}, "1x1"},
        {"length", {7}, Op::length, {}, {"1"}, "1x1"},
        {"numel", {7}, Op::numel, {}, {"1"}, "1x1"},
        {"reshape(5, 1, 1)", {5, 1, 1}, Op::reshape, {3}, {"5"}, "1x1"},
        {"squeeze(5)", {5}, Op::squeeze, {}, {"5"}, "1x1"},
        {"permute(5, 2)", {5, 1}, Op::permute, {}, {"5"}, "1x1"},
        {"ipermute(5, 1)", {5, 1}, Op::ipermute, {}, {"5"}, "1x1"},
        {"sub2ind(3, 2, 2)", {3, 2, 2}, Op::sub2ind, {3}, {"5"}, "1x1"},
        {"[i, j] = ind2sub(3, 5)", {3, 5}, Op::ind2sub, {2}, {"2", "2"}, "1x1"},
        {"complex(1, 2)", {1, 2}, Op::complex, {}, {"1+2i"}, "1x1"},
        {"imag(4)", {4}, Op::imag, {}, {"0"}, "1x1"},
        {"fliplr(4)", {4}, Op::fliplr, {}, {"4"}, "1x1"},
        {"flipud(4)", {4}, Op::flipud, {}, {"4"}, "1x1"},
        {"flipdim(4, 1)", {4, 1}, Op::flipdim, {}, {"4"}, "1x1"},
        {"rot90(4, 1)", {4, 1}, Op::rot90, {2}, {"4"}, "1x1"},
        {"diag(4, 1)", {4, 1}, Op::diag, {2}, {"[0 4 0 0]"}, "2x2"},
        {"tril(4, -1)", {4, -1}, Op::tril, {2}, {"0"}, "1x1"},
        {"triu(4, 1)", {4, 1}, Op::triu, {2}, {"0"}, "1x1"},
        {"repmat(4, 1, 2)", {4, 1, 2}, Op::repmat, {3}, {"[4 4]"}, "1x2"},
        {"[a, b] = ndgrid(1, 2)", {1, 2}, Op::ndgrid, {2, 2}, {"2", "1"}, "1x1"},
        {"[x, y] = meshgrid(1, 2)", {1, 2}, Op::meshgrid, {2, 2}, {"2", "1"}, "1x1"},
        {"diff(4, 0)", {4, 0}, Op::diff, {2}, {"4"}, "1x1"},
        {"kron(2, 3)", {2, 3}, Op::kron, {}, {"6"}, "1x1"},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Both generators restart from the same state for each row, so the expected random numbers
        // don't depend on which rows ran before.
        ctx->rand_state = {{0, 1}};
        ctx->randn_state = {{0, 1}};
        Assembler code;
        push(code, c.args).op(c.opcode, c.operands).op(Op::thread_end);
        ASSERT_EQ(run(code), 0);
        ASSERT_EQ(values(), static_cast<int>(c.results.size()));
        EXPECT_EQ(top(values()), c.results);
        EXPECT_EQ(shape(0), c.shape);
        // Clears the results so that values() counts the next row's alone.
        unwind_frames(ctx, 0);
    }
}

// The prepend-to-list instruction and join take their counts from the operand word.
TEST_F(ArrayOpcodeTest, ListInstructionsTakeTheirCounts) {
    Assembler code;
    // make_list wraps the 3 alone. The count of 3 in the second instruction takes in that list
    // itself: 1, 2 and {3} become the single list {1, 2, 3}.
    push(code, {1, 2, 3}).op(Op::make_list, {1}).op(Op::list_append_values, {3});
    code.op(Op::thread_end);
    ASSERT_EQ(run(code), 0);
    ASSERT_EQ(values(), 1);
    int32_t count = 0;
    ASSERT_EQ(get_list(ctx, 0, &count, nullptr), 0);
    EXPECT_EQ(count, 3);
    for (int k = 1; k <= 3; ++k) {
        // Pushes element k above the list; dropping it after the check brings the list back to
        // depth 0 for the next turn.
        ASSERT_EQ(get_list_element(ctx, 0, k), 0);
        EXPECT_EQ(describe(0), std::to_string(k));
        drop_below(ctx, 0, 1);
    }
    unwind_frames(ctx, 0);

    Assembler joined;
    push(joined, {1}).op(Op::make_list, {1});
    // make_list with 2 takes just the 2 and the 3, leaving {1} beneath; join with 2 then merges
    // both lists, 1 + 2 = 3 elements.
    push(joined, {2, 3}).op(Op::make_list, {2}).op(Op::join, {2}).op(Op::thread_end);
    ASSERT_EQ(run(joined), 0);
    ASSERT_EQ(get_list(ctx, 0, &count, nullptr), 0);
    EXPECT_EQ(count, 3);
}

}  // namespace
}  // namespace mervato
