// Case matching of switch statements: the case value on top is tested against the switch value
// beneath it and popped in every path that does not end in an error. A text switch value
// matches texts of the same characters; a numeric one matches stored numbers by IEEE equality,
// so NaN matches nothing.
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "vm/interpreter.h"

namespace mervato {

namespace {

// What the switch value offers to compare with.
struct SwitchValue {
    bool empty = false;  // matches no case
    bool text = false;
    double number = 0;
    const uint16_t* chars = nullptr;
    int64_t length = 0;
};

bool is_char_array(const ValueDescriptor& d) {
    return has_array_header(d) && d.extra == tag_word(BinaryTag::char_array);
}

// The characters of a char array value given by its descriptor and data.
void char_text(const uint64_t* data, const uint16_t** chars, int64_t* length) {
    const auto* h = reinterpret_cast<const ArrayHeader*>(data);
    *chars = reinterpret_cast<const uint16_t*>(array_elements(h));
    *length = array_numel(h);
}

bool same_text(const SwitchValue& s, const uint16_t* chars, int64_t length) {
    return s.length == length &&
           (length == 0 || std::memcmp(s.chars, chars, 2 * static_cast<size_t>(length)) == 0);
}

int read_switch_value(EngineContext* ctx, SwitchValue* s) {
    const ValueDescriptor d = *value_descriptor(ctx, 1);
    const int32_t kind = d.kind & kKindMask;
    if ((kind & kNotPlainDouble) == 0) {
        const int32_t n = matrix_numel(d);
        if (n > 1) return err::wrongType;
        if (n == 0) {
            s->empty = true;
            return err::ok;
        }
        s->number = *reinterpret_cast<const double*>(value_data(ctx, 1));
        return err::ok;
    }
    if (!has_array_header(d)) return err::wrongType;
    if (is_char_array(d)) {
        s->text = true;
        char_text(value_data(ctx, 1), &s->chars, &s->length);
        return err::ok;
    }
    const ArrayView v = view_array(ctx, 1);
    if (v.family == ArrayFamily::none) return err::wrongType;
    if (v.ndims != 2) return err::badSize;
    if (v.numel == 0) {
        s->empty = true;
        return err::ok;
    }
    if (v.numel != 1) return err::badSize;
    double x = 0;
    const auto* p = static_cast<const uint8_t*>(v.elements);
    switch (v.family) {
        case ArrayFamily::nd_double:
            std::memcpy(&x, p, 8);
            break;
        case ArrayFamily::single: {
            float f = 0;
            std::memcpy(&f, p, 4);
            x = f;
            break;
        }
        default:
            switch (v.element_size) {
                case 1:
                    x = v.is_unsigned ? double(*p) : double(static_cast<int8_t>(*p));
                    break;
                case 2: {
                    uint16_t u = 0;
                    std::memcpy(&u, p, 2);
                    x = v.is_unsigned ? double(u) : double(static_cast<int16_t>(u));
                    break;
                }
                case 4: {
                    uint32_t u = 0;
                    std::memcpy(&u, p, 4);
                    x = v.is_unsigned ? double(u) : double(static_cast<int32_t>(u));
                    break;
                }
                default: {
                    uint64_t u = 0;
                    std::memcpy(&u, p, 8);
                    x = v.is_unsigned ? double(u) : double(static_cast<int64_t>(u));
                    break;
                }
            }
    }
    s->number = x;
    return err::ok;
}

// A candidate of a case list.
int match_candidate(const SwitchValue& s, const ListElementHeader* h, const uint64_t* data,
                    bool* matched) {
    const ValueDescriptor d{h->kind, h->size, h->extra};
    if (s.text) {
        if (!is_char_array(d)) return err::wrongType;
        const uint16_t* chars = nullptr;
        int64_t length = 0;
        char_text(data, &chars, &length);
        *matched = same_text(s, chars, length);
        return err::ok;
    }
    // Against a number: a numeric or logical array candidate is not supported, any other
    // value that is not a double (a char array included) is of the wrong type.
    if ((d.kind & kKindMask & kNotPlainDouble) != 0)
        return has_array_header(d) && !is_char_array(d) ? err::notSupported : err::wrongType;
    if (is_complex(d)) return err::wrongType;
    if (matrix_numel(d) != 1) return err::badSize;
    *matched = *reinterpret_cast<const double*>(data) == s.number;
    return err::ok;
}

}  // namespace

int switch_case_match(EngineContext* ctx, bool* matched) {
    *matched = false;
    SwitchValue s;
    if (int e = read_switch_value(ctx, &s)) return e;
    if (s.empty) {
        drop_top_value(ctx);
        return err::ok;
    }
    const ValueDescriptor c = *value_descriptor(ctx, 0);
    const int32_t kind = c.kind & kKindMask;
    if (is_list_value(ValueDescriptor{kind, c.size, c.extra}) &&
        c.extra == list_kind_word(ListKind::list)) {
        ListLayout layout;
        if (int e = read_list_layout(ctx, 0, &layout)) return e;
        uint64_t* unit = layout.first;
        for (int32_t k = layout.first_index; k < layout.count && !*matched; ++k) {
            if (int e = match_candidate(s, element_header(unit), element_data(unit), matched))
                return e;
            unit += element_units(unit);
        }
        drop_top_value(ctx);
        return err::ok;
    }
    if (is_char_array(c)) {
        if (!s.text) return err::wrongType;
        const uint16_t* chars = nullptr;
        int64_t length = 0;
        char_text(value_data(ctx, 0), &chars, &length);
        *matched = same_text(s, chars, length);
        drop_top_value(ctx);
        return err::ok;
    }
    // A text switch value meets numbers as the number 0.
    const double number = s.text ? 0.0 : s.number;
    if (has_array_header(c)) {
        // any(reshape(case == switch, [], 1)): the comparison made one column, then reduced.
        if (int e = push_real(ctx, number)) return e;
        if (int e = eq(ctx, '=')) return e;
        if (int e = reshape(ctx, 1)) return e;
        if (int e = any(ctx, 0, 1)) return e;
        const ArrayView v = view_array(ctx, 0);
        *matched = v.numel > 0 && static_cast<const uint8_t*>(v.elements)[0] != 0;
        drop_top_value(ctx);
        return err::ok;
    }
    if ((kind & kNotPlainDouble) != 0) return err::wrongType;
    const auto* x = reinterpret_cast<const double*>(value_data(ctx, 0));
    for (int32_t k = 0; k < c.size && !*matched; ++k)
        *matched = x[k] == number;
    drop_top_value(ctx);
    return err::ok;
}

}  // namespace mervato
