// Saving and restoring the engine state image, and clearing the memory a save leaves out. The
// image is the header, then the used part of each area as it lies, then a trailer word; the
// code words of the function rows are counted from the end of the table so that an image fits a
// context whose table has another capacity.
#include "engine/state_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/call_paths.h"
#include "engine/engine.h"
#include "engine/list_log.h"
#include "engine/state_check.h"
#include "engine/threads.h"

namespace mervato {

namespace {

// Rows whose code word is rebased: every row but a variable's, with a positive word.
bool has_code_word(const FunctionTableEntry& row) {
    return row.kind != kRowVariable && row.block > 0;
}

// Adds delta to the code word of every row that has one.
void shift_code_words(EngineContext* ctx, int32_t delta) {
    FunctionTableEntry* rows = function_rows(ctx);
    for (int32_t r = 0; r < ctx->function_count; ++r)
        if (has_code_word(rows[r])) rows[r].block += delta;
}

int32_t code_words_after_table(const EngineContext* ctx) {
    return ctx->code_used - 8 * ctx->function_capacity;
}

// Merges each free block with the free blocks after it and answers the heap extent: the start
// of a free block reaching the heap's end, else the capacity. Merging can swallow the block the
// first-free hint names, so the hint starts again from 0.
int32_t tidy_heap(EngineContext* ctx) {
    HeapBlockHeader* heap = ctx->heap_base;
    const int64_t capacity = ctx->heap_capacity;
    set_heap_hint(ctx, 0);
    for (int64_t c = 0; c < capacity;) {
        const uint32_t word = heap[c].word;
        const int64_t next = c + (word & kHeapSizeMask) + 1;
        if ((word & kHeapInUse) == 0) {
            if (next >= capacity) return static_cast<int32_t>(c);
            if ((heap[next].word & kHeapInUse) == 0) {
                const uint32_t merged =
                    (word & kHeapSizeMask) + (heap[next].word & kHeapSizeMask) + 1;
                heap[c].word = (word & ~kHeapSizeMask) | merged;
                continue;
            }
        }
        c = next;
    }
    return static_cast<int32_t>(capacity);
}

EngineStateHeader header_of(const EngineContext* ctx, int32_t extent) {
    EngineStateHeader h{};
    h.descriptor_top = ctx->descriptor_top;
    h.data_used = ctx->data_used;
    h.heap_extent = extent;
    h.function_count = ctx->function_count;
    h.code_words = code_words_after_table(ctx);
    h.pool_bytes = pool_bytes(ctx);
    h.innermost_frame = ctx->innermost_frame;
    h.code_kind = ctx->code_kind;
    h.trusted_code = ctx->trusted_code != 0 ? 1 : 0;
    h.code_offset = ctx->code_offset;
    h.thread_list = ctx->thread_list;
    h.next_thread_id = ctx->next_thread_id;
    h.semaphore_table = ctx->semaphore_table;
    h.semaphore_capacity = ctx->semaphore_capacity;
    h.semaphore_counter = ctx->semaphore_counter;
    h.display_precision = ctx->display.precision;
    h.format = static_cast<signed char>(ctx->display.format);
    h.second_format = static_cast<signed char>(ctx->display.second_format);
    h.loose = ctx->display.loose != 0 ? 1 : 0;
    h.display_width = ctx->display.width;
    h.limit_set = ctx->display.limit >= 0 ? 1 : 0;
    h.version = kStateImageVersion;
    return h;
}

bool is_flag(int32_t word) {
    return word == 0 || word == 1;
}

bool is_saved_code_kind(int32_t kind) {
    return kind == 0 || kind == static_cast<int32_t>(CodeKind::code_area) ||
           kind == static_cast<int32_t>(CodeKind::data_stack) ||
           kind == static_cast<int32_t>(CodeKind::variable_heap);
}

// What the header checks that need no context (version, signs, flags, kinds and the display
// settings) find wrong, written into text; false then.
bool header_is_sound(const EngineStateHeader& h, char* text, size_t room) {
    const char* fault = nullptr;
    if (h.version != kStateImageVersion)
        fault = "it is of another version";
    else if (h.descriptor_top < 0 || h.data_used < 0 || h.heap_extent < 0 || h.code_words < 0 ||
             h.pool_bytes < 0 || h.pool_bytes > kMaxPoolBytes)
        fault = "an area size is out of range";
    else if (h.function_count < 1 || h.function_count > kMaxFunctionRows)
        fault = "the function row count is out of range";
    else if (h.innermost_frame < -1 || !is_saved_code_kind(h.code_kind))
        fault = "the saved code position is of no known kind";
    else if (!is_flag(h.trusted_code))
        fault = "the trust flag is neither 0 nor 1";
    else if (h.thread_list < 0 || h.next_thread_id < 1)
        fault = "the thread list is out of range";
    else if ((h.semaphore_table != -1 && h.semaphore_table <= 0) || h.semaphore_capacity < 0 ||
             h.semaphore_counter < 0)
        fault = "the semaphore table is out of range";
    if (fault != nullptr) {
        std::snprintf(text, room, "%s", fault);
        return false;
    }
    // The display settings are those that the format built-in sets: a precision beyond them
    // would make every display as long as the precision.
    if (!is_format_precision(h.display_precision))
        std::snprintf(text, room, "display precision %d is not one that format sets",
                      h.display_precision);
    else if (!is_format_letter(h.format))
        std::snprintf(text, room, "display format %d is not one that format sets", h.format);
    else if (!is_imaginary_symbol(h.second_format))
        std::snprintf(text, room, "imaginary unit %d is neither i nor j", h.second_format);
    else if (!is_flag(h.loose) || !is_flag(h.limit_set))
        std::snprintf(text, room, "a display flag is neither 0 nor 1");
    else
        return true;
    return false;
}

// A refused restore: the failure's message names what is wrong.
int refuse_state(EngineContext* ctx, const char* what) {
    char text[kStateFaultBytes + 32];
    const int n = std::snprintf(text, sizeof text, "Damaged state image: %s", what);
    set_error_message(ctx, err::init, text, n < static_cast<int>(sizeof text) ? n : -1, false);
    return err::init;
}

struct Output {
    StateWriter writer;
    void* user_data;
    bool write(const void* data, int64_t bytes) const {
        return bytes == 0 || writer(data, static_cast<int32_t>(bytes), user_data);
    }
};

struct Input {
    StateReader reader;
    void* user_data;
    bool read(void* buffer, int64_t bytes) const {
        return bytes == 0 || reader(buffer, static_cast<int32_t>(bytes), user_data);
    }
};

// Writes the rows with their code words counted from the end of the table, plus one; the words
// in memory are back as they were whatever the writer answers.
bool write_rows(EngineContext* ctx, const Output& out) {
    const int32_t delta = 1 - 8 * ctx->function_capacity;
    shift_code_words(ctx, delta);
    const bool written =
        out.write(function_rows(ctx), 16 * static_cast<int64_t>(ctx->function_count));
    shift_code_words(ctx, -delta);
    return written;
}

// After a failure past the header nothing of the old state is left to keep: start afresh.
int fail_restore(EngineContext* ctx, const char* what) {
    reset_engine_full(ctx, false);
    return refuse_state(ctx, what);
}

// The context's state that refers to the heap blocks and rows being replaced.
void drop_replaced_references(EngineContext* ctx) {
    ctx->last_message_block = -1;
    ctx->pending_message_block = -1;
    ctx->breakpoint_list = -1;
    ctx->breakpoint_count = 0;
    ctx->profiled_function = -1;
    ctx->profile_counters = -1;
    ctx->trace_function = -1;
}

void take_over_header(EngineContext* ctx, const EngineStateHeader& h) {
    ctx->innermost_frame = h.innermost_frame;
    ctx->code_kind = h.code_kind;
    ctx->trusted_code = static_cast<uint8_t>(h.trusted_code);
    ctx->code_offset = h.code_offset;
    ctx->current_thread = 0;
    ctx->thread_list = h.thread_list;
    ctx->next_thread_id = h.next_thread_id;
    ctx->semaphore_table = h.semaphore_table;
    ctx->semaphore_capacity = h.semaphore_capacity;
    ctx->semaphore_counter = h.semaphore_counter;
}

void take_over_display(EngineContext* ctx, const EngineStateHeader& h) {
    ctx->display.precision = h.display_precision;
    ctx->display.format = static_cast<char>(h.format);
    ctx->display.second_format = static_cast<char>(h.second_format);
    ctx->display.loose = static_cast<uint8_t>(h.loose);
    ctx->display.width = h.display_width;
    ctx->display.limit = h.limit_set != 0 ? 0 : -1;
}

}  // namespace

int save_engine_state(EngineContext* ctx, StateWriter writer, StateTagCallback tag,
                      void* user_data) {
    settle_list_log(ctx);
    switch_thread(ctx, 0);
    int32_t trailer = -1;
    if (tag != nullptr && !tag(nullptr, &trailer, user_data)) return err::ioErr;
    const int32_t extent = tidy_heap(ctx);
    const EngineStateHeader h = header_of(ctx, extent);
    const Output out{writer, user_data};
    const auto* code = reinterpret_cast<const CodeWord*>(ctx->code_base);
    const bool written =
        out.write(&h, sizeof h) &&
        out.write(ctx->descriptor_base, 4 * int64_t{ctx->descriptor_top}) &&
        out.write(ctx->data_base, 8 * int64_t{ctx->data_used}) &&
        out.write(ctx->heap_base, 8 * int64_t{extent}) && write_rows(ctx, out) &&
        out.write(code + 8 * int64_t{ctx->function_capacity}, 2 * int64_t{h.code_words}) &&
        out.write(code_high_end(ctx) - h.pool_bytes, h.pool_bytes) &&
        out.write(&trailer, sizeof trailer);
    return written ? err::ok : err::ioErr;
}

int restore_engine_state(EngineContext* ctx, StateReader reader, void* user_data) {
    const Input in{reader, user_data};
    EngineStateHeader h;
    if (!in.read(&h, sizeof h)) return err::eof;
    char fault[kStateFaultBytes];
    if (!header_is_sound(h, fault, sizeof fault)) return refuse_state(ctx, fault);

    settle_list_log(ctx);
    switch_thread(ctx, 0);
    if (h.descriptor_top > ctx->descriptor_capacity) return err::stackOverflow;
    if (h.data_used > ctx->data_capacity) return err::dataOverflow;
    if (h.heap_extent > ctx->heap_capacity) return err::varOverflow;
    const int32_t capacity = std::max(ctx->function_capacity, h.function_count);
    if (8 * int64_t{capacity} + h.code_words + (h.pool_bytes + 1) / 2 > ctx->code_size)
        return err::codeOverflow;

    take_over_header(ctx, h);
    drop_replaced_references(ctx);
    bump_function_generation();
    ctx->descriptor_top = 0;
    ctx->data_used = 0;
    ctx->function_count = 1;
    ctx->function_capacity = capacity;
    auto* code = reinterpret_cast<CodeWord*>(ctx->code_base);
    forget_list_cursor(ctx, -1);
    if (!in.read(ctx->descriptor_base, 4 * int64_t{h.descriptor_top}) ||
        !in.read(ctx->data_base, 8 * int64_t{h.data_used}) ||
        !in.read(ctx->heap_base, 8 * int64_t{h.heap_extent}) ||
        !in.read(function_rows(ctx), 16 * int64_t{h.function_count}) ||
        !in.read(code + 8 * int64_t{capacity}, 2 * int64_t{h.code_words}) ||
        !in.read(code_high_end(ctx) - h.pool_bytes, h.pool_bytes))
        return fail_restore(ctx, "it is cut short");
    int32_t trailer = 0;
    if (!in.read(&trailer, sizeof trailer)) return fail_restore(ctx, "it is cut short");

    ctx->descriptor_top = h.descriptor_top;
    ctx->data_used = h.data_used;
    if (h.heap_extent < ctx->heap_capacity)
        ctx->heap_base[h.heap_extent].word =
            static_cast<uint32_t>(ctx->heap_capacity - h.heap_extent - 1);
    set_heap_hint(ctx, 0);
    ctx->function_count = h.function_count;
    ctx->code_used = 8 * capacity + h.code_words;
    ctx->pool_fill = -h.pool_bytes;
    // Code words come counted from the end of the table, plus one; each must name a code word.
    FunctionTableEntry* rows = function_rows(ctx);
    for (int32_t r = 0; r < ctx->function_count; ++r)
        if (has_code_word(rows[r]) && rows[r].block - 1 >= h.code_words)
            return fail_restore(ctx, "a function row names code past the code area");
    shift_code_words(ctx, 8 * capacity - 1);
    if (const char* what = restored_state_fault(ctx, h.heap_extent))
        return fail_restore(ctx, what);
    take_over_display(ctx, h);
    return err::ok;
}

void clear_free_memory(EngineContext* ctx) {
    switch_thread(ctx, 0);
    std::memset(ctx->descriptor_base + ctx->descriptor_top, 0,
                4 * static_cast<size_t>(ctx->descriptor_capacity - ctx->descriptor_top));
    std::memset(ctx->data_base + ctx->data_used, 0,
                8 * static_cast<size_t>(ctx->data_capacity - ctx->data_used));
    tidy_heap(ctx);
    HeapBlockHeader* heap = ctx->heap_base;
    for (int64_t c = 0; c < ctx->heap_capacity; c += (heap[c].word & kHeapSizeMask) + 1)
        if ((heap[c].word & kHeapInUse) == 0)
            std::memset(heap + c + 1, 0, 8 * static_cast<size_t>(heap[c].word & kHeapSizeMask));
    std::memset(function_rows(ctx) + ctx->function_count, 0,
                16 * static_cast<size_t>(ctx->function_capacity - ctx->function_count));
    uint8_t* free_code = reinterpret_cast<uint8_t*>(ctx->code_base) + 2 * int64_t{ctx->code_used};
    std::memset(free_code, 0,
                static_cast<size_t>(code_high_end(ctx) - pool_bytes(ctx) - free_code));
}

}  // namespace mervato
