// The line marker (opcode 343): the innermost frame's function and current line, the line
// profiler of one function, the trace of every line of one function or of all, breakpoints,
// and the stop for debugging. An untraced frame goes on to the next instruction directly.
#include <cstdio>
#include <cstring>

#include "vm/interpreter.h"

namespace mervato {

namespace {

// Value of debug_state for a frame that writes a marker at every line and runs on; states from
// kDebugStop upwards stop it instead.
constexpr int32_t kTraceEachLine = 1;

// The list is a flat run of int32 pairs [function id, line], searched in order: pair k = 1 lies in
// words 2 and 3.
bool at_breakpoint(EngineContext* ctx, int32_t function_id, int32_t line) {
    if (ctx->breakpoint_count <= 0 || ctx->breakpoint_list <= 0) return false;
    const auto* pairs = reinterpret_cast<const int32_t*>(heap_data(ctx, ctx->breakpoint_list));
    for (int32_t k = 0; k < ctx->breakpoint_count; ++k)
        if (pairs[2 * k] == function_id && pairs[2 * k + 1] == line) return true;
    return false;
}

// "<f:3> " ("<3> " outside a function), then the source line when it can be read.
void write_trace_marker(EngineContext* ctx, int32_t function_id, int32_t line) {
    char name[kLocalNameBytes + 1] = {};
    int p = 0;
    append_function_name(ctx, function_id, name, &p, sizeof name);
    char text[kErrorLocationBytes + 32];
    if (function_id >= 0)
        std::snprintf(text, sizeof text, "<%s:%d> ", name, static_cast<int>(line));
    else
        std::snprintf(text, sizeof text, "<%d> ", static_cast<int>(line));
    stream_write(ctx, kStderr, text, static_cast<int>(std::strlen(text)));
    const char* source = nullptr;
    int source_length = 0;
    // The source text lies in free DescriptorStack space and lasts only until the next push, so it
    // is written out at once.
    if (find_source_line(ctx, function_id, line, &source, &source_length))
        stream_write(ctx, kStderr, source, source_length);
    stream_write_newline(ctx, kStderr);
}

}  // namespace

void add_profiled_time(EngineContext* ctx) {
    const double dt =
        ctx->clock == nullptr
            ? 0.0
            : reinterpret_cast<ClockCallback>(ctx->clock)(
                  reinterpret_cast<void*>(ctx->clock_data + ctx->clock_state_size), 1, 1);
    // The clock is read even when the slot is out of range: that time is dropped instead of being
    // charged to the next line.
    const int32_t slot = ctx->current_profiled_line;
    if (ctx->profiling_on && slot >= 0 && slot < ctx->profile_line_count)
        reinterpret_cast<double*>(heap_data(ctx, ctx->profile_counters))[slot] += dt;
}

void profile_line(EngineContext* ctx, int32_t line) {
    // Must come before the slot changes, since the elapsed time belongs to the line that just ran.
    add_profiled_time(ctx);
    ctx->current_profiled_line = line - ctx->first_profiled_line;
}

int line_marker(EngineContext* ctx, int32_t function_id, int32_t line, const CodeWord* next) {
    if (ctx->innermost_frame < 0) return err::ok;
    CallFrame* f = frame_at(ctx, ctx->innermost_frame);
    f->function_id = function_id;
    f->line = line;
    if (ctx->profile_counters > 0 && ctx->profiled_function >= 0 &&
        ctx->profiled_function == function_id)
        profile_line(ctx, line);
    // The test for >= 0 keeps a negative function id from matching a negative trace setting.
    if (ctx->trace_function == kTraceEveryFunction ||
        (ctx->trace_function >= 0 && ctx->trace_function == function_id))
        print_trace_line(ctx, function_id, line);
    // The new state stays in the frame, so its later markers stop as well until something resets
    // it.
    if (f->debug_state == 0 && at_breakpoint(ctx, function_id, line)) f->debug_state = kDebugStop;
    if (f->debug_state == 0) return err::ok;
    write_trace_marker(ctx, function_id, line);
    if (f->debug_state >= kDebugStop) {
        // Sets code_kind and code_offset, which the next two lines copy; next lies past the
        // marker, so resuming there does not meet it again.
        vm_set_code_pointer(ctx, next);
        f->stop_kind = ctx->code_kind;
        f->stop_offset = ctx->code_offset;
        ctx->last_error = err::debugging;
        return err::debugging;
    }
    if (f->debug_state == kTraceEachLine && ctx->slice_callback == nullptr) ctx->slice_flag = 1;
    return err::ok;
}

}  // namespace mervato
