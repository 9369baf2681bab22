// Built-ins that read a large variable where it lies (the queries of shape and class, min and
// max, the joins): for every kind of value they answer, with the same status, what they answer for
// a pushed copy, and one that fails leaves a copy of the value on the stack (never the Reference it
// read) for the error's road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "linalg/linalg.h"
#include "support/run_text.h"
#include "vm/interpreter.h"
#include "vm/vm.h"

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
    bool top_is_copy_of(int32_t n) { return top_is_copy_of_at(n, 0); }
    // The same for the value at the depth.
    bool top_is_copy_of_at(int32_t n, int depth) {
        const uint64_t* held = heap_data(ctx, frame_slots(ctx, 0)[n]);
        const auto* h = reinterpret_cast<const PackedValueHeader*>(held);
        const ValueDescriptor d = *value_descriptor(ctx, depth);
        return d == ValueDescriptor{h->kind, h->size, h->extra} &&
               std::memcmp(value_data(ctx, depth), held + kVariableHeaderUnits,
                           8 * static_cast<size_t>(h->size)) == 0;
    }
    // Pushes an argument: a local's name (lent: a borrowed operand naming its variable), or
    // "'" and a text, or "#" and a number, or "[" for an empty value.
    int push_argument(const char* spec, bool lent = false) {
        if (spec[0] == '\'')
            return push_string(ctx, static_cast<int>(std::strlen(spec + 1)), spec + 1);
        if (spec[0] == '#') return push_real(ctx, std::atof(spec + 1));
        if (spec[0] == '[') return push_empty(ctx);
        const int32_t n = local_index(spec);
        return lent ? push_borrowed_operand(ctx, frame_slots(ctx, 0)[n], n) : load_variable(ctx, n);
    }
    // Installs a table whose one function row, norm, reads its first argument in place, and
    // answers the row's opcode.
    int install_norm() {
        norm_table_.add_header("!VRK");
        norm_table_.add_row(extension_row("norm", as_handler(norm_builtin), 1, 2, 1, 1));
        install(norm_table_);
        set_lending_extension_handlers(kLendingHandlers);
        return opcode(norm_table_, 1);
    }
    // Whether the local holds a list.
    bool holds_list(const char* name) {
        const auto* h = reinterpret_cast<const PackedValueHeader*>(
            heap_data(ctx, frame_slots(ctx, 0)[local_index(name)]));
        return is_list_value(ValueDescriptor{h->kind, h->size, h->extra});
    }
    // The values above the base, the deepest last, popped: each described, and with digest its
    // descriptor (kind, class, shape) and a digest of every data unit besides.
    std::vector<std::string> take_above(int32_t base, bool digest = false) {
        std::vector<std::string> left;
        while (ctx->descriptor_top > base) {
            const ValueDescriptor d = *value_descriptor(ctx, 0);
            const uint64_t* data = value_data(ctx, 0);
            uint64_t sum = 1469598103934665603ull;
            for (int32_t k = 0; k < d.size; ++k)
                sum = (sum ^ data[k]) * 1099511628211ull;
            left.push_back(digest ? describe(0) + " " + std::to_string(d.kind) + "/" +
                                        std::to_string(d.size) + "/" + std::to_string(d.extra) +
                                        " " + std::to_string(sum)
                                  : describe(0));
            drop_below(ctx, 0, 1);
        }
        return left;
    }

  private:
    static constexpr BuiltinHandler kLendingHandlers[] = {norm_builtin, nullptr};
    testing::ProbeTable norm_table_;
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

// The built-ins that read their first argument in place, against the same call on a pushed
// copy: the same status and the same values left, results or, after a failure, the arguments
// with the variable's value copied (never the Reference it read), for every kind of value.
TEST_F(BorrowedArgumentTest, FirstArgumentReadersAnswerAsForACopy) {
    ASSERT_EQ(run_text("d = reshape(mod(0:5999, 7), 60, 100); d(3, 5) = NaN; d(4, 6) = -Inf;"
                       "z = d + 2i; n = int16(reshape(mod(0:5999, 5), 10, 20, 30));"
                       "t = repmat('a ', 40, 50); b = false(70, 80); b(9) = true; c = cell(30, 40);"
                       "e = zeros(0, 3000); s = single(ones(3000, 1)); a.f = 1:2000;"
                       "o = class(struct('v', zeros(1, 2000)), 'widget');"
                       "u = uint8(reshape(mod(0:4999, 3), 50, 100)); w = single(z(1:3, :));"
                       "o21 = [2 1]; o312 = [3 1 2]; o11 = [1 1];"),
              0)
        << message();
    struct Call {
        Opcode op;
        std::vector<CodeWord> words;
        // The arguments pushed after the first: a local's name, or "'" and a text, or "#" and
        // a number, or "[]".
        std::vector<const char*> after;
        bool arrays_only = false;  // a list is never lent to it
        // A failure may leave the first argument converted, as it does a copy, but never the
        // Reference it read.
        bool converts = false;
        // A failure leaves the first argument a copy of the variable's value where a copy
        // would have been converted.
        bool keeps_class = false;
    };
    const std::vector<Call> calls = {
        {Op::isa, {}, {"'double"}},
        {Op::isa, {}, {"'numeric"}},
        {Op::isa, {}, {"'float"}},
        {Op::isa, {}, {"'integer"}},
        {Op::isa, {}, {"'cell"}},
        {Op::isa, {}, {"'struct"}},
        {Op::isa, {}, {"'widget"}},
        {Op::isa, {}, {"#2"}},
        {Op::any, {1}, {}},
        {Op::any, {2}, {"#1"}},
        {Op::any, {2}, {"#3"}},
        {Op::any, {2}, {"#0"}},
        {Op::all, {1}, {}},
        {Op::all, {2}, {"#2"}},
        {Op::nnz, {}, {}},
        {Op::find, {1, 1}, {}},
        {Op::find, {2, 1}, {"#2"}},
        {Op::find, {3, 1}, {"#3", "'last"}},
        {Op::find, {3, 1}, {"#3", "'middle"}},
        {Op::find, {1, 2}, {}},
        {Op::find, {2, 3}, {"#3"}},
        {Op::dot, {2}, {"d"}},
        {Op::dot, {2}, {"z"}},
        {Op::dot, {3}, {"d", "#1"}},
        {Op::isfinite, {}, {}},
        {Op::isinf, {}, {}},
        {Op::isnan, {}, {}},
        {Op::permute, {}, {"o21"}, true},
        {Op::permute, {}, {"o312"}, true},
        {Op::ipermute, {}, {"o312"}, true},
        {Op::permute, {}, {"o11"}, true},
        // The power, real or turning complex where a base is negative or NaN.
        {Op::power, {}, {"#2"}, false, true},
        {Op::power, {}, {"#0.5"}, false, true},
        {Op::power, {}, {"#-1"}, false, true},
        {Op::power, {}, {"d"}, false, true},
        // The element-wise functions of one argument write their result apart from a lent
        // argument, one that turns complex past its first element (log, sqrt and acos of d)
        // included.
        {Op::abs, {}, {}},
        {Op::angle, {}, {}},
        {Op::sign, {}, {}},
        {Op::floor, {}, {}},
        {Op::round, {}, {}},
        {Op::exp, {}, {}},
        {Op::log, {}, {}},
        {Op::log1p, {}, {}},
        {Op::sqrt, {}, {}},
        {Op::sin, {}, {}},
        {Op::sec, {}, {}},
        {Op::acos, {}, {}},
        {Op::asec, {}, {}},
        {Op::sinh, {}, {}},
        {Op::coth, {}, {}},
        {Op::acosh, {}, {}},
        // The reductions but the median, which sorts its argument.
        {Op::sum, {1}, {}},
        {Op::sum, {2}, {"#2"}},
        {Op::prod, {2}, {"#1"}},
        {Op::mean, {2}, {"#3"}},
        {Op::var, {1}, {}},
        {Op::std, {3}, {"#1", "#2"}},
        {Op::moment, {2}, {"#3"}},
        {Op::kurtosis, {1}, {}},
        // The parts of complex values, not, the running sums and products, the flips, the
        // triangles, the quarter turns and the tilings write their result apart from a lent
        // array, or copy it where the result is the argument.
        {Op::real, {}, {}, true},
        {Op::imag, {}, {}, true},
        {Op::conj, {}, {}, true},
        {Op::not_, {}, {}, true},
        {Op::cumsum, {1}, {}, true},
        {Op::cumsum, {2}, {"#2"}, true},
        {Op::cumsum, {2}, {"#4"}, true},
        {Op::cumsum, {2}, {"#0"}, true},
        {Op::cumprod, {2}, {"#1"}, true},
        {Op::cumprod, {1}, {}, true},
        {Op::fliplr, {}, {}, true},
        {Op::flipud, {}, {}, true},
        {Op::flipdim, {}, {"#3"}, true},
        {Op::flipdim, {}, {"#4"}, true},
        {Op::tril, {1}, {}, true},
        {Op::tril, {2}, {"#-2"}, true},
        {Op::triu, {2}, {"#3"}, true},
        {Op::rot90, {1}, {}, true},
        {Op::rot90, {2}, {"#2"}, true},
        {Op::rot90, {2}, {"#-1"}, true},
        {Op::rot90, {2}, {"#0"}, true},
        // (Tilings of one copy: a copy of the argument and a larger result would not fit.)
        {Op::repmat, {2}, {"o11"}, true},
        {Op::repmat, {3}, {"#1", "#1"}, true},
        {Op::repmat, {3}, {"#0", "#3"}, true},
        // min and max along a dimension, with the positions.
        {Op::max, {3, 1}, {"[]", "#2"}},
        {Op::min, {3, 2}, {"[]", "#1"}},
        {Op::max, {3, 2}, {"[]", "#3"}},
        {Op::min, {3, 1}, {"#0", "#2"}},
        {Op::max, {3, 1}, {"[]", "#0"}},
        // The conversions write a new value read from the variable, or its copy where it has
        // the class asked for already; char of two arguments reads both.
        {Op::double_, {}, {}},
        {Op::single, {}, {}},
        {Op::int8, {}, {}},
        {Op::uint8, {}, {}},
        {Op::int16, {}, {}},
        {Op::uint16, {}, {}},
        {Op::int32, {}, {}},
        {Op::uint32, {}, {}},
        {Op::int64, {}, {}},
        {Op::uint64, {}, {}},
        {Op::logical, {}, {}},
        {Op::char_, {1}, {}},
        {Op::setstr, {}, {}},
        {Op::char_, {2}, {"t"}, false, true},
        // min and max of two arrays, the variable first: it is read in its own class, and a
        // failure leaves its copy, the other argument converted as beside a copy.
        {Op::min, {2, 1}, {"#1"}, false, false, true},
        {Op::max, {2, 1}, {"#nan"}, false, false, true},
        {Op::max, {2, 1}, {"d"}, false, false, true},
        {Op::min, {2, 1}, {"n"}, false, false, true},
        {Op::max, {2, 2}, {"#1"}, false, false, true},
    };
    // The values above the stack's base, each described with its descriptor (kind, class,
    // shape) and a digest of every unit of its data, popped.
    const int32_t base = ctx->descriptor_top;
    auto take_all = [&]() { return take_above(base, true); };
    for (const char* name : {"d", "z", "n", "t", "b", "c", "e", "s", "a", "o", "u", "w"}) {
        const int32_t n = local_index(name);
        ASSERT_GE(n, 0) << name;
        const bool list = holds_list(name);
        for (const Call& call : calls) {
            if (list && call.arrays_only) continue;
            SCOPED_TRACE(std::string(name) + " " + std::to_string(static_cast<int>(call.op)) + " " +
                         std::to_string(call.after.size()));
            auto run_call = [&](bool lent) {
                EXPECT_EQ(push_argument(name, lent), 0);
                for (const char* other : call.after)
                    EXPECT_EQ(push_argument(other), 0) << other;
                const CodeWord* ip = call.words.data();
                return run_builtin_opcode(ctx, static_cast<uint32_t>(call.op), &ip);
            };
            const int32_t data_used = ctx->data_used;
            const int copy_status = run_call(false);
            const std::vector<std::string> from_copy = take_all();
            const int status = run_call(true);
            EXPECT_EQ(status, copy_status);
            if (status != 0 && ctx->descriptor_top - base == kDescriptorWords *
                                                                 static_cast<int32_t>(
                                                                     call.after.size() + 1)) {
                // The arguments stay, the first a copy of the variable's value.
                const int first = static_cast<int>(call.after.size());
                if (call.converts) {
                    EXPECT_NE(value_descriptor(ctx, first)->kind, kind_bit(ValueKind::reference));
                } else {
                    EXPECT_TRUE(top_is_copy_of_at(n, first));
                }
            }
            std::vector<std::string> left = take_all();
            std::vector<std::string> expected = from_copy;
            if (call.keeps_class && status != 0 && !left.empty() && !expected.empty()) {
                // The first argument, the deepest, was tested above.
                left.pop_back();
                expected.pop_back();
            }
            EXPECT_EQ(left, expected);
            EXPECT_EQ(ctx->data_used, data_used);
        }
    }
}

// min and max of two arrays read either operand, or both, where it lies: beside a literal, a
// scalar local of another class or a large local, the variable first, second or both, they
// answer for every kind of value what they answer for copies (status, values left, stack use),
// and a failure leaves copies, never the Reference they read.
TEST_F(BorrowedArgumentTest, ElementwiseChoiceReadsEitherOperandInPlace) {
    ASSERT_EQ(run_text("d = reshape(mod(0:5999, 7), 60, 100); d(3, 5) = NaN; d(4, 6) = -Inf;"
                       "z = d + 2i; z(7) = NaN; n = int16(reshape(mod(0:5999, 5), 10, 20, 30));"
                       "t = repmat('a ', 40, 50); b = false(70, 80); b(9) = true; c = cell(30, 40);"
                       "e = zeros(0, 3000); s = single(ones(3000, 1)); a.f = 1:2000;"
                       "o = class(struct('v', zeros(1, 2000)), 'widget');"
                       "k = int16(-3); g = single(2.5); q = 3 - 4i;"),
              0)
        << message();
    ASSERT_EQ(run_text("dn = int16(d * 9000); ds = single(z);"),
              0)
        << message();
    const int32_t base = ctx->descriptor_top;
    auto take_all = [&]() {
        std::vector<std::string> left;
        while (ctx->descriptor_top > base) {
            // A Reference is described as what it names: the kind is tested apart.
            EXPECT_NE(value_descriptor(ctx, 0)->kind, kind_bit(ValueKind::reference));
            left.push_back(describe(0));
            drop_below(ctx, 0, 1);
        }
        return left;
    };
    // Arrays of d's shape in other classes (an int16 that saturates, a complex single) are
    // read run by run in the class of the other operand.
    for (const char* name : {"d", "z", "n", "t", "b", "c", "e", "s", "a", "o", "dn", "ds"}) {
        for (const char* other : {"#1", "#nan", "k", "g", "q", "d", "dn", "ds", name}) {
            // The variable lent first, second, or both beside another local.
            for (int lent : {1, 2, 3}) {
                if (lent == 3 && other[0] == '#') continue;
                for (Opcode op : {Op::min, Op::max}) {
                    SCOPED_TRACE(std::string(name) + " " + other + " " + std::to_string(lent) +
                                 (op == Op::min ? " min" : " max"));
                    const char* first = lent == 2 ? other : name;
                    const char* second = lent == 2 ? name : other;
                    auto run_pair = [&](bool lend) {
                        EXPECT_EQ(push_argument(first, lend && (lent & 1) != 0), 0);
                        EXPECT_EQ(push_argument(second, lend && (lent & 2) != 0), 0);
                        const std::vector<CodeWord> words = {2, 1};
                        const CodeWord* ip = words.data();
                        return run_builtin_opcode(ctx, static_cast<uint32_t>(op), &ip);
                    };
                    const int32_t data_used = ctx->data_used;
                    const int copy_status = run_pair(false);
                    const std::vector<std::string> from_copies = take_all();
                    const int status = run_pair(true);
                    const std::vector<std::string> from_variables = take_all();
                    // Copies that found no room say nothing of the result read in place,
                    // which needs less.
                    if (!err::is_area_error(copy_status)) {
                        EXPECT_EQ(status, copy_status);
                        std::vector<std::string> expected = from_copies;
                        // A failure leaves a lent operand a copy of its variable, in its own
                        // class: it was read, never converted.
                        if (status != 0 && expected.size() == 2) {
                            if ((lent & 1) != 0) expected[1] = variable(first);
                            if ((lent & 2) != 0) expected[0] = variable(second);
                        }
                        EXPECT_EQ(from_variables, expected);
                    }
                    EXPECT_EQ(ctx->data_used, data_used);
                }
            }
        }
    }
}

// A large variable passed first to one of these built-ins, or to the power, or joined, is not
// copied onto the stack: the stack's free room, filled with a pattern before the run, keeps it
// beyond what the results take. A list passed to permute, which reads only arrays in place, is
// copied.
TEST_F(BorrowedArgumentTest, LentFirstArgumentsAreNotCopied) {
    constexpr int32_t kElements = 8000;
    // The stack grows to hold a large temporary and keeps the room.
    install_norm();
    ASSERT_EQ(run_text("x = reshape(mod(1:8000, 3), 40, 200); c = num2cell(1:2000); z = x + 1i;"
                       "m = x - 1; t = repmat('ab', 40, 60); w = sum(zeros(1, 24000) + 1);"
                       "k = int16(x); s = single(x); v = (1:2000) / 7;"),
              0);
    struct Case {
        const char* text;
        int32_t most_units;  // that the run may write above the stack's top
    };
    const Case cases[] = {
        {"y = isa(x, 'double');", 64},
        {"y = any(x);", 64},
        {"y = all(x, 2);", 64},
        {"y = nnz(x);", 64},
        {"y = find(x, 5, 'last');", 64},
        {"y = isnan(x);", kElements / 8 + 64},
        {"y = permute(x, [2 1]);", kElements + 64},
        {"y = permute(c, [2 1]);", 0},
        // The power's result, and its imaginary plane when it turns complex, but no copy.
        {"y = x.^2;", kElements + 64},
        {"y = 2.^x;", kElements + 64},
        {"y = x.^x;", kElements + 64},
        {"y = m.^0.5;", 2 * kElements + 64},
        // The result's real plane alone is written: a copy of z would have filled both.
        {"y = abs(z);", kElements + 64},
        {"y = round(x);", kElements + 64},
        {"y = std(x, 1, 2);", 40 + 64},
        {"y = var(z);", 200 + 64},
        // One plane of z, the results of min and max along a dimension, or the result written
        // in place of the argument, but no copy.
        {"y = real(z);", kElements + 64},
        {"y = imag(z);", kElements + 64},
        {"y = max(x, [], 2);", 40 + 64},
        {"[y, p] = min(z, [], 1);", 3 * 200 + 64},
        {"y = cumsum(x, 2);", kElements + 64},
        {"y = fliplr(x);", kElements + 64},
        {"y = triu(x, 1);", kElements + 64},
        {"y = ~x;", kElements / 8 + 64},
        {"y = repmat(x, 1, 2);", 2 * kElements + 64},
        // Joins write their result from where the operands lie; t, of 4800 chars, is copied
        // and converted where it joins doubles.
        {"y = [x x];", 2 * kElements + 64},
        {"y = [x; x];", 2 * kElements + 64},
        {"y = cat(3, x, x);", 2 * kElements + 64},
        {"y = [t; t];", 2400 + 64},
        {"y = [t t];", 2400 + 64},
        {"y = [x; x; x];", 3 * kElements + 64},
        {"y = [x t];", kElements + 4800 + 4800 + 1200 + 64},
        // A conversion writes its result alone; one to the class the variable has already
        // writes the variable's copy as its result.
        {"y = double(x);", kElements + 64},
        {"y = single(x);", kElements / 2 + 64},
        {"y = int8(x);", kElements / 8 + 64},
        {"y = uint64(x);", kElements + 64},
        {"y = logical(x);", kElements / 8 + 64},
        {"y = char(x);", kElements / 4 + 64},
        {"y = double(k);", kElements + 64},
        {"y = single(k);", kElements / 2 + 64},
        {"y = int16(k);", kElements / 4 + 64},
        // min and max of two arrays write their result alone, in place of both operands.
        {"y = max(x, 1);", kElements + 64},
        {"y = min(2, x);", kElements + 64},
        {"y = max(x, x);", kElements + 64},
        {"y = min(z, x);", 2 * kElements + 64},
        {"y = min(k, k);", kElements / 4 + 64},
        // Of mixed classes too: the variable of the other class is converted as it is read.
        {"y = min(k, 3);", kElements + 64},
        {"y = max(2.5, k);", kElements + 64},
        {"y = max(x, k);", kElements + 64},
        {"y = min(s, x);", kElements + 64},
        {"y = max(s, k);", kElements / 2 + 64},
        {"y = min(t, 66);", 4800 + 64},
        // norm reads its argument alone; the 2-norm of a real matrix works over a copy.
        {"y = norm(v);", 64},
        {"y = norm(v, 3);", 64},
        {"y = norm(x, 1);", 64},
        {"y = norm(z, 'fro');", 64},
        {"y = norm(x);", 0},
        // kron writes its result alone, reading either operand where it lies.
        {"y = kron(x, [1 2]);", 2 * kElements + 64},
        {"y = kron([1; 2], x);", 2 * kElements + 64},
        {"y = kron(z, 2);", 2 * kElements + 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testing::Assembler a;
        ASSERT_EQ(compile_text(c.text, &a), 0);
        constexpr uint64_t kPattern = 0x5a5a'a5a5'5a5a'a5a5;
        const int32_t painted = 3 * kElements;
        ASSERT_GE(free_data_units(ctx), painted);
        uint64_t* top = ctx->data_base + ctx->data_used;
        std::fill(top, top + painted, kPattern);
        ASSERT_EQ(run(a), 0) << message();
        int32_t written = painted;
        while (written > 0 && top[written - 1] == kPattern)
            --written;
        if (c.most_units > 0) {
            EXPECT_LE(written, c.most_units);
        } else {
            EXPECT_GE(written, kElements);  // copied
        }
    }
}

// Joins of large variables read where they lie, against the same joins of pushed copies, for
// every kind of array, mixed classes, empties and failures: the same status, and the same values
// left to the unit (the results, or after a failure the arguments, copies of the variables'
// values and never the References read).
TEST_F(BorrowedArgumentTest, JoinsAnswerAsForCopies) {
    // Any array may be lent here; small ones keep the join's room within the block's share.
    ASSERT_EQ(run_text("d = reshape(mod(0:1199, 7), 60, 20); z = d + 2i; r = 1:1100;"
                       "n = int16(reshape(mod(0:1199, 300) - 150, 60, 20)); u = uint16(d * 9000);"
                       "t = repmat('ab', 60, 10); b = false(120, 20); b(9) = true;"
                       "s = single(d / 3); p = zeros(60, 20, 2); p(end) = 4; e = zeros(0, 20);"
                       "l = logical(mod(reshape(1:2400, 120, 20), 2)); c = cell(60, 20);"
                       "o = single(1:1101); h = repmat('abc', 1, 367);"),
              0)
        << message();
    struct Case {
        Opcode op;
        std::vector<const char*> operands;  // the deepest first, as push_argument takes them
        int status;
    };
    const Case cases[] = {
        {Op::horzcat, {"d", "d"}, 0},
        {Op::horzcat, {"r", "#5", "r", "r"}, 0},
        {Op::horzcat, {"d", "z"}, 0},
        {Op::horzcat, {"z", "d"}, 0},
        {Op::horzcat, {"p", "p"}, 0},
        {Op::horzcat, {"d", "p"}, err::incompSize},
        // The first value's class decides: integers saturate, chars and logicals take the
        // bytes of their class, a logical result holds 0 and 1.
        {Op::horzcat, {"d", "n"}, 0},
        {Op::horzcat, {"n", "d"}, 0},
        {Op::horzcat, {"n", "u"}, 0},
        {Op::horzcat, {"u", "n"}, 0},
        {Op::horzcat, {"t", "t"}, 0},
        {Op::horzcat, {"t", "d"}, 0},
        {Op::horzcat, {"d", "t"}, 0},
        {Op::horzcat, {"s", "d"}, 0},
        {Op::horzcat, {"d", "s"}, 0},
        {Op::horzcat, {"#1", "s"}, err::incompSize},
        {Op::vertcat, {"l", "d"}, 0},
        {Op::vertcat, {"b", "l"}, 0},
        {Op::vertcat, {"d", "b"}, 0},
        {Op::vertcat, {"b", "n", "l"}, 0},
        // Empty values beside the others.
        {Op::horzcat, {"e", "d"}, 0},
        {Op::vertcat, {"d", "e"}, 0},
        {Op::horzcat, {"e", "r"}, 0},
        {Op::vertcat, {"r", "r", "r"}, 0},
        {Op::cat, {"#3", "d", "n"}, 0},
        {Op::cat, {"#2", "r", "#7"}, 0},
        {Op::cat, {"#1", "d"}, 0},
        // Results that end in part of a unit, whose padding is zero.
        {Op::horzcat, {"o", "o", "o"}, 0},
        {Op::horzcat, {"o", "#5", "o"}, 0},
        {Op::horzcat, {"h", "'xyz", "h"}, 0},
        {Op::cat, {"#2", "h", "#66", "h"}, 0},
        // Unequal sizes, deeper than any one built-in's arguments too; a cell beside arrays; a
        // bad dimension.
        {Op::horzcat, {"d", "b"}, err::incompSize},
        {Op::vertcat, {"d", "r"}, err::incompSize},
        {Op::vertcat, {"t", "#5"}, err::incompSize},
        {Op::vertcat, {"n", "#5"}, err::incompSize},
        {Op::horzcat, {"r", "r", "r", "r", "r", "#1", "r", "d"}, err::incompSize},
        {Op::horzcat, {"d", "c"}, err::wrongType46},
        {Op::horzcat, {"c", "d"}, err::wrongType46},
        {Op::cat, {"#0", "d", "d"}, err::badDim},
    };
    const int32_t base = ctx->descriptor_top;
    for (const Case& c : cases) {
        std::string trace = std::to_string(static_cast<int>(c.op));
        for (const char* o : c.operands)
            trace += std::string(" ") + o;
        SCOPED_TRACE(trace);
        int lent_count = 0;
        auto run_join = [&](bool lent) {
            // The free room filled with ones: padding that a result leaves unwritten shows.
            uint64_t* top = ctx->data_base + ctx->data_used;
            std::fill(top, top + std::min<int64_t>(free_data_units(ctx), 60000), ~uint64_t{0});
            for (const char* o : c.operands) {
                const bool lend = lent && o[0] != '#' && !holds_list(o);
                lent_count += lend ? 1 : 0;
                EXPECT_EQ(push_argument(o, lend), 0) << o;
            }
            const std::vector<CodeWord> words = {static_cast<CodeWord>(c.operands.size())};
            const CodeWord* ip = words.data();
            return run_builtin_opcode(ctx, static_cast<uint32_t>(c.op), &ip);
        };
        const int32_t data_used = ctx->data_used;
        const int copy_status = run_join(false);
        EXPECT_EQ(copy_status, c.status);
        const std::vector<std::string> from_copies = take_above(base, true);
        const int status = run_join(true);
        EXPECT_GT(lent_count, 0);
        EXPECT_EQ(status, copy_status);
        for (int depth = 0; ctx->descriptor_top - kDescriptorWords * depth > base; ++depth)
            EXPECT_NE(value_descriptor(ctx, depth)->kind, kind_bit(ValueKind::reference)) << depth;
        EXPECT_EQ(take_above(base, true), from_copies);
        EXPECT_EQ(ctx->data_used, data_used);
    }
}

// norm reads its first argument where it lies, against the same call on a pushed copy, for
// every kind of value and every kind of norm: the same status, the same values left to the unit
// (the result, or after a failure the arguments, the first a copy of the variable's value and
// never the Reference read) and the same stack use. The 2-norm of a real matrix works over a
// copy of it, as before.
TEST_F(BorrowedArgumentTest, NormAnswersAsForACopy) {
    const int norm = install_norm();
    ASSERT_EQ(run_text("d = reshape(mod(0:1199, 7), 30, 40); z = d + 2i; z(3, 5) = -3;"
                       "f = d; f(4, 6) = NaN; v = reshape(d, 1, 1200) - 2; h = v'; y = v + 1i;"
                       "g = v; g(9) = -Inf; n = int16(d); t = repmat('ab', 40, 50);"
                       "b = true(70, 80); c = cell(30, 40); e = zeros(0, 3000); a.f = 1:2000;"
                       "o = class(struct('v', zeros(1, 2000)), 'widget'); s = single(v);"),
              0)
        << message();
    const std::vector<std::vector<const char*>> kinds = {
        {},      {"#1"},    {"#2"},   {"#3"},     {"#0.5"},   {"#inf"},  {"#-inf"},
        {"#1e31"}, {"#-1e31"}, {"'fro"}, {"'inf"}, {"'Fro"}, {"'ab"}, {"v"}, {"[]"},
    };
    const int32_t base = ctx->descriptor_top;
    ASSERT_EQ(load_variable(ctx, local_index("d")), 0);
    const std::vector<std::string> d_before = take_above(base, true);
    for (const char* name : {"d", "z", "f", "v", "h", "y", "g", "n", "t", "b", "c", "e", "a", "o",
                             "s"}) {
        const int32_t n = local_index(name);
        ASSERT_GE(n, 0) << name;
        for (const std::vector<const char*>& kind : kinds) {
            SCOPED_TRACE(std::string(name) + " " + (kind.empty() ? "-" : kind[0]));
            auto run_norm = [&](bool lent) {
                EXPECT_EQ(push_argument(name, lent), 0);
                for (const char* other : kind)
                    EXPECT_EQ(push_argument(other), 0) << other;
                const std::vector<CodeWord> words = {
                    static_cast<CodeWord>(kind.size() + 1), 1};
                return run_extension_instruction(ctx, static_cast<uint32_t>(norm), words.data());
            };
            const int32_t data_used = ctx->data_used;
            const int copy_status = run_norm(false);
            const std::vector<std::string> from_copy = take_above(base, true);
            const int status = run_norm(true);
            EXPECT_EQ(status, copy_status);
            const int left = (ctx->descriptor_top - base) / kDescriptorWords;
            for (int depth = 0; depth < left; ++depth)
                EXPECT_NE(value_descriptor(ctx, depth)->kind, kind_bit(ValueKind::reference));
            if (status != 0 && left == static_cast<int>(kind.size()) + 1) {
                EXPECT_TRUE(top_is_copy_of_at(n, left - 1));
            }
            EXPECT_EQ(take_above(base, true), from_copy);
            EXPECT_EQ(ctx->data_used, data_used);
        }
    }
    // The singular values of d were found over a copy: the variable is as it was made.
    ASSERT_EQ(load_variable(ctx, local_index("d")), 0);
    EXPECT_EQ(take_above(base, true), d_before);
}

// kron reads either operand, or both, where it lies: beside a scalar, a small matrix, a complex
// scalar or a large local, the variable first, second or both when it is its own partner, it
// answers for every kind of value what it answers for copies (status, values left, stack use),
// and a failure leaves copies, never the Reference it read.
TEST_F(BorrowedArgumentTest, KronReadsEitherOperandInPlace) {
    ASSERT_EQ(run_text("d = reshape(mod(0:599, 7), 20, 30); d(3, 5) = NaN; d(4, 6) = -Inf;"
                       "z = d + 2i; n = int16(d); t = repmat('ab', 20, 15); b = true(20, 30);"
                       "c = cell(20, 30); e = zeros(0, 30); a.f = 1:600; v = 1:600;"
                       "o = class(struct('v', zeros(1, 600)), 'widget'); r = [1 -1; 2 0];"
                       "q = 3 - 4i;"),
              0)
        << message();
    const int32_t base = ctx->descriptor_top;
    for (const char* name : {"d", "z", "v", "e", "n", "t", "b", "c", "a", "o"}) {
        for (const char* other : {"#2", "#nan", "r", "q", "e", "t", "d", name}) {
            const bool itself = std::strcmp(other, name) == 0;
            for (int lent : {1, 2, 3}) {
                if (lent == 3 && !itself) continue;
                SCOPED_TRACE(std::string(name) + " " + other + " " + std::to_string(lent));
                const char* first = lent == 2 ? other : name;
                const char* second = lent == 2 ? name : other;
                auto run_pair = [&](bool lend) {
                    EXPECT_EQ(push_argument(first, lend && (lent & 1) != 0), 0);
                    EXPECT_EQ(push_argument(second, lend && (lent & 2) != 0), 0);
                    const CodeWord* ip = nullptr;
                    return run_builtin_opcode(ctx, static_cast<uint32_t>(Op::kron), &ip);
                };
                const int32_t data_used = ctx->data_used;
                const int copy_status = run_pair(false);
                const std::vector<std::string> from_copies = take_above(base, true);
                const int status = run_pair(true);
                // An area error keeps what it read lent, for the run again after a re-split.
                for (int depth = 0; !err::is_area_error(status) &&
                                    ctx->descriptor_top - kDescriptorWords * depth > base;
                     ++depth)
                    EXPECT_NE(value_descriptor(ctx, depth)->kind, kind_bit(ValueKind::reference));
                const std::vector<std::string> from_variables = take_above(base, true);
                // Copies that found no room say nothing of the result read in place, which
                // needs less.
                if (!err::is_area_error(copy_status)) {
                    EXPECT_EQ(status, copy_status);
                    EXPECT_EQ(from_variables, from_copies);
                }
                EXPECT_EQ(ctx->data_used, data_used);
            }
        }
    }
}

}  // namespace
}  // namespace mervato
