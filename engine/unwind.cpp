// Frame unwinding: frames are popped from the innermost outwards, each with the values above
// its own area and the heap blocks of its locals; the base frame and its values always stay.
// Stand-in holding only unwind_frames until the catch search and interrupt polling join it.
#include "engine/engine.h"

namespace mervato {

namespace {

// Words of a frame's own area after its header: slots, plus 8 name words per slot when the
// frame keeps its names.
int32_t frame_area_words(const CallFrame* f) {
    return f->name_capacity > 0 ? 9 * f->name_capacity : f->nlocals;
}

int32_t frame_slot_count(const CallFrame* f) {
    return f->name_capacity > 0 ? f->name_capacity : f->nlocals;
}

}  // namespace

int unwind_frames(EngineContext* ctx, int level) {
    if (level == 0) ctx->code_kind = static_cast<int32_t>(CodeKind::none);
    int32_t index = ctx->innermost_frame;
    while (index >= 0) {
        CallFrame* f = frame_at(ctx, index);
        if (f->caller_kind == static_cast<int32_t>(CodeKind::base_frame)) break;
        if (level == -1 && f->stop_kind != 0) break;
        if (level > 0 && index < level) break;

        // The values above the frame's own area belong to it.
        const int32_t own_end = index + kFrameHeaderWords + frame_area_words(f);
        while (ctx->descriptor_top - kDescriptorWords >= own_end) {
            ctx->data_used -= value_descriptor(ctx, 0)->size;
            ctx->descriptor_top -= kDescriptorWords;
        }
        int32_t* slots = ctx->descriptor_base + index + kFrameHeaderWords;
        for (int32_t s = 0; s < frame_slot_count(f); ++s) {
            heap_free(ctx, slots[s]);
            slots[s] = -1;
        }

        ctx->descriptor_top = index;
        if (f->link <= 0) {
            ctx->innermost_frame = -1;
            break;
        }
        index -= f->link;
        ctx->innermost_frame = index;
    }
    return 0;
}

}  // namespace mervato
