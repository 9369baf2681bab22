// The short roads of plain calls against the general ones: two engines set up alike, one
// entering through enter_plain_function and the other through enter_function, must hold the
// same words in their stacks and heap afterwards, errors included; calls the short road does
// not take must leave everything as it was. A plain return gives the caller's position, the
// results and the heap's room back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/call_paths.h"
#include "engine/plain_calls.h"
#include "support/frame_fixture.h"

namespace mervato {
namespace {

using testing::describe_stack;
using testing::EngineBlock;
using testing::FunctionShape;
using testing::local_index;
using testing::push_named;
using testing::write_image;

// An argument: a named pair when name is set, else a real row (empty, scalar or longer).
struct Arg {
    std::vector<double> row;
    const char* name = nullptr;
};

void push_arg(EngineContext* ctx, const Arg& a) {
    if (a.name != nullptr) {
        push_named(ctx, a.name, a.row.at(0));
        return;
    }
    double* re = nullptr;
    const auto n = static_cast<int32_t>(a.row.size());
    ASSERT_EQ(push_matrix(ctx, n > 0 ? 1 : 0, n, &re, nullptr), 0);
    if (n > 0) std::memcpy(re, a.row.data(), 8 * a.row.size());
}

int32_t count_args(const std::vector<Arg>& args) {
    int32_t n = 0;
    for (const Arg& a : args)
        n += a.name ? 2 : 1;
    return n;
}

// The words a call can change: the stack tops and the innermost frame, the descriptors, the
// used data and the whole heap (headers, first-free hint and data).
std::vector<uint64_t> snapshot(const EngineContext* ctx) {
    std::vector<uint64_t> words = {static_cast<uint64_t>(ctx->descriptor_top),
                                   static_cast<uint64_t>(ctx->data_used),
                                   static_cast<uint64_t>(ctx->innermost_frame)};
    for (int32_t k = 0; k < ctx->descriptor_top; ++k)
        words.push_back(static_cast<uint32_t>(ctx->descriptor_base[k]));
    words.insert(words.end(), ctx->data_base, ctx->data_base + ctx->data_used);
    const auto* heap = reinterpret_cast<const uint64_t*>(ctx->heap_base);
    words.insert(words.end(), heap, heap + ctx->heap_capacity);
    return words;
}

// The stacks as snapshot holds them, and of the heap only its blocks in use (index, header and
// data): what a call that declined after the heap's search merged free blocks leaves as it was.
std::vector<uint64_t> values_in_use(const EngineContext* ctx) {
    std::vector<uint64_t> words = snapshot(ctx);
    words.resize(words.size() - static_cast<size_t>(ctx->heap_capacity));
    const auto* heap = reinterpret_cast<const uint64_t*>(ctx->heap_base);
    for (int64_t c = 0; c < ctx->heap_capacity;) {
        const int64_t next = c + (ctx->heap_base[c].word & kHeapSizeMask) + 1;
        if ((ctx->heap_base[c].word & kHeapInUse) != 0) {
            words.push_back(static_cast<uint64_t>(c));
            words.insert(words.end(), heap + c, heap + next);
        }
        c = next;
    }
    return words;
}

enum class Setup { plain, stepping_caller, small_heap, short_stack };

// One engine prepared for a case: a heap with free blocks of several sizes between blocks in
// use (so that first fit has choices, and two free neighbours to merge), the image and the
// arguments.
struct Prepared {
    explicit Prepared(const FunctionShape& shape, const std::vector<Arg>& args, Setup setup)
        : block(64 * 1024) {
        ctx = block.create_and_reset();
        int32_t blocks[6] = {};
        const int32_t sizes[6] = {3, 1, 2, 4, 3, 5};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(heap_alloc(ctx, sizes[k], &blocks[k]), 0);
        heap_free(ctx, blocks[1]);
        heap_free(ctx, blocks[2]);
        heap_free(ctx, blocks[4]);
        if (setup == Setup::small_heap) {
            // The free block at the end taken whole: the holes above hold two scalar blocks.
            int64_t last = 0;
            while (last + (ctx->heap_base[last].word & kHeapSizeMask) + 1 < ctx->heap_capacity)
                last += (ctx->heap_base[last].word & kHeapSizeMask) + 1;
            int32_t filler = 0;
            EXPECT_EQ(heap_alloc(ctx, ctx->heap_base[last].word & kHeapSizeMask, &filler), 0);
        }
        if (setup == Setup::stepping_caller) {
            frame_at(ctx, ctx->innermost_frame)->debug_state = kDebugStepInto;
            frame_at(ctx, ctx->innermost_frame)->restricted = 1;
        }
        code = write_image(ctx, shape);
        for (const Arg& a : args)
            push_arg(ctx, a);
        if (setup == Setup::short_stack)
            ctx->descriptor_capacity = ctx->descriptor_top + kFrameHeaderWords +
                                       image_header(code)->locals - 1;
    }
    EngineBlock block;
    EngineContext* ctx = nullptr;
    const CodeWord* code = nullptr;
};

struct EntryCase {
    const char* label;
    FunctionShape shape;
    std::vector<Arg> args;
    int32_t nargout;
    Setup setup;
    bool plain;  // the short road takes the call
    int error;
};

TEST(PlainCalls, EntryBuildsWhatTheGeneralEntryBuilds) {
    const FunctionShape three{{"r"}, {"a", "b", "c"}, {"t"}};
    const FunctionShape seven{{"r"}, {"a", "b", "c", "d", "e", "f", "g"}};
    const FunctionShape eight{{"r"}, {"a", "b", "c", "d", "e", "f", "g", "h"}};
    const std::vector<Arg> scalars = {{{1}}, {{2}}, {{3}}};
    const EntryCase cases[] = {
        {"as many arguments as inputs", three, scalars, 1, Setup::plain, true, 0},
        {"fewer arguments than inputs", three, {{{1}}}, 0, Setup::plain, true, 0},
        {"no arguments", three, {}, 1, Setup::plain, true, 0},
        {"rows and empty values", three, {{{1, 2, 3}}, {{}}, {{4, 5}}}, 1, Setup::plain, true, 0},
        {"an ignored input", {{"r"}, {"~", "b"}}, {{{1}}, {{2}}}, 1, Setup::plain, true, 0},
        {"two inputs bound to one local", {{"r"}, {"a", "a"}}, {{{1}}, {{2}}}, 1, Setup::plain,
         true, err::namedArgReassign},
        {"statement call with an output", three, scalars, kStatementWithOutputs, Setup::plain,
         true, 0},
        {"statement call without outputs", {{}, {"a"}}, {{{1}}}, kStatementWithOutputs,
         Setup::plain, true, 0},
        {"image without names", {{"r"}, {"a"}, {}, kImageNoNames}, {{{1}}}, 1, Setup::plain, true,
         0},
        {"seven arguments", seven, {{{1}}, {{2}}, {{3}}, {{4}}, {{5}}, {{6}}, {{7}}}, 1,
         Setup::plain, true, 0},
        {"caller stepping into calls, restricted", three, scalars, 1, Setup::stepping_caller, true,
         0},
        // The general entry asks the heap's room for them all and answers.
        {"heap full while binding", three, scalars, 1, Setup::small_heap, false,
         err::varOverflow},
        {"eight arguments", eight, {{{1}}, {{2}}, {{3}}, {{4}}, {{5}}, {{6}}, {{7}}, {{8}}}, 1,
         Setup::plain, false, 0},
        {"more arguments than inputs", {{"r"}, {"a"}}, {{{1}}, {{2}}}, 1, Setup::plain, false,
         err::tooManyArgin},
        {"more outputs than declared", three, scalars, 2, Setup::plain, false,
         err::tooManyArgout},
        {"a named pair", three, {{{1}}, {{2}, "c"}}, 1, Setup::plain, false, 0},
        {"varargin", {{"r"}, {"a", "varargin"}, {}, kImageVarargin}, {{{1}}}, 1, Setup::plain,
         false, 0},
        {"varargout", {{"r", "varargout"}, {"a"}, {}, kImageVarargout}, {{{1}}}, 1, Setup::plain,
         false, 0},
        {"no room for the moved arguments", three, scalars, 1, Setup::short_stack, false,
         err::stackOverflow},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.label);
        const int32_t nargin = count_args(c.args);
        const CodePosition saved{1, 40};
        Prepared fast(c.shape, c.args, c.setup);
        Prepared general(c.shape, c.args, c.setup);
        const std::vector<uint64_t> before = snapshot(fast.ctx);
        const std::vector<uint64_t> before_in_use = values_in_use(fast.ctx);
        ASSERT_EQ(before, snapshot(general.ctx));
        int status = -1;
        const bool taken = enter_plain_function(fast.ctx, &saved, fast.code, 3, 0, c.nargout,
                                                nargin, &status);
        EXPECT_EQ(taken, c.plain);
        const int expected = enter_function(general.ctx, &saved, general.code, 3, 0, c.nargout,
                                            nargin, false, false, 0);
        if (!taken) {
            if (c.setup == Setup::small_heap) {
                EXPECT_EQ(values_in_use(fast.ctx), before_in_use);
            } else {
                EXPECT_EQ(snapshot(fast.ctx), before);
            }
            EXPECT_EQ(expected, c.error);
            continue;
        }
        EXPECT_EQ(status, c.error);
        EXPECT_EQ(expected, c.error);
        EXPECT_EQ(snapshot(fast.ctx), snapshot(general.ctx));
    }
}

struct ScalarEntryCase {
    const char* label;
    FunctionShape shape;
    std::vector<Arg> args;  // real scalars
    Setup setup;
    int error;
};

TEST(PlainCalls, EntryWithScalarsNeverStackedBuildsWhatTheStackedEntryBuilds) {
    // A scalar run hands its arguments over in registers: the entry must build the frame, the
    // blocks and the first-free hint that the same entry from the stacks builds, failures
    // included (both drop the arguments where the heap is full).
    const FunctionShape three{{"r"}, {"a", "b", "c"}, {"t"}};
    const std::vector<Arg> scalars = {{{1}}, {{2}}, {{3}}};
    const ScalarEntryCase cases[] = {
        {"as many arguments as inputs", three, scalars, Setup::plain, 0},
        {"fewer arguments than inputs", three, {{{1}}}, Setup::plain, 0},
        {"an ignored input", {{"r"}, {"~", "b"}}, {{{1}}, {{2}}}, Setup::plain, 0},
        {"two inputs bound to one local",
         {{"r"}, {"a", "a"}},
         {{{1}}, {{2}}},
         Setup::plain,
         err::namedArgReassign},
        {"caller stepping into calls, restricted", three, scalars, Setup::stepping_caller, 0},
        {"heap full while binding", three, scalars, Setup::small_heap, err::varOverflow},
    };
    for (const ScalarEntryCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto nargin = static_cast<int32_t>(c.args.size());
        const CodePosition saved{1, 40};
        Prepared given(c.shape, c.args, c.setup);
        Prepared stacked(c.shape, c.args, c.setup);
        // The arguments taken off the stacks, as a run holds them.
        double values[8] = {};
        int32_t extras[8] = {};
        for (int32_t a = 0; a < nargin; ++a) {
            const ValueDescriptor& d = *value_descriptor(given.ctx, nargin - 1 - a);
            extras[a] = d.extra;
            std::memcpy(&values[a], value_data(given.ctx, nargin - 1 - a), sizeof(double));
        }
        given.ctx->descriptor_top -= kDescriptorWords * nargin;
        given.ctx->data_used -= nargin;
        int given_status = -1;
        int stacked_status = -1;
        ASSERT_TRUE((plain::enter_plain<true, true>(
            given.ctx, &saved, given.code, image_code_offset(given.code), plain::kNamesUnknown, 3,
            0, 1, nargin, {values, extras}, &given_status)));
        ASSERT_TRUE((plain::enter_plain<false, false>(
            stacked.ctx, &saved, stacked.code, image_code_offset(stacked.code),
            plain::kNamesUnknown, 3, 0, 1, nargin, {}, &stacked_status)));
        EXPECT_EQ(given_status, c.error);
        EXPECT_EQ(stacked_status, c.error);
        EXPECT_EQ(snapshot(given.ctx), snapshot(stacked.ctx));
    }
}

TEST(PlainCalls, EntryThenReturnGivesTheHeapBack) {
    // Entered plainly, the outputs stored, then returned: output 0 on top, the caller's
    // position back, and every block of the frame free again.
    const FunctionShape shape{{"x", "y", "z"}, {"a", "b"}, {"t"}};
    Prepared p(shape, {{{1, 2}}, {{3}}}, Setup::plain);
    EngineContext* ctx = p.ctx;
    const int32_t heap_before = heap_used_units(ctx);
    const int32_t caller = ctx->innermost_frame;
    const int32_t F = ctx->descriptor_top - 2 * kDescriptorWords;
    const int32_t data_start = ctx->data_used - 3;
    const CodePosition saved{1, 40};
    int status = -1;
    ASSERT_TRUE(enter_plain_function(ctx, &saved, p.code, 0, 0, 2, 2, &status));
    ASSERT_EQ(status, err::ok);
    ctx->code_kind = 1;
    ctx->code_offset = 400;
    for (const char* name : {"a", "b"}) {
        ASSERT_EQ(load_variable(ctx, local_index(shape, name)), 0);
        ASSERT_EQ(store_variable(ctx, local_index(shape, name[0] == 'a' ? "x" : "y")), 0);
    }
    ASSERT_EQ(push_real(ctx, 9), 0);
    ASSERT_EQ(store_variable(ctx, local_index(shape, "t")), 0);
    ASSERT_TRUE(return_plain(ctx));
    EXPECT_EQ(ctx->code_kind, 1);
    EXPECT_EQ(ctx->code_offset, 40);
    EXPECT_EQ(ctx->innermost_frame, caller);
    EXPECT_EQ(ctx->descriptor_top, F + 2 * kDescriptorWords);
    EXPECT_EQ(ctx->data_used, data_start + 3);
    EXPECT_EQ(describe_stack(ctx, 0), "[1 2]");
    EXPECT_EQ(describe_stack(ctx, 1), "3");
    EXPECT_EQ(*reinterpret_cast<const double*>(value_data(ctx, 1)), 3.0);  // bit for bit
    EXPECT_EQ(heap_used_units(ctx), heap_before);
}

TEST(PlainCalls, ReturnsTheShortRoadLeavesAlone) {
    // Each frame needs the general return's work; the short road must change nothing.
    const FunctionShape shape{{"x", "y"}, {"a"}};
    struct Case {
        const char* label;
        int32_t nargout;
        bool define_y;
        bool value_above;
        int32_t resume;
    };
    const Case cases[] = {
        {"an output asked for is undefined", 2, false, false, 0},
        {"a value lies above the slots", 1, true, true, 0},
        {"the frame resumes an extension row", 1, true, false, 1},
        {"a statement call", kStatementWithOutputs, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Prepared p(shape, {{{1}}}, Setup::plain);
        EngineContext* ctx = p.ctx;
        ASSERT_EQ(enter_function(ctx, nullptr, p.code, 0, 0, c.nargout, 1, false, false,
                                 c.resume),
                  0);
        ASSERT_EQ(push_real(ctx, 5), 0);
        ASSERT_EQ(store_variable(ctx, local_index(shape, "x")), 0);
        if (c.define_y) {
            ASSERT_EQ(push_real(ctx, 6), 0);
            ASSERT_EQ(store_variable(ctx, local_index(shape, "y")), 0);
        }
        if (c.value_above) {
            ASSERT_EQ(push_real(ctx, 7), 0);
        }
        const std::vector<uint64_t> before = snapshot(ctx);
        EXPECT_FALSE(return_plain(ctx));
        EXPECT_EQ(snapshot(ctx), before);
    }
}

}  // namespace
}  // namespace mervato
