// Debugging stops, breakpoints, the user-break flag and tracing.
#include "engine/debugger.h"

#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/services.h"

namespace mervato {

namespace {

// Keeps the debugger's state in the engine context and works on it: a heap list of breakpoints,
// the pending stop in a call frame, the user-break flag and the trace target. Adding, removing and
// tracing by name turn the name into a function row through find_debugged_function first, and
// change nothing when that fails. breakpoint_list is the heap index of the pair block and counts
// as present only above 0, so the list is tested before breakpoint_count is relied on. Resuming
// copies the stop saved in a frame back into the context's code position.
constexpr int32_t kPairsPerGrowth = 8;
constexpr int32_t kTraceOff = -1;
// A description whose room is at most this holds the plain name only.
constexpr int kPlainNameCapacity = 32;

int32_t* breakpoint_pairs(EngineContext* ctx) {
    return reinterpret_cast<int32_t*>(heap_data(ctx, ctx->breakpoint_list));
}
// The word just before the block's data holds its size, under kHeapSizeMask, in 8-byte units. A
// pair of int32_t fills one unit, so the size is also the number of pairs. Call it only while a
// list exists.
int32_t breakpoint_capacity(const EngineContext* ctx) {
    return static_cast<int32_t>(ctx->heap_base[ctx->breakpoint_list - 1].word & kHeapSizeMask);
}

// Index and count are reset together, so the next add_breakpoint allocates a new block and starts
// again at pair 0.
void free_breakpoint_list(EngineContext* ctx) {
    heap_free(ctx, ctx->breakpoint_list);
    ctx->breakpoint_list = -1;
    ctx->breakpoint_count = 0;
}

}  // namespace

int find_debugged_function(EngineContext* ctx, const char* name, int length, int32_t* out_row) {
    if (length < 0) length = static_cast<int>(std::strlen(name));
    // With no frame, or a frame whose library is negative, the search starts in library 0 and is
    // then not repeated there.
    int32_t library = ctx->innermost_frame >= 0 ? frame_at(ctx, ctx->innermost_frame)->library : 0;
    if (library < 0) library = 0;
    int32_t row = -1;
    // A name typed at the command line is found as the calls of that line find it: in the
    // running library, then through the libraries that library 0 uses.
    if (length > 0 && length < kNameRoom) {
        find_function_qualified(ctx, name, length, library, &row);
        if (row < 0 && library != 0) find_function_qualified(ctx, name, length, 0, &row);
    }
    // The results of the lookups are not used: a row still below 0 is what tells that nothing was
    // found.
    if (row < 0) {
        // The name may be too long or lack a terminator, so a cut copy goes into the error: a name
        // of 300 characters is reported by its first 255.
        char text[kNameRoom];
        const int n = length < kNameRoom - 1 ? length : kNameRoom - 1;
        std::memcpy(text, name, static_cast<size_t>(n));
        text[n] = '\0';
        return raise_error(ctx, err::undefFun, -1, 0, -1, text);
    }
    *out_row = row;
    return err::ok;
}

bool frame_is_debug_stopped(const EngineContext* ctx) {
    if (ctx->innermost_frame < 0) return false;
    return reinterpret_cast<const CallFrame*>(ctx->descriptor_base + ctx->innermost_frame)
               ->stop_kind != 0;
}

int debug_continue(EngineContext* ctx) {
    // Unwinding with nothing suspended would take the running code's own frames: check first.
    int32_t index = ctx->innermost_frame;
    // Walks outwards past frames without a stop and ends at the first base frame, so a stop beyond
    // that base is not resumed.
    while (index >= 0 && frame_at(ctx, index)->stop_kind == 0 &&
           !is_base_frame(frame_at(ctx, index)))
        index = previous_frame(ctx, index);
    if (index < 0 || frame_at(ctx, index)->stop_kind == 0) return err::badContext;
    if (int e = unwind_frames(ctx, -1)) return e;
    CallFrame* f = frame_at(ctx, ctx->innermost_frame);
    // stop_kind is both the saved code kind and the sign that a stop is pending, so it is copied
    // before it is cleared. Left set, the frame would still count as stopped and could be resumed
    // again.
    ctx->code_kind = f->stop_kind;
    ctx->code_offset = f->stop_offset;
    ctx->trusted_code = 0;
    f->stop_kind = 0;
    return err::ok;
}

int add_breakpoint(EngineContext* ctx, const char* name, int length, int32_t line) {
    int32_t row = -1;
    if (int e = find_debugged_function(ctx, name, length, &row)) return e;
    const int32_t count = ctx->breakpoint_list > 0 ? ctx->breakpoint_count : 0;
    // The first breakpoint asks for 8 units; when a block of 8 is full, count is 8 and 16 are
    // asked for. The old block is freed only after the copy, so a failed allocation leaves the
    // list as it was.
    if (ctx->breakpoint_list <= 0 || count >= breakpoint_capacity(ctx)) {
        int32_t grown = 0;
        if (heap_alloc(ctx, count + kPairsPerGrowth, &grown) != err::ok) return err::varOverflow;
        if (ctx->breakpoint_list > 0) {
            std::memcpy(heap_data(ctx, grown), heap_data(ctx, ctx->breakpoint_list),
                        8 * static_cast<size_t>(count));
            heap_free(ctx, ctx->breakpoint_list);
        }
        ctx->breakpoint_list = grown;
    }
    // Fetched after the growth, since the block may be a new one. Nothing looks for an equal pair,
    // so the same function and line can be in the list twice.
    int32_t* pairs = breakpoint_pairs(ctx);
    pairs[2 * count] = row;
    pairs[2 * count + 1] = line;
    ctx->breakpoint_count = count + 1;
    return err::ok;
}

int remove_breakpoints(EngineContext* ctx, const char* name, int length, int32_t line) {
    // With an empty list the call succeeds whatever was asked: neither the name nor the index is
    // checked.
    if (ctx->breakpoint_list <= 0 || ctx->breakpoint_count <= 0) return err::ok;
    if (name == nullptr && line < 0) {
        free_breakpoint_list(ctx);
        return err::ok;
    }
    int32_t row = -1;
    if (name != nullptr) {
        if (int e = find_debugged_function(ctx, name, length, &row)) return e;
    } else if (line >= ctx->breakpoint_count) {
        return err::outOfRangeArg;
    }
    int32_t* pairs = breakpoint_pairs(ctx);
    int32_t kept = 0;
    // Compacts in place; kept is at most k, so no pair is overwritten before it is read. With
    // {4,10}, {7,3}, {4,20}, row 4 and line -1, {7,3} moves to index 0 and the count becomes 1.
    for (int32_t k = 0; k < ctx->breakpoint_count; ++k) {
        const bool drop = name != nullptr
                              ? pairs[2 * k] == row && (line < 0 || pairs[2 * k + 1] == line)
                              : k == line;
        if (drop) continue;
        pairs[2 * kept] = pairs[2 * k];
        pairs[2 * kept + 1] = pairs[2 * k + 1];
        ++kept;
    }
    ctx->breakpoint_count = kept;
    // Only an emptied list gives its block back; otherwise the block keeps its size for later
    // additions.
    if (kept == 0) free_breakpoint_list(ctx);
    return err::ok;
}

int32_t breakpoint_count(const EngineContext* ctx) {
    return ctx->breakpoint_list > 0 ? ctx->breakpoint_count : 0;
}

int breakpoint_description(EngineContext* ctx, int32_t n, bool with_line, char* buffer,
                           int capacity, int32_t* out_line) {
    int32_t function = -1;
    int32_t line = 0;
    if (n < 0) {
        int32_t index = ctx->innermost_frame;
        if (index < 0 || frame_at(ctx, index)->stop_kind == 0) return err::badArg;
        // The stopped frame may have no function of its own; the next frame outwards then supplies
        // both the name and the line.
        if (frame_at(ctx, index)->function_id < 0) index = previous_frame(ctx, index);
        if (index < 0) return err::badArg;
        function = frame_at(ctx, index)->function_id;
        line = frame_at(ctx, index)->line;
    } else {
        if (n >= breakpoint_count(ctx)) return err::outOfRangeArg;
        function = breakpoint_pairs(ctx)[2 * n];
        line = breakpoint_pairs(ctx)[2 * n + 1];
    }
    if (capacity <= 0) return err::badArg;
    int p = 0;
    if (capacity > kPlainNameCapacity) {
        format_function_name(ctx, function, buffer, capacity, &p);
    } else {
        const char* name = nullptr;
        int length = 0;
        if (get_function_name(ctx, function, &name, &length) == err::ok)
            append_bytes(buffer, &p, name, length, capacity);
        // When p has reached the capacity, the terminator takes the last byte of the buffer
        // instead.
        buffer[p < capacity ? p : capacity - 1] = '\0';
    }
    if (with_line && (n < 0 || line > 0)) {
        char digits[16];
        std::snprintf(digits, sizeof digits, ";%d", static_cast<int>(line));
        append_cstr(buffer, &p, digits, capacity);
        buffer[p < capacity ? p : capacity - 1] = '\0';
    }
    if (out_line != nullptr) *out_line = line;
    return err::ok;
}

void set_interrupt_enters_debugger(EngineContext* ctx, bool flag) {
    ctx->interrupt_enters_debugger = flag ? 1 : 0;
    ctx->poll_toggle = 0;
}

bool interrupt_enters_debugger(const EngineContext* ctx) {
    return ctx->interrupt_enters_debugger != 0;
}

int set_trace(EngineContext* ctx, bool on, const char* name, int length, int fd) {
    int32_t function = kTraceOff;
    if (on && name != nullptr) {
        if (int e = find_debugged_function(ctx, name, length, &function)) return e;
    } else if (on) {
        function = kTraceEveryFunction;
    }
    // Reached only after a successful lookup, so an unknown name leaves the earlier tracing as it
    // was. Turning tracing off skips the lookup even when a name is given, but still stores fd.
    ctx->trace_function = function;
    ctx->trace_descriptor = fd;
    return err::ok;
}

}  // namespace mervato
