// Local variables: the owning frame of running code is the innermost frame with slots; its
// names lie in the CodeArea, in a code image on the DataStack, or in the frame after its slots.
// Stand-in holding only the name lookup until the variable operations join it.
#include "engine/engine.h"

namespace mervato {

const char* find_local_name(EngineContext* ctx, int n) {
    if (n < 0) return nullptr;
    int32_t index = ctx->innermost_frame;
    while (index >= 0 && frame_at(ctx, index)->nlocals < 1) {
        const int32_t link = frame_at(ctx, index)->link;
        index = link > 0 ? index - link : -1;
    }
    if (index < 0) return nullptr;
    const CallFrame* f = frame_at(ctx, index);
    const size_t offset = static_cast<size_t>(n) * kLocalNameBytes;
    if (f->name_table > 0) {
        return reinterpret_cast<const char*>(ctx->code_base + f->name_table) + offset;
    }
    if (f->name_table < -1) {
        return reinterpret_cast<const char*>(ctx->data_base) + (-int64_t{f->name_table}) + offset;
    }
    if (f->name_table == -1 || f->name_capacity <= 0 || n >= f->name_capacity) return nullptr;
    const int32_t* names = ctx->descriptor_base + index + kFrameHeaderWords + f->name_capacity;
    return reinterpret_cast<const char*>(names) + offset;
}

}  // namespace mervato
