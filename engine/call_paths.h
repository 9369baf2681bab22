// The short road of a call of a function-table row: the generation that tells whether a search
// for a function by name, made earlier and kept, still finds the same row, and the entry of a
// row's CodeImage, which was checked when it was compiled or restored.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "engine/call_frames.h"
#include "engine/context.h"
#include "engine/services.h"
#include "engine/value.h"

namespace mervato {

/// Counts, across every engine of the process, the changes that can make a search by name find
/// another row: rows registered, dropped or cleared, a private bit or use list changed, a
/// library loaded, the private-lookup setting, the search path, a context created, restored or
/// attached. A kept search holds while the count is the one it was made under. It lives outside
/// every context, so saved images do not hold it.
inline std::atomic<uint64_t> g_function_generation{1};

inline uint64_t function_generation() {
    return g_function_generation.load(std::memory_order_relaxed);
}
inline void bump_function_generation() {
    g_function_generation.fetch_add(1, std::memory_order_relaxed);
}

/// How far into the DescriptorStack a call's frame may reach, however large the block: 32 MiB
/// of words, some hundred thousand calls deep. It bounds recursion, so that a recursion without
/// end fails at once with stackOverflow instead of filling the block first.
inline constexpr int64_t kCallReachWords = int64_t{1} << 23;

/// enter_function of a function-table row's CodeImage: its counts and input words were checked
/// when it was compiled or restored, so only its flags are checked again.
/// Plain calls take enter_plain_function's short road first.
int enter_table_function(EngineContext* ctx, const CodePosition* saved, const CodeWord* code,
                         int32_t library, int32_t class_id, int32_t nargout, int32_t nargin);

namespace detail {
/// Set by a call that running code makes by a row's name (opcode 331) when it failed for want
/// of room before it changed anything (the copies of its lent arguments, or its arguments' heap
/// blocks, found none): it runs again once the block was re-split. Cleared at each such call's
/// start.
inline thread_local bool t_named_call_refused = false;
/// Set by a call of a function value beneath or through its arguments (a variable's value
/// indexed, feval) when it failed for want of room before it changed anything: it runs again
/// once the block was re-split. Cleared at each such call's start.
inline thread_local bool t_value_call_refused = false;
}  // namespace detail

/// Whether the last entry of the general road failed with err::varOverflow or err::stackOverflow
/// before it changed anything, the heap lacking room for its arguments' blocks or the
/// DescriptorStack for its frame: the call may run again once the block was re-split.
bool entry_refused_for_room();
/// The test of the heap's room for binding the top count values to the inputs of the compiled
/// function-table row, for an entry that changes the stacks before it binds them (a callee value
/// beneath them dropped) and asks first: false, with the request noted, when their blocks cannot
/// fit. Values lent to an entry that shares them count for nothing.
bool heap_room_for_row_entry(EngineContext* ctx, int32_t row, int32_t count);
/// Whether the frame of the compiled function-table row's entry with the top count values as
/// its arguments fits the DescriptorStack once the `below` values beneath them were dropped:
/// false, with the request noted, when it does not but a re-split could give the room. True
/// where the reach that bounds recursion is passed, and for an entry that fails for its counts.
bool frame_room_for_row_entry(EngineContext* ctx, int32_t row, int32_t count, int32_t below);
/// heap_room_for_row_entry for the entry of the function value (d, data) with the top count
/// values as its arguments: an inline function's bound value takes a block too. True for any
/// other value, and for one whose entry fails before it binds.
bool heap_room_for_value_entry(EngineContext* ctx, const ValueDescriptor& d, const uint64_t* data,
                               int32_t count);
/// Whether a call of the function-table row with nargin positional arguments and nargout
/// results takes enter_plain_function's road as far as the row decides: the row is compiled and
/// its image has no varargin, varargout or constant definition and declares the counts. Such an
/// entry shares the arguments lent to it.
bool row_takes_plain_entry(const EngineContext* ctx, int32_t row, int32_t nargin, int32_t nargout);

/// enter_function of a checked function-table image without varargin, varargout or a constant
/// definition, called with no named pairs, at most as many arguments as it declares inputs (and
/// at most seven) and at most as many outputs as it declares: the same frame and blocks, built
/// directly. False, having changed nothing, for any other call, where the general entry would
/// fail its room test, or where the heap has no block for an argument (the general entry then
/// asks for the room of them all); true with *status for every other answer.
bool enter_plain_function(EngineContext* ctx, const CodePosition* saved, const CodeWord* code,
                          int32_t library, int32_t class_id, int32_t nargout, int32_t nargin,
                          int* status);
/// The entry of a compiled function-table row that a call from running code resolved to, as
/// enter_resolved_function makes it (the caller's position saved, the restricted word from the
/// image's flags, the position at the first instruction), on enter_plain_function's road, which
/// here also refuses an object argument and a value sequence. False, having changed nothing, where
/// that road does not apply, also where the heap has no block for an argument (then with the
/// request noted and detail::t_named_call_refused set); true with *status otherwise (after a
/// failure the code position is none).
bool enter_plain_row(EngineContext* ctx, int32_t row, int32_t class_id, int32_t nargin,
                     int32_t nargout, int* status);
/// enter_plain_row of a row that the call's name resolved to with the classes of its arguments
/// seen, which takes object arguments too.
bool enter_dispatched_row(EngineContext* ctx, int32_t row, int32_t class_id, int32_t nargin,
                          int32_t nargout, int* status);
/// return_from_function of a frame whose caller asked for at most seven outputs, all of them
/// defined and none a global link, with no values above its slots, not resuming an extension
/// handler and not a sandbox's: the same results, built directly. False, having changed
/// nothing, otherwise.
bool return_plain(EngineContext* ctx);
/// return_from_function beyond return_plain's road, for a frame that return_plain declined.
int return_in_full(EngineContext* ctx);

/// Whether an image brought by a function value or a saved image holds counts and input words
/// that can be bound: the check the general entry makes of such code before anything is bound.
/// words: the image's length when known (code on the DataStack), else -1. Inline: every call of
/// a function value makes it, and the short road's callers know most of the flags it tests.
inline bool code_image_sound(const CodeWord* image, int32_t words) {
    const CodeImageHeader* h = image_header(image);
    if (h->locals < 0 || h->inputs < 0 || h->outputs < 0) return false;
    if (h->flags & kImageDefine) return true;
    // A compiled expression (no inputs, locals or names) leaves its results on the stack.
    const bool expression = h->inputs == 0 && h->locals == 0 && (h->flags & kImageNoNames);
    if (h->outputs > h->locals && !expression) return false;
    if ((h->flags & kImageVarargin) && h->inputs == 0) return false;
    if ((h->flags & kImageVarargout) && h->outputs == 0) return false;
    if (words >= 0 && image_code_offset(image) > words) return false;
    for (int i = 0; i < h->inputs; ++i) {
        const CodeWord local = image[kImageHeaderWords + i];
        if (local < kIgnoredInput || local >= h->locals) return false;
    }
    return true;
}
/// The layout of an inline function value's data: the code length L, then L words of
/// CodeImage, the source length S and S bytes, padded to 8 bytes; a packed bound value may
/// follow.
struct InlineFunction {
    const CodeWord* image = nullptr;
    int32_t image_words = 0;
    const uint8_t* bound = nullptr;  // packed value, or null
};
/// Reads that layout from a value with descriptor d and data: false where the value is not an
/// inline function or its lengths do not fit inside its data. The image itself and the bound
/// value's own size are not checked. Inline: every call of a function value reads it.
inline bool read_inline_function(const ValueDescriptor& d, const uint64_t* data,
                                 InlineFunction* out) {
    if (!is_binary(d, BinaryTag::inline_function)) return false;
    const int64_t bytes = 8 * int64_t{d.size};
    const auto* base = reinterpret_cast<const uint8_t*>(data);
    CodeWord length = 0;
    if (bytes < 2) return false;
    std::memcpy(&length, base, 2);
    if (length < kImageHeaderWords || 2 + 2 * int64_t{length} + 2 > bytes) return false;
    CodeWord source = 0;
    std::memcpy(&source, base + 2 + 2 * length, 2);
    const int64_t fixed = (2 + 2 * int64_t{length} + 2 + (source < 0 ? 0 : source) + 7) / 8 * 8;
    out->image = reinterpret_cast<const CodeWord*>(base + 2);
    out->image_words = length;
    out->bound = fixed + int64_t{sizeof(PackedValueHeader)} <= bytes ? base + fixed : nullptr;
    return true;
}

/// Whether calls of inline function values held in variables, and the returns of their frames,
/// take the short roads below; tests turn it off to compare them with the general road.
inline bool g_anonymous_calls = true;
/// index_through_ref of an inline function value held in a variable, with its count arguments
/// above the Reference on top and no colon, as far as the call takes enter_plain_function's
/// road (the bound value first, no list argument): the same frame, the function value's copy
/// above its slots, and the position at its first instruction. False, having changed nothing,
/// otherwise; true with *status after the entry (after a failure the code position is none),
/// but for an entry that finds no heap block for an argument: then err::varOverflow, the
/// request noted and detail::t_value_call_refused set, nothing changed, so that the call runs
/// again once the block was re-split.
bool call_anonymous_variable(EngineContext* ctx, int32_t library, int count, uint32_t mask,
                             int nargout, int* status);
/// The plain return of the innermost frame F, entered from an inline function value that it
/// holds above its own values and holds nothing else there: the value is dropped, as the
/// general return drops it, and returns() makes the return, the results taking the value's
/// place. False, the value put back and nothing else changed, where returns() declines, and
/// having changed nothing for any other frame. Inline: every such return passes here, and a
/// call out of line costs a sizeable part of the return.
template <typename Return>
[[gnu::always_inline]] inline bool return_dropping_function_value(EngineContext* ctx, int32_t F,
                                                                  Return&& returns) {
    const CallFrame* f = frame_at(ctx, F);
    if (!g_anonymous_calls || f->from_value != 1 || f->resume != 0 ||
        ctx->descriptor_top != frame_own_end(ctx, F) + kDescriptorWords)
        return false;
    const ValueDescriptor function = *value_descriptor(ctx, 0);
    if (!is_binary(function, BinaryTag::inline_function)) return false;
    ctx->descriptor_top -= kDescriptorWords;
    ctx->data_used -= function.size;
    if (returns()) return true;
    ctx->descriptor_top += kDescriptorWords;
    ctx->data_used += function.size;
    return false;
}
/// return_from_function of an inline function value's frame that holds nothing above its slots
/// but the value, where return_plain takes it once the value is dropped. False, having changed
/// nothing, otherwise.
bool return_anonymous(EngineContext* ctx);

/// A frame's name_table word for an image: a word offset in the CodeArea, minus a byte offset
/// on the DataStack, -1 elsewhere. Inline: every call of a function value reads it.
inline int32_t name_table_word(const EngineContext* ctx, const CodeWord* image) {
    const CodeImageHeader* h = image_header(image);
    if ((h->flags & kImageNoNames) || h->locals == 0) return 0;
    const auto* names = reinterpret_cast<const uint8_t*>(image + image_names_offset(image));
    const auto* code = reinterpret_cast<const uint8_t*>(ctx->code_base);
    if (names >= code && names < code + 2 * int64_t{ctx->code_size})
        return static_cast<int32_t>((names - code) / 2);
    const auto* data = reinterpret_cast<const uint8_t*>(ctx->data_base);
    if (names >= data && names < data + 8 * int64_t{ctx->data_capacity})
        return -static_cast<int32_t>(names - data);
    return -1;
}
/// Marks the frame to stop at entry when a breakpoint {function, line <= 0} names the function
/// of the image's first line marker, and notes the profiled function's entry. image_words: the
/// image's length when known, else -1.
void check_entry_marker(EngineContext* ctx, const CodeWord* image, int32_t image_words,
                        CallFrame* f);

}  // namespace mervato
