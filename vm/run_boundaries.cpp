// The rare work at instruction boundaries: one queued call per boundary, first in, first out,
// and the end of a time slice while language threads exist. Whatever may start VRK code or
// switch threads stores the instruction pointer first and reloads it after.
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "vm/interpreter.h"

namespace mervato {

namespace {

// Takes the calls made since the remembered tops back: their frames, then their values.
void cut_back(EngineContext* ctx, int32_t top, int32_t used) {
    unwind_frames(ctx, top);
    ctx->descriptor_top = top;
    ctx->data_used = used;
}

// A packed call: the argument count n as a double, then the function value and its n arguments
// as packed values. A count that is no whole number from 0 up to what the stacks can take
// drops the call, as a failing push does; so does a failing call, and the run goes on at the
// position it had.
void run_packed_call(EngineContext* ctx, const uint8_t* payload, const CodeWord** ip) {
    if (payload == nullptr) return;
    double count = 0;
    std::memcpy(&count, payload, sizeof count);
    const double most_values =
        static_cast<double>(ctx->descriptor_capacity - ctx->descriptor_top) / kDescriptorWords;
    if (std::isnan(count) || count < 0 || count + 1 > most_values || count != std::floor(count))
        return;
    const auto n = static_cast<int32_t>(count);

    int32_t top = 0;
    get_stack_top(ctx, &top);
    const int32_t used = ctx->data_used;
    const uint8_t* packed = payload + sizeof count;
    for (int32_t k = 0; k <= n; ++k) {
        PackedValueHeader header;
        std::memcpy(&header, packed, sizeof header);
        if (push_packed(ctx, packed) != err::ok) {
            cut_back(ctx, top, used);
            return;
        }
        packed += sizeof header + 8 * static_cast<size_t>(header.size);
    }

    CodePosition position;
    if (ip) vm_set_code_pointer(ctx, *ip);
    save_position(ctx, &position);
    const uint8_t trusted = ctx->trusted_code;
    const int status = feval(ctx, 0, 0, n + 1, 0);
    if (status != err::ok) {
        // A failed call may have dropped the position; the interrupted code goes on.
        cut_back(ctx, top, used);
        ctx->code_kind = position.kind;
        ctx->code_offset = position.offset;
        ctx->trusted_code = trusted;
    }
    if (ip) *ip = vm_get_code_pointer(ctx);
}

}  // namespace

void run_pending_call(EngineContext* ctx, const CodeWord** ip) {
    if (ctx->pending_count <= 0) return;
    const PendingCall call = ctx->pending[0];
    --ctx->pending_count;
    std::memmove(ctx->pending, ctx->pending + 1,
                 sizeof(PendingCall) * static_cast<size_t>(ctx->pending_count));
    if (call.callback == nullptr) {
        run_packed_call(ctx, static_cast<const uint8_t*>(call.data), ip);
        return;
    }
    if (ip) vm_set_code_pointer(ctx, *ip);
    reinterpret_cast<PendingCallback>(call.callback)(ctx, call.data);
    if (ip) *ip = vm_get_code_pointer(ctx);
}

bool time_slice_over(EngineContext* ctx) {
    if (ctx->slice_callback != nullptr)
        return (reinterpret_cast<SliceEndCallback>(ctx->slice_callback)(ctx->slice_flag) & 0xFF) !=
               0;
    if (ctx->clock != nullptr) {
        const double dt = reinterpret_cast<ClockCallback>(ctx->clock)(
            reinterpret_cast<void*>(ctx->clock_data), 0, 1);
        if (ThreadRecord* thread = current_thread_record(ctx)) {
            thread->slice_time += dt;
            thread->run_time += dt;
            return thread->slice_time > ctx->time_slice;
        }
        ctx->main_slice_time += dt;
        return ctx->main_slice_time > ctx->time_slice;
    }
    return ctx->slice_flag != 0;
}

bool end_time_slice(EngineContext* ctx, const CodeWord** ip) {
    vm_set_code_pointer(ctx, *ip);
    switch_thread(ctx, -1);
    if (ctx->code_kind != static_cast<int32_t>(CodeKind::none)) {
        *ip = vm_get_code_pointer(ctx);
        if (ctx->slice_callback == nullptr) ctx->slice_flag = 0;
        return false;
    }
    if (ctx->current_thread != 0) switch_thread(ctx, 0);
    return true;
}

}  // namespace mervato
