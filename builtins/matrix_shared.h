// Helpers shared by the matrix built-ins of this folder.
#pragma once

#include "engine/engine.h"

namespace mervato {

/// A plain double matrix with exactly one element (size 1 real, 2 complex).
inline bool is_plain_scalar(const ValueDescriptor& d) {
    return is_plain_double(d) && matrix_numel(d) == 1 && matrix_cols(d) == 1;
}

/// Reads the top two values as numeric arrays of any class without converting them;
/// non_scalar[i] tells whether the value at depth i has other than one element.
/// err::wrongType46 when the reading fails (a value that is not numeric, or sizes that differ).
int read_non_plain_pair(EngineContext* ctx, int32_t non_scalar[2]);

}  // namespace mervato
