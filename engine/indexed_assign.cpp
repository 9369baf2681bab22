// Assignment to elements of an array a(i, ...) = v through a Reference, and deletion
// a(i) = []. Stores write straight into the variable's block; only growth, a complex value into
// a real array or an undefined target build a new array, which then takes the designated place
// in one reallocation. Deletion moves the kept elements down in place and gives the block's
// end back.
#include <cstring>

#include "engine/engine.h"
#include "engine/index_reads.h"
#include "engine/reference_access.h"
#include "engine/variable_block.h"

namespace mervato {

namespace {

int count_values(int count, uint32_t mask) {
    int n = 0;
    for (int k = 0; k < count; ++k)
        n += ((mask >> k) & 1u) ? 0 : 1;
    return n;
}

int element_class_of(const ArrayView& v) {
    return v.family == ArrayFamily::integer  ? v.element_size
           : v.family == ArrayFamily::single ? kSingleElements
                                             : kDoubleElements;
}

// Converts v (at the depth) to the target's class. Rounding with saturation into integer, char
// and logical targets (a logical target holds 0 and 1 only).
int convert_value(EngineContext* ctx, int depth, int element_class, bool is_unsigned,
                  bool is_logical) {
    int e = 0;
    if (element_class == kDoubleElements)
        e = convert_to_float(ctx, depth, false, nullptr);
    else if (element_class == kSingleElements)
        e = convert_to_float(ctx, depth, true, nullptr);
    else if (is_logical)
        e = convert_to_logical(ctx, depth);
    else
        e = convert_to_int_class(ctx, depth, element_class, is_unsigned, false);
    return e == err::wrongType ? err::wrongType46 : e;
}

// Pushes a zero-filled array of the class, dims and planes; char and logical keep their tag.
int push_zero_array(EngineContext* ctx, int element_class, bool is_unsigned, int32_t tag,
                    bool complex, int ndims, const int32_t* dims, void** re, void** im) {
    *im = nullptr;
    int64_t numel = 1;
    for (int k = 0; k < ndims; ++k)
        numel *= dims[k] > 0 ? dims[k] : 0;
    if (element_class == kDoubleElements) {
        double *r = nullptr, *i = nullptr;
        if (int e = push_nd_double(ctx, ndims, dims, &r, complex ? &i : nullptr)) return e;
        *re = r;
        *im = i;
    } else if (element_class == kSingleElements) {
        float *r = nullptr, *i = nullptr;
        if (int e = push_nd_single(ctx, ndims, dims, &r, complex ? &i : nullptr)) return e;
        *re = r;
        *im = i;
    } else {
        if (int e = push_int_array(ctx, ndims, dims, element_class, is_unsigned, re)) return e;
        value_descriptor(ctx, 0)->extra = tag;
        return err::ok;
    }
    const int32_t size = element_bytes(element_class);
    if (numel > 0) {
        std::memset(*re, 0, static_cast<size_t>(numel) * size);
        if (*im) std::memset(*im, 0, static_cast<size_t>(numel) * size);
    }
    return err::ok;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The element-assignment kernel.

int store_elements(EngineContext* ctx, void* data, void* imag, int ndims, const int32_t* dims,
                   int element_class, bool is_unsigned, bool is_char, bool is_logical, int count,
                   uint32_t mask, bool* grown, int32_t* bad_index) {
    *grown = false;
    const int values = count_values(count, mask);
    const bool undefined = data == nullptr;

    // v takes the target's class first (an undefined target takes v's).
    if (!undefined) {
        if (int e = convert_value(ctx, values, element_class, is_unsigned, is_logical)) return e;
    }
    const ArrayView v0 = view_array(ctx, values);
    if (v0.family == ArrayFamily::none) return err::wrongType46;
    int32_t tag = tag_word(BinaryTag::numeric_array);
    if (is_char) tag = tag_word(BinaryTag::char_array);
    if (is_logical) tag = tag_word(BinaryTag::logical_array);
    if (undefined) {
        element_class = element_class_of(v0);
        is_unsigned = v0.is_unsigned;
        tag = value_descriptor(ctx, values)->extra;
        ndims = 2;
        dims = nullptr;
    }
    int32_t v_dims[kMaxIndexPositions];
    const int v_ndims = v0.ndims <= kMaxIndexPositions ? v0.ndims : kMaxIndexPositions;
    std::memcpy(v_dims, v0.dims(), 4 * static_cast<size_t>(v_ndims));
    const int64_t v_numel = v0.numel;
    const bool v_complex = v0.complex && element_class < 0;

    IndexAnalysis a;
    if (int e = analyze_indices(ctx, ndims, dims, v_ndims, v_dims, count, mask, false, true, &a)) {
        if (bad_index) *bad_index = a.bad_index;
        return e;
    }
    if (v_numel != 1 && v_numel != a.total) return err::incompAsgnSize;

    // A new array when the target is undefined, grows, or is real while v is complex.
    const bool target_complex = imag != nullptr;
    const bool rebuild = undefined || a.growth || (v_complex && !target_complex);
    const bool complex = (target_complex || v_complex) && element_class < 0;
    const int32_t size = element_bytes(element_class);
    void* out = data;
    void* out_imag = imag;
    const int32_t* out_dims = dims;
    int out_ndims = ndims;
    // A new array is filled with the break asked as it goes (an incomplete one goes). A store
    // into the target in place never stops half way, which would leave it part old, part new:
    // a large one asks the break once before it starts.
    WorkPoll poll(ctx);
    if (!rebuild && a.total > kPolledCopyUnits && poll_abort(ctx)) return err::halted;
    const auto halted = [ctx] {
        drop_below(ctx, 0, 1);
        return err::halted;
    };
    if (rebuild) {
        out_ndims = a.growth || undefined ? a.grown_ndims : ndims;
        out_dims = a.growth || undefined ? a.grown_dims : dims;
        if (int e = push_zero_array(ctx, element_class, is_unsigned, tag, complex, out_ndims,
                                    out_dims, &out, &out_imag))
            return e;
        if (!undefined) {
            int64_t old_numel = 1;
            for (int k = 0; k < ndims; ++k)
                old_numel *= dims[k] > 0 ? dims[k] : 0;
            SelectionWalk walk = SelectionWalk::over_array(ndims, dims, out_ndims, out_dims);
            auto* to = static_cast<uint8_t*>(out);
            auto* to_imag = static_cast<uint8_t*>(out_imag);
            const auto* from = static_cast<const uint8_t*>(data);
            const auto* from_imag = static_cast<const uint8_t*>(imag);
            if (walk_in_runs(walk, old_numel, &poll, [&](int64_t k, int64_t at, int64_t n) {
                    const size_t bytes = static_cast<size_t>(n * size);
                    std::memcpy(to + at * size, from + k * size, bytes);
                    if (from_imag) std::memcpy(to_imag + at * size, from_imag + k * size, bytes);
                }))
                return halted();
        }
        *grown = true;
    }

    // The selected positions receive v's elements in order, or its only one.
    const ArrayView v = view_array(ctx, values + (rebuild ? 1 : 0));
    const auto* from = static_cast<const uint8_t*>(v.elements);
    const uint8_t* from_imag =
        v.complex && element_class < 0 ? from + static_cast<size_t>(v.numel) * size : nullptr;
    auto* to = static_cast<uint8_t*>(out);
    auto* to_imag = static_cast<uint8_t*>(out_imag);
    SelectionWalk walk(a, out_ndims, out_dims);
    // Elements j to j + n - 1 of v, or its only one n times, into positions from at on.
    const bool one = v_numel == 1;
    const auto put = [size](uint8_t* target, const uint8_t* source, int64_t n, bool repeated) {
        if (!repeated) {
            std::memcpy(target, source, static_cast<size_t>(n * size));
            return;
        }
        for (int64_t k = 0; k < n; ++k)
            std::memcpy(target + k * size, source, static_cast<size_t>(size));
    };
    const auto store = [&](int64_t j, int64_t at, int64_t n) {
        const int64_t taken = one ? 0 : j * size;
        put(to + at * size, from + taken, n, one);
        if (to_imag) {
            if (from_imag)
                put(to_imag + at * size, from_imag + taken, n, one);
            else
                std::memset(to_imag + at * size, 0, static_cast<size_t>(n * size));
        }
    };
    // In place the store never stops half way: it runs without a poll.
    if (walk_in_runs(walk, a.total, rebuild ? &poll : nullptr, store)) return halted();
    if (!rebuild) drop_below(ctx, 0, values + 1);
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Deletion.

bool slice_deleted(const DeletionGeometry& g, int32_t t, int32_t* cursor) {
    if (g.mask) return g.mask[t] != 0;
    while (*cursor < g.deleted && g.list[*cursor] - 1 < t)
        ++*cursor;
    return *cursor < g.deleted && g.list[*cursor] - 1 == t;
}

int deletion_geometry(EngineContext* ctx, int ndims, const int32_t* dims, int count, uint32_t mask,
                      DeletionGeometry* out) {
    *out = DeletionGeometry{};
    const int values = count_values(count, mask);
    // Only an empty v deletes; a value without dims (a function value) is assigned.
    int32_t v_ndims = 0, numel = 0;
    int32_t v_dims[kMaxIndexPositions + 1];
    if (view_array(ctx, values).ndims > kMaxIndexPositions) return err::ok;
    if (get_dims(ctx, values, &v_ndims, v_dims, &numel) != err::ok || numel > 0) return err::ok;
    out->deletion = true;
    out->ndims = 2;
    if (values == 0) {
        out->all = true;
        return err::ok;
    }
    if (values > 1) {
        // Several indices delete nothing when one of them selects nothing.
        for (int depth = 0; depth < values; ++depth) {
            const ArrayHeader* h = value_array_header(ctx, depth);
            if (h == nullptr) continue;
            const int64_t n = array_numel(h);
            bool none = n == 0;
            if (!none &&
                value_descriptor(ctx, depth)->extra == tag_word(BinaryTag::logical_array)) {
                none = true;
                for (int64_t k = 0; k < n && none; ++k)
                    none = array_elements(h)[k] == 0;
            }
            if (none) {
                out->nothing = true;
                return err::ok;
            }
        }
        return err::delMultipleDim;
    }

    IndexAnalysis a;
    if (int e = analyze_indices(ctx, ndims, dims, 0, nullptr, count, mask, true, false, &a)) {
        out->bad_index = a.bad_index;
        return e;
    }
    int64_t n = 1;
    for (int k = 0; k < ndims; ++k)
        n *= dims[k] > 0 ? dims[k] : 0;
    int position = 0;  // the position of the index value
    for (int k = 0; k < a.positions; ++k)
        if (a.lists[k] || a.masks[k]) position = k;
    out->list = a.lists[position];
    out->mask = a.masks[position];
    out->deleted = a.dims[position];
    if (out->deleted == 0 || (out->list == nullptr && out->mask == nullptr && a.total == 0)) {
        out->nothing = true;
        return err::ok;
    }

    int32_t shape[kMaxIndexPositions];
    int shape_ndims = 0;
    int dim = 0;
    if (a.positions == 1) {
        // Linear deletion views the target as a row, or a column when it is one.
        const bool column = ndims == 2 && dims[1] == 1 && dims[0] > 1;
        shape_ndims = 2;
        shape[0] = column ? static_cast<int32_t>(n) : 1;
        shape[1] = column ? 1 : static_cast<int32_t>(n);
        dim = column ? 0 : 1;
    } else {
        shape_ndims = a.positions;
        for (int k = 0; k < shape_ndims; ++k)
            shape[k] = extent(ndims, dims, k);
        dim = position;
    }
    int32_t split[3];
    split_dims(shape_ndims, shape, &dim, split);
    out->outer = split[0];
    out->inner = split[1];
    out->extent = split[2];

    shape[dim] -= out->deleted;
    if (shape[dim] <= 0) {
        out->all = true;
        return err::ok;
    }
    while (shape_ndims > 2 && shape[shape_ndims - 1] == 1)
        --shape_ndims;
    out->ndims = shape_ndims;
    std::memcpy(out->dims, shape, 4 * static_cast<size_t>(shape_ndims));
    return err::ok;
}

namespace {

// Moves the kept slices of one plane down to its start; returns the elements kept.
int64_t compact_plane(uint8_t* base, int32_t size, const DeletionGeometry& g) {
    int64_t kept = 0;
    const size_t slice = static_cast<size_t>(g.inner) * size;
    for (int64_t o = 0; o < g.outer; ++o) {
        int32_t cursor = 0;
        for (int32_t t = 0; t < g.extent; ++t) {
            if (slice_deleted(g, t, &cursor)) continue;
            const int64_t from = (o * g.extent + t) * g.inner;
            if (from != kept) std::memmove(base + kept * size, base + from * size, slice);
            kept += g.inner;
        }
    }
    return kept;
}

// Deletes from the designated array in place: the kept elements move down, the header and the
// descriptor are rewritten in the normal form of the value's class, the block shrinks.
int delete_from_array(EngineContext* ctx, ReferenceData* r, const ArrayView& v,
                      const DeletionGeometry& g) {
    const int32_t size = v.element_size;
    auto* elements = static_cast<uint8_t*>(v.elements);
    int64_t numel = 0;
    int ndims = g.ndims;
    int32_t dims[kMaxIndexPositions];
    std::memcpy(dims, g.dims, 4 * static_cast<size_t>(ndims));
    if (!g.all) {
        numel = compact_plane(elements, size, g);
        if (v.complex) {
            uint8_t* imag = elements + static_cast<size_t>(v.numel) * size;
            compact_plane(imag, size, g);
            std::memmove(elements + numel * size, imag, static_cast<size_t>(numel) * size);
        }
    }
    if (numel == 0) {
        ndims = 2;
        dims[0] = dims[1] = 0;
    }
    const bool complex = v.complex && numel > 0;
    const int64_t bytes = numel * size * (complex ? 2 : 1);

    Designated d;
    designated_value(ctx, r, &d);
    auto* start = reinterpret_cast<uint8_t*>(d.data);
    int32_t kind = kind_bit(ValueKind::binary);
    int32_t extra = d.d.extra;
    int64_t units = 0;
    const bool plain =
        v.family == ArrayFamily::plain_double || (v.family == ArrayFamily::nd_double && ndims <= 2);
    if (plain) {
        std::memmove(start, elements, static_cast<size_t>(bytes));
        kind = complex ? kind_bit(ValueKind::complex) : 0;
        extra = numel > 0 ? dims[1] : 0;
        units = bytes / 8;
    } else {
        const int32_t header_units = array_header_units(ndims);
        std::memmove(start + 8 * header_units, elements, static_cast<size_t>(bytes));
        auto* h = reinterpret_cast<ArrayHeader*>(start);
        ArrayClass c = v.header->array_class;
        if (!complex && c == ArrayClass::double_complex) c = ArrayClass::double_real;
        if (!complex && c == ArrayClass::single_complex) c = ArrayClass::single_real;
        h->array_class = c;
        h->ndims = ndims;
        std::memcpy(array_dims(h), dims, 4 * static_cast<size_t>(ndims));
        if (ndims % 2 != 0) array_dims(h)[ndims] = 0;
        units = header_units + (bytes + 7) / 8;
        const int64_t pad = 8 * units - 8 * header_units - bytes;
        if (pad > 0) std::memset(start + 8 * header_units + bytes, 0, static_cast<size_t>(pad));
    }
    if (int e = resize_designated(ctx, r, static_cast<int32_t>(units), nullptr)) return e;
    retype_designated(ctx, r, kind, extra);
    return err::ok;
}

// Raises the errors that name the variable, returns the others. The message's number is the
// index out of range, or the count of indices that does not fit the dims.
int report(EngineContext* ctx, int e, int local, int32_t bad_index, int count) {
    switch (e) {
        case err::nonIntegerIndex:
        case err::indexOutOfRange:
        case err::wrongNumInd:
        case err::wrongVarType:
        case err::incompAsgnSize:
            return raise_error(ctx, e, local, 0,
                               e == err::indexOutOfRange ? bad_index
                               : e == err::wrongNumInd   ? count
                                                         : -1,
                               nullptr);
        default:
            return e;
    }
}

// Assignment to or deletion from the designated array (or undefined placeholder). *refused: the
// store failed for want of room with the variable as it was (an undefined placeholder aside,
// which becomes an empty double) and v and the index values still stacked.
int assign_to_array(EngineContext* ctx, ReferenceData* r, int count, uint32_t mask, int values,
                    bool undefined, bool* refused) {
    const int local = r->local;
    Designated d;
    designated_value(ctx, r, &d);
    ArrayView v;
    if (!undefined) {
        const int read = view_packed_array(reinterpret_cast<uint64_t*>(d.header), d.available, &v);
        if (read) return raise_error(ctx, read, local, 0, -1, nullptr);
    }
    static constexpr int32_t kEmpty[2] = {0, 0};
    const int ndims = undefined ? 2 : v.ndims;
    const int32_t* dims = undefined ? kEmpty : v.dims();

    DeletionGeometry g;
    int e = deletion_geometry(ctx, ndims, dims, count, mask, &g);
    if (e == err::ok && g.deletion) {
        if (!g.nothing) {
            if (undefined) {
                retype_designated(ctx, r, 0, 0);
            } else {
                e = delete_from_array(ctx, r, v, g);
            }
        } else if (undefined) {
            retype_designated(ctx, r, 0, 0);
        }
        if (e == err::ok) drop_below(ctx, 0, values + 1);
        return report(ctx, e, local, g.bad_index, count);
    }
    int32_t bad_index = g.bad_index;
    if (e == err::ok) {
        const bool is_char = !undefined && is_binary(d.d, BinaryTag::char_array);
        const bool is_logical = !undefined && is_binary(d.d, BinaryTag::logical_array);
        void* imag = undefined || !v.complex ? nullptr
                                             : static_cast<uint8_t*>(v.elements) +
                                                   static_cast<size_t>(v.numel) * v.element_size;
        bool grown = false;
        e = store_elements(ctx, undefined ? nullptr : v.elements, imag, ndims, dims,
                           undefined ? kDoubleElements : element_class_of(v), v.is_unsigned,
                           is_char, is_logical, count, mask, &grown, &bad_index);
        // A failed kernel leaves v and the index values stacked; so does a grown array that
        // found no block, the splice having changed nothing.
        *refused = err::is_area_error(e);
        if (e == err::ok && grown) {
            e = resize_in_block(ctx, r);
            drop_below(ctx, 0, e == err::ok ? values + 1 : 1);
            *refused = e == err::varOverflow;
        }
        if (e == err::ok) return err::ok;
    }
    // A failed assignment leaves an undefined placeholder an empty double.
    if (undefined) retype_designated(ctx, r, 0, 0);
    return report(ctx, e, local, bad_index, count);
}

// The 1-based index of a real double scalar at the depth when it is an integer from 1 to
// limit, else 0.
int64_t scalar_index(EngineContext* ctx, int depth, int64_t limit) {
    const ValueDescriptor& d = *value_descriptor(ctx, depth);
    if (d.kind != 0 || d.size != 1) return 0;
    double x = 0;
    std::memcpy(&x, value_data(ctx, depth), sizeof x);
    return whole_index(x, limit);
}

// The common store x(i) = v or x(i, j) = v of a real double scalar into a real double matrix,
// inside its bounds: written in place. False for anything else, which the general path takes
// with the same result.
bool store_scalar_element(EngineContext* ctx, int count, uint32_t mask) {
    if (mask != 0 || count < 1 || count > 2) return false;
    const ValueDescriptor& v = *value_descriptor(ctx, count + 1);
    if (v.kind != 0 || v.size != 1) return false;
    Designated d;
    if (!designated_value(ctx, stacked_reference(ctx, count), &d) || d.d.kind != 0) return false;
    double index[2];
    for (int k = 0; k < count; ++k) {
        const ValueDescriptor& x = *value_descriptor(ctx, count - 1 - k);
        if (x.kind != 0 || x.size != 1) return false;
        std::memcpy(&index[k], value_data(ctx, count - 1 - k), sizeof(double));
    }
    const int64_t position = real_element_offset(d.d.size, d.d.extra, count, index);
    if (position < 0) return false;
    std::memcpy(d.data + position, value_data(ctx, count + 1), sizeof(double));
    drop_below(ctx, 0, count + 2);
    return true;
}

// x(k) = v with v a real double scalar, x a real double row vector (a scalar counts as one) or
// column vector and k past its end: the vector grows at its end in its own block, zeros filling
// any gap, which moves no element when the heap has room behind the block (as it mostly has,
// see splice_block). False for anything else, or when the block cannot grow, which the general
// path then takes (and reports) with the same result.
bool append_scalar_element(EngineContext* ctx, int count, uint32_t mask) {
    if (mask != 0 || count != 1) return false;
    const ValueDescriptor& v = *value_descriptor(ctx, count + 1);
    if (v.kind != 0 || v.size != 1) return false;
    ReferenceData* r = stacked_reference(ctx, count);
    Designated d;
    if (!designated_value(ctx, r, &d) || d.d.kind != 0 || d.d.size < 1) return false;
    const bool row = d.d.extra == d.d.size;
    if (!row && d.d.extra != 1) return false;
    const int64_t k = scalar_index(ctx, 0, int64_t{INT32_MAX} - 2 * kVariableHeaderUnits);
    if (k <= d.d.size) return false;
    ReferenceData held = *r;
    if (resize_designated(ctx, &held, static_cast<int32_t>(k), nullptr) != err::ok) return false;
    retype_designated(ctx, &held, 0, row ? static_cast<int32_t>(k) : 1);
    if (!designated_value(ctx, &held, &d)) return false;
    std::memcpy(d.data + (k - 1), value_data(ctx, count + 1), sizeof(double));
    drop_below(ctx, 0, count + 2);
    return true;
}

// Puts the Reference back beneath the index values, where the instruction had it, after a store
// refused for want of room, so that the store runs again once the block was re-split. False when
// there is no room for it either: the refusal then stands.
bool restack_reference(EngineContext* ctx, const ReferenceData& r, int values) {
    if (!descriptor_room(ctx, kDescriptorWords) || !data_fits(ctx, kReferenceUnits)) return false;
    uint64_t* data = place_value(ctx, kind_bit(ValueKind::reference), kReferenceUnits, 0);
    std::memcpy(data, &r, sizeof r);
    roll_values(ctx, values + 1, values);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Opcode 117.

int indexed_assign_through_ref(EngineContext* ctx, int count, uint32_t mask) {
    note_part_store_refused(false);
    if (store_scalar_element(ctx, count, mask)) return err::ok;
    if (append_scalar_element(ctx, count, mask)) return err::ok;
    if (count > kMaxIndexPositions) return err::badDim;
    const int values = count_values(count, mask);
    ReferenceData* r = stacked_reference(ctx, values);
    if (r == nullptr) return err::illegal;
    const int local = r->local;
    int converted = 0;
    if (int e = check_indices(ctx, count, mask, &converted, true))
        return report(ctx, e, local, -1, count);
    r = stacked_reference(ctx, values);
    Designated d;
    if (!designated_value(ctx, r, &d)) return err::illegal;
    const ValueDescriptor v = *value_descriptor(ctx, values + 1);

    const ReferenceData stacked = *r;
    // A placeholder without data takes the class of what is assigned to it.
    bool undefined = false;
    if (r->created && d.d.size == 0 &&
        ((is_list_value(d.d) && d.d.extra == list_kind_word(ListKind::list)) ||
         is_empty_double(d.d)) &&
        !is_list_value(v)) {
        undefined = true;
        r->created = 0;
    }
    // An object of an extension type is no array: refused before anything moves, so that the
    // interpreter's fallback finds the stack as the instruction had it.
    if (is_binary(d.d) && d.d.extra >= kFirstTypeTag) return err::wrongType46;
    const bool array_target = undefined || !is_list_value(d.d);
    if (!array_target &&
        (is_object_kind(d.d.extra) || d.d.extra == list_kind_word(ListKind::value_sequence)))
        return err::wrongType46;
    // The kernels want v directly beneath the index values: the Reference leaves the stack and
    // a copy of it follows the block from here on.
    ReferenceData held = *r;
    drop_below(ctx, values, 1);
    if (!array_target) return assign_to_list(ctx, &held, count, mask, values);
    bool refused = false;
    const int e = assign_to_array(ctx, &held, count, mask, values, undefined, &refused);
    if (e != err::ok && refused) note_part_store_refused(restack_reference(ctx, stacked, values));
    return e;
}

}  // namespace mervato
