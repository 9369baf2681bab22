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

/// Whether the last store into a part of a variable through a chain's Reference
/// (store_slice_through_ref, indexed_assign_through_ref) failed only for want of room with the
/// variable as it was and the stack's descriptors as the instruction stacked them: the heap had
/// no block for the grown variable (the splice takes its fresh block before it changes anything)
/// or the DataStack no room for the grown array. The index values and the value stored may have
/// been converted meanwhile; they name the same elements and store the same values.
bool part_store_may_run_again();
/// Notes the answer of part_store_may_run_again for the store that is failing (false at the start
/// of each).
void note_part_store_refused(bool refused);

}  // namespace mervato
