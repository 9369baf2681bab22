// The fields of structures: isfield, getfield, setfield, rmfield, fieldnames and orderfields.
// A field name given as a string is looked up without interning wherever a name is only read,
// and interned where a field is created (setfield). New structures are built above the
// arguments and then replace them.
#include <algorithm>
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/struct_shape.h"

namespace mervato {

namespace {

// The test is on the exact kind word, so a list of another kind is refused. A structure that
// passes has its fields lying one after another from the first data unit, and named_field,
// field_at and field_index walk them on that footing.
bool is_structure(EngineContext* ctx, int depth) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    return is_list_value(*d) && d->extra == kStructureWord;
}

// The characters of a char array as 8-bit text in name (33 bytes, the 33rd telling that the
// name is too long for the pool); false for another value.
bool read_chars_name(const ArrayHeader* h, char* name, int* length) {
    // The length is cut in 64 bits before it is narrowed, so a huge array cannot wrap to a small
    // int. With a limit of 32, a string of 40 characters gives length 33, which fits the buffer
    // and which find_name then turns away as too long.
    const int64_t n = array_numel(h);
    *length = static_cast<int>(n > kMaxFieldName + 1 ? kMaxFieldName + 1 : n);
    const auto* chars = reinterpret_cast<const uint16_t*>(array_elements(h));
    // Only the low byte of each 16-bit character is kept. No terminating zero is written, so name
    // means something only together with length.
    for (int k = 0; k < *length; ++k)
        name[k] = static_cast<char>(chars[k] & 0xFF);
    return true;
}

bool read_name(EngineContext* ctx, int depth, char* name, int* length) {
    const ArrayHeader* h = value_array_header(ctx, depth);
    // The type is tested here because read_chars_name itself does not fail; a caller that skips
    // read_name has to make this test first.
    if (h == nullptr || value_descriptor(ctx, depth)->extra != tag_word(BinaryTag::char_array))
        return false;
    return read_chars_name(h, name, length);
}

// The pool id of the name, 0 when the pool does not hold it (a name too long included).
SymbolId find_name(EngineContext* ctx, const char* name, int length) {
    // 0 stands for "not in the pool", so callers must rule it out before they compare the id with
    // the names of elements, which may themselves be 0.
    return length > kMaxFieldName ? 0 : name_pool_find(ctx, name, length);
}

// The first element of the structure at the depth named id, or null.
const uint64_t* named_field(EngineContext* ctx, int depth, SymbolId id) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    const uint64_t* data = value_data(ctx, depth);
    // Steps in units from element header to element header and stops once not even a header fits
    // in the value. The first match wins, and the pointer returned is that of the header; the
    // value starts kListElementHeaderUnits further on.
    for (int32_t at = 0; at + kListElementHeaderUnits <= d->size; at += element_units(data + at)) {
        if (element_header(data + at)->name == id) return data + at;
    }
    return nullptr;
}

// The field of the structure at the depth with the 0-based index.
const uint64_t* field_at(EngineContext* ctx, int depth, int32_t index) {
    // Elements differ in size, so the field is reached by stepping over those before it. There is
    // no bounds test: index must be below the number of fields.
    const uint64_t* unit = value_data(ctx, depth);
    for (int32_t k = 0; k < index; ++k)
        unit += element_units(unit);
    return unit;
}

// Index of the first field named id in the structure at the depth, -1 for none.
int32_t field_index(EngineContext* ctx, int depth, int32_t fields, SymbolId id) {
    const uint64_t* unit = value_data(ctx, depth);
    // The test for id 0 keeps a name unknown to the pool from matching an element that carries the
    // name 0; such a lookup ends in -1.
    for (int32_t k = 0; k < fields; ++k, unit += element_units(unit))
        if (id != 0 && element_header(unit)->name == id) return k;
    return -1;
}

int replace_by_logical(EngineContext* ctx, int n, bool b) {
    // The result is pushed above the n arguments, and only then are the arguments removed from
    // under it. When the push fails they stay where they were.
    if (int e = push_logical(ctx, b ? 1 : 0)) return e;
    drop_below(ctx, 1, n);
    return err::ok;
}

// Whether the name id is among the names argument at the depth: a string, or a list or cell
// array of strings.
bool names_hold(EngineContext* ctx, int depth, SymbolId id) {
    // Without this line an element named 0 would match any listed string that the pool does not
    // hold, since find_name gives 0 for that too.
    if (id == 0) return false;
    // Names are compared as ids, so a listed string that no one has interned matches nothing and
    // does not enter the pool.
    auto matches = [&](const ArrayHeader* h) {
        char name[kMaxFieldName + 1];
        int length = 0;
        read_chars_name(h, name, &length);
        return find_name(ctx, name, length) == id;
    };
    if (const ArrayHeader* h = value_array_header(ctx, depth)) return matches(h);
    ListLayout layout;
    if (read_list_layout(ctx, depth, &layout)) return false;
    const uint64_t* unit = layout.first;
    // The elements are taken for char arrays without a test, so valid_names must have accepted
    // this argument before names_hold is called on it.
    for (int32_t k = layout.first_index; k < layout.count; ++k, unit += element_units(unit))
        if (matches(reinterpret_cast<const ArrayHeader*>(unit + kListElementHeaderUnits)))
            return true;
    return false;
}

// The names argument of rmfield: a string, or a plain list or cell array of strings.
bool valid_names(EngineContext* ctx, int depth) {
    if (is_string(ctx, depth)) return true;
    const ValueDescriptor& d = *value_descriptor(ctx, depth);
    if (!is_list(ctx, depth)) return false;
    ListLayout layout;
    if (read_list_layout(ctx, depth, &layout)) return false;
    const uint64_t* unit = layout.first;
    for (int32_t k = layout.first_index; k < layout.count; ++k, unit += element_units(unit)) {
        // The element's header is rebuilt as a descriptor so that the tests for whole values apply
        // to it. Requiring an array header matters because names_hold later reads the element's
        // data as an ArrayHeader.
        const ListElementHeader* h = element_header(unit);
        const ValueDescriptor e = {h->kind, h->size, h->extra};
        if (!is_binary(e, BinaryTag::char_array) || !has_array_header(e)) return false;
    }
    return d.size >= 0;
}

// The order argument of orderfields read into idx (0-based field indices of s at depth 2).
int read_order(EngineContext* ctx, int32_t q, int32_t* idx) {
    const ValueDescriptor& d = *value_descriptor(ctx, 1);
    // Depth 1 is right because the scratch column of orderfields lies on top. The order may come
    // from the fields of another structure, from a plain list of strings, or from a real vector of
    // 1-based positions.
    if (is_structure(ctx, 1) || (is_list_value(d) && d.extra == list_kind_word(ListKind::list))) {
        ListLayout layout;
        if (int e = read_list_layout(ctx, 1, &layout)) return e;
        // The count must match before the walk: idx has room for q entries, and the loop below
        // reads q elements without looking at the layout again.
        if (layout.count != q) return err::badSize;
        const uint64_t* unit = layout.first;
        for (int32_t k = 0; k < q; ++k, unit += element_units(unit)) {
            const ListElementHeader* h = element_header(unit);
            SymbolId id = h->name;
            // An element of a structure already carries its name as an id, while an element of a
            // list is a string that has to be looked up.
            if (d.extra != kStructureWord) {
                const ValueDescriptor e = {h->kind, h->size, h->extra};
                char name[kMaxFieldName + 1];
                int length = 0;
                if (!is_binary(e, BinaryTag::char_array) || !has_array_header(e)) return err::badArg;
                read_chars_name(reinterpret_cast<const ArrayHeader*>(unit + 2), name, &length);
                id = find_name(ctx, name, length);
            }
            // For s with the fields a, b, c and the names c, a, b this gives 2, 0, 1. A name that
            // s lacks, or that the pool does not know, gives -1 and ends in badArg.
            idx[k] = field_index(ctx, 2, q, id);
            if (idx[k] < 0) return err::badArg;
        }
    } else if (is_plain_double(d) && d.kind == 0) {
        if (d.size != q) return err::badSize;
        const auto* x = reinterpret_cast<const double*>(value_data(ctx, 1));
        for (int32_t k = 0; k < q; ++k) {
            // The whole-number test comes before the range test, so 0.5 is reported as nonIntArg,
            // and 0 or q + 1 as badArg.
            if (x[k] != static_cast<double>(static_cast<int64_t>(x[k]))) return err::nonIntArg;
            if (x[k] < 1 || x[k] > q) return err::badArg;
            idx[k] = static_cast<int32_t>(x[k]) - 1;
        }
    } else {
        return err::wrongType;
    }
    // Every field exactly once: anything else would lose a field.
    for (int32_t k = 0; k < q; ++k)
        for (int32_t j = 0; j < k; ++j)
            if (idx[j] == idx[k]) return err::badArg;
    // q distinct indices in 0..q-1 form a permutation, which is what lets orderfields copy the
    // fields into a block of exactly the old size.
    return err::ok;
}

}  // namespace

// The comparator that orderfields hands to the sort, with the context as user. It looks for the
// structure at depth 1, so it works only while exactly one value, the scratch column, lies above
// it.
int compare_field_names(int i, int j, void* user) {
    auto* ctx = static_cast<EngineContext*>(user);
    const char *a = nullptr, *b = nullptr;
    int la = 0, lb = 0;
    if (name_pool_get(ctx, element_header(field_at(ctx, 1, i))->name, &a, &la) ||
        name_pool_get(ctx, element_header(field_at(ctx, 1, j))->name, &b, &lb))
        return 0;
    // Bytes compare as signed numbers, so a byte of 128 or more sorts before ASCII: 0xE9 counts as
    // -23, below 'a' at 97. When one name begins the other, the shorter comes first, as "ab"
    // before "abc".
    for (int k = 0; k < la && k < lb; ++k) {
        const auto ca = static_cast<int8_t>(a[k]), cb = static_cast<int8_t>(b[k]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return la == lb ? 0 : la < lb ? -1 : 1;
}

int isfield(EngineContext* ctx) {
    char name[kMaxFieldName + 1];
    int length = 0;
    // A first argument that is not a structure is an error here, not a false result.
    if (!is_structure(ctx, 1) || !read_name(ctx, 0, name, &length)) return err::wrongType46;
    const SymbolId id = find_name(ctx, name, length);
    return replace_by_logical(ctx, 2, id != 0 && named_field(ctx, 1, id) != nullptr);
}

int getfield(EngineContext* ctx) {
    char name[kMaxFieldName + 1];
    int length = 0;
    if (!is_structure(ctx, 1) || !read_name(ctx, 0, name, &length)) return err::wrongType46;
    const SymbolId id = find_name(ctx, name, length);
    const uint64_t* field = id != 0 ? named_field(ctx, 1, id) : nullptr;
    if (field == nullptr) return err::undefField;
    // The header is copied before anything is pushed. The value is then copied from field, which
    // still points into the structure, so the arguments may go only after the memcpy.
    const ListElementHeader h = *element_header(field);
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (!data_fits(ctx, h.size)) return err::dataOverflow;
    uint64_t* to = place_value(ctx, h.kind, h.size, h.extra);
    if (h.size > 0)
        std::memcpy(to, field + kListElementHeaderUnits, 8 * static_cast<size_t>(h.size));
    drop_below(ctx, 1, 2);
    return err::ok;
}

int setfield(EngineContext* ctx) {
    char name[kMaxFieldName + 1];
    int length = 0;
    if (!is_structure(ctx, 2) || !read_name(ctx, 1, name, &length)) return err::wrongType46;
    SymbolId id = 0;
    // The name is interned before the field is looked for, so id is valid both for finding an old
    // field and for naming a new one. The length limit is passed along, as length can be one above
    // it.
    if (int e = name_pool_intern(ctx, name, length, kMaxFieldName, &id)) return e;

    // Both descriptors are copied and both data pointers taken before place_value, since the new
    // value shifts every depth by one.
    const ValueDescriptor s = *value_descriptor(ctx, 2);
    const ValueDescriptor v = *value_descriptor(ctx, 0);
    const uint64_t* data = value_data(ctx, 2);
    const uint64_t* old = named_field(ctx, 2, id);
    // The old element's size includes its header, so the new header is counted in either case. A
    // structure of 20 units, a value of 5 and an old element of 4 need 21 units plus one header.
    // The sum is in 64 bits so that the INT32_MAX test can catch it.
    const int64_t units =
        int64_t{s.size} + kListElementHeaderUnits + v.size - (old ? element_units(old) : 0);
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (units > INT32_MAX || !data_fits(ctx, units)) return err::dataOverflow;

    const uint64_t* v_data = value_data(ctx, 0);
    uint64_t* out =
        place_value(ctx, kind_bit(ValueKind::list), static_cast<int32_t>(units), kStructureWord);
    // Writes the new element, header and value, at out and moves out past it, exactly as the copy
    // loop does for the other fields.
    auto put_v = [&] {
        *element_header(out) = {v.kind, v.size, v.extra, id};
        if (v.size > 0)
            std::memcpy(out + kListElementHeaderUnits, v_data, 8 * static_cast<size_t>(v.size));
        out += kListElementHeaderUnits + v.size;
    };
    // An existing field is replaced where it stands, so the field order is kept; a new field goes
    // last. After put_v the step still uses the size of the old element, which is the one lying in
    // the source.
    for (int32_t at = 0; at < s.size; at += element_units(data + at)) {
        if (data + at == old) {
            put_v();
            continue;
        }
        const int32_t u = element_units(data + at);
        std::memcpy(out, data + at, 8 * static_cast<size_t>(u));
        out += u;
    }
    if (old == nullptr) put_v();
    drop_below(ctx, 1, 3);
    return err::ok;
}

int rmfield(EngineContext* ctx) {
    StructShape s;
    // The names are checked here once, so the calls of names_hold below need no type tests.
    if (read_struct(ctx, 1, &s) != err::ok || !valid_names(ctx, 0)) return err::wrongType46;
    // The fields to keep are those of the first group whose name is not listed; every group
    // has the same names.
    int64_t kept_fields = 0;
    int64_t units = s.first - s.layout.data;  // the dimension element, when there is one
    {
        const uint64_t* unit = s.first;
        for (int32_t k = 0; k < s.fields; ++k, unit += element_units(unit))
            kept_fields += !names_hold(ctx, 0, element_header(unit)->name);
    }
    // Sizes are summed over every group, because the same field can hold values of different sizes
    // in different elements of the array.
    const uint64_t* unit = s.first;
    for (int64_t g = 0; g < s.numel; ++g)
        for (int32_t k = 0; k < s.fields; ++k, unit += element_units(unit))
            if (!names_hold(ctx, 0, element_header(unit)->name)) units += element_units(unit);
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (units > INT32_MAX || !data_fits(ctx, units)) return err::dataOverflow;
    const ValueDescriptor d = *value_descriptor(ctx, 1);
    uint64_t* out = place_value(ctx, d.kind, static_cast<int32_t>(units), d.extra);
    const int64_t head = s.first - s.layout.data;
    std::memcpy(out, s.layout.data, 8 * static_cast<size_t>(head));
    // The copied dimension element still has the old field count and is written anew. For a 2 by 3
    // array with 4 fields the entries are 2, 3, 4; removing one field leaves the dimensions 2, 3
    // and a count of 3.
    if (head > 0) {
        // The field count is the dimension record's last entry.
        int32_t dims[kMaxListDims];
        const int32_t nd = s.layout.entry_count - 1;
        std::copy(s.layout.entries, s.layout.entries + nd, dims);
        write_dimension_element(out, nd, dims, static_cast<int32_t>(kept_fields));
    }
    out += head;
    unit = s.first;
    for (int64_t g = 0; g < s.numel; ++g) {
        for (int32_t k = 0; k < s.fields; ++k, unit += element_units(unit)) {
            // The names now lie at depth 1, since the result is on top. The choice must be the
            // same as in the sizing pass, or the copy would not fill exactly the units placed.
            if (names_hold(ctx, 1, element_header(unit)->name)) continue;
            std::memcpy(out, unit, 8 * static_cast<size_t>(element_units(unit)));
            out += element_units(unit);
        }
    }
    drop_below(ctx, 1, 2);
    return err::ok;
}

int fieldnames(EngineContext* ctx) {
    StructShape s;
    if (read_struct(ctx, 0, &s) != err::ok) return err::wrongType46;
    // The names are read from the elements of the first group, so an array without groups has none
    // to read and yields an empty list.
    const int32_t count = s.numel > 0 ? s.fields : 0;
    const uint64_t* unit = s.first;
    for (int32_t k = 0; k < count; ++k, unit += element_units(unit)) {
        const char* name = nullptr;
        int length = 0;
        if (name_pool_get(ctx, element_header(unit)->name, &name, &length)) length = 0;
        // The strings pile up on the stack in field order until make_list gathers them. On a
        // failure the k strings already pushed are removed, which leaves the argument as it was.
        if (int e = push_string(ctx, length, name)) {
            drop_below(ctx, 0, k);
            return e;
        }
    }
    if (int e = make_list(ctx, count, false, nullptr, 0)) {
        drop_below(ctx, 0, count);
        return e;
    }
    drop_below(ctx, 1, 1);
    return err::ok;
}

int orderfields(EngineContext* ctx, int nargin, int nargout) {
    if (!is_structure(ctx, nargin - 1)) return err::wrongType46;
    int32_t q = 0;
    if (int e = get_list(ctx, nargin - 1, &q, nullptr)) return e;
    // The new order, as 0-based field indices, in a scratch int32 column.
    void* scratch = nullptr;
    const int32_t column[2] = {q, 1};
    // The scratch column goes on top, so s moves to depth nargin and an order argument to depth 1.
    // Both compare_field_names and read_order count on this.
    if (int e = push_int_array(ctx, 2, column, 4, false, &scratch)) return e;
    auto* idx = static_cast<int32_t*>(scratch);
    int e = err::ok;
    if (nargin == 1) {
        sort_indices_with_comparator(q, compare_field_names, idx, ctx, false);
    } else {
        e = read_order(ctx, q, idx);
    }
    const ValueDescriptor s = *value_descriptor(ctx, nargin);
    if (e == err::ok && !descriptor_room(ctx, 2 * kDescriptorWords)) e = err::stackOverflow;
    // The result takes as many units as s, and the permutation, when asked for, one more unit per
    // field. Testing both at once means that a failure has only the scratch column to remove.
    if (e == err::ok && !data_fits(ctx, int64_t{s.size} + (nargout >= 2 ? q : 0)))
        e = err::dataOverflow;
    if (e) {
        drop_below(ctx, 0, 1);
        return e;
    }
    uint64_t* out = place_value(ctx, s.kind, s.size, s.extra);
    for (int32_t k = 0; k < q; ++k) {
        // With the result on top as well, s is one deeper than before, at nargin + 1.
        const uint64_t* field = field_at(ctx, nargin + 1, idx[k]);
        const int32_t u = element_units(field);
        std::memcpy(out, field, 8 * static_cast<size_t>(u));
        out += u;
    }
    if (nargout < 2) {
        drop_below(ctx, 1, nargin + 1);
        return err::ok;
    }
    double* perm = nullptr;
    push_matrix(ctx, q, 1, &perm, nullptr);
    // The scratch column is found again by its depth: the permutation is at 0, the new structure
    // at 1 and the column at 2.
    idx = static_cast<int32_t*>(view_array(ctx, 2).elements);
    for (int32_t k = 0; k < q; ++k)
        perm[k] = idx[k] + 1;
    // Swaps the two results so that the structure, the first output, ends on top. Then the scratch
    // column and the arguments, nargin + 1 values, go from under them.
    roll_values(ctx, 2, 1);
    drop_below(ctx, 2, nargin + 1);
    return err::ok;
}

}  // namespace mervato
