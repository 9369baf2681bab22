// The class name of any value, and the built-ins class, isobject and isa. An object of a class
// written in VRK is a List value whose list kind word is the SymbolId of its class name; its
// parent objects are the leading fields named after their own classes.
#include <cstring>

#include "builtins/builtins.h"

namespace mervato {

namespace {

// Real and complex storage share one name, so complexity never shows in the class name. There is
// no default case, so a class value outside the listed ones falls through to "binary".
const char* array_class_name(ArrayClass c) {
    switch (c) {
        case ArrayClass::int8:
            return "int8";
        case ArrayClass::int16:
            return "int16";
        case ArrayClass::int32:
            return "int32";
        case ArrayClass::int64:
            return "int64";
        case ArrayClass::uint8:
            return "uint8";
        case ArrayClass::uint16:
            return "uint16";
        case ArrayClass::uint32:
            return "uint32";
        case ArrayClass::uint64:
            return "uint64";
        case ArrayClass::double_real:
        case ArrayClass::double_complex:
            return "double";
        case ArrayClass::single_real:
        case ArrayClass::single_complex:
            return "single";
    }
    return "binary";
}

const char* list_class_name(int32_t list_kind) {
    switch (static_cast<ListKind>(list_kind)) {
        case ListKind::list:
            return "list";
        case ListKind::structure:
            return "struct";
        case ListKind::cell_array:
            return "cell";
        case ListKind::struct_array:
            return "structarray";
        case ListKind::value_sequence:
            return nullptr;
    }
    return nullptr;
}

// The lengths are compared first, so memcmp never reads past the shorter text, and neither text
// needs a terminating zero.
bool name_equals(const char* a, int a_length, const char* b, int b_length) {
    return a_length == b_length && std::memcmp(a, b, static_cast<size_t>(a_length)) == 0;
}

// Whether the object of the descriptor and data, or one of its parents searched depth first,
// has the class id.
bool object_is_a(const ValueDescriptor& d, uint64_t* data, SymbolId id, int level) {
    if (d.extra == id) return true;
    // Bounds the recursion through nested parents; a class nested deeper than this limit is
    // reported as not found.
    if (level >= kMaxListDims) return false;
    ListLayout layout;
    if (read_list_layout_at(d, data, &layout) != err::ok) return false;
    uint64_t* unit = layout.first;
    // Elements differ in size, so the step to the next one is read from the current one's own
    // header.
    for (int32_t k = layout.first_index; k < layout.count; ++k, unit += element_units(unit)) {
        const ListElementHeader* h = element_header(unit);
        const ValueDescriptor parent = {h->kind, h->size, h->extra};
        // Parents come first, each stored under its own class id. The first field that breaks this
        // pattern ends the search, so an object held in a later ordinary field does not count as a
        // parent.
        if (!is_list_value(parent) || !is_object_kind(h->extra) || h->name != h->extra) break;
        if (object_is_a(parent, element_data(unit), id, level + 1)) return true;
    }
    return false;
}

// The parents after the object and the name (depth count - 3 up to the top): each must be an
// object whose class is not yet a field of the object nor an earlier parent.
int check_parents(EngineContext* ctx, int count, int64_t* units) {
    ListLayout object;
    if (int e = read_list_layout(ctx, count - 1, &object)) return e;
    // With count 5 the object is at depth 4, the name at 3 and the parents at 2, 1 and 0; the loop
    // takes them in argument order.
    for (int depth = count - 3; depth >= 0; --depth) {
        const ValueDescriptor& p = *value_descriptor(ctx, depth);
        if (!is_object(ctx, depth)) return err::nonObjectArg;
        uint64_t* unit = object.first;
        for (int32_t k = object.first_index; k < object.count; ++k, unit += element_units(unit))
            if (element_header(unit)->name == p.extra) return err::undefField;
        // Compares only with parents already accepted, so passing two objects of one class fails
        // on the second.
        for (int earlier = count - 3; earlier > depth; --earlier)
            if (value_descriptor(ctx, earlier)->extra == p.extra) return err::undefField;
        *units += kListElementHeaderUnits + p.size;
    }
    return err::ok;
}

}  // namespace

// Works by elimination from the descriptor, with "binary" left for whatever no test recognises.
// The text is either a literal or the name pool's own, so use it with *length; a null result comes
// with length 0.
const char* value_class_name(EngineContext* ctx, int depth, int* length) {
    const ValueDescriptor d = operand_descriptor(ctx, depth);
    const char* name = "binary";
    if (is_plain_double(d)) {
        name = "double";
    } else if (is_list_value(d)) {
        if (is_object_kind(d.extra)) {
            const char* text = nullptr;
            // The pool sets *length itself, hence the early return past the strlen below. If the
            // lookup fails, the name becomes null.
            if (name_pool_get(ctx, d.extra, &text, length) == err::ok) return text;
            name = nullptr;
        } else {
            name = list_class_name(d.extra);
        }
    } else if (is_binary(d, BinaryTag::char_array)) {
        name = "char";
    } else if (is_binary(d, BinaryTag::logical_array)) {
        name = "logical";
    } else if (const ArrayHeader* h = value_array_header(ctx, depth)) {
        name = array_class_name(h->array_class);
    } else if (is_binary(d, BinaryTag::inline_function)) {
        name = "inline";
    } else if (is_binary(d, BinaryTag::function_reference)) {
        name = "funref";
    } else if (is_binary(d) && d.extra >= kFirstTypeTag) {
        if (const char* type = find_type_name(ctx, d.extra)) name = type;
    }
    *length = name ? static_cast<int>(std::strlen(name)) : 0;
    return name;
}

// With one argument it replaces the value by its class name. With more, the arguments are object,
// name and parents, and the object takes the name as its class.
int class_(EngineContext* ctx, int nargin) {
    if (nargin <= 1) {
        int length = 0;
        const char* name = value_class_name(ctx, 0, &length);
        if (name == nullptr) {
            name = "???";
            length = 3;
        }
        if (int e = push_string(ctx, length, name)) return e;
        drop_below(ctx, 1, 1);
        return err::ok;
    }
    if (!is_list_value(*value_descriptor(ctx, nargin - 1))) return err::wrongType46;
    char name[kMaxFieldName + 2];
    int length = 0;
    if (get_string_into(ctx, nargin - 2, name, sizeof name, &length) != err::ok)
        return err::wrongType46;
    // Running size of the result in 8-byte units: it starts with the object's own data, and
    // check_parents adds an element header plus the data of each parent.
    int64_t units = value_descriptor(ctx, nargin - 1)->size;
    if (int e = check_parents(ctx, nargin, &units)) return e;
    SymbolId id = 0;
    // An empty name leaves id at 0, which below means that the object keeps its present kind word.
    if (length > 0) {
        if (int e = name_pool_intern(ctx, name, length, kMaxFieldName, &id)) return e;
    }
    ValueDescriptor& object = *value_descriptor(ctx, nargin - 1);
    // Without parents the data stay where they are: only the kind word changes, and the name
    // string on top is dropped.
    if (nargin == 2) {
        if (id != 0) object.extra = id;
        drop_below(ctx, 0, 1);
        return err::ok;
    }
    // The parents become the leading fields in argument order, the object's fields after them.
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    // Both room checks come before the object's descriptor is touched, so a refusal here leaves
    // its class as it was.
    if (!data_fits(ctx, units)) return err::dataOverflow;
    if (id != 0) object.extra = id;
    // Copied by value, because placing the result shifts every depth by one.
    const ValueDescriptor o = object;
    const int parents = nargin - 2;
    uint64_t* out = place_value(ctx, o.kind, static_cast<int32_t>(units), o.extra);
    // For nargin 4 the parents now lie at depths 2 and 1, the name at 3 and the object at 4. Each
    // parent's class id is written as its field name too, which is the mark object_is_a looks for.
    for (int depth = parents; depth >= 1; --depth) {
        const ValueDescriptor p = *value_descriptor(ctx, depth);
        *element_header(out) = {p.kind, p.size, p.extra, p.extra};
        std::memcpy(element_data(out), value_data(ctx, depth), 8 * static_cast<size_t>(p.size));
        out += kListElementHeaderUnits + p.size;
    }
    // The object's fields are copied as one block, which fills the rest of the units reserved
    // above.
    std::memcpy(out, value_data(ctx, nargin), 8 * static_cast<size_t>(o.size));
    drop_below(ctx, 1, nargin);
    return err::ok;
}

int isobject(EngineContext* ctx) {
    if (int e = push_logical(ctx, is_object(ctx, 0) ? 1 : 0)) return e;
    drop_below(ctx, 1, 1);
    return err::ok;
}

int isa(EngineContext* ctx) {
    char name[64];
    int length = 0;
    // A second argument that cannot be read as a string into this buffer gives false, not an
    // error.
    if (get_string_into(ctx, 0, name, sizeof name, &length) != err::ok) length = -1;
    bool b = false;
    if (length > 0 && is_object(ctx, 1)) {
        // Looks the name up without interning it; an id of 0 means no such name, so no object can
        // have that class.
        const SymbolId id = name_pool_find(ctx, name, length);
        const StackOperand x = operand_at(ctx, 1);
        b = id != 0 && object_is_a(x.d, x.data, id, 0);
    } else if (length > 0) {
        const ValueDescriptor d = operand_descriptor(ctx, 1);
        const ArrayFamily family = view_array(ctx, 1).family;
        if (name_equals(name, length, "numeric", 7)) {
            // An array with the numeric tag but size 0 does not count as numeric.
            b = is_plain_double(d) || (is_binary(d, BinaryTag::numeric_array) && d.size >= 1);
        } else if (name_equals(name, length, "integer", 7)) {
            b = family == ArrayFamily::integer;
        } else if (name_equals(name, length, "float", 5)) {
            b = family == ArrayFamily::plain_double || family == ArrayFamily::nd_double ||
                family == ArrayFamily::single;
        } else if (name_equals(name, length, "cell", 4)) {
            // Decided by is_list, before the exact class name is compared.
            b = is_list(ctx, 1);
        } else {
            int class_length = 0;
            const char* class_name = value_class_name(ctx, 1, &class_length);
            b = class_name != nullptr && name_equals(name, length, class_name, class_length);
        }
    }
    if (int e = push_logical(ctx, b ? 1 : 0)) return e;
    drop_below(ctx, 1, 2);
    return err::ok;
}

}  // namespace mervato
