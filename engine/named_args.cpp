// Named arguments: a name=value pair reaches a handler as a named key (extra = SymbolId) at
// depth k followed by its value at depth k - 1, both counted in nargin. Names compare by id; a
// key is never the last argument.
#include "engine/engine.h"

namespace mervato {

namespace {

// Reads the value of the pair with the given read, then removes value and key; a failed read
// leaves both in place.
template <typename Read>
int take_named(EngineContext* ctx, int nargin, SymbolId id, Read read) {
    const int depth = find_named_key(ctx, nargin, id);
    if (depth < 0) return err::unknownNamedArg;
    if (int e = read(depth)) return e;
    drop_below(ctx, depth, 2);
    return err::ok;
}

}  // namespace

bool has_named_args(EngineContext* ctx, int nargin) {
    for (int depth = nargin - 1; depth >= 1; --depth)
        if (is_named_key(ctx, depth)) return true;
    return false;
}

int find_named_key(EngineContext* ctx, int nargin, SymbolId id) {
    if (id == 0) return -1;
    for (int depth = nargin - 1; depth >= 1; --depth) {
        if (is_named_key(ctx, depth) && value_descriptor(ctx, depth)->extra == id) return depth - 1;
    }
    return -1;
}

int take_named_real(EngineContext* ctx, int nargin, SymbolId id, double* x) {
    return take_named(ctx, nargin, id, [&](int depth) { return get_real_scalar(ctx, depth, x); });
}

int take_named_int(EngineContext* ctx, int nargin, SymbolId id, bool is_unsigned, int32_t* n) {
    return take_named(ctx, nargin, id,
                      [&](int depth) { return get_int_scalar(ctx, depth, is_unsigned, n); });
}

int take_named_bool(EngineContext* ctx, int nargin, SymbolId id, uint8_t* b) {
    return take_named(ctx, nargin, id, [&](int depth) { return get_bool(ctx, depth, b); });
}

void collapse_named_pairs(EngineContext* ctx, int nargin) {
    int first = nargin - 1;  // depth of the first argument not yet examined
    int moved = 0;           // values already moved to the top
    while (moved < first) {
        while (first > moved && !is_named_key(ctx, first))
            --first;
        if (first == moved) break;
        // A run of consecutive pairs goes to the top in one roll.
        int run = 2;
        while (first - run > moved && is_named_key(ctx, first - run))
            run += 2;
        roll_values(ctx, first + 1, run);
        moved += run;
    }
}

}  // namespace mervato
