// Instances: the fixed-size records at the end of segment 1 of the arena, record i occupying the
// kInstanceRecordBytes that end i records before the segment's end.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// Address of record i (0 the first) of the plot segment.
char* instance_record(MVEngineContext* ctx, int32_t index);

/// Makes record 0 into instance 0 when the engine is created.
void instance_create_first(MVEngineContext* ctx);

/// One subplot, emptied, for the instance; with view the view rectangle too.
void instance_reset_layout(MVEngineContext* ctx, int32_t instance, bool view);

/// Moves count records, first record first, from the area ending at old_end to the one ending at
/// new_end (new_end at or above old_end; the areas may overlap).
void instance_move_records(char* old_end, char* new_end, int32_t count);

}  // namespace mervato
