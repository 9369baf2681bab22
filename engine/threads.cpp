// Language threads and the pending-call queue. A thread's record, timer state and stacks share
// one VariableHeap block; switching copies the saved engine state between the context and the
// records and rebases the stack pointers, so the stacks themselves never move. The queue takes
// at most kPendingCallCapacity calls, first in, first out.
#include "engine/threads.h"

#include <cstring>

#include "engine/call_frames.h"
#include "engine/engine.h"
#include "engine/services.h"
#include "engine/value_stack.h"

namespace mervato {

namespace {

// Threads are heap blocks chained by index, where 0 means both the end of the chain and the main
// thread. The context holds the live state of the running thread, so a switch must store that
// state in its record before loading another one over it. The scheduler picks the next thread by
// credit, and creation briefly makes the new thread current to set up its first call. Separately,
// deferred calls find their context through a resolver or a direct pointer and are appended to its
// queue.
constexpr int32_t kMinimumStack = 1024;
// The timer state and the stack of 8-byte data units follow the record directly, so its size must
// keep them aligned.
static_assert(sizeof(ThreadRecord) % 8 == 0);

// The address is worked out from the index at each use; callers fetch it again after steps that
// may allocate, as create_thread does after feval.
ThreadRecord* record_at(EngineContext* ctx, int32_t index) {
    return reinterpret_cast<ThreadRecord*>(heap_data(ctx, index));
}

ThreadRecord* record_of(EngineContext* ctx, int32_t thread) {
    return thread == 0 ? &ctx->main_thread : record_at(ctx, thread);
}

// Created threads count their positions from the heap base, the main thread from the context.
uint8_t* origin_of(EngineContext* ctx, int32_t thread) {
    // Storing and loading must use the same origin, since the record keeps byte offsets. Adding
    // the current heap base on loading keeps those offsets valid if the heap has moved.
    return thread == 0 ? block_bytes(ctx) : reinterpret_cast<uint8_t*>(ctx->heap_base);
}

void* timer_state(EngineContext* ctx, const ThreadRecord* r) {
    return reinterpret_cast<uint8_t*>(ctx->heap_base) + r->clock_state;
}

// Callers check that a clock is set before they come here.
double read_clock(EngineContext* ctx, void* state, bool reset) {
    return reinterpret_cast<ClockCallback>(ctx->clock)(state, 0, reset ? 1 : 0);
}

// Whether a thread that has code may run now: one that sleeps waits until its timer has
// reached the wake time.
bool awake(EngineContext* ctx, const ThreadRecord* r) {
    // A wake time of -1 means not sleeping. Without a clock a sleeper could not be timed, so it
    // counts as awake.
    if (r->wake_time < 0 || ctx->clock == nullptr) return true;
    return read_clock(ctx, timer_state(ctx, r), false) >= r->wake_time;
}

// The credit walk: the thread with the highest credit above the main thread's that may run,
// ties keeping the earlier; every thread with code gains its priority.
int32_t choose_thread(EngineContext* ctx) {
    // With main credit 0 and two new threads of priority 21 and 10, the first walk returns 0 and
    // leaves credits 21 and 10. The second picks the first thread, whose credit switch_thread then
    // clears, while the other reaches 20 and wins the third walk.
    int32_t best = 0;
    int32_t best_credit = ctx->main_thread.credit;
    for (int32_t index = ctx->thread_list; index != 0;) {
        ThreadRecord* r = record_at(ctx, index);
        if (r->code_kind != 0) {
            // Credit is compared first, so the clock is read just for a thread that could win.
            if (best_credit < r->credit && awake(ctx, r)) {
                best = index;
                best_credit = r->credit;
            }
            // Added after the comparison, so the gain counts from the next walk. Sleeping threads
            // gain too and compete strongly once awake.
            r->credit += r->priority;
        }
        index = r->next;
    }
    return best;
}

EngineContext* resolve_target(const DeferredCallRecord& record) {
    if (record.resolver != nullptr) return record.resolver(record.target);
    return static_cast<EngineContext*>(record.target);
}

bool append_pending(EngineContext* ctx, void* callback, void* data) {
    // A null context, as a resolver may return, is refused like a full queue, and the caller sees
    // false.
    if (ctx == nullptr || ctx->pending_count < 0 || ctx->pending_count >= kPendingCallCapacity)
        return false;
    ctx->pending[ctx->pending_count] = {callback, data};
    ++ctx->pending_count;
    return true;
}

// Descriptor words and data units of the top n values.
void top_values_extent(EngineContext* ctx, int32_t n, int32_t* words, int32_t* units) {
    *words = n * kDescriptorWords;
    int64_t sum = 0;
    for (int32_t d = 0; d < n; ++d)
        sum += value_descriptor(ctx, d)->size;
    *units = static_cast<int32_t>(sum);
}

// Whether the function value at the depth and the arguments at depths count - 1 to 0 are
// values stacked above the current frame.
bool call_values_present(EngineContext* ctx, int depth, int argument_count) {
    const int32_t values =
        ctx->innermost_frame >= 0 ? frame_nargs(ctx) : ctx->descriptor_top / kDescriptorWords;
    // With three values, a function at depth 2 and two arguments pass; depth 3 fails.
    return depth >= 0 && argument_count >= 0 && depth < values && argument_count <= values;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Callbacks.

void set_clock_callback(EngineContext* ctx, ClockCallback clock, void* data, int32_t state_size) {
    ctx->clock = reinterpret_cast<GenericCallback>(clock);
    ctx->clock_data = reinterpret_cast<intptr_t>(data);
    // create_thread reserves this much timer space in each block. Threads that already exist keep
    // the space they were given, so a clock needing more state has to be set before they are
    // created.
    ctx->clock_state_size = state_size > 0 ? state_size : 0;
}

void set_slice_callback(EngineContext* ctx, SliceEndCallback callback, intptr_t argument) {
    ctx->slice_callback = reinterpret_cast<GenericCallback>(callback);
    ctx->slice_flag = argument;
}

// ---------------------------------------------------------------------------------------------
// Saved state.

void store_thread_state(EngineContext* ctx, int32_t thread) {
    // Copies just the state that the context holds while a thread runs. Link, id, priority, credit
    // and wake time live in the record alone and are left as they are.
    ThreadRecord* r = record_of(ctx, thread);
    const uint8_t* origin = origin_of(ctx, thread);
    r->descriptor_base =
        static_cast<int32_t>(reinterpret_cast<uint8_t*>(ctx->descriptor_base) - origin);
    r->descriptor_capacity = ctx->descriptor_capacity;
    r->descriptor_top = ctx->descriptor_top;
    r->innermost_frame = ctx->innermost_frame;
    r->data_base = static_cast<int32_t>(reinterpret_cast<uint8_t*>(ctx->data_base) - origin);
    r->data_capacity = ctx->data_capacity;
    r->data_used = ctx->data_used;
    r->rand_state = ctx->rand_state;
    r->randn_state = ctx->randn_state;
    r->code_kind = ctx->code_kind;
    r->trusted_code = ctx->trusted_code;
    r->code_offset = ctx->code_offset;
    r->last_error = ctx->last_error;
    r->error_function = ctx->error_function;
    r->error_line = ctx->error_line;
    std::memcpy(r->error_context_name, ctx->error_context_name, sizeof r->error_context_name);
}

void load_thread_state(EngineContext* ctx, int32_t thread) {
    // Overwrites the context's live state without saving it and leaves current_thread alone; both
    // are up to the caller.
    const ThreadRecord* r = record_of(ctx, thread);
    uint8_t* origin = origin_of(ctx, thread);
    ctx->descriptor_base = reinterpret_cast<int32_t*>(origin + r->descriptor_base);
    ctx->descriptor_capacity = r->descriptor_capacity;
    ctx->descriptor_top = r->descriptor_top;
    ctx->innermost_frame = r->innermost_frame;
    ctx->data_base = reinterpret_cast<uint64_t*>(origin + r->data_base);
    ctx->data_capacity = r->data_capacity;
    ctx->data_used = r->data_used;
    ctx->rand_state = r->rand_state;
    ctx->randn_state = r->randn_state;
    ctx->code_kind = r->code_kind;
    ctx->trusted_code = static_cast<uint8_t>(r->trusted_code != 0);
    ctx->code_offset = r->code_offset;
    ctx->last_error = r->last_error;
    ctx->error_function = r->error_function;
    ctx->error_line = r->error_line;
    // The record keeps the first 32 bytes of the name; the rest of the context's field is empty.
    std::memcpy(ctx->error_context_name, r->error_context_name, sizeof r->error_context_name);
    std::memset(ctx->error_context_name + sizeof r->error_context_name, 0,
                sizeof ctx->error_context_name - sizeof r->error_context_name);
}

// ---------------------------------------------------------------------------------------------
// Switching.

ThreadRecord* current_thread_record(EngineContext* ctx) {
    // The main thread yields null, which is how thread_sleep knows to return without sleeping.
    if (ctx->current_thread == 0) return nullptr;
    return record_at(ctx, ctx->current_thread);
}

// Takes a thread index, 0 for the main thread, or -1 to let the credit walk choose. Naming the
// thread that already runs changes nothing, not even its slice time.
void switch_thread(EngineContext* ctx, int32_t thread) {
    if (thread == ctx->current_thread) return;
    if (thread == -1) {
        if (ctx->thread_list == 0) return;
        // The running thread's record is brought up to date first, so that a thread whose code
        // has just finished is passed over like any other.
        store_thread_state(ctx, ctx->current_thread);
        thread = choose_thread(ctx);
        // The sleep is over; without this, later walks would test the timer again.
        if (thread != 0) record_at(ctx, thread)->wake_time = -1;
    }
    // The walk may choose the running thread again. Then no state is copied, but its slice time
    // and credit still start over below.
    if (thread != ctx->current_thread) {
        store_thread_state(ctx, ctx->current_thread);
        load_thread_state(ctx, thread);
        ctx->current_thread = thread;
    }
    if (thread == 0) {
        ctx->main_slice_time = 0;
        ctx->main_thread.credit = 0;
    } else {
        ThreadRecord* r = record_at(ctx, thread);
        r->slice_time = 0;
        r->credit = 0;
    }
}

// Looks at the saved records, so the running thread counts as it was when last stored. Sleeping
// threads count as well.
bool threads_have_code(EngineContext* ctx) {
    for (int32_t index = ctx->thread_list; index != 0;) {
        const ThreadRecord* r = record_at(ctx, index);
        if (r->code_kind != 0) return true;
        index = r->next;
    }
    return false;
}

bool find_thread_by_id(EngineContext* ctx, int32_t id, int32_t* out_index) {
    if (id == 0) {
        *out_index = 0;
        return true;
    }
    for (int32_t index = ctx->thread_list; index != 0; index = record_at(ctx, index)->next) {
        if (record_at(ctx, index)->id == id) {
            *out_index = index;
            return true;
        }
    }
    return false;
}

void remove_thread(EngineContext* ctx, int32_t index) {
    if (index == 0) return;
    // The context's stack pointers lead into the block about to be freed, so the main thread's
    // state is loaded first.
    if (ctx->current_thread == index) switch_thread(ctx, 0);
    // Following the address of each link lets the head and a middle entry be unlinked in the same
    // way.
    int32_t* link = &ctx->thread_list;
    while (*link != 0 && *link != index)
        link = &record_at(ctx, *link)->next;
    // An index that is not in the list is left alone, so no unrelated block gets freed.
    if (*link == 0) return;
    *link = record_at(ctx, index)->next;
    heap_free(ctx, index);
}

// ---------------------------------------------------------------------------------------------
// Creation.

int create_thread(EngineContext* ctx, int32_t stack_size, int32_t library, int32_t argument_count,
                  bool sandbox, int32_t priority, int32_t* out_id) {
    // The function value and its arguments are the top values of the creator's stack and move to
    // the new thread. Errors found before they are taken off leave them in place; if feval fails
    // later, they are gone from the creator.
    const int32_t values = argument_count + 1;
    if (argument_count < 0 || int64_t{values} * kDescriptorWords > ctx->descriptor_top)
        return err::badArg;
    const int32_t size = stack_size < kMinimumStack ? kMinimumStack : stack_size;
    const int32_t timer_units = (ctx->clock_state_size + 7) / 8;
    // One half of the size holds the timer state and data, the other the descriptors. For 8192
    // bytes and a 20-byte timer state, half_units is 512, the timer takes 3 units, data gets 509,
    // and the descriptors get 1024 four-byte words.
    const int32_t half_units = size / 2 / 8;
    // At least one data unit must remain beside the timer state.
    if (timer_units >= half_units) return err::varOverflow;
    const int32_t data_units = half_units - timer_units;
    const int32_t descriptor_words = 2 * half_units;
    int32_t words = 0;
    int32_t units = 0;
    top_values_extent(ctx, values, &words, &units);
    if (words > descriptor_words) return err::stackOverflow;
    if (units > data_units) return err::dataOverflow;

    int32_t index = 0;
    if (int e = heap_alloc(ctx, (size + kThreadRecordUnits * 8) / 8 + 1, &index)) return e;
    ThreadRecord* r = record_at(ctx, index);
    std::memset(r, 0, sizeof *r);
    // Heap indices count 8-byte units, while the record's offsets count bytes from the heap base.
    const int32_t block_offset = index * 8;
    r->clock_state = block_offset + kThreadRecordUnits * 8;
    r->data_base = r->clock_state + timer_units * 8;
    r->data_capacity = data_units;
    r->descriptor_base = r->data_base + data_units * 8;
    r->descriptor_capacity = descriptor_words;
    r->innermost_frame = -1;
    r->priority = priority;
    r->wake_time = -1;
    std::memset(r + 1, 0, 8 * static_cast<size_t>(timer_units));

    // The function value and its arguments leave the creator's stacks; their words stay where
    // they lie until they are copied.
    ctx->descriptor_top -= words;
    ctx->data_used -= units;
    // Raw addresses into the creator's stacks, taken after heap_alloc so that a move of the heap
    // there cannot leave them stale.
    const int32_t* descriptors = ctx->descriptor_base + ctx->descriptor_top;
    const uint64_t* data = ctx->data_base + ctx->data_used;

    const int32_t creator = ctx->current_thread;
    // Stored after the tops were lowered, so that the creator comes back without the values it
    // handed over.
    store_thread_state(ctx, creator);
    load_thread_state(ctx, index);
    // From here until the creator is restored, the engine works on the new thread's stacks, and
    // feval sets up the call there.
    ctx->current_thread = index;
    reset_thread_start(ctx);
    std::memcpy(ctx->descriptor_base, descriptors, 4 * static_cast<size_t>(words));
    std::memcpy(ctx->data_base, data, 8 * static_cast<size_t>(units));
    ctx->descriptor_top = words;
    ctx->data_used = units;
    int status = feval(ctx, 0, library, values, 0);
    if (status == err::ok && sandbox) set_frame_restricted(ctx);
    // After a failure the state is not kept, since the block is freed below.
    if (status == err::ok) store_thread_state(ctx, index);
    load_thread_state(ctx, creator);
    ctx->current_thread = creator;
    if (status != err::ok) {
        heap_free(ctx, index);
        return status;
    }

    // Fetched again because feval may have moved the heap.
    r = record_at(ctx, index);
    // Linked in after its setup has succeeded, so the scheduler does not meet a half-built thread.
    // Being at the head, it wins ties against older threads.
    r->next = ctx->thread_list;
    ctx->thread_list = index;
    r->id = ctx->next_thread_id++;
    // Starts the timer at creation, which is the point the first periodic sleep measures from.
    if (ctx->clock != nullptr) read_clock(ctx, timer_state(ctx, r), true);
    if (out_id) *out_id = r->id;
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Pending calls.

bool queue_native_call(DeferredCallRecord record, PendingCallback callback, void* data) {
    return append_pending(resolve_target(record), reinterpret_cast<void*>(callback), data);
}

// A null callback marks the entry as a packed call. Just the pointer is queued, so the buffer must
// outlive the wait in the queue.
bool queue_packed_call(DeferredCallRecord record, const void* buffer) {
    return append_pending(resolve_target(record), nullptr, const_cast<void*>(buffer));
}

void set_deferred_call_host(EngineContext* ctx, DeferredResolver resolver, void* data) {
    ctx->deferred_resolver = reinterpret_cast<GenericCallback>(resolver);
    ctx->deferred_data = data;
}

void get_deferred_call_hooks(EngineContext* ctx, DeferredCallRecord* out) {
    const auto resolver = reinterpret_cast<DeferredResolver>(ctx->deferred_resolver);
    out->resolver = resolver;
    out->queue_native = &queue_native_call;
    out->queue_packed = &queue_packed_call;
    // Matches resolve_target: with a resolver the target is the host's data to be resolved,
    // otherwise the context itself.
    out->target = resolver != nullptr ? ctx->deferred_data : static_cast<void*>(ctx);
}

int deferred_call_size(EngineContext* ctx, int depth, int argument_count, int32_t* out_bytes) {
    if (!call_values_present(ctx, depth, argument_count)) return err::badArg;
    int64_t total = 0;
    int32_t units = 0;
    if (int e = get_packed_size(ctx, depth, &units)) return e;
    total += units;
    for (int d = argument_count - 1; d >= 0; --d) {
        if (int e = get_packed_size(ctx, d, &units)) return e;
        total += units;
    }
    // Checked in 64 bits before narrowing. A function of 3 units and one argument of 5 give 8
    // units and a reported size of 256 bytes; make_deferred_call writes 8 + 64 = 72 of them.
    if (32 * total > INT32_MAX) return err::dataOverflow;
    *out_bytes = static_cast<int32_t>(32 * total);
    return err::ok;
}

int make_deferred_call(EngineContext* ctx, int depth, int argument_count, DeferredCallRecord* out,
                       void* buffer) {
    // The hooks are filled in before the check, so they are set even when badArg is returned.
    get_deferred_call_hooks(ctx, out);
    if (!call_values_present(ctx, depth, argument_count)) return err::badArg;
    auto* p = static_cast<uint8_t*>(buffer);
    // The buffer starts with the argument count as a double, followed by the packed function and
    // then the arguments. Its size is not checked here; the caller obtains it from
    // deferred_call_size with the same depth and count.
    const double n = argument_count;
    std::memcpy(p, &n, sizeof n);
    p += sizeof n;
    int32_t units = 0;
    if (int e = get_packed_size(ctx, depth, &units)) return e;
    if (int e = pack_value(ctx, depth, p)) return e;
    p += 8 * static_cast<size_t>(units);
    // Runs from the deepest argument up to depth 0, which writes them in call order.
    for (int d = argument_count - 1; d >= 0; --d) {
        if (int e = get_packed_size(ctx, d, &units)) return e;
        if (int e = pack_value(ctx, d, p)) return e;
        p += 8 * static_cast<size_t>(units);
    }
    return err::ok;
}

}  // namespace mervato
