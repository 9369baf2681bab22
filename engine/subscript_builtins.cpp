// The core built-ins subsref and subsasgn: indexing described by a structure {type, subs}.
// "()" and "{}" expand subs into index values (the string ":" marks a colon); subsasgn runs the
// same Reference chain as compiled assignments, as a code block over a local of its own.
#include <cstring>
#include <iterator>

#include "engine/engine.h"
#include "engine/services.h"

namespace mervato {

namespace {

enum class SubsType { paren, brace, field, other };

// Values subsref and subsasgn index: arrays, lists, cells and structures.
bool indexable(const ValueDescriptor& d, const ArrayHeader* h) {
    if (is_plain_double(d)) return true;
    if (h != nullptr) return true;
    return is_list_value(d) && (d.extra == list_kind_word(ListKind::list) ||
                                d.extra == list_kind_word(ListKind::cell_array) ||
                                d.extra == list_kind_word(ListKind::structure));
}

// The type field of the structure at the depth.
int read_type(EngineContext* ctx, int depth, SubsType* out) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    if (!is_list_value(*d) || d->extra != list_kind_word(ListKind::structure))
        return err::wrongType46;
    if (int e = get_field(ctx, depth, "type", 4)) return e;
    char text[3] = {};
    int32_t length = 0;
    const int e = get_string_into(ctx, 0, text, sizeof text, &length);
    drop_below(ctx, 0, 1);
    if (e == err::wrongType) return err::wrongType46;
    *out = SubsType::other;
    if (e == err::ok && length == 2 && text[0] == '(' && text[1] == ')') *out = SubsType::paren;
    if (e == err::ok && length == 2 && text[0] == '{' && text[1] == '}') *out = SubsType::brace;
    if (e == err::ok && length == 1 && text[0] == '.') *out = SubsType::field;
    return err::ok;
}

// Pushes the elements of the subs list of the structure at the depth; the strings ":" among
// them become colon positions and leave the stack. *count receives the positions, *values the
// index values left on top.
int expand_subs(EngineContext* ctx, int depth, int* count, int* values, uint32_t* mask) {
    if (int e = get_field(ctx, depth, "subs", 4)) return e;
    const ValueDescriptor* d = value_descriptor(ctx, 0);
    if (!is_list_value(*d) || !(d->extra == list_kind_word(ListKind::list) ||
                                d->extra == list_kind_word(ListKind::cell_array))) {
        drop_below(ctx, 0, 1);
        return err::wrongType46;
    }
    int32_t n = 0;
    if (int e = expand_list(ctx, &n)) {
        drop_below(ctx, 0, 1);
        return e;
    }
    if (n > kMaxIndexPositions) {
        drop_below(ctx, 0, n);
        return err::badDim;
    }
    *mask = 0;
    int kept = n;
    for (int k = 0; k < n; ++k) {
        const int at = n - 1 - k;  // depth of position k: deeper positions already processed
        if (!is_string(ctx, at)) continue;
        char text[2] = {};
        int32_t length = 0;
        if (get_string_into(ctx, at, text, sizeof text, &length) != err::ok || length != 1 ||
            text[0] != ':') {
            drop_below(ctx, 0, kept);
            return err::badIndexType;
        }
        drop_below(ctx, at, 1);
        *mask |= 1u << k;
        --kept;
    }
    *count = n;
    *values = kept;
    return err::ok;
}

int32_t current_library(const EngineContext* ctx) {
    if (ctx->innermost_frame < 0) return 0;
    return reinterpret_cast<const CallFrame*>(ctx->descriptor_base + ctx->innermost_frame)->library;
}

}  // namespace

int subsref(EngineContext* ctx) {
    if (!indexable(*value_descriptor(ctx, 1), value_array_header(ctx, 1))) return err::wrongType46;
    SubsType type = SubsType::other;
    if (int e = read_type(ctx, 0, &type)) return e;
    switch (type) {
        case SubsType::field:
            if (int e = get_field(ctx, 0, "subs", 4)) return e;
            drop_below(ctx, 1, 1);  // a, name
            return getfield(ctx);
        case SubsType::paren:
        case SubsType::brace: {
            int count = 0, values = 0;
            uint32_t mask = 0;
            if (int e = expand_subs(ctx, 0, &count, &values, &mask)) return e;
            drop_below(ctx, values, 1);  // a, index values
            if (type == SubsType::paren) return index_value(ctx, count, mask, false, 0, 1);
            return select_list_element(ctx, false, count, mask, 0);
        }
        case SubsType::other:
            break;
    }
    return err::unknownOpt;
}

int subsasgn(EngineContext* ctx) {
    if (!indexable(*value_descriptor(ctx, 2), value_array_header(ctx, 2))) return err::wrongType46;
    SubsType type = SubsType::other;
    if (int e = read_type(ctx, 1, &type)) return e;
    switch (type) {
        case SubsType::field:
            if (int e = get_field(ctx, 1, "subs", 4)) return e;
            drop_below(ctx, 2, 1);   // a, v, name
            roll_values(ctx, 2, 1);  // a, name, v
            return setfield(ctx);
        case SubsType::paren:
        case SubsType::brace: {
            int count = 0, values = 0;
            uint32_t mask = 0;
            if (int e = expand_subs(ctx, 1, &count, &values, &mask)) return e;
            drop_below(ctx, values + 1, 1);   // a, v, index values
            roll_values(ctx, values + 2, 1);  // v, index values, a
            // Local 0 holds a; a Reference to it goes beneath the index values and the
            // assignment runs through it; local 0 is the result.
            const auto w = [](int x) { return static_cast<CodeWord>(x); };
            const CodeWord paren[] = {
                w(94),         w(0),      w(113), w(0),     w(41),
                w(values + 1), w(values), w(117), w(count), w(static_cast<uint16_t>(mask)),
                w(92),         w(0)};
            const CodeWord brace[] = {
                w(94),         w(0),      w(113), w(0),     w(41),
                w(values + 1), w(values), w(105), w(count), w(static_cast<uint16_t>(mask)),
                w(116),        w(92),     w(0)};
            const bool is_paren = type == SubsType::paren;
            return run_code_block(ctx, is_paren ? paren : brace,
                                  is_paren ? static_cast<int32_t>(std::size(paren))
                                           : static_cast<int32_t>(std::size(brace)),
                                  values + 2, 1, 1, current_library(ctx), true);
        }
        case SubsType::other:
            break;
    }
    return err::unknownOpt;
}

}  // namespace mervato
