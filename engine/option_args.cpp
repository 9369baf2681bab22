// Option arguments of a built-in: the option structure is found (or made) at the position the
// caller names, the named pairs above it that name options are merged into it, and it goes
// back to that position while every other argument keeps its place and order. The room the
// merge needs is checked before the first argument moves.
#include "engine/option_merge.h"

namespace mervato {

namespace {

constexpr int kBelowPairs = -1;     // a new structure below the trailing pairs
constexpr int kStructBelow = -2;    // or the structure found there
constexpr int kEmptyOrStruct = -3;  // or the structure or [] found there
constexpr int kSearch = -4;         // or the structure of options found anywhere below them

// Values taken by the trailing name=value pairs: counted from the top while every odd depth
// holds a named key.
int trailing_pair_values(EngineContext* ctx, int nargin) {
    int n = 0;
    while (n + 2 <= nargin && is_named_key(ctx, n + 1))
        n += 2;
    return n;
}

bool is_structure_kind(const ValueDescriptor& d) {
    return is_list_value(d) && (d.extra == list_kind_word(ListKind::structure) ||
                                d.extra == list_kind_word(ListKind::struct_array));
}

// Whether the value at the depth stands for the option structure under the mode.
bool accepts(EngineContext* ctx, int depth, int mode, const OptionDescriptor* table) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    if (is_plain_double(*d)) return mode >= 0 || (mode == kEmptyOrStruct && d->size == 0);
    return mode != kBelowPairs && is_structure_kind(*d) &&
           fields_are_options(ctx, depth, table, false);
}

// Walks the p values above the option structure's position from the deepest: a named key
// naming an option takes its value with it as a pair. Each pair is noted in `pairs` when given
// (the caller checked the words) or, with move, rolled onto the top above the pairs moved
// before it. Returns the number of pairs.
int walk_pairs(EngineContext* ctx, int p, const OptionDescriptor* table, OptionPair* pairs,
               bool move) {
    int moved = 0;
    for (int unexamined = p; unexamined > 0;) {
        const int depth = (move ? 2 * moved : 0) + unexamined - 1;
        if (unexamined >= 2 && is_named_key(ctx, depth)) {
            if (is_option_key(ctx, depth, table)) {
                if (pairs)
                    pairs[moved] = {value_descriptor(ctx, depth)->extra,
                                    value_descriptor(ctx, depth - 1)->size};
                if (move) roll_values(ctx, depth + 1, 2);
                ++moved;
            }
            unexamined -= 2;
        } else {
            unexamined -= 1;
        }
    }
    return moved;
}

}  // namespace

int parse_option_args(EngineContext* ctx, int* nargin, int position,
                      const OptionDescriptor* table) {
    const int n = *nargin;
    const int pair_values = trailing_pair_values(ctx, n);
    const int p = position >= 0 ? position : pair_values;
    int mode = position;

    // The search looks below the trailing pairs, whose values belong to their keys.
    int found = -1;
    if (position == kSearch) {
        for (int depth = pair_values; depth < n && found < 0; ++depth) {
            if (is_structure_kind(*value_descriptor(ctx, depth)) &&
                fields_are_options(ctx, depth, table, true))
                found = depth;
        }
        mode = found >= 0 ? kStructBelow : kBelowPairs;
    }
    const bool accepted = found >= 0 || (p < n && accepts(ctx, p, mode, table));
    if (position < 0 && pair_values == 0 && !accepted) {
        if (int e = make_list(ctx, 0, false, "", 0)) return e;
        *nargin = n + 1;
        return err::ok;
    }

    // Everything that can fail is decided before anything moves.
    const int structure_at = found >= 0 ? found : p;
    const ValueDescriptor s = accepted ? *value_descriptor(ctx, structure_at) : ValueDescriptor{};
    const bool is_structure = is_list_value(s) && s.extra == list_kind_word(ListKind::structure);
    if (accepted && !is_structure && !(is_plain_double(s) && s.size == 0)) return err::wrongType46;
    const int pairs = walk_pairs(ctx, p, table, nullptr, false);
    // Room for the pair notes here, and for a new structure with build_option_struct's notes.
    if (!descriptor_room(ctx, int64_t{kOptionPairWords} * pairs + kDescriptorWords))
        return err::stackOverflow;
    OptionPair* notes = option_pair_scratch(ctx);
    walk_pairs(ctx, p, table, notes, false);
    const bool has_fields = accepted && is_structure;
    const int64_t peak = option_merge_peak(has_fields ? value_data(ctx, structure_at) : nullptr,
                                           has_fields ? s.size : 0, notes, pairs);
    if (!data_fits(ctx, peak)) return err::dataOverflow;

    if (found >= 0 && found != p) {
        roll_values(ctx, found + 1, 1);  // the structure to the top,
        roll_values(ctx, p + 1, p);      // then down to just below the trailing pairs
    }
    walk_pairs(ctx, p, table, nullptr, true);
    // Now: the position's value, the r ordinary values that lay above it, the pairs on top.
    const int ordinary = p - 2 * pairs;
    if (accepted) {
        roll_values(ctx, ordinary + 2 * pairs + 1, 1);
    } else {
        make_list(ctx, 0, false, "", 0);  // the room was checked
        *nargin += 1;
    }
    roll_values(ctx, 2 * pairs + 1, 2 * pairs);
    if (int e = build_option_struct(ctx, 2 * pairs + 1, table)) return e;
    *nargin -= 2 * pairs;
    roll_values(ctx, ordinary + 1, ordinary);
    return err::ok;
}

}  // namespace mervato
