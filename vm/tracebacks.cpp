// The traceback of an uncaught error: its message, then one line per calling frame from the
// innermost caller outward, runs of the same function and line folded into a count, up to the
// first frame entered from native code. Also the trace line of traced code.
#include <cstdio>
#include <cstring>

#include "vm/interpreter.h"

namespace mervato {

namespace {

constexpr int32_t kMostFrames = 1000000;
constexpr int kTraceNameColumns = 16;
constexpr int kTraceLineBytes = 80;
constexpr int kTracebackLineBytes = 200;

void write_text(EngineContext* ctx, int fd, const char* text) {
    stream_write(ctx, fd, text, static_cast<int>(std::strlen(text)));
}

void append(char* out, int* p, int capacity, const char* text, int length) {
    for (int k = 0; k < length && *p < capacity - 1; ++k)
        out[(*p)++] = text[k];
    out[*p] = '\0';
}

void write_count(EngineContext* ctx, int32_t count) {
    char text[32];
    std::snprintf(text, sizeof text, "%d recursive calls", static_cast<int>(count + 1));
    write_text(ctx, kStderr, text);
    stream_write_newline(ctx, kStderr);
}

// "-> ", the library ("/" or "/." for a private function), the frame's class and "::", the
// name; ";" and the frame's current line. Frames of no function print nothing.
void write_frame(EngineContext* ctx, const CallFrame* f) {
    if (f->function_id < 0 && f->function_id != kInlineFunctionId) return;
    char text[kTracebackLineBytes];
    int p = 0;
    append(text, &p, sizeof text, "-> ", 3);
    if (f->function_id == kInlineFunctionId) {
        append(text, &p, sizeof text, "(inline)", 8);
    } else if (f->function_id < ctx->function_count) {
        const FunctionTableEntry& row = function_rows(ctx)[f->function_id];
        const char* library = nullptr;
        int32_t length = 0;
        if (row.kind < 0 && row_library(row) != 0 &&
            function_library_name(ctx, f->function_id, &library, &length) == err::ok) {
            append(text, &p, sizeof text, library, length);
            const bool is_private = (static_cast<uint32_t>(row.name_or_library) & kRowPrivate) != 0;
            append(text, &p, sizeof text, is_private ? "/." : "/", is_private ? 2 : 1);
        }
        const char* name = nullptr;
        int name_length = 0;
        if (f->class_id != 0 && name_pool_get(ctx, f->class_id, &name, &name_length) == err::ok) {
            append(text, &p, sizeof text, name, name_length);
            append(text, &p, sizeof text, "::", 2);
        }
        append_function_name(ctx, f->function_id, text, &p, sizeof text);
    }
    char number[16];
    const int digits = std::snprintf(number, sizeof number, ";%d", static_cast<int>(f->line));
    append(text, &p, sizeof text, number, digits);
    write_text(ctx, kStderr, text);
    stream_write_newline(ctx, kStderr);
}

}  // namespace

void print_traceback(EngineContext* ctx, int status) {
    report_error(ctx, status, false);
    int32_t index = ctx->innermost_frame;
    if (index < 0 || frame_at(ctx, index)->caller_kind == 0) return;
    index = previous_frame(ctx, index);
    const CallFrame* before = nullptr;
    int32_t count = 0;
    for (int32_t walked = 0; index >= 0 && walked < kMostFrames; ++walked) {
        const CallFrame* f = frame_at(ctx, index);
        if (f->caller_kind == 0) break;  // entered from native code
        // A frame that ran no line marker (code compiled without markers, evaluated text)
        // prints nothing and takes no part in the folding: counting it would report calls
        // of no function as recursive calls.
        if (f->function_id == -1) {
            index = previous_frame(ctx, index);
            continue;
        }
        if (before != nullptr && f->function_id == before->function_id && f->line == before->line) {
            ++count;
        } else {
            if (count > 0) write_count(ctx, count);
            count = 0;
            write_frame(ctx, f);
        }
        before = f;
        index = previous_frame(ctx, index);
    }
    if (count > 0) write_count(ctx, count);
}

void append_function_name(EngineContext* ctx, int32_t function_id, char* out, int* p,
                          int capacity) {
    if (function_id < 0 || function_id >= ctx->function_count) return;
    const FunctionTableEntry& row = function_rows(ctx)[function_id];
    const char* name = nullptr;
    int length = 0;
    if (row.kind < 0 && name_pool_get(ctx, row.kind, &name, &length) == err::ok)
        append(out, p, capacity, name, length);
}

bool find_source_line(EngineContext* ctx, int32_t function_id, int32_t line, const char** out_text,
                      int* out_length) {
    if (function_id < 0 || function_id >= ctx->function_count) return false;
    const int32_t free_words = ctx->descriptor_capacity - ctx->descriptor_top;
    if (free_words <= 0) return false;
    // A source that cannot be read is no error of the running code: the failed read leaves the
    // last error and the pending message as they were.
    const int32_t last_error = ctx->last_error;
    const int32_t error_line = ctx->error_line;
    const int32_t error_function = ctx->error_function;
    const int32_t pending = ctx->pending_message_block;
    ctx->pending_message_block = -1;
    char* text = reinterpret_cast<char*>(ctx->descriptor_base + ctx->descriptor_top);
    int32_t length = 0;
    int32_t current = 1;
    const int e =
        get_function_source(ctx, function_id, text, 4 * free_words, &length, &current, nullptr);
    if (ctx->pending_message_block >= 0) heap_free(ctx, ctx->pending_message_block);
    ctx->pending_message_block = pending;
    if (e != err::ok) {
        ctx->last_error = last_error;
        ctx->error_line = error_line;
        ctx->error_function = error_function;
        return false;
    }
    // Lines end at CR, LF or CR LF.
    int32_t p = 0;
    while (p < length && current < line) {
        const char c = text[p++];
        if (c == '\r' && p < length && text[p] == '\n') ++p;
        if (c == '\r' || c == '\n') ++current;
    }
    if (current != line || p >= length) return false;
    int32_t end = p;
    while (end < length && text[end] != '\r' && text[end] != '\n')
        ++end;
    *out_text = text + p;
    *out_length = end - p;
    return true;
}

void print_trace_line(EngineContext* ctx, int32_t function_id, int32_t line) {
    const char* source = nullptr;
    int source_length = 0;
    if (!find_source_line(ctx, function_id, line, &source, &source_length)) return;
    char name[kTraceNameColumns + 1] = {};
    int p = 0;
    append_function_name(ctx, function_id, name, &p, sizeof name);
    char text[kTraceLineBytes + 1];
    std::snprintf(text, sizeof text, "%-*s%5d ", kTraceNameColumns, name, static_cast<int>(line));
    p = static_cast<int>(std::strlen(text));
    append(text, &p, sizeof text, source, source_length);
    const int fd = ctx->trace_descriptor > 0 ? ctx->trace_descriptor : kStderr;
    write_text(ctx, fd, text);
    stream_write_newline(ctx, fd);
    stream_iocontrol(ctx, fd, IoControlRequest::flush, 0, nullptr, nullptr);
}

}  // namespace mervato
