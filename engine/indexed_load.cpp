// Reading parts of values: the selection kernel for arrays, a(i, j, ...) of a value and through
// a Reference, and the list selection behind them. A Reference is read in place: only the
// selected elements are copied out of the variable's block, never the whole variable.
#include <cstring>

#include "engine/call_paths.h"
#include "engine/engine.h"
#include "engine/services.h"
#include "engine/index_reads.h"
#include "engine/reference_access.h"

namespace mervato {

namespace {

// Callers let the counts 1 and -1 pass before they ask, so what arrives here is 2 or more, which
// is too many, or a count such as 0, which is too few.
int argout_error(int nargout) {
    return nargout >= 2 ? err::tooManyArgout : err::tooFewArgout;
}

// rows and cols are written when the answer is true; otherwise they keep what the caller put
// there, so callers initialise them.
bool is_two_dim(int ndims, const int32_t* dims, int32_t* rows, int32_t* cols) {
    if (ndims != 2) return false;
    *rows = dims[0];
    *cols = dims[1];
    return true;
}

// Puts a copy of the value (d, data) in the place of the value beneath the top depth values.
int replace_below(EngineContext* ctx, int depth, const ValueDescriptor& d, const void* data) {
    // Both kinds of room are asked before anything is placed, so a refusal leaves the stack as it
    // was. index_through_ref relies on this when it puts a Reference back.
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (!data_fits(ctx, d.size)) return err::dataOverflow;
    uint64_t* to = place_value(ctx, d.kind, d.size, d.extra);
    if (d.size > 0) std::memcpy(to, data, 8 * static_cast<size_t>(d.size));
    // With depth 2 the stack goes from old, i, j, copy to old, copy, i, j. The old value then lies
    // beneath depth + 1 values, which is where the drop takes it out.
    roll_values(ctx, depth + 1, depth);
    drop_below(ctx, depth + 1, 1);
    return err::ok;
}

// Replaces the Reference at the depth by a copy of the value it designates.
int deref_below(EngineContext* ctx, int depth) {
    const ReferenceData* r = stacked_reference(ctx, depth);
    Designated v;
    if (r == nullptr || !designated_value(ctx, r, &v)) return err::illegal;
    return replace_below(ctx, depth, v.d, v.data);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Packed arrays.

int view_packed_array(const uint64_t* packed, int32_t available, ArrayView* out) {
    *out = ArrayView{};
    // The header's size is read after available is known to cover the header, and it is compared
    // with what remains, so a record cut short is refused before its data is looked at.
    const auto* h = reinterpret_cast<const PackedValueHeader*>(packed);
    if (available < kPackedHeaderUnits || h->size < 0 || h->size > available - kPackedHeaderUnits)
        return err::init;
    const ValueDescriptor d{h->kind, h->size, h->extra};
    // The const is taken off because the view also serves stores and deletions, which write
    // through its elements into the variable's block.
    auto* data = const_cast<uint64_t*>(packed + kPackedHeaderUnits);
    if (is_plain_double(d)) {
        const int32_t numel = matrix_numel(d);
        // extra is the number of columns and must divide the element count: 6 elements with extra
        // 3 make a 2 by 3 matrix, with extra 4 the record is refused. A complex matrix holds two
        // planes of equal length, so its size must be even.
        if (d.extra < 0 || (d.extra == 0 && numel != 0) || (d.extra > 0 && numel % d.extra != 0) ||
            (is_complex(d) && d.size % 2 != 0))
            return err::init;
        // A plain matrix has no array header. Its two dims are kept in the view itself and its
        // elements start right at the data.
        out->family = ArrayFamily::plain_double;
        out->ndims = 2;
        out->plain_dims[0] = matrix_rows(d);
        out->plain_dims[1] = matrix_cols(d);
        out->numel = numel;
        out->element_size = 8;
        out->complex = is_complex(d);
        out->elements = data;
        return err::ok;
    }
    // wrongVarType means that the value is no array, err::init that the record does not hold
    // together. index_through_ref depends on the difference: after wrongVarType it goes on to
    // lists and function values, any other failure is raised as an error.
    if (!has_array_header(d)) return err::wrongVarType;
    auto* header = reinterpret_cast<ArrayHeader*>(data);
    // Dims are int32, two to a unit, so more than 2 * size of them cannot fit. ndims is bounded
    // this way before the header's length is computed from it.
    if (header->ndims < 0 || header->ndims > 2 * d.size ||
        array_header_units(header->ndims) > d.size)
        return err::init;
    // Double and single classes need the numeric tag, while an integer class is taken under
    // whichever tag has an array header. A caller that must tell char and logical arrays from
    // integers looks at extra.
    if (d.extra == tag_word(BinaryTag::numeric_array) && is_double_class(header->array_class)) {
        out->family = ArrayFamily::nd_double;
    } else if (d.extra == tag_word(BinaryTag::numeric_array) &&
               is_single_class(header->array_class)) {
        out->family = ArrayFamily::single;
    } else if (is_integer_class(header->array_class)) {
        out->family = ArrayFamily::integer;
        out->is_unsigned = is_unsigned_class(header->array_class);
    } else {
        return err::wrongVarType;
    }
    const int64_t numel = array_numel(header);
    out->element_size = class_element_size(header->array_class);
    out->complex = is_complex_class(header->array_class);
    // Bytes left behind the array header. The element count is held to INT32_MAX first, so the
    // product with element size and planes stays well within 64 bits. A complex single array of 3
    // elements needs 3 * 4 * 2 = 24 bytes.
    const int64_t room = 8 * int64_t{d.size - array_header_units(header->ndims)};
    if (numel > INT32_MAX || numel * out->element_size * (out->complex ? 2 : 1) > room)
        return err::init;
    out->header = header;
    out->ndims = header->ndims;
    out->numel = static_cast<int32_t>(numel);
    out->elements = array_elements(header);
    return err::ok;
}

namespace {

// Outputs passed as null are skipped. dims receives ndims entries without a limit being asked, so
// the caller's array must have room for as many as the record holds.
int read_packed(const uint64_t* packed, int32_t available, ArrayView* v, int32_t* ndims,
                int32_t* dims, int32_t* numel) {
    if (int e = view_packed_array(packed, available, v)) return e;
    if (ndims) *ndims = v->ndims;
    if (dims) std::memcpy(dims, v->dims(), 4 * static_cast<size_t>(v->ndims));
    if (numel) *numel = v->numel;
    return err::ok;
}

// The imaginary plane follows the real one with no padding between: for 3 complex singles it
// starts 12 bytes after the elements.
void* imaginary_plane(const ArrayView& v) {
    if (!v.complex) return nullptr;
    return static_cast<uint8_t*>(v.elements) + static_cast<size_t>(v.numel) * v.element_size;
}

}  // namespace

// The pointers returned lead into the record itself, nothing is copied, so they hold as long as
// the record stays where it is. ndims, dims and numel are filled before the class is checked and
// may be set although wrongVarType is returned.
int record_double_array(const uint64_t* packed, int32_t available, int32_t* ndims, int32_t* dims,
                        int32_t* numel, double** re, double** im) {
    ArrayView v;
    if (int e = read_packed(packed, available, &v, ndims, dims, numel)) return e;
    if (v.family != ArrayFamily::plain_double && v.family != ArrayFamily::nd_double)
        return err::wrongVarType;
    if (re) *re = static_cast<double*>(v.elements);
    if (im) *im = static_cast<double*>(imaginary_plane(v));
    return err::ok;
}

int record_single_array(const uint64_t* packed, int32_t available, int32_t* ndims, int32_t* dims,
                        int32_t* numel, float** re, float** im) {
    ArrayView v;
    if (int e = read_packed(packed, available, &v, ndims, dims, numel)) return e;
    if (v.family != ArrayFamily::single) return err::wrongVarType;
    if (re) *re = static_cast<float*>(v.elements);
    if (im) *im = static_cast<float*>(imaginary_plane(v));
    return err::ok;
}

// The integer family includes arrays whose tag is not the numeric one, and the outputs do not show
// the tag. A caller to whom it matters reads it from the record.
int record_int_array(const uint64_t* packed, int32_t available, int32_t* ndims, int32_t* dims,
                     int32_t* numel, int32_t* element_size, uint8_t* is_unsigned, void** data) {
    ArrayView v;
    if (int e = read_packed(packed, available, &v, ndims, dims, numel)) return e;
    if (v.family != ArrayFamily::integer) return err::wrongVarType;
    if (element_size) *element_size = v.element_size;
    if (is_unsigned) *is_unsigned = v.is_unsigned ? 1 : 0;
    if (data) *data = v.elements;
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// The selection kernel.

int extract_elements(EngineContext* ctx, const void* data, const void* imag, int ndims,
                     const int32_t* dims, int32_t tag, int element_class, bool is_unsigned,
                     int count, uint32_t mask) {
    // The shape below and the index analysis have a fixed number of positions, so the count is
    // checked before either is used.
    if (count > kMaxIndexPositions) return err::badDim;
    IndexAnalysis a;
    // No value's dims are passed and both flags are false: this is neither a deletion nor a store,
    // so nothing is asked about growth.
    if (int e = analyze_indices(ctx, ndims, dims, 0, nullptr, count, mask, false, false, &a))
        return e;

    // The result's shape.
    int32_t shape[kMaxIndexPositions];
    int shape_ndims = 2;
    int32_t rows = 0, cols = 0;
    const bool two_dim = is_two_dim(ndims, dims, &rows, &cols);
    const bool scalar = two_dim && rows == 1 && cols == 1;
    const int32_t k = static_cast<int32_t>(a.total);
    // One position with an index list. A colon or a logical mask has no list and takes the next
    // branch.
    if (a.positions == 1 && a.lists[0] != nullptr) {
        // The index's shape, except that a vector source keeps its orientation.
        const ArrayHeader* index = value_array_header(ctx, 0);
        if (index == nullptr || index->ndims > kMaxIndexPositions) return err::badDim;
        shape_ndims = index->ndims;
        std::memcpy(shape, array_dims(index), 4 * static_cast<size_t>(shape_ndims));
        const bool index_row = shape_ndims == 2 && shape[0] == 1;
        const bool index_column = shape_ndims == 2 && shape[1] == 1;
        // A 5 by 1 source with a 1 by 3 index gives 3 by 1, and a 1 by 5 source with a 3 by 1
        // index gives 1 by 3. A scalar source is left out, so its result has the index's shape, as
        // has that of a matrix.
        if (two_dim && !scalar && cols == 1 && index_row) {
            shape[0] = k;
            shape[1] = 1;
        } else if (two_dim && !scalar && rows == 1 && index_column) {
            shape[0] = 1;
            shape[1] = k;
        }
    } else if (a.positions == 1) {
        // A mask on a row gives a row: two set elements of a 1 by 4 source make 1 by 2. A lone
        // colon has no mask and gives a column even from a row, here 4 by 1.
        const bool row_source = a.masks[0] != nullptr && two_dim && rows == 1;
        shape[0] = row_source ? 1 : k;
        shape[1] = row_source ? k : 1;
    } else {
        shape_ndims = a.ndims;
        std::memcpy(shape, a.dims, 4 * static_cast<size_t>(shape_ndims));
    }
    SelectionWalk walk(a, ndims, dims);

    // The result, of the source's class.
    void* out = nullptr;
    void* out_imag = nullptr;
    // The result gets an imaginary plane exactly when the source has one, which is why the copy
    // below may read from_imag whenever to_imag is set.
    if (element_class == kDoubleElements) {
        double *re = nullptr, *im = nullptr;
        if (int e = push_nd_double(ctx, shape_ndims, shape, &re, imag ? &im : nullptr)) return e;
        out = re;
        out_imag = im;
    } else if (element_class == kSingleElements) {
        float *re = nullptr, *im = nullptr;
        if (int e = push_nd_single(ctx, shape_ndims, shape, &re, imag ? &im : nullptr)) return e;
        out = re;
        out_imag = im;
    } else {
        // The block needs no clearing, since the walk below writes the selected elements into it.
        if (int e = push_unfilled_int_array(ctx, shape_ndims, shape, element_class, is_unsigned,
                                            &out))
            return e;
        value_descriptor(ctx, 0)->extra = tag;  // char and logical arrays stay what they are
    }

    const int32_t size = element_bytes(element_class);
    const auto* from = static_cast<const uint8_t*>(data);
    const auto* from_imag = static_cast<const uint8_t*>(imag);
    auto* to = static_cast<uint8_t*>(out);
    auto* to_imag = static_cast<uint8_t*>(out_imag);
    // A break stops the selection; the incomplete result goes.
    WorkPoll poll(ctx);
    // j counts elements of the result and at those of the source, the other way round from a
    // store. A run of 3 doubles with j = 0 and at = 1 copies 24 bytes from byte 8 of the source to
    // the result's start.
    if (walk_in_runs(walk, a.total, &poll, [&](int64_t j, int64_t at, int64_t n) {
            const size_t bytes = static_cast<size_t>(n * size);
            std::memcpy(to + j * size, from + at * size, bytes);
            if (to_imag) std::memcpy(to_imag + j * size, from_imag + at * size, bytes);
        })) {
        // Just the unfinished result is dropped; the index values stay on the stack, as they do
        // when the analysis fails.
        drop_below(ctx, 0, 1);
        return err::halted;
    }
    // The index values lay beneath the result while it was being filled and leave now. What they
    // index is the caller's to drop.
    return drop_below_polled(ctx, 1, a.values);
}

// ---------------------------------------------------------------------------------------------
// Indexing a value.

namespace {

// extract_elements over an array view whose index values are on top.
int extract_from_view(EngineContext* ctx, const ArrayView& v, int32_t tag, int count,
                      uint32_t mask) {
    // Integer classes are passed as their element size in bytes, floating ones as negative codes,
    // so the two cannot be confused.
    const int element_class = v.family == ArrayFamily::integer  ? v.element_size
                              : v.family == ArrayFamily::single ? kSingleElements
                                                                : kDoubleElements;
    return extract_elements(ctx, v.elements, imaginary_plane(v), v.ndims, v.dims(), tag,
                            element_class, v.is_unsigned, count, mask);
}

}  // namespace

// Expects the value beneath its index values. A colon is a bit in mask and has no stacked value,
// so a(:, 3) comes with count 2, mask 1 and one index value. On success the result stands in the
// place of the value and its indices.
int index_value(EngineContext* ctx, int count, uint32_t mask, bool allow_call, int32_t library,
                int nargout) {
    if (count > kMaxIndexPositions) return err::badDim;
    int values = 0;
    if (int e = check_indices(ctx, count, mask, &values, true)) return e;
    const ValueDescriptor d = *value_descriptor(ctx, values);
    const ArrayView v = view_array(ctx, values);
    if (v.family != ArrayFamily::none) {
        if (int e = extract_from_view(ctx, v, d.extra, count, mask)) return e;
        // extract_from_view has dropped the index values, so the indexed array lies directly
        // beneath the result.
        return drop_below_polled(ctx, 1, 1);
    }

    // Bits of mask from count upward are ignored. A colon cannot be an argument, so a function
    // value is called when none is given, and then values equals count.
    const bool no_colon = (mask & ((1u << count) - 1u)) == 0;
    if (allow_call && no_colon && is_function_value(d))
        return feval(ctx, 0, library, values + 1, nargout);
    if (nargout != 1 && nargout != -1) return argout_error(nargout);
    if (!is_list_value(d) || d.extra < 0 || d.extra > list_kind_word(ListKind::struct_array))
        return err::wrongType46;

    // Lists are indexed through the array of their elements' offsets.
    const bool plain = d.extra == list_kind_word(ListKind::list) ||
                       d.extra == list_kind_word(ListKind::cell_array);
    // Decided while the index is still stacked, because the selection below uses it up. A lone
    // colon, a logical index or an index of at most one element makes a selection from a cell lose
    // its cell dims.
    bool drop_dims = false;
    if (plain && count == 1) {
        const ArrayHeader* index = values == 1 ? value_array_header(ctx, 0) : nullptr;
        drop_dims =
            values == 0 ||
            (index && (value_descriptor(ctx, 0)->extra == tag_word(BinaryTag::logical_array) ||
                       array_numel(index) <= 1));
    }
    // The offsets array is pushed on top and rolled beneath the indices: list, i, offsets becomes
    // list, offsets, i. It can then be indexed like any array, and the offsets picked name the
    // elements to gather.
    if (int e = list_element_offsets(ctx, values, false)) return e;
    roll_values(ctx, values + 1, values);
    const ArrayView offsets = view_array(ctx, values);
    if (int e = extract_from_view(ctx, offsets, tag_word(BinaryTag::numeric_array), count, mask)) {
        // A failed selection has its indices still on top, so the offsets are taken out from
        // beneath them.
        drop_below(ctx, values, 1);
        return e;
    }
    // The stack is now list, offsets, picked offsets, hence the list at depth 2 and the picked
    // ones at depth 0. On failure the two arrays go and the list stays, its index values having
    // been used up already.
    if (int e = build_list_value(ctx, 2, 0, -1)) {
        drop_below(ctx, 0, 2);
        return e;
    }
    if (drop_dims && value_descriptor(ctx, 0)->extra == list_kind_word(ListKind::cell_array))
        set_cell_dims(ctx, 0, nullptr);
    // The picked offsets, the offsets array and the list itself lie beneath the result.
    drop_below(ctx, 1, 3);
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Lists and Reference reads.

int select_list_elements(EngineContext* ctx, const uint64_t* first, int32_t element_count,
                         bool colon, const ListLayout* designated) {
    // Elements are packed one after another with lengths of their own, so an element's place is
    // known only by stepping over those before it. Without a colon the index is the top value and
    // must hold int32 numbers; a mask would be misread as positions, so its tag is refused.
    const int32_t* index = nullptr;
    int32_t n = element_count;
    if (!colon) {
        const ArrayHeader* h = value_array_header(ctx, 0);
        if (h == nullptr || value_descriptor(ctx, 0)->extra != tag_word(BinaryTag::numeric_array) ||
            h->array_class != ArrayClass::int32)
            return err::illegal;
        index = reinterpret_cast<const int32_t*>(array_elements(h));
        n = static_cast<int32_t>(array_numel(h));
    }
    // Elements are found with a cursor that only restarts when an index goes back; one
    // element of a designated list is found from the list cursor.
    int32_t cursor = 0;
    const uint64_t* at = first;
    // An index out of range is left alone here; the measuring loop below refuses it.
    if (designated != nullptr && n == 1) {
        const int32_t k = colon ? 0 : index[0] - 1;
        if (k >= 0 && k < element_count) {
            at = block_list_element_at(ctx, *designated, designated->first_index + k);
            cursor = k;
        }
    }
    // For the indices 2, 5, 3 the cursor steps forward to 1 and 4, then starts over from the first
    // element to reach 2. Indices in rising order cost a single pass.
    auto locate = [&](int32_t k) {
        if (k < cursor) {
            cursor = 0;
            at = first;
        }
        for (; cursor < k; ++cursor)
            at += element_units(at);
        return at;
    };
    // The first pass checks the indices and adds up the units before anything is pushed, so an
    // error leaves the stack as it was. The sum is 64 bits wide because repeated indices can
    // exceed int32; data_fits must accept it before it is narrowed.
    int64_t units = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t k = colon ? j : index[j] - 1;
        if (k < 0 || k >= element_count) return err::indexOutOfRange;
        units += element_units(locate(k));
    }
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (!data_fits(ctx, units)) return err::dataOverflow;
    uint64_t* out = place_value(ctx, kind_bit(ValueKind::list), static_cast<int32_t>(units),
                                list_kind_word(ListKind::list));
    // The second pass needs no range check. An index that occurs twice copies its element twice.
    for (int32_t j = 0; j < n; ++j) {
        const uint64_t* e = locate(colon ? j : index[j] - 1);
        const int32_t u = element_units(e);
        std::memcpy(out, e, 8 * static_cast<size_t>(u));
        out += u;
    }
    // index points into this value, so it is dropped after the last element has been copied.
    if (!colon) drop_below(ctx, 1, 1);
    return err::ok;
}

namespace {

// q(k) of a designated struct array with one index k inside it, as index_value builds it (a
// structure of the k-th structure's fields, names and all) but copied out of the block
// directly, the structure found from the list cursor; the index is dropped. False, having
// changed nothing, for any other index; true with *status otherwise.
bool push_designated_structure(EngineContext* ctx, const ReferenceData* r, int* status) {
    const ArrayHeader* h = value_array_header(ctx, 0);
    if (h == nullptr || value_descriptor(ctx, 0)->extra != tag_word(BinaryTag::numeric_array) ||
        h->array_class != ArrayClass::int32 || array_numel(h) != 1)
        return false;
    // Widened before the subtraction, so that the smallest int32 does not overflow.
    const int64_t k = int64_t{reinterpret_cast<const int32_t*>(array_elements(h))[0]} - 1;
    ListLayout layout;
    if (read_block_list_layout(ctx, r->block, r->offset, &layout) != err::ok ||
        layout.entry_count < 1)
        return false;
    // The last entry is the number of fields, those before it are the dims: entries 2, 3, 4 mean 6
    // structures of 4 fields. A dim of zero or less makes numel 0, and then no k is accepted.
    const int32_t fields = layout.entries[layout.entry_count - 1];
    int64_t numel = 1;
    for (int32_t p = 0; p + 1 < layout.entry_count; ++p)
        numel *= layout.entries[p] > 0 ? layout.entries[p] : 0;
    // Structure k takes the fields elements from k * fields on, counted from first_index. With k =
    // 1 and 4 fields the list must hold at least 8 elements there.
    if (fields <= 0 || k < 0 || k >= numel ||
        (k + 1) * fields > int64_t{layout.count} - layout.first_index)
        return false;
    const uint64_t* group = block_list_element_at(
        ctx, layout, layout.first_index + static_cast<int32_t>(k * fields));
    const int64_t units = group_units(group, fields);
    // Want of room counts as an answer: true with an error in status keeps the caller from trying
    // the general path. Nothing has been pushed and the index is still stacked.
    if (!descriptor_room(ctx, kDescriptorWords)) {
        *status = err::stackOverflow;
        return true;
    }
    if (!data_fits(ctx, units)) {
        *status = err::dataOverflow;
        return true;
    }
    uint64_t* out = place_value(ctx, kind_bit(ValueKind::list), static_cast<int32_t>(units),
                                list_kind_word(ListKind::structure));
    std::memcpy(out, group, 8 * static_cast<size_t>(units));
    *status = err::ok;
    return true;
}

// A list or cell with one numeric index or a colon: the elements are copied out of the block
// directly; an index with more than one row shapes a cell.
int select_designated_elements(EngineContext* ctx, const ReferenceData* r, int values) {
    ListLayout layout;
    if (int e = read_block_list_layout(ctx, r->block, r->offset, &layout)) return e;
    int32_t shape[kMaxListDims];
    int shape_ndims = 0;
    // The shape is copied out now because select_list_elements drops the index. A 3 by 1 index
    // shapes a 3 by 1 cell, while a 1 by 3 index or a colon gives a plain list.
    if (values == 1) {
        const ArrayHeader* h = value_array_header(ctx, 0);
        if (h && h->ndims <= kMaxListDims && h->ndims >= 1 && array_dims(h)[0] > 1) {
            shape_ndims = h->ndims;
            std::memcpy(shape, array_dims(h), 4 * static_cast<size_t>(shape_ndims));
        }
    }
    if (int e = select_list_elements(ctx, layout.first, layout.count - layout.first_index,
                                     values == 0, &layout))
        return e;
    if (shape_ndims > 0) return set_cell_dims(ctx, shape_ndims, shape);
    return err::ok;
}

}  // namespace

namespace {
// Kept for each thread, so that one thread's read does not change the answer another one is about
// to ask for.
thread_local bool t_index_read_refused = false;
}  // namespace

bool index_read_may_run_again() {
    return t_index_read_refused;
}

void forget_index_read_refusal() {
    t_index_read_refused = false;
}

int index_through_ref(EngineContext* ctx, int32_t library, int count, uint32_t mask, int nargout) {
    // Cleared ahead of the first return, so a refusal of an earlier read cannot be taken for one
    // of this read.
    t_index_read_refused = false;
    if (count > kMaxIndexPositions) return err::badDim;
    int values = 0;
    // The indices of an object or a function handle are left as they are: only those of a
    // value that is indexed are converted.
    if (int e = check_indices(ctx, count, mask, &values, true)) {
        // Errors of room can go away after a re-split; for other errors the answer stays false.
        t_index_read_refused = err::is_area_error(e);
        return e;
    }
    const bool no_colon = (mask & ((1u << count) - 1u)) == 0;
    const ValueDescriptor top = *value_descriptor(ctx, values);

    // This is a handle stacked as a value. One held in a variable arrives as a Reference and is
    // called further down. An unknown function is reported as undefField with the handle's symbol.
    if (is_binary(top, BinaryTag::function_handle) && no_colon) {
        char name[kMaxFunctionName + 1];
        SymbolId id = 0;
        if (int e = function_handle_name(ctx, values, name, &id)) return e;
        const int e = call_function_by_name(ctx, name, library, values + 1, 1, false, false, true);
        if (e == err::undefFun) return raise_error(ctx, err::undefField, -1, id, -1, nullptr);
        return e;
    }
    ReferenceData* r = stacked_reference(ctx, values);
    if (r == nullptr) return index_value(ctx, count, mask, true, library, nargout);

    Designated target;
    if (!designated_value(ctx, r, &target)) return err::illegal;
    const int32_t local = r->local;
    ArrayView v;
    const int read =
        view_packed_array(reinterpret_cast<uint64_t*>(target.header), target.available, &v);
    // The selection reads straight from the variable's block, and the target's tag goes along so
    // that char and logical arrays keep it.
    if (read == err::ok) {
        if (int e = extract_from_view(ctx, v, target.d.extra, count, mask)) {
            t_index_read_refused = err::is_area_error(e);
            return e;
        }
    } else if (read != err::wrongVarType) {
        return raise_error(ctx, read, local, 0, -1, nullptr);
    } else {
        const ValueDescriptor& d = target.d;
        const bool listlike =
            is_list_value(d) && d.extra >= 0 && d.extra <= list_kind_word(ListKind::struct_array);
        if (!listlike) {
            if (!is_function_value(d) || !no_colon)
                return raise_error(ctx, err::wrongVarType, local, 0, -1, nullptr);
            // The call's room is asked while the Reference is still stacked: once its value has
            // taken its place, a refused call could not run again as it was.
            if (!heap_room_for_value_entry(ctx, d, target.data, values)) {
                detail::t_value_call_refused = true;
                return err::varOverflow;
            }
            // A call refused for room changed nothing beneath the callee's value: with the
            // Reference back in its place, the call runs again as it was once the block was
            // re-split.
            const ValueDescriptor reference = *value_descriptor(ctx, values);
            // r points into the stack slot that deref_below replaces, so the Reference is copied
            // out first.
            const ReferenceData kept = *r;
            // replace_below copies whole 8-byte units from kept, so the struct must fill them
            // exactly.
            static_assert(sizeof kept == 8 * kReferenceUnits);
            if (int e = deref_below(ctx, values)) return e;
            const int e = index_value(ctx, count, mask, true, library, nargout);
            // The refusal stands as repeatable only when the Reference is back beneath the
            // arguments. If there is no room for it, the flag is cleared and the error is final.
            if (detail::t_value_call_refused)
                detail::t_value_call_refused = reference.size == kReferenceUnits &&
                                               replace_below(ctx, values, reference, &kept) == 0;
            return e;
        }
        // A mask has to go through index_value, since select_list_elements takes int32 positions.
        const bool logical_index =
            values == 1 && is_binary(*value_descriptor(ctx, 0), BinaryTag::logical_array);
        int status = err::ok;
        // values == 1 rules out a colon. Other output counts are kept out too, so that they reach
        // index_value below, which reports them.
        if (count == 1 && values == 1 && !logical_index && (nargout == 1 || nargout == -1) &&
            d.extra == list_kind_word(ListKind::struct_array) &&
            push_designated_structure(ctx, r, &status)) {
            if (status != err::ok) return status;
            // Takes the index from between the Reference and the structure, leaving the stack as
            // the common end of this function expects it.
            drop_below(ctx, 1, 1);
        } else if (count > 1 || logical_index || d.extra == list_kind_word(ListKind::structure) ||
                   d.extra == list_kind_word(ListKind::struct_array)) {
            // index_value drops the indexed value itself, so its answer is returned directly; the
            // common end would drop one value too many.
            if (int e = deref_below(ctx, values)) return e;
            return index_value(ctx, count, mask, true, library, nargout);
        } else if (int e = select_designated_elements(ctx, r, values)) {
            return e;
        }
    }
    // The result lies on the Reference.
    if (nargout == 0) {
        // With no output wanted the selection has still been carried out, so a bad index is
        // reported; the result and the Reference then go together.
        drop_below(ctx, 0, 2);
        return err::ok;
    }
    if (nargout != 1 && nargout != -1) return argout_error(nargout);
    return drop_below_polled(ctx, 1, 1);
}

}  // namespace mervato
