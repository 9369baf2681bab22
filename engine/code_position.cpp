// The code position of the context turned into an instruction pointer and back: a kind names
// the area the code lies in and the offset counts bytes from that area's base. Kinds without a
// base (0, 2, 6 and any other value) have no instruction pointer.
#include "engine/engine.h"

namespace mervato {

namespace {

// Compiled-in code images are laid against this anchor; it only has to stay where it is.
alignas(8) const CodeWord kCompiledCodeAnchor[4] = {};

uintptr_t code_base(const EngineContext* ctx) {
    switch (static_cast<CodeKind>(ctx->code_kind)) {
        case CodeKind::code_area:
            return reinterpret_cast<uintptr_t>(ctx->code_base);
        case CodeKind::data_stack:
            return reinterpret_cast<uintptr_t>(ctx->data_base);
        case CodeKind::variable_heap:
            return reinterpret_cast<uintptr_t>(ctx->heap_base);
        case CodeKind::compiled_in:
            return reinterpret_cast<uintptr_t>(kCompiledCodeAnchor);
        default:
            return 0;
    }
}

}  // namespace

const CodeWord* vm_compiled_code_base() {
    return kCompiledCodeAnchor;
}

// Offsets of compiled-in images may be negative: the address is formed as an integer so that
// no pointer arithmetic leaves the anchor's array.
const CodeWord* vm_get_code_pointer(const EngineContext* ctx) {
    const uintptr_t base = code_base(ctx);
    if (base == 0) return nullptr;
    return reinterpret_cast<const CodeWord*>(base + static_cast<intptr_t>(ctx->code_offset));
}

void vm_set_code_pointer(EngineContext* ctx, const CodeWord* ip) {
    const uintptr_t base = code_base(ctx);
    if (base == 0) return;
    ctx->code_offset = static_cast<int32_t>(reinterpret_cast<uintptr_t>(ip) - base);
}

}  // namespace mervato
