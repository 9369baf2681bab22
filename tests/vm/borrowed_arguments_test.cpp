// Built-ins that read a large variable where it lies (the queries of shape and class, min and
// max): for every kind of value they answer, with the same status, what they answer for a pushed
// copy, and one that fails leaves a copy of the value on the stack (never the Reference it read)
// for the error's road.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/run_text.h"
#include "vm/interpreter.h"

namespace mervato {
namespace {

using testing::Op;

class BorrowedArgumentTest : public testing::TextRunTest {
  protected:
    // Runs the query with the operand words on the value on top; its status and what it left.
    int query(Opcode op, std::vector<CodeWord> words, std::string* left) {
        const CodeWord* ip = words.data();
        const int status = run_builtin_opcode(ctx, static_cast<uint32_t>(op), &ip);
        *left = describe(0);
        drop_below(ctx, 0, 1);
        return status;
    }
    // Whether the top value is a copy of the variable's value, descriptor and data.
    bool top_is_copy_of(int32_t n) {
        const uint64_t* held = heap_data(ctx, frame_slots(ctx, 0)[n]);
        const auto* h = reinterpret_cast<const PackedValueHeader*>(held);
        const ValueDescriptor d = *value_descriptor(ctx, 0);
        return d == ValueDescriptor{h->kind, h->size, h->extra} &&
               std::memcmp(value_data(ctx, 0), held + kVariableHeaderUnits,
                           8 * static_cast<size_t>(h->size)) == 0;
    }
};

TEST_F(BorrowedArgumentTest, QueriesAnswerAsForACopy) {
    ASSERT_EQ(run_text("d = reshape(1:6000, 60, 100); z = d + 2i; n = int16(zeros(10, 20, 30));"
                       "t = repmat('ab', 40, 50); b = true(70, 80); c = cell(30, 40);"
                       "e = zeros(0, 3000); s = single(ones(3000, 1)); a.f = 1:2000;"),
              0);
    struct Query {
        Opcode op;
        std::vector<CodeWord> words;
    };
    const std::vector<Query> queries = {
        {Op::numel, {}},     {Op::length, {}},  {Op::ndims, {}},     {Op::size, {1, 1}},
        {Op::isempty, {}},   {Op::class_, {1}}, {Op::ischar, {}},    {Op::islogical, {}},
        {Op::isnumeric, {}}, {Op::isfloat, {}}, {Op::isinteger, {}}, {Op::isscalar, {}},
        {Op::isvector, {}},  {Op::isrow, {}},   {Op::iscolumn, {}},  {Op::ismatrix, {}},
        {Op::islist, {}},    {Op::iscell, {}},  {Op::isstruct, {}},  {Op::isobject, {}},
        {Op::min, {1, 1}},   {Op::max, {1, 1}},
    };
    for (const char* name : {"d", "z", "n", "t", "b", "c", "e", "s", "a"}) {
        const int32_t n = local_index(name);
        ASSERT_GE(n, 0) << name;
        for (const Query& q : queries) {
            SCOPED_TRACE(
                std::string(name) + " " +
                opcode_handler_name(builtin_opcode_row(static_cast<int32_t>(q.op))->handler));
            ASSERT_EQ(load_variable(ctx, n), 0);
            std::string from_copy, from_variable;
            const int copy_status = query(q.op, q.words, &from_copy);
            const int32_t data_used = ctx->data_used;
            ASSERT_EQ(push_borrowed_operand(ctx, frame_slots(ctx, 0)[n], n), 0);
            const int32_t top = ctx->descriptor_top;
            const CodeWord* ip = q.words.data();
            const int status = run_builtin_opcode(ctx, static_cast<uint32_t>(q.op), &ip);
            EXPECT_EQ(status, copy_status);
            EXPECT_EQ(ctx->descriptor_top, top);  // one value for one
            if (status != 0) {
                EXPECT_TRUE(top_is_copy_of(n));
            }
            from_variable = describe(0);
            drop_below(ctx, 0, 1);
            EXPECT_EQ(from_variable, from_copy);
            EXPECT_EQ(ctx->data_used, data_used);
        }
    }
}

TEST_F(BorrowedArgumentTest, SizeOfADimensionReadsUnderTheLiteral) {
    ASSERT_EQ(run_text("n = int16(zeros(10, 20, 30)); c = cell(30, 40);"), 0);
    struct Case {
        const char* name;
        double dim;
        int status;
        const char* answer;
    };
    const Case cases[] = {
        {"n", 3, 0, "30"},
        {"n", 4, 0, "1"},
        {"c", 2, 0, "40"},
        {"c", 0, err::badDim, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.dim));
        const int32_t n = local_index(c.name);
        ASSERT_GE(n, 0);
        ASSERT_EQ(push_borrowed_operand(ctx, frame_slots(ctx, 0)[n], n), 0);
        ASSERT_EQ(push_real(ctx, c.dim), 0);
        const std::vector<CodeWord> words = {2, 1};
        const CodeWord* ip = words.data();
        ASSERT_EQ(run_builtin_opcode(ctx, static_cast<uint32_t>(Op::size), &ip), c.status);
        if (c.status == 0) {
            EXPECT_EQ(describe(0), c.answer);
            drop_below(ctx, 0, 1);
        } else {
            // Both arguments stay, the variable's value copied under the dimension.
            drop_below(ctx, 0, 1);
            EXPECT_TRUE(top_is_copy_of(n));
            drop_below(ctx, 0, 1);
        }
    }
}

}  // namespace
}  // namespace mervato
