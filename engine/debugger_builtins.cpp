// The debugger built-ins: stop here, set and clear breakpoints, their status, continue, step,
// quit, the source listing and tracing. A statement call of one that leaves the running code
// in place answers with the no-value marker; continue, step and quit move the code position
// and leave nothing.
#include <cstdio>
#include <cstring>

#include "engine/debugger.h"
#include "engine/engine.h"

namespace mervato {

namespace {

// Qualified names in the status listing are cut to this many characters.
constexpr int kStatusNameChars = 100;
// Compared before any function lookup, so the set and clear built-ins do not take this word for a
// function name.
constexpr char kInterruptName[] = "-interrupt";
constexpr char kInterruptStatus[] = "Interrupt key enters debugging mode";
constexpr int32_t kListPrefix = 7;

// The range is tested before the table is indexed, so any id may be passed, a frame's negative one
// included. A row counts as a function here only when its kind is negative.
bool names_function(const EngineContext* ctx, int32_t id) {
    return id >= 0 && id < ctx->function_count &&
           reinterpret_cast<const FunctionTableEntry*>(ctx->code_base)[id].kind < 0;
}

// The text at the depth into name (NUL-terminated). err::wrongType46 for other values.
int read_name(EngineContext* ctx, int depth, char* name, int* length) {
    if (!is_string(ctx, depth)) return err::wrongType46;
    // One character less than the room is offered, so the terminator written next still fits. The
    // caller's buffer must therefore hold kNameRoom bytes.
    if (int e = get_string_into(ctx, depth, name, kNameRoom - 1, length)) return e;
    name[*length] = '\0';
    return err::ok;
}

// The text is compared by its length and needs no terminator, which lets callers pass short
// buffers filled by get_string_into directly.
bool is_word(const char* text, int length, const char* word, bool fold) {
    return str_equal(text, length, word, static_cast<int>(std::strlen(word)), fold);
}

// A line given as a text of decimal digits or as an integer.
int read_line(EngineContext* ctx, int depth, int32_t* line) {
    if (!is_string(ctx, depth)) return get_int_scalar(ctx, depth, false, line);
    char text[16];
    int length = 0;
    // At most 16 digits fit, so value stays below 10^16 and cannot overflow int64_t; the INT32_MAX
    // test can wait until after the loop. "120" builds up as 1, 12, 120, while "2147483648" is
    // refused. A sign is refused as well, and an empty text gives 0.
    if (get_string_into(ctx, depth, text, sizeof text, &length) != err::ok) return err::badArg;
    int64_t value = 0;
    for (int k = 0; k < length; ++k) {
        if (text[k] < '0' || text[k] > '9') return err::badArg;
        value = value * 10 + (text[k] - '0');
    }
    if (value > INT32_MAX) return err::badArg;
    *line = static_cast<int32_t>(value);
    return err::ok;
}

// The arguments go; a statement call leaves the no-value marker.
int finish(EngineContext* ctx, int nargin, int nargout) {
    // The arguments must have been read by now. A built-in that returns an error before this call
    // leaves them on the stack.
    drop_below(ctx, 0, nargin);
    return nargout < 0 ? push_void(ctx) : err::ok;
}

// The innermost frame whose debug_state is set, going outwards; the base frame when none is.
CallFrame* debugged_frame(EngineContext* ctx) {
    int32_t index = ctx->innermost_frame;
    while (index >= 0) {
        CallFrame* f = frame_at(ctx, index);
        // A base frame ends the search whether or not its state is set, so nullptr comes back only
        // when the walk meets neither kind of frame, as when there are no frames.
        if (f->debug_state != 0 || is_base_frame(f)) return f;
        index = previous_frame(ctx, index);
    }
    return nullptr;
}

int write_text(EngineContext* ctx, int fd, const char* text, int length) {
    if (int e = stream_write(ctx, fd, text, length)) return e;
    return stream_write_newline(ctx, fd);
}

// Lines of the function's source from its first, each after its 7-character prefix, up to the
// next line that starts another function or definition.
int list_lines(EngineContext* ctx, int32_t function, int32_t current_line, bool mark_current) {
    // The source is read into the unused part of the descriptor area, from descriptor_top up to
    // its capacity, so the arguments still on the stack are not overwritten. Descriptors are
    // int32_t units, hence the factor 4 for the size in bytes. A source that cannot be read lists
    // nothing and is no error.
    auto* text = reinterpret_cast<char*>(ctx->descriptor_base + ctx->descriptor_top);
    int32_t length = 0;
    int32_t first = 1;
    if (!read_function_source(ctx, function, text,
                              4 * (ctx->descriptor_capacity - ctx->descriptor_top), &length,
                              &first))
        return err::ok;
    // Without a list this is null but never read, because breakpoint_count is then 0 and the
    // marking loop does not run.
    const auto* pairs = ctx->breakpoint_list > 0
                            ? reinterpret_cast<const int32_t*>(heap_data(ctx, ctx->breakpoint_list))
                            : nullptr;
    int e = err::ok;
    int32_t next = 0;
    for (int32_t start = 0, line = first; start < length && e == err::ok; start = next, ++line) {
        const int32_t end = source_line_end(text, length, start, &next);
        // The first line is exempt: it is the function's own header and would otherwise end the
        // listing at once.
        if (line > first && (line_starts_with_keyword(text + start, end - start, "function") ||
                             line_starts_with_keyword(text + start, end - start, "define")))
            break;
        // A poll that asks to abort cuts the listing short with e still err::ok, so the caller
        // goes on as after a full listing.
        if (poll_abort(ctx)) break;
        bool marked = false;
        for (int32_t k = 0; k < breakpoint_count(ctx); ++k) {
            const int32_t at = pairs[2 * k + 1];
            if (pairs[2 * k] == function && (at == line || (at == 0 && line == first)))
                marked = true;
        }
        char prefix[kListPrefix + 16];
        std::snprintf(prefix, sizeof prefix, "%c%c%4d ",
                      mark_current && line == current_line ? '>' : ' ', marked ? '#' : ' ',
                      static_cast<int>(line));
        e = stream_write(ctx, kStdout, prefix, static_cast<int>(std::strlen(prefix)));
        if (e == err::ok) e = write_text(ctx, kStdout, text + start, end - start);
    }
    return e;
}

}  // namespace

int debug_stop_here(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    if (ctx->innermost_frame < 0) return err::badContext;
    // The stack is settled before the stop is requested, so a failure here leaves the frame's
    // debug_state untouched.
    if (int e = finish(ctx, nargin, nargout)) return e;
    frame_at(ctx, ctx->innermost_frame)->debug_state = kDebugStop;
    ctx->last_error = err::debugging;
    return err::debugging;
}

int debug_set_breakpoint(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    if (nargin < 1) return err::tooFewArgin;
    if (nargin > 2) return err::tooManyArgin;
    char name[kNameRoom];
    int length = 0;
    // Depth 0 is the last argument, so the first one is at nargin - 1: in a call with a name and a
    // line, the name is at depth 1 and the line at 0.
    if (int e = read_name(ctx, nargin - 1, name, &length)) return e;
    if (is_word(name, length, kInterruptName, false)) {
        if (nargin > 1) return err::tooManyArgin;
        set_interrupt_enters_debugger(ctx, true);
        return finish(ctx, nargin, nargout);
    }
    int32_t line = 0;
    if (nargin > 1)
        if (int e = read_line(ctx, 0, &line)) return e;
    if (int e = add_breakpoint(ctx, name, length, line)) return e;
    return finish(ctx, nargin, nargout);
}

int debug_clear_breakpoints(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    if (nargin > 2) return err::tooManyArgin;
    if (nargin == 0) {
        // No name and a negative line free the whole list, a case that returns err::ok, so the
        // result needs no test. The user-break flag is not changed.
        remove_breakpoints(ctx, nullptr, 0, -1);
        return finish(ctx, nargin, nargout);
    }
    char name[kNameRoom];
    int length = 0;
    if (int e = read_name(ctx, nargin - 1, name, &length)) return e;
    if (is_word(name, length, kInterruptName, false)) {
        if (nargin > 1) return err::tooManyArgin;
        set_interrupt_enters_debugger(ctx, false);
        return finish(ctx, nargin, nargout);
    }
    int32_t line = 0;
    if (nargin > 1)
        if (int e = read_line(ctx, 0, &line)) return e;
    if (int e = remove_breakpoints(ctx, name, length, line)) return e;
    return finish(ctx, nargin, nargout);
}

int debug_status(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    if (nargin > 1) return err::tooManyArgin;
    // Rows are 0 or above, so -1 stands for no filter. The user-break line is written only in that
    // unfiltered listing.
    int32_t only = -1;
    if (nargin == 1) {
        char name[kNameRoom];
        int length = 0;
        if (int e = read_name(ctx, 0, name, &length)) return e;
        if (int e = find_debugged_function(ctx, name, length, &only)) return e;
    } else if (interrupt_enters_debugger(ctx)) {
        if (int e = write_text(ctx, kStdout, kInterruptStatus, sizeof kInterruptStatus - 1))
            return e;
    }
    for (int32_t k = 0; k < breakpoint_count(ctx); ++k) {
        // The pointer is fetched again on each pass, so none into the heap is kept across the
        // writes.
        const auto* pairs = reinterpret_cast<const int32_t*>(heap_data(ctx, ctx->breakpoint_list));
        if (only >= 0 && pairs[2 * k] != only) continue;
        char text[kStatusNameChars + 16];
        int p = 0;
        // The capacity counts the terminator, hence the 1 added. p is then cut to 100 so that the
        // line number starts inside the buffer: the longest suffix, ";-2147483648", needs 13 of
        // the 16 bytes left.
        format_function_name(ctx, pairs[2 * k], text, kStatusNameChars + 1, &p);
        if (p > kStatusNameChars) p = kStatusNameChars;
        // The line is written even when it is 0, unlike in breakpoint_description.
        p += std::snprintf(text + p, sizeof text - static_cast<size_t>(p), ";%d",
                           static_cast<int>(pairs[2 * k + 1]));
        if (int e = write_text(ctx, kStdout, text, p)) return e;
    }
    return finish(ctx, nargin, nargout);
}

int debug_continue_builtin(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    if (int e = debug_continue(ctx)) return e;
    // After the resume, clears the nearest debug_state going outwards, so a stop or step request
    // left there does not halt the run again. Only one frame is cleared, and a base frame ends the
    // walk with its own state unchanged.
    for (int32_t index = ctx->innermost_frame; index >= 0; index = previous_frame(ctx, index)) {
        CallFrame* f = frame_at(ctx, index);
        if (is_base_frame(f)) break;
        if (f->debug_state != 0) {
            f->debug_state = 0;
            break;
        }
    }
    return err::ok;
}

int debug_step(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    if (nargin > 1) return err::tooManyArgin;
    enum class Step { next, in, out } step = Step::next;
    if (nargin == 1) {
        char word[8];
        int length = 0;
        // The option is checked before debug_continue moves anything, so a wrong word leaves the
        // suspended execution as it was.
        if (!is_string(ctx, 0)) return err::wrongType46;
        if (get_string_into(ctx, 0, word, sizeof word, &length) != err::ok) return err::unknownOpt;
        if (is_word(word, length, "in", false))
            step = Step::in;
        else if (is_word(word, length, "out", false))
            step = Step::out;
        else
            return err::unknownOpt;
    }
    if (int e = debug_continue(ctx)) return e;
    // Looked up only after the resume, when the frames above the stopped one are gone; before
    // that, the walk would start from them.
    CallFrame* f = debugged_frame(ctx);
    if (f == nullptr) return err::ok;
    switch (step) {
        case Step::next:
            f->debug_state = kDebugStop;
            break;
        case Step::in:
            f->debug_state = kDebugStepInto;
            break;
        // The current function's request is cleared and the stop goes to its caller, so the rest
        // of the function runs through. When the caller is not a function, no new stop is set and
        // the run goes on to its end or to a breakpoint.
        case Step::out: {
            f->debug_state = 0;
            // Turns the frame pointer back into the index that previous_frame takes: its distance
            // from descriptor_base in int32_t units.
            const int32_t index =
                static_cast<int32_t>(reinterpret_cast<int32_t*>(f) - ctx->descriptor_base);
            const int32_t caller = previous_frame(ctx, index);
            if (caller >= 0 && names_function(ctx, frame_at(ctx, caller)->function_id))
                frame_at(ctx, caller)->debug_state = kDebugStop;
            break;
        }
    }
    return err::ok;
}

int debug_quit(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    // The arguments are not dropped here and no marker is pushed, since the frames they belong to
    // are being unwound.
    return unwind_frames(ctx, 0);
}

int debug_list_source(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    if (nargin > 1) return err::tooManyArgin;
    int32_t function = -1;
    int32_t current_line = 0;
    bool mark_current = false;
    int32_t index = ctx->innermost_frame;
    // The innermost frame may run code that is no function, such as a command typed at a stop, so
    // the frame outside it is tried. Only one step is taken; if that is no function either, a call
    // without a name lists nothing.
    if (index >= 0 && !names_function(ctx, frame_at(ctx, index)->function_id))
        index = previous_frame(ctx, index);
    if (index >= 0 && names_function(ctx, frame_at(ctx, index)->function_id)) {
        function = frame_at(ctx, index)->function_id;
        current_line = frame_at(ctx, index)->line;
        mark_current = true;
    }
    if (nargin == 1) {
        char name[kNameRoom];
        int length = 0;
        if (int e = read_name(ctx, 0, name, &length)) return e;
        int32_t named = -1;
        if (int e = find_debugged_function(ctx, name, length, &named)) return e;
        // The current-line mark is kept only when the named function is the one being run;
        // otherwise the same line number in another source would be marked.
        mark_current = mark_current && named == function;
        function = named;
    }
    if (function >= 0) {
        if (int e = stream_set_buffering(ctx, kStdout, true)) return e;
        // The result is held back until buffering is off again, so a failed listing does not leave
        // the stream buffered. The listing's own error is returned in preference to one from
        // switching back.
        const int e = list_lines(ctx, function, current_line, mark_current);
        const int closed = stream_set_buffering(ctx, kStdout, false);
        if (e) return e;
        if (closed) return closed;
    }
    return finish(ctx, nargin, nargout);
}

int debug_trace(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    if (nargin < 1) return err::tooFewArgin;
    if (nargin > 3) return err::tooManyArgin;
    // Depths again count from the last argument: with three, the switch is at 2, the name at 1 and
    // the descriptor at 0; with two, the switch is at 1 and the name at 0.
    const int first = nargin - 1;
    bool on = false;
    if (is_string(ctx, first)) {
        char word[8];
        int length = 0;
        if (get_string_into(ctx, first, word, sizeof word, &length) != err::ok)
            return err::unknownOpt;
        if (is_word(word, length, "on", true))
            on = true;
        else if (!is_word(word, length, "off", true))
            return err::unknownOpt;
    } else {
        uint8_t truth = 0;
        if (int e = get_bool(ctx, first, &truth)) return e;
        on = truth != 0;
    }
    char name[kNameRoom];
    int length = 0;
    // The name is read even when tracing is being turned off, so a value that is not a string
    // fails there too, although set_trace then ignores the name.
    if (nargin > 1)
        if (int e = read_name(ctx, first - 1, name, &length)) return e;
    int32_t fd = kStderr;
    if (nargin > 2)
        if (int e = get_int_scalar(ctx, 0, false, &fd)) return e;
    // Without a name a null pointer is passed, which set_trace takes as every function; passing
    // the unfilled buffer would start a lookup instead.
    if (int e = set_trace(ctx, on, nargin > 1 ? name : nullptr, length, fd)) return e;
    return finish(ctx, nargin, nargout);
}

}  // namespace mervato
