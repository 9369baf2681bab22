// The engine allocates nothing: this program counts every call of the global operator new
// while the engine creates, interns, allocates heap blocks, resets, runs the text helpers,
// converts typed arrays, builds strings, reads and assigns parts of variables, switches
// language threads, saves and restores the engine state, scans text with the table-driven lexer,
// runs the UTF-8 built-ins and runs a profiled function.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "common/allocation_counter.h"
#include "compiler/function_table.h"
#include "compiler/table_lexer.h"
#include "engine/debugger.h"
#include "engine/engine.h"
#include "engine/state_image.h"
#include "engine/strings.h"
#include "engine/threads.h"
#include "engine/unicode.h"
#include "vm/vm.h"

namespace mervato {
namespace {

using testing::allocations;

// Runs groups of engine operations between two readings of an allocation counter and expects the
// readings to be equal. Each engine lives in a static, 8-byte aligned block that holds the context
// and its working memory, and is reset right after it is created. Most tests do their setup before
// the first reading, so only the operations of interest are counted; the first test counts
// creation too. The checks inside a counted span run as well, so they should compare plain
// numbers: a std::string or std::vector built there could allocate and spoil the result.
alignas(8) uint8_t block[sizeof(EngineContext) + 65536];

TEST(NoAllocation, EngineOperations) {
    // Read before the engine exists, so creating and resetting it are part of what is counted.
    const long before = allocations.load();

    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
    reset_engine(ctx);
    SymbolId id = 0;
    ASSERT_EQ(name_pool_intern(ctx, "name", 4, 32, &id), 0);
    (void)name_pool_find(ctx, "name", 4);
    int32_t a = 0, b = 0;
    ASSERT_EQ(heap_alloc(ctx, 10, &a), 0);
    ASSERT_EQ(heap_alloc(ctx, 20, &b), 0);
    // Takes the block's data pointer, not its handle, and cuts the block from 20 units to 5. Block
    // a is freed after that, so the heap is left with a gap in front of b.
    shrink_heap_block(ctx, heap_data(ctx, b), 5);
    heap_free(ctx, a);
    (void)heap_used_units(ctx);
    reset_engine_full(ctx, true);
    reset_thread_start(ctx);
    reset_engine(ctx);

    char text[32];
    int p = 0;
    append_cstr(text, &p, "abc", sizeof text);
    // p carries the write position from call to call: "abc" moves it to 3, and U+20AC takes three
    // bytes in UTF-8, which moves it to 6.
    utf8_put_char(text, &p, 0x20AC, sizeof text);
    double x = 0;
    (void)parse_decimal("1.5e3", -1, nullptr, &x);
    (void)str_equal("a", 1, "A", 1, true);

    EXPECT_EQ(allocations.load(), before);
}

alignas(8) uint8_t thread_block[sizeof(EngineContext) + (1 << 20)];

TEST(NoAllocation, ThreadSwitches) {
    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(thread_block, sizeof thread_block, &ctx), 0);
    reset_engine(ctx);
    // The sizeof source - 1 below leaves out the terminating zero, so the length covers the text
    // alone.
    const char source[] = "function worker\n";
    ASSERT_EQ(define_function_from_text(ctx, "worker", 6, nullptr, 0, 0, source, sizeof source - 1,
                                        1, false),
              0);
    int32_t id = 0;
    int32_t index = 0;
    // Each thread takes its function name from the stack, so the name is pushed anew in each
    // round. id keeps the last thread's id, and that is the thread switched to and removed below.
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(push_string(ctx, 6, "worker"), 0);
        ASSERT_EQ(create_thread(ctx, 8192, 0, 0, false, 21, &id), 0);
    }
    ASSERT_TRUE(find_thread_by_id(ctx, id, &index));

    const long before = allocations.load();
    switch_thread(ctx, index);
    switch_thread(ctx, 0);
    for (int k = 0; k < 4; ++k)
        switch_thread(ctx, -1);
    remove_thread(ctx, index);
    // Whichever thread the calls with -1 left current, a removed thread must not stay the current
    // one.
    EXPECT_NE(ctx->current_thread, index);
    EXPECT_EQ(allocations.load(), before);
}

alignas(8) uint8_t saved_block[sizeof(EngineContext) + (1 << 20)];
alignas(8) uint8_t restored_block[sizeof(EngineContext) + (1 << 20)];

// A fixed buffer that an image is written to and read back from.
struct ImageBuffer {
    uint8_t bytes[1 << 16];
    size_t length = 0;
    size_t at = 0;
    // Static, so that it can be passed as a plain function pointer; the buffer itself arrives
    // through user. The room is checked by subtraction, which cannot overflow because length never
    // exceeds the array. A negative n becomes a huge size_t and is refused as well.
    static bool write(const void* data, int32_t n, void* user) {
        auto* b = static_cast<ImageBuffer*>(user);
        if (sizeof b->bytes - b->length < static_cast<size_t>(n)) return false;
        std::memcpy(b->bytes + b->length, data, static_cast<size_t>(n));
        b->length += static_cast<size_t>(n);
        return true;
    }
    // Mirrors write, with at trailing length. A request for more bytes than are left fails without
    // moving at, so bytes that were never written are not handed out.
    static bool read(void* data, int32_t n, void* user) {
        auto* b = static_cast<ImageBuffer*>(user);
        if (b->length - b->at < static_cast<size_t>(n)) return false;
        std::memcpy(data, b->bytes + b->at, static_cast<size_t>(n));
        b->at += static_cast<size_t>(n);
        return true;
    }
};
// Used for one save and one restore. Nothing rewinds length or at, so a second save would append
// its image behind the first.
ImageBuffer image_buffer;

TEST(NoAllocation, StateImageSaveRestoreAndSwitch) {
    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(saved_block, sizeof saved_block, &ctx), 0);
    reset_engine(ctx);
    const char source[] = "function r = worker(x)\nr = 0;\nfor k = 1:x\n  r = r + k;\nend\n";
    ASSERT_EQ(define_function_from_text(ctx, "worker", 6, nullptr, 0, 0, source, sizeof source - 1,
                                        1, false),
              0);
    ASSERT_EQ(push_string(ctx, 6, "worker"), 0);
    ASSERT_EQ(push_real(ctx, 3), 0);
    int32_t id = 0;
    int32_t index = 0;
    // The thread gets the number 3 as its one argument, so the saved image holds a thread with a
    // pending value and not just an empty one.
    ASSERT_EQ(create_thread(ctx, 8192, 0, 1, false, 21, &id), 0);
    ASSERT_TRUE(find_thread_by_id(ctx, id, &index));
    EngineContext* other = nullptr;
    ASSERT_EQ(create_engine_context(restored_block, sizeof restored_block, &other), 0);
    reset_engine(other);

    const long before = allocations.load();
    EXPECT_EQ(save_engine_state(ctx, &ImageBuffer::write, nullptr, &image_buffer), 0);
    EXPECT_EQ(restore_engine_state(other, &ImageBuffer::read, &image_buffer), 0);
    // index was looked up in the saved engine, so using it here relies on the restore keeping each
    // thread at its place.
    switch_thread(other, index);
    switch_thread(other, 0);
    clear_free_memory(other);
    EXPECT_EQ(allocations.load(), before);
}

alignas(8) uint8_t typed_block[sizeof(EngineContext) + 65536];

// A Latin-1 byte has the same number as its Unicode character, so widening it is the whole
// conversion: 0xE9 becomes U+00E9. The position moves on by one byte.
bool decode_latin1(const uint8_t* text, uint16_t* out, int* position, int) {
    *out = text[(*position)++];
    return true;
}
bool encode_utf8(uint16_t unit, uint8_t* buffer, int* position, int capacity) {
    const int before = *position;
    utf8_put_char(reinterpret_cast<char*>(buffer), position, unit, capacity);
    // A moved position is the sign that bytes were written; if nothing was stored, the call
    // reports failure.
    return *position != before;
}

// Runs every conversion and string operation once; any failure shows as a nonzero sum.
int exercise(EngineContext* ctx) {
    int failures = 0;
    // Counts errors instead of asserting, because a fatal GoogleTest assertion cannot be used in a
    // function that returns a value. Later steps still run after a failure.
    const auto check = [&](int e) { failures += e != 0; };
    const int32_t dims3[3] = {2, 2, 2};
    void* data = nullptr;
    // One 2 x 2 x 2 array goes through the conversions in place, each step working on the previous
    // result, so the order decides which conversions are exercised.
    check(push_int_array(ctx, 3, dims3, 1, false, &data));
    check(convert_to_float(ctx, 0, false, nullptr));
    check(convert_to_int_class(ctx, 0, 2, false, false));
    check(convert_to_float(ctx, 0, true, nullptr));
    check(make_complex(ctx, nullptr));
    check(discard_imag(ctx));
    check(convert_to_int_class(ctx, 0, 1, true, true));
    check(convert_to_logical(ctx, 0));
    double* re = nullptr;
    check(push_nd_double(ctx, 3, dims3, &re, nullptr));
    for (int k = 0; k < 8; ++k)
        re[k] = k;
    // Both arrays are 2 x 2 x 2 but of different classes at this point, logical and double, so
    // there is something to unify.
    check(unify_numeric_args(ctx, 2));
    int32_t ndims = 0, dims[4], numel = 0;
    double* res[2];
    check(get_numeric_args(ctx, 2, &ndims, dims, &numel, res, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr));
    check(get_dims(ctx, 1, &ndims, dims, &numel));
    drop_below(ctx, 0, 2);

    check(push_string(ctx, -1, "abc"));
    check(push_utf8_string(ctx, -1, "\xC3\xA9\xE2\x82\xAC"));
    // In the literal, the t ends the first hex escape, which gives the three bytes E9, 74, E9. In
    // the second run they pass through decode_latin1.
    check(push_native_string(ctx, -1, "\xE9t\xE9"));
    int length = -1;
    check(begin_byte_string(ctx, &length, &data));
    static_cast<char*>(data)[0] = 'x';
    // Closes the string opened by begin_byte_string; the 1 is the number of bytes written into its
    // buffer just before.
    check(end_utf8_string(ctx, 1));
    char buffer[16];
    check(pop_string_into(ctx, buffer, sizeof buffer, nullptr));
    char* bytes = nullptr;
    check(string_to_bytes(ctx, 1, true, &bytes, &length));
    check(get_string(ctx, 0, &bytes, &length));
    // pop_string_into already took the one-byte string, so three strings are left. Dropping them
    // leaves the stack as it was found, which lets exercise run twice.
    drop_below(ctx, 0, 3);
    return failures;
}

TEST(NoAllocation, ConversionsAndStrings) {
    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(typed_block, sizeof typed_block, &ctx), 0);
    reset_engine(ctx);
    const long before = allocations.load();
    EXPECT_EQ(exercise(ctx), 0);
    // The first run used the engine without these callbacks; the second repeats the same work with
    // them, so both ways of converting text are counted.
    ctx->charset_decode = decode_latin1;
    ctx->charset_encode = encode_utf8;
    EXPECT_EQ(exercise(ctx), 0);
    EXPECT_EQ(allocations.load(), before);
}

alignas(8) uint8_t indexing_block[sizeof(EngineContext) + 65536];

TEST(NoAllocation, IndexedReadsAssignmentsAndChains) {
    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(indexing_block, sizeof indexing_block, &ctx), 0);
    reset_engine(ctx);
    SymbolId a = 0, b = 0;
    ASSERT_EQ(name_pool_intern(ctx, "a", 1, 32, &a), 0);
    ASSERT_EQ(name_pool_intern(ctx, "b", 1, 32, &b), 0);
    const long before = allocations.load();

    // x(5) = 9 on an undefined x, x(2) = [], a read of x([2 1]) through a Reference.
    ASSERT_EQ(push_real(ctx, 9), 0);
    // Assignments push the new value first, then the Reference, then the subscript. The last
    // argument is true for a Reference that is written through and false for one that is only
    // read.
    ASSERT_EQ(reference_variable(ctx, 1, true), 0);
    ASSERT_EQ(push_real(ctx, 5), 0);
    ASSERT_EQ(indexed_assign_through_ref(ctx, 1, 0), 0);
    ASSERT_EQ(push_empty(ctx), 0);
    ASSERT_EQ(reference_variable(ctx, 1, true), 0);
    ASSERT_EQ(push_real(ctx, 2), 0);
    ASSERT_EQ(indexed_assign_through_ref(ctx, 1, 0), 0);
    ASSERT_EQ(reference_variable(ctx, 1, false), 0);
    double* re = nullptr;
    ASSERT_EQ(push_matrix(ctx, 1, 2, &re, nullptr), 0);
    re[0] = 2;
    re[1] = 1;
    ASSERT_EQ(index_through_ref(ctx, 0, 1, 0, 1), 0);
    drop_below(ctx, 0, 1);

    // s.a(3).b = 1 on an undefined s, then c{2} = s.
    ASSERT_EQ(push_real(ctx, 1), 0);
    ASSERT_EQ(reference_variable(ctx, 2, true), 0);
    ASSERT_EQ(select_field(ctx, a, 0), 0);
    ASSERT_EQ(push_real(ctx, 3), 0);
    // Selects element 3 and its field b in one step, so the store that follows finds the complete
    // path s.a(3).b.
    ASSERT_EQ(select_list_element(ctx, true, 1, 0, b), 0);
    ASSERT_EQ(store_slice_through_ref(ctx), 0);
    ASSERT_EQ(load_variable(ctx, 2), 0);
    ASSERT_EQ(reference_variable(ctx, 3, true), 0);
    ASSERT_EQ(push_real(ctx, 2), 0);
    ASSERT_EQ(select_list_element(ctx, false, 1, 0, 0), 0);
    ASSERT_EQ(store_slice_through_ref(ctx), 0);
    ASSERT_EQ(reference_variable(ctx, 2, false), 0);
    ASSERT_EQ(index_keyword_value(ctx, 0, 1, 1, true), 0);  // end of s
    // Removes two values, the Reference to s and the result for end, which was put on top of it.
    drop_below(ctx, 0, 2);

    EXPECT_EQ(allocations.load(), before);
}

TEST(NoAllocation, TableLexer) {
    // The lexer needs no engine, only this aligned memory. Operators, keywords, delimiters and
    // comments are registered before the text is set.
    alignas(8) static uint8_t tables[4096];
    auto* lexer = reinterpret_cast<LexerTables*>(tables);
    const long before = allocations.load();
    ASSERT_EQ(lexer_init(lexer, sizeof tables), 0);
    ASSERT_EQ(lexer_add_operators(lexer, "== = + - ( ) ; ,", -1), 0);
    ASSERT_EQ(lexer_add_keywords(lexer, "if end", -1), 0);
    ASSERT_EQ(lexer_add_string_delimiter(lexer, 1, false, false, "'", -1), 0);
    ASSERT_EQ(lexer_add_line_comment(lexer, "%", -1), 0);
    ASSERT_EQ(lexer_add_block_comment(lexer, "/* */", -1), 0);
    ASSERT_EQ(lexer_add_radix_prefix(lexer, 16, "0x", -1), 0);
    const char text[] = "if a == 0x1F, b = 'it''s'; % note\n/* c */ x = 1.5e3 - 2; end\n";
    lexer_set_text(lexer, text, sizeof text - 1);
    LexerToken token{};
    int tokens = 0;
    int status = kLexOk;
    while ((status = lexer_next_token(lexer, &token)) == kLexOk)
        ++tokens;
    // The loop stops at any status other than kLexOk, so this check tells the end of the text from
    // an error. The lower bound on the count catches a scan that ends too early.
    EXPECT_EQ(status, kLexEnd);
    EXPECT_GT(tokens, 10);
    EXPECT_EQ(allocations.load(), before);
}

alignas(8) uint8_t builtin_block[sizeof(EngineContext) + (1 << 18)];

TEST(NoAllocation, Utf8Builtins) {
    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(builtin_block, sizeof builtin_block, &ctx), 0);
    reset_engine(ctx);
    const long before = allocations.load();
    // One, two and three bytes long in UTF-8, so encoding gives 6 bytes and decoding leads back to
    // 3 units.
    const uint16_t units[] = {0x41, 0xE9, 0x20AC};
    ASSERT_EQ(push_wstring(ctx, 3, units), 0);
    ASSERT_EQ(utf8encode(ctx, 1, 1, nullptr), 0);
    ASSERT_EQ(utf8decode(ctx, 1, 1, nullptr), 0);
    ASSERT_EQ(push_string(ctx, 1, "A"), 0);
    ASSERT_EQ(unicodeclass(ctx, 1, 1, nullptr), 0);
    // Two values are left, because each built-in replaces its single argument with its single
    // result.
    drop_below(ctx, 0, 2);
    EXPECT_EQ(allocations.load(), before);
}

alignas(8) uint8_t profile_block[sizeof(EngineContext) + (1 << 20)];

// Ignores its arguments and reports the same time at each call, so the profiled times do not
// depend on the speed of the machine.
double one_millisecond(void*, int, int) {
    return 0.001;
}

TEST(NoAllocation, ProfiledRun) {
    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(profile_block, sizeof profile_block, &ctx), 0);
    reset_engine(ctx);
    set_profiler_enabled(ctx, true);
    alignas(8) static uint8_t timers[16];
    set_clock_callback(ctx, one_millisecond, timers, 8);
    const char source[] = "function r = f(x)\nr = x + 1;\nr = r * 2;\n";
    ASSERT_EQ(define_function_from_text(ctx, "f", 1, nullptr, 0, 0, source, sizeof source - 1, 1,
                                        false),
              0);
    const long before = allocations.load();
    ASSERT_EQ(profiler_start(ctx, "f", 1), 0);
    ASSERT_EQ(push_real(ctx, 1), 0);
    ASSERT_EQ(vm_call_by_name(ctx, "f", 0, 1, 1, 0, 0), 0);
    const auto* times = reinterpret_cast<const double*>(heap_data(ctx, ctx->profile_counters));
    // Entries 1 and 2 belong to the two statements of f. With a fixed 0.001 for each, their sum is
    // exactly known. They are read before profiler_stop, while the profile is still active.
    EXPECT_DOUBLE_EQ(times[1] + times[2], 0.002);
    profiler_stop(ctx);
    EXPECT_EQ(allocations.load(), before);
}

}  // namespace
}  // namespace mervato
