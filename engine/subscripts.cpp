// Subscripts and storage positions, the split along one dimension, the check of index values,
// brace indices, the walk over a selection, and the element-offset arrays of list values. An
// offset array names elements by unit offsets; building a list from one only reads the units it
// names, which lie below the stack top, and writes above it.
#include "engine/subscripts.h"

#include <cstring>

#include "engine/engine.h"
#include "engine/reference_access.h"

namespace mervato {

namespace {

// Dimension at a storage position: position 0 is dimension 1 (columns), 1 is dimension 0.
int dimension_at(int position) {
    return position == 0 ? 1 : position == 1 ? 0 : position;
}

// Distance in elements between neighbours along dimension k of an array of dims.
int64_t dimension_stride(int ndims, const int32_t* dims, int k) {
    // Storage runs along dimension 1 first, then 0, then 2 and up. For 2 x 3 x 4 the strides are 3
    // for dimension 0, 1 for dimension 1 and 2 x 3 = 6 for dimension 2.
    if (k == 1) return 1;
    if (k == 0) return extent(ndims, dims, 1);
    int64_t stride = 1;
    for (int j = 0; j < k; ++j)
        stride *= extent(ndims, dims, j);
    return stride;
}

// Units of the group of `fields` elements starting at unit, or -1 when the group overruns end.
int64_t group_units(const uint64_t* unit, int32_t fields, const uint64_t* end) {
    const uint64_t* start = unit;
    for (int32_t k = 0; k < fields; ++k) {
        // Both tests compare against the units still left instead of advancing first, so unit does
        // not pass end even when a header holds a wild size.
        if (end - unit < kListElementHeaderUnits) return -1;
        const int32_t size = element_header(unit)->size;
        if (size < 0 || size > end - unit - kListElementHeaderUnits) return -1;
        unit += kListElementHeaderUnits + size;
    }
    return unit - start;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Subscripts.

int64_t subscripts_to_index(int ndims, const int32_t* dims, int nsubs, const int32_t* subs) {
    if (nsubs <= 0) return 0;
    if (nsubs == 1) return subs[0];
    int64_t page = 0;
    // Horner's scheme from the last subscript down. For dims 2 x 3 x 4 and subscripts (1, 2, 3),
    // page is 3 and the result (3 x 2 + 1) x 3 + 2 = 23, the last of the 24 elements.
    for (int k = nsubs - 1; k >= 2; --k)
        page = page * extent(ndims, dims, k) + subs[k];
    return (page * extent(ndims, dims, 0) + subs[0]) * extent(ndims, dims, 1) + subs[1];
}

void index_to_subscripts(int ndims, const int32_t* dims, int64_t linear, int32_t* subs) {
    // Handled apart because the loop below starts with dimension 1, which a one-dimensional dims
    // does not have.
    if (ndims <= 1) {
        subs[0] = static_cast<int32_t>(linear);
        return;
    }
    int64_t rest = linear;
    for (int p = 0; p < ndims; ++p) {
        const int k = dimension_at(p);
        const int64_t e = dims[k];
        // Undoes subscripts_to_index digit by digit: 23 in 2 x 3 x 4 gives 23 mod 3 = 2, then 7
        // mod 2 = 1, then 3 mod 4 = 3. An extent of 0 would divide by zero, so it yields subscript
        // 0 and clears the rest.
        subs[k] = e > 0 ? static_cast<int32_t>(rest % e) : 0;
        rest = e > 0 ? rest / e : 0;
    }
}

void split_dims(int ndims, const int32_t* dims, int* dim, int32_t out[3]) {
    if (*dim < 0) {
        *dim = 0;
        for (int k = 0; k < ndims; ++k) {
            // An extent of 0 is passed over like an extent of 1, so 0 x 5 is split along dimension
            // 1 and 0 x 0 along dimension 0.
            if (dims[k] > 1) {
                *dim = k;
                break;
            }
        }
    }
    // Whatever varies faster than the chosen dimension multiplies into inner, whatever varies
    // slower into outer. For 2 x 3 x 4 along dimension 0 the position is 1, so inner is 3, outer 4
    // and the length 2. A dimension beyond ndims has all positions below it: inner becomes the
    // whole element count and outer stays 1.
    const int position = *dim == 0 ? 1 : *dim == 1 ? 0 : *dim;
    const int positions = ndims > 2 ? ndims : 2;
    int32_t inner = 1, outer = 1;
    for (int p = 0; p < positions; ++p) {
        if (p < position) inner *= extent(ndims, dims, dimension_at(p));
        if (p > position) outer *= extent(ndims, dims, dimension_at(p));
    }
    out[0] = outer;
    out[1] = inner;
    out[2] = extent(ndims, dims, *dim);
}

// ---------------------------------------------------------------------------------------------
// Index values.

int check_indices(EngineContext* ctx, int positions, uint32_t colon_mask, int* count,
                  bool check_object) {
    int n = 0;
    // Colons have no value on the stack, so three positions with mask binary 010 leave two values.
    for (int k = 0; k < positions; ++k)
        n += ((colon_mask >> k) & 1u) ? 0 : 1;
    *count = n;
    if (check_object) {
        // The indexed value lies directly beneath the n index values, at depth n.
        ValueDescriptor d{};
        uint64_t* data = nullptr;
        if (value_or_designated(ctx, n, &d, &data)) {
            if (is_list_value(d) && is_object_kind(d.extra)) return err::ok;
            // A function handle is called with its indices too (its bound value first).
            if (is_function_value(d) || is_binary(d, BinaryTag::function_handle)) return err::ok;
        }
    }
    // From the first index value (the deepest) on, so that a failure leaves the earlier ones
    // converted.
    for (int depth = n - 1; depth >= 0; --depth) {
        const ValueDescriptor d = *value_descriptor(ctx, depth);
        // Logical masks keep their type, since the analysis reads them as masks and not as
        // positions.
        if (is_binary(d, BinaryTag::logical_array)) continue;
        const ArrayHeader* h = value_array_header(ctx, depth);
        if (h && d.extra == tag_word(BinaryTag::numeric_array) &&
            h->array_class == ArrayClass::int32)
            continue;
        // Failures of the conversion are renamed to the matching index errors; other codes pass
        // through unchanged.
        const int e = convert_to_int_class(ctx, depth, 4, false, true);
        if (e == err::wrongType) return err::badIndexType;
        if (e == err::nonIntArg) return err::nonIntegerIndex;
        if (e == err::outOfRangeArg) return err::indexOutOfRange;
        if (e) return e;
    }
    return err::ok;
}

int scalar_indices(EngineContext* ctx, int32_t* out, int n) {
    if (n > kMaxIndexPositions) return err::badDim;
    for (int i = 0; i < n; ++i) {
        int32_t value = 0;
        // The first index lies deepest: with n = 3, i = 0 reads depth 2. The values are dropped
        // after the loop, once all have passed, which keeps the stack intact on an error.
        const int e = get_int_scalar(ctx, n - 1 - i, false, &value);
        if (e == err::wrongType) return err::badListIndex;
        if (e) return e;
        if (value < 1) return err::indexOutOfRange;
        out[i] = value - 1;
    }
    drop_below(ctx, 0, n);
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Walking a selection.

SelectionWalk::SelectionWalk(const IndexAnalysis& a, int ndims, const int32_t* dims) {
    if (dims == nullptr) {
        ndims = 2;
        dims = kUndefinedDims;
    }
    naxes_ = a.positions < 1 ? 1 : a.positions;
    for (int k = 0; k < naxes_; ++k) {
        Axis& x = axes_[k];
        x.list = a.lists[k];
        x.mask = a.masks[k];
        x.length = a.lengths[k];
        x.count = a.dims[k];
        // A single position is a linear index into storage order, so it steps by 1 whatever the
        // shape; with several positions the stride comes from the dimension.
        x.stride = naxes_ == 1 ? 1 : dimension_stride(ndims, dims, k);
    }
    for (int p = 0; p < naxes_; ++p)
        order_[p] = naxes_ == 1 ? 0 : dimension_at(p);
    position_axes();
}

SelectionWalk SelectionWalk::over_array(int from_ndims, const int32_t* from_dims, int to_ndims,
                                        const int32_t* to_dims) {
    SelectionWalk w;
    w.naxes_ = from_ndims < 2 ? 2 : from_ndims;
    // Counts come from the smaller shape and strides from the larger. Walking 2 x 2 inside 2 x 3
    // visits positions 0, 1, 3, 4.
    for (int k = 0; k < w.naxes_; ++k) {
        w.axes_[k].count = extent(from_ndims, from_dims, k);
        w.axes_[k].stride = dimension_stride(to_ndims, to_dims, k);
    }
    for (int p = 0; p < w.naxes_; ++p)
        w.order_[p] = dimension_at(p);
    w.position_axes();
    return w;
}

int32_t SelectionWalk::first_of(const Axis& x) const {
    // An empty list or a mask without a set byte yields 0, so there is a defined start although
    // nothing is selected.
    if (x.list) return x.count > 0 ? x.list[0] - 1 : 0;
    if (x.mask) {
        for (int32_t t = 0; t < x.length; ++t)
            if (x.mask[t]) return t;
        return 0;
    }
    return 0;
}

void SelectionWalk::position_axes() {
    position_ = 0;
    for (int k = 0; k < naxes_; ++k) {
        axes_[k].counter = 0;
        axes_[k].at = first_of(axes_[k]);
        position_ += axes_[k].stride * axes_[k].at;
    }
}

void SelectionWalk::advance() {
    // Works like an odometer: the fastest axis that still has a selected element steps and ends
    // the call, while exhausted axes before it rewind to their first element. When all are
    // exhausted, all rewind, which restarts the walk.
    for (int p = 0; p < naxes_; ++p) {
        Axis& x = axes_[order_[p]];
        int32_t next = 0;
        // counter numbers the selected elements while at holds the real index, and the two differ
        // for lists and masks. A list {3, 1} goes from at 2 to at 0, so the position can also move
        // backwards.
        if (x.counter + 1 < x.count) {
            ++x.counter;
            if (x.list) {
                next = x.list[x.counter] - 1;
            } else if (x.mask) {
                next = x.at + 1;
                while (next < x.length && !x.mask[next])
                    ++next;
            } else {
                next = x.at + 1;
            }
            position_ += x.stride * (next - x.at);
            x.at = next;
            return;
        }
        // Rewinding subtracts what the axis had added. For 2 x 2 inside 2 x 3, position 1 falls
        // back to 0 and the next axis then adds its stride 3.
        next = first_of(x);
        position_ += x.stride * (next - x.at);
        x.at = next;
        x.counter = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Offset arrays of list values.

int list_element_offsets(EngineContext* ctx, int depth, bool absolute) {
    ListLayout layout;
    if (int e = read_list_layout(ctx, depth, &layout)) return e;
    int32_t pair[2] = {1, 1};
    const int32_t* dims = pair;
    int ndims = 2;
    int32_t fields = 1;  // elements per entry
    int64_t numel = 1;
    switch (layout.list_kind) {
        case list_kind_word(ListKind::list):
            pair[0] = layout.count > 0 ? 1 : 0;
            pair[1] = layout.count;
            numel = layout.count;
            break;
        case list_kind_word(ListKind::structure):
            fields = layout.count;
            break;
        case list_kind_word(ListKind::cell_array):
        case list_kind_word(ListKind::struct_array): {
            const bool cells = layout.list_kind == list_kind_word(ListKind::cell_array);
            // The entries of a struct array end with its field count, which is no dimension.
            ndims = cells ? layout.entry_count : layout.entry_count - 1;
            dims = layout.entries;
            if (!cells) fields = layout.entries[ndims];
            for (int k = 0; k < ndims; ++k)
                numel *= dims[k] > 0 ? dims[k] : 0;
            // The count includes the dimension element, hence the 1 taken off. A 2 x 3 struct
            // array with 2 fields must have a count of 13.
            if (numel * fields != layout.count - 1) return kBadLayout;
            break;
        }
        default:  // value sequences and objects
            return err::wrongType;
    }
    void* data = nullptr;
    if (int e = push_int_array(ctx, ndims, dims, 4, false, &data)) return e;
    auto* offsets = static_cast<int32_t*>(data);
    // The layout read before the push is still used here, so the push must leave existing units in
    // place.
    const uint64_t* base = absolute ? ctx->data_base : layout.data;
    const uint64_t* unit = layout.first;
    for (int64_t k = 0; k < numel; ++k) {
        // Records where the group's first field starts, then steps over all its fields.
        offsets[k] = static_cast<int32_t>(unit - base);
        for (int32_t f = 0; f < fields; ++f)
            unit += element_units(unit);
    }
    return err::ok;
}

int build_list_value(EngineContext* ctx, int source_depth, int offsets_depth, int32_t fields) {
    int32_t ndims = 0, numel = 0, size = 0;
    int32_t dims[kMaxListDims];
    uint8_t is_unsigned = 0;
    void* data = nullptr;
    // Must precede get_int_array, which writes the extents into the fixed dims buffer.
    if (view_array(ctx, offsets_depth).ndims > kMaxListDims) return err::outOfRangeArg;
    if (int e = get_int_array(ctx, offsets_depth, &ndims, dims, &numel, &size, &is_unsigned, &data))
        return e;
    if (size != 4 || is_unsigned) return err::wrongType;
    const auto* offsets = static_cast<const int32_t*>(data);

    const uint64_t* base = ctx->data_base;
    const uint64_t* end = ctx->data_base + ctx->data_used;
    if (source_depth >= 0) {
        ListLayout layout;
        if (int e = read_list_layout(ctx, source_depth, &layout)) return e;
        base = layout.data;
        end = layout.data + layout.size;
        // Lists and cell arrays keep -1, so elements taken from a plain list also come out as a
        // cell array.
        fields = -1;
        if (layout.list_kind == list_kind_word(ListKind::structure)) fields = layout.count;
        if (layout.list_kind == list_kind_word(ListKind::struct_array))
            fields = layout.entries[layout.entry_count - 1];
    }

    const int32_t list_kind = fields < 0   ? list_kind_word(ListKind::cell_array)
                              : numel == 1 ? list_kind_word(ListKind::structure)
                                           : list_kind_word(ListKind::struct_array);
    if (numel == 0 || fields == 0) {
        if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
        place_value(ctx, kind_bit(ValueKind::list), 0,
                    list_kind_word(fields >= 0 ? ListKind::structure : ListKind::list));
        return err::ok;
    }

    // A structure has no dimension element; the other two kinds begin with one, holding the field
    // count as an extra entry for struct arrays.
    const bool with_dims = list_kind != list_kind_word(ListKind::structure);
    const int32_t entries = ndims + (fields >= 0 ? 1 : 0);
    int64_t units = with_dims ? dimension_element_units(entries) : 0;
    const int32_t group = fields < 0 ? 1 : fields;
    // The first pass checks every offset and sums the sizes before anything is pushed, so a bad
    // offset leaves the stack unchanged. Repeated offsets are allowed and count each time.
    for (int32_t k = 0; k < numel; ++k) {
        if (offsets[k] < 0 || offsets[k] > end - base) return err::badArg;
        const int64_t g = group_units(base + offsets[k], group, end);
        if (g < 0) return err::badArg;
        units += g;
    }
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (!data_fits(ctx, units)) return err::dataOverflow;

    uint64_t* out =
        place_value(ctx, kind_bit(ValueKind::list), static_cast<int32_t>(units), list_kind);
    if (with_dims) {
        write_dimension_element(out, ndims, dims, fields);
        out += dimension_element_units(entries);
    }
    // The second pass measures the same groups against the end taken before the push, so the sizes
    // match the units reserved and no group comes back as -1.
    for (int32_t k = 0; k < numel; ++k) {
        const uint64_t* source = base + offsets[k];
        const int64_t g = group_units(source, group, end);
        std::memcpy(out, source, 8 * static_cast<size_t>(g));
        out += g;
    }
    return err::ok;
}

}  // namespace mervato
