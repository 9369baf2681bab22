// List literals: n values packed into a plain list, or name=value pairs (a named-argument key
// beneath each value) packed into a structure whose fields follow the order of the pairs.
// Every misplaced name is found before anything is changed.
#include "builtins/builtins.h"

namespace mervato {

namespace {

// Checks where the keys lie (depth 0 is the last value) and tells whether the literal is made
// of name=value pairs: a key at depth 1 starts that mode, in which every odd depth holds a key.
int scan_keys(EngineContext* ctx, int n, bool* pairs) {
    *pairs = n >= 2 && is_named_key(ctx, 1);
    if (*pairs && n % 2 != 0) return err::namedArg;
    for (int depth = 0; depth < n; ++depth) {
        const bool key = is_named_key(ctx, depth);
        if (depth % 2 == 0 ? key : key != *pairs) return err::namedArg;
    }
    return err::ok;
}

}  // namespace

int make_list_literal(EngineContext* ctx, int n) {
    bool pairs = false;
    if (int e = scan_keys(ctx, n, &pairs)) return e;
    if (!pairs) return make_list(ctx, n, false, nullptr, 0);

    // Each field takes a two-unit header: checked first, so that no pair fails half-way.
    const int count = n / 2;
    if (!data_fits(ctx, int64_t{kListElementHeaderUnits} * count)) return err::dataOverflow;
    if (int e = make_list(ctx, 0, false, "", 0)) return e;  // the empty structure
    for (int k = 0; k < count; ++k) {
        // The value of the first pair not yet taken: its key lies directly beneath it, and the
        // pairs above it are still on the stack together with the structure.
        const int depth = 2 * (count - k) - 1;
        const SymbolId id = value_descriptor(ctx, depth + 1)->extra;
        roll_values(ctx, depth + 1, 1);
        if (int e = add_field(ctx, id)) return e;
    }
    drop_below(ctx, 1, count);  // the keys
    return err::ok;
}

}  // namespace mervato
