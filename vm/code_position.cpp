// The code position of the context turned into an instruction pointer: a kind names the area
// the code lies in and the offset counts bytes from that area's base.
#include "vm/vm.h"

namespace mervato {

const CodeWord* vm_get_code_pointer(const EngineContext* ctx) {
    const uint8_t* base = nullptr;
    switch (static_cast<CodeKind>(ctx->code_kind)) {
        case CodeKind::code_area:
            base = reinterpret_cast<const uint8_t*>(ctx->code_base);
            break;
        case CodeKind::data_stack:
            base = reinterpret_cast<const uint8_t*>(ctx->data_base);
            break;
        case CodeKind::variable_heap:
            base = reinterpret_cast<const uint8_t*>(ctx->heap_base);
            break;
        default:
            return nullptr;
    }
    return reinterpret_cast<const CodeWord*>(base + ctx->code_offset);
}

}  // namespace mervato
