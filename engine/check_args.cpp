// The argument-signature check of the built-in handlers: one letter per argument, matched from
// the first argument (depth nargin - 1) to the last. It only reads the arguments, a borrowed
// operand where its variable holds it.
#include "engine/engine.h"

namespace mervato {

namespace {

// Every element of a real plain matrix equals its truncation to a 32-bit integer; NaN passes.
bool all_int32_valued(const double* elements, int32_t numel) {
    for (int32_t k = 0; k < numel; ++k) {
        const double x = elements[k];
        if (std::isnan(x)) continue;
        const auto low = static_cast<int32_t>(static_cast<uint32_t>(truncate_to_int64(x)));
        if (static_cast<double>(low) != x) return false;
    }
    return true;
}

bool list_kind_is(const ValueDescriptor& d, ListKind a, ListKind b) {
    return is_list_value(d) && (d.extra == list_kind_word(a) || d.extra == list_kind_word(b));
}

// Whether the value at the depth satisfies the signature letter; false for unknown letters.
bool letter_accepts(EngineContext* ctx, int depth, char letter) {
    const StackOperand o = operand_at(ctx, depth);
    const ValueDescriptor& d = o.d;
    const ArrayHeader* h = has_array_header(d) ? reinterpret_cast<const ArrayHeader*>(o.data)
                                               : nullptr;
    const bool real_plain = d.kind == 0;
    // "r", "c" and "i" also ask for a scalar: one unit, two when complex.
    const bool scalar_size = d.size == (is_complex(d) ? 2 : 1);
    switch (letter) {
        case '?':
            return true;
        case 'A':
            return is_plain_double(d) || is_nd_double_array(d, h);
        case 'a':
            return real_plain ||
                   (is_nd_double_array(d, h) && h->array_class == ArrayClass::double_real);
        case 'B':
            return is_single_array(d, h);
        case 'b':
            return is_single_array(d, h) && h->array_class == ArrayClass::single_real;
        case 'C':
            return is_plain_double(d);
        case 'c':
            return is_plain_double(d) && scalar_size;
        case 'R':
            return real_plain;
        case 'r':
            return real_plain && scalar_size;
        case 'I':
        case 'i':
            return real_plain && (letter == 'I' || scalar_size) &&
                   all_int32_valued(reinterpret_cast<const double*>(o.data), d.size);
        case 'j':
            return is_int_array(h);
        case 'L':
            return is_binary(d, BinaryTag::logical_array);
        case 'S':
            return is_binary(d, BinaryTag::char_array);
        case 's':
            return is_binary(d, BinaryTag::char_array) && h && array_numel(h) == 1;
        case 'f':
            return is_binary(d, BinaryTag::inline_function) ||
                   is_binary(d, BinaryTag::function_reference);
        case 'l':
            return list_kind_is(d, ListKind::list, ListKind::list);
        case 'e':
            return list_kind_is(d, ListKind::cell_array, ListKind::cell_array);
        case 'E':
            return list_kind_is(d, ListKind::list, ListKind::cell_array);
        case 't':
            return list_kind_is(d, ListKind::structure, ListKind::structure);
        case 'T':
            return list_kind_is(d, ListKind::structure, ListKind::struct_array);
        default:
            return false;
    }
}

// An object of a class written in VRK (list kind outside 0 to 4, class SymbolIds included) or
// of an extension type (Binary tag 7 and above).
bool is_object_value(const ValueDescriptor& d) {
    if (is_list_value(d))
        return d.extra < list_kind_word(ListKind::list) ||
               d.extra > list_kind_word(ListKind::value_sequence);
    return is_binary(d) && d.extra >= kFirstTypeTag;
}

}  // namespace

int check_args(EngineContext* ctx, int nargin, const char* signature) {
    if (!signature) {
        for (int depth = 0; depth < nargin; ++depth)
            if (is_object_value(operand_descriptor(ctx, depth))) return err::wrongType46;
        return err::ok;
    }
    const char* s = signature;
    const bool skip_named = *s == '$';
    if (skip_named) ++s;
    bool optional = false;
    char previous = 0;
    int depth = nargin - 1;
    for (;;) {
        // A key and the value after it are passed over without consuming a letter.
        while (skip_named && depth >= 0 && is_named_key(ctx, depth))
            depth -= 2;
        const char c = *s;
        if (c == 0) return err::ok;
        if (depth < 0)
            return optional || c == '[' || c == '*' || c == '+' ? err::ok : err::wrongType46;
        if (c == '[') {
            optional = true;
            ++s;
            continue;
        }
        if (c == '*') return err::ok;
        // "+" stays current, so every further argument must satisfy the letter before it.
        const char letter = c == '+' ? previous : c;
        if (!letter_accepts(ctx, depth, letter)) return err::wrongType46;
        if (c != '+') {
            previous = c;
            ++s;
        }
        --depth;
    }
}

}  // namespace mervato
