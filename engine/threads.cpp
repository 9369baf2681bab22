// Language threads and the pending-call queue, as far as the interpreter needs them while no
// language thread can be created: the thread list stays empty unless installed services play a
// thread, and the queue takes at most kPendingCallCapacity calls, first in, first out.
#include <cstring>

#include "engine/engine.h"

namespace mervato {

namespace {

const ThreadServices* g_services = nullptr;

EngineContext* resolve_target(const DeferredCallRecord& record) {
    if (record.resolver != nullptr) return record.resolver(record.target);
    return static_cast<EngineContext*>(record.target);
}

bool append_pending(EngineContext* ctx, void* callback, void* data) {
    if (ctx == nullptr || ctx->pending_count < 0 || ctx->pending_count >= kPendingCallCapacity)
        return false;
    ctx->pending[ctx->pending_count] = {callback, data};
    ++ctx->pending_count;
    return true;
}

}  // namespace

ThreadRecord* current_thread_record(EngineContext* ctx) {
    if (ctx->current_thread == 0) return nullptr;
    return reinterpret_cast<ThreadRecord*>(heap_data(ctx, ctx->current_thread));
}

void switch_thread(EngineContext* ctx, int32_t thread) {
    if (thread == ctx->current_thread) return;
    if (thread == -1 && ctx->thread_list == 0) return;
    if (g_services != nullptr && g_services->switch_to != nullptr)
        g_services->switch_to(ctx, thread);
}

void remove_thread(EngineContext* ctx, int32_t index) {
    if (index == 0) return;
    if (g_services != nullptr && g_services->remove != nullptr) g_services->remove(ctx, index);
}

const ThreadServices* set_thread_services(const ThreadServices* services) {
    const ThreadServices* previous = g_services;
    g_services = services;
    return previous;
}

bool queue_native_call(DeferredCallRecord record, PendingCallback callback, void* data) {
    return append_pending(resolve_target(record), reinterpret_cast<void*>(callback), data);
}

bool queue_packed_call(DeferredCallRecord record, const void* buffer) {
    return append_pending(resolve_target(record), nullptr, const_cast<void*>(buffer));
}

}  // namespace mervato
