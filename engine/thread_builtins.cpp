// The thread and semaphore built-ins. The semaphore table is a VariableHeap block of slots
// {id, lock count}; it starts with 8 slots and doubles when full.
#include <cmath>
#include <cstring>

#include "engine/call_frames.h"
#include "engine/engine.h"
#include "engine/options.h"
#include "engine/threads.h"
#include "engine/value_stack.h"

namespace mervato {

namespace {

// Each built-in takes its arguments from the value stack, leaves any result there and returns an
// err code. The thread functions check and convert their arguments, then rely on the thread module
// to create, find or remove the thread. The semaphore functions look up a slot by id in one table
// shared through the context, where id 0 marks a free slot and lock count 0 an unlocked semaphore.
// Sleeping and waiting for a lock are reported as the codes err::sleeping and err::blocked, not by
// waiting here.
constexpr int32_t kFirstSemaphoreSlots = 8;
// Range of the stored priority, which is the credit a thread gains per scheduling walk. With the
// offset of 21, option values -20 to 20 cover it: 0 gives 21, -30 gives -9 and is raised to 1, 25
// gives 46 and is cut to 41.
constexpr int32_t kLowestPriority = 1;
constexpr int32_t kHighestPriority = 41;
constexpr int32_t kPriorityOffset = 21;

SemaphoreSlot* semaphore_slots(EngineContext* ctx) {
    if (ctx->semaphore_table < 0) return nullptr;
    return reinterpret_cast<SemaphoreSlot*>(heap_data(ctx, ctx->semaphore_table));
}

// The slot of the semaphore whose id is the top value, which is removed; null when none has it.
int pop_semaphore(EngineContext* ctx, SemaphoreSlot** out) {
    double x = 0;
    if (int e = pop_real_scalar(ctx, &x)) return e;
    *out = nullptr;
    SemaphoreSlot* slots = semaphore_slots(ctx);
    // Written as !(x >= 1) so that NaN fails too. Id 0 must not get through, because it would
    // match a free slot.
    if (slots == nullptr || !(x >= 1) || x != std::floor(x) || x > INT32_MAX) return err::invalidID;
    const auto id = static_cast<int32_t>(x);
    for (int32_t s = 0; s < ctx->semaphore_capacity; ++s) {
        if (slots[s].id == id) {
            *out = &slots[s];
            return err::ok;
        }
    }
    return err::invalidID;
}

// A free slot, the table made or doubled when there is none.
int free_semaphore_slot(EngineContext* ctx, SemaphoreSlot** out) {
    SemaphoreSlot* slots = semaphore_slots(ctx);
    for (int32_t s = 0; slots != nullptr && s < ctx->semaphore_capacity; ++s) {
        if (slots[s].id == 0) {
            *out = &slots[s];
            return err::ok;
        }
    }
    const int32_t old_capacity = slots == nullptr ? 0 : ctx->semaphore_capacity;
    const int32_t capacity = old_capacity == 0 ? kFirstSemaphoreSlots : 2 * old_capacity;
    int32_t index = 0;
    if (int e = heap_alloc(ctx, capacity, &index)) return e;
    auto* grown = reinterpret_cast<SemaphoreSlot*>(heap_data(ctx, index));
    // Zeroed ids are what mark the new slots as free.
    std::memset(grown, 0, sizeof(SemaphoreSlot) * static_cast<size_t>(capacity));
    if (slots != nullptr) {
        // The old table's address is fetched again here, since the one in slots was taken before
        // the allocation. The old block is freed after the copy, and a failed allocation leaves it
        // in use.
        std::memcpy(grown, semaphore_slots(ctx),
                    sizeof(SemaphoreSlot) * static_cast<size_t>(old_capacity));
        heap_free(ctx, ctx->semaphore_table);
    }
    ctx->semaphore_table = index;
    // The first slot after the copied ones is free: growing from 8 to 16 hands out slot 8.
    ctx->semaphore_capacity = capacity;
    *out = &grown[old_capacity];
    return err::ok;
}

}  // namespace

int thread_new(EngineContext* ctx, int nargin, int nargout) {
    (void)nargout;
    if (nargin < 1) return err::badArg;
    // The options become one structure in the second argument's place: a structure or [] given
    // there takes in the name=value pairs that follow it; otherwise a structure of the defaults
    // is put there first.
    int n = nargin;
    const ValueDescriptor* second = n >= 2 ? value_descriptor(ctx, n - 2) : nullptr;
    const bool given =
        second != nullptr &&
        ((is_list_value(*second) && second->extra == list_kind_word(ListKind::structure)) ||
         (is_plain_double(*second) && second->size == 0));
    if (!given) {
        if (int e = build_option_struct(ctx, 0, kThreadOptions)) return e;
        roll_values(ctx, n, n - 1);
        ++n;
    }
    if (int e = parse_option_args(ctx, &n, n - 2, kThreadOptions)) return e;
    // Depth of the options structure and also the number of thread arguments above it. For a
    // function, a structure and two arguments, n is 4: the structure lies at depth 2, the
    // arguments at 1 and 0.
    const int options = n - 2;
    double stack = 0;
    double priority = 0;
    uint8_t sandbox = 0;
    if (int e = get_option_real(ctx, options, "StackSize", kThreadOptions, 8192, &stack)) return e;
    if (int e = get_option_real(ctx, options, "Priority", kThreadOptions, 0, &priority)) return e;
    if (int e = get_option_bool(ctx, options, "Sandbox", kThreadOptions, 0, &sandbox)) return e;
    // Removed once the options are read, because create_thread expects the function directly below
    // its arguments.
    drop_below(ctx, options, 1);
    // NaN takes the defaults; clamping before the conversion keeps it defined.
    const double bytes = std::isnan(stack) ? 8192 : std::fmin(std::fmax(stack, 0), 1 << 30);
    double level = std::isnan(priority) ? kPriorityOffset : priority + kPriorityOffset;
    level = std::fmin(std::fmax(level, kLowestPriority), kHighestPriority);
    const int32_t library =
        ctx->innermost_frame >= 0 ? frame_at(ctx, ctx->innermost_frame)->library : -1;
    int32_t id = 0;
    if (int e = create_thread(ctx, static_cast<int32_t>(bytes), library, options, sandbox != 0,
                              static_cast<int32_t>(level), &id))
        return e;
    return push_real(ctx, id);
}

int thread_kill(EngineContext* ctx, int nargin, int nargout) {
    (void)nargin;
    (void)nargout;
    double x = 0;
    if (int e = pop_real_scalar(ctx, &x)) return e;
    int32_t index = 0;
    // Id 0 is refused here because find_thread_by_id would accept it as the main thread.
    if (!(x >= 1) || x != std::floor(x) || x > INT32_MAX ||
        !find_thread_by_id(ctx, static_cast<int32_t>(x), &index))
        return err::invalidID;
    remove_thread(ctx, index);
    return err::ok;
}

int thread_sleep(EngineContext* ctx, int nargin, int nargout) {
    (void)nargout;
    if (nargin < 1 || nargin > 2) return err::badArg;
    if (int e = check_args(ctx, nargin, "r[r")) return e;
    uint8_t periodic = 0;
    if (nargin == 2 && pop_all_true(ctx, &periodic) != err::ok) return err::wrongType46;
    double seconds = 0;
    if (int e = pop_real_scalar(ctx, &seconds)) return e;
    ThreadRecord* r = current_thread_record(ctx);
    // A zero, negative or NaN time, the main thread, or an engine without a clock makes the call
    // return at once.
    if (!(seconds > 0) || r == nullptr || ctx->clock == nullptr) return err::ok;
    const auto clock = reinterpret_cast<ClockCallback>(ctx->clock);
    void* timer = reinterpret_cast<uint8_t*>(ctx->heap_base) + r->clock_state;
    const double elapsed = clock(timer, 0, 1);
    // The clock call above also restarts the timer, so wake times count from now. A periodic sleep
    // subtracts the time spent since the last restart: with a period of 1 s, a last sleep of 1 s
    // and 1.2 s elapsed, it waits 0.8 s. A negative result lets the thread run at once.
    r->wake_time = periodic != 0 ? seconds + r->last_sleep - elapsed : seconds;
    r->last_sleep = seconds;
    return err::sleeping;
}

int thread_options(EngineContext* ctx, int nargin, int nargout) {
    (void)nargout;
    return build_option_struct(ctx, nargin, kThreadOptions);
}

int semaphore_new(EngineContext* ctx, int nargin, int nargout) {
    (void)nargout;
    if (nargin != 0) return err::badArg;
    SemaphoreSlot* slot = nullptr;
    if (int e = free_semaphore_slot(ctx, &slot)) return e;
    // Ids come from a counter, not from the slot position, so a reused slot does not answer to its
    // former id.
    const int32_t id = ctx->semaphore_counter + 1;
    if (int e = push_real(ctx, id)) return e;  // the slot stays free
    ctx->semaphore_counter = id;
    *slot = {id, 0};
    return err::ok;
}

int semaphore_delete(EngineContext* ctx, int nargin, int nargout) {
    (void)nargin;
    (void)nargout;
    SemaphoreSlot* slot = nullptr;
    if (int e = pop_semaphore(ctx, &slot)) return e;
    // Clearing the id is enough, as semaphore_new rewrites the lock count. A blocked thread that
    // retries then gets invalidID.
    slot->id = 0;
    return err::ok;
}

int semaphore_lock(EngineContext* ctx, int nargin, int nargout) {
    (void)nargin;
    SemaphoreSlot* slot = nullptr;
    if (int e = pop_semaphore(ctx, &slot)) return e;
    if (slot->lock_count == 0) {
        slot->lock_count = 1;
        if (nargout == 1) return push_logical(ctx, 1);
        if (nargout < 0) return push_void(ctx);
        return err::ok;
    }
    // A caller that asks for a result gets false instead of waiting.
    if (nargout == 1) return push_logical(ctx, 0);
    // Blocked: the id goes back as it was, so that the call runs again after other threads.
    unpop(ctx);
    return err::blocked;
}

int semaphore_unlock(EngineContext* ctx, int nargin, int nargout) {
    (void)nargin;
    (void)nargout;
    SemaphoreSlot* slot = nullptr;
    if (int e = pop_semaphore(ctx, &slot)) return e;
    // No owner is recorded, so a thread other than the locker can unlock.
    if (slot->lock_count == 0) return err::semAlrdyUnlocked;
    slot->lock_count = 0;
    return err::ok;
}

}  // namespace mervato
