// Creation of the EngineContext over its block and the split into DataStack, VariableHeap,
// DescriptorStack and CodeArea, in that address order. The header size is a multiple of 8 and
// every area starts on a multiple of 8 bytes relative to the block, so code doubles stay aligned.
#include <cstring>

#include "engine/call_paths.h"
#include "engine/engine.h"
#include "engine/services.h"
#include "engine/threads.h"

namespace mervato {

namespace {

constexpr size_t kBlockLimit = size_t{1} << 31;

struct Keyword {
    const char* name;
    int length;
    int32_t EngineContext::*id;
};

constexpr Keyword kKeywords[] = {
    {"dim", 3, &EngineContext::keyword_dim},
    {"fd", 2, &EngineContext::keyword_fd},
    {"id", 2, &EngineContext::keyword_id},
    {"tol", 3, &EngineContext::keyword_tol},
};

// Function-table capacity for a CodeArea of the given words.
int32_t function_capacity_for(int32_t code_words) {
    int32_t rows = code_words / 256;
    if (rows < 100) rows = code_words / 128;
    return rows;
}

void set_error_state_cleared(EngineContext* ctx) {
    ctx->last_error = 0;
    ctx->error_function = -1;
    ctx->error_line = -1;
    std::memset(ctx->error_context_name, 0, sizeof ctx->error_context_name);
}

void set_debugger_state_initial(EngineContext* ctx) {
    ctx->breakpoint_list = -1;
    ctx->breakpoint_count = 0;
    ctx->interrupt_enters_debugger = 0;
    ctx->profiled_function = -1;
    ctx->profile_counters = -1;
    ctx->trace_function = -1;
}

void set_default_settings(EngineContext* ctx) {
    ctx->rand_state = {{0, 1}};
    ctx->randn_state = {{0, 1}};
    ctx->charset_bom = nullptr;
    ctx->charset_decode = nullptr;
    ctx->charset_encode = nullptr;
    ctx->display = kDefaultDisplayOptions;
    std::memset(ctx->verbatim_open, 0, sizeof ctx->verbatim_open);
    std::memset(ctx->verbatim_close, 0, sizeof ctx->verbatim_close);
    ctx->verbatim_flag = 0;
    ctx->profiling_support = 0;
    ctx->optimisation_level = 1;
    ctx->discard_assertions = 0;
    ctx->private_lookup = 0;
    ctx->interrupt_enters_debugger = 0;
}

// An empty function table (row 0 cleared) and an empty pool.
void clear_code_area(EngineContext* ctx) {
    std::memset(ctx->code_base, 0, sizeof(FunctionTableEntry));
    ctx->function_count = 1;
    ctx->code_used = ctx->function_capacity * 8;
    ctx->pool_fill = 0;
    bump_function_generation();
}

// The whole heap as one free block.
void clear_heap(EngineContext* ctx) {
    ctx->heap_base[0].word = static_cast<uint32_t>(ctx->heap_capacity - 1);
    ctx->heap_base[0].unused = 0;
    forget_list_cursor(ctx, -1);
}

int intern_keywords(EngineContext* ctx) {
    for (const Keyword& k : kKeywords) {
        if (int e = name_pool_intern(ctx, k.name, k.length, k.length, &(ctx->*k.id))) return e;
    }
    return 0;
}

}  // namespace

const char* get_engine_version() {
    return "VRK 6.0";
}

size_t engine_context_size() {
    return sizeof(EngineContext);
}

int create_engine_context(void* block, size_t size, EngineContext** out) {
    if (block == nullptr || size < kMinimumBlock || size >= kBlockLimit) return err::init;
    if (check_opcode_tables() != 0) return err::init;

    // Everything below is carved from the room after the header: 1/8 data, 3/8 heap,
    // 1/8 descriptors, the rest code, each rounded down to a multiple of 8 of its unit.
    const int64_t room = static_cast<int64_t>(size - sizeof(EngineContext));
    const int32_t data_units = static_cast<int32_t>((room / 8 / 8) & ~int64_t{7});
    const int32_t heap_units = static_cast<int32_t>((3 * room / 8 / 8) & ~int64_t{7});
    const int32_t descriptor_words = static_cast<int32_t>((room / 8 / 4) & ~int64_t{7});
    const int32_t code_words =
        static_cast<int32_t>(((room - 8 * int64_t{data_units} - 8 * int64_t{heap_units} -
                               4 * int64_t{descriptor_words}) /
                              2) &
                             ~int64_t{7});

    auto* ctx = static_cast<EngineContext*>(block);
    std::memset(ctx, 0, sizeof(EngineContext));
    uint8_t* p = block_bytes(ctx) + sizeof(EngineContext);
    ctx->data_base = reinterpret_cast<uint64_t*>(p);
    ctx->data_capacity = data_units;
    p += 8 * static_cast<size_t>(data_units);
    ctx->heap_base = reinterpret_cast<HeapBlockHeader*>(p);
    ctx->heap_capacity = heap_units;
    p += 8 * static_cast<size_t>(heap_units);
    ctx->descriptor_base = reinterpret_cast<int32_t*>(p);
    ctx->descriptor_capacity = descriptor_words;
    p += 4 * static_cast<size_t>(descriptor_words);
    ctx->code_base = reinterpret_cast<uint16_t*>(p);
    ctx->code_size = code_words;
    ctx->function_capacity = function_capacity_for(code_words);

    ctx->descriptor_top = 0;
    ctx->innermost_frame = -1;
    ctx->data_used = 0;
    clear_heap(ctx);
    clear_code_area(ctx);

    ctx->next_thread_id = 1;
    ctx->time_slice = 0.05;
    ctx->semaphore_table = -1;
    ctx->last_message_block = -1;
    ctx->pending_message_block = -1;
    set_error_state_cleared(ctx);
    set_default_settings(ctx);
    set_debugger_state_initial(ctx);
    ctx->next_descriptor = 1024;
    ctx->stdout_target = 1;
    ctx->stderr_target = 2;
    ctx->library_suffix = "vrl";
    ctx->help_suffix = "hlp";

    if (int e = intern_keywords(ctx)) return e;
    fill_engine_api(ctx);
    *out = ctx;
    return 0;
}

int create_engine_context_with_allocator(AreaAllocator, void*, size_t, EngineContext**) {
    return err::init;
}

void release_engine_context(EngineContext* ctx, AreaRelease release, void* data) {
    if (ctx->descriptor_base) release(ctx->descriptor_base, data);
    if (ctx->data_base) release(ctx->data_base, data);
    if (ctx->heap_base) release(ctx->heap_base, data);
    ctx->descriptor_base = nullptr;
    ctx->data_base = nullptr;
    ctx->heap_base = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Resets.

void reset_thread_start(EngineContext* ctx) {
    ctx->descriptor_top = 0;
    ctx->data_used = 0;
    ctx->innermost_frame = -1;
    ctx->rand_state = {{0, 1}};
    ctx->randn_state = {{0, 1}};
    ctx->code_kind = 0;
    ctx->last_error = 0;
    ctx->error_function = -1;
    ctx->error_line = 0;
    std::memset(ctx->error_context_name, 0, sizeof ctx->error_context_name);
}

void reset_engine_state(EngineContext* ctx) {
    // The sweep frees the thread blocks: the main areas become current first.
    switch_thread(ctx, 0);
    ctx->descriptor_top = 0;
    ctx->data_used = 0;
    ctx->innermost_frame = -1;
    ctx->last_message_block = -1;
    ctx->pending_message_block = -1;
    set_debugger_state_initial(ctx);
    // Thread records and the semaphore table are freed by the sweep below: drop their indices.
    ctx->thread_list = 0;
    ctx->semaphore_table = -1;
    ctx->semaphore_capacity = 0;
    // Bytes read ahead for a line read are forgotten: the host may close its files behind us.
    ctx->read_ahead.consumed = 0;
    ctx->read_ahead.length = 0;
    // A list's store log is dropped with the list: the sweep frees both.
    ctx->list_log = 0;

    // Sweep: only the blocks named by global and persistent variable rows survive.
    HeapBlockHeader* heap = ctx->heap_base;
    const int64_t capacity = ctx->heap_capacity;
    for (int64_t c = 0; c < capacity; c += (heap[c].word & kHeapSizeMask) + 1) {
        heap[c].word &= ~kHeapMark;
    }
    const FunctionTableEntry* rows = function_rows(ctx);
    for (int32_t r = 0; r < ctx->function_count; ++r) {
        const int32_t index = rows[r].block;
        if (rows[r].kind == kRowVariable && index > 0 && index <= capacity) {
            heap[index - 1].word |= kHeapMark;
        }
    }
    for (int64_t c = 0; c < capacity; c += (heap[c].word & kHeapSizeMask) + 1) {
        if (!(heap[c].word & kHeapMark)) heap[c].word &= ~kHeapInUse;
    }
    set_heap_hint(ctx, 0);
}

void reset_engine(EngineContext* ctx) {
    reset_engine_state(ctx);

    // The base frame keeps a reserve of 48 zeroed words after its names when the DescriptorStack
    // has room for it; the smallest blocks have only 192 words, so there the frame ends at its
    // names instead of running past the stack.
    const int32_t top =
        ctx->descriptor_capacity >= kBaseFrameTop ? kBaseFrameTop : kBaseFrameWords;
    int32_t* words = ctx->descriptor_base;
    std::memset(words, 0, static_cast<size_t>(top) * sizeof(int32_t));
    CallFrame* base = frame_at(ctx, 0);
    base->caller_kind = static_cast<int32_t>(CodeKind::base_frame);
    base->link = -1;
    base->library = -1;
    base->nlocals = 1;
    base->name_capacity = kBaseFrameNames;
    base->line = -1;
    base->function_id = -1;
    int32_t* slots = words + kFrameHeaderWords;
    for (int i = 0; i < kBaseFrameNames; ++i)
        slots[i] = -1;
    char* names = reinterpret_cast<char*>(slots + kBaseFrameNames);
    std::memcpy(names, "ans", 3);

    ctx->descriptor_top = top;
    ctx->innermost_frame = 0;
}

void reset_engine_full(EngineContext* ctx, bool restore_settings) {
    switch_thread(ctx, 0);
    ctx->descriptor_top = 0;
    ctx->data_used = 0;
    clear_heap(ctx);
    ctx->current_thread = 0;
    ctx->thread_list = 0;
    ctx->semaphore_table = -1;
    ctx->semaphore_capacity = 0;
    clear_code_area(ctx);
    ctx->code_kind = 0;
    ctx->running = 0;
    ctx->innermost_frame = -1;
    set_error_state_cleared(ctx);
    ctx->last_message_block = -1;
    ctx->pending_message_block = -1;
    set_debugger_state_initial(ctx);
    if (restore_settings) set_default_settings(ctx);
    // The pool was emptied above and the code area is as at creation, so this cannot fail.
    intern_keywords(ctx);
}

}  // namespace mervato
