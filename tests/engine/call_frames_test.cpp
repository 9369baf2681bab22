// Call frames over hand-built CodeImages: binding of positional, named and varargin arguments,
// function values, image checks, the header words of a new frame, both returns with their
// outputs, varargout and re-entry of a resuming extension row, and the nargin/nargout counts.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/frame_fixture.h"

namespace mervato {
namespace {

using testing::describe_local;
using testing::describe_stack;
using testing::EngineBlock;
using testing::FrameTest;
using testing::FunctionShape;
using testing::local_index;
using testing::pending_message;
using testing::push_inline_function;
using testing::push_named;
using testing::push_row_list;
using testing::write_code;
using testing::write_image;

// One argument of a table row. A positional argument puts one value on the stack, a named one puts
// two, the name and the value, and nargs_of counts them that way.
struct Arg {
    const char* name;  // null: positional
    double value;
};

// Pushes in list order, so the last argument ends on top of the stack. A failed ASSERT returns
// from this helper alone; the calling test goes on.
void push_args(EngineContext* ctx, const std::vector<Arg>& args) {
    for (const Arg& a : args) {
        if (a.name)
            push_named(ctx, a.name, a.value);
        else
            ASSERT_EQ(push_real(ctx, a.value), 0);
    }
}

// The number of stack values that enter_function expects as its argument count. For {1, 2, 3, opt
// = 4} it gives 3 + 2 = 5, while the frame's nargin for the same call is 3.
int32_t nargs_of(const std::vector<Arg>& args) {
    int32_t n = 0;
    for (const Arg& a : args)
        n += a.name ? 2 : 1;
    return n;
}

// One call and what it must leave behind. Where error is not 0 no frame exists, so locals and
// nargin are not looked at and the rows leave them empty and 0. Elsewhere nargin counts positional
// arguments: {1, x = 2} gives 1.
struct BindingCase {
    const char* label;
    std::vector<std::string> inputs;
    CodeWord flags;
    std::vector<std::string> outputs;
    std::vector<Arg> args;
    int32_t nargout;
    int error;
    std::vector<std::pair<std::string, std::string>> locals;
    int32_t nargin;
};

// Runs each row through enter_function and compares the frame or, after an error, the stack and
// heap with the figures taken before the arguments were pushed. Rows with varargin show that a
// named argument fills its own input and is left out of the collected list.
TEST(CallFrames, BindingTable) {
    const BindingCase cases[] = {
        {"varargin, one argument",
         {"a", "varargin"},
         kImageVarargin,
         {},
         {{nullptr, 1}},
         0,
         0,
         {{"a", "1"}, {"varargin", "{}"}},
         1},
        {"varargin, three arguments",
         {"a", "varargin"},
         kImageVarargin,
         {},
         {{nullptr, 1}, {nullptr, 2}, {nullptr, 3}},
         0,
         0,
         {{"a", "1"}, {"varargin", "{2, 3}"}},
         3},
        {"varargin, no argument",
         {"a", "varargin"},
         kImageVarargin,
         {},
         {},
         0,
         0,
         {{"a", "undef"}, {"varargin", "{}"}},
         0},
        {"named", {"a", "x"}, 0, {}, {{nullptr, 1}, {"x", 2}}, 0, 0, {{"a", "1"}, {"x", "2"}}, 1},
        {"named and varargin",
         {"a", "opt", "varargin"},
         kImageVarargin,
         {},
         {{nullptr, 1}, {nullptr, 2}, {nullptr, 3}, {"opt", 4}},
         0,
         0,
         {{"a", "1"}, {"opt", "4"}, {"varargin", "{2, 3}"}},
         3},
        {"named, nothing for varargin",
         {"a", "b", "varargin"},
         kImageVarargin,
         {},
         {{nullptr, 1}, {"b", 2}},
         0,
         0,
         {{"a", "1"}, {"b", "2"}, {"varargin", "{}"}},
         1},
        {"ignored input", {"~", "b"}, 0, {}, {{nullptr, 1}, {nullptr, 2}}, 0, 0, {{"b", "2"}}, 2},
        {"named twice",
         {"a", "x"},
         0,
         {},
         {{nullptr, 1}, {"a", 2}},
         0,
         err::namedArgReassign,
         {},
         0},
        {"unknown name", {"a", "x"}, 0, {}, {{"y", 1}}, 0, err::unknownNamedArg, {}, 0},
        {"no name table",
         {"a", "x"},
         kImageNoNames,
         {},
         {{"x", 1}},
         0,
         err::unknownNamedArg,
         {},
         0},
        {"too many inputs",
         {"a"},
         0,
         {},
         {{nullptr, 1}, {nullptr, 2}},
         0,
         err::tooManyArgin,
         {},
         0},
        {"too many outputs", {"a"}, 0, {"y"}, {{nullptr, 1}}, 2, err::tooManyArgout, {}, 0},
    };
    for (const BindingCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new block for each row, so that a failed call cannot shift the figures of the row
        // after it.
        EngineBlock block(64 * 1024);
        EngineContext* ctx = block.create_and_reset();
        const FunctionShape shape{c.outputs, c.inputs, {}, c.flags};
        const CodeWord* code = write_image(ctx, shape);
        // Taken once the image is written but before the arguments go on the stack, so a later
        // difference comes from the arguments and the call alone.
        const int32_t heap_before = heap_used_units(ctx);
        const int32_t top_before = ctx->descriptor_top;
        const int32_t used_before = ctx->data_used;
        push_args(ctx, c.args);

        const int e =
            enter_function(ctx, nullptr, code, 0, 0, c.nargout, nargs_of(c.args), false, false, 0);
        ASSERT_EQ(e, c.error);
        if (e != 0) {
            // A failed entry may leave neither a linked frame nor a heap block of an input it had
            // already bound.
            EXPECT_EQ(ctx->innermost_frame, 0);
            EXPECT_EQ(heap_used_units(ctx), heap_before);
            // A count error leaves the arguments; a binding error has taken some and the stack
            // ends where the frame would have been.
            const bool binding = e == err::namedArgReassign || e == err::unknownNamedArg;
            EXPECT_EQ(ctx->descriptor_top,
                      top_before + (binding ? 0 : kDescriptorWords * nargs_of(c.args)));
            // Each value pushed here takes one data unit. "too many inputs" therefore keeps its 2
            // units, while "named twice" has pushed three values and must still end at
            // used_before.
            EXPECT_EQ(ctx->data_used, used_before + (binding ? 0 : nargs_of(c.args)));
            continue;
        }
        const int32_t F = ctx->innermost_frame;
        // The frame is built over its arguments: its header begins where the first argument's
        // descriptor was, or at the old top when there is none.
        EXPECT_EQ(F, top_before);
        EXPECT_EQ(frame_at(ctx, F)->nargin, c.nargin);
        for (const auto& [name, value] : c.locals)
            EXPECT_EQ(describe_local(ctx, F, local_index(shape, name)), value) << name;
        // Bound values live in heap blocks, and the frame holds one slot word for each local. No
        // descriptor or data unit of an argument remains, which is why data_used is back at its
        // old figure.
        EXPECT_EQ(ctx->descriptor_top, F + kFrameHeaderWords + frame_at(ctx, F)->nlocals);
        EXPECT_EQ(ctx->data_used, used_before);
    }
}

TEST_F(FrameTest, BindingErrorFreesWhatWasBound) {
    // The heap keeps room for one scalar block (3 units): b binds (the last argument first),
    // then a fails with varOverflow and b's block goes again.
    const FunctionShape shape{{}, {"a", "b"}};
    const CodeWord* code = write_image(ctx, shape);
    int32_t filler = 0;
    // heap_alloc adds one header unit, so this block takes capacity - 4 and leaves 4 units at
    // most: the 3 of a scalar's block and its header. The second scalar then finds nothing.
    ASSERT_EQ(heap_alloc(ctx, ctx->heap_capacity - 5, &filler), 0);
    const int32_t heap_before = heap_used_units(ctx);
    const int32_t top = ctx->descriptor_top;
    const int32_t used = ctx->data_used;
    ASSERT_EQ(push_real(ctx, 1), 0);
    ASSERT_EQ(push_real(ctx, 2), 0);
    EXPECT_EQ(enter_function(ctx, nullptr, code, 0, 0, 0, 2, false, false, 0), err::varOverflow);
    EXPECT_EQ(heap_used_units(ctx), heap_before);
    EXPECT_EQ(ctx->innermost_frame, 0);
    // The top from before the arguments is the one a caller would unwind to. Unwinding must
    // succeed although the failed call never linked its frame.
    EXPECT_EQ(unwind_frames(ctx, top), 0);
    EXPECT_EQ(ctx->descriptor_top, top);
    EXPECT_EQ(ctx->data_used, used);
}

// A call through a function value on the stack. The value bound in it fills the first input, the
// pushed argument the next one, and the code pointer is null because the image lies inside the
// value itself.
TEST_F(FrameTest, FunctionValueWithBoundValue) {
    const FunctionShape shape{{"r"}, {"p", "x"}};
    const double bound = 10;
    push_inline_function(ctx, testing::image_words(shape), &bound);
    // The byte offset of the function value's data in the DataStack, whose units are 8 bytes. It
    // has to be read before the 5 is pushed, while the function value is still the top one.
    const int32_t value_bytes = 8 * value_data_index(ctx, 0);
    ASSERT_EQ(push_real(ctx, 5), 0);
    // The function value lies below its argument, so the frame begins at the function value's
    // descriptor, two descriptors under the top.
    const int32_t F = ctx->descriptor_top - 2 * kDescriptorWords;
    ASSERT_EQ(enter_function(ctx, nullptr, nullptr, 3, 0, 1, 1, true, false, 0), 0);
    ASSERT_EQ(ctx->innermost_frame, F);
    const CallFrame* f = frame_at(ctx, F);
    EXPECT_EQ(describe_local(ctx, F, local_index(shape, "p")), "10");
    EXPECT_EQ(describe_local(ctx, F, local_index(shape, "x")), "5");
    // The bound value counts as an argument: one bound and one passed give 2, although the call
    // was made with 1.
    EXPECT_EQ(f->nargin, 2);
    EXPECT_EQ(f->from_value, 1);
    EXPECT_EQ(f->function_id, -2);
    // The names lie in the function value on the DataStack: 2 bytes of length, then the image.
    EXPECT_EQ(f->name_table, -(value_bytes + 2 + 2 * (kImageHeaderWords + 2)));
    // A negative name_table is a byte offset into the DataStack, a positive one a word index into
    // the CodeArea. The names follow the input words, here two of 2 bytes each. Since the frame
    // reads them from there, the function value has to stay on the stack while the frame runs.
    EXPECT_STREQ(find_local_name(ctx, local_index(shape, "x")), "x");
    // The function value stays as the one value above the frame.
    EXPECT_EQ(ctx->descriptor_top, F + kFrameHeaderWords + 3 + kDescriptorWords);
    EXPECT_EQ(frame_nargs(ctx), 1);
}

// An image flagged kImageDefine has no inputs and gives exactly one value. An argument, a second
// output or an output count of 0 is refused, while a statement call with -1 is accepted.
TEST(CallFrames, ConstantDefinitions) {
    struct Case {
        const char* label;
        bool from_value;
        int32_t nargs;
        int32_t nargout;
        int error;
    };
    const Case cases[] = {
        {"value with an argument", true, 1, 1, err::tooManyArgin},
        {"value, two outputs", true, 0, 2, err::tooManyArgout},
        {"value, no output asked", true, 0, 0, err::tooManyArgout},
        {"value, statement", true, 0, -1, 0},
        {"code with an argument", false, 1, 1, err::tooManyArgin},
        {"code, two outputs", false, 0, 2, err::tooManyArgout},
        {"code, statement", false, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EngineBlock block(64 * 1024);
        EngineContext* ctx = block.create_and_reset();
        const std::vector<CodeWord> image = {
            kImageDefine, 0, 0, 0, 1, static_cast<CodeWord>(Opcode::return_block)};
        const CodeWord* code = nullptr;
        // With a function value the image travels on the stack and code stays null; otherwise the
        // image goes to the CodeArea and code points to it.
        if (c.from_value)
            push_inline_function(ctx, image);
        else
            code = write_code(ctx, image);
        for (int32_t k = 0; k < c.nargs; ++k)
            ASSERT_EQ(push_real(ctx, 1), 0);
        ASSERT_EQ(
            enter_function(ctx, nullptr, code, 0, 0, c.nargout, c.nargs, c.from_value, false, 0),
            c.error);
        if (c.error) continue;
        const int32_t F = ctx->innermost_frame;
        EXPECT_EQ(frame_at(ctx, F)->nlocals, 0);
        // The -1 of the statement call is stored as 1 here, unlike in a function with declared
        // outputs, whose frame keeps -1. return_simple then has one value to carry back.
        EXPECT_EQ(frame_at(ctx, F)->nargout, 1);
        // The code computes its value and returns it with opcode 335.
        ASSERT_EQ(push_real(ctx, 7), 0);
        ASSERT_EQ(return_simple(ctx), 0);
        EXPECT_EQ(ctx->innermost_frame, 0);
        // The result takes the place where the frame began, so the frame, and the function value
        // if there was one, are gone from the stack.
        EXPECT_EQ(ctx->descriptor_top, F + kDescriptorWords);
        EXPECT_EQ(describe_stack(ctx, 0), "7");
    }
}

// The counts and input words of an image decide how many slots are made and which one an argument
// goes to, so they are checked first. An entry refused with err::init must leave stack, heap and
// innermost_frame as they were.
TEST(CallFrames, UnsoundImagesGiveInitBeforeBinding) {
    const std::vector<std::vector<CodeWord>> images = {
        {0, 1, 1, 0, 1, 1, 0},         // the input names local 1 of 1
        {0, 2, 1, 0, 1, -2, 0},        // an input word below -1
        {0, -1, 0, 0, 1, 0},           // negative local count
        {0, 1, -1, 0, 1, 0},           // negative input count
        {0, 1, 0, -1, 1, 0},           // negative output count
        {0, 1, 0, 2, 1, 0, 0},         // outputs beyond the locals
        {kImageVarargin, 1, 0, 0, 1},  // varargin without an input
    };
    for (const auto& image : images) {
        SCOPED_TRACE(::testing::PrintToString(image));
        EngineBlock block(64 * 1024);
        EngineContext* ctx = block.create_and_reset();
        const CodeWord* code = write_code(ctx, image);
        ASSERT_EQ(push_real(ctx, 1), 0);
        const int32_t top = ctx->descriptor_top;
        const int32_t heap = heap_used_units(ctx);
        EXPECT_EQ(enter_function(ctx, nullptr, code, 0, 0, 0, 1, false, false, 0), err::init);
        EXPECT_EQ(ctx->descriptor_top, top);
        EXPECT_EQ(heap_used_units(ctx), heap);
        EXPECT_EQ(ctx->innermost_frame, 0);

        // The same image in a function value with a bound value: nothing is pushed either.
        const double bound = 1;
        // The refused call above left its argument on the stack, so this value lands on top of it.
        // That does no harm, as value_top is taken afterwards.
        push_inline_function(ctx, image, &bound);
        ASSERT_EQ(push_real(ctx, 1), 0);
        const int32_t value_top = ctx->descriptor_top;
        EXPECT_EQ(enter_function(ctx, nullptr, nullptr, 0, 0, 0, 1, true, false, 0), err::init);
        EXPECT_EQ(ctx->descriptor_top, value_top);
    }
}

// With the flag before the last argument set, the list on top of the stack supplies the locals:
// each named field becomes a variable, and the frame begins at the list's own descriptor.
TEST_F(FrameTest, LocalsFromList) {
    push_row_list(ctx, {{1}, {1, 2}}, {"a", "b"}, list_kind_word(ListKind::structure));
    const int32_t F = ctx->descriptor_top - kDescriptorWords;
    // The data top as it will be once the list has left the DataStack and its fields lie in the
    // heap.
    const int32_t used = ctx->data_used - value_descriptor(ctx, 0)->size;
    ASSERT_EQ(enter_function(ctx, nullptr, nullptr, 0, 0, 0, 0, false, true, 0), 0);
    ASSERT_EQ(ctx->innermost_frame, F);
    const CallFrame* f = frame_at(ctx, F);
    EXPECT_EQ(f->nlocals, 2);
    EXPECT_EQ(f->name_capacity, 2);
    // There is no image to hold the names, so name_table is 0 and the frame keeps them itself,
    // with name_capacity as the number of locals it has room for.
    EXPECT_EQ(f->name_table, 0);
    EXPECT_STREQ(find_local_name(ctx, 0), "a");
    EXPECT_STREQ(find_local_name(ctx, 1), "b");
    EXPECT_EQ(describe_local(ctx, F, 0), "1");
    EXPECT_EQ(describe_local(ctx, F, 1), "[1 2]");
    // Nine words for each local instead of the one of a compiled function: the slot and eight
    // words more. Two locals take 18.
    EXPECT_EQ(ctx->descriptor_top, F + kFrameHeaderWords + 2 * 9);
    EXPECT_EQ(ctx->data_used, used);
    EXPECT_EQ(frame_nargs(ctx), 0);

    ASSERT_EQ(push_real(ctx, 1), 0);
    push_row_list(ctx, {{1}}, {"a"}, list_kind_word(ListKind::structure));
    // A list and arguments exclude each other: the same kind of call with an argument count of 1
    // is refused.
    EXPECT_EQ(enter_function(ctx, nullptr, nullptr, 0, 0, 0, 1, false, true, 0), err::illegal);
}

// Checks the header words one by one for a call from code and then for a native call. The
// arguments 5, -40 and the final 1 reappear as library, class_id and resume, so a mix-up in the
// argument order would show here.
TEST_F(FrameTest, HeaderWordsAfterEntry) {
    // A native call of A, which is restricted; A calls B from VRK code.
    const FunctionShape a_shape{{}, {}, {"t"}};
    const CodeWord* a_code = write_image(ctx, a_shape);
    ASSERT_EQ(enter_function(ctx, nullptr, a_code, 4, 0, 0, 0, false, false, 0), 0);
    const int32_t A = ctx->innermost_frame;
    set_frame_restricted(ctx);

    const FunctionShape b_shape{{"y"}, {"u"}};
    const CodeWord* b_code = write_image(ctx, b_shape);
    ASSERT_EQ(push_real(ctx, 1), 0);
    const CodePosition saved{1, 100};
    ASSERT_EQ(enter_function(ctx, &saved, b_code, 5, -40, 1, 1, false, false, 1), 0);
    const int32_t B = ctx->innermost_frame;
    const CallFrame* f = frame_at(ctx, B);
    EXPECT_EQ(f->caller_kind, 1);
    EXPECT_EQ(f->caller_offset, 100);
    // The link is a distance in descriptor words, not an index: the caller's frame is found by
    // subtracting it from this frame's own position.
    EXPECT_EQ(f->link, B - A);
    EXPECT_EQ(f->catch_kind, 0);
    EXPECT_EQ(f->catch_keep, 0);
    EXPECT_EQ(f->from_value, 0);
    EXPECT_EQ(f->stop_kind, 0);
    EXPECT_EQ(f->library, 5);
    EXPECT_EQ(f->class_id, -40);
    EXPECT_EQ(f->nlocals, 2);
    EXPECT_EQ(f->nargout, 1);
    EXPECT_EQ(f->nreturn, 1);
    EXPECT_EQ(f->name_capacity, 0);
    EXPECT_EQ(f->resume, 1);
    // Inherited from A, because a code position was given with the call. The native call below
    // starts from a restricted frame as well and yet gets 0.
    EXPECT_EQ(f->restricted, 1);
    EXPECT_EQ(f->line, -1);
    EXPECT_EQ(f->function_id, -1);
    EXPECT_EQ(f->debug_state, 0);
    // b has one input, so its names start one word after the image header, counted in code words
    // from code_base.
    EXPECT_EQ(f->name_table,
              (b_code - reinterpret_cast<const CodeWord*>(ctx->code_base)) + kImageHeaderWords + 1);
    EXPECT_EQ(ctx->descriptor_top, B + kFrameHeaderWords + 2);

    // From native code: no position, nothing inherited.
    ASSERT_EQ(push_real(ctx, 1), 0);
    ASSERT_EQ(enter_function(ctx, nullptr, b_code, 5, 0, 1, 1, false, false, 0), 0);
    const CallFrame* g = frame_at(ctx, ctx->innermost_frame);
    EXPECT_EQ(g->caller_kind, 0);
    EXPECT_EQ(g->caller_offset, 0);
    EXPECT_EQ(g->restricted, 0);
}

TEST(CallFrames, DebugStateAtEntry) {
    struct Case {
        const char* label;
        int32_t caller_state;
        std::vector<int32_t> breakpoints;  // {function, line} pairs
        int32_t expected;
    };
    const Case cases[] = {
        {"caller steps into", 3, {}, 2},
        {"caller only stops", 2, {}, 0},
        {"breakpoint at entry", 0, {9, 4, 7, 0}, 2},
        {"breakpoint on a line", 0, {7, 5}, 0},
        {"breakpoint of another function", 0, {8, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EngineBlock block(64 * 1024);
        EngineContext* ctx = block.create_and_reset();
        // The base frame acts as the caller here. Its state is taken into account even though the
        // call comes without a code position.
        frame_at(ctx, 0)->debug_state = c.caller_state;
        if (!c.breakpoints.empty()) {
            int32_t list = 0;
            // Eight units are 64 bytes, and the longest list here has two pairs of 4-byte
            // integers, 16 bytes. The context keeps the block's index, not a pointer.
            ASSERT_EQ(heap_alloc(ctx, 8, &list), 0);
            std::memcpy(heap_data(ctx, list), c.breakpoints.data(), 4 * c.breakpoints.size());
            ctx->breakpoint_list = list;
            ctx->breakpoint_count = static_cast<int32_t>(c.breakpoints.size() / 2);
        }
        FunctionShape shape{{}, {}, {"t"}};
        // The line marker at the start of the code carries 7, the number the breakpoint pairs are
        // compared with. That is why {7, 0} stops at entry and {8, 0} does not.
        shape.code = {static_cast<CodeWord>(Opcode::line_marker), 7, 3,
                      static_cast<CodeWord>(Opcode::return_function)};
        const CodeWord* code = write_image(ctx, shape);
        ASSERT_EQ(enter_function(ctx, nullptr, code, 0, 0, 0, 0, false, false, 0), 0);
        EXPECT_EQ(frame_at(ctx, ctx->innermost_frame)->debug_state, c.expected);
    }
}

// Entry first moves the arguments above the new frame and binds them from there, so it needs more
// room than the finished frame, which ends at top + 29.
TEST_F(FrameTest, ArgumentsThatWouldPassTheEndGiveStackOverflow) {
    const FunctionShape shape{{}, {"a"}, {"b", "c", "d", "e", "f", "g", "h", "i", "j"}};
    const CodeWord* code = write_image(ctx, shape);
    ASSERT_EQ(push_real(ctx, 1), 0);
    const int32_t top = ctx->descriptor_top;
    // The argument moves to F + 22 + 10 = top + 29 and needs 3 words.
    ctx->descriptor_capacity = top + 31;
    // One word short of top + 32. The check must come before anything is moved, since the same
    // argument is used again for the second call.
    EXPECT_EQ(enter_function(ctx, nullptr, code, 0, 0, 0, 1, false, false, 0), err::stackOverflow);
    EXPECT_EQ(ctx->descriptor_top, top);
    EXPECT_EQ(ctx->innermost_frame, 0);
    ctx->descriptor_capacity = top + 32;
    EXPECT_EQ(enter_function(ctx, nullptr, code, 0, 0, 0, 1, false, false, 0), 0);
}

// ---------------------------------------------------------------------------------------------
// Returning.

// Enters f (outputs, no inputs) with nargout and stores the given values into its locals.
int32_t enter_with_locals(EngineContext* ctx, const FunctionShape& shape, int32_t nargout,
                          const std::vector<std::pair<std::string, double>>& values,
                          const CodePosition* saved = nullptr, int32_t resume = 0) {
    // Locals not named in values stay undefined, which the tests of unset outputs rely on. The
    // image is written anew for each call.
    const CodeWord* code = write_image(ctx, shape);
    // EXPECT and not ASSERT, since ASSERT can return only from a void function. After a failed
    // entry the index returned is therefore that of the older frame.
    EXPECT_EQ(enter_function(ctx, saved, code, 0, 0, nargout, 0, false, false, resume), 0);
    for (const auto& [name, value] : values) {
        EXPECT_EQ(push_real(ctx, value), 0);
        EXPECT_EQ(store_variable(ctx, local_index(shape, name)), 0);
    }
    return ctx->innermost_frame;
}

// An output count of -1 marks a statement call. An unset output is then no error and gives
// NoValue, whereas a call that asks for one output fails with the variable's name in the message.
TEST_F(FrameTest, StatementCalls) {
    const FunctionShape with_output{{"y"}, {}};
    const int32_t F = enter_with_locals(ctx, with_output, -1, {});
    EXPECT_EQ(frame_at(ctx, F)->nargout, -1);
    ASSERT_EQ(return_from_function(ctx), 0);
    EXPECT_EQ(ctx->innermost_frame, 0);
    EXPECT_EQ(ctx->descriptor_top, F + kDescriptorWords);
    EXPECT_EQ(describe_stack(ctx, 0), "NoValue");

    enter_with_locals(ctx, with_output, 1, {});
    EXPECT_EQ(return_from_function(ctx), err::undefVar);
    EXPECT_EQ(pending_message(ctx), "Undefined variable 'y'");

    const FunctionShape without_outputs{{}, {}, {"t"}};
    // Read afresh, because the failed return above need not have put the stack back to F. With no
    // arguments the next frame begins exactly here.
    const int32_t G = ctx->descriptor_top;
    enter_with_locals(ctx, without_outputs, -1, {{"t", 3}});
    // A function without outputs turns the statement's -1 into -2, so that its return knows there
    // is no output variable to look for.
    EXPECT_EQ(frame_at(ctx, G)->nargout, -2);
    ASSERT_EQ(return_from_function(ctx), 0);
    EXPECT_EQ(ctx->descriptor_top, G + kDescriptorWords);
    EXPECT_EQ(describe_stack(ctx, 0), "NoValue");

    // A statement call whose output is set returns it.
    enter_with_locals(ctx, with_output, -1, {{"y", 4}});
    ASSERT_EQ(return_from_function(ctx), 0);
    EXPECT_EQ(describe_stack(ctx, 0), "4");
}

TEST_F(FrameTest, SeveralOutputsAndVarargout) {
    const int32_t heap_before = heap_used_units(ctx);
    const FunctionShape two{{"a", "b"}, {}};
    const int32_t F = enter_with_locals(ctx, two, 2, {{"a", 1}, {"b", 2}});
    ASSERT_EQ(return_from_function(ctx), 0);
    EXPECT_EQ(ctx->descriptor_top, F + 2 * kDescriptorWords);
    // The first output ends on top of the stack, the second below it.
    EXPECT_EQ(describe_stack(ctx, 0), "1");
    EXPECT_EQ(describe_stack(ctx, 1), "2");
    EXPECT_EQ(heap_used_units(ctx), heap_before);

    struct Case {
        int32_t nargout;
        int error;
        std::vector<std::string> results;  // top first
    };
    // y takes the first place and varargout fills the others from its elements in order. An output
    // count of 3 uses 10 and 20; a count of 5 would need four elements where the list has three.
    const Case cases[] = {
        {3, 0, {"5", "10", "20"}},
        {4, 0, {"5", "10", "20", "30"}},
        {1, 0, {"5"}},
        {-1, 0, {"5"}},
        {5, err::notEnoughVarargoutEl, {}},
    };
    const FunctionShape shape{{"y", "varargout"}, {}, {}, kImageVarargout};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nargout);
        EngineBlock other(64 * 1024);
        EngineContext* cx = other.create_and_reset();
        const int32_t heap = heap_used_units(cx);
        const int32_t G = enter_with_locals(cx, shape, c.nargout, {{"y", 5}});
        push_row_list(cx, {{10}, {20}, {30}});
        // Outputs come first among the locals, so y is slot 0 and varargout is slot 1.
        ASSERT_EQ(store_variable(cx, 1), 0);
        ASSERT_EQ(return_from_function(cx), c.error);
        if (c.error) continue;
        EXPECT_EQ(cx->descriptor_top,
                  G + kDescriptorWords * static_cast<int32_t>(c.results.size()));
        for (size_t k = 0; k < c.results.size(); ++k)
            EXPECT_EQ(describe_stack(cx, static_cast<int>(k)), c.results[k]);
        // The frame's variables, the list among them, must be given back: the results lie on the
        // DataStack alone.
        EXPECT_EQ(heap_used_units(cx), heap);
    }

    // varargout must be a list; a statement call of a function with only varargout returns
    // its first element.
    {
        EngineBlock other(64 * 1024);
        EngineContext* cx = other.create_and_reset();
        // With two outputs asked, one has to come from varargout, which holds a number here.
        enter_with_locals(cx, shape, 2, {{"y", 5}, {"varargout", 5}});
        EXPECT_EQ(return_from_function(cx), err::varargoutNotList);
    }
    {
        EngineBlock other(64 * 1024);
        EngineContext* cx = other.create_and_reset();
        const FunctionShape only{{"varargout"}, {}, {}, kImageVarargout};
        // An output count of -1 and no ordinary output: the one result has to be taken from the
        // list.
        const int32_t G = enter_with_locals(cx, only, -1, {});
        push_row_list(cx, {{10}, {20}});
        ASSERT_EQ(store_variable(cx, 0), 0);
        ASSERT_EQ(return_from_function(cx), 0);
        EXPECT_EQ(cx->descriptor_top, G + kDescriptorWords);
        EXPECT_EQ(describe_stack(cx, 0), "10");
    }
}

TEST_F(FrameTest, ReturnKeepsTheHeapAndDropsValuesAboveTheFrame) {
    const int32_t heap_before = heap_used_units(ctx);
    const int32_t used_before = ctx->data_used;
    const FunctionShape shape{{"y"}, {"a", "b"}, {"t"}};
    const CodeWord* code = write_image(ctx, shape);
    ASSERT_EQ(push_real(ctx, 1), 0);
    ASSERT_EQ(push_real(ctx, 2), 0);
    ASSERT_EQ(enter_function(ctx, nullptr, code, 0, 0, 1, 2, false, false, 0), 0);
    const int32_t F = ctx->innermost_frame;
    ASSERT_EQ(push_real(ctx, 9), 0);
    ASSERT_EQ(store_variable(ctx, local_index(shape, "y")), 0);
    ASSERT_EQ(push_real(ctx, 8), 0);  // a value left above the frame
    ASSERT_EQ(return_from_function(ctx), 0);
    EXPECT_EQ(heap_used_units(ctx), heap_before);
    EXPECT_EQ(ctx->descriptor_top, F + kDescriptorWords);
    // One unit for the result 9. The 8 above the frame and the two arguments no longer take any
    // room.
    EXPECT_EQ(ctx->data_used, used_before + 1);
    EXPECT_EQ(describe_stack(ctx, 0), "9");
}

TEST(CallFrames, ReturnWithoutFrameOnlyStops) {
    EngineBlock block(64 * 1024);
    // create() without the reset that the other tests make, so there is no frame to return from.
    EngineContext* ctx = block.create();
    ctx->code_kind = 1;
    const int32_t top = ctx->descriptor_top;
    EXPECT_EQ(return_from_function(ctx), 0);
    // Setting code_kind to 0 is what ends the run; the second return, return_simple, must do the
    // same.
    EXPECT_EQ(ctx->code_kind, 0);
    EXPECT_EQ(ctx->descriptor_top, top);
    ctx->code_kind = 1;
    EXPECT_EQ(return_simple(ctx), 0);
    EXPECT_EQ(ctx->code_kind, 0);
}

// A return that lacks room must find this out before it takes the frame apart. The frame stays
// innermost with its variables intact, so the same return succeeds once the capacity is back.
TEST_F(FrameTest, ReturnWithoutRoomForResults) {
    const FunctionShape two{{"a", "b"}, {}};
    const int32_t F = enter_with_locals(ctx, two, 2, {{"a", 1}, {"b", 2}});
    const int32_t capacity = ctx->descriptor_capacity;
    // This limit is even below the current top, which is F plus the header and two slots. The room
    // is thus reckoned from F, where the results will go.
    ctx->descriptor_capacity = F + 13;  // 7 words per result: 14 needed
    EXPECT_EQ(return_from_function(ctx), err::stackOverflow);
    EXPECT_EQ(ctx->innermost_frame, F);
    ctx->descriptor_capacity = capacity;

    const int32_t data_capacity = ctx->data_capacity;
    // One unit is free for two scalars. The descriptors have their full room again, so the data
    // check alone can fail.
    ctx->data_capacity = ctx->data_used + 1;  // two scalars need 2 units
    EXPECT_EQ(return_from_function(ctx), err::dataOverflow4);
    EXPECT_EQ(ctx->innermost_frame, F);
    ctx->data_capacity = data_capacity;
    ASSERT_EQ(return_from_function(ctx), 0);
    EXPECT_EQ(describe_stack(ctx, 0), "1");
}

// ---------------------------------------------------------------------------------------------
// Resume.

struct ResumeCall {
    // What the handler was given on re-entry. A negative nargin tells it that it is resumed:
    // -(results + 1), so two results arrive as -3 and one as -2.
    int32_t nargin;
    int32_t nargout;
    int32_t type_tag;
    int calls;
};
// Shared by the handler and the test, which sets it to zero before each return so that calls
// counts that return alone.
ResumeCall g_resume;

int resuming_handler(EngineContext* ctx, int nargin, int nargout, void*) {
    g_resume.nargin = nargin;
    g_resume.nargout = nargout;
    g_resume.type_tag = ctx->running_type_tag;
    ++g_resume.calls;
    // A value the return functions do not give by themselves, so seeing it shows that the
    // handler's result is passed through.
    return 77;
}

const ExtensionEntry kResumeTable[] = {
    {nullptr, nullptr, 0, "!safe", 0, 0, 0, 0},
    {as_handler(resuming_handler), nullptr, -3, "resumer", 0, 63, 0, 63},
    {nullptr, nullptr, 0, "", 0, 0, 0, 0},
};

// Caller code [348, 2, 4] in the CodeArea; the position just after it.
CodePosition extension_call_site(EngineContext* ctx) {
    // Adding 1 to the first extension opcode selects row 1 of kResumeTable, the row with the
    // handler. The 2 and the 4 are the argument and output counts of the call.
    const CodeWord* site = write_code(ctx, {kFirstExtensionOpcode + 1, 2, 4, 0});
    // Code offsets are in bytes, two for each code word. The position lies after the call's words,
    // so a re-entry must look back kExtensionCallWords to find which row to call.
    const auto offset = static_cast<int32_t>(
        2 * (site + kExtensionCallWords - reinterpret_cast<const CodeWord*>(ctx->code_base)));
    return {static_cast<int32_t>(CodeKind::code_area), offset};
}

// A frame entered with resume set does not simply go back to its caller's code: the return places
// the results and then calls the extension row at the saved position again.
TEST_F(FrameTest, ResumingReturnReentersTheCallingRow) {
    ASSERT_EQ(install_extension_table(ctx, kResumeTable, true), 0);
    const CodePosition site = extension_call_site(ctx);
    g_resume = {};
    const FunctionShape two{{"a", "b"}, {}};
    const int32_t F = enter_with_locals(ctx, two, 2, {{"a", 1}, {"b", 2}}, &site, 1);
    EXPECT_EQ(return_from_function(ctx), 77);
    EXPECT_EQ(g_resume.calls, 1);
    EXPECT_EQ(g_resume.nargin, -3);
    // The 4 is the output count written at the call site, not the 2 that the inner function was
    // asked for.
    EXPECT_EQ(g_resume.nargout, 4);
    // The tag comes from the row's -3 in the table. That it equals nargin here is chance; after
    // return_simple below nargin is -2.
    EXPECT_EQ(g_resume.type_tag, extension_type_tag(0, -3));
    EXPECT_EQ(ctx->code_offset, site.offset);
    EXPECT_EQ(ctx->descriptor_top, F + 2 * kDescriptorWords);

    // return_simple keeps the top nargout values, moved down to the frame's place.
    g_resume = {};
    ASSERT_EQ(push_real(ctx, 5), 0);
    ASSERT_EQ(push_real(ctx, 6), 0);
    const int32_t G = ctx->descriptor_top - 2 * kDescriptorWords;
    // No code is given, so the 5 and 6 are not bound to inputs. The frame begins at G, the place
    // of the 5, and after the return the 7 stands there alone.
    ASSERT_EQ(enter_function(ctx, &site, nullptr, 0, 0, 1, 2, false, false, 1), 0);
    ASSERT_EQ(push_real(ctx, 7), 0);
    EXPECT_EQ(return_simple(ctx), 77);
    EXPECT_EQ(g_resume.nargin, -2);
    EXPECT_EQ(g_resume.nargout, 4);
    EXPECT_EQ(ctx->descriptor_top, G + kDescriptorWords);
    EXPECT_EQ(describe_stack(ctx, 0), "7");

    // A frame entered from native code returns to no code: nothing is re-entered.
    g_resume = {};
    // resume is set again, but without a saved position there is no call site to read a row from,
    // so the return gives 0.
    enter_with_locals(ctx, two, 2, {{"a", 1}, {"b", 2}}, nullptr, 1);
    EXPECT_EQ(return_from_function(ctx), 0);
    EXPECT_EQ(g_resume.calls, 0);
}

// ---------------------------------------------------------------------------------------------
// Counts and queries.

double pop_real(EngineContext* ctx) {
    // Starts at -1, which no count checked here equals, so a failed pop cannot pass for a count.
    double x = -1;
    EXPECT_EQ(pop_real_scalar(ctx, &x), 0);
    return x;
}

// Without an argument, nargin and nargout push the running frame's counts; with a function value
// as argument they push the counts that its image declares.
TEST_F(FrameTest, NarginAndNargout) {
    EXPECT_EQ(frame_nargs(ctx), 16);
    EXPECT_EQ(ctx->descriptor_top, 214);
    ASSERT_EQ(nargin(ctx, 0), 0);
    EXPECT_EQ(pop_real(ctx), 0);
    ASSERT_EQ(nargout(ctx, 0), 0);
    EXPECT_EQ(pop_real(ctx), 0);

    const FunctionShape shape{{"y"}, {"a", "x"}};
    const CodeWord* code = write_image(ctx, shape);
    ASSERT_EQ(push_real(ctx, 1), 0);
    push_named(ctx, "x", 2);
    // Three stack values: the 1, the name and the 2. nargin below is still 1, as it leaves named
    // arguments out.
    ASSERT_EQ(enter_function(ctx, nullptr, code, 0, 0, -1, 3, false, false, 0), 0);
    ASSERT_EQ(nargin(ctx, 0), 0);
    EXPECT_EQ(pop_real(ctx), 1);
    ASSERT_EQ(nargout(ctx, 0), 0);
    EXPECT_EQ(pop_real(ctx), 0);  // a statement call: -1 reads as 0

    // With an argument: the declared counts of an inline function value.
    push_inline_function(ctx, testing::image_words({{"p", "q"}, {"u", "v", "w"}}));
    // The shape lists outputs before inputs, so u, v and w are the inputs and give 3, while p and
    // q give the 2 of nargout.
    ASSERT_EQ(nargin(ctx, 1), 0);
    EXPECT_EQ(pop_real(ctx), 3);
    push_inline_function(ctx, testing::image_words({{"p", "q"}, {"u", "v", "w"}}));
    ASSERT_EQ(nargout(ctx, 1), 0);
    EXPECT_EQ(pop_real(ctx), 2);
}

TEST_F(FrameTest, InFunctionAndPositions) {
    EXPECT_FALSE(in_function(ctx));
    // Eval text at the command level runs in a frame without slots.
    ASSERT_EQ(enter_function(ctx, nullptr, nullptr, 0, 0, 0, 0, false, false, 0), 0);
    EXPECT_FALSE(in_function(ctx));
    const CodeWord* code = write_image(ctx, {{}, {}, {"t"}});
    ASSERT_EQ(enter_function(ctx, nullptr, code, 0, 0, 0, 0, false, false, 0), 0);
    EXPECT_TRUE(in_function(ctx));
    ASSERT_EQ(enter_function(ctx, nullptr, nullptr, 0, 0, 0, 0, false, false, 0), 0);
    // The innermost frame has no slots, just like the eval frame at the command level above. What
    // differs is the function below it, so in_function has to look past such frames.
    EXPECT_TRUE(in_function(ctx));

    ctx->code_kind = 3;
    ctx->code_offset = 48;
    // Set to 1 beforehand so that both effects can be seen: saving a position leaves this word
    // alone, restoring one clears it.
    ctx->trusted_code = 1;
    CodePosition p{};
    save_position(ctx, &p);
    EXPECT_EQ(p.kind, 3);
    EXPECT_EQ(p.offset, 48);
    EXPECT_EQ(ctx->trusted_code, 1);
    const CodePosition q{1, 12};
    restore_position(ctx, &q);
    EXPECT_EQ(ctx->code_kind, 1);
    EXPECT_EQ(ctx->code_offset, 12);
    EXPECT_EQ(ctx->trusted_code, 0);
    int32_t top = -1;
    get_stack_top(ctx, &top);
    EXPECT_EQ(top, ctx->descriptor_top);
}

}  // namespace
}  // namespace mervato
