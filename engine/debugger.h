// The source-level debugger and the line profiler: breakpoints, the debugging stop and its
// continuation, tracing, the profiler of one function and its report, and the built-ins over
// them. The interpreter reads this state at every line marker and return; these operations
// set it.
#pragma once

#include <cstdint>

#include "engine/context.h"

namespace mervato {

/// Room for a function or file name in the debugger's and the profiler's buffers, its
/// terminator included.
inline constexpr int kNameRoom = 256;

/// The function row named "name" or "Class::name" (length below 0: up to the NUL), looked up
/// from the innermost frame's library. err::undefFun, raised naming it, when there is none.
int find_debugged_function(EngineContext* ctx, const char* name, int length, int32_t* out_row);

// ---------------------------------------------------------------------------------------------
// Debugging stops.

/// True when the innermost frame holds a pending debugging stop.
bool frame_is_debug_stopped(const EngineContext* ctx);
/// Resumes the suspended execution: the frames above the stopped one go, the code position
/// becomes the stop's and the stop is cleared. err::badContext when nothing is suspended (then
/// nothing changes).
int debug_continue(EngineContext* ctx);

// ---------------------------------------------------------------------------------------------
// Breakpoints: a VariableHeap block of {function row, line} pairs, one per 8-byte unit.

/// Appends {function, line}; the name is "name" or "Class::name" (length below 0: up to the
/// NUL). err::undefFun naming it when no function has that name; err::varOverflow when the
/// list cannot grow.
int add_breakpoint(EngineContext* ctx, const char* name, int length, int32_t line);
/// With a name: removes that function's breakpoints at the line (every one of them for a
/// negative line). Without: removes the breakpoint at index line (err::outOfRangeArg outside
/// the list), or every breakpoint for a negative line. The others keep their order.
int remove_breakpoints(EngineContext* ctx, const char* name, int length, int32_t line);
int32_t breakpoint_count(const EngineContext* ctx);
/// The name of breakpoint n (n below 0: the current stop's function), qualified unless the
/// capacity is 32 or less, with ";" and the line when asked (a breakpoint's line only when
/// above 0); the line also goes to *out_line (optional). err::outOfRangeArg past the list,
/// err::badArg for n below 0 with no stop.
int breakpoint_description(EngineContext* ctx, int32_t n, bool with_line, char* buffer,
                           int capacity, int32_t* out_line);

/// Whether a user break enters debugging instead of halting; setting it clears the poll toggle.
void set_interrupt_enters_debugger(EngineContext* ctx, bool flag);
bool interrupt_enters_debugger(const EngineContext* ctx);

/// Tracing on for the function named (null: every function) or off, on descriptor fd.
/// err::undefFun when no function has the name.
int set_trace(EngineContext* ctx, bool on, const char* name, int length, int fd);

// ---------------------------------------------------------------------------------------------
// The profiler.

/// Starts profiling the function named. err::init without a clock or without profiling
/// support, err::undefFun for an unknown name, a heap error when the counters do not fit.
int profiler_start(EngineContext* ctx, const char* name, int length);
/// The first line of the function's source and its number of lines (up to the next
/// "function" line); when the source cannot be read, a note on descriptor 2 and {1, 200}.
int profiler_count_lines(EngineContext* ctx, int32_t function, int32_t* out_first_line,
                         int32_t* out_count);
/// Ends profiling and frees the counters.
void profiler_stop(EngineContext* ctx);
/// Ends the counting but keeps the function and its counters for a report.
void profiler_stop_keeping_counters(EngineContext* ctx);
/// Writes the report of the counters on descriptor 1 in one buffered section, each source line
/// through the format (16-bit characters; null or empty: "%4l%9.3t%6.1p%% %s\n"); a share of
/// at most threshold percent is written as blanks.
int profile_report(EngineContext* ctx, const uint16_t* format, int length, double threshold);

// ---------------------------------------------------------------------------------------------
// Source lines.

/// Reads the function's source into room (size bytes) with the line of its header; false when
/// it cannot be read, the error state left as it was.
bool read_function_source(EngineContext* ctx, int32_t function, char* room, int32_t size,
                          int32_t* out_length, int32_t* out_first_line);
/// The end of the line starting at position; *next is the start of the following line (LF,
/// CR, CR LF or LF CR end a line).
int32_t source_line_end(const char* text, int32_t length, int32_t position, int32_t* next);
/// True when the line's first word, after blanks and block comments, is the keyword.
bool line_starts_with_keyword(const char* line, int32_t length, const char* keyword);

// ---------------------------------------------------------------------------------------------
// Built-ins (handler(context, nargin, nargout, user)). No table of this system names them.

/// profile, profile('on'|'off'|'reset'|'done'|'report'[, format]|'function', name|name).
int profile(EngineContext* ctx, int nargin, int nargout, void* user);
/// Stops here: the innermost frame stops at once (err::debugging).
int debug_stop_here(EngineContext* ctx, int nargin, int nargout, void* user);
/// (name[, line]): adds a breakpoint; "-interrupt" alone makes user breaks enter debugging.
int debug_set_breakpoint(EngineContext* ctx, int nargin, int nargout, void* user);
/// ([name[, line]]): removes breakpoints; "-interrupt" alone clears the user-break flag.
int debug_clear_breakpoints(EngineContext* ctx, int nargin, int nargout, void* user);
/// ([name]): lists the breakpoints on descriptor 1.
int debug_status(EngineContext* ctx, int nargin, int nargout, void* user);
/// Continues the suspended execution to its end or the next stop.
int debug_continue_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// ([ 'in' | 'out' ]): continues to the next line, into a call or out of the function.
int debug_step(EngineContext* ctx, int nargin, int nargout, void* user);
/// Unwinds every frame.
int debug_quit(EngineContext* ctx, int nargin, int nargout, void* user);
/// ([name]): lists the source of the current or named function on descriptor 1.
int debug_list_source(EngineContext* ctx, int nargin, int nargout, void* user);
/// ('on'|'off'|truth value[, name[, fd]]): tracing.
int debug_trace(EngineContext* ctx, int nargin, int nargout, void* user);

}  // namespace mervato
