// Derived variables and watches. Make handlers compute derived variables lazily: storing a
// variable discards every make output that depends on it, and before a handler runs the make
// handlers it needs are run, one at a time in record order, until its inputs have values. Watch
// handlers run after a user action for the variables they watch.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// Marks at the level (0 current, 1 previous) every variable that must be computed before the
/// handler at `offset` words after the file header runs (offset -1: every variable of the
/// instance). True when anything must be computed.
bool make_request_inputs(MVEngineContext* ctx, int32_t instance, int32_t offset, int32_t level);

/// Runs the make handlers needed by the handler at `offset` (or by every variable) at the level.
/// 0 also when some inputs cannot be computed; else the first make handler's error.
int run_make_handlers(MVEngineContext** holder, int32_t instance, int32_t offset, int32_t level,
                      bool retry_on_growth);

/// Discards at the current level the values of every make output that depends on the outputs of
/// the handler at `x` words after the file header, or with `variable` on the variable id x; the
/// changed variables keep their values. 0 or the error of finding the file.
int invalidate_make_outputs(MVEngineContext* ctx, int32_t instance, int32_t x, bool variable);

/// Runs, in record order, the watch handlers of which a watched variable has a value at the
/// current level (every one that watches everything); the first failing one ends the sweep.
int mv_run_watch(MVEngineContext** holder, int32_t instance);

}  // namespace mervato
