// Integer literals of compiled code: a 1 x 1 integer array of the literal's class holding the
// operand word's value cut to the element size, or sign-extended to 64 bits.
#include <cstring>

#include "builtins/builtins.h"

namespace mervato {

int push_int_literal(EngineContext* ctx, int element_size, bool is_unsigned, int32_t value) {
    const int32_t dims[2] = {1, 1};
    void* data = nullptr;
    if (int e = push_int_array(ctx, 2, dims, element_size, is_unsigned, &data)) return e;
    // Little-endian: the low element_size bytes of the sign-extended value are the element.
    const int64_t wide = value;
    std::memcpy(data, &wide, static_cast<size_t>(element_size));
    return err::ok;
}

}  // namespace mervato
