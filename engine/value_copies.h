// Copies of values between the stacks and variable blocks that ask the break while they run.
#pragma once

#include <cstdint>

namespace mervato {

struct EngineContext;

/// Copies a value's data units between places apart: a value larger than kPolledCopyUnits
/// (engine/variables.h) in pieces of that size, the break poll asked before each piece.
/// err::halted when a break stopped the copy, which then left the destination incomplete.
int copy_value_units(EngineContext* ctx, uint64_t* to, const uint64_t* from, int32_t units);

}  // namespace mervato
