// The char built-in (also setstr): numeric, char and logical values become char arrays of the
// same shape, each element rounded and saturated to a 16-bit code.
// Stand-in for one value or none until the padded concatenation of several values joins it.
#include "builtins/builtins.h"

namespace mervato {

int char_(EngineContext* ctx, int count) {
    if (count == 0) return push_char_row(ctx, 0, nullptr);
    if (count > 1) return err::notSupported;
    if (int e = check_args(ctx, 1, nullptr)) return e;
    if (int e = convert_to_int_class(ctx, 0, 2, true, false))
        return e == err::wrongType ? err::wrongType46 : e;
    // The value is now a uint16 array of tag 3: relabelled, its data stay.
    value_descriptor(ctx, 0)->extra = tag_word(BinaryTag::char_array);
    return err::ok;
}

}  // namespace mervato
