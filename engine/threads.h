// Cooperative language threads and the pending-call queue: thread creation, switching and
// removal, the clock and slice-end callbacks that time slices, the thread and semaphore
// built-ins, and the appenders through which outside code queues calls. Every thread has its
// own stacks; a switch copies the saved engine state each way and never moves a stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/context.h"
#include "sdk/vrk_extension.h"

namespace mervato {

static_assert(std::is_same_v<decltype(EngineContext::main_thread), ThreadRecord>);

/// The host's clock, stored in the context as `clock` with its state block as `clock_data`:
/// seconds since the mark kept in the state (processor time when cpu is set, else wall time);
/// with reset the current time becomes the new mark.
using ClockCallback = double (*)(void* state, int cpu, int reset);
/// The slice-end callback, stored as `slice_callback` with `slice_flag` as its argument: the low
/// byte of its answer says that the time slice is over.
using SliceEndCallback = int (*)(intptr_t argument);

/// Sets the clock, the main timer's state block and the size of one timer state.
void set_clock_callback(EngineContext* ctx, ClockCallback clock, void* data, int32_t state_size);
/// Sets the slice-end callback and its argument.
void set_slice_callback(EngineContext* ctx, SliceEndCallback callback, intptr_t argument);

/// The running thread's record, or null while the main thread runs.
ThreadRecord* current_thread_record(EngineContext* ctx);
/// Switches to the main thread (0), to the thread of a record index, or (-1) to the best
/// runnable thread. Nothing happens for the current thread, nor for -1 without threads.
void switch_thread(EngineContext* ctx, int32_t thread);
/// Ends the thread of a record index (index 0 does nothing): the main thread becomes current
/// first when it is the running one, then the record is unlinked and its block freed.
void remove_thread(EngineContext* ctx, int32_t index);
/// True when a created thread still has code: it may run, sleeps or waits on a semaphore.
/// Finished threads stay linked without code.
bool threads_have_code(EngineContext* ctx);
/// True and the record index of the thread with the id (0 for id 0, the main thread).
bool find_thread_by_id(EngineContext* ctx, int32_t id, int32_t* out_index);

/// Starts a thread of stack_size bytes (at least 1024) calling the function value lying under
/// the top argument_count values with those arguments, names resolved from the library. The
/// values leave the current stacks; with sandbox the thread's frame is restricted; priority is
/// 1 to 41. The creating thread stays current. err::varOverflow when the heap has no room.
int create_thread(EngineContext* ctx, int32_t stack_size, int32_t library, int32_t argument_count,
                  bool sandbox, int32_t priority, int32_t* out_id);

/// Copies the context's running state into the record of a thread (0: the main thread), or
/// back. A switch is a store of the current thread and a load of the target; moving the areas
/// does the same around the move.
void store_thread_state(EngineContext* ctx, int32_t thread);
void load_thread_state(EngineContext* ctx, int32_t thread);

// ---------------------------------------------------------------------------------------------
// Thread and semaphore built-ins. Each reads its arguments on the value stack, pushes its result
// and removes the arguments beneath it.

/// thread_new(f, [options | name, value ...], args ...): starts f(args) in a new thread and
/// pushes its id.
int thread_new(EngineContext* ctx, int nargin, int nargout);
/// thread_kill(id): err::invalidID for id 0 or an unknown id.
int thread_kill(EngineContext* ctx, int nargin, int nargout);
/// thread_sleep(seconds, [periodic]): err::sleeping when the running thread goes to sleep.
int thread_sleep(EngineContext* ctx, int nargin, int nargout);
/// thread_options(name, value, ...): an option structure of the thread options.
int thread_options(EngineContext* ctx, int nargin, int nargout);
/// semaphore_new(): pushes the id of a new free semaphore.
int semaphore_new(EngineContext* ctx, int nargin, int nargout);
/// semaphore_delete(id): err::invalidID when no semaphore has the id.
int semaphore_delete(EngineContext* ctx, int nargin, int nargout);
/// semaphore_lock(id): takes a free semaphore. A held one gives false with one output, else
/// err::blocked with the id left in place, so that the call runs again later.
int semaphore_lock(EngineContext* ctx, int nargin, int nargout);
/// semaphore_unlock(id): err::semAlrdyUnlocked for a free semaphore.
int semaphore_unlock(EngineContext* ctx, int nargin, int nargout);

// ---------------------------------------------------------------------------------------------
// Pending calls. Outside code posts calls through a DeferredCallRecord; the interpreter runs the
// oldest one at its next instruction boundary.

// PendingCallback and DeferredCallRecord with its function types: sdk/vrk_extension.h.

/// Appends {callback, data} while fewer than kPendingCallCapacity calls are queued; false when
/// the queue is full.
bool queue_native_call(DeferredCallRecord record, PendingCallback callback, void* data);
/// Appends a packed call: the buffer holds the argument count n as a double, then the function
/// value and its n arguments as packed values. The buffer must live until the call has run.
bool queue_packed_call(DeferredCallRecord record, const void* buffer);

/// Sets the resolver that maps a record's target to the context, and the target it is given;
/// a null resolver makes records target the context itself.
void set_deferred_call_host(EngineContext* ctx, DeferredResolver resolver, void* data);
/// Fills the record with the resolver, the two queue functions and the target.
void get_deferred_call_hooks(EngineContext* ctx, DeferredCallRecord* out);
/// The bytes to reserve for a packed call of the function value at the depth with the
/// argument_count values at depths argument_count - 1 down to 0: 32 per packed unit.
int deferred_call_size(EngineContext* ctx, int depth, int argument_count, int32_t* out_bytes);
/// Fills the record as get_deferred_call_hooks does and writes the packed call into the
/// buffer: the argument count as a double, the function value, then the arguments in order.
int make_deferred_call(EngineContext* ctx, int depth, int argument_count, DeferredCallRecord* out,
                       void* buffer);

}  // namespace mervato
