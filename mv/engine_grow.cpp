// Room in the engine block. The owner reserves the block's whole address space once, at its
// memory limit, and the block never moves or grows (see host/engine_block.cpp); its five segments
// keep the sizes that creation gave them over all of it. The language engine's four areas share
// segment 0: when one fills while the others have free room, the language engine re-splits the
// segment in place, moving only what is in use (make_area_room). The interpreter does that
// between instructions; mv_grow does it for the engine's own operations that run no VRK code
// and change nothing when they fail (compiling, loading an image, storing a value), which then
// run again. A segment that fills, or an area that cannot grow, fails the operation with its
// error once: no program, statement or handler is ever run twice.
#include "mv/engine_context.h"
#include "mv/mv_errors.h"

namespace mervato {

namespace {

// The language area that an error number names, as make_area_room reads it. The compiler lays
// its statement records in the free DataStack: "Expression too large" asks for data room.
// "Compilation overflow" (a line or offset beyond 16 bits) and "Too many user functions" (the
// function table's rows, fixed at creation) are not cured by room.
int language_reason(int code) {
    return code == err::exprTooLarge ? static_cast<int>(err::dataOverflow) : code;
}

}  // namespace

bool mv_is_growth_code(int code) {
    switch (code) {
    case 1: case 2: case 3: case 4: case 5: case 6:
    case err::compOutOfMemory:
    case err::tooManyUserFun:
    case mverr::exhaustedRsrc:
    case mverr::plotOverflow:
    case mverr::noMoreNameSlot:
    case mverr::notEnoughMemForMVFile:
    case mverr::tooManyVarInUndoBuf:
    case mverr::varTooLargeForUndo:
        return true;
    default:
        return false;
    }
}

bool mv_grow(MVEngineContext** holder, int code) {
    if (code >= mverr::exhaustedRsrc) return false;
    return make_area_room(mv_language(*holder), language_reason(code));
}

}  // namespace mervato
