// Concatenation (horzcat, vertcat, cat) of arrays, lists, cell arrays and structures, and the
// conforming of structures to one field list. Containers are joined as int32 tables of their
// elements' absolute DataStack offsets, which stay valid because the values never move while
// the tables and the result are built above them. On an error the work pushed above the
// arguments is removed again; the arguments stay, possibly converted to their common class.
// An array argument may be a large variable's value read where it lies (a borrowed operand): it
// is viewed and joined from there, never written.
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/element_loops.h"
#include "builtins/struct_shape.h"

namespace mervato {

namespace {

constexpr int kMaxConcatDims = 16;

enum class Mode { arrays, containers, structures };

void discard_top(EngineContext* ctx, int n) {
    drop_below(ctx, 0, n);
}

// ---------------------------------------------------------------------------------------------
// Structures.

// Whether the structure has exactly the fields names[0 .. count - 1] in that order. The names
// of an empty struct array are unknown; its field count decides.
bool fields_match(const StructShape& s, const SymbolId* names, int count) {
    if (s.fields != count) return false;
    if (s.numel == 0) return true;
    const uint64_t* unit = s.first;
    for (int k = 0; k < count; ++k, unit += element_units(unit))
        if (element_header(unit)->name != names[k]) return false;
    return true;
}

// The int32 elements of the scratch row at the depth.
const SymbolId* row_names(EngineContext* ctx, int depth) {
    return static_cast<const SymbolId*>(view_array(ctx, depth).elements);
}

// Brings the n structures on the stack to the union of their fields: those of the last value
// in its order, then each field of the value before it not yet listed, back to the first. The
// union is collected in a scratch int32 row pushed above them. *count receives its length.
int conform_structures(EngineContext* ctx, int n, int32_t* count) {
    int64_t total = 0;
    for (int depth = 0; depth < n; ++depth) {
        StructShape s;
        if (int e = read_struct(ctx, depth, &s)) return e;
        total += s.fields;
    }
    if (total > kMaxIntArrayElements) return err::dataOverflow;
    const int32_t dims[2] = {1, static_cast<int32_t>(total)};
    void* data = nullptr;
    if (int e = push_int_array(ctx, 2, dims, 4, false, &data)) return e;
    auto* names = static_cast<SymbolId*>(data);
    int32_t u = 0;
    for (int depth = 1; depth <= n; ++depth) {
        StructShape s;
        (void)read_struct(ctx, depth, &s);
        if (s.numel == 0) continue;
        const uint64_t* unit = s.first;
        for (int32_t k = 0; k < s.fields; ++k, unit += element_units(unit)) {
            const SymbolId id = element_header(unit)->name;
            bool listed = false;
            for (int32_t j = 0; j < u && !listed; ++j)
                listed = names[j] == id;
            if (!listed) names[u++] = id;
        }
    }
    for (int depth = 1; depth <= n; ++depth) {
        StructShape s;
        (void)read_struct(ctx, depth, &s);
        if (fields_match(s, row_names(ctx, 0), u)) continue;
        // The value goes to the top, is conformed and goes back beneath the values above it.
        roll_values(ctx, depth + 1, 1);
        const int e = match_struct_fields(ctx, row_names(ctx, 1), u);
        roll_values(ctx, depth + 1, depth);
        if (e) {
            discard_top(ctx, 1);
            return e;
        }
    }
    discard_top(ctx, 1);
    *count = u;
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Arrays, and containers seen as the arrays of their element offsets.

int concat_mode(EngineContext* ctx, int n, Mode* mode) {
    const ValueDescriptor* last = value_descriptor(ctx, 0);
    if (is_list_value(*last) && (last->extra == list_kind_word(ListKind::list) ||
                                 last->extra == list_kind_word(ListKind::cell_array))) {
        for (int depth = 1; depth < n; ++depth)
            if (!is_list(ctx, depth)) return err::wrongType46;
        *mode = Mode::containers;
    } else if (is_list_value(*last) &&
               (last->extra == kStructureWord || last->extra == kStructArrayWord)) {
        for (int depth = 1; depth < n; ++depth)
            if (!is_struct(ctx, depth)) return err::wrongType46;
        *mode = Mode::structures;
    } else {
        for (int depth = 0; depth < n; ++depth) {
            const ArrayView v = view_array(ctx, depth);
            if (v.family == ArrayFamily::none) return err::wrongType46;
            if (v.ndims > kMaxConcatDims) return err::incompSize;
        }
        *mode = Mode::arrays;
    }
    return err::ok;
}

// Whether the array's elements, taken to the class of first, keep their bytes: its own family,
// and for integers (char and logical among them) its own size and signedness.
bool keeps_its_bytes(const ArrayView& first, const ArrayView& v) {
    switch (first.family) {
        case ArrayFamily::plain_double:
        case ArrayFamily::nd_double:
            return v.family == ArrayFamily::plain_double || v.family == ArrayFamily::nd_double;
        case ArrayFamily::single:
            return v.family == ArrayFamily::single;
        case ArrayFamily::integer:
            return v.family == ArrayFamily::integer && v.element_size == first.element_size &&
                   v.is_unsigned == first.is_unsigned;
        case ArrayFamily::none:
            break;
    }
    return false;
}

// Every value takes the class of the first one (deepest). A value read where its variable lies
// is never converted there: one that keeps its bytes is joined as it is, any other becomes a
// copy first.
int convert_to_first_class(EngineContext* ctx, int n) {
    const ArrayView first = view_array(ctx, n - 1);
    for (int depth = 0; depth < n - 1; ++depth) {
        if (keeps_its_bytes(first, view_array(ctx, depth))) continue;
        if (int e = materialize_borrowed_at(ctx, depth)) return e;
    }
    switch (first.family) {
        case ArrayFamily::plain_double:
        case ArrayFamily::nd_double:
            return convert_to_float(ctx, -n, false, nullptr);
        case ArrayFamily::single:
            return convert_to_float(ctx, -n, true, nullptr);
        case ArrayFamily::integer:
            // Rounded and saturated to the first value's element class; a logical result thus
            // reads the others as unsigned bytes ([true, 0.4, -1, 2] is [1 0 0 1] once the
            // joined bytes are made 0 or 1).
            for (int depth = 0; depth < n - 1; ++depth) {
                if (keeps_its_bytes(first, view_array(ctx, depth))) continue;
                if (int e = convert_to_int_class(ctx, depth, first.element_size, first.is_unsigned,
                                                 false))
                    return e;
            }
            return err::ok;
        case ArrayFamily::none:
            break;
    }
    return err::wrongType46;
}

// Empty values beside the reference contribute nothing.
bool contributes(const ArrayView& v) {
    return !((v.ndims == 2 && v.dims()[0] == 0) || v.dims()[1] == 0);
}
int32_t extent(const ArrayView& v, int k) {
    return k < v.ndims ? v.dims()[k] : 1;
}

int push_result(EngineContext* ctx, const ArrayView& first, int32_t first_tag, int ndims,
                const int32_t* dims, bool complex, uint8_t** re, uint8_t** im) {
    int e = err::ok;
    switch (first.family) {
        case ArrayFamily::plain_double:
        case ArrayFamily::nd_double: {
            double *r = nullptr, *i = nullptr;
            e = push_nd_double(ctx, ndims, dims, &r, complex ? &i : nullptr);
            *re = reinterpret_cast<uint8_t*>(r);
            *im = reinterpret_cast<uint8_t*>(i);
            break;
        }
        case ArrayFamily::single: {
            float *r = nullptr, *i = nullptr;
            e = push_nd_single(ctx, ndims, dims, &r, complex ? &i : nullptr);
            *re = reinterpret_cast<uint8_t*>(r);
            *im = reinterpret_cast<uint8_t*>(i);
            break;
        }
        default: {
            void* data = nullptr;
            if (first_tag == tag_word(BinaryTag::char_array)) {
                uint16_t* chars = nullptr;
                e = push_char_array(ctx, ndims, dims, &chars);
                data = chars;
            } else if (first_tag == tag_word(BinaryTag::logical_array)) {
                uint8_t* flags = nullptr;
                e = push_logical_array(ctx, ndims, dims, &flags);
                data = flags;
            } else {
                e = push_int_array(ctx, ndims, dims, first.element_size, first.is_unsigned, &data);
            }
            *re = static_cast<uint8_t*>(data);
            *im = nullptr;
            break;
        }
    }
    return e;
}

// The size of the join of the top n arrays along d0, from the reference: the first value with
// more than two dimensions or a row, else the last one.
struct JoinShape {
    int reference = 0;  // argument position
    int ndims = 0;
    int32_t dims[kMaxConcatDims] = {};
    bool complex = false;
};
int join_shape(EngineContext* ctx, int n, int d0, JoinShape* shape) {
    int reference = n - 1;
    for (int i = 0; i < n; ++i) {
        const ArrayView v = view_array(ctx, n - 1 - i);
        if (v.ndims > 2 || v.dims()[0] >= 1) {
            reference = i;
            break;
        }
    }
    const ArrayView ref = view_array(ctx, n - 1 - reference);
    const int ndims = ref.ndims > d0 + 1 ? ref.ndims : d0 + 1;
    int32_t* dims = shape->dims;
    for (int k = 0; k < ndims; ++k)
        dims[k] = extent(ref, k);
    int64_t along = dims[d0];
    bool complex = ref.complex;
    for (int i = reference + 1; i < n; ++i) {
        const ArrayView v = view_array(ctx, n - 1 - i);
        if (!contributes(v)) continue;
        if (v.ndims > ndims) return err::incompSize;
        for (int k = 0; k < ndims; ++k) {
            if (k == d0) {
                along += extent(v, k);
            } else if (extent(v, k) != dims[k]) {
                return err::incompSize;
            }
        }
        complex = complex || v.complex;
    }
    if (along > INT32_MAX) return err::objTooLarge;
    dims[d0] = static_cast<int32_t>(along);
    shape->reference = reference;
    shape->ndims = ndims;
    shape->complex = complex;
    return err::ok;
}

// The most units an array's header and dimensions take.
constexpr int64_t kArrayHeaderBound = 4 + kMaxConcatDims / 2;

// Where a value must be converted to the first one's class, the size is checked and the room of
// the result asked for first: a refusal then changes nothing, and the join runs again once the
// block was re-split (after a conversion it could not), failing only when the block cannot hold
// the result.
int ask_result_room(EngineContext* ctx, int n, int d0) {
    const ArrayView first = view_array(ctx, n - 1);
    bool converts = false;
    for (int depth = 0; depth < n - 1 && !converts; ++depth)
        converts = !keeps_its_bytes(first, view_array(ctx, depth));
    if (!converts) return err::ok;
    JoinShape shape;
    if (int e = join_shape(ctx, n, d0, &shape)) return e;
    int64_t numel = 1;
    for (int k = 0; k < shape.ndims; ++k)
        numel *= shape.dims[k];
    const bool floats = first.family != ArrayFamily::integer;
    const int64_t bytes = numel * first.element_size * (shape.complex && floats ? 2 : 1);
    if (!data_fits(ctx, (bytes + 7) / 8 + kArrayHeaderBound)) return err::dataOverflow;
    return err::ok;
}

// Puts the top value, the result of a join whose elements are not yet written, beneath the
// values under it, whose data are moved above its elements: the result then lies where they
// began, and they come off the top without moving it. Only when they take few units beside
// the result's elements (references to variables read where they lie, literals), so that no
// move overlaps what it must keep and none is long enough to ask the break. header_bytes: where
// the elements begin.
bool put_result_beneath(EngineContext* ctx, int values, int64_t header_bytes) {
    const ValueDescriptor result = *value_descriptor(ctx, 0);
    const int64_t header = (header_bytes + 7) / 8;
    const int64_t below = value_data_index(ctx, values);
    const int64_t units = ctx->data_used - result.size - below;
    if (units < 1 || units > result.size / 8 || units + header > result.size ||
        units > kPolledCopyUnits)
        return false;
    uint64_t* at = ctx->data_base + below;
    std::memmove(at + result.size, at, 8 * static_cast<size_t>(units));
    std::memmove(at, at + units, 8 * static_cast<size_t>(header));
    // The padding of the last unit, which the push left zero.
    at[result.size - 1] = 0;
    ValueDescriptor* deepest = value_descriptor(ctx, values);
    std::memmove(deepest + 1, deepest, sizeof(ValueDescriptor) * static_cast<size_t>(values));
    *deepest = result;
    return true;
}

// Joins the top n arrays, all of one class, along d0 and pushes the result above them; when it
// can, it places the result beneath the top `beneath` values instead (*under: it did), where
// they began, and leaves them above it.
int join_arrays(EngineContext* ctx, int n, int d0, int beneath, bool* under) {
    const ArrayView first = view_array(ctx, n - 1);
    const int32_t first_tag = operand_descriptor(ctx, n - 1).extra;
    JoinShape shape;
    if (int e = join_shape(ctx, n, d0, &shape)) return e;
    const int reference = shape.reference;
    const int ndims = shape.ndims;
    const int32_t* dims = shape.dims;
    const bool complex = shape.complex;

    uint8_t *out_re = nullptr, *out_im = nullptr;
    if (int e = push_result(ctx, first, first_tag, ndims, dims, complex, &out_re, &out_im))
        return e;
    *under = false;
    if (beneath > 0) {
        const auto* data = reinterpret_cast<uint8_t*>(value_data(ctx, 0));
        const int64_t header_bytes = out_re - data;
        *under = put_result_beneath(ctx, beneath, header_bytes);
        if (*under) {
            const int64_t planes = out_im != nullptr ? out_im - out_re : 0;
            out_re = reinterpret_cast<uint8_t*>(value_data(ctx, beneath)) + header_bytes;
            out_im = out_im != nullptr ? out_re + planes : nullptr;
        }
    }
    // Depth of the first value.
    const int deepest = *under ? n - 1 : n;

    // Each value fills, in every outer block, the next len_v x inner elements of the block.
    int32_t split[3];
    int dim = d0;
    split_dims(ndims, dims, &dim, split);
    const int64_t outer = split[0], inner = split[1], length = split[2];
    const int64_t size = first.element_size;
    int64_t position = 0;
    // A break stops the copy; the incomplete result goes. Short rows go in runs of about a
    // poll's work with the break asked between runs, a long row in pieces.
    WorkPoll poll(ctx);
    const auto halted = [ctx, under, beneath] {
        if (*under)
            drop_below(ctx, beneath, 1);
        else
            drop_below(ctx, 0, 1);
        return err::halted;
    };
    for (int i = reference; i < n; ++i) {
        const ArrayView v = view_array(ctx, deepest - i);
        if (i > reference && !contributes(v)) continue;
        const int64_t len_v = extent(v, d0);
        const auto bytes = static_cast<size_t>(len_v * inner * size);
        const auto* src_re = static_cast<const uint8_t*>(v.elements);
        const uint8_t* src_im = v.complex ? src_re + v.numel * size : nullptr;
        // Each outer block's row: the real part, then the imaginary one or zeros.
        const auto copy_row = [&](int64_t o, bool in_pieces) {
            const int64_t to = (o * length + position) * inner * size;
            const int64_t from = o * len_v * inner * size;
            if (in_pieces) {
                if (copy_in_pieces(poll, out_re + to, src_re + from, bytes)) return false;
            } else {
                std::memcpy(out_re + to, src_re + from, bytes);
            }
            if (out_im == nullptr) return true;
            if (src_im == nullptr) {
                std::memset(out_im + to, 0, bytes);
            } else if (in_pieces) {
                if (copy_in_pieces(poll, out_im + to, src_im + from, bytes)) return false;
            } else {
                std::memcpy(out_im + to, src_im + from, bytes);
            }
            return true;
        };
        if (bytes > 8 * static_cast<size_t>(kWorkBetweenPolls)) {
            for (int64_t o = 0; o < outer; ++o)
                if (!copy_row(o, true)) return halted();
        } else {
            const int64_t rows_per_poll = kWorkBetweenPolls / static_cast<int64_t>(bytes / 8 + 1);
            for (int64_t run = 0; run < outer; run += rows_per_poll) {
                if (run > 0 && poll.add(kWorkBetweenPolls)) return halted();
                const int64_t end = outer - run < rows_per_poll ? outer : run + rows_per_poll;
                for (int64_t o = run; o < end; ++o)
                    copy_row(o, false);
            }
        }
        position += len_v;
    }
    // A logical result holds only 0 and 1, whatever the converted values were.
    if (first_tag == tag_word(BinaryTag::logical_array) && first.family == ArrayFamily::integer) {
        const int64_t numel = outer * length * inner;
        for (int64_t k = 0; k < numel; ++k)
            out_re[k] = out_re[k] != 0 ? 1 : 0;
    }
    return err::ok;
}

// Replaces the n containers by the tables of their element offsets (pushed above them), joins
// the tables and builds the container of the joined table.
int join_containers(EngineContext* ctx, int n, int d0, int32_t fields) {
    for (int i = 0; i < n; ++i) {
        // The next value always lies at depth n - 1: one table more above, one value less.
        if (int e = list_element_offsets(ctx, n - 1, true)) {
            discard_top(ctx, i);
            return e;
        }
    }
    int pushed = n;
    bool under = false;
    int e = join_arrays(ctx, n, d0, 0, &under);
    if (e == err::ok) {
        ++pushed;
        e = build_list_value(ctx, -1, 0, fields);
    }
    if (e) {
        discard_top(ctx, pushed);
        return e;
    }
    drop_below(ctx, 1, pushed);
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Joins in place. Where the elements of the values already lie on the DataStack in the order of
// the result, the data stay: the first value takes the joined size and the others' descriptors
// go. A matrix or cell column built up a row at a time ([a; b; c] is vertcat(vertcat(a, b), c))
// then costs each row, not the whole matrix so far.

// Real double matrices one beneath the other (same column count) or row vectors side by side;
// every value nonempty, so that the first one gives the shape as the general join would. The
// first lies on the stack; the others may be variables' values read where they lie, which are
// copied after it, as the result needs them. *joined tells whether the values qualified.
int join_doubles_in_place(EngineContext* ctx, int n, int d0, bool* joined_in_place) {
    *joined_in_place = false;
    const ValueDescriptor first = *value_descriptor(ctx, n - 1);
    if (d0 > 1) return err::ok;
    int64_t size = 0;
    for (int depth = 0; depth < n; ++depth) {
        const ValueDescriptor d = depth == n - 1 ? first : operand_descriptor(ctx, depth);
        if ((d.kind & kKindMask) != 0 || d.size <= 0) return err::ok;
        if (d0 == 0 ? d.extra != first.extra : d.size != d.extra) return err::ok;
        size += d.size;
    }
    if (size > INT32_MAX) return err::ok;
    if (int e = materialize_borrowed(ctx, n - 1)) return e;
    ctx->descriptor_top -= kDescriptorWords * (n - 1);
    ValueDescriptor& joined = *value_descriptor(ctx, 0);
    joined.size = static_cast<int32_t>(size);
    joined.extra = d0 == 0 ? first.extra : joined.size;
    *joined_in_place = true;
    return err::ok;
}

// Cells joined to a two-dimensional cell array: beneath it, nonempty lists (rows of one) and
// two-dimensional cell arrays with as many columns; beside a row of cells, nonempty lists and
// cell rows. Elements are stored row by row, so the joined elements are the first value's, then
// each other's; a cell array's dimension element is slid over, and the first value's dimension
// element takes the joined size. *joined tells whether the values qualified; the elements'
// slide cannot stop half way, so a large one asks the break before it starts (err::halted, the
// values as they were).
int join_cells_in_place(EngineContext* ctx, int n, int d0, bool* joined_in_place) {
    *joined_in_place = false;
    if (d0 > 1) return err::ok;
    // The first value, the large one, is not walked: its dimension element gives its shape.
    const ValueDescriptor first = *value_descriptor(ctx, n - 1);
    if (!is_list_value(first) || first.extra != list_kind_word(ListKind::cell_array))
        return err::ok;
    uint64_t* data = value_data(ctx, n - 1);
    int32_t entry_count = 0;
    const int32_t* entries = dimension_entries(data, first.size, &entry_count);
    if (entries == nullptr || entry_count != 2 || entries[0] < 1 || entries[1] < 1) return err::ok;
    if (d0 == 1 && entries[0] != 1) return err::ok;
    int64_t joined[2] = {entries[0], entries[1]};
    int64_t removed = 0;  // dimension-element units of the others
    uint64_t* at = data + first.size;
    for (int depth = n - 2; depth >= 0; --depth) {
        const ValueDescriptor& d = *value_descriptor(ctx, depth);
        ListLayout other;
        if (read_list_layout_at(d, at, &other) != err::ok) return err::ok;
        int32_t shape[2] = {1, other.count};
        if (other.list_kind == list_kind_word(ListKind::cell_array)) {
            if (other.entry_count != 2) return err::ok;
            shape[0] = other.entries[0];
            shape[1] = other.entries[1];
            removed += other.first - other.data;
        } else if (other.list_kind != list_kind_word(ListKind::list)) {
            return err::ok;
        }
        // The extent across the join must match; the one along it adds up.
        if (shape[0] < 1 || shape[1] < 1 || shape[1 - d0] != joined[1 - d0]) return err::ok;
        joined[d0] += shape[d0];
        at += d.size;
    }
    const int64_t size = (at - data) - removed;
    if (joined[d0] > INT32_MAX || size > INT32_MAX) return err::ok;
    // Every check passed: slide the elements down over the dimension elements.
    if (removed > 0 && size - first.size > kPolledCopyUnits && poll_abort(ctx)) return err::halted;
    uint64_t* to = data + first.size;
    at = to;
    for (int depth = n - 2; depth >= 0; --depth) {
        const ValueDescriptor d = *value_descriptor(ctx, depth);
        ListLayout other;
        (void)read_list_layout_at(d, at, &other);
        const int64_t units = at + d.size - other.first;
        if (to != other.first && units > 0)
            std::memmove(to, other.first, 8 * static_cast<size_t>(units));
        to += units;
        at += d.size;
    }
    const int32_t dims[2] = {static_cast<int32_t>(joined[0]), static_cast<int32_t>(joined[1])};
    write_dimension_element(data, 2, dims, -1);
    ctx->data_used -= static_cast<int32_t>(removed);
    ctx->descriptor_top -= kDescriptorWords * (n - 1);
    value_descriptor(ctx, 0)->size = static_cast<int32_t>(size);
    *joined_in_place = true;
    return err::ok;
}

}  // namespace

int match_struct_fields(EngineContext* ctx, const SymbolId* names, int count) {
    StructShape s;
    if (int e = read_struct(ctx, 0, &s)) return e;
    if (fields_match(s, names, count)) return err::ok;

    int32_t added = 0;
    for (int k = 0; k < count; ++k)
        if (s.numel == 0 || find_field(s.first, s.fields, names[k]) == nullptr) ++added;
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (!data_fits(ctx, s.layout.size + int64_t{kListElementHeaderUnits} * added * s.numel))
        return err::dataOverflow;

    // The conformed copy is built in the free room and placed only when whole: a break stops
    // the copy with nothing pushed.
    WorkPoll poll(ctx);
    uint64_t* start = ctx->data_base + ctx->data_used;
    uint64_t* out = start;
    if (s.layout.list_kind == kStructArrayWord) {
        const int32_t ndims = s.layout.entry_count - 1;
        write_dimension_element(out, ndims, s.layout.entries, count);
        out += dimension_element_units(ndims + 1);
    }
    const uint64_t* group = s.first;
    for (int64_t e = 0; e < s.numel; ++e) {
        for (int k = 0; k < count; ++k) {
            if (const uint64_t* field = find_field(group, s.fields, names[k])) {
                const int32_t units = element_units(field);
                if (copy_in_pieces(poll, out, field, 8 * static_cast<size_t>(units)))
                    return err::halted;
                out += units;
            } else {
                *element_header(out) = {0, 0, 0, names[k]};  // the empty double []
                out += kListElementHeaderUnits;
            }
        }
        for (int32_t k = 0; k < s.fields; ++k)
            group += element_units(group);
    }
    place_value(ctx, kind_bit(ValueKind::list), static_cast<int32_t>(out - start),
                s.layout.list_kind);
    drop_below(ctx, 1, 1);
    return err::ok;
}

int horzcat(EngineContext* ctx, int count, int dimension) {
    if (count < 0) count = 0;
    int n = count;
    int32_t d = dimension;
    if (dimension < 0) {
        if (count < 1) return err::tooFewArgin;
        if (int e = get_int_scalar(ctx, count - 1, false, &d))
            return e == err::wrongType ? err::wrongType46 : e;
        n = count - 1;
    }
    if (d < 1 || d > kMaxConcatDims) return err::badDim;
    const int d0 = d - 1;
    if (n == 0) {
        drop_below(ctx, 0, count);
        return push_empty(ctx);
    }
    if (n == 1) {
        // The value itself is the result. A row of one value passes a variable's value read
        // where it lies on as it is: it is lent to it only on the way to a join of more (vm/
        // dispatch.cpp). cat's copies it.
        if (count != n) {
            if (int e = materialize_borrowed(ctx, 1)) return e;
        }
        drop_below(ctx, 1, count - 1);
        return err::ok;
    }
    if (count == n) {
        bool joined = false;
        if (int e = join_doubles_in_place(ctx, n, d0, &joined)) return e;
        if (joined) return err::ok;
        if (int e = join_cells_in_place(ctx, n, d0, &joined)) return e;
        if (joined) return err::ok;
    }

    Mode mode = Mode::arrays;
    if (int e = concat_mode(ctx, n, &mode)) return e;
    if (mode == Mode::arrays) {
        if (int e = ask_result_room(ctx, n, d0)) return e;
        if (int e = convert_to_first_class(ctx, n)) return e;
        bool under = false;
        if (int e = join_arrays(ctx, n, d0, count, &under)) return e;
        if (!under) return drop_below_polled(ctx, 1, count);
        drop_below(ctx, 0, count);
        return err::ok;
    }
    int32_t fields = -1;  // lists and cell arrays give a cell array
    if (mode == Mode::structures) {
        if (int e = conform_structures(ctx, n, &fields)) return e;
    }
    if (int e = join_containers(ctx, n, d0, fields)) return e;
    return drop_below_polled(ctx, 1, count);
}

}  // namespace mervato
