// Error numbers of the language engine. Every engine function and built-in handler returns
// one of these (0 for success) as a plain int; the numbering has gaps and is part of the
// saved and displayed behaviour, so the values never change. Where one identifier serves
// several numbers, the later numbers carry the number as a suffix.
#pragma once

#include "sdk/vrk_extension.h"

// The ErrorCode enumeration is defined in sdk/vrk_extension.h, which extensions share.

namespace mervato::err {

/// True for the memory-exhaustion numbers 1 to 7.
constexpr bool is_memory_error(int code) {
    return code >= 1 && code <= 7;
}

/// True for 1 to 6, the numbers that name a full area of the block (7, the identifier pool's
/// fixed limit, is not cured by room).
constexpr bool is_area_error(int code) {
    return code >= 1 && code <= 6;
}

}  // namespace mervato::err
