// The line profiler of one function: its start and stop, the counting of the function's lines,
// the report of the time spent on each line, and the `profile` built-in.
#include <cstdio>
#include <cstring>

#include "engine/debugger.h"
#include "engine/engine.h"
#include "engine/services.h"

namespace mervato {

namespace {

// Lines counted when the source cannot be read.
constexpr int32_t kUnreadableLineCount = 200;
constexpr char kNoSource[] = "Source code not available.";
constexpr char kNoProfile[] = "No profile data is available.";
constexpr char kDefaultFormat[] = "%4l%9.3t%6.1p%% %s\n";
// The report is built in this buffer, written out whenever fewer than kReportSlack bytes remain.
constexpr int kReportBuffer = 128;
// An append starts with at least 20 free bytes: at 108 used bytes the buffer stays, at 109 it is
// flushed first.
constexpr int kReportSlack = 20;
// A share in percent; lines at or below it get blanks in place of their share.
constexpr double kProfileThreshold = 1.0;
constexpr int kOptionRoom = 16;

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Worked out anew from the heap index at each use, because a re-split can move the heap while the
// index stays good.
double* counters(EngineContext* ctx) {
    return reinterpret_cast<double*>(heap_data(ctx, ctx->profile_counters));
}

// The report under construction: bytes gathered in a small buffer and written out in pieces.
struct ReportOutput {
    EngineContext* ctx;
    char bytes[kReportBuffer];
    int used = 0;
    // The first failed write is kept here and makes later flushes drop their bytes, so callers may
    // go on putting and look at it once per report line.
    int error = 0;

    void flush() {
        if (used > 0 && error == 0) error = stream_write(ctx, kStdout, bytes, used);
        // Emptied even when nothing was written, so that appends after an error still stay inside
        // the buffer.
        used = 0;
    }
    void make_room() {
        if (kReportBuffer - used < kReportSlack) flush();
    }
    void put(char c) {
        make_room();
        bytes[used++] = c;
    }
    void put_text(const char* text, int length) {
        for (int k = 0; k < length; ++k)
            put(text[k]);
    }
    // A unit from 0x80 up goes through the context's encoder, which may write several bytes and
    // moves the used count itself. Without an encoder, or below 0x80, the low byte goes out as it
    // is.
    void put_unit(uint16_t unit) {
        make_room();
        auto encode = ctx->charset_encode;
        if (unit >= 0x80 && encode != nullptr) {
            encode(unit, reinterpret_cast<uint8_t*>(bytes), &used, kReportBuffer);
            return;
        }
        bytes[used++] = static_cast<char>(unit & 0xFF);
    }
    void put_number(int width, int precision, double x) {
        char text[64];
        const int n = std::snprintf(text, sizeof text, "%*.*f", width, precision, x);
        // snprintf returns the length the full text would have had. A width of 80 gives 80
        // although 63 characters were stored, so the length is cut to 63.
        put_text(text, n < static_cast<int>(sizeof text) ? n : static_cast<int>(sizeof text) - 1);
    }
    // The newline goes straight to the stream, so the gathered bytes must go out before it or they
    // would land on the next line.
    void line_end() {
        flush();
        if (error == 0) error = stream_write_newline(ctx, kStdout);
    }
};

}  // namespace

// Copies a function's source into the caller's room of size bytes. A false return means a bad
// function index, no room or a failed read; in the last case the saved error fields are put back.
bool read_function_source(EngineContext* ctx, int32_t function, char* room, int32_t size,
                          int32_t* out_length, int32_t* out_first_line) {
    if (function < 0 || function >= ctx->function_count || size <= 0) return false;
    // A source that cannot be read is no error of the running code: the error state stays.
    const int32_t last_error = ctx->last_error;
    const int32_t error_line = ctx->error_line;
    const int32_t error_function = ctx->error_function;
    // Set aside so that the block freed below can be only one that this read left behind, not a
    // message that was already pending.
    const int32_t pending = ctx->pending_message_block;
    ctx->pending_message_block = -1;
    *out_length = 0;
    *out_first_line = 1;
    const int e =
        get_function_source(ctx, function, room, size, out_length, out_first_line, nullptr);
    if (ctx->pending_message_block >= 0) heap_free(ctx, ctx->pending_message_block);
    ctx->pending_message_block = pending;
    if (e == err::ok) return true;
    ctx->last_error = last_error;
    ctx->error_line = error_line;
    ctx->error_function = error_function;
    return false;
}

// Returns the position of the line's terminator, or the length when there is none, and sets next
// to the start of the following line. For "ab\r\ncd" from 0 the result is 2 and next is 4.
int32_t source_line_end(const char* text, int32_t length, int32_t position, int32_t* next) {
    int32_t end = position;
    while (end < length && text[end] != '\n' && text[end] != '\r')
        ++end;
    int32_t after = end;
    if (after < length) {
        const char first = text[after++];
        // Two different terminator characters in a row make one line end, two equal ones make two:
        // "\n\n" holds an empty line, "\r\n" does not.
        if (after < length && (text[after] == '\n' || text[after] == '\r') && text[after] != first)
            ++after;
    }
    *next = after;
    return end;
}

// Tells whether the keyword is the first thing on the line after blanks and closed block comments.
// A comment still open at the line's end gives false.
bool line_starts_with_keyword(const char* line, int32_t length, const char* keyword) {
    int32_t p = 0;
    for (;;) {
        while (p < length && (line[p] == ' ' || line[p] == '\t'))
            ++p;
        if (p + 1 < length && line[p] == '/' && line[p + 1] == '*') {
            const int closer = str_find(line + p + 2, length - p - 2, "*/", 2);
            if (closer < 0) return false;
            p += 2 + closer + 2;
            continue;
        }
        break;
    }
    const auto n = static_cast<int32_t>(std::strlen(keyword));
    if (length - p < n || std::memcmp(line + p, keyword, static_cast<size_t>(n)) != 0) return false;
    // The keyword must end there: "function f" matches, "functional" does not.
    return p + n == length || !is_name_char(line[p + n]);
}

// Counts the lines from the function's first line up to the next line that starts with "function",
// or to the end of the text. The count sizes the counter block in profiler_start. An unreadable
// source still gives ok, with a fixed count.
int profiler_count_lines(EngineContext* ctx, int32_t function, int32_t* out_first_line,
                         int32_t* out_count) {
    int32_t room = 0;
    void* low = nullptr;
    // The text is read into the engine's free room without reserving it, so it is used up within
    // this call.
    get_free_space(ctx, &room, &low);
    char* text = static_cast<char*>(low);
    int32_t length = 0;
    if (!read_function_source(ctx, function, text, room, &length, out_first_line)) {
        *out_first_line = 1;
        *out_count = kUnreadableLineCount;
        // Only a note: a descriptor 2 that cannot be written does not stop the profiler.
        if (stream_write(ctx, kStderr, kNoSource, sizeof kNoSource - 1) == err::ok)
            stream_write_newline(ctx, kStderr);
        return err::ok;
    }
    // The first line is counted without a look at it, since its own "function" keyword would end
    // the count at once. "function a\n x=1\nfunction b" gives 2.
    int32_t count = 1;
    int32_t next = 0;
    source_line_end(text, length, 0, &next);
    while (next < length && !poll_abort(ctx)) {
        const int32_t start = next;
        const int32_t end = source_line_end(text, length, start, &next);
        if (line_starts_with_keyword(text + start, end - start, "function")) break;
        ++count;
    }
    *out_count = count;
    return err::ok;
}

// The function is found and its lines are counted before the old profile is dropped, so a wrong
// name leaves the earlier counters in place. A failed allocation comes after that and leaves no
// profile.
int profiler_start(EngineContext* ctx, const char* name, int length) {
    if (ctx->clock == nullptr || ctx->profiling_support == 0) return err::init;
    ctx->current_profiled_line = -1;
    int32_t function = -1;
    if (int e = find_debugged_function(ctx, name, length, &function)) return e;
    int32_t first = 1;
    int32_t count = 0;
    if (int e = profiler_count_lines(ctx, function, &first, &count)) return e;
    // A profile taken before gives its counters back first.
    profiler_stop(ctx);
    int32_t block = 0;
    // A heap unit is 8 bytes, the size of one double, so the line count is also the size in units.
    if (int e = heap_alloc(ctx, count, &block)) return e;
    ctx->profile_counters = block;
    ctx->profiled_function = function;
    ctx->first_profiled_line = first;
    ctx->profile_line_count = count;
    ctx->profiling_on = 1;
    std::memset(counters(ctx), 0, sizeof(double) * static_cast<size_t>(count));
    return err::ok;
}

void profiler_stop(EngineContext* ctx) {
    ctx->profiled_function = -1;
    heap_free(ctx, ctx->profile_counters);
    // The report and "reset" take an index of 0 or less as no profile, so the freed block is not
    // touched again.
    ctx->profile_counters = -1;
    ctx->current_profiled_line = -1;
}

// Ends the counting but leaves the block and the function index, so a report can still be made.
void profiler_stop_keeping_counters(EngineContext* ctx) {
    ctx->profiling_on = 0;
    ctx->current_profiled_line = -1;
}

int profile_report(EngineContext* ctx, const uint16_t* format, int length, double threshold) {
    uint16_t fallback[sizeof kDefaultFormat];
    if (format == nullptr || length <= 0) {
        // The format is walked in 16-bit units, as a string value holds it, so the default text is
        // widened first.
        for (size_t k = 0; k < sizeof kDefaultFormat; ++k)
            fallback[k] = static_cast<uint8_t>(kDefaultFormat[k]);
        format = fallback;
        length = static_cast<int>(sizeof kDefaultFormat - 1);
    }
    if (ctx->profile_counters <= 0) {
        if (int e = stream_write(ctx, kStdout, kNoProfile, sizeof kNoProfile - 1)) return e;
        return stream_write_newline(ctx, kStdout);
    }
    const double* times = counters(ctx);
    // The source borrows the room above the DescriptorStack's top, 4 bytes a word, without raising
    // the top. Nothing may be pushed there while the loop below reads the text.
    auto* text = reinterpret_cast<char*>(ctx->descriptor_base + ctx->descriptor_top);
    int32_t source_length = 0;
    int32_t source_first = 1;
    const bool have_source = read_function_source(
        ctx, ctx->profiled_function, text, 4 * (ctx->descriptor_capacity - ctx->descriptor_top),
        &source_length, &source_first);
    int32_t lines = ctx->profile_line_count;
    // Without a source the count is a guess, so unused lines at the end are cut: if the last
    // nonzero time is at index 6, 7 lines remain. One line stays even when all times are zero.
    if (!have_source)
        while (lines > 1 && times[lines - 1] == 0)
            --lines;
    double total = 0;
    for (int32_t i = 0; i < lines; ++i)
        total += times[i];

    if (int e = stream_set_buffering(ctx, kStdout, true)) return e;
    ReportOutput out{ctx, {}};
    // Offset of the next source line to print. It moves on when %s is handled, not with i, so the
    // format should hold one %s per line.
    int32_t source = 0;
    for (int32_t i = 0; i < lines && out.error == 0; ++i) {
        const double share = total > 0 ? 100.0 * times[i] / total : 0.0;
        bool blank_percent = false;
        // Walks the format once per line; an item is %, an optional width, an optional .precision
        // and a letter. "%9.3t" gives width 9 and precision 3.
        for (int k = 0; k < length; ++k) {
            const uint16_t c = format[k];
            if (c != '%') {
                // Blanks between an empty share and its "%%" keep the mark; other text clears it.
                if (c != ' ' && c != '\t') blank_percent = false;
                if (c == '\n')
                    out.line_end();
                else
                    out.put_unit(c);
                continue;
            }
            if (k + 1 == length) {
                out.put('%');
                break;
            }
            int width = 0;
            // -1 means not given, so the letter picks its own default; a bare "." gives 0.
            int precision = -1;
            while (k + 1 < length && format[k + 1] >= '0' && format[k + 1] <= '9')
                width = width * 10 + (format[++k] - '0');
            if (k + 1 < length && format[k + 1] == '.') {
                ++k;
                precision = 0;
                while (k + 1 < length && format[k + 1] >= '0' && format[k + 1] <= '9')
                    precision = precision * 10 + (format[++k] - '0');
            }
            if (k + 1 >= length) break;
            const uint16_t letter = format[++k];
            // Taken before the mark is cleared, so that a "%%" right after an empty share can
            // still see it.
            const bool was_blank = blank_percent;
            blank_percent = false;
            switch (letter) {
                case 'l':
                    out.put_number(width, precision < 0 ? 0 : precision,
                                   static_cast<double>(ctx->first_profiled_line + i));
                    break;
                case 't':
                    out.put_number(width, precision < 0 ? 3 : precision, times[i]);
                    break;
                case 'p':
                    // With a share of 0.8 and the default format, six spaces stand for the number
                    // and the "%%" after it becomes a space too, which keeps the source column in
                    // line.
                    if (share <= threshold) {
                        for (int b = 0; b < width; ++b)
                            out.put(' ');
                        blank_percent = true;
                    } else {
                        out.put_number(width, precision < 0 ? 1 : precision, share);
                    }
                    break;
                case 's':
                    if (have_source && source < source_length) {
                        int32_t next = 0;
                        const int32_t end = source_line_end(text, source_length, source, &next);
                        int32_t n = end - source;
                        // For %s the precision is the largest number of source bytes shown.
                        if (precision >= 0 && n > precision) n = precision;
                        out.put_text(text + source, n);
                        source = next;
                    }
                    break;
                case '%':
                    out.put(was_blank ? ' ' : '%');
                    break;
                default:
                    break;
            }
        }
        // Written out after each line so that the loop condition sees a failed write before the
        // next one.
        out.flush();
        if (have_source && source >= source_length) break;
    }
    out.line_end();
    // Reached after a failed write as well, so the stream does not stay buffered; the earlier
    // write error is the one returned.
    const int closed = stream_set_buffering(ctx, kStdout, false);
    return out.error != 0 ? out.error : closed;
}

// ---------------------------------------------------------------------------------------------
// The built-in.

int profile(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    if (nargin <= 0) {
        if (nargout > 0) return push_logical(ctx, 0);
        return nargout < 0 ? push_void(ctx) : err::ok;
    }
    // Depth 0 is the last argument, so the first lies at nargin - 1.
    if (!is_string(ctx, nargin - 1)) return err::wrongType46;
    char option[kOptionRoom] = {};
    int option_length = -1;
    if (get_string_into(ctx, nargin - 1, option, sizeof option, &option_length) != err::ok)
        option_length = -1;  // longer than any option: a function name
    const auto is = [&](const char* word) {
        return option_length == static_cast<int>(std::strlen(word)) &&
               std::memcmp(option, word, static_cast<size_t>(option_length)) == 0;
    };
    // Pushes the void result only on success; a negative nargout asks for one.
    const auto finish = [&](int e) {
        if (e == err::ok && nargout < 0) return push_void(ctx);
        return e;
    };
    if (is("on") || is("off") || is("reset") || is("done")) {
        if (nargin > 1) return err::tooManyArgin;
        drop_below(ctx, 0, nargin);
        if (is("done")) {
            profiler_stop(ctx);
        } else {
            // "reset" clears the counters and then, like "on", switches the counting on.
            if (is("reset") && ctx->profile_counters > 0)
                std::memset(counters(ctx), 0,
                            sizeof(double) * static_cast<size_t>(ctx->profile_line_count));
            ctx->profiling_on = is("off") ? 0 : 1;
        }
        return finish(err::ok);
    }
    if (is("report")) {
        const uint16_t* format = nullptr;
        int32_t length = 0;
        if (nargin > 1) {
            if (!is_string(ctx, nargin - 2)) return err::wrongType;
            const ArrayHeader* h = value_array_header(ctx, nargin - 2);
            if (h == nullptr) return err::wrongType;
            // Points at the string's units in place, which carry no terminator here; the length
            // goes along.
            format = reinterpret_cast<const uint16_t*>(array_elements(h));
            length = static_cast<int32_t>(array_numel(h));
        }
        // The format stays on the stack while the report reads it.
        const int e = profile_report(ctx, format, length, kProfileThreshold);
        drop_below(ctx, 0, nargin);
        return finish(e);
    }
    // A start: the name is the second argument after "function", else the first.
    const bool keyword = is("function");
    if (keyword && nargin < 2) return err::tooFewArgin;
    char name[kNameRoom];
    int name_length = 0;
    const int depth = keyword ? nargin - 2 : nargin - 1;
    if (!is_string(ctx, depth)) return err::wrongType46;
    // One byte is held back for the terminator. The name is copied out before the arguments it
    // comes from are dropped.
    if (int e = get_string_into(ctx, depth, name, sizeof name - 1, &name_length)) return e;
    name[name_length] = '\0';
    drop_below(ctx, 0, nargin);
    if (nargout < 0)
        if (int e = push_void(ctx)) return e;
    return profiler_start(ctx, name, name_length);
}

}  // namespace mervato
