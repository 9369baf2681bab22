// Creation, split, relocation and resets of the engine block. Figures are stated in terms of
// the room R = size - H, where H = sizeof(EngineContext) (1976 bytes on 64-bit).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "support/engine_fixture.h"

namespace mervato {
namespace {

using testing::EngineBlock;

// Area positions are checked as byte offsets from the block's start, and the first area begins
// after H bytes.
constexpr size_t H = sizeof(EngineContext);

TEST(EngineContext, HeaderAndQuery) {
    EXPECT_EQ(engine_context_size(), H);
    // The data area holds 8-byte units and starts right behind the header, so a header size that
    // is not a multiple of 8 would misalign it.
    EXPECT_EQ(H % 8, 0u);
    EXPECT_EQ(kMinimumBlock, H + 6144);
}

// Expected capacities for one room size, each in the unit of its area: 8 bytes for data and heap,
// 4 for descriptors, 2 for code. rows is the capacity of the function table, which takes up the
// start of the code area.
struct SplitCase {
    size_t room;
    int32_t data, heap, descriptors, code, rows, code_used;
};

TEST(EngineContext, SplitsTheRoomByTheCreationFractions) {
    // Data and descriptors get an eighth of the room each, heap and code three eighths each: of
    // 6144 bytes, 768 / 8 = 96, 2304 / 8 = 288, 768 / 4 = 192 and 2304 / 2 = 1152. There is one
    // table row for every 128 code words (1152 / 128 = 9), but the largest block has 768 rows and
    // not 1536, so the count is capped. Each row takes 8 code words, so code_used starts at 9 * 8
    // = 72.
    const SplitCase cases[] = {
        {6144, 96, 288, 192, 1152, 9, 72},
        {65536, 1024, 3072, 2048, 12288, 96, 768},
        {1048576, 16384, 49152, 32768, 196608, 768, 6144},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.room);
        EngineBlock block(c.room);
        EngineContext* ctx = block.create();
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->data_capacity, c.data);
        EXPECT_EQ(ctx->heap_capacity, c.heap);
        EXPECT_EQ(ctx->descriptor_capacity, c.descriptors);
        EXPECT_EQ(ctx->code_size, c.code);
        EXPECT_EQ(ctx->function_capacity, c.rows);
        EXPECT_EQ(ctx->code_used, c.code_used);

        // The areas follow the header in address order, without gaps.
        auto* base = reinterpret_cast<uint8_t*>(ctx);
        // Each offset is the sum of the areas before it, scaled by their unit sizes. The fractions
        // add up to the whole room, so in these cases the code area ends with the block.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->data_base), base + H);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->heap_base), base + H + 8 * c.data);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->descriptor_base),
                  base + H + 8 * c.data + 8 * c.heap);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->code_base),
                  base + H + 8 * c.data + 8 * c.heap + 4 * c.descriptors);
    }
}

TEST(EngineContext, CreationValues) {
    EngineBlock block(6144);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    // Row 0 is in use from the start and stays zero, so the first row free for a function or
    // variable is row 1.
    EXPECT_EQ(ctx->function_count, 1);
    const FunctionTableEntry& row0 = function_rows(ctx)[0];
    // The OR is zero only if all four fields are zero.
    EXPECT_EQ(row0.kind | row0.name_or_library | row0.block | row0.tag, 0);
    EXPECT_EQ(ctx->data_used, 0);
    EXPECT_EQ(ctx->descriptor_top, 0);
    // Creation leaves the stack without a frame; the base frame comes from reset_engine, after
    // which this index is 0.
    EXPECT_EQ(ctx->innermost_frame, -1);
    // The fresh heap is a single free block. Its header takes the first unit and holds the count
    // of the rest, 287 for the 288 units of this block.
    EXPECT_EQ(ctx->heap_base[0].word, static_cast<uint32_t>(ctx->heap_capacity - 1));
    EXPECT_EQ(ctx->pool_fill, -14);

    EXPECT_EQ(ctx->api.get_engine_version, &get_engine_version);  // the whole table: vm tests
    EXPECT_EQ(ctx->table_refs, nullptr);
    EXPECT_EQ(ctx->table_count, 0);
    EXPECT_EQ(ctx->host_pointers, nullptr);
    EXPECT_EQ(ctx->host_pointer_count, 0);
    EXPECT_EQ(ctx->compile_event, nullptr);
    EXPECT_EQ(ctx->clock, nullptr);
    EXPECT_EQ(ctx->clock_state_size, 0);
    EXPECT_EQ(ctx->deferred_resolver, nullptr);
    EXPECT_EQ(ctx->pending_count, 0);
    EXPECT_EQ(ctx->current_thread, 0);
    // No thread list is 0 here, while no semaphore table is -1, although both fields hold heap
    // indexes. Code that tests for an empty value has to use the right one for each field.
    EXPECT_EQ(ctx->thread_list, 0);
    EXPECT_EQ(ctx->next_thread_id, 1);
    EXPECT_EQ(ctx->main_slice_time, 0.0);
    EXPECT_EQ(ctx->time_slice, 0.05);
    EXPECT_EQ(ctx->slice_callback, nullptr);
    EXPECT_EQ(ctx->slice_flag, 0);
    EXPECT_EQ(ctx->semaphore_table, -1);
    EXPECT_EQ(ctx->semaphore_capacity, 0);
    EXPECT_EQ(ctx->semaphore_counter, 0);
    EXPECT_EQ(ctx->verbatim_open[0], 0);
    EXPECT_EQ(ctx->verbatim_close[0], 0);
    EXPECT_EQ(ctx->verbatim_flag, 0);
    EXPECT_EQ(ctx->rand_state.state[0], 0);
    EXPECT_EQ(ctx->rand_state.state[1], 1);
    EXPECT_EQ(ctx->randn_state.state[0], 0);
    EXPECT_EQ(ctx->randn_state.state[1], 1);
    EXPECT_EQ(ctx->code_kind, 0);
    EXPECT_EQ(ctx->trusted_code, 0);
    EXPECT_EQ(ctx->code_offset, 0);
    EXPECT_EQ(ctx->running, 0);
    EXPECT_EQ(ctx->last_error, 0);
    EXPECT_EQ(ctx->error_function, -1);
    EXPECT_EQ(ctx->error_line, -1);
    EXPECT_EQ(ctx->error_context_name[0], 0);
    EXPECT_EQ(ctx->last_message_block, -1);
    EXPECT_EQ(ctx->pending_message_block, -1);
    EXPECT_EQ(ctx->profiling_support, 0);
    EXPECT_EQ(ctx->compiler_option, 0);
    EXPECT_EQ(ctx->optimisation_level, 1);
    EXPECT_EQ(ctx->discard_assertions, 0);
    EXPECT_EQ(ctx->private_lookup, 0);
    EXPECT_EQ(ctx->interrupt, nullptr);
    EXPECT_EQ(ctx->charset_decode, nullptr);
    EXPECT_EQ(ctx->display.precision, 4);
    EXPECT_EQ(ctx->display.format, 'g');
    EXPECT_EQ(ctx->display.second_format, 'j');
    EXPECT_EQ(ctx->display.loose, 0);
    EXPECT_EQ(ctx->display.width, 24);
    EXPECT_EQ(ctx->display.limit, -1);
    EXPECT_EQ(ctx->next_descriptor, 1024);
    EXPECT_EQ(ctx->stdout_target, 1);
    EXPECT_EQ(ctx->stderr_target, 2);
    EXPECT_EQ(ctx->stdout_copy, 0);
    EXPECT_EQ(ctx->stderr_copy, 0);
    EXPECT_EQ(ctx->capture_buffer, nullptr);
    EXPECT_EQ(ctx->capture_capacity, 0);
    EXPECT_EQ(ctx->capture_length, nullptr);
    EXPECT_STREQ(ctx->library_suffix, "vrl");
    EXPECT_STREQ(ctx->help_suffix, "hlp");
    EXPECT_EQ(ctx->breakpoint_list, -1);
    EXPECT_EQ(ctx->breakpoint_count, 0);
    EXPECT_EQ(ctx->interrupt_enters_debugger, 0);
    EXPECT_EQ(ctx->profiled_function, -1);
    EXPECT_EQ(ctx->profile_counters, -1);
    EXPECT_EQ(ctx->trace_function, -1);
}

TEST(EngineContext, KeywordNames) {
    EngineBlock block(6144);
    EngineContext* ctx = block.create();
    // The pool grows downwards and an id is the negative position of a name, each name taking its
    // length plus one: dim 4, fd 3 more, id 3 more, tol 4 more, hence -4, -7, -10 and -14. The
    // last is also the pool_fill of a new block, so another order of the keywords would change the
    // ids.
    EXPECT_EQ(ctx->keyword_dim, -4);
    EXPECT_EQ(ctx->keyword_fd, -7);
    EXPECT_EQ(ctx->keyword_id, -10);
    EXPECT_EQ(ctx->keyword_tol, -14);
    EXPECT_EQ(name_pool_find(ctx, "tol", 3), -14);
}

TEST(EngineContext, RefusesBadSizesAndLeavesTheBlockUntouched) {
    // One byte below the minimum, nothing at all, the first size beyond a signed 32-bit integer,
    // one that turns negative if cut to 32 bits, and the largest size_t.
    const size_t sizes[] = {H + 6143, 0, size_t{1} << 31, (size_t{1} << 31) + 4096,
                            static_cast<size_t>(-1)};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        // The buffer is no larger than the minimum block although some sizes claim far more. That
        // works because the size must be refused before a byte is written, and the 0xA5 pattern
        // shows any write within the buffer.
        std::vector<uint8_t> buffer(H + 6144, 0xA5);
        EngineContext* ctx = nullptr;
        EXPECT_EQ(create_engine_context(buffer.data(), size, &ctx), err::init);
        EXPECT_EQ(ctx, nullptr);
        for (uint8_t b : buffer)
            ASSERT_EQ(b, 0xA5);
    }
}

// ---------------------------------------------------------------------------------------------
// Relocation.

// Copies the block into a new buffer of new_size bytes and re-splits it there.
class GrownBlock {
  public:
    // The order matters: the old block's pointers are turned into offsets, the bytes are copied,
    // and the copy's offsets are turned back into pointers at the new address. Afterwards old
    // still holds offsets and must not be used as a context.
    GrownBlock(EngineContext* old, size_t old_size, size_t new_size, int reason)
        : storage_(new_size / 8 + 1) {
        make_context_relative(old);
        std::memcpy(storage_.data(), old, old_size);
        ctx_ = reinterpret_cast<EngineContext*>(storage_.data());
        // reason is the error that made the block grow; it decides which area receives the added
        // bytes.
        make_context_absolute(ctx_, new_size, reason);
    }
    EngineContext* ctx() { return ctx_; }

  private:
    // 64-bit elements give the block the 8-byte alignment its areas need. ctx_ points into this
    // storage, so a copied GrownBlock would point into the block of the original.
    std::vector<uint64_t> storage_;
    EngineContext* ctx_ = nullptr;
};

// A recognisable state: stack data, descriptors, heap blocks, code words, rows and names.
struct Landmarks {
    // Heap indexes, name ids and a row number, not addresses, so they still hold after the block
    // has moved.
    int32_t block_a = 0, block_b = 0;
    SymbolId alpha = 0, beta = 0;
    int32_t function_row = 0;
};

Landmarks lay_landmarks(EngineContext* ctx) {
    Landmarks m;
    for (int i = 0; i < 10; ++i)
        ctx->data_base[i] = 0x1000 + i;
    // The units are written directly, so the top is set by hand; it is what marks them as in use.
    ctx->data_used = 10;
    for (int i = 0; i < 30; ++i)
        ctx->descriptor_base[i] = 7000 + i;
    ctx->descriptor_top = 30;
    // EXPECT and not ASSERT, since a googletest ASSERT returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_EQ(heap_alloc(ctx, 4, &m.block_a), 0);
    EXPECT_EQ(heap_alloc(ctx, 9, &m.block_b), 0);
    heap_data(ctx, m.block_a)[0] = 0xAAAA;
    // The last of the 9 units, so that a block copied short would be noticed.
    heap_data(ctx, m.block_b)[8] = 0xBBBB;
    EXPECT_EQ(name_pool_intern(ctx, "alpha", 5, 32, &m.alpha), 0);
    EXPECT_EQ(name_pool_intern(ctx, "beta", 4, 32, &m.beta), 0);
    // A function row whose code lies just after the table, a variable row and 8 code words.
    FunctionTableEntry* rows = function_rows(ctx);
    // Code starts after the function table, so in the smallest block this is 9 rows of 8 words,
    // offset 72.
    const int32_t code_start = ctx->code_used;
    rows[1] = {m.alpha, 0, code_start, 0};
    rows[2] = {kRowVariable, m.beta, m.block_a, -1};
    ctx->function_count = 3;
    for (int i = 0; i < 8; ++i)
        ctx->code_base[code_start + i] = static_cast<uint16_t>(0x300 + i);
    ctx->code_used += 8;
    m.function_row = 1;
    return m;
}

// Looks everything up again through the context it is given, so it fits any block that has taken
// over the landmarks, however often it has moved.
void expect_landmarks(EngineContext* ctx, const Landmarks& m) {
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ctx->data_base[i], 0x1000u + i);
    EXPECT_EQ(ctx->data_used, 10);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(ctx->descriptor_base[i], 7000 + i);
    EXPECT_EQ(heap_data(ctx, m.block_a)[0], 0xAAAAu);
    EXPECT_EQ(heap_data(ctx, m.block_b)[8], 0xBBBBu);
    EXPECT_EQ(name_pool_find(ctx, "alpha", 5), m.alpha);
    EXPECT_EQ(name_pool_find(ctx, "beta", 4), m.beta);
    EXPECT_EQ(name_pool_find(ctx, "dim", 3), -4);
    const char* name = nullptr;
    int length = 0;
    // Stops here on failure, because the string below must not be built from a null name.
    ASSERT_EQ(name_pool_get(ctx, m.alpha, &name, &length), 0);
    EXPECT_EQ(std::string(name, length), "alpha");
    const FunctionTableEntry* rows = function_rows(ctx);
    // The code is found through its row and not through the offset it was written at, because that
    // offset changes when the table in front of it grows.
    const int32_t code_start = rows[m.function_row].block;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ctx->code_base[code_start + i], 0x300 + i);
    EXPECT_EQ(rows[2].block, m.block_a);
    // The function rows lie at the start of the code area and are accessed as structures, so its
    // base has to stay aligned after a re-split.
    EXPECT_EQ((reinterpret_cast<uint8_t*>(ctx->code_base) - reinterpret_cast<uint8_t*>(ctx)) % 8,
              0);
}

// The capacities follow from 6144 + 4096 - 16 = 10224 usable bytes, of which 4080 are new. One
// area gets them all: 510 units more for data (96 + 510 = 606) or heap, 2040 code words or 1020
// descriptors. Reason 0 splits by the creation fractions instead, and the code area bears the 16
// bytes: 1920 - 8 = 1912 words. In these cases the table gains rows for the code reason alone.
struct GrowCase {
    int reason;
    int32_t data, heap, descriptors, code, rows;
};

TEST(EngineContext, ReSplitGivesTheAddedRoomToTheAreaThatRanOut) {
    // R = 6144 grown by 4096 bytes; no tables installed, so T = P = 8 bytes.
    const GrowCase cases[] = {
        {err::dataOverflow, 606, 288, 192, 1152, 9},
        {err::varOverflow, 96, 798, 192, 1152, 9},
        {err::codeOverflow, 96, 288, 192, 3192, 12},
        {err::stackOverflow, 96, 288, 1212, 1152, 9},
        {0, 160, 480, 320, 1912, 9},
    };
    for (const GrowCase& c : cases) {
        SCOPED_TRACE(c.reason);
        EngineBlock block(6144);
        EngineContext* old = block.create();
        const Landmarks m = lay_landmarks(old);
        // Read before the move, because building the GrownBlock leaves old with offsets in place
        // of pointers.
        const int32_t old_code_start = function_rows(old)[1].block;
        const int32_t old_code_used = old->code_used;

        GrownBlock grown(old, block.size(), block.size() + 4096, c.reason);
        EngineContext* ctx = grown.ctx();
        EXPECT_EQ(ctx->data_capacity, c.data);
        EXPECT_EQ(ctx->heap_capacity, c.heap);
        EXPECT_EQ(ctx->descriptor_capacity, c.descriptors);
        EXPECT_EQ(ctx->code_size, c.code);
        EXPECT_EQ(ctx->function_capacity, c.rows);
        // Each added table row pushes the code behind it up by 8 words: from 9 to 12 rows that is
        // 24, and 0 in the other cases.
        const int32_t shift = 8 * (c.rows - 9);
        EXPECT_EQ(ctx->code_used, old_code_used + shift);
        EXPECT_EQ(function_rows(ctx)[1].block, old_code_start + shift);
        expect_landmarks(ctx, m);

        auto* base = reinterpret_cast<uint8_t*>(ctx);
        // The two tables of 8 bytes now stand between header and data, so the data area starts 16
        // bytes later than in a new block.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->data_base), base + H + 16);
        // The bracket is the room left over after the tables and the four areas. Taken from the
        // end of the block, it leaves the place where the code area must end if there are no gaps.
        EXPECT_EQ(
            reinterpret_cast<uint8_t*>(ctx->code_base) + 2 * c.code,
            base + H + 6144 + 4096 -
                (6144 + 4096 - 16 - 8 * c.data - 8 * c.heap - 4 * c.descriptors - 2 * c.code));
    }
}

TEST(EngineContext, GrownHeapGetsOneNewFreeBlock) {
    EngineBlock block(6144);
    EngineContext* old = block.create();
    GrownBlock grown(old, block.size(), block.size() + 4096, err::varOverflow);
    EngineContext* ctx = grown.ctx();
    // The heap grows from 288 to 798 units. The 510 new ones form a block of their own, with a
    // header at 288 and 509 free units, and the old free block keeps its 287 instead of being
    // merged.
    EXPECT_EQ(ctx->heap_base[288].word, 509u);
    EXPECT_EQ(ctx->heap_base[0].word, 287u);
}

TEST(EngineContext, CodeGrowthMovesCodeOffsetsOfAllButVariableRows) {
    EngineBlock block(6144);
    EngineContext* old = block.create();
    FunctionTableEntry* rows = function_rows(old);
    // Names and offsets are made up and there is no code behind them; the move should adjust
    // offsets without following them.
    rows[1] = {-20, 0, 80, 0};              // function with code
    rows[2] = {0, -30, 90, 0};              // library with a use record
    rows[3] = {kRowVariable, -40, 50, -1};  // variable: word 2 is a heap index
    rows[4] = {2, -50, 100, 1};             // precedence list
    rows[5] = {-60, 0, -1, 0};              // function waiting to be compiled
    old->function_count = 6;
    // Beyond the highest offset in the rows, so that the code they refer to counts as used.
    old->code_used = 104;
    GrownBlock grown(old, block.size(), block.size() + 4096, err::codeOverflow);
    const FunctionTableEntry* moved = function_rows(grown.ctx());
    // The table grows from 9 to 12 rows, so code offsets rise by 3 * 8 = 24: 80 to 104, 90 to 114
    // and 100 to 124. The variable's 50 is a heap index and the -1 stands for no code, so adding
    // 24 to either would make it refer to something unrelated.
    EXPECT_EQ(moved[1].block, 104);
    EXPECT_EQ(moved[2].block, 114);
    EXPECT_EQ(moved[3].block, 50);
    EXPECT_EQ(moved[4].block, 124);
    EXPECT_EQ(moved[5].block, -1);
    EXPECT_EQ(moved[0].block, 0);
}

TEST(EngineContext, ReSplitThatWouldShrinkAnAreaMovesNothing) {
    EngineBlock block(6144);
    EngineContext* old = block.create();
    const Landmarks m = lay_landmarks(old);
    GrownBlock grown(old, block.size(), block.size() + 4096, err::dataOverflow);
    EngineContext* ctx = grown.ctx();
    ASSERT_EQ(ctx->data_capacity, 606);

    // The block stays in its buffer this time, so when the split is refused the pointers must come
    // back to exactly these addresses.
    const auto* data_before = ctx->data_base;
    const auto* code_before = ctx->code_base;
    make_context_relative(ctx);
    make_context_absolute(ctx, block.size() + 4096, 0);  // D would drop from 606 to 160
    EXPECT_EQ(ctx->data_capacity, 606);
    EXPECT_EQ(ctx->heap_capacity, 288);
    EXPECT_EQ(ctx->data_base, data_before);
    EXPECT_EQ(ctx->code_base, code_before);
    expect_landmarks(ctx, m);

    make_context_relative(ctx);
    make_context_absolute(ctx, 0, err::dataOverflow);  // size 0: pointers only
    // With size 0 there is no new split: the offsets become pointers again, and the reason passed
    // with it has no effect on the capacities.
    EXPECT_EQ(ctx->data_base, data_before);
    EXPECT_EQ(ctx->data_capacity, 606);
    expect_landmarks(ctx, m);
}

TEST(EngineContext, RepeatedGrowthKeepsEverything) {
    EngineBlock block(6144);
    EngineContext* ctx = block.create();
    const Landmarks m = lay_landmarks(ctx);
    size_t size = block.size();
    // Earlier blocks stay alive until the end, so that each copy lands at an address of its own
    // and a pointer left unadjusted would lead into another block.
    std::vector<std::unique_ptr<GrownBlock>> blocks;
    const int reasons[] = {err::stackOverflow2, err::codeOverflow,      err::dataOverflow4,
                           err::varOverflow,    err::symbTableTooLarge, err::codeOverflow};
    // Each round grows the result of the one before by half, so offsets and free blocks have to
    // survive several re-splits with different reasons.
    for (int reason : reasons) {
        SCOPED_TRACE(reason);
        blocks.push_back(std::make_unique<GrownBlock>(ctx, size, size + size / 2, reason));
        ctx = blocks.back()->ctx();
        size += size / 2;
        expect_landmarks(ctx, m);
        int32_t index = 0;
        // An allocation in each round shows that the free blocks are still usable. It is not
        // released, so the heap fills a little more every time.
        EXPECT_EQ(heap_alloc(ctx, 1, &index), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Resets.

TEST(EngineContext, ResetEngineWritesTheBaseFrame) {
    // A room of 65536 gives 2048 descriptor words, enough for the frame and the reserve behind it.
    EngineBlock block(65536);
    EngineContext* ctx = block.create();
    // Fills the words with a pattern first, so that one the reset fails to write does not pass as
    // zero.
    std::memset(ctx->descriptor_base, 0x5A, 4 * kBaseFrameTop);
    reset_engine(ctx);
    // 22 header words, 16 value words and 16 names of 32 bytes (128 words) make 166; the reserve
    // of 48 brings the top to 214.
    EXPECT_EQ(ctx->descriptor_top, 214);
    EXPECT_EQ(ctx->innermost_frame, 0);

    const int32_t expected_header[kFrameHeaderWords] = {
        6,  0, -1, 0,  0, 0, 0,  0, 0,  // caller kind, offset, link, catch, value, stop
        -1, 0, 1,  0,  0, 0, 16,        // library, class, nlocals, nargout, nargin, nreturn, names
        0,  0, -1, -1, 0, 0,            // resume, restricted, line, function id, debug, name table
    };
    const int32_t* words = ctx->descriptor_base;
    for (int i = 0; i < kFrameHeaderWords; ++i) {
        if (i == 1) continue;  // the caller offset has no meaning in the base frame
        EXPECT_EQ(words[i], expected_header[i]) << "word " << i;
    }
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(words[22 + i], -1);
    // The names follow the 22 header and 16 value words, hence word 38. The first one is ans, and
    // every byte after its letters is zero.
    const char* names = reinterpret_cast<const char*>(words + 38);
    EXPECT_EQ(std::string(names, 4), std::string("ans\0", 4));
    for (int i = 3; i < 16 * 32; ++i)
        EXPECT_EQ(names[i], 0) << i;
    for (int i = 166; i < 214; ++i)
        EXPECT_EQ(words[i], 0) << i;
}

TEST(EngineContext, BaseFrameOfTheSmallestBlockStaysInsideTheStack) {
    // 192 descriptor words: the frame's 166 words fit, the 48-word reserve does not.
    EngineBlock block(6144);
    EngineContext* ctx = block.create();
    // A copy and not a reference, because the row itself is what the reset might overwrite.
    const FunctionTableEntry row0 = function_rows(ctx)[0];
    // The descriptor area is filled up to its end, so the first word after the frame can be seen
    // to be untouched.
    std::memset(ctx->descriptor_base, 0x5A, 4 * 192);
    reset_engine(ctx);
    EXPECT_EQ(ctx->descriptor_top, 166);
    EXPECT_EQ(ctx->innermost_frame, 0);
    EXPECT_EQ(frame_at(ctx, 0)->name_capacity, 16);
    EXPECT_EQ(ctx->descriptor_base[166], 0x5A5A5A5A);  // nothing written past the frame
    // The code area starts right after the 192 descriptor words. A reserve written regardless
    // would run 214 - 192 = 22 words into it and destroy row 0 of the function table.
    EXPECT_EQ(std::memcmp(&function_rows(ctx)[0], &row0, sizeof row0), 0);
    int32_t index = 0;
    EXPECT_EQ(heap_alloc(ctx, 1, &index), 0);
}

TEST(EngineContext, ResetSweepKeepsOnlyGlobalVariables) {
    EngineBlock block(6144);
    EngineContext* ctx = block.create_and_reset();
    int32_t local = 0, global = 0, message = 0;
    ASSERT_EQ(heap_alloc(ctx, 3, &local), 0);
    ASSERT_EQ(heap_alloc(ctx, 2, &global), 0);
    ASSERT_EQ(heap_alloc(ctx, 4, &message), 0);
    SymbolId name = 0;
    ASSERT_EQ(name_pool_intern(ctx, "g", 1, 32, &name), 0);
    // A variable row is what keeps a heap block alive through the reset. The other two blocks are
    // referred to by context fields alone, which do not count.
    function_rows(ctx)[1] = {kRowVariable, name, global, -1};
    ctx->function_count = 2;
    ctx->last_message_block = message;
    ctx->pending_message_block = message;
    // Both fields point at the local block. They have to be cleared along with it, or they would
    // refer to a freed block.
    ctx->thread_list = local;
    ctx->semaphore_table = local;
    ctx->semaphore_capacity = 4;

    reset_engine(ctx);
    // The header lies one unit before the index. It still holds the size 2 and the in-use bit, and
    // the mark bit remains set after the sweep.
    EXPECT_EQ(ctx->heap_base[global - 1].word, 2u | kHeapInUse | kHeapMark);
    EXPECT_EQ(ctx->heap_base[local - 1].word & kHeapInUse, 0u);
    EXPECT_EQ(ctx->heap_base[message - 1].word & kHeapInUse, 0u);
    // The two units of the global plus one for its header.
    EXPECT_EQ(heap_used_units(ctx), 3);
    EXPECT_EQ(ctx->last_message_block, -1);
    EXPECT_EQ(ctx->pending_message_block, -1);
    EXPECT_EQ(ctx->thread_list, 0);
    EXPECT_EQ(ctx->semaphore_table, -1);
    EXPECT_EQ(ctx->semaphore_capacity, 0);
}

TEST(EngineContext, FullStateReset) {
    // Each pass makes and alters a new block, so the second does not depend on what the first
    // reset.
    for (bool restore : {false, true}) {
        SCOPED_TRACE(restore);
        EngineBlock block(6144);
        EngineContext* ctx = block.create_and_reset();
        SymbolId id = 0;
        ASSERT_EQ(name_pool_intern(ctx, "extra", 5, 32, &id), 0);
        int32_t index = 0;
        ASSERT_EQ(heap_alloc(ctx, 10, &index), 0);
        // A row with a name but no code, so the reset has a name, a row and a heap block to
        // discard.
        function_rows(ctx)[1] = {id, 0, -1, 0};
        ctx->function_count = 2;
        ctx->code_used = 200;
        ctx->optimisation_level = 4;
        ctx->display = {7, 'e', 'i', 1, 0, 40, 3};
        ctx->rand_state = {{5, 6}};
        ctx->randn_state = {{7, 8}};
        std::memcpy(ctx->verbatim_open, "<<", 3);
        ctx->last_error = 12;

        reset_engine_full(ctx, restore);
        EXPECT_EQ(ctx->pool_fill, -14);
        // 0 is the answer for an unknown name, since real ids are negative.
        EXPECT_EQ(name_pool_find(ctx, "extra", 5), 0);
        EXPECT_EQ(ctx->keyword_dim, -4);
        EXPECT_EQ(ctx->keyword_fd, -7);
        EXPECT_EQ(ctx->keyword_id, -10);
        EXPECT_EQ(ctx->keyword_tol, -14);
        EXPECT_EQ(ctx->function_count, 1);
        // All code goes and the table's own 8 words per row stay, so this returns to 72.
        EXPECT_EQ(ctx->code_used, 8 * ctx->function_capacity);
        EXPECT_EQ(ctx->heap_base[0].word, static_cast<uint32_t>(ctx->heap_capacity - 1));
        // Unlike reset_engine, this leaves no base frame: the stack is as empty as after creation.
        EXPECT_EQ(ctx->descriptor_top, 0);
        EXPECT_EQ(ctx->innermost_frame, -1);
        EXPECT_EQ(ctx->last_error, 0);
        // restore decides about the settings alone. Names, rows, heap, stack and last error are
        // cleared in both passes, while display, random states and optimisation level return to
        // their creation values just when it is set.
        if (restore) {
            EXPECT_EQ(ctx->optimisation_level, 1);
            EXPECT_EQ(ctx->display.precision, 4);
            EXPECT_EQ(ctx->display.format, 'g');
            EXPECT_EQ(ctx->display.second_format, 'j');
            EXPECT_EQ(ctx->display.loose, 0);
            EXPECT_EQ(ctx->display.width, 24);
            EXPECT_EQ(ctx->display.limit, -1);
            EXPECT_EQ(ctx->rand_state.state[0], 0);
            EXPECT_EQ(ctx->rand_state.state[1], 1);
            EXPECT_EQ(ctx->randn_state.state[0], 0);
            EXPECT_EQ(ctx->randn_state.state[1], 1);
            EXPECT_EQ(ctx->verbatim_open[0], 0);
        } else {
            EXPECT_EQ(ctx->optimisation_level, 4);
            EXPECT_EQ(ctx->display.precision, 7);
            EXPECT_EQ(ctx->rand_state.state[0], 5);
        }
    }
}

TEST(EngineContext, ThreadStartResetSetsExactlyItsFields) {
    EngineBlock block(6144);
    EngineContext* ctx = block.create_and_reset();
    ctx->data_used = 5;
    ctx->rand_state = {{3, 4}};
    ctx->randn_state = {{3, 4}};
    ctx->code_kind = 1;
    ctx->last_error = 9;
    ctx->error_function = 3;
    ctx->error_line = 17;
    std::memcpy(ctx->error_context_name, "plus", 5);
    ctx->optimisation_level = 4;
    ctx->last_message_block = 12;

    reset_thread_start(ctx);
    // The base frame written by create_and_reset is dropped as well, so the thread begins without
    // any frame.
    EXPECT_EQ(ctx->descriptor_top, 0);
    EXPECT_EQ(ctx->data_used, 0);
    EXPECT_EQ(ctx->innermost_frame, -1);
    EXPECT_EQ(ctx->rand_state.state[1], 1);
    EXPECT_EQ(ctx->randn_state.state[0], 0);
    EXPECT_EQ(ctx->code_kind, 0);
    EXPECT_EQ(ctx->last_error, 0);
    EXPECT_EQ(ctx->error_function, -1);
    // 0 here, whereas creation sets -1, so the two states differ in this field.
    EXPECT_EQ(ctx->error_line, 0);
    EXPECT_EQ(ctx->error_context_name[0], 0);
    // Settings and message blocks belong to the engine as a whole, so a thread start must leave
    // them alone.
    EXPECT_EQ(ctx->optimisation_level, 4);
    EXPECT_EQ(ctx->last_message_block, 12);
}

TEST(EngineContext, AllocatorCreatorIsDisabledAndReleaseClearsTheBases) {
    EngineContext* out = nullptr;
    EXPECT_EQ(create_engine_context_with_allocator(nullptr, nullptr, 1 << 20, &out), err::init);
    EXPECT_EQ(out, nullptr);

    EngineBlock block(6144);
    EngineContext* ctx = block.create();
    std::vector<void*> released;
    // The lambda captures nothing so that it can serve as a plain function pointer; the vector
    // reaches it through the data argument. It records the areas without freeing them, as they are
    // parts of the memory that block owns.
    release_engine_context(
        ctx,
        [](void* area, void* data) { static_cast<std::vector<void*>*>(data)->push_back(area); },
        &released);
    // Three calls, matching the three bases that must be null afterwards.
    EXPECT_EQ(released.size(), 3u);
    EXPECT_EQ(ctx->descriptor_base, nullptr);
    EXPECT_EQ(ctx->data_base, nullptr);
    EXPECT_EQ(ctx->heap_base, nullptr);
}

}  // namespace
}  // namespace mervato
