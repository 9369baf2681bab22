// Call frames: the 22-word CallFrame header on the DescriptorStack, its local slots and (for
// frames that keep their own names) its name area; entering compiled code with its arguments,
// the two returns, the counts behind nargin and nargout, and the code-position accessors (a
// position is a code kind and a byte offset from the base of that kind's area).
#pragma once

#include <cstdint>

#include "engine/context.h"
#include "engine/value.h"
#include "sdk/vrk_extension.h"

namespace mervato {

// CodePosition (sdk/vrk_extension.h): a code kind (CodeKind) and a byte offset in that area.

static_assert(offsetof(CallFrame, caller_kind) == 0 && offsetof(CallFrame, link) == 8 &&
              offsetof(CallFrame, catch_kind) == 12 && offsetof(CallFrame, library) == 36 &&
              offsetof(CallFrame, nlocals) == 44 && offsetof(CallFrame, nargout) == 48 &&
              offsetof(CallFrame, resume) == 64 && offsetof(CallFrame, restricted) == 68 &&
              offsetof(CallFrame, debug_state) == 80 && offsetof(CallFrame, name_table) == 84);

/// debug_state values: 2 stops at the next line marker, 3 makes called frames start at 2.
inline constexpr int32_t kDebugStop = 2;
inline constexpr int32_t kDebugStepInto = 3;
/// function_id of the code of an inline function value.
inline constexpr int32_t kInlineFunctionId = -2;
/// nargout of a statement call of a function that declares outputs, and of one that does not.
inline constexpr int32_t kStatementWithOutputs = -1;
inline constexpr int32_t kStatementWithoutOutputs = -2;

// ---------------------------------------------------------------------------------------------
// Frame geometry. A frame at F owns F .. F + 22 + S - 1; every value above that (up to the next
// frame or the top) belongs to it.

inline bool is_base_frame(const CallFrame* f) {
    return f->caller_kind == static_cast<int32_t>(CodeKind::base_frame);
}
/// S: the slots, plus 8 name words per slot when the frame keeps its own names.
inline int32_t frame_area_words(const CallFrame* f) {
    return f->name_capacity > 0 ? 9 * f->name_capacity : f->nlocals;
}
inline int32_t frame_slot_count(const CallFrame* f) {
    return f->name_capacity > 0 ? f->name_capacity : f->nlocals;
}
inline int32_t frame_own_end(const EngineContext* ctx, int32_t index) {
    const auto* f = reinterpret_cast<const CallFrame*>(ctx->descriptor_base + index);
    return index + kFrameHeaderWords + frame_area_words(f);
}
inline int32_t* frame_slots(EngineContext* ctx, int32_t index) {
    return ctx->descriptor_base + index + kFrameHeaderWords;
}
/// The descriptor words above the innermost frame's own area (all of them when there is none).
inline int32_t words_above_frame(const EngineContext* ctx) {
    if (ctx->innermost_frame < 0) return ctx->descriptor_top;
    return ctx->descriptor_top - frame_own_end(ctx, ctx->innermost_frame);
}
/// The values stacked above the innermost frame's own area (all of them when there is none).
inline int32_t values_above_frame(const EngineContext* ctx) {
    return words_above_frame(ctx) / kDescriptorWords;
}
/// Whether code may take n values from the stack: compiled code never names more than it
/// stacked, code restored from a damaged image may. It is n <= values_above_frame without the
/// division, which every counted call pays for: a negative difference counts as its quotient
/// rounded toward zero.
inline bool values_stacked(const EngineContext* ctx, int32_t n) {
    const int32_t words = words_above_frame(ctx);
    return n >= 0 &&
           int64_t{n} * kDescriptorWords <= (words < 0 ? words + kDescriptorWords - 1 : words);
}
/// The answer to code that counts n values where values_stacked says there are not so many:
/// err::illegal, with the pending message naming the count and the values there are.
int refuse_uncounted_values(EngineContext* ctx, int32_t n);
/// The frame before the one at index, or -1 when it is the outermost.
inline int32_t previous_frame(const EngineContext* ctx, int32_t index) {
    const auto* f = reinterpret_cast<const CallFrame*>(ctx->descriptor_base + index);
    return f->link > 0 ? index - f->link : -1;
}
/// The frame whose locals running code uses: the innermost frame with at least one local
/// (frames of code blocks and evaluated text have none). -1 when there is none.
int32_t owning_frame(const EngineContext* ctx);

// ---------------------------------------------------------------------------------------------
// Entering and returning.

/// Builds a CallFrame for code (a CodeImage, or null for a frame without code) over the top
/// nargin stack values (named pairs, key then value, after the positional ones) and makes it the
/// innermost frame. saved: the caller's position when the caller is VRK code (its restricted
/// word is then inherited), null for native code. from_value: the inline function value lying
/// below the arguments supplies the code and stays above the frame. locals_from_list: the top
/// list's elements become the frame's named locals. The caller sets the code position next.
/// Errors return before the frame becomes innermost; after an error in the middle of binding
/// the blocks bound so far are freed and the arguments are gone (the stack ends at the frame's
/// place). err::init for a CodeImage whose counts or input words are out of range.
int enter_function(EngineContext* ctx, const CodePosition* saved, const CodeWord* code,
                   int32_t library, int32_t class_id, int32_t nargout, int32_t nargin,
                   bool from_value, bool locals_from_list, int32_t resume);

/// Return with the declared outputs (opcode 334): output 0 ends on top. Without a frame only
/// stops execution (code kind 0). A frame marked to resume re-enters the calling extension
/// instruction and answers its result.
int return_from_function(EngineContext* ctx);
/// Return of a code block keeping its top nargout values (opcode 335).
int return_simple(EngineContext* ctx);

/// Values above the current frame's header, slots and names; 0 without a frame.
int32_t frame_nargs(const EngineContext* ctx);
/// The current frame runs sandboxed from now on (no effect without a frame).
void set_frame_restricted(EngineContext* ctx);
/// Keeps the display format and the random generator states as they are now in a new heap
/// block (*out_block), for set_frame_sandboxed. err::varOverflow when the heap has no room.
int keep_sandboxed_state(EngineContext* ctx, int32_t* out_block);
/// The current frame runs sandboxed from now on and owns the block of kept state, which is put
/// back when the frame ends, by a return or by unwinding: its restricted word holds the negated
/// block (other frames hold 0 or 1, and frames entered from it inherit 1). Without a frame the
/// block is freed.
void set_frame_sandboxed(EngineContext* ctx, int32_t block);
/// Puts back the state that the frame at index kept, when it is a sandbox's frame; every path
/// that removes a frame calls it first.
void end_frame_state(EngineContext* ctx, int32_t index);

// ---------------------------------------------------------------------------------------------
// Positions and queries.

void save_position(const EngineContext* ctx, CodePosition* out);
/// Also clears the trusted-code flag.
void restore_position(EngineContext* ctx, const CodePosition* position);
/// The next instruction: the CodeArea, DataStack or VariableHeap base (kinds 1, 3, 4) or the
/// base of the compiled-in code images (kind 5) plus the code offset; null for any other kind.
const CodeWord* vm_get_code_pointer(const EngineContext* ctx);
/// Stores ip minus the base of the current code kind as the code offset; stores nothing for a
/// kind that has no base.
void vm_set_code_pointer(EngineContext* ctx, const CodeWord* ip);
/// The fixed base that code images compiled into the program are addressed from (kind 5);
/// their offsets may be negative.
const CodeWord* vm_compiled_code_base();

/// The descriptor top, to hand to unwind_frames later.
void get_stack_top(const EngineContext* ctx, int32_t* out);
/// True when the owning frame is a function's, not the command level's.
bool in_function(const EngineContext* ctx);

/// The nargin and nargout built-ins (opcodes 118 and 119). Without an argument they push word 13
/// or 12 of the current frame (negative values and no frame as 0); with one they replace the top
/// value (a function name or value) by its declared input or output count.
int nargin(EngineContext* ctx, int with_argument);
int nargout(EngineContext* ctx, int with_argument);
/// The declared inputs (outputs false) or outputs of the function named or held by the top
/// value, looked up from the current frame's library; replaces that value.
int nargin_of_function(EngineContext* ctx, bool outputs);

}  // namespace mervato
