// Host entry points for hosts that browse or edit the variables of the instances (a variable
// browser, a debugger view) and call into their public handlers.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "mv/engine_context.h"

namespace mervato {

/// The number of instances.
int32_t mv_instance_count(MVEngineContext* ctx);
/// Copies the ids of the instances, in storage order, into ids (at most capacity); returns their
/// number.
int32_t mv_instance_ids(MVEngineContext* ctx, int32_t* ids, int32_t capacity);

/// Calls the public handler `name` of the instance with the top nargin values as its extra
/// arguments, through the built-in mvcall, and runs it. A negative *results becomes the
/// function's declared output count less the handler's declared outputs. The results are left
/// on the stack, the first on top.
int mv_call_public_handler(MVEngineContext** holder, int32_t instance, const char* name,
                           int32_t nargin, int32_t* results);

/// The name (not terminated) of the n-th application variable of the instance: 10010 for a
/// negative n or an id without name, 10042 when the instance has fewer variables.
int instance_variable_name(MVEngineContext* ctx, int32_t instance, int32_t n, const char** name,
                           int32_t* length);
/// Pushes the value of the n-th application variable ([] without value).
int instance_push_variable(MVEngineContext* ctx, int32_t instance, int32_t n);
/// Stores the top value as the n-th application variable, removes it, and discards the make
/// outputs that depend on it.
int instance_set_variable(MVEngineContext* ctx, int32_t instance, int32_t n);
/// Opens an undo level for an edit of variables by the user.
int instance_begin_variable_edit(MVEngineContext** holder, int32_t instance);
/// Ends the edit: the make handlers whose outputs the edit discarded run again.
int instance_end_variable_edit(MVEngineContext** holder, int32_t instance);
/// Sets the instance's redraw-requested byte.
void instance_request_redraw(MVEngineContext* ctx, int32_t instance);

/// Name and value of local n of the current call frame.
int mv_frame_variable_name(MVEngineContext* ctx, int32_t n, const char** name, int32_t* length);
int mv_frame_variable_value(MVEngineContext* ctx, int32_t n);
/// The language engine inside the block.
EngineContext* mv_language_context(MVEngineContext* ctx);

}  // namespace mervato
