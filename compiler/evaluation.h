// Evaluation entry points: text evaluated in a workspace frame, the command line, lists of
// values for native callers, inline code, ready-made code blocks, the sandbox check and the
// removal of an evaluation frame. None runs code: each pushes a frame, places the code on the
// value stack and sets the code position; the virtual machine runs it.
#pragma once

#include <cstdint>

#include "compiler/code_format.h"

namespace mervato {

struct EngineContext;

/// Descriptor words that must stay free after the base frame gains name slots.
inline constexpr int32_t kEvalDescriptorReserve = 1024;
/// Name slots added per attempt.
inline constexpr int32_t kEvalSlotStep = 16;

/// Compiles workspace text into a code value run in a frame (a new one with new_frame, else a
/// frame without locals above the current one). err::varTableOverflow when no name slot can
/// be added; after any failure the code-position kind is none.
int eval_in_frame(EngineContext* ctx, const char* text, int32_t length, int32_t nargout,
                  bool variables_from_list, bool return_variables, int32_t library, bool new_frame,
                  bool compile_pending, bool declare_functions_allowed, bool ans_mode,
                  bool skip_definitions, bool save_position);

/// eval_in_frame for the text value on top of the stack (a string, else err::wrongType46). The
/// text leaves the stack for the high end of the free data room, out of reach of what the
/// compilation pushes, and the data-stack limit stays below it while the text is compiled
/// (err::dataOverflow when it does not fit there). With push_marker, a no-value marker is
/// pushed once the text has left the stack, just before the compilation.
int eval_text_on_top(EngineContext* ctx, bool push_marker, int32_t nargout,
                     bool variables_from_list, bool return_variables, int32_t library,
                     bool new_frame, bool compile_pending, bool declare_functions_allowed,
                     bool ans_mode, bool skip_definitions, bool save_position);

/// The command line: its definitions go to the library "_cli", its statements are evaluated at
/// the current frame. err::suspended (500) when the line is ready to run.
int execute_command_line(EngineContext* ctx, const char* text, int32_t length, bool ans_mode);

/// A comma-separated list of expressions as a code value in a frame of its own; *count receives
/// their number. Code that is not sandbox-safe is refused with err::secViolation.
int compile_string_in_frame(EngineContext* ctx, const char* text, int32_t length, int32_t* count);
/// The same for text the engine trusts: no sandbox check.
int compile_string_in_frame_trusted(EngineContext* ctx, const char* text, int32_t length,
                                    int32_t* count);

/// Code compiled into a value while restricted code runs (an inline or anonymous function it
/// makes) gets the restricted flag: the value then runs restricted wherever it is called from.
inline void mark_if_restricted(const EngineContext* ctx, CodeWord* image) {
    if (ctx->innermost_frame < 0) return;
    const auto* frame =
        reinterpret_cast<const CallFrame*>(ctx->descriptor_base + ctx->innermost_frame);
    if (frame->restricted != 0)
        image_header(image)->flags = static_cast<CodeWord>(image_header(image)->flags |
                                                           kImageRestricted);
}

/// Pushes an inline function value compiled from an expression with the given result count.
int compile_inline_code(EngineContext* ctx, const char* text, int32_t length, int32_t library,
                        int32_t results);

/// True when the code at the current position uses only safe instructions up to its return;
/// the trusted-code flag is then set.
bool code_is_sandbox_safe(EngineContext* ctx);

/// Pops the innermost frame without results.
void pop_eval_frame(EngineContext* ctx);

}  // namespace mervato
