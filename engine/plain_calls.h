// The short roads of entering and leaving a plain call (see engine/call_paths.h), inline: the
// bodies that plain_calls.cpp compiles for the interpreter's own calls and returns, and that the
// scalar runs compile into theirs, where the calls out of line cost about a twentieth of a call's
// instructions. Not part of the folder's interface.
#pragma once

#include <climits>
#include <cstring>

#include "engine/call_paths.h"
#include "engine/checks.h"
#include "engine/engine.h"
#include "engine/services.h"
#include "engine/value_copies.h"
#include "engine/variables.h"

namespace mervato::plain {

// The arguments' descriptors lie inside the new frame's header, below its slots, while they
// are bound; the results' descriptors lie there too while the slots they come from are read.
inline constexpr int32_t kPlainValues = kFrameHeaderWords / kDescriptorWords;

// Frames of at most this many locals have their slots set without a call of memset.
inline constexpr int32_t kFewSlots = 8;

// Lets go of the blocks that count slots hold (a slot of -1 holds none).
void release_entry_blocks(EngineContext* ctx, const int32_t* slots, int32_t count);

// Frees the blocks bound so far and drops the arguments, as a failed general entry leaves them.
inline int abandon_entry(EngineContext* ctx, const int32_t* slots, int32_t count, int32_t F,
                         int32_t data_start, int error) {
    release_entry_blocks(ctx, slots, count);
    ctx->descriptor_top = F;
    ctx->data_used = data_start;
    return error;
}

// The block of the caller's variable that an argument lent as a borrowed operand names, whose
// descriptor d lies at the DataStack unit; 0 for any other argument.
[[gnu::always_inline]] inline int32_t lent_block(EngineContext* ctx, const ValueDescriptor& d,
                                                 int32_t unit) {
    if (d.kind != kind_bit(ValueKind::reference) || d.size != kReferenceUnits) return 0;
    const auto* r = reinterpret_cast<const ReferenceData*>(ctx->data_base + unit);
    return r->kind == kBorrowedOperand ? r->block : 0;
}

// The descriptor of argument a of nargin stacked from args up: of the value it names when it
// is lent, else its own.
inline ValueDescriptor lent_descriptor(EngineContext* ctx, const ValueDescriptor* args,
                                       int32_t nargin, int32_t a) {
    if (args[a].kind != kind_bit(ValueKind::reference)) return args[a];
    int32_t unit = ctx->data_used;
    for (int32_t k = nargin - 1; k >= a; --k)
        unit -= args[k].size;
    const int32_t block = lent_block(ctx, args[a], unit);
    if (block <= 0) return args[a];
    const auto* h = reinterpret_cast<const PackedValueHeader*>(heap_data(ctx, block));
    return {h->kind, h->size, h->extra};
}

// The names word of enter_plain when the caller does not know the frame's name_table word: it is
// worked out from the image's place.
inline constexpr int32_t kNamesUnknown = INT32_MIN;

// Where the arguments come from: the stacks, or (kGiven) real double scalars that were never
// stacked (values[k] with extras[k]), bound as their stacked copies would be.
struct PlainArguments {
    const double* values = nullptr;
    const int32_t* extras = nullptr;
};

// What an entry reads of a compiled image's header: the image, the word offset of its first
// instruction (image_code_offset), the frame's name_table word, and its locals and outputs.
struct PlainImage {
    const CodeWord* code;
    int32_t code_start;
    int32_t names;
    int32_t nlocals;
    int32_t outputs;
};

// Whether an image takes a plain entry with nargin positional arguments and nargout results.
[[gnu::always_inline]] inline bool plain_entry_fits(const CodeImageHeader* h, int32_t nargin,
                                                    int32_t nargout) {
    return (h->flags & (kImageVarargin | kImageVarargout | kImageDefine)) == 0 && nargin >= 0 &&
           nargin <= h->inputs && nargin <= kPlainValues && nargout <= h->outputs;
}

// Whether a list argument may select a class method (an object) or stand for several arguments
// (a value sequence): a call that found its callee by name alone cannot take it.
[[gnu::always_inline]] inline bool list_may_dispatch(const ValueDescriptor& d) {
    return is_list_value(d) &&
           (is_object_kind(d.extra) || d.extra == list_kind_word(ListKind::value_sequence));
}

// What an entry answers where the heap has no block for one of its stacked arguments.
enum class NoRoom {
    fail,     // the failure, the arguments dropped, as the general entry fails
    decline,  // false, nothing changed: the caller takes a road that asks the heap's room
    refuse,   // false, nothing changed but the refusal of refuse_entry_for_room noted
};

// Notes the request of an entry refused for room: the blocks of its nargin stacked arguments,
// each with its heap header (a lent one is shared and takes none), which a re-split gives in
// one step.
void note_entry_room(EngineContext* ctx, int32_t nargin);

// NoRoom::refuse, for a call that running code makes by a row's name: the blocks bound so far
// (nlocals slots) are let go, the nargin arguments stay stacked, and detail::t_named_call_refused
// is set: the call has changed nothing and runs again once the block was re-split. The request
// noted is note_entry_room's.
void refuse_entry_for_room(EngineContext* ctx, const int32_t* slots, int32_t nlocals,
                           int32_t nargin);

// The body of enter_plain once plain_entry_fits has held for the image. kByName: the callee was
// found by its name alone, and an argument for which list_may_dispatch holds is refused. kRoom:
// the answer where the heap has no block for an argument. kFitted: the caller has made a room
// test of the frame that implies this one's (anonymous::value_frame_fits, which counts a value
// above the slots besides), so it is not made again.
template <bool kByName, bool kGiven, NoRoom kRoom = NoRoom::fail, bool kFitted = false>
[[gnu::always_inline]] inline bool enter_plain_image(EngineContext* ctx, const CodePosition* saved,
                                                     const PlainImage& image, int32_t library,
                                                     int32_t class_id, int32_t nargout,
                                                     int32_t nargin, PlainArguments given,
                                                     int* status) {
    const CodeWord* const code = image.code;
    const int32_t caller = ctx->innermost_frame;
    // The frame starts where the arguments' descriptors start, or would start.
    constexpr bool stacked = !kGiven;
    const int32_t F = ctx->descriptor_top - (stacked ? kDescriptorWords * nargin : 0);
    const bool above_caller = F >= (caller >= 0 ? frame_own_end(ctx, caller) : 0);
    if (!kFitted && !above_caller) return false;
    const int32_t nlocals = image.nlocals;
    const int32_t own_end = F + kFrameHeaderWords + nlocals;
    // The general entry's room test, made with its arguments moved above the slots.
    const int64_t frame_end = int64_t{own_end} + int64_t{kDescriptorWords} * nargin;
    const bool room = frame_end <= ctx->descriptor_capacity && frame_end <= kCallReachWords;
    if (!kFitted && !room) return false;
    MV_CHECK(above_caller && room, "the new frame fits above its caller and inside the stack");
    const auto* args = reinterpret_cast<const ValueDescriptor*>(ctx->descriptor_base + F);
    int64_t units = 0;
    for (int32_t a = 0; stacked && a < nargin; ++a) {
        const ValueDescriptor d = lent_descriptor(ctx, args, nargin, a);
        if (d.kind == kNamedKeyKind || (kByName && list_may_dispatch(d))) return false;
        units += args[a].size;
    }
    const int32_t data_start = ctx->data_used - static_cast<int32_t>(units);

    // Header words, all written at once: before the binding when no argument's descriptor lies
    // where the header goes, which leaves fewer values to keep across it.
    CallFrame* const f = frame_at(ctx, F);
    const auto write_header = [&]() __attribute__((always_inline)) {
        const CallFrame* calling = caller >= 0 ? frame_at(ctx, caller) : nullptr;
        if (nargout < 0)
            nargout = image.outputs > 0 ? kStatementWithOutputs : kStatementWithoutOutputs;
        const int32_t restricted = (saved && calling && calling->restricted != 0) ? 1 : 0;
        const int32_t debug_state =
            (calling && calling->debug_state == kDebugStepInto) ? kDebugStop : 0;
        *f = CallFrame{.caller_kind = saved ? saved->kind : 0,
                       .caller_offset = saved ? saved->offset : 0,
                       .link = F - caller,
                       .catch_kind = 0,
                       .catch_offset = 0,
                       .catch_keep = 0,
                       .from_value = 0,
                       .stop_kind = 0,
                       .stop_offset = 0,
                       .library = library,
                       .class_id = class_id,
                       .nlocals = nlocals,
                       .nargout = nargout,
                       .nargin = nargin,
                       .nreturn = nargout < 0 ? 1 : nargout,
                       .name_capacity = 0,
                       .resume = 0,
                       .restricted = restricted,
                       .line = -1,
                       .function_id = -1,
                       .debug_state = debug_state,
                       .name_table = image.names};
    };
    if constexpr (kGiven) write_header();

    // Binding, from the last argument to the first as the general entry pops them. A few slots
    // are set one by one: a call of memset costs more than the stores. Entries other than by a
    // row's name alone (calls of function values among them) set them by stores of a fixed
    // length, which set words above the new top too where there is room for them (those hold
    // nothing): some forty instructions fewer a call of a function value from a run (measured),
    // where a named call from a run takes a few more.
    int32_t* slots = frame_slots(ctx, F);
    if (!kByName && nlocals <= kFewSlots &&
        int64_t{F} + kFrameHeaderWords + kFewSlots <= ctx->descriptor_capacity) {
        std::memset(slots, 0xFF, sizeof(int32_t) * kFewSlots);
    } else if (nlocals <= kFewSlots) {
        for (int32_t s = 0; s < kFewSlots; ++s)
            if (s < nlocals) slots[s] = -1;
    } else {
        std::memset(slots, 0xFF, sizeof(int32_t) * static_cast<size_t>(nlocals));
    }
    const CodeWord* inputs = code + kImageHeaderWords;
    int32_t cursor = ctx->data_used;
    // The heap's hint stays in a register while the blocks are taken at it: through memory,
    // each block would wait for the store of the one before.
    uint32_t hint = heap_hint(ctx);
    for (int32_t a = nargin - 1; a >= 0; --a) {
        const ValueDescriptor d = stacked ? args[a] : ValueDescriptor{0, 1, given.extras[a]};
        cursor -= stacked ? d.size : 0;
        const int32_t local = inputs[a];
        if (local == kIgnoredInput) continue;
        if (slots[local] != -1) {
            set_heap_hint(ctx, hint);
            *status = abandon_entry(ctx, slots, nlocals, F, data_start, err::namedArgReassign);
            return true;
        }
        // A borrowed operand: the parameter shares the caller's block.
        if (const int32_t lent = stacked ? lent_block(ctx, d, cursor) : 0; lent > 0) {
            ++*block_sharers(ctx, lent);
            slots[local] = lent;
            continue;
        }
        // The block at the hint settles nearly every entry. The search's answer goes through
        // memory: a variable of its own keeps `block` in a register.
        int32_t block = heap_take_at(ctx, &hint, d.size + kVariableHeaderUnits);
        if (block == 0) {
            set_heap_hint(ctx, hint);
            int32_t searched = 0;
            if (int e = heap_alloc_search(ctx, d.size + kVariableHeaderUnits, &searched)) {
                static_assert(kRoom != NoRoom::refuse || !kGiven, "only stacked ones are noted");
                if constexpr (kRoom == NoRoom::refuse) {
                    refuse_entry_for_room(ctx, slots, nlocals, nargin);
                    return false;
                } else if constexpr (kRoom == NoRoom::decline) {
                    release_entry_blocks(ctx, slots, nlocals);
                    return false;
                }
                *status = abandon_entry(ctx, slots, nlocals, F, data_start, e);
                return true;
            }
            block = searched;
            hint = heap_hint(ctx);
        }
        uint64_t* to = heap_data(ctx, block);
        *reinterpret_cast<PackedValueHeader*>(to) = {d.kind, d.size, d.extra, 0};
        const uint64_t* from =
            stacked ? ctx->data_base + cursor : reinterpret_cast<const uint64_t*>(given.values + a);
        if (d.size == 1) {
            to[kVariableHeaderUnits] = from[0];
        } else if (copy_value_units(ctx, to + kVariableHeaderUnits, from, d.size) != err::ok) {
            // A large argument's copy asks the break between its pieces.
            set_heap_hint(ctx, hint);
            heap_free(ctx, block);
            *status = abandon_entry(ctx, slots, nlocals, F, data_start, err::halted);
            return true;
        }
        slots[local] = block;
    }
    set_heap_hint(ctx, hint);
    ctx->descriptor_top = own_end;
    ctx->data_used = data_start;
    if constexpr (!kGiven) write_header();

    // Only a first line marker naming the profiled function or a breakpoint's function has
    // anything to do at entry. The profiler's note is made here without a call: an inline
    // function's marker names no function, as the profiler does while it profiles none, so
    // every call of a function value makes it.
    const CodeWord* first = code + image.code_start;
    if (first[0] == static_cast<CodeWord>(Opcode::line_marker)) {
        if (ctx->breakpoint_count > 0)
            check_entry_marker(ctx, code, -1, f);
        else if (first[1] == ctx->profiled_function)
            ctx->current_profiled_line = -1;
    }
    ctx->innermost_frame = F;
    MV_CHECK(stack_tops_sound(ctx), "the stack tops agree with a new frame");
    *status = err::ok;
    return true;
}

// The body of enter_plain_function and of the row entries: enter_plain_image for an image whose
// header takes the entry. code_start: image_code_offset; names: the frame's name_table word, or
// kNamesUnknown; kRoom as for enter_plain_image.
template <bool kByName, bool kGiven, NoRoom kRoom = NoRoom::fail>
[[gnu::always_inline]] inline bool enter_plain(EngineContext* ctx, const CodePosition* saved,
                                               const CodeWord* code, int32_t code_start,
                                               int32_t names, int32_t library, int32_t class_id,
                                               int32_t nargout, int32_t nargin,
                                               PlainArguments given, int* status) {
    const CodeImageHeader* h = image_header(code);
    if (!plain_entry_fits(h, nargin, nargout)) return false;
    if (names == kNamesUnknown) names = name_table_word(ctx, code);
    return enter_plain_image<kByName, kGiven, kRoom>(
        ctx, saved, {code, code_start, names, h->locals, h->outputs}, library, class_id, nargout,
        nargin, given, status);
}

// What entering a function-table row reads of the row and its image, which holds while the
// table and the CodeArea are unchanged: the image, the code position of its first instruction,
// the trusted and restricted flags, and the library and class of the frame.
struct RowImage {
    PlainImage image;
    int32_t position;
    CodeWord flags;
    int32_t library;
    int32_t class_id;
};

// The image of a row found with class_id; false for a row without one.
[[gnu::always_inline]] inline bool row_image(const EngineContext* ctx, int32_t row,
                                             int32_t class_id, RowImage* out) {
    const FunctionTableEntry& entry = function_rows(ctx)[row];
    if (entry.block <= 0) return false;
    const CodeWord* code = reinterpret_cast<const CodeWord*>(ctx->code_base) + entry.block;
    const CodeImageHeader* h = image_header(code);
    const int32_t names =
        ((h->flags & kImageNoNames) || h->locals == 0) ? 0 : entry.block + image_names_offset(code);
    const int32_t code_start = image_code_offset(code);
    *out = {{code, code_start, names, h->locals, h->outputs},
            2 * (entry.block + code_start),
            h->flags,
            row_library(entry),
            class_id};
    return true;
}

// The body of the row entries once plain_entry_fits has held for the row's image, from the
// code position saved (where the frame returns to): with kGiven, of the entry with real double
// scalars that were never stacked, as a call from a scalar run makes it. kByName: the row was
// found by its name alone; kRoom: the answer where the heap has no room for an argument
// (enter_plain_image).
template <bool kGiven, bool kByName = true, NoRoom kRoom = NoRoom::fail>
[[gnu::always_inline]] inline bool enter_row_image(EngineContext* ctx, const RowImage& row,
                                                   CodePosition saved, int32_t nargin,
                                                   int32_t nargout, PlainArguments given,
                                                   int* status) {
    // Read before the frame is written: the stores could otherwise be taken to change them.
    const CodeWord flags = row.flags;
    const int32_t position = row.position;
    if (!enter_plain_image<kByName, kGiven, kRoom>(ctx, &saved, row.image, row.library,
                                                   row.class_id, nargout, nargin, given, status))
        return false;
    if (*status != err::ok) {
        ctx->code_kind = static_cast<int32_t>(CodeKind::none);
        return true;
    }
    // Trusted code runs unrestricted wherever it is called from; restricted code always runs
    // restricted; other code keeps what its frame inherited.
    if (flags & (kImageTrusted | kImageRestricted))
        frame_at(ctx, ctx->innermost_frame)->restricted = (flags & kImageTrusted) ? 0 : 1;
    ctx->code_kind = static_cast<int32_t>(CodeKind::code_area);
    ctx->code_offset = position;
    ctx->trusted_code = 0;
    ctx->error_function = -1;
    return true;
}

// row_image for a row whose image takes a plain entry with nargin arguments and nargout results.
[[gnu::always_inline]] inline bool plain_row_image(const EngineContext* ctx, int32_t row,
                                                   int32_t class_id, int32_t nargin,
                                                   int32_t nargout, RowImage* out) {
    return row_image(ctx, row, class_id, out) &&
           plain_entry_fits(image_header(out->image.code), nargin, nargout);
}

// The body of enter_plain_row, from the code position saved.
template <bool kGiven, bool kByName = true, NoRoom kRoom = NoRoom::fail>
[[gnu::always_inline]] inline bool enter_row(EngineContext* ctx, int32_t row, int32_t class_id,
                                             CodePosition saved, int32_t nargin, int32_t nargout,
                                             PlainArguments given, int* status) {
    RowImage found;
    return plain_row_image(ctx, row, class_id, nargin, nargout, &found) &&
           enter_row_image<kGiven, kByName, kRoom>(ctx, found, saved, nargin, nargout, given,
                                                   status);
}

// A real double scalar result that a return hands to the code after it instead of stacking it
// (held), for a caller that stacks it itself wherever that code does not take it at once.
struct CarriedScalar {
    double value = 0;
    int32_t extra = 0;
    bool held = false;
};

// Whether a frame's header lets it return plainly.
[[gnu::always_inline]] inline bool plain_return_fits(const CallFrame* f) {
    // Without varargout nreturn is nargout; a frame with it returns plainly while its fixed
    // outputs give all the results asked for. A sandbox's frame (restricted below 0) takes the
    // full road, which puts back its caller's state. (Tested one by one: as one expression the
    // tests are all made, and a return takes a fifteenth more instructions.)
    const int32_t W = f->nargout;
    if (is_base_frame(f) || f->resume != 0 || f->name_capacity != 0 || f->restricted < 0 || W < 0 ||
        W > f->nreturn || W > kPlainValues || W > f->nlocals)
        return false;
    return true;
}

// The body of return_plain. kCarry: a single real double scalar result goes to *carried.
// kEntered: the frame is one that enter_plain_image entered for one result, from a caller in the
// CodeArea or on the DataStack, and nothing but scalar runs has run in it since: its header is
// as the entry wrote it, and takes the plain return.
template <bool kCarry = false, bool kEntered = false>
[[gnu::always_inline]] inline bool return_frame(EngineContext* ctx,
                                                CarriedScalar* carried = nullptr) {
    const int32_t F = ctx->innermost_frame;
    if (!kEntered && F < 0) return false;
    const CallFrame* f = frame_at(ctx, F);
    const int32_t W = kEntered ? 1 : f->nargout;
    if (!kEntered && !plain_return_fits(f)) return false;
    MV_CHECK(!kEntered || (F >= 0 && plain_return_fits(f) && f->nargout == 1),
             "a frame entered for one result returns plainly");
    const int32_t slot_count = f->nlocals;
    if (ctx->descriptor_top != F + kFrameHeaderWords + slot_count) return false;
    int32_t* slots = frame_slots(ctx, F);
    int64_t units = 0;
    for (int32_t i = 0; i < W; ++i) {
        if (slots[i] <= 0) return false;
        const uint64_t h =
            packed_kind_size_word(reinterpret_cast<const PackedValueHeader*>(heap_data(ctx, slots[i])));
        // A global link (a Reference) designates another block: the general road follows it.
        // So does a result of kPolledCopyUnits or more, whose copy asks the break between its
        // pieces there. Both in one test of the header word: kind below, size above.
        constexpr uint64_t kGeneralRoad =
            static_cast<uint32_t>(kind_bit(ValueKind::reference)) |
            (uint64_t{~static_cast<uint32_t>(kPolledCopyUnits - 1)} << 32);
        if ((h & kGeneralRoad) != 0) return false;
        units += static_cast<int32_t>(h >> 32);
    }
    // The general return's room tests, made for a carried result too: its caller may stack it.
    if (int64_t{F} + 7 * int64_t{W} > ctx->descriptor_capacity ||
        ctx->data_used + units > ctx->data_capacity)
        return false;
    MV_CHECK(frame_links_sound(ctx, F), "a returning frame links to the frame below it");

    ctx->code_kind = f->caller_kind;
    ctx->code_offset = f->caller_offset;
    ctx->trusted_code = 0;
    ctx->innermost_frame = f->link > 0 ? F - f->link : -1;
    // Results, output 0 on top; their descriptors overwrite the header, which is read by now,
    // and lie below the slots. The blocks are freed once all are copied.
    ctx->descriptor_top = F;
    for (int32_t i = W - 1; i >= 0; --i) {
        const uint64_t* block = heap_data(ctx, slots[i]);
        const auto* h = reinterpret_cast<const PackedValueHeader*>(block);
        if (kCarry && W == 1 && holds_real_scalar(h)) {
            std::memcpy(&carried->value, block + kVariableHeaderUnits, sizeof(double));
            carried->extra = h->extra;
            carried->held = true;
        } else {
            push_variable_copy(ctx, block);
        }
    }
    release_slots(ctx, slots, slot_count);
    MV_CHECK(stack_tops_sound(ctx), "the stack tops agree with the caller's frame after a return");
    return true;
}

}  // namespace mervato::plain
