// Entering compiled code and returning from it. A frame is laid where its deepest argument lay:
// the argument descriptors move up past the header and slots, and binding pops them from the
// last to the first into heap blocks. Until binding has succeeded the frame is not innermost,
// and every block bound so far is freed when it fails. Frames reach at most kCallReachWords into
// the DescriptorStack however large the block: that bounds the depth of recursion.
#include <cstdio>
#include <cstring>

#include "engine/call_paths.h"
#include "engine/checks.h"
#include "engine/engine.h"
#include "engine/services.h"
#include "engine/value_copies.h"

namespace mervato {

namespace {

void pop_top(EngineContext* ctx) {
    ctx->data_used -= value_descriptor(ctx, 0)->size;
    ctx->descriptor_top -= kDescriptorWords;
}

int32_t units_of_top(const EngineContext* ctx, int count) {
    int32_t units = 0;
    for (int k = 0; k < count; ++k)
        units += value_descriptor(ctx, k)->size;
    return units;
}

// What code_image_sound checks beyond the checks of a compiled or restored function's image.
bool image_flags_sound(const CodeImageHeader* h) {
    if (h->flags & kImageDefine) return true;
    return !((h->flags & kImageVarargin) && h->inputs == 0) &&
           !((h->flags & kImageVarargout) && h->outputs == 0);
}

// The declared input whose local bears the key's name, exactly; -1 when none does.
int32_t named_input(EngineContext* ctx, const CodeWord* image, SymbolId key) {
    const char* name = nullptr;
    int length = 0;
    if (name_pool_get(ctx, key, &name, &length) != 0 || length > kImageNameBytes) return -1;
    const CodeImageHeader* h = image_header(image);
    const auto* names = reinterpret_cast<const char*>(image + image_names_offset(image));
    for (int i = 0; i < h->inputs; ++i) {
        const CodeWord local = image[kImageHeaderWords + i];
        if (local == kIgnoredInput) continue;
        const char* record = names + static_cast<size_t>(local) * kImageNameBytes;
        if (std::memcmp(record, name, static_cast<size_t>(length)) == 0 &&
            (length == kImageNameBytes || record[length] == '\0'))
            return local;
    }
    return -1;
}

// Copies the top value into a new variable block for the slot. A large value's copy asks the
// break between its pieces: after a break the block is given back.
int bind_top(EngineContext* ctx, int32_t* slot) {
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    int32_t block = 0;
    if (int e = heap_alloc(ctx, d.size + kVariableHeaderUnits, &block)) return e;
    uint64_t* to = heap_data(ctx, block);
    *reinterpret_cast<PackedValueHeader*>(to) = {d.kind, d.size, d.extra, 0};
    const uint64_t* from = ctx->data_base + ctx->data_used - d.size;
    if (d.size == 1) {
        to[kVariableHeaderUnits] = from[0];
    } else if (int e = copy_value_units(ctx, to + kVariableHeaderUnits, from, d.size)) {
        heap_free(ctx, block);
        return e;
    }
    *slot = block;
    return err::ok;
}

// Binds the arguments on top of the stack to the inputs of the image, from the last to the
// first. varargin_last: the last argument is the packed varargin list.
int bind_arguments(EngineContext* ctx, const CodeWord* image, int32_t* slots, int32_t count,
                   bool varargin_last) {
    const CodeImageHeader* h = image_header(image);
    const CodeWord* inputs = image + kImageHeaderWords;
    for (int32_t a = count - 1; a >= 0; --a) {
        const bool is_varargin = varargin_last && a == count - 1;
        const bool named =
            !is_varargin && a >= 1 && value_descriptor(ctx, 1)->kind == kNamedKeyKind;
        int32_t local = kIgnoredInput;
        if (is_varargin) {
            local = inputs[h->inputs - 1];
        } else if (named) {
            if (h->flags & kImageNoNames) return err::unknownNamedArg;
            local = named_input(ctx, image, value_descriptor(ctx, 1)->extra);
            if (local < 0) return err::unknownNamedArg;
        } else {
            if (a >= h->inputs) return err::tooManyArgin;
            local = inputs[a];
        }
        if (local != kIgnoredInput) {
            if (slots[local] != -1) return err::namedArgReassign;
            if (int e = bind_top(ctx, &slots[local])) return e;
        }
        pop_top(ctx);
        if (named) {
            pop_top(ctx);
            --a;
        }
    }
    return err::ok;
}

// Element k of the list on top becomes local k: its name goes to the frame's name area.
int bind_list_elements(EngineContext* ctx, int32_t* slots, int32_t count) {
    uint64_t* element = value_data(ctx, 0);
    char* names = reinterpret_cast<char*>(slots + count);
    for (int32_t k = 0; k < count; ++k) {
        const auto* e = reinterpret_cast<const ListElementHeader*>(element);
        char* record = names + static_cast<size_t>(k) * kLocalNameBytes;
        std::memset(record, 0, kLocalNameBytes);
        const char* name = nullptr;
        int length = 0;
        if (e->name != 0 && name_pool_get(ctx, e->name, &name, &length) == 0)
            std::memcpy(record, name,
                        static_cast<size_t>(length < kLocalNameBytes ? length : kLocalNameBytes));
        int32_t block = 0;
        if (int r = heap_alloc(ctx, e->size + kVariableHeaderUnits, &block)) return r;
        *reinterpret_cast<PackedValueHeader*>(heap_data(ctx, block)) = {e->kind, e->size, e->extra,
                                                                        0};
        if (e->size > 0)
            std::memcpy(heap_data(ctx, block) + kVariableHeaderUnits,
                        element + kListElementHeaderUnits, 8 * static_cast<size_t>(e->size));
        slots[k] = block;
        element += kListElementHeaderUnits + e->size;
    }
    pop_top(ctx);
    return err::ok;
}

// The heap's free room as a walk from its first-free hint reads it, changing nothing: runs of
// free blocks are counted whole, as an allocation's search merges them. Stops at the first run
// of at least `whole` units (headers included); `usable` sums the runs passed that hold at least
// `smallest` units, the only ones a block of that size or more can come from.
struct HeapRoom {
    bool holds_whole = false;
    int64_t usable = 0;
};
HeapRoom read_heap_room(const EngineContext* ctx, int64_t whole, int64_t smallest) {
    const HeapBlockHeader* heap = ctx->heap_base;
    const int64_t capacity = ctx->heap_capacity;
    int64_t c = heap_hint(ctx);
    if (c > capacity) c = 0;
    HeapRoom room;
    while (c < capacity) {
        int64_t n = c + (heap[c].word & kHeapSizeMask) + 1;
        if ((heap[c].word & kHeapInUse) != 0) {
            c = n;
            continue;
        }
        while (n < capacity && (heap[n].word & kHeapInUse) == 0)
            n += (heap[n].word & kHeapSizeMask) + 1;
        if (n - c >= whole) {
            room.holds_whole = true;
            return room;
        }
        if (n - c >= smallest) room.usable += n - c;
        c = n;
    }
    return room;
}

// Whether the heap holds the blocks that binding the top count values to the inputs of the
// image takes (bound_units: the packed units of a bound value that joins them, or 0), asked
// before the entry changes anything and without taking a block: a block taken and given back
// would leave the heap split otherwise than the binding leaves it. Each value takes its own
// block, or an element of varargin's list, which takes a block of its own. Binding surely fits
// when one free run holds the most it could take; it surely does not when the free runs it could
// use hold less than the least it takes (an input ignored by ~ takes nothing, so with one the
// least is unknown). In between, the values are bound as they come. False, with the least
// noted as the request, when they cannot fit: the entry then fails having changed nothing, so
// that the call may run again once the block was re-split. small_as_they_come: an entry whose
// caller cannot run it again asks only for arguments of 1 MiB or more.
constexpr int64_t kAskedArgumentUnits = int64_t{1} << 17;  // 1 MiB
bool heap_holds_arguments(EngineContext* ctx, const CodeWord* image, int32_t count,
                          int64_t bound_units, bool small_as_they_come = false) {
    constexpr int64_t kBlockUnits = kVariableHeaderUnits + 1;
    const CodeImageHeader* h = image_header(image);
    const bool varargin = (h->flags & kImageVarargin) != 0;
    const int64_t least_per_value =
        varargin && kListElementHeaderUnits < kBlockUnits ? kListElementHeaderUnits : kBlockUnits;
    int64_t most = kBlockUnits + (bound_units > 0 ? bound_units + kBlockUnits : 0);
    int64_t least = varargin ? kBlockUnits : 0;
    int64_t smallest = bound_units > 0 ? bound_units + kBlockUnits : kHeapSizeMask;
    if (bound_units > 0) least += bound_units + kBlockUnits;
    for (int32_t k = 0; k < count; ++k) {
        const ValueDescriptor* d = value_descriptor(ctx, k);
        if (d->kind == kNamedKeyKind) continue;
        most += d->size + kBlockUnits + kListElementHeaderUnits;
        // A value lent to an entry that shares it takes no block.
        ValueDescriptor lent;
        uint64_t* lent_data = nullptr;
        if (borrowed_operand(ctx, k, &lent, &lent_data)) continue;
        least += d->size + least_per_value;
        if (d->size + least_per_value < smallest) smallest = d->size + least_per_value;
    }
    // An entry that cannot run again binds small arguments as they come.
    if (small_as_they_come && most < kAskedArgumentUnits) return true;
    for (int32_t i = 0; i < h->inputs; ++i)
        if (image[kImageHeaderWords + i] == kIgnoredInput) least = 0;
    const HeapRoom room = read_heap_room(ctx, most, smallest);
    if (room.holds_whole || room.usable >= least) return true;
    note_area_request(err::varOverflow, 8 * least);
    return false;
}

// The values among the top P (K named pairs among them) that varargin's list takes: the
// positional ones beyond the other inputs; negative when there are none to take. More named
// pairs than inputs besides varargin would pull a named value into the list: only positional
// values are ever packed.
int32_t varargin_values(const CodeImageHeader* h, int32_t P, int32_t K) {
    const int32_t T = P - K - h->inputs + 1;
    return T > P - 2 * K ? P - 2 * K : T;
}

thread_local bool t_entry_refused_for_room = false;

// The answer of an entry whose frame, ending at frame_end, does not fit the DescriptorStack.
// Short of the reach that bounds recursion, the block may still give the room: the refusal is
// noted with the words the frame lacks, for an entry that has changed nothing (unchanged), so
// that the call runs again once the block was re-split.
int refuse_frame(EngineContext* ctx, int64_t frame_end, bool unchanged) {
    if (frame_end > kCallReachWords || !unchanged) return err::stackOverflow;
    note_area_request(err::stackOverflow, 4 * (frame_end - ctx->descriptor_top));
    t_entry_refused_for_room = true;
    return err::stackOverflow;
}

}  // namespace

bool entry_refused_for_room() {
    return t_entry_refused_for_room;
}

bool heap_room_for_row_entry(EngineContext* ctx, int32_t row, int32_t count) {
    const int32_t block = function_rows(ctx)[row].block;
    if (block <= 0) return true;
    return heap_holds_arguments(ctx, reinterpret_cast<const CodeWord*>(ctx->code_base) + block,
                                count, 0);
}

bool frame_room_for_row_entry(EngineContext* ctx, int32_t row, int32_t count, int32_t below) {
    const int32_t block = function_rows(ctx)[row].block;
    if (block <= 0) return true;
    const CodeImageHeader* h =
        image_header(reinterpret_cast<const CodeWord*>(ctx->code_base) + block);
    if (h->flags & kImageDefine) return true;
    int32_t K = 0;
    for (int32_t k = 0; k < count; ++k)
        K += value_descriptor(ctx, k)->kind == kNamedKeyKind ? 1 : 0;
    // An entry that fails for its counts is left to say so.
    if (count - K > h->inputs && !(h->flags & kImageVarargin)) return true;
    const int32_t T = (h->flags & kImageVarargin) ? varargin_values(h, count, K) : -1;
    const int32_t moved = T >= 0 ? count - T + 1 : count;
    const int64_t frame_end = int64_t{ctx->descriptor_top} -
                              int64_t{kDescriptorWords} * (count + below) + kFrameHeaderWords +
                              h->locals + int64_t{kDescriptorWords} * moved;
    if (frame_end <= ctx->descriptor_capacity || frame_end > kCallReachWords) return true;
    note_area_request(err::stackOverflow, 4 * (frame_end - ctx->descriptor_top));
    return false;
}

bool heap_room_for_value_entry(EngineContext* ctx, const ValueDescriptor& d, const uint64_t* data,
                               int32_t count) {
    InlineFunction fn;
    if (!read_inline_function(d, data, &fn) || (image_header(fn.image)->flags & kImageDefine))
        return true;
    PackedValueHeader bound{};
    if (fn.bound != nullptr) std::memcpy(&bound, fn.bound, sizeof bound);
    return heap_holds_arguments(ctx, fn.image, count, bound.size);
}

// A breakpoint {function, line <= 0} on the function of the image's first line marker makes
// the call stop at entry; that marker also tells whether the profiled function is entered.
void check_entry_marker(EngineContext* ctx, const CodeWord* image, int32_t image_words,
                        CallFrame* f) {
    const int32_t at = image_code_offset(image);
    if (image_words >= 0 && at + 3 > image_words) return;
    const CodeWord* first = image + at;
    if (first[0] != static_cast<CodeWord>(Opcode::line_marker)) return;
    const int32_t function = first[1];
    if (function == ctx->profiled_function) ctx->current_profiled_line = -1;
    if (ctx->breakpoint_count <= 0 || ctx->breakpoint_list <= 0) return;
    const auto* pairs = reinterpret_cast<const int32_t*>(heap_data(ctx, ctx->breakpoint_list));
    for (int32_t k = 0; k < ctx->breakpoint_count; ++k) {
        if (pairs[2 * k] == function && pairs[2 * k + 1] <= 0) f->debug_state = kDebugStop;
    }
}

namespace {

// enter_function; image_checked: code is a function-table row's image, checked when it was
// compiled or restored; runs_again: the caller runs the call again when it is refused for room.
int enter_code(EngineContext* ctx, const CodePosition* saved, const CodeWord* code,
               int32_t library, int32_t class_id, int32_t nargout, int32_t nargin, bool from_value,
               bool locals_from_list, int32_t resume, bool image_checked, bool runs_again) {
    t_entry_refused_for_room = false;
    const int32_t caller = ctx->innermost_frame;
    const int32_t extra = (from_value || locals_from_list) ? 1 : 0;
    const int32_t stacked = caller >= 0 ? frame_nargs(ctx) : ctx->descriptor_top / kDescriptorWords;
    if (nargin < 0 || nargin + extra > stacked) return err::illegal;
    int32_t P = nargin;
    int32_t image_words = -1;

    // A function value supplies the code; a bound value becomes the first argument.
    if (from_value) {
        InlineFunction fn;
        if (!read_inline_function(*value_descriptor(ctx, P), value_data(ctx, P), &fn))
            return err::illegal;
        code = fn.image;
        image_words = fn.image_words;
        if (!code_image_sound(code, image_words)) return err::init;
        if (image_header(code)->flags & kImageDefine) {
            if (P > 0) return err::tooManyArgin;
            if (nargout == kStatementWithOutputs) nargout = 1;
            if (nargout != 1) return err::tooManyArgout;
            code = nullptr;  // built as a frame without code
        } else if (fn.bound != nullptr) {
            PackedValueHeader bound;
            std::memcpy(&bound, fn.bound, sizeof bound);
            if (!heap_holds_arguments(ctx, code, P, bound.size, !runs_again)) {
                t_entry_refused_for_room = true;
                return err::varOverflow;
            }
            if (int e = push_packed(ctx, fn.bound)) return e;
            roll_values(ctx, P + 1, P);
            ++P;
        }
    }
    // A list of named locals comes alone.
    if (locals_from_list && (from_value || P > 0)) return err::illegal;

    // The code's counts; the values that varargin collects become one list.
    const CodeImageHeader* h = code ? image_header(code) : nullptr;
    int32_t nlocals = 0;
    int32_t declared_outputs = 0;
    int32_t positional = P;
    bool varargin_last = false;
    int32_t varargin_local = kIgnoredInput;
    if (h != nullptr) {
        // A function value's image was checked where it was read above.
        if (!from_value &&
            !(image_checked ? image_flags_sound(h) : code_image_sound(code, image_words)))
            return err::init;
        if (h->flags & kImageDefine) {
            if (P > 0) return err::tooManyArgin;
            if (nargout > 1) return err::tooManyArgout;
            if (nargout < 0) nargout = 1;
            declared_outputs = 1;
        } else {
            // A bound value's room was asked for with the others before it was stacked.
            if (!(from_value && P > nargin) &&
                !heap_holds_arguments(ctx, code, P, 0, !runs_again)) {
                t_entry_refused_for_room = true;
                return err::varOverflow;
            }
            int32_t K = 0;
            for (int k = 0; k < P; ++k)
                K += value_descriptor(ctx, k)->kind == kNamedKeyKind ? 1 : 0;
            positional = P - 2 * K;
            if (P - K > h->inputs && !(h->flags & kImageVarargin)) return err::tooManyArgin;
            if (nargout > h->outputs && !(h->flags & kImageVarargout)) return err::tooManyArgout;
            nlocals = h->locals;
            declared_outputs = h->outputs;
            if (h->flags & kImageVarargin) {
                varargin_local = code[kImageHeaderWords + h->inputs - 1];
                const int32_t T = varargin_values(h, P, K);
                // Packing leaves the frame's start where it is: its room is asked first.
                const int64_t packed_end = int64_t{ctx->descriptor_top} -
                                           int64_t{kDescriptorWords} * (P + extra) +
                                           kFrameHeaderWords + nlocals +
                                           int64_t{kDescriptorWords} * (P - T + 1 + extra);
                if (T >= 0 && packed_end > ctx->descriptor_capacity)
                    return refuse_frame(ctx, packed_end, !(from_value && P > nargin));
                if (T >= 0) {
                    if (K > 0) {
                        // The last T positional values go above the named pairs, in order.
                        const int depth = P - 1 - (positional - T);
                        for (int32_t k = 0; k < T; ++k)
                            roll_values(ctx, depth + 1, 1);
                    }
                    // Packing moves the values: a move of large ones asks the break first.
                    if (units_of_top(ctx, T) > kPolledCopyUnits && poll_abort(ctx))
                        return err::halted;
                    if (int e = make_list(ctx, T, false, nullptr, 0)) return e;
                    P = P - T + 1;
                    varargin_last = true;
                }
            }
        }
    }

    // Without code, the elements of the list are the frame's locals.
    int32_t list_locals = 0;
    if (h == nullptr && locals_from_list) {
        const ValueDescriptor* d = value_descriptor(ctx, 0);
        if (!is_list_value(*d)) return err::illegal;
        list_locals = count_list_elements(value_data(ctx, 0), d->size);
        nlocals = list_locals;
    }

    // The frame takes the place of the deepest argument; the arguments move up.
    const int32_t moved = P + extra;
    const int32_t F = ctx->descriptor_top - kDescriptorWords * moved;
    const int32_t area = locals_from_list ? 9 * list_locals : nlocals;
    const int32_t args_at = F + kFrameHeaderWords + area;
    const int64_t frame_end = int64_t{args_at} + int64_t{kDescriptorWords} * moved;
    if (frame_end > ctx->descriptor_capacity || frame_end > kCallReachWords)
        return refuse_frame(ctx, frame_end, !varargin_last && !(from_value && P > nargin));
    const int32_t data_start = ctx->data_used - units_of_top(ctx, moved);
    std::memmove(ctx->descriptor_base + args_at, ctx->descriptor_base + F,
                 4 * static_cast<size_t>(kDescriptorWords * moved));
    ctx->descriptor_top = args_at + kDescriptorWords * moved;

    // Binding; every slot starts undefined.
    int32_t* slots = frame_slots(ctx, F);
    const int32_t slot_count = locals_from_list ? list_locals : nlocals;
    for (int32_t s = 0; s < slot_count; ++s)
        slots[s] = -1;
    int e = err::ok;
    if (h != nullptr && !(h->flags & kImageDefine)) {
        e = bind_arguments(ctx, code, slots, P, varargin_last);
        if (e == err::ok && !varargin_last && varargin_local != kIgnoredInput &&
            (h->flags & kImageVarargin)) {
            // varargin without a packed list: an empty list.
            int32_t block = 0;
            e = heap_alloc(ctx, kVariableHeaderUnits, &block);
            if (e == err::ok) {
                *reinterpret_cast<PackedValueHeader*>(heap_data(ctx, block)) = {
                    kind_bit(ValueKind::list), 0, list_kind_word(ListKind::list), 0};
                slots[varargin_local] = block;
            }
        }
    } else if (locals_from_list) {
        e = bind_list_elements(ctx, slots, list_locals);
    }
    if (e != err::ok) {
        for (int32_t s = 0; s < slot_count; ++s)
            release_variable_block(ctx, slots[s]);
        ctx->descriptor_top = F;
        ctx->data_used = data_start;
        return e;
    }

    // Header words.
    const CallFrame* calling = caller >= 0 ? frame_at(ctx, caller) : nullptr;
    CallFrame* f = frame_at(ctx, F);
    MV_CHECK(caller < 0 || F >= frame_own_end(ctx, caller),
             "a new frame lies above its caller's header and slots");
    if (nargout < 0 && h == nullptr) nargout = kStatementWithoutOutputs;
    if (nargout < 0 && h != nullptr)
        nargout = declared_outputs > 0 ? kStatementWithOutputs : kStatementWithoutOutputs;
    f->caller_kind = saved ? saved->kind : 0;
    f->caller_offset = saved ? saved->offset : 0;
    f->link = F - caller;
    f->catch_kind = 0;
    f->catch_offset = 0;
    f->catch_keep = 0;
    f->from_value = from_value ? 1 : 0;
    f->stop_kind = 0;
    f->stop_offset = 0;
    f->library = library;
    f->class_id = class_id;
    f->nlocals = nlocals;
    f->nargout = nargout;
    f->nargin = positional;
    if (h != nullptr && (h->flags & kImageVarargout) && !(h->flags & kImageDefine))
        f->nreturn = declared_outputs - 1;
    else
        f->nreturn = nargout < 0 ? 1 : nargout;
    f->name_capacity = locals_from_list ? list_locals : 0;
    f->resume = resume;
    f->restricted = (saved && calling && calling->restricted != 0) ? 1 : 0;
    f->line = -1;
    f->function_id = from_value ? kInlineFunctionId : -1;
    f->debug_state =
        (h != nullptr && calling && calling->debug_state == kDebugStepInto) ? kDebugStop : 0;
    f->name_table = (h != nullptr && !(h->flags & kImageDefine)) ? name_table_word(ctx, code) : 0;
    if (h != nullptr) check_entry_marker(ctx, code, image_words, f);
    MV_CHECK(frame_own_end(ctx, F) == args_at,
             "a frame's header and slots end where its arguments began");

    ctx->innermost_frame = F;
    MV_CHECK(stack_tops_sound(ctx), "the stack tops agree with a new frame");
    return err::ok;
}

}  // namespace

int enter_function(EngineContext* ctx, const CodePosition* saved, const CodeWord* code,
                   int32_t library, int32_t class_id, int32_t nargout, int32_t nargin,
                   bool from_value, bool locals_from_list, int32_t resume) {
    return enter_code(ctx, saved, code, library, class_id, nargout, nargin, from_value,
                      locals_from_list, resume, false, false);
}

int enter_table_function(EngineContext* ctx, const CodePosition* saved, const CodeWord* code,
                         int32_t library, int32_t class_id, int32_t nargout, int32_t nargin) {
    int status = err::ok;
    if (enter_plain_function(ctx, saved, code, library, class_id, nargout, nargin, &status))
        return status;
    // The general entry binds values: arguments lent as borrowed operands become copies first.
    if (int e = materialize_borrowed(ctx, nargin)) return e;
    return enter_code(ctx, saved, code, library, class_id, nargout, nargin, false, false, 0, true,
                      true);
}

// ---------------------------------------------------------------------------------------------
// Returns.

namespace {

void restore_caller_position(EngineContext* ctx, const CallFrame* f) {
    ctx->code_kind = f->caller_kind;
    ctx->code_offset = f->caller_offset;
    ctx->trusted_code = 0;
}

// The value block a slot word designates, through a global link; -1 when undefined.
int32_t value_block(EngineContext* ctx, int32_t own) {
    int32_t row = 0;
    if (!is_global_link(ctx, own, &row)) return own > 0 ? own : -1;
    if (row <= 0 || row >= ctx->function_count || function_rows(ctx)[row].kind != kRowVariable)
        return -1;
    const int32_t value = function_rows(ctx)[row].block;
    return value > 0 ? value : -1;
}

// The frame that a resumed extension handler re-enters: the instruction [opcode, nargin,
// nargout] just before the restored position.
int resume_caller(EngineContext* ctx, int32_t results) {
    const CodeWord* next = vm_get_code_pointer(ctx);
    if (next == nullptr) return err::ok;
    const int32_t opcode = static_cast<uint16_t>(next[-kExtensionCallWords]);
    return vm_call_extension_opcode(ctx, opcode, -(results + 1), next[-1]);
}

}  // namespace

// Out of line, so that a plain return passes through no more than a test.
[[gnu::noinline]] int return_in_full(EngineContext* ctx) {
    const int32_t F = ctx->innermost_frame;
    if (F < 0 || is_base_frame(frame_at(ctx, F))) {
        ctx->code_kind = static_cast<int32_t>(CodeKind::none);
        return err::ok;
    }
    if (frame_at(ctx, F)->from_value == 1 && frame_at(ctx, F)->resume == 0 && return_anonymous(ctx))
        return err::ok;
    const CallFrame frame = *frame_at(ctx, F);
    MV_CHECK(frame_links_sound(ctx, F), "a returning frame links to the frame below it");
    restore_caller_position(ctx, &frame);
    int32_t* slots = frame_slots(ctx, F);
    const int32_t slot_count = frame_slot_count(&frame);
    auto value_of = [&](int32_t local) {
        return local < slot_count ? value_block(ctx, slots[local]) : -1;
    };

    // varargout, when outputs beyond the fixed ones may come from it.
    int32_t W = frame.nargout;
    int32_t R = frame.nreturn;
    int32_t N = 0;
    int32_t varargout = -1;  // value block of the varargout list
    if (R < W || (W == kStatementWithOutputs && R < 1)) {
        varargout = value_of(R);
        if (varargout > 0) {
            const auto* h = reinterpret_cast<const PackedValueHeader*>(heap_data(ctx, varargout));
            if (h->kind != kind_bit(ValueKind::list)) return err::varargoutNotList;
            N = list_count(heap_data(ctx, varargout));
        }
        if (W == kStatementWithOutputs && N > 0) W = 1;
    }

    // How many results, and from where: `fixed` outputs, then `from_list` varargout elements.
    int32_t fixed = 0;
    int32_t from_list = 0;
    bool no_value = false;
    if (W == kStatementWithoutOutputs) {
        no_value = true;
    } else if (W == kStatementWithOutputs) {
        if (R >= 1 && value_of(0) > 0)
            fixed = 1;
        else
            no_value = true;
    } else {
        if (W < R) R = W;
        for (int32_t i = 0; i < R; ++i) {
            if (value_of(i) <= 0) return raise_error(ctx, err::undefVar, i, 0, -1, nullptr);
        }
        if (N < W - R) return err::notEnoughVarargoutEl;
        fixed = R;
        from_list = W - R;
    }
    const int32_t count = fixed + from_list;

    // Room for the results, checked while the frame still stands: 7 descriptor words per result
    // (more than its descriptor and the copy of its slot take) and the DataStack units of all.
    const int32_t own_end = frame_own_end(ctx, F);
    int32_t data_start = ctx->data_used;
    for (int32_t top = ctx->descriptor_top; top - kDescriptorWords >= own_end;) {
        top -= kDescriptorWords;
        data_start -= reinterpret_cast<const ValueDescriptor*>(ctx->descriptor_base + top)->size;
    }
    if (int64_t{F} + 7 * int64_t{count} > ctx->descriptor_capacity) return err::stackOverflow;
    const uint64_t* list_data =
        varargout > 0 ? heap_data(ctx, varargout) + kVariableHeaderUnits : nullptr;
    int64_t result_units = 0;
    for (int32_t i = 0; i < fixed; ++i)
        result_units +=
            reinterpret_cast<const PackedValueHeader*>(heap_data(ctx, value_of(i)))->size;
    int64_t list_units = 0;
    for (int32_t e = 0, at = 0; e < from_list; ++e) {
        const int32_t size = reinterpret_cast<const ListElementHeader*>(list_data + at)->size;
        list_units += size;
        at += kListElementHeaderUnits + size;
    }
    if (data_start + result_units + list_units > ctx->data_capacity)
        return raise_error(ctx, err::dataOverflow4, -1, 0, -1, nullptr);

    end_frame_state(ctx, F);
    // Pop the frame; free the locals that are not returned. The kept slots (outputs 0 ..
    // fixed - 1, then the varargout slot when its elements are returned) are a prefix of the
    // slots; they move above the results' place before the frame area is overwritten.
    const int32_t kept = fixed + (from_list > 0 ? 1 : 0);
    for (int32_t s = kept; s < slot_count; ++s)
        release_variable_block(ctx, slots[s]);
    int32_t* kept_slots = ctx->descriptor_base + F + kDescriptorWords * count;
    std::memmove(kept_slots, slots, 4 * static_cast<size_t>(kept));
    ctx->descriptor_top = F;
    ctx->data_used = data_start;
    ctx->innermost_frame = frame.link > 0 ? F - frame.link : -1;

    // Results, deepest first: varargout elements from_list - 1 .. 0, then the fixed outputs
    // fixed - 1 .. 0, so that output 0 ends on top. A large result's copy asks the break between
    // its pieces; after a break the frame is gone and no result is left, the kept slots given
    // back.
    const auto halt = [&](int32_t unreleased) {
        for (int32_t s = 0; s < unreleased; ++s)
            release_variable_block(ctx, kept_slots[s]);
        ctx->descriptor_top = F;
        ctx->data_used = data_start;
        MV_CHECK(stack_tops_sound(ctx), "the stack tops agree after a return stopped by a break");
        return err::halted;
    };
    if (from_list > 0) {
        int64_t end = data_start + list_units;
        const uint64_t* element = list_data;
        for (int32_t e = 0; e < from_list; ++e) {
            const auto* eh = reinterpret_cast<const ListElementHeader*>(element);
            end -= eh->size;
            if (copy_value_units(ctx, ctx->data_base + end, element + kListElementHeaderUnits,
                                 eh->size) != err::ok)
                return halt(kept);
            *reinterpret_cast<ValueDescriptor*>(ctx->descriptor_base + F +
                                                kDescriptorWords * (from_list - 1 - e)) = {
                eh->kind, eh->size, eh->extra};
            element += kListElementHeaderUnits + eh->size;
        }
        ctx->descriptor_top += kDescriptorWords * from_list;
        ctx->data_used += static_cast<int32_t>(list_units);
        release_variable_block(ctx, kept_slots[fixed]);
    }
    for (int32_t i = fixed - 1; i >= 0; --i) {
        const int32_t block = value_block(ctx, kept_slots[i]);
        const auto* h = reinterpret_cast<const PackedValueHeader*>(heap_data(ctx, block));
        const ValueDescriptor d{h->kind, h->size, h->extra};
        uint64_t* to = place_value(ctx, d.kind, d.size, d.extra);
        const uint64_t* from = heap_data(ctx, block) + kVariableHeaderUnits;
        if (d.size == 1)
            to[0] = from[0];
        else if (copy_value_units(ctx, to, from, d.size) != err::ok)
            return halt(i + 1);
        release_variable_block(ctx, kept_slots[i]);
    }
    MV_CHECK(ctx->descriptor_top == F + kDescriptorWords * count &&
                 ctx->data_used == data_start + result_units + list_units,
             "the results take the returned frame's place exactly");

    // A resumed extension row answers for the return; a statement call without a result leaves
    // the NoValue marker.
    if (frame.resume != 0 && ctx->code_kind != 0) return resume_caller(ctx, count);
    if (no_value) return push_void(ctx);
    return err::ok;
}

int return_from_function(EngineContext* ctx) {
    if (return_plain(ctx)) return err::ok;
    return return_in_full(ctx);
}

int return_simple(EngineContext* ctx) {
    const int32_t F = ctx->innermost_frame;
    if (F < 0 || is_base_frame(frame_at(ctx, F))) {
        ctx->code_kind = static_cast<int32_t>(CodeKind::none);
        return err::ok;
    }
    const int32_t own_end = frame_own_end(ctx, F);
    const int32_t values = (ctx->descriptor_top - own_end) / kDescriptorWords;
    int32_t W = frame_at(ctx, F)->nargout < 0 ? 0 : frame_at(ctx, F)->nargout;
    if (W > values) W = values;
    // The results' move over the other values cannot stop half way: the break is asked before
    // anything changes.
    if (int e = drop_below_polled(ctx, W, values - W)) return e;
    end_frame_state(ctx, F);
    const CallFrame frame = *frame_at(ctx, F);
    MV_CHECK(frame_links_sound(ctx, F), "a returning frame links to the frame below it");
    restore_caller_position(ctx, &frame);
    const int32_t* slots = frame_slots(ctx, F);
    for (int32_t s = 0; s < frame_slot_count(&frame); ++s)
        release_variable_block(ctx, slots[s]);
    std::memmove(ctx->descriptor_base + F, ctx->descriptor_base + own_end,
                 4 * static_cast<size_t>(kDescriptorWords * W));
    ctx->descriptor_top = F + kDescriptorWords * W;
    ctx->innermost_frame = frame.link > 0 ? F - frame.link : -1;
    MV_CHECK(stack_tops_sound(ctx), "the stack tops agree with the caller's frame after a return");
    if (frame.resume != 0 && ctx->code_kind != 0) return resume_caller(ctx, W);
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Accessors.

bool frame_links_sound(const EngineContext* ctx, int32_t index) {
    const auto* f = reinterpret_cast<const CallFrame*>(ctx->descriptor_base + index);
    if (f->link <= 0 || frame_own_end(ctx, index) > ctx->descriptor_top) return false;
    const int32_t below = previous_frame(ctx, index);
    return below < 0 || frame_own_end(ctx, below) <= index;
}

bool stack_tops_sound(const EngineContext* ctx) {
    const int32_t top = ctx->descriptor_top;
    if (top < 0 || top > ctx->descriptor_capacity) return false;
    if (ctx->data_used < 0 || ctx->data_used > ctx->data_capacity) return false;
    const int32_t F = ctx->innermost_frame;
    const int32_t floor = F >= 0 ? frame_own_end(ctx, F) : 0;
    if (top < floor || (top - floor) % kDescriptorWords != 0) return false;
    int64_t units = 0;
    for (int32_t at = floor; at < top; at += kDescriptorWords) {
        const int32_t size =
            reinterpret_cast<const ValueDescriptor*>(ctx->descriptor_base + at)->size;
        if (size < 0) return false;
        units += size;
    }
    return units <= ctx->data_used;
}

int32_t frame_nargs(const EngineContext* ctx) {
    const int32_t F = ctx->innermost_frame;
    if (F < 0) return 0;
    return (ctx->descriptor_top - frame_own_end(ctx, F)) / kDescriptorWords;
}

void set_frame_restricted(EngineContext* ctx) {
    if (ctx->innermost_frame >= 0) frame_at(ctx, ctx->innermost_frame)->restricted = 1;
}

namespace {

// What a sandbox's frame keeps of its caller's state.
struct SandboxedState {
    DisplayOptions display;
    RandomGeneratorState rand_state;
    RandomGeneratorState randn_state;
};
static_assert(sizeof(SandboxedState) == 32);
constexpr int32_t kSandboxedStateUnits = sizeof(SandboxedState) / 8;

}  // namespace

int keep_sandboxed_state(EngineContext* ctx, int32_t* out_block) {
    if (int e = heap_alloc(ctx, kSandboxedStateUnits, out_block)) return e;
    const SandboxedState state{ctx->display, ctx->rand_state, ctx->randn_state};
    std::memcpy(heap_data(ctx, *out_block), &state, sizeof state);
    return err::ok;
}

void set_frame_sandboxed(EngineContext* ctx, int32_t block) {
    if (ctx->innermost_frame < 0) {
        heap_free(ctx, block);
        return;
    }
    frame_at(ctx, ctx->innermost_frame)->restricted = -block;
}

void end_frame_state(EngineContext* ctx, int32_t index) {
    CallFrame* f = frame_at(ctx, index);
    if (f->restricted >= 0) return;
    const int32_t block = -f->restricted;
    SandboxedState state;
    std::memcpy(&state, heap_data(ctx, block), sizeof state);
    ctx->display = state.display;
    ctx->rand_state = state.rand_state;
    ctx->randn_state = state.randn_state;
    heap_free(ctx, block);
    f->restricted = 1;
}

void save_position(const EngineContext* ctx, CodePosition* out) {
    out->kind = ctx->code_kind;
    out->offset = ctx->code_offset;
}

void restore_position(EngineContext* ctx, const CodePosition* position) {
    ctx->code_kind = position->kind;
    ctx->code_offset = position->offset;
    ctx->trusted_code = 0;
}

void get_stack_top(const EngineContext* ctx, int32_t* out) {
    *out = ctx->descriptor_top;
}

bool in_function(const EngineContext* ctx) {
    const int32_t owner = owning_frame(ctx);
    return owner >= 0 &&
           !is_base_frame(reinterpret_cast<const CallFrame*>(ctx->descriptor_base + owner));
}

int nargin_of_function(EngineContext* ctx, bool outputs) {
    const int32_t library =
        ctx->innermost_frame >= 0 ? frame_at(ctx, ctx->innermost_frame)->library : 0;
    int32_t inputs = 0;
    int32_t results = 0;
    if (int e = get_function_value_arg_counts(ctx, 0, 0, library, &inputs, &results)) return e;
    pop_top(ctx);
    return push_real(ctx, outputs ? results : inputs);
}

int nargin(EngineContext* ctx, int with_argument) {
    if (with_argument) return nargin_of_function(ctx, false);
    const int32_t F = ctx->innermost_frame;
    const int32_t n = F >= 0 ? frame_at(ctx, F)->nargin : 0;
    return push_real(ctx, n < 0 ? 0 : n);
}

int nargout(EngineContext* ctx, int with_argument) {
    if (with_argument) return nargin_of_function(ctx, true);
    const int32_t F = ctx->innermost_frame;
    const int32_t n = F >= 0 ? frame_at(ctx, F)->nargout : 0;
    return push_real(ctx, n < 0 ? 0 : n);
}

int refuse_uncounted_values(EngineContext* ctx, int32_t n) {
    char text[96];
    const int length = std::snprintf(text, sizeof text,
                                     "Damaged code: it takes %d values where %d are stacked", n,
                                     values_above_frame(ctx));
    set_error_message(ctx, err::illegal, text, length, true);
    return err::illegal;
}

}  // namespace mervato
