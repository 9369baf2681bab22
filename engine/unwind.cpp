// Frame unwinding, the catch search and the user-break poll. Frames go from the innermost
// outwards, each with the values above its own area and the heap blocks of its locals; the base
// frame and its values always stay, and a freed slot is always set to -1 so that no block is
// freed twice.
#include "engine/engine.h"
#include "engine/list_log.h"

namespace mervato {

namespace {

// Pops the values above the frame's own area from the given tops (real or provisional).
void count_off_values(const EngineContext* ctx, int32_t own_end, int32_t* top, int32_t* used) {
    while (*top - kDescriptorWords >= own_end) {
        *top -= kDescriptorWords;
        *used -= reinterpret_cast<const ValueDescriptor*>(ctx->descriptor_base + *top)->size;
    }
}

void free_frame_locals(EngineContext* ctx, int32_t index) {
    const CallFrame* f = frame_at(ctx, index);
    int32_t* slots = frame_slots(ctx, index);
    for (int32_t s = 0; s < frame_slot_count(f); ++s) {
        release_variable_block(ctx, slots[s]);
        slots[s] = -1;
    }
}

}  // namespace

int unwind_frames(EngineContext* ctx, int level) {
    if (level == 0) ctx->code_kind = static_cast<int32_t>(CodeKind::none);
    int32_t index = ctx->innermost_frame;
    while (index >= 0) {
        const CallFrame* f = frame_at(ctx, index);
        if (is_base_frame(f)) break;
        if (level == -1 && f->stop_kind != 0) break;
        if (level > 0 && index < level) break;

        count_off_values(ctx, frame_own_end(ctx, index), &ctx->descriptor_top, &ctx->data_used);
        end_frame_state(ctx, index);
        free_frame_locals(ctx, index);
        ctx->descriptor_top = index;
        index = previous_frame(ctx, index);
        ctx->innermost_frame = index;
    }
    return 0;
}

bool find_catch_frame(EngineContext* ctx, bool skip_restricted, CodePosition* out) {
    int32_t top = ctx->descriptor_top;
    int32_t used = ctx->data_used;
    int32_t index = ctx->innermost_frame;
    while (index >= 0) {
        const CallFrame* f = frame_at(ctx, index);
        const bool may_catch = f->catch_kind != 0 && (!skip_restricted || f->restricted == 0);
        if (is_base_frame(f) || f->caller_kind == 0 || may_catch) break;
        count_off_values(ctx, frame_own_end(ctx, index), &top, &used);
        // The traceback still reads the frames passed; their locals go now, and their slots
        // become -1 so that the native caller's unwind does not free the blocks again.
        if (out != nullptr) {
            end_frame_state(ctx, index);
            free_frame_locals(ctx, index);
        }
        top = index;
        index = previous_frame(ctx, index);
    }
    if (index < 0) return false;
    const CallFrame* f = frame_at(ctx, index);
    if (f->catch_kind == 0 || (skip_restricted && f->restricted != 0)) return false;
    if (out == nullptr) return true;

    // Of the values above the catching frame's area, those stacked when the try began stay.
    const int32_t own_end = frame_own_end(ctx, index);
    const int32_t values = (top - own_end) / kDescriptorWords;
    int32_t keep = f->from_value + (f->catch_keep > 0 ? f->catch_keep : 0);
    if (keep > values) keep = values;
    if (keep < 0) keep = 0;
    count_off_values(ctx, own_end + kDescriptorWords * keep, &top, &used);
    ctx->descriptor_top = top;
    ctx->data_used = used;
    ctx->innermost_frame = index;
    out->kind = f->catch_kind;
    out->offset = f->catch_offset;
    return true;
}

void run_onabort_hooks(EngineContext* ctx) {
    const ExtensionEntry* row = nullptr;
    while ((row = find_extension_by_name(ctx, kOnAbortHook, row, 0, nullptr)) != nullptr) {
        if (row->handler != nullptr)
            handler_as<OnAbortHandler> (*row)(ctx, entry_user_data(ctx, *row));
    }
}

namespace {

bool break_requested(EngineContext* ctx) {
    if (ctx->interrupt == nullptr) return false;
    return reinterpret_cast<InterruptCallback>(ctx->interrupt)(ctx->interrupt_data) != 0;
}

}  // namespace

bool poll_abort(EngineContext* ctx) {
    if (!break_requested(ctx)) return false;
    settle_list_log(ctx);
    run_onabort_hooks(ctx);
    if (ctx->interrupt_enters_debugger == 0) return true;
    // In debugging mode every second reported break stops execution.
    const bool previous = ctx->poll_toggle != 0;
    ctx->poll_toggle = previous ? 0 : 1;
    return previous;
}

int interrupt_execution(EngineContext* ctx) {
    ctx->poll_toggle = 0;
    if (!break_requested(ctx)) return err::suspended;
    settle_list_log(ctx);
    run_onabort_hooks(ctx);
    if (ctx->interrupt_enters_debugger == 0) return err::halted;
    if (ctx->innermost_frame >= 0) frame_at(ctx, ctx->innermost_frame)->debug_state = kDebugStop;
    return err::debugging;
}

}  // namespace mervato
