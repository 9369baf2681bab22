// The engine state image: the exact bytes of a fresh context, the trailer, failing writers and
// readers, the room checks, round trips into contexts of the same and of a larger size, the
// heap tidied by a save, clear_free_memory, and what a restore keeps of the restoring context.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compiler/compiler.h"
#include "engine/area_room.h"
#include "engine/list_log.h"
#include "engine/state_image.h"
#include "engine/threads.h"
#include "support/state_image_fixture.h"

namespace mervato {
namespace {

using testing::ByteSink;
using testing::ByteSource;
using testing::EngineBlock;
using testing::ImageView;
using testing::restore_state;
using testing::save_state;
using testing::StateImageTest;
using testing::word_at;

// The header goes into the image as raw bytes, so its size is part of the format. 88 bytes are 22
// words of 4 bytes, the count that the first test spells out one by one; a new or wider field
// shifts each later section.
static_assert(sizeof(EngineStateHeader) == 88);

// A row's block is an index in code words from the start of the code area, not from the end of the
// function table that opens the same area. Blocks in contexts with different table sizes therefore
// differ even for equal code, and only the words they lead to can be compared.
const CodeWord* code_of(EngineContext* ctx, int32_t row) {
    return reinterpret_cast<const CodeWord*>(ctx->code_base) + function_rows(ctx)[row].block;
}

// A tag callback puts the trailer word in out and returns true to let the save go on.
bool tag_seven(void*, int32_t* out, void*) {
    *out = 7;
    return true;
}
// Returning false makes the whole save fail with ioErr; out is left unset on that path.
bool tag_refuses(void*, int32_t*, void*) {
    return false;
}

// Pins the format down to the byte, so a change of layout, section order or initial state shows
// here even when a save and a restore still agree with each other.
TEST(StateImage, AFreshContextSavesItsHeaderBaseFrameKeywordsAndTrailer) {
    EngineBlock block(1 << 20);
    EngineContext* ctx = block.create_and_reset();
    const std::vector<uint8_t> image = save_state(ctx);
    // 88 header bytes + 214 descriptor words of 4 (856) + one function row of 16 + 14 pool bytes +
    // a trailer of 4 = 978. Data, heap and code are empty in a fresh context.
    ASSERT_EQ(image.size(), 978u);
    // Words 0 to 5 count descriptors, data cells, heap cells, function rows, code words and pool
    // bytes. These counts place the sections that follow the header, which is why 214, 1 and 14
    // return in the offsets checked below.
    const int32_t expected[] = {214, 0,  0, 1, 0, 14,  0,   0, 0,  0, 0,
                                1,   -1, 0, 0, 4, 'g', 'j', 0, 24, 0, 1};
    for (size_t k = 0; k < std::size(expected); ++k)
        EXPECT_EQ(word_at(image, 4 * k), expected[k]) << "header word " << k;
    const ImageView view(image);
    EXPECT_EQ(0, std::memcmp(image.data() + view.descriptors, ctx->descriptor_base, 214 * 4));
    EXPECT_EQ(view.rows, 88u + 214 * 4);
    // With no code words the code section is empty, and this range is exactly the one base row,
    // which is all zero.
    const std::vector<uint8_t> row(image.begin() + view.rows, image.begin() + view.code);
    EXPECT_EQ(row, std::vector<uint8_t>(16, 0));
    // The keywords, newest first.
    const std::string pool(image.begin() + view.pool, image.begin() + view.trailer);
    // Each keyword is a length byte followed by its letters: 4 + 3 + 3 + 4 = 14 bytes, the pool
    // count in the header.
    EXPECT_EQ(pool, std::string("\3tol\2id\2fd\3dim"));
    // Without a tag callback the trailer is -1.
    EXPECT_EQ(word_at(image, view.trailer), -1);
}

TEST_F(StateImageTest, TheTagCallbackSuppliesTheTrailerOrFailsTheSave) {
    build_rich_state();
    const std::vector<uint8_t> plain = save_state(ctx);
    std::vector<uint8_t> tagged = save_state(ctx, &tag_seven);
    ASSERT_EQ(tagged.size(), plain.size());
    EXPECT_EQ(word_at(tagged, tagged.size() - 4), 7);
    // Putting the default -1 back over the last word must give the plain image again, which proves
    // that the tag changes those four bytes and nothing else.
    testing::set_word(tagged, tagged.size() - 4, -1);
    EXPECT_EQ(tagged, plain);

    int status = 0;
    EXPECT_TRUE(save_state(ctx, &tag_refuses, &status).empty());
    EXPECT_EQ(status, err::ioErr);
}

TEST_F(StateImageTest, AFailingWriterGivesIoErrAndLeavesTheContextUsable) {
    build_rich_state();
    // A first save that succeeds only counts the write calls, so the failures below can be put at
    // the first, a middle and the last call whatever the number of writes is.
    ByteSink counting;
    ASSERT_EQ(save_engine_state(ctx, &ByteSink::write, nullptr, &counting), 0);
    // The rows are copied before the failing saves. Each block index must read the same after
    // every failure, as a row left with another index would send later calls to the wrong code.
    std::vector<FunctionTableEntry> rows(function_rows(ctx),
                                         function_rows(ctx) + ctx->function_count);
    for (const int fail_at : {1, counting.calls / 2, counting.calls}) {
        ByteSink sink;
        sink.fail_at = fail_at;
        EXPECT_EQ(save_engine_state(ctx, &ByteSink::write, nullptr, &sink), err::ioErr) << fail_at;
        for (size_t r = 0; r < rows.size(); ++r)
            EXPECT_EQ(function_rows(ctx)[r].block, rows[r].block) << "row " << r;
    }
    ASSERT_EQ(run_text("y = twice(5);"), 0) << message();
    EXPECT_EQ(variable("y"), "10");
}

// Compares the areas one at a time before the images, so a failure names the area that differs.
// Sizes are in each area's own unit: 4 bytes for a descriptor, 8 for a data or heap cell, 2 for a
// code word.
TEST_F(StateImageTest, ARoundTripGivesTheSameAreasResultsAndBytes) {
    build_rich_state();
    const std::vector<uint8_t> image = save_state(ctx);
    EngineBlock other_block(1 << 20);
    EngineContext* other = fresh_context(other_block);
    ASSERT_EQ(restore_state(other, image), 0);

    EXPECT_EQ(other->descriptor_top, ctx->descriptor_top);
    EXPECT_EQ(0, std::memcmp(other->descriptor_base, ctx->descriptor_base,
                             4 * static_cast<size_t>(ctx->descriptor_top)));
    EXPECT_EQ(other->data_used, ctx->data_used);
    EXPECT_EQ(
        0, std::memcmp(other->data_base, ctx->data_base, 8 * static_cast<size_t>(ctx->data_used)));
    const ImageView view(image);
    // Only the cells below the extent are in the image; what lies above it is the free rest, so it
    // is not compared.
    EXPECT_EQ(0, std::memcmp(other->heap_base, ctx->heap_base,
                             8 * static_cast<size_t>(view.header.heap_extent)));
    EXPECT_EQ(other->function_count, ctx->function_count);
    EXPECT_EQ(other->code_used, ctx->code_used);
    EXPECT_EQ(
        0, std::memcmp(other->code_base, ctx->code_base, 2 * static_cast<size_t>(ctx->code_used)));
    EXPECT_EQ(other->pool_fill, ctx->pool_fill);
    // The pool grows down from the high end of the code area and pool_fill is its negative byte
    // offset. A fill of -14 means the 14 bytes just below the end, hence the negation for the
    // length.
    EXPECT_EQ(
        0, std::memcmp(code_high_end(other) + other->pool_fill, code_high_end(ctx) + ctx->pool_fill,
                       static_cast<size_t>(-ctx->pool_fill)));
    EXPECT_EQ(other->thread_list, ctx->thread_list);
    EXPECT_EQ(other->semaphore_table, ctx->semaphore_table);
    EXPECT_EQ(other->semaphore_counter, 2);
    EXPECT_EQ(save_state(other), image);

    // The restored functions, globals and persistents work as before.
    ctx = other;
    drop_below(ctx, 0, 2);
    ASSERT_EQ(run_text("y = twice(5); z = tick(); w = e(2); v = h(1);"), 0) << message();
    EXPECT_EQ(variable("y"), "10");
    EXPECT_EQ(variable("z"), "3");
    EXPECT_EQ(variable("w"), "4");
    EXPECT_EQ(variable("v"), "2");
    EXPECT_EQ(variable("a"), "'text'");
}

// Cells and struct arrays filled by index out of order and backwards, with elements and fields
// that change size and fields that hold structures, are saved as the values they hold:
// restored, each is byte for byte the value the same stores make in order.
TEST_F(StateImageTest, ListsFilledOutOfOrderAreSavedAsTheValuesTheyHold) {
    // 7919 shares no factor with 300, so p visits each index from 1 to 300 once, out of order. c
    // and s are filled along p, b and r backwards, and d, t and q hold the same values filled in
    // order. Element 150 starts empty, since mod(150, 3) is 0, and then grows to hold just 7.
    ASSERT_EQ(run_text("n = 300; p = mod((1:n) * 7919, n) + 1;\n"
                       "c = cell(1, n); for k = p, c{k} = 1:mod(k, 3); end\n"
                       "c{n / 2}(end + 1) = 7;\n"
                       "s(n).a = 0; for k = p, s(k).b = 'x'; s(k).a = k; end\n"
                       "b = cell(1, n); for k = n:-1:1, b{k} = 1:mod(k, 3); end\n"
                       "b{n / 2}(end + 1) = 7;\n"
                       "r(n).a = 0; for k = n:-1:1, r(k).b = struct('u', 1:mod(k, 4));\n"
                       "  r(k).a = k; end\n"
                       "d = cell(1, n); for k = 1:n, d{k} = 1:mod(k, 3); end\n"
                       "d{n / 2}(end + 1) = 7;\n"
                       "t(n).a = 0; for k = 1:n, t(k).b = 'x'; t(k).a = k; end\n"
                       "q(n).a = 0; for k = 1:n, q(k).b = struct('u', 1:mod(k, 4));\n"
                       "  q(k).a = k; end\n"),
              0)
        << message();
    const std::vector<uint8_t> image = save_state(ctx);
    EngineBlock other_block(1 << 22);
    EngineContext* other = fresh_context(other_block);
    ASSERT_EQ(restore_state(other, image), 0);
    ctx = other;
    for (const auto& [filled, in_order] : {std::pair{"c", "d"}, std::pair{"s", "t"},
                                           std::pair{"b", "d"}, std::pair{"r", "q"}}) {
        push_local(filled);
        push_local(in_order);
        // Stack positions count from the top: the value pushed last is 0 and the one before it is
        // 1.
        const ValueDescriptor a = *value_descriptor(ctx, 1);
        const ValueDescriptor b = *value_descriptor(ctx, 0);
        EXPECT_TRUE(a.kind == b.kind && a.size == b.size && a.extra == b.extra) << filled;
        // EXPECT_TRUE does not stop the test, so the sizes are checked again here; comparing
        // unequal values would read past the shorter one.
        if (a.size == b.size) {
            EXPECT_EQ(0, std::memcmp(value_data(ctx, 1), value_data(ctx, 0),
                                     8 * static_cast<size_t>(a.size)))
                << filled;
        }
        drop_below(ctx, 0, 2);
    }
    ASSERT_EQ(run_text("v = c{n / 2}(end) + s(p(7)).a;"), 0) << message();
    EXPECT_EQ(variable("v"), "241");  // 7 + p(7), p(7) = mod(7 * 7919, 300) + 1
}

// A run suspended inside a called function (at its loop's backward jump, two calls deep) is
// saved with the frames; the restored context runs the calls on to the same result.
TEST_F(StateImageTest, ARunSuspendedInsideACallGoesOnAfterARestore) {
    define_text("sum_to",
                "function r = sum_to(n, w)\nr = 0;\nfor k = 1:n\n  r = r + k .* w;\nend\n");
    define_text("outer", "function y = outer()\ny = sum_to(4, 2) + 1;\n");
    ASSERT_EQ(vm_call_by_name(ctx, "outer", 0, 0, 1, 0, 1), err::suspended) << message();
    // outer is called without arguments, so two arguments in the innermost frame show that the run
    // stopped inside sum_to and that the image holds both calls.
    const CallFrame* callee = frame_at(ctx, ctx->innermost_frame);
    EXPECT_EQ(callee->nargin, 2);
    EXPECT_EQ(callee->nargout, 1);
    const std::vector<uint8_t> image = save_state(ctx);
    EngineBlock other_block(1 << 20);
    EngineContext* other = fresh_context(other_block);
    ASSERT_EQ(restore_state(other, image), 0);
    ctx = other;
    int status = err::suspended;
    // Each call may be suspended again, so it is repeated until the status changes. The limit of
    // 100 turns a run that never ends into a failed check.
    for (int k = 0; k < 100 && status == err::suspended; ++k)
        status = vm_run(ctx, 1);
    ASSERT_EQ(status, err::ok) << message();
    EXPECT_EQ(ctx->innermost_frame, 0);
    // sum_to(4, 2) gives 2 + 4 + 6 + 8 = 20, and outer adds 1.
    EXPECT_EQ(describe(0), "21");
}

// A function started from native code and suspended at each backward jump of its loops, while
// it fills a cell or a struct array, is saved at every suspension; each image restores and runs
// on to the result of the run that was never saved. A loop over a value's columns keeps the
// value on the stack with its pass count, saved with it.
TEST_F(StateImageTest, AFillLoopSuspendedInACallRestoresAtEverySuspension) {
    struct Case {
        const char* name;
        const char* text;
        const char* result;
    };
    // The results depend on every pass, so a lost or repeated one shows. A loop over a cell hands
    // out the contents: cell_loop adds 1 + 3 + 3 = 7. struct_loop meets a in elements 2 and 4
    // only, giving 0 + 1 + 0 + 1, plus 4 elements = 6. while_in_cell_loop stores 1 2 1 2 3, so 9 *
    // 10 + 5 = 95.
    const Case cases[] = {
        {"while_cell",
         "function y = while_cell()\nc = cell(1, 6); k = 0;\nwhile k < 6\n  k = k + 1;\n"
         "  c{k} = k * [1 1];\nend\ny = c{6}(2) + numel(c);\n",
         "12"},
        {"while_struct",
         "function y = while_struct()\ns(6).a = 0; k = 0;\nwhile k < 6\n  k = k + 1;\n"
         "  s(k).a = k; s(k).b = 'x';\nend\ny = s(6).a + numel(s);\n",
         "12"},
        {"cell_loop",
         "function y = cell_loop()\nk = 0;\nfor v = {1, 'two', [3 3 3]}\n  k = k + 1;\n"
         "  s(k).a = numel(v);\nend\ny = sum([s.a]);\n",
         "7"},
        {"struct_loop",
         "function y = struct_loop()\nt(4).a = 4; t(2).a = 2; c = {};\nfor v = t\n"
         "  c{end + 1} = numel(v.a);\nend\ny = sum([c{:}]) + numel(c);\n",
         "6"},
        {"column_loop",
         "function y = column_loop()\nc = {};\nfor v = [1 2 3; 4 5 6]\n  c{end + 1} = v';\n"
         "end\ny = c{3}(2) + numel(c);\n",
         "9"},
        {"int8_loop",
         "function y = int8_loop()\ns = struct('a', 0);\nfor v = int8([5 6 7])\n"
         "  s(end + 1).a = double(v);\nend\ny = sum([s.a]) + numel(s);\n",
         "22"},
        {"while_in_cell_loop",
         "function y = while_in_cell_loop()\nc = {};\nfor v = {2, 3}\n  k = 0;\n"
         "  while k < v\n    k = k + 1;\n    c{end + 1} = k;\n  end\nend\n"
         "y = sum([c{:}]) * 10 + numel(c);\n",
         "95"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        define_text(c.name, c.text);
        int status = vm_call_by_name(ctx, c.name, 0, 0, 1, 0, 1);
        EngineContext* const original = ctx;
        int suspensions = 0;
        // The original run moves on by one suspension per round, while a copy made from its image
        // is run to the end. Saving must therefore leave the suspended run able to continue.
        for (; status == err::suspended && suspensions < 100; ++suspensions) {
            const std::vector<uint8_t> image = save_state(ctx);
            EngineBlock other_block(1 << 20);
            ctx = fresh_context(other_block);
            const int restored = restore_state(ctx, image);
            // The copy runs only if the restore succeeded; otherwise its error is carried on and
            // the loop below is skipped.
            int resumed = restored == err::ok ? err::suspended : restored;
            for (int k = 0; k < 100 && resumed == err::suspended; ++k)
                resumed = vm_run(ctx, 1);
            // The text is read while ctx is still the restored context, because describe and
            // message look there.
            const std::string result = restored == err::ok ? describe(0) : message();
            // ctx goes back before the assertions: a failing ASSERT leaves the test at once and
            // other_block is destroyed with the round, which would leave the fixture with a
            // dangling pointer.
            ctx = original;
            ASSERT_EQ(restored, err::ok) << "suspension " << suspensions << ": " << result;
            ASSERT_EQ(resumed, err::ok);
            EXPECT_EQ(result, c.result);
            status = vm_run(ctx, 1);
        }
        ASSERT_EQ(status, err::ok) << message();
        // Guards against a test that proves nothing: a function that finished without being
        // suspended would skip the whole loop above.
        EXPECT_GE(suspensions, 3);
        EXPECT_EQ(describe(0), c.result);
        // Takes the result off the stack so that the next function starts from the same stack.
        drop_below(ctx, 0, 1);
    }
}

TEST_F(StateImageTest, RestoringIntoALargerTableKeepsEveryCodeWordOnItsInstructions) {
    build_rich_state();
    // Saved code positions count from the CodeArea start, so a suspended thread's position
    // would name another word in a larger table: such an image is refused there.
    EngineBlock refusing_block(4 << 20);
    EXPECT_EQ(restore_state(fresh_context(refusing_block), save_state(ctx)), err::init);
    // With the suspended thread gone, no saved position is tied to the table size and the same
    // state can go into the larger context.
    remove_thread(ctx, thread_index);
    const std::vector<uint8_t> image = save_state(ctx);
    EngineBlock other_block(4 << 20);
    EngineContext* other = fresh_context(other_block);
    ASSERT_GT(other->function_capacity, ctx->function_capacity);
    ASSERT_EQ(restore_state(other, image), 0);
    // A function row is 16 bytes, or 8 code words, and code starts behind the whole table. A table
    // with 100 more rows moves each block up by 800 words, so positions agree only after 8 *
    // function_capacity is taken off on both sides.
    EXPECT_EQ(other->code_used - 8 * other->function_capacity,
              ctx->code_used - 8 * ctx->function_capacity);
    int compared = 0;
    for (int32_t r = 1; r < ctx->function_count; ++r) {
        const FunctionTableEntry& row = function_rows(ctx)[r];
        // Variable rows and rows without a positive block have no code here to compare. Row 0, the
        // base row, is passed over by starting at 1.
        if (row.kind == kRowVariable || row.block <= 0) continue;
        ++compared;
        EXPECT_EQ(function_rows(other)[r].block - 8 * other->function_capacity,
                  row.block - 8 * ctx->function_capacity);
        EXPECT_EQ(0, std::memcmp(code_of(other, r), code_of(ctx, r), 16)) << "row " << r;
    }
    EXPECT_GE(compared, 6);  // four functions, the library's use record, the precedence list
}

TEST_F(StateImageTest, SavingMergesFreeBlocksAndRestoringLeavesOneFreeRest) {
    int32_t blocks[5] = {};
    for (int32_t& b : blocks)
        ASSERT_EQ(heap_alloc(ctx, 10, &b), 0);
    heap_free(ctx, blocks[1]);
    heap_free(ctx, blocks[2]);
    heap_free(ctx, blocks[4]);
    const std::vector<uint8_t> image = save_state(ctx);
    // Blocks 1 and 2 became one; block 4 joined the free rest, whose start is the extent.
    EXPECT_EQ(heap_header(ctx, blocks[1] - 1).word & kHeapSizeMask, 21u);
    const ImageView view(image);
    EXPECT_EQ(view.header.heap_extent, blocks[4] - 1);
    // The merged block's size word is at blocks[4] - 1, and the size leaves that cell out, so
    // everything from blocks[4] to the end of the heap is counted.
    EXPECT_EQ(heap_header(ctx, blocks[4] - 1).word & kHeapSizeMask,
              static_cast<uint32_t>(ctx->heap_capacity - blocks[4]));

    EngineBlock other_block(1 << 20);
    EngineContext* other = fresh_context(other_block);
    ASSERT_EQ(restore_state(other, image), 0);
    const int32_t extent = view.header.heap_extent;
    // The whole word is compared, without the size mask, so this also checks that the rest is not
    // marked as in use.
    EXPECT_EQ(heap_header(other, extent).word,
              static_cast<uint32_t>(other->heap_capacity - extent - 1));

    // A heap that ends in a block in use is written whole.
    int64_t last = 0;
    // Blocks lie end to end, so size + 1 cells lead from one size word to the next; last ends on
    // the final block.
    for (int64_t c = 0; c < ctx->heap_capacity; c += (ctx->heap_base[c].word & kHeapSizeMask) + 1)
        last = c;
    ctx->heap_base[last].word |= kHeapInUse;
    EXPECT_EQ(ImageView(save_state(ctx)).header.heap_extent, ctx->heap_capacity);
}

// Closing the heap's holes gives the blocks above them new indices; the image holds the heap as
// it then lies, and the restored variables and globals are found at those indices.
TEST_F(StateImageTest, AHeapWhoseHolesWereClosedRoundTrips) {
    // Clearing b leaves a hole of at least its 500 cells below later blocks. The stores leave a as
    // [1 5 3], whose sum of 9 appears in the text checked below.
    ASSERT_EQ(run_text("global g; g = 'glob'; a = 1:3; b = zeros(1, 500); c = {1, 'two'};"
                       "d = 7; clear b; c{3} = 1:400; a(2) = 5;"),
              0)
        << message();
    ASSERT_GT(heap_spread(ctx).holes, 0);
    bool halted = true;
    ASSERT_GT(close_heap_holes(ctx, &halted), 0);
    EXPECT_FALSE(halted);
    EXPECT_EQ(heap_spread(ctx).holes, 0);
    const char* check = "global g; s = sprintf('%s %d %d %d %s', g, sum(a), numel(c{3}), d, c{2});";
    ASSERT_EQ(run_text(check), 0) << message();
    EXPECT_EQ(variable("s"), "'glob 9 400 7 two'");

    const std::vector<uint8_t> image = save_state(ctx);
    EngineBlock other_block(1 << 20);
    EngineContext* other = fresh_context(other_block);
    ASSERT_EQ(restore_state(other, image), 0);
    EXPECT_EQ(0, std::memcmp(other->heap_base, ctx->heap_base,
                             8 * static_cast<size_t>(ImageView(image).header.heap_extent)));
    ctx = other;
    // s was saved in the image with the expected text already in it, so it is cleared first to
    // make sure the check reads a newly built value.
    ASSERT_EQ(run_text("clear s; " + std::string(check)), 0) << message();
    EXPECT_EQ(variable("s"), "'glob 9 400 7 two'");
}

// Dirties each area just past its used part, then checks that clearing reaches all of the unused
// space and leaves the saved state as it was.
TEST_F(StateImageTest, ClearingFreeMemoryZeroesWhatASaveLeavesOut) {
    build_rich_state();
    int32_t spare = 0;
    ASSERT_EQ(heap_alloc(ctx, 50, &spare), 0);
    // 50 cells of 8 bytes are 400 bytes. They are filled while the block is still allocated, so
    // freeing it leaves old contents behind.
    std::memset(heap_data(ctx, spare), 0xAB, 400);
    heap_free(ctx, spare);
    std::memset(ctx->descriptor_base + ctx->descriptor_top, 0xCD, 64);
    std::memset(ctx->data_base + ctx->data_used, 0xCD, 64);
    std::memset(function_rows(ctx) + ctx->function_count, 0xCD, 32);
    std::memset(reinterpret_cast<CodeWord*>(ctx->code_base) + ctx->code_used, 0xCD, 64);
    const std::vector<uint8_t> before = save_state(ctx);

    clear_free_memory(ctx);
    EXPECT_EQ(save_state(ctx), before);
    const auto zero = [](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        return std::all_of(b, b + n, [](uint8_t x) { return x == 0; });
    };
    EXPECT_TRUE(zero(heap_data(ctx, spare), 400));
    EXPECT_TRUE(zero(ctx->descriptor_base + ctx->descriptor_top,
                     4 * static_cast<size_t>(ctx->descriptor_capacity - ctx->descriptor_top)));
    EXPECT_TRUE(zero(ctx->data_base + ctx->data_used,
                     8 * static_cast<size_t>(ctx->data_capacity - ctx->data_used)));
    EXPECT_TRUE(zero(function_rows(ctx) + ctx->function_count,
                     16 * static_cast<size_t>(ctx->function_capacity - ctx->function_count)));
    // The gap runs from the last code word up to the lowest pool byte. The pool's bytes are taken
    // off the length because they are in use and must survive the clearing.
    EXPECT_TRUE(zero(reinterpret_cast<CodeWord*>(ctx->code_base) + ctx->code_used,
                     2 * static_cast<size_t>(ctx->code_size - ctx->code_used) -
                         static_cast<size_t>(-ctx->pool_fill)));
}

TEST_F(StateImageTest, AFailingReaderGivesEofForTheHeaderAndInitAfterIt) {
    build_rich_state();
    const std::vector<uint8_t> image = save_state(ctx);
    // The first read is the header, and its failure gives eof; a failure at any of the later reads
    // tried here gives init.
    for (const int fail_at : {1, 2, 4, 8}) {
        EngineBlock other_block(1 << 20);
        EngineContext* other = fresh_context(other_block);
        ByteSource source;
        source.bytes = &image;
        source.fail_at = fail_at;
        EXPECT_EQ(restore_engine_state(other, &ByteSource::read, &source),
                  fail_at == 1 ? err::eof : err::init)
            << fail_at;
        // A failed restore may leave the context half filled. reset_engine must bring it back to a
        // usable start, where only the base row is in the table.
        reset_engine(other);
        EXPECT_EQ(other->function_count, 1);
    }
    // An image cut short anywhere fails the same way.
    std::vector<uint8_t> cut(image.begin(), image.end() - 1);
    EngineBlock other_block(1 << 20);
    EXPECT_EQ(restore_state(fresh_context(other_block), cut), err::init);
}

TEST_F(StateImageTest, AnAreaTooSmallIsReportedBeforeAnythingChanges) {
    build_rich_state();
    const std::vector<uint8_t> image = save_state(ctx);
    // Each header word is raised past its area in the receiving context; pool bytes count
    // with the code words.
    EngineBlock probe_block(1 << 20);
    EngineContext* probe = fresh_context(probe_block);
    const struct {
        size_t word;
        int32_t value;
        int expected;
    } cases[] = {
        {0, probe->descriptor_capacity + 1, err::stackOverflow},
        {1, probe->data_capacity + 1, err::dataOverflow},
        {2, probe->heap_capacity + 1, err::varOverflow},
        {4, probe->code_size, err::codeOverflow},
        {3, probe->code_size / 8 + 1, err::codeOverflow},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = image;
        testing::set_word(bad, 4 * c.word, c.value);
        EngineBlock other_block(1 << 20);
        EngineContext* other = fresh_context(other_block);
        // The whole block is copied, the context's own fields included, so a refusal that changes
        // even one byte is caught.
        const std::vector<uint8_t> before(
            static_cast<uint8_t*>(other_block.data()),
            static_cast<uint8_t*>(other_block.data()) + other_block.size());
        EXPECT_EQ(restore_state(other, bad), c.expected) << "word " << c.word;
        EXPECT_EQ(0, std::memcmp(before.data(), other_block.data(), before.size())) << c.word;
    }
}

TEST_F(StateImageTest, ARestoreKeepsTheHostsSettingsAndDropsTheReplacedStatesReferences) {
    build_rich_state();
    const std::vector<uint8_t> image = save_state(ctx);
    EngineBlock other_block(1 << 20);
    EngineContext* other = fresh_context(other_block);
    // The values are unlike those of a plain context, so a field that the restore overwrites or
    // resets is noticed. The settings up to stdout_target must survive.
    other->rand_state = {{5, 6}};
    other->last_error = 42;
    other->time_slice = 0.5;
    other->optimisation_level = 2;
    other->stdout_target = 7;
    // These fields refer to things in the state about to be replaced. Kept over a restore they
    // would point into unrelated blocks or rows, so they must come back as -1, with a breakpoint
    // count of 0.
    other->last_message_block = 3;
    other->breakpoint_list = 4;
    other->breakpoint_count = 1;
    other->profile_counters = 5;
    other->profiled_function = 2;
    other->trace_function = 2;
    ASSERT_EQ(restore_state(other, image), 0);
    EXPECT_EQ(other->rand_state.state[0], 5);
    EXPECT_EQ(other->last_error, 42);
    EXPECT_EQ(other->time_slice, 0.5);
    EXPECT_EQ(other->optimisation_level, 2);
    EXPECT_EQ(other->stdout_target, 7);
    EXPECT_EQ(other->table_count, ctx->table_count);
    EXPECT_EQ(other->last_message_block, -1);
    EXPECT_EQ(other->breakpoint_list, -1);
    EXPECT_EQ(other->breakpoint_count, 0);
    EXPECT_EQ(other->profile_counters, -1);
    EXPECT_EQ(other->profiled_function, -1);
    EXPECT_EQ(other->trace_function, -1);
    EXPECT_EQ(other->current_thread, 0);
}

// A state saved while a list's store log is open (as only a host inside a run could) is saved
// with the log settled: the image holds the stored elements, and the list is whole in both
// contexts.
TEST_F(StateImageTest, AListsOpenStoreLogIsSettledBeforeASave) {
    ASSERT_EQ(run_text("n = 100; c = cell(1, n); s(n).a = 0;"), 0) << message();
    const double seven = 7;
    const double values[] = {1, 2, 3};
    const int32_t c = local_index("c");
    const int32_t s_local = local_index("s");
    ASSERT_GE(c, 0);
    ASSERT_GE(s_local, 0);
    // c{5} = 7 and c{9} = [1 2 3]: the elements' indices count the dimension element.
    ASSERT_TRUE(log_list_store(ctx, frame_slots(ctx, 0) + c, c, 101, 0, 5, {0, 1, 1},
                               reinterpret_cast<const uint64_t*>(&seven)));
    ASSERT_TRUE(log_list_store(ctx, frame_slots(ctx, 0) + c, c, 101, 0, 9, {0, 3, 3},
                               reinterpret_cast<const uint64_t*>(values)));
    ASSERT_NE(ctx->list_log, 0);
    // The image is taken here, before the second store to c{9} and the store to s, so the restored
    // context must show neither of them.
    const std::vector<uint8_t> image = save_state(ctx);
    EXPECT_EQ(ctx->list_log, 0);
    // A log on another list settles the first: s(50).a = 7.
    ASSERT_TRUE(log_list_store(ctx, frame_slots(ctx, 0) + c, c, 101, 0, 9, {0, 1, 1},
                               reinterpret_cast<const uint64_t*>(&seven)));
    ASSERT_TRUE(settle_list_log(ctx));
    ASSERT_TRUE(log_list_store(ctx, frame_slots(ctx, 0) + s_local, s_local, 101, 1, 50, {0, 1, 1},
                               reinterpret_cast<const uint64_t*>(&seven)));
    // The log on s is still open when this run starts. It has to be settled before s(50).a is
    // read, or the 7 would be missing from the list.
    ASSERT_EQ(run_text("v = [c{5}, c{9}, s(50).a, numel(c), numel(s)];"), 0) << message();
    EXPECT_EQ(ctx->list_log, 0);
    EXPECT_EQ(variable("v"), "[7 7 7 100 100]");
    EngineBlock other_block(1 << 22);
    EngineContext* other = fresh_context(other_block);
    ASSERT_EQ(restore_state(other, image), 0);
    ctx = other;
    ASSERT_EQ(run_text("v = [c{5}, c{9}, numel(c), isempty(c{8}), isempty(s(50).a)];"), 0)
        << message();
    // c{9} is still [1 2 3] from the time of the save, the untouched c{8} is empty, and s(50).a is
    // empty because its store came later.
    EXPECT_EQ(variable("v"), "[7 1 2 3 100 1 1]");
}

// Saving switches back to the main thread and stays there. The image must match, byte for byte,
// the one taken before the switch, so saving from inside a thread makes no difference to the
// result.
TEST_F(StateImageTest, SavingWhileAThreadRunsSavesTheMainThreadsState) {
    build_rich_state();
    const std::vector<uint8_t> image = save_state(ctx);
    switch_thread(ctx, thread_index);
    EXPECT_EQ(save_state(ctx), image);
    EXPECT_EQ(ctx->current_thread, 0);
}

}  // namespace
}  // namespace mervato
