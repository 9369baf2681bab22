// Results written in the place of a large variable lent to a built-in, which reads the
// variable where it lies (engine/borrowed_operands.cpp).
#pragma once

#include "engine/engine.h"

namespace mervato {

/// Turns a borrowed operand on top into the result that a handler writes element by element
/// in its place: a value of the variable's descriptor whose data before *elements, a place in
/// the variable's data, is copied (the header) and whose every later unit the caller writes,
/// or cuts off with a plane it drops; *elements becomes the same place in the result. The
/// variable's elements stay readable where they lie until the heap changes. Any other top value
/// stays, *elements with it; err::dataOverflow (raised by no one), changing nothing, when the
/// DataStack lacks the room.
int result_in_place_of_lent(EngineContext* ctx, void** elements);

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
