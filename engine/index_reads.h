// Whether an array indexed, or a part of a variable stored, through a chain's Reference may run
// again after a re-split (engine/indexed_load.cpp, engine/variable_block.cpp, vm/dispatch.cpp).
#pragma once

namespace mervato {

/// Whether the last index_through_ref failed where running it again after a re-split reads the
/// same elements: while converting its indices or making room for its result, an array's, with
/// nothing called. The indices converted to int32 before the failure stay converted and name
/// the same elements, so the stack's descriptors are as before but not its data. Cleared by
/// forget_index_read_refusal and at each index_through_ref.
bool index_read_may_run_again();
void forget_index_read_refusal();

/// Whether the last store_slice_through_ref failed only because the heap had no block for the
/// grown variable: the splice takes its fresh block before it changes anything, so the variable
/// and the stack are as they were.
bool slice_store_may_run_again();

}  // namespace mervato
