// Handler dispatch: the one road by which the engine runs application code for the host or for
// itself. A call brings derived variables up to date, refuses to start while another handler
// runs, pushes the handler's inputs, runs its function or compiled expression while polling for
// a break and driving the busy indicator, reports errors and stores the outputs back.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// One handler call. offset: the handler payload [function, n_in, n_out, output ids, input
/// ids, code] lies that many words after the instance's file header. from_previous_level reads
/// the inputs one undo level back (a nested call stores there too); retry_on_growth repeats the
/// call after growing the block for a growth code; nested marks a make handler run by the
/// dispatch itself. kind is stored as the event kind; without event_inputs the event values
/// are given as []. key and fd are what `_key` and `_fd` receive, link goes into the drag data's
/// link line. data is the incoming text of `capacity` bytes (length null) or the outgoing
/// buffer of `capacity` bytes whose written length goes to *length; name ("draw", ...) is added
/// to error reports.
struct MVHandlerCall {
    int32_t instance;
    int32_t offset;
    bool from_previous_level = false;
    bool retry_on_growth = true;
    bool nested = false;
    int32_t subplot = -1;
    int32_t kind;
    bool event_inputs = false;
    int32_t key = 0;
    int32_t fd = 1;
    int32_t link = -1;
    char* data = nullptr;
    int32_t capacity = 0;
    int32_t* length = nullptr;
    const char* name = nullptr;
};

/// Runs the handler of the call. 0 or an error number: 402 while another handler runs, 12 for a
/// handler that may not be called.
int mv_call_handler(MVEngineContext** holder, const MVHandlerCall& call);

/// The same call with its fields in order.
int mv_call_handler(MVEngineContext** holder, int32_t instance, int32_t offset,
                    bool from_previous_level, bool retry_on_growth, bool nested, int32_t subplot,
                    int32_t kind, bool event_inputs, int32_t key, int32_t fd, int32_t link,
                    char* data, int32_t capacity, int32_t* length, const char* name);

/// Pushes a handler input of an application variable or a constant id: the constant as a real,
/// else the variable's value `level` undo levels back ([] without a value). The history's error
/// for an id outside the instance's set (10010) or a missing set or level (10045).
int push_handler_variable(MVEngineContext* ctx, int32_t instance, int32_t level, int32_t id);

/// Stores the value at the depth as the variable's value `level` undo levels back and marks the
/// instance's menu cache stale. The value stays on the stack.
int store_handler_output(MVEngineContext* ctx, int32_t instance, int32_t level, int32_t id,
                         int32_t depth);

}  // namespace mervato
