// Results written in the place of a large variable lent to a built-in, which reads the
// variable where it lies (engine/borrowed_operands.cpp).
#pragma once

#include <cstring>

#include "engine/engine.h"
#include "engine/typed_arrays.h"

namespace mervato {

/// Turns a borrowed operand at the depth into the result that a handler writes element by
/// element in its place: a value of the variable's descriptor whose data before *elements, a
/// place in the variable's data, is copied (the header) and whose every later unit the caller
/// writes, or cuts off with a plane it drops; *elements becomes the same place in the result.
/// The values above it move up. The variable's elements stay readable where they lie until the
/// heap changes. Any other value stays, *elements with it; err::dataOverflow (raised by no one),
/// changing nothing, when the DataStack lacks the room.
int result_in_place_of_lent(EngineContext* ctx, int depth, void** elements);

/// The array at the depth, viewed as from, made ready for a handler that rewrites it element by
/// element: *to views the value that takes the result, the array itself when it was not lent,
/// else its result in place of the variable (result_in_place_of_lent) whose elements the handler
/// writes while reading from's. Loops that read an element of from before they write the same
/// element of to serve both. err::dataOverflow, changing nothing, when the room lacks.
inline int rewrite_array(EngineContext* ctx, int depth, const ArrayView& from, ArrayView* to) {
    void* elements = from.elements;
    if (int e = result_in_place_of_lent(ctx, depth, &elements)) return e;
    if (elements == from.elements) {
        *to = from;
        return err::ok;
    }
    *to = view_array(ctx, depth);
    // The padding after the last element, which no handler writes, is zero as in any value.
    const size_t planes = from.complex ? 2 : 1;
    char* end = static_cast<char*>(to->elements) +
                planes * static_cast<size_t>(from.element_size) * static_cast<size_t>(from.numel);
    const auto* value_end =
        reinterpret_cast<char*>(value_data(ctx, depth) + value_descriptor(ctx, depth)->size);
    if (end < value_end) std::memset(end, 0, static_cast<size_t>(value_end - end));
    return err::ok;
}

/// Copies bytes from one place to another unless they are the same (an array rewritten where
/// it lies).
inline void copy_apart(void* to, const void* from, size_t bytes) {
    if (to != from && bytes > 0) std::memcpy(to, from, bytes);
}

/// A borrowed operand taken off the top of the stack by take_lent_top, so that a result pushed
/// in its place reads the variable where it lies (until the heap changes).
struct TakenLent {
    bool taken = false;
    uint64_t reference[kReferenceUnits] = {};
};
/// Takes a borrowed operand on top off the stack into *lent; any other top value stays, and
/// lent->taken is false.
void take_lent_top(EngineContext* ctx, TakenLent* lent);
/// Puts the borrowed operand that take_lent_top took back on top, in the room its taking freed;
/// nothing when it took none.
void restore_lent_top(EngineContext* ctx, const TakenLent& lent);

}  // namespace mervato
