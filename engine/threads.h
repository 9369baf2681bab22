// Cooperative language threads and the pending-call queue as the interpreter sees them: the
// ThreadRecord, the clock and slice-end callbacks that time slices, thread switching and removal,
// and the appenders through which outside code queues calls. No language thread exists yet:
// switching and removal act only through services installed in their place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/context.h"

namespace mervato {

/// A language thread's record in the VariableHeap (the main thread's lies in the context). The
/// fields up to the error context name are the engine state saved while the thread is not
/// running; offsets are relative to the context.
struct ThreadRecord {
    int32_t descriptor_base;
    int32_t descriptor_capacity;
    int32_t descriptor_top;
    int32_t innermost_frame;
    int32_t data_base;
    int32_t data_capacity;
    int32_t data_used;
    RandomGeneratorState rand_state;
    RandomGeneratorState randn_state;
    int32_t code_kind;
    int32_t trusted_code;
    int32_t code_offset;
    int32_t last_error;
    int32_t error_function;
    int32_t error_line;
    char error_context_name[32];
    int32_t next;  // heap index of the next record, 0 at the end
    int32_t id;
    int32_t reserved;
    double slice_time;  // seconds run in the current slice
    double run_time;    // seconds run in total
    int32_t credit;
    int32_t priority;
    int32_t clock_state;  // offset from the context of the thread's timer state
    int32_t reserved2;
    double wake_time;  // -1 when not sleeping
    double last_sleep;
};
static_assert(sizeof(ThreadRecord) == 160);
static_assert(offsetof(ThreadRecord, code_kind) == 44 && offsetof(ThreadRecord, next) == 100 &&
              offsetof(ThreadRecord, slice_time) == 112 &&
              offsetof(ThreadRecord, wake_time) == 144);
static_assert(sizeof(ThreadRecord) == sizeof(EngineContext::main_thread));

/// The host's clock, stored in the context as `clock` with its state block as `clock_data`:
/// seconds since the mark kept in the state (processor time when cpu is set, else wall time);
/// with reset the current time becomes the new mark.
using ClockCallback = double (*)(void* state, int cpu, int reset);
/// The slice-end callback, stored as `slice_callback` with `slice_flag` as its argument: the low
/// byte of its answer says that the time slice is over.
using SliceEndCallback = int (*)(intptr_t argument);

/// The running thread's record, or null while the main thread runs.
ThreadRecord* current_thread_record(EngineContext* ctx);
/// Switches to the main thread (0), to the thread of a record index, or (-1) to the best
/// runnable thread. Nothing happens for the current thread, nor for -1 without threads.
void switch_thread(EngineContext* ctx, int32_t thread);
/// Ends the thread of a record index (index 0 does nothing).
void remove_thread(EngineContext* ctx, int32_t index);

/// The switching services that switch_thread and remove_thread hand over to. Until language
/// threads are built, a test installs its own to play a thread; null puts none back.
struct ThreadServices {
    void (*switch_to)(EngineContext* ctx, int32_t thread);
    void (*remove)(EngineContext* ctx, int32_t index);
};
/// Installs the services and returns the ones they replace.
const ThreadServices* set_thread_services(const ThreadServices* services);

// ---------------------------------------------------------------------------------------------
// Pending calls. Outside code posts calls through a DeferredCallRecord; the interpreter runs the
// oldest one at its next instruction boundary.

/// A native queued call, called as callback(context, data); its result is not used.
using PendingCallback = int (*)(EngineContext* ctx, void* data);

struct DeferredCallRecord;
/// Maps a record's target to the context at the time of queuing.
using DeferredResolver = EngineContext* (*)(void* target);
using QueueNativeFunction = bool (*)(DeferredCallRecord record, PendingCallback callback,
                                     void* data);
using QueuePackedFunction = bool (*)(DeferredCallRecord record, const void* buffer);

/// The handle through which outside code queues calls: the resolver (may be null), the two
/// queue functions, and the target (the resolver's data, or the context itself).
struct DeferredCallRecord {
    DeferredResolver resolver;
    QueueNativeFunction queue_native;
    QueuePackedFunction queue_packed;
    void* target;
};

/// Appends {callback, data} while fewer than kPendingCallCapacity calls are queued; false when
/// the queue is full.
bool queue_native_call(DeferredCallRecord record, PendingCallback callback, void* data);
/// Appends a packed call: the buffer holds the argument count n as a double, then the function
/// value and its n arguments as packed values. The buffer must live until the call has run.
bool queue_packed_call(DeferredCallRecord record, const void* buffer);

}  // namespace mervato
