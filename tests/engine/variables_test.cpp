// Variables of running code: stores and loads with their errors and messages, the in-place
// increment, globals reached through hand-written link blocks, References and deref, the owning
// frame of slot-less code, and where local names are found.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/frame_fixture.h"
#include "support/value_fixture.h"

namespace mervato {
namespace {

using testing::describe_block;
using testing::describe_stack;
using testing::EngineBlock;
using testing::FrameTest;
using testing::FunctionShape;
using testing::intern;
using testing::pending_message;
using testing::push_complex_rows;
using testing::push_inline_function;
using testing::push_row_list;
using testing::push_rows;
using testing::push_test_text;
using testing::write_image;

constexpr int kX = 1;  // the command-level variable "x" of these tests

void name_base_local(EngineContext* ctx, int n, const char* name) {
    char* names = reinterpret_cast<char*>(frame_slots(ctx, 0) + kBaseFrameNames);
    std::strncpy(names + n * kLocalNameBytes, name, kLocalNameBytes);
}

class VariableTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        name_base_local(ctx, kX, "x");
    }
    int32_t slot(int n) { return frame_slots(ctx, 0)[n]; }
    void store_real(int n, double value) {
        ASSERT_EQ(push_real(ctx, value), 0);
        ASSERT_EQ(store_variable(ctx, n), 0);
    }
};

TEST(Variables, StoreTable) {
    struct Case {
        const char* label;
        std::function<void(EngineContext*)> push;
        int error;
        const char* value;
        bool same_block;
        int32_t values_left;
    };
    const Case cases[] = {
        {"same size", [](EngineContext* c) { push_real(c, 2); }, 0, "2", true, 0},
        {"other size",
         [](EngineContext* c) {
             push_rows(c, 1, 2, {1, 2});
         },
         0, "[1 2]", false, 0},
        {"no value", [](EngineContext* c) { push_void(c); }, 0, "1", true, 0},
        {"value sequence",
         [](EngineContext* c) {
             push_row_list(c, {{1}, {2}}, {}, list_kind_word(ListKind::value_sequence));
         },
         err::freeListAssignment, "1", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EngineBlock block(64 * 1024);
        EngineContext* ctx = block.create_and_reset();
        ASSERT_EQ(push_real(ctx, 1), 0);
        ASSERT_EQ(store_variable(ctx, kX), 0);
        const int32_t before = frame_slots(ctx, 0)[kX];
        const int32_t top = ctx->descriptor_top;
        c.push(ctx);
        EXPECT_EQ(store_variable(ctx, kX), c.error);
        const int32_t after = frame_slots(ctx, 0)[kX];
        EXPECT_EQ(after == before, c.same_block);
        EXPECT_EQ(describe_block(ctx, after), c.value);
        EXPECT_EQ(ctx->descriptor_top, top + kDescriptorWords * c.values_left);
    }
}

TEST_F(VariableTest, StoreThatFailsKeepsTheOldValue) {
    store_real(kX, 1);
    const int32_t kept = slot(kX);
    int32_t filler = 0;
    while (heap_alloc(ctx, 1, &filler) == 0) {
    }
    push_rows(ctx, 1, 2, {3, 4});
    const int32_t top = ctx->descriptor_top;
    EXPECT_EQ(store_variable(ctx, kX), err::varOverflow);
    EXPECT_EQ(slot(kX), kept);
    EXPECT_EQ(describe_block(ctx, slot(kX)), "1");
    EXPECT_EQ(ctx->descriptor_top, top);
    // A value of the same size still goes into the variable's own block.
    store_real(kX, 5);
    EXPECT_EQ(slot(kX), kept);
    EXPECT_EQ(describe_block(ctx, kept), "5");
}

int g_asks = 0;
int break_after_first_ask(intptr_t) { return ++g_asks > 1 ? 1 : 0; }

// Pushes a 1 x count row of first, first + 1, ...
void push_count_row(EngineContext* ctx, int32_t count, double first) {
    double* re = nullptr;
    ASSERT_EQ(push_matrix(ctx, 1, count, &re, nullptr), 0);
    for (int32_t k = 0; k < count; ++k)
        re[k] = first + k;
}

const double* stored_elements(EngineContext* ctx, int n) {
    return reinterpret_cast<const double*>(heap_data(ctx, frame_slots(ctx, 0)[n]) +
                                           kVariableHeaderUnits);
}

TEST(Variables, ABreakDuringALargeStoreKeepsTheOldValue) {
    // Twelve megabytes, stored in pieces with the break coming after the first: into a fresh
    // block, and over a value of the same size, which also takes a fresh block while the heap
    // has room for one.
    constexpr int32_t kCount = 1500000;
    for (const bool same_size : {false, true}) {
        SCOPED_TRACE(same_size ? "over a value of the same size" : "over a scalar");
        EngineBlock block(size_t{100} << 20);
        EngineContext* ctx = block.create_and_reset();
        ASSERT_NE(ctx, nullptr);
        if (same_size)
            push_count_row(ctx, kCount, 100);
        else
            ASSERT_EQ(push_real(ctx, 1), 0);
        ASSERT_EQ(store_variable(ctx, kX), 0);
        const int32_t kept = frame_slots(ctx, 0)[kX];
        const int64_t used = heap_used_units(ctx);
        push_count_row(ctx, kCount, 0);
        const int32_t top = ctx->descriptor_top;
        g_asks = 0;
        set_interrupt_callback(ctx, reinterpret_cast<GenericCallback>(break_after_first_ask), 0);
        EXPECT_EQ(store_variable(ctx, kX), err::halted);
        EXPECT_GT(g_asks, 1);
        EXPECT_EQ(frame_slots(ctx, 0)[kX], kept);
        EXPECT_EQ(stored_elements(ctx, kX)[0], same_size ? 100 : 1);
        if (same_size) {
            EXPECT_EQ(stored_elements(ctx, kX)[kCount - 1], 100 + kCount - 1);
        }
        EXPECT_EQ(heap_used_units(ctx), used);
        EXPECT_EQ(ctx->descriptor_top, top);  // the value is left for the unwinding to drop

        set_interrupt_callback(ctx, nullptr, 0);
        ctx->data_used -= value_descriptor(ctx, 0)->size;
        ctx->descriptor_top -= kDescriptorWords;
        push_count_row(ctx, kCount, 0);
        ASSERT_EQ(store_variable(ctx, kX), 0);
        EXPECT_EQ(stored_elements(ctx, kX)[0], 0);
        EXPECT_EQ(stored_elements(ctx, kX)[kCount - 1], kCount - 1);
        EXPECT_EQ(heap_used_units(ctx), same_size ? used : used + kCount - 1);
    }
}

TEST_F(VariableTest, LoadErrorsNameTheVariable) {
    EXPECT_EQ(load_variable(ctx, kX), err::undefVar);
    EXPECT_EQ(pending_message(ctx), "Undefined variable 'x'");

    push_rows(ctx, 1, 20, std::vector<double>(20, 1.5));
    ASSERT_EQ(store_variable(ctx, kX), 0);
    const int32_t top = ctx->descriptor_top;
    const int32_t descriptors = ctx->descriptor_capacity;
    ctx->descriptor_capacity = top + kDescriptorWords;
    EXPECT_EQ(load_variable(ctx, kX), err::stackOverflow2);
    EXPECT_EQ(pending_message(ctx), "Stack overflow for variable 'x'");
    ctx->descriptor_capacity = descriptors;

    const int32_t data = ctx->data_capacity;
    ctx->data_capacity = ctx->data_used + 19;
    EXPECT_EQ(load_variable(ctx, kX), err::dataOverflow4);
    EXPECT_EQ(pending_message(ctx), "Data stack overflow for variable 'x'");
    ctx->data_capacity = data;
    EXPECT_EQ(ctx->descriptor_top, top);

    ASSERT_EQ(load_variable(ctx, kX), 0);
    EXPECT_EQ(describe_stack(ctx, 0).substr(0, 8), "[1.5 1.5");
}

TEST_F(VariableTest, AddToVariable) {
    push_complex_rows(ctx, 1, 2, {1, 3}, {2, 4});
    ASSERT_EQ(store_variable(ctx, kX), 0);
    ASSERT_EQ(add_to_variable(ctx, kX, 1), 0);
    ASSERT_EQ(add_to_variable(ctx, kX, 1), 0);
    ASSERT_EQ(add_to_variable(ctx, kX, -1), 0);
    const auto* parts = reinterpret_cast<const double*>(heap_data(ctx, slot(kX)) + 2);
    EXPECT_EQ(std::vector<double>(parts, parts + 4), (std::vector<double>{2, 4, 2, 4}));

    push_test_text(ctx, {'a', 'b'});
    ASSERT_EQ(store_variable(ctx, kX), 0);
    EXPECT_EQ(add_to_variable(ctx, kX, 1), err::wrongVarType);
    EXPECT_EQ(pending_message(ctx), "Wrong type for variable 'x'");

    clear_variable(ctx, kX);
    EXPECT_EQ(add_to_variable(ctx, kX, 1), err::undefVar);
}

// A variable row for "g" and a 6-unit link to it in local n of the owning frame. The declaration
// stores an empty value when the row has none.
int32_t declare_global(EngineContext* ctx, int n, int32_t* row = nullptr) {
    const SymbolId name = intern(ctx, "g");
    int32_t r = -1;
    for (int32_t k = 1; k < ctx->function_count; ++k) {
        if (function_rows(ctx)[k].kind == kRowVariable &&
            function_rows(ctx)[k].name_or_library == name)
            r = k;
    }
    if (r < 0) {
        r = ctx->function_count++;
        function_rows(ctx)[r] = {kRowVariable, name, -1, -1};
    }
    if (function_rows(ctx)[r].block == -1) {
        int32_t value = 0;
        EXPECT_EQ(heap_alloc(ctx, 2, &value), 0);
        *reinterpret_cast<PackedValueHeader*>(heap_data(ctx, value)) = {0, 0, 0, 0};
        function_rows(ctx)[r].block = value;
    }
    int32_t link = 0;
    EXPECT_EQ(heap_alloc(ctx, kGlobalLinkUnits, &link), 0);
    *reinterpret_cast<PackedValueHeader*>(heap_data(ctx, link)) = {kind_bit(ValueKind::reference),
                                                                   kReferenceUnits, 0, 0};
    const ReferenceData data{0, kGlobalLink, r, 0, 0, 0, n, 0};
    std::memcpy(heap_data(ctx, link) + 2, &data, sizeof data);
    frame_slots(ctx, owning_frame(ctx))[n] = link;
    if (row) *row = r;
    return link;
}

bool defined(EngineContext* ctx, int n) {
    uint8_t b = 0;
    EXPECT_EQ(isdefined(ctx, n), 0);
    EXPECT_EQ(pop_bool(ctx, &b), 0);
    return b != 0;
}

TEST_F(VariableTest, GlobalsThroughTheLink) {
    int32_t row = -1;
    const int32_t link = declare_global(ctx, kX, &row);
    EXPECT_TRUE(defined(ctx, kX));  // declared, never assigned
    store_real(kX, 5);
    EXPECT_EQ(slot(kX), link);
    EXPECT_EQ(describe_block(ctx, function_rows(ctx)[row].block), "5");
    ASSERT_EQ(add_to_variable(ctx, kX, 1), 0);

    // A function linked to the same row sees it.
    const FunctionShape shape{{}, {}, {"t", "y"}};
    ASSERT_EQ(enter_function(ctx, nullptr, write_image(ctx, shape), 0, 0, 0, 0, false, false, 0),
              0);
    declare_global(ctx, 1);
    ASSERT_EQ(load_variable(ctx, 1), 0);
    EXPECT_EQ(describe_stack(ctx, 0), "6");
    const int32_t heap_in_use = heap_used_units(ctx);
    clear_variable(ctx, 1);
    EXPECT_EQ(function_rows(ctx)[row].block, -1);
    // Both the global's value block (3 units and a header) and the link (6 and one) go.
    EXPECT_EQ(heap_used_units(ctx), heap_in_use - 4 - 7);
    ASSERT_EQ(unwind_frames(ctx, 0), 0);

    EXPECT_EQ(slot(kX), link);
    EXPECT_FALSE(defined(ctx, kX));
    EXPECT_EQ(load_variable(ctx, kX), err::undefVar);

    // Clearing an undefined variable does nothing.
    const int32_t heap = heap_used_units(ctx);
    clear_variable(ctx, 2);
    EXPECT_EQ(slot(2), -1);
    EXPECT_EQ(heap_used_units(ctx), heap);
}

TEST_F(VariableTest, References) {
    EXPECT_EQ(reference_variable(ctx, kX, false), err::undefVar);
    EXPECT_EQ(ctx->pending_message_block, -1);

    const int32_t top = ctx->descriptor_top;
    ASSERT_EQ(reference_variable(ctx, kX, true), 0);
    EXPECT_EQ(describe_block(ctx, slot(kX)), "{}");
    ASSERT_EQ(ctx->descriptor_top, top + kDescriptorWords);
    EXPECT_EQ(*value_descriptor(ctx, 0), (ValueDescriptor{kind_bit(ValueKind::reference), 4, 0}));
    ReferenceData r;
    std::memcpy(&r, value_data(ctx, 0), sizeof r);
    EXPECT_EQ(r.create, 1);
    EXPECT_EQ(r.kind, kReferenceToLocal);
    EXPECT_EQ(r.slot, kFrameHeaderWords + kX);
    EXPECT_EQ(r.block, slot(kX));
    EXPECT_EQ(r.offset, 0);
    EXPECT_EQ(r.created, 1);
    EXPECT_EQ(r.local, kX);
    ASSERT_EQ(deref(ctx), 0);
    EXPECT_EQ(ctx->descriptor_top, top + kDescriptorWords);
    EXPECT_EQ(describe_stack(ctx, 0), "{}");

    push_rows(ctx, 1, 2, {1, 2});
    ASSERT_EQ(store_variable(ctx, kX), 0);
    ASSERT_EQ(reference_variable(ctx, kX, false), 0);
    std::memcpy(&r, value_data(ctx, 0), sizeof r);
    EXPECT_EQ(r.created, 0);
    ASSERT_EQ(deref(ctx), 0);
    EXPECT_EQ(describe_stack(ctx, 0), "[1 2]");

    // Any other value stays as it is.
    const int32_t before = ctx->descriptor_top;
    ASSERT_EQ(deref(ctx), 0);
    EXPECT_EQ(ctx->descriptor_top, before);
    EXPECT_EQ(describe_stack(ctx, 0), "[1 2]");

    // A reference to a global designates the value word of its row, in the CodeArea.
    int32_t row = -1;
    declare_global(ctx, 2, &row);
    ASSERT_EQ(reference_variable(ctx, 2, false), 0);
    std::memcpy(&r, value_data(ctx, 0), sizeof r);
    EXPECT_EQ(ctx->descriptor_base + r.slot, &function_rows(ctx)[row].block);
    EXPECT_EQ(r.block, function_rows(ctx)[row].block);
}

// A function handle: a bound real scalar, then a marker holding the name's SymbolId.
void push_handle(EngineContext* ctx, const char* name, double bound) {
    const SymbolId id = intern(ctx, name);
    void* data = nullptr;
    ASSERT_EQ(push_binary(ctx, tag_word(BinaryTag::function_handle), 40, &data), 0);
    const ListElementHeader first{0, 1, 1, 0};
    const ListElementHeader marker{kind_bit(ValueKind::marker), 0, id, 0};
    auto* p = static_cast<uint8_t*>(data);
    std::memcpy(p, &first, 16);
    std::memcpy(p + 16, &bound, 8);
    std::memcpy(p + 24, &marker, 16);
}

TEST_F(VariableTest, DerefOfHandles) {
    push_handle(ctx, "g", 4);
    EXPECT_EQ(deref(ctx), err::undefField);
    EXPECT_EQ(pending_message(ctx), "Undefined structure field 'g'");

    // With a function h(u) of one output, the call is set up with the bound value as argument,
    // the name resolved from the library of the current frame.
    ASSERT_EQ(enter_function(ctx, nullptr, nullptr, 0, 0, 0, 0, false, false, 0), 0);
    const FunctionShape shape{{"y"}, {"u"}};
    const CodeWord* code = write_image(ctx, shape);
    int32_t row = -1;
    ASSERT_EQ(register_function(ctx, "h", 1, nullptr, 0, 0, false, false, 0, &row), 0);
    function_rows(ctx)[row].block =
        static_cast<int32_t>(code - reinterpret_cast<const CodeWord*>(ctx->code_base));
    push_handle(ctx, "h", 4);
    const int32_t F = ctx->descriptor_top - kDescriptorWords;
    ctx->code_kind = 1;
    ctx->code_offset = 40;
    ASSERT_EQ(deref(ctx), 0);
    ASSERT_EQ(ctx->innermost_frame, F);
    const CallFrame* f = frame_at(ctx, F);
    EXPECT_EQ(f->nargin, 1);
    EXPECT_EQ(f->nargout, 1);
    EXPECT_EQ(f->caller_offset, 40);
    EXPECT_EQ(testing::describe_local(ctx, F, 1), "4");
    EXPECT_EQ(ctx->code_kind, 1);
    EXPECT_EQ(ctx->code_offset,
              2 * (function_rows(ctx)[row].block + kImageHeaderWords + 1 + 2 * kImageNameWords));
}

TEST_F(VariableTest, SlotlessCodeUsesTheCommandLevel) {
    store_real(kX, 3);
    ASSERT_EQ(enter_function(ctx, nullptr, nullptr, 0, 0, 0, 0, false, false, 0), 0);
    ASSERT_EQ(enter_function(ctx, nullptr, nullptr, 0, 0, 0, 0, false, false, 0), 0);
    EXPECT_EQ(owning_frame(ctx), 0);
    ASSERT_EQ(load_variable(ctx, kX), 0);
    EXPECT_EQ(describe_stack(ctx, 0), "3");
    store_real(kX, 4);
    EXPECT_STREQ(find_local_name(ctx, kX), "x");
    EXPECT_STREQ(find_local_name(ctx, 0), "ans");
    ASSERT_EQ(unwind_frames(ctx, 0), 0);
    EXPECT_EQ(describe_block(ctx, slot(kX)), "4");
}

TEST_F(VariableTest, WhereNamesAreFound) {
    // In the CodeArea.
    const FunctionShape shape{{"out"}, {"in"}};
    ASSERT_EQ(enter_function(ctx, nullptr, write_image(ctx, shape), 0, 0, 0, 0, false, false, 0),
              0);
    EXPECT_STREQ(find_local_name(ctx, 1), "in");
    // On the DataStack, in a function value.
    push_inline_function(ctx, testing::image_words({{"r"}, {"s"}}));
    ASSERT_EQ(enter_function(ctx, nullptr, nullptr, 0, 0, 0, 0, true, false, 0), 0);
    EXPECT_LT(frame_at(ctx, ctx->innermost_frame)->name_table, -1);
    EXPECT_STREQ(find_local_name(ctx, 1), "s");
    // None.
    frame_at(ctx, ctx->innermost_frame)->name_table = -1;
    EXPECT_EQ(find_local_name(ctx, 1), nullptr);
    ASSERT_EQ(enter_function(ctx, nullptr, write_image(ctx, {{}, {"a"}, {}, kImageNoNames}), 0, 0,
                             0, 0, false, false, 0),
              0);
    EXPECT_EQ(find_local_name(ctx, 0), nullptr);
    EXPECT_EQ(find_local_name(ctx, -1), nullptr);
}

TEST_F(VariableTest, NamesPastTheFrameOrItsAreaAreNone) {
    // A damaged saved state may name a local past the frame's own, or give a frame a name table
    // that lies past the CodeArea or the DataStack (a base frame's word, 1761607680, read names
    // 3.5 GB past the block); none of them has a name, and the names listed are none.
    const FunctionShape shape{{"out"}, {"in"}};
    ASSERT_EQ(enter_function(ctx, nullptr, write_image(ctx, shape), 0, 0, 0, 0, false, false, 0),
              0);
    EXPECT_STREQ(find_local_name(ctx, 1), "in");
    EXPECT_EQ(find_local_name(ctx, 2), nullptr);
    EXPECT_EQ(find_local_name(ctx, 30000), nullptr);
    CallFrame* f = frame_at(ctx, ctx->innermost_frame);
    const int32_t table = f->name_table;
    for (const int32_t word : {1761607680, ctx->code_size - 1, -8 * ctx->data_capacity}) {
        SCOPED_TRACE(word);
        f->name_table = word;
        EXPECT_EQ(find_local_name(ctx, 1), nullptr);
        const char* names = "";
        int32_t count = -1;
        ASSERT_EQ(vm_local_names(ctx, &names, &count), 0);
        EXPECT_EQ(names, nullptr);
        EXPECT_EQ(count, 0);
    }
    f->name_table = table;
    ASSERT_EQ(unwind_frames(ctx, 0), 0);
}

TEST_F(VariableTest, DebuggerAccess) {
    const FunctionShape shape{{"y"}, {"u"}};
    ASSERT_EQ(push_real(ctx, 8), 0);
    ASSERT_EQ(enter_function(ctx, nullptr, write_image(ctx, shape), 0, 0, 1, 1, false, false, 0),
              0);
    // A slot-less frame of a code block above it is passed over.
    ASSERT_EQ(enter_function(ctx, nullptr, nullptr, 0, 0, 0, 0, false, false, 0), 0);
    const char* text = nullptr;
    int32_t length = 0;
    ASSERT_EQ(frame_variable_name(ctx, 1, &text, &length), 0);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "u");
    EXPECT_EQ(frame_variable_name(ctx, 2, &text, &length), err::indexOutOfRange);
    EXPECT_EQ(frame_variable_value(ctx, 0), err::undefVar);
    ASSERT_EQ(frame_variable_value(ctx, 1), 0);
    EXPECT_EQ(describe_stack(ctx, 0), "8");
    // A frame that runs a named function stops the walk even without slots.
    frame_at(ctx, ctx->innermost_frame)->function_id = 3;
    EXPECT_EQ(frame_variable_name(ctx, 0, &text, &length), err::indexOutOfRange);
}

}  // namespace
}  // namespace mervato
