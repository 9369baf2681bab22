// The short road's entry of a call of an inline function value held in a variable, inline: the
// reading and checking of the value, and the entry with real double scalars that were never
// stacked, which the scalar runs compile into their call (out of line, with the arguments
// copied once more, a call takes some forty instructions more). engine/anonymous_calls.cpp
// builds the interpreter's own entry and the return from the same pieces. Not part of the
// folder's interface.
#pragma once

#include <cstring>

#include "engine/call_paths.h"
#include "engine/plain_calls.h"
#include "engine/subscripts.h"

namespace mervato::anonymous {

// The value's image, its first instruction and bound value, when the general entry would take
// it as it is: every check of that entry's reading holds, the image is sound, and it takes a
// plain entry with nargin arguments and nargout results.
struct FunctionImage {
    const CodeWord* code = nullptr;
    int32_t words = 0;
    int32_t code_start = 0;
    const uint8_t* bound = nullptr;  // PackedValueHeader and data, or null
    PackedValueHeader bound_header{};
};

// Reads a function value's image and bound value, when the general entry would take it as it
// is: every check of that entry's reading holds, the image is sound, and its first instruction
// and the two words a line marker there has lie inside it. What it finds depends on the
// value's descriptor and data words alone.
inline bool read_function_image(const ValueDescriptor& d, const uint64_t* data,
                                FunctionImage* out) {
    InlineFunction fn;
    if (!read_inline_function(d, data, &fn)) return false;
    if (!code_image_sound(fn.image, fn.image_words)) return false;
    const int32_t code_start = image_code_offset(fn.image);
    if (code_start + 3 > fn.image_words) return false;
    *out = {fn.image, fn.image_words, code_start, fn.bound, {}};
    if (fn.bound) {
        std::memcpy(&out->bound_header, fn.bound, sizeof(PackedValueHeader));
        const int32_t size = out->bound_header.size;
        const int64_t fixed = fn.bound - reinterpret_cast<const uint8_t*>(data);
        if (size < 0 || fixed + 8 * (int64_t{kPackedHeaderUnits} + size) > 8 * int64_t{d.size})
            return false;
    }
    return true;
}

// A function value of at most kMostUnits that read_function_image read, word for word, with
// what it found there (as offsets into its data) and the number it was given among those kept.
// A value equal to it reads the same wherever it lies.
struct CheckedValue {
    static constexpr int32_t kMostUnits = 128;
    ValueDescriptor d{};
    uint64_t generation = 0;  // 0: none kept
    int32_t image_words = 0;
    int32_t code_start = 0;
    int32_t bound_offset = -1;  // bytes from the data's start; -1: no bound value
    PackedValueHeader bound_header{};
    uint64_t data[kMostUnits] = {};
};
// The values read on this thread, kept by the place of their data, so that calls of a few
// function values held in different variables read and check each once. A value read afresh
// replaces the one kept in its place.
struct CheckedValues {
    static constexpr int kPlaces = 4;
    CheckedValue kept[kPlaces];
    uint64_t numbered = 0;  // the values kept so far
};
inline constinit thread_local CheckedValues t_checked;

// read_function_image through the value kept for the place of data; *generation: the number of
// the kept value when it equals this one, else 0.
[[gnu::always_inline]] inline bool read_checked_image(const ValueDescriptor& d,
                                                      const uint64_t* data, FunctionImage* out,
                                                      uint64_t* generation) {
    CheckedValues& all = t_checked;
    CheckedValue& c =
        all.kept[(reinterpret_cast<uintptr_t>(data) / sizeof(uint64_t)) % CheckedValues::kPlaces];
    const auto* base = reinterpret_cast<const uint8_t*>(data);
    if (c.generation != 0 && c.d.kind == d.kind && c.d.size == d.size && c.d.extra == d.extra &&
        std::memcmp(c.data, data, 8 * static_cast<size_t>(d.size)) == 0) {
        *out = {reinterpret_cast<const CodeWord*>(base + 2), c.image_words, c.code_start,
                c.bound_offset < 0 ? nullptr : base + c.bound_offset, c.bound_header};
        *generation = c.generation;
        return true;
    }
    *generation = 0;
    if (!read_function_image(d, data, out)) return false;
    if (d.size <= CheckedValue::kMostUnits) {
        c.d = d;
        c.generation = ++all.numbered;
        c.image_words = out->words;
        c.code_start = out->code_start;
        c.bound_offset = out->bound ? static_cast<int32_t>(out->bound - base) : -1;
        c.bound_header = out->bound_header;
        std::memcpy(c.data, data, 8 * static_cast<size_t>(d.size));
        *generation = c.generation;
    }
    return true;
}

// A function value that read_checked_image read in a block during one pass of the scalar runs,
// with what it found there (as offsets into its data). Nothing a pass does writes a function
// value into the heap: its stores, element writes and entries write real double scalars and
// elements of real double arrays, and its returns free blocks only. A block that holds a function
// value of the same descriptor later in the pass therefore holds the same words.
struct PassValue {
    int32_t block = 0;  // 0: none kept
    ValueDescriptor d{};
    uint64_t generation = 0;
    int32_t image_words = 0;
    int32_t code_start = 0;
    int32_t bound_offset = -1;  // bytes from the data's start; -1: no bound value
    PackedValueHeader bound_header{};
};

// read_checked_image of the value in block (descriptor d, data at data), taken from the pass's
// kept value when that was read in the same block, else read and kept there when the thread
// numbered it.
[[gnu::always_inline]] inline bool read_pass_image(PassValue* kept, int32_t block,
                                                   const ValueDescriptor& d, const uint64_t* data,
                                                   FunctionImage* out, uint64_t* generation) {
    const auto* base = reinterpret_cast<const uint8_t*>(data);
    if (kept->block == block && kept->d.kind == d.kind && kept->d.size == d.size &&
        kept->d.extra == d.extra) {
        *out = {reinterpret_cast<const CodeWord*>(base + 2), kept->image_words, kept->code_start,
                kept->bound_offset < 0 ? nullptr : base + kept->bound_offset, kept->bound_header};
        *generation = kept->generation;
        return true;
    }
    if (!read_checked_image(d, data, out, generation)) return false;
    if (*generation != 0)
        *kept = {block,
                 d,
                 *generation,
                 out->words,
                 out->code_start,
                 out->bound ? static_cast<int32_t>(out->bound - base) : -1,
                 out->bound_header};
    return true;
}

// Whether a function value's frame at F, for an image with nargin arguments, passes the
// general entry's room test, which counts the value that stays above the slots.
[[gnu::always_inline]] inline bool value_frame_fits(EngineContext* ctx, int32_t F,
                                                    const CodeImageHeader* h, int32_t nargin) {
    const int32_t caller = ctx->innermost_frame;
    if (F < (caller >= 0 ? frame_own_end(ctx, caller) : 0)) return false;
    const int64_t frame_end =
        int64_t{F} + kFrameHeaderWords + h->locals + int64_t{kDescriptorWords} * (nargin + 1);
    return frame_end <= ctx->descriptor_capacity && frame_end <= kCallReachWords;
}

// The frame at F, just entered, runs its code from a copy of the function value (its data at
// source) above the slots, which the frame keeps; the position is at its first instruction.
[[gnu::always_inline]] inline void run_from_copy(EngineContext* ctx, int32_t F,
                                                 const ValueDescriptor& function,
                                                 const uint64_t* source,
                                                 const FunctionImage& image) {
    uint64_t* copy = place_value(ctx, function.kind, function.size, function.extra);
    std::memcpy(copy, source, 8 * static_cast<size_t>(function.size));
    const auto* code = reinterpret_cast<const CodeWord*>(reinterpret_cast<uint8_t*>(copy) + 2);
    CallFrame* f = frame_at(ctx, F);
    f->from_value = 1;
    f->function_id = kInlineFunctionId;
    f->name_table = name_table_word(ctx, code);
    // A value made by restricted code runs restricted wherever it is called from.
    if (image_header(image.code)->flags & kImageRestricted) f->restricted = 1;
    ctx->code_kind = static_cast<int32_t>(CodeKind::data_stack);
    ctx->code_offset = static_cast<int32_t>(reinterpret_cast<const uint8_t*>(code) -
                                            reinterpret_cast<const uint8_t*>(ctx->data_base)) +
                       2 * image.code_start;
    ctx->trusted_code = 0;
    ctx->error_function = -1;
    MV_CHECK(stack_tops_sound(ctx), "the stack tops agree with an inline function's frame");
}

/// The call of the inline function value in a variable's block for one result, with count real
/// double scalars that were never stacked, value[1 + k] with extra[1 + k] (value[0] and
/// extra[0] are the bound value's room), and a bound value that is one too: the frame, blocks
/// and position that the general road builds from the Reference and the arguments stacked at
/// the current tops, entered to return to the position saved. False, having changed nothing,
/// where that road would do more or other or the heap has no block for an argument; true with
/// *status otherwise (after a failure the code position is none). After an entry, *copied tells
/// what the copy on top of the DataStack holds: a number that the thread gives to one function
/// value's words, the same for every copy of the same words while the thread keeps them (the last
/// value read for their place), or 0. kept: the pass's kept value (read_pass_image).
[[gnu::always_inline]] inline bool call_scalars(EngineContext* ctx, PassValue* kept,
                                                int32_t library, int32_t block, CodePosition saved,
                                                double* value, int32_t* extra, int count,
                                                int* status, uint64_t* copied) {
    *copied = 0;
    if (!g_anonymous_calls || count < 0 || count > kMaxIndexPositions) return false;
    const uint64_t* packed = heap_data(ctx, block);
    const auto* held = reinterpret_cast<const PackedValueHeader*>(packed);
    const ValueDescriptor function{held->kind, held->size, held->extra};
    FunctionImage image;
    uint64_t generation = 0;
    if (!read_pass_image(kept, block, function, packed + kVariableHeaderUnits, &image, &generation))
        return false;
    const int32_t nargin = count + (image.bound ? 1 : 0);
    const CodeImageHeader* h = image_header(image.code);
    if (!plain::plain_entry_fits(h, nargin, 1)) return false;
    // The bound value first: a real double scalar only.
    if (image.bound) {
        const auto* b = reinterpret_cast<const PackedValueHeader*>(image.bound);
        if (!holds_real_scalar(b)) return false;
        std::memcpy(&value[0], image.bound + sizeof(PackedValueHeader), sizeof(double));
        extra[0] = b->extra;
    }
    const int skip = image.bound ? 0 : 1;

    // The general road would hold the Reference and the arguments here, the frame starting at
    // the Reference: its room tests are made at that state, without noting a request where
    // they fail (the general road then notes its own).
    const int32_t F = ctx->descriptor_top;
    if (!value_frame_fits(ctx, F, h, nargin)) return false;
    const int32_t bound_units = image.bound ? image.bound_header.size : 0;
    if (int64_t{F} + kDescriptorWords * (int64_t{count} + 2) >= ctx->descriptor_capacity ||
        int64_t{ctx->data_used} + kReferenceUnits + count + function.size + bound_units >
            ctx->data_capacity)
        return false;

    // Where the heap has no block for an argument the call goes to the loop, its arguments
    // stacked, whose entry asks for the block's re-split.
    if (!plain::enter_plain_image<false, true, plain::NoRoom::decline, true>(
            ctx, &saved, {image.code, image.code_start, 0, h->locals, h->outputs}, library, 0, 1,
            nargin, {value + skip, extra + skip}, status))
        return false;
    if (*status != err::ok) {
        ctx->code_kind = static_cast<int32_t>(CodeKind::none);
        return true;
    }
    run_from_copy(ctx, F, function, packed + kVariableHeaderUnits, image);
    *copied = generation;
    return true;
}

}  // namespace mervato::anonymous
