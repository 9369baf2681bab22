// The callback table of old-interface extension functions and the call that wraps them. Every
// callback answers 1 or 0 with the engine's error number in the table's status. Pushes consume
// the scratch area from its start and alloc_scratch hands out blocks from its end, so a push
// that reaches a block handed out fails instead of overwriting it.
#include <cstring>

#include "host/host_internal.h"

namespace mervato {

namespace {

// The record in front of a packed call made by fill_deferred_call.
constexpr int32_t kDeferredHeaderBytes = static_cast<int32_t>(sizeof(DeferredCallRecord));
// Raised by call_extension_function when a function answers 2 again after it was already given its
// extra input line.
constexpr char kStatusCodeIdentifier[] = "VRK:ext";
constexpr char kStatusCodeMessage[] = "Extension status code error";
// Dimensions a caller's buffer receives at most.
constexpr int kMaxArrayDims = 16;
// Fields of a structure that set_options updates at most.
constexpr int32_t kMaxOptionFields = 128;

// Answers 0 so that a callback can record the error and leave in one statement. The number stays
// in status until another failure replaces it or get_string_arg clears it, and
// call_extension_function returns it if the extension function itself answers 0.
int fail(ExtensionCallbacks* cb, int error) {
    cb->status = error;
    return 0;
}

// Depth of argument i, or -1 outside 1..nargin.
int arg_depth(const ExtensionCallbacks* cb, int i) {
    // Depth 0 is the top of the stack, and pushed results lie above the arguments. With nargin 3
    // and nothing pushed, argument 1 has depth 2 and argument 3 depth 0; after one push argument 3
    // has depth 1. This is why pushed must match the stack exactly.
    if (i < 1 || i > cb->nargin) return -1;
    return cb->nargin + cb->pushed - i;
}

// The macro declares depth in the calling function and may return from it, so it has to stand as a
// statement of its own and not as the body of an if.
#define MV_ARG_DEPTH(cb, i, depth)                             \
    const int depth = arg_depth(cb, i);                        \
    if (depth < 0) return fail(cb, err::tooFewArgin)
// While a string is open it must remain the top value, because end_string_from_bytes takes no
// depth. Callbacks that push or combine values therefore refuse until end_string_result has run.
#define MV_NOT_PENDING(cb) \
    if ((cb)->pending != -1) return fail(cb, err::illegal)

// Bookkeeping after a push that answered e: the value must end before the first block handed
// out; the scratch area then starts after it. A refused value is popped again.
int pushed_one(ExtensionCallbacks* cb, int e) {
    // A push that failed is treated as having left nothing on the stack, so there is nothing to
    // pop or count.
    if (e != 0) return fail(cb, e);
    int32_t free_bytes = 0;
    void* low = nullptr;
    get_free_space(cb->context, &free_bytes, &low);
    char* end = static_cast<char*>(low);
    // Blocks handed out begin at limit. With the scratch area at 1000 and 496 bytes long, a block
    // of 104 bytes moves limit to 1392. A push that ends at 1400 is popped again, while one that
    // ends at 1200 leaves 192 bytes starting there.
    char* limit = cb->scratch_start + cb->scratch_bytes;
    if (end > limit) {
        drop_below(cb->context, 0, 1);
        return fail(cb, err::dataOverflow);
    }
    // A value may also end below scratch_start, for instance after a size query in push_array has
    // moved the start up to limit. The start then stays where it is, so the area does not grow
    // back over space already set aside.
    if (end > cb->scratch_start) {
        cb->scratch_bytes = static_cast<int32_t>(limit - end);
        cb->scratch_start = end;
    }
    // Counted last, once the value is certain to stay; a refused value must not shift the argument
    // depths.
    ++cb->pushed;
    return 1;
}

int get_matrix_arg(ExtensionCallbacks* cb, int i, int32_t* rows, int32_t* cols, double** re,
                   double** im) {
    MV_ARG_DEPTH(cb, i, depth);
    // The pattern used throughout: the engine's error number is kept just for the test, a nonzero
    // one goes to fail, and zero falls through to the success answer.
    if (int e = get_matrix(cb->context, depth, rows, cols, re, im)) return fail(cb, e);
    return 1;
}

int get_string_arg(ExtensionCallbacks* cb, int i, char** chars, int32_t* length) {
    MV_ARG_DEPTH(cb, i, depth);
    int n = 0;
    // The length goes to a local first because the caller may pass null for it.
    if (int e = get_string(cb->context, depth, chars, &n)) return fail(cb, e);
    if (length != nullptr) *length = n;
    // An error left by an earlier callback is wiped here. If the extension function then answers 0
    // without another failure, call_extension_function reports err::unknown.
    cb->status = 0;
    return 1;
}

int push_matrix_result(ExtensionCallbacks* cb, int32_t rows, int32_t cols, double** re,
                       double** im) {
    MV_NOT_PENDING(cb);
    // The push may set the plane pointers before pushed_one refuses the value and pops it, so a
    // caller must check the answer before writing through them.
    return pushed_one(cb, push_matrix(cb->context, rows, cols, re, im));
}

int begin_string_result(ExtensionCallbacks* cb, int32_t capacity, char** chars) {
    MV_NOT_PENDING(cb);
    // The variable carries the requested capacity in and the granted one out; the granted one is
    // what pending records.
    int length = capacity;
    void* data = nullptr;
    // The string is counted as a result while still open, so argument depths are already right
    // during filling. pending is set afterwards, because a refused string must not block later
    // pushes.
    if (!pushed_one(cb, begin_string(cb->context, &length, &data))) return 0;
    if (chars != nullptr) *chars = static_cast<char*>(data);
    cb->pending = length;
    return 1;
}

int end_string_result(ExtensionCallbacks* cb) {
    // The value -1 means that no string is open, so a call without a matching begin_string_result
    // is refused. A capacity of 0 still counts as open.
    if (cb->pending < 0) return fail(cb, err::illegal);
    end_string_from_bytes(cb->context, cb->pending);
    // Pushes are accepted again from here on. scratch_start keeps the place it got when the string
    // was begun, even if the finished string is shorter.
    cb->pending = -1;
    return 1;
}

void* alloc_scratch(ExtensionCallbacks* cb, int32_t bytes) {
    // Sizes are rounded up to a multiple of 8: 13 becomes 16, 16 stays 16, and 0 stays 0. A
    // negative size becomes -1 and is refused as an overflow.
    const int32_t rounded = bytes < 0 ? -1 : (bytes + 7) & ~7;
    if (rounded < 0 || rounded > cb->scratch_bytes) {
        cb->status = err::dataOverflow;
        return nullptr;
    }
    // The area shrinks from its end, and the new end is the block's address. There is no call to
    // give a block back; the area is set up anew when run_function starts a function.
    cb->scratch_bytes -= rounded;
    return cb->scratch_start + cb->scratch_bytes;
}

int write_text(ExtensionCallbacks* cb, int fd, const char* text, int32_t length, int line_mode) {
    // A negative length means that the text ends at its terminator, which is how print_line calls
    // it.
    const int32_t n = length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
    if (line_mode == 0) {
        if (int e = stream_write(cb->context, fd, text, n)) return fail(cb, e);
        return 1;
    }
    // In line mode each '\n' is replaced by the stream's own newline. For "ab\ncd" the loop writes
    // "ab" and a newline and sets start to 3; the part after the loop writes "cd" with no newline
    // added.
    int32_t start = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (text[k] != '\n') continue;
        if (int e = stream_write(cb->context, fd, text + start, k - start)) return fail(cb, e);
        if (int e = stream_write_newline(cb->context, fd)) return fail(cb, e);
        start = k + 1;
    }
    // A text that ends in '\n' leaves start equal to n, so no empty piece is written after the
    // last newline.
    if (start < n)
        if (int e = stream_write(cb->context, fd, text + start, n - start)) return fail(cb, e);
    return 1;
}

int print_line(ExtensionCallbacks* cb, const char* text) {
    // write_text has already recorded its error in status, so a plain 0 is enough here.
    if (!write_text(cb, 1, text, -1, 0)) return 0;
    if (int e = stream_write_newline(cb->context, 1)) return fail(cb, e);
    return 1;
}

// Kind, element size and data of the numeric, char or logical array at the depth.
int read_array(ExtensionCallbacks* cb, int depth, int32_t* ndims, int32_t* dims,
               int32_t* element_size, int32_t* kind, void** data) {
    // The readers are tried in turn: double, single, then integer. A refusal by the first two just
    // means another type, so it is not recorded; the integer reader's error is the one the caller
    // sees.
    EngineContext* ctx = cb->context;
    double* re = nullptr;
    double* im = nullptr;
    if (get_double_array(ctx, depth, ndims, dims, nullptr, &re, &im) == 0) {
        *element_size = 8;
        *kind = int32_t(im != nullptr ? ExtensionArrayKind::complex_float
                                      : ExtensionArrayKind::real_float);
        *data = re;
        return 1;
    }
    float* sre = nullptr;
    float* sim = nullptr;
    if (get_single_array(ctx, depth, ndims, dims, nullptr, &sre, &sim) == 0) {
        *element_size = 4;
        *kind = int32_t(sim != nullptr ? ExtensionArrayKind::complex_float
                                       : ExtensionArrayKind::real_float);
        *data = sre;
        return 1;
    }
    // The integer reader also accepts char and logical arrays, so the two tests after it must come
    // before the signedness test. Otherwise such arrays would be reported as plain integers.
    uint8_t is_unsigned = 0;
    if (int e = get_int_array(ctx, depth, ndims, dims, nullptr, element_size, &is_unsigned, data))
        return fail(cb, e);
    if (is_string(ctx, depth))
        *kind = int32_t(ExtensionArrayKind::chars);
    else if (is_logical(ctx, depth))
        *kind = int32_t(ExtensionArrayKind::logical);
    else
        *kind = int32_t(is_unsigned != 0 ? ExtensionArrayKind::unsigned_integer
                                         : ExtensionArrayKind::signed_integer);
    return 1;
}

int get_array_arg(ExtensionCallbacks* cb, int i, int32_t* ndims, int32_t* dims,
                  int32_t* element_size, int32_t* kind, void** data) {
    MV_ARG_DEPTH(cb, i, depth);
    return read_array(cb, depth, ndims, dims, element_size, kind, data);
}

// Pushes a double or single array (both planes when complex) and zeroes it.
template <typename T>
int push_zeroed_floats(EngineContext* ctx, int32_t ndims, const int32_t* dims, bool complex,
                       int (*push)(EngineContext*, int, const int32_t*, T**, T**), void** data) {
    // Counted in 64 bits, with a negative dimension taken as 0. Dimensions 2 and 3 give 6
    // elements, which is 48 bytes per plane for doubles.
    int64_t numel = 1;
    for (int32_t k = 0; k < ndims; ++k) numel *= dims[k] > 0 ? dims[k] : 0;
    T* re = nullptr;
    T* im = nullptr;
    // A null address for the imaginary plane requests a real array. im then stays null and its
    // memset is skipped.
    if (int e = push(ctx, ndims, dims, &re, complex ? &im : nullptr)) return e;
    if (re != nullptr) std::memset(re, 0, size_t(numel) * sizeof(T));
    if (im != nullptr) std::memset(im, 0, size_t(numel) * sizeof(T));
    *data = re;
    return 0;
}

// Pushes a zeroed array of the kind and element size; err::illegal for other combinations.
int push_kind(EngineContext* ctx, int32_t ndims, const int32_t* dims, int32_t size, int32_t kind,
              void** data) {
    // The element size must agree with the kind: 1, 2 or 4 for integers, 8 or 4 for floats, 2 for
    // chars and 1 for logicals. A kind number outside the enumeration matches no case and falls to
    // the last return.
    switch (static_cast<ExtensionArrayKind>(kind)) {
        case ExtensionArrayKind::signed_integer:
        case ExtensionArrayKind::unsigned_integer:
            if (size != 1 && size != 2 && size != 4) return err::illegal;
            return push_int_array(ctx, ndims, dims, size,
                                  kind == int32_t(ExtensionArrayKind::unsigned_integer), data);
        case ExtensionArrayKind::real_float:
        case ExtensionArrayKind::complex_float: {
            const bool complex = kind == int32_t(ExtensionArrayKind::complex_float);
            // The element type T is deduced from the push function passed in, so both precisions
            // share one body.
            if (size == 8) return push_zeroed_floats(ctx, ndims, dims, complex, push_nd_double, data);
            if (size == 4) return push_zeroed_floats(ctx, ndims, dims, complex, push_nd_single, data);
            return err::illegal;
        }
        case ExtensionArrayKind::chars:
            if (size != 2) return err::illegal;
            return push_char_array(ctx, ndims, dims, reinterpret_cast<uint16_t**>(data));
        case ExtensionArrayKind::logical:
            if (size != 1) return err::illegal;
            return push_logical_array(ctx, ndims, dims, reinterpret_cast<uint8_t**>(data));
    }
    return err::illegal;
}

int push_array(ExtensionCallbacks* cb, int32_t ndims, int32_t* dims, int32_t element_size,
               int32_t kind, void** data) {
    MV_NOT_PENDING(cb);
    // The upper bound also protects the query array below, which has room for kMaxArrayDims
    // entries.
    if (ndims < 0 || ndims > kMaxArrayDims) return fail(cb, err::badSize);
    // One negative dimension turns the call into a size query, and others collects the product of
    // the remaining ones. For {3, -1} that gives negative 1 and others 3; a second negative entry
    // leaves the question without a single answer. A product of 0 is refused later, since it would
    // become a divisor.
    int negative = -1;
    int64_t others = 1;
    for (int32_t k = 0; k < ndims; ++k) {
        if (dims[k] >= 0) {
            others *= dims[k];
            continue;
        }
        if (negative >= 0) return fail(cb, err::badSize);
        negative = k;
    }
    void* out = nullptr;
    if (negative < 0) {
        // The output pointer is passed on after pushed_one has accepted the value, so a refused
        // array leaves the caller's pointer alone.
        if (!pushed_one(cb, push_kind(cb->context, ndims, dims, element_size, kind, &out)))
            return 0;
        if (data != nullptr) *data = out;
        return 1;
    }
    // A size query: push with the negative dimension as 1, pop, and answer what fits.
    if (others == 0) return fail(cb, err::badSize);
    // The trial works on a copy, so the caller's dimensions stay as they were if the push fails.
    int32_t query[kMaxArrayDims];
    std::memcpy(query, dims, sizeof(int32_t) * size_t(ndims));
    query[negative] = 1;
    if (int e = push_kind(cb->context, ndims, query, element_size, kind, &out)) return fail(cb, e);
    int32_t free_bytes = 0;
    void* low = nullptr;
    // The end of the stack is measured while the trial value still lies there, and then the value
    // is popped. It bypasses pushed_one, so neither pushed nor the scratch area changes because of
    // the trial itself.
    get_free_space(cb->context, &free_bytes, &low);
    drop_below(cb->context, 0, 1);
    // Bytes per step of the open dimension: doubles with 3 rows need 24.
    const int64_t unit = int64_t(element_size) * others;
    char* limit = cb->scratch_start + cb->scratch_bytes;
    if (static_cast<char*>(low) > cb->scratch_start) {
        dims[negative] = static_cast<int32_t>(cb->scratch_bytes / unit);
        // The rest of the scratch area is set aside for the array that follows. Any alloc_scratch
        // of more than 0 bytes now fails, while pushed_one still accepts a value that ends at or
        // before limit.
        cb->scratch_start = limit;
        cb->scratch_bytes = 0;
    } else {
        // The free space was measured with the trial value in place, and the added 1 counts the
        // step that value already held. With 240 free bytes and a unit of 24 the answer is 240 /
        // 24 + 1 = 11.
        dims[negative] = static_cast<int32_t>(free_bytes / unit + 1);
    }
    return 1;
}

// ---- Value references: a value's descriptor and data, on the stack or inside a List value. An
// element's two-unit header starts with the same three words as a stacked descriptor.

int32_t reference_kind(const ValueDescriptor& d) {
    // The number tells an extension which getters apply: 1 for arrays, 2 for lists and cell
    // arrays, 3 for a structure, 4 for a structure array. A value of kind 0 can be referenced, but
    // every getter that reads a reference refuses it.
    if (is_plain_double(d) || has_array_header(d)) return 1;
    if (!is_list_value(d)) return 0;
    switch (static_cast<ListKind>(d.extra)) {
        case ListKind::list:
        case ListKind::cell_array: return 2;
        case ListKind::structure: return 3;
        case ListKind::struct_array: return 4;
        default: return 0;
    }
}

void make_reference(const ValueDescriptor* d, uint64_t* data, ExtensionValueRef* ref) {
    // A reference copies nothing; it points at the value where it lies. It becomes invalid once
    // that value is popped, moved or overwritten.
    ref->kind = reference_kind(*d);
    ref->descriptor = d;
    ref->data = data;
}

const ValueDescriptor& descriptor_of(const ExtensionValueRef* ref) {
    return *static_cast<const ValueDescriptor*>(ref->descriptor);
}

// The checked layout of a List reference of one of the kinds, else err::wrongType.
int reference_layout(const ExtensionValueRef* ref, int32_t kind, ListLayout* layout) {
    if (ref->kind != kind) return err::wrongType;
    return read_list_layout_at(descriptor_of(ref), static_cast<uint64_t*>(ref->data), layout);
}

void element_reference(uint64_t* unit, ExtensionValueRef* out) {
    make_reference(reinterpret_cast<const ValueDescriptor*>(element_header(unit)),
                   element_data(unit), out);
}

// The element among `span` from unit whose field name is the text, or null.
uint64_t* find_field_named(EngineContext* ctx, uint64_t* unit, int32_t span, const char* name) {
    // A name missing from the pool cannot belong to a field, so the search ends early. The test
    // also matters because 0 is the id of an element without a name, which would otherwise match.
    const SymbolId id = name_pool_find(ctx, name, static_cast<int>(std::strlen(name)));
    if (id == 0) return nullptr;
    // Elements differ in size, so the walk steps by the units of the current one and cannot jump
    // to a position. If a name occurs twice, the first one is found.
    for (int32_t k = 0; k < span; ++k, unit += element_units(unit))
        if (element_header(unit)->name == id) return unit;
    return nullptr;
}

int get_arg_ref(ExtensionCallbacks* cb, int i, ExtensionValueRef* ref) {
    MV_ARG_DEPTH(cb, i, depth);
    // Any argument in range gives a reference, whatever its type; the getters check the kind
    // later.
    make_reference(value_descriptor(cb->context, depth), value_data(cb->context, depth), ref);
    return 1;
}

int get_ref_array(ExtensionCallbacks* cb, const ExtensionValueRef* ref, int32_t* ndims,
                  int32_t* dims, int32_t* element_size, int32_t* kind, void** data) {
    if (ref->kind != 1) return fail(cb, err::wrongType);
    const ValueDescriptor& d = descriptor_of(ref);
    // A plain double matrix has no array header: its two dimensions come from the descriptor, and
    // its data starts directly with the elements.
    if (is_plain_double(d)) {
        *ndims = 2;
        dims[0] = matrix_rows(d);
        dims[1] = matrix_cols(d);
        *element_size = 8;
        *kind = int32_t(is_complex(d) ? ExtensionArrayKind::complex_float
                                      : ExtensionArrayKind::real_float);
        *data = ref->data;
        return 1;
    }
    auto* header = static_cast<ArrayHeader*>(ref->data);
    *ndims = header->ndims;
    // At most 16 dimensions are written, the size a caller's buffer needs, while ndims reports the
    // header's own count.
    for (int32_t k = 0; k < header->ndims && k < kMaxArrayDims; ++k) dims[k] = array_dims(header)[k];
    *element_size = class_element_size(header->array_class);
    // The value's tag is consulted before the class in the header, so that text and logical values
    // are not reported as numbers of their storage type.
    if (d.extra == tag_word(BinaryTag::char_array))
        *kind = int32_t(ExtensionArrayKind::chars);
    else if (d.extra == tag_word(BinaryTag::logical_array))
        *kind = int32_t(ExtensionArrayKind::logical);
    else if (is_integer_class(header->array_class))
        *kind = int32_t(is_unsigned_class(header->array_class)
                            ? ExtensionArrayKind::unsigned_integer
                            : ExtensionArrayKind::signed_integer);
    else
        *kind = int32_t(is_complex_class(header->array_class) ? ExtensionArrayKind::complex_float
                                                              : ExtensionArrayKind::real_float);
    *data = array_elements(header);
    return 1;
}

int get_ref_count(ExtensionCallbacks* cb, const ExtensionValueRef* ref, int32_t* count) {
    if (ref->kind < 2 || ref->kind > 4) return fail(cb, err::wrongType);
    ListLayout layout;
    if (int e = reference_layout(ref, ref->kind, &layout)) return fail(cb, e);
    // A structure array stores one leading element and then the fields of each structure in turn;
    // the last layout entry is the number of fields. With 7 elements and 3 fields there are (7 -
    // 1) / 3 = 2 structures. Without fields the count is 0 and the division is avoided.
    if (ref->kind == 4) {
        const int32_t fields = layout.entries[layout.entry_count - 1];
        *count = fields > 0 ? (layout.count - 1) / fields : 0;
    } else {
        *count = layout.count - layout.first_index;
    }
    return 1;
}

int get_ref_element(ExtensionCallbacks* cb, const ExtensionValueRef* ref, int32_t index,
                    ExtensionValueRef* out) {
    ListLayout layout;
    // Accepts lists and cell arrays. Their first_index skips whatever precedes the contents: with
    // count 5 and first_index 1, the valid indexes are 1 to 4, and index 1 is the element at
    // position 1.
    if (int e = reference_layout(ref, 2, &layout)) return fail(cb, e);
    if (index < 1 || index > layout.count - layout.first_index)
        return fail(cb, err::indexOutOfRange);
    element_reference(list_element_at(layout, layout.first_index + index - 1), out);
    return 1;
}

int get_ref_field_name(ExtensionCallbacks* cb, const ExtensionValueRef* ref, int32_t index,
                       char* name) {
    ListLayout layout;
    if (int e = reference_layout(ref, 3, &layout)) return fail(cb, e);
    // In a plain structure the fields start at position 0, so index 1 is position 0 and the upper
    // bound is the full count.
    if (index < 1 || index > layout.count) return fail(cb, err::indexOutOfRange);
    const SymbolId id = element_header(list_element_at(layout, index - 1))->name;
    const char* text = nullptr;
    int length = 0;
    // An element without a name keeps length 0 and comes out as an empty string, not as an error.
    if (id != 0)
        if (int e = name_pool_get(cb->context, id, &text, &length)) return fail(cb, e);
    // The caller's buffer must hold kExtensionNameBytes; a longer name is cut to leave room for
    // the terminator.
    if (length > kExtensionNameBytes - 1) length = kExtensionNameBytes - 1;
    if (length > 0) std::memcpy(name, text, size_t(length));
    name[length] = '\0';
    return 1;
}

int get_ref_field(ExtensionCallbacks* cb, const ExtensionValueRef* ref, const char* name,
                  ExtensionValueRef* out) {
    ListLayout layout;
    if (int e = reference_layout(ref, 3, &layout)) return fail(cb, e);
    // The whole structure is searched; a missing name is reported as an undefined field, and out
    // is not written.
    uint64_t* unit = find_field_named(cb->context, layout.first, layout.count, name);
    if (unit == nullptr) return fail(cb, err::undefField);
    element_reference(unit, out);
    return 1;
}

int get_ref_array_field(ExtensionCallbacks* cb, const ExtensionValueRef* ref, int32_t index,
                        const char* name, ExtensionValueRef* out) {
    ListLayout layout;
    if (int e = reference_layout(ref, 4, &layout)) return fail(cb, e);
    const int32_t fields = layout.entries[layout.entry_count - 1];
    const int32_t numel = fields > 0 ? (layout.count - 1) / fields : 0;
    if (index < 1 || index > numel) return fail(cb, err::indexOutOfRange);
    // The search starts at the chosen structure's first field and is limited to its own fields.
    // For index 2 with 3 fields that is position 1 + (2 - 1) * 3 = 4, so elements 4 to 6 are
    // examined and the next structure is not reached.
    uint64_t* unit = find_field_named(cb->context, list_element_at(layout, 1 + (index - 1) * fields),
                                      fields, name);
    if (unit == nullptr) return fail(cb, err::undefField);
    element_reference(unit, out);
    return 1;
}

int begin_list(ExtensionCallbacks* cb) {
    MV_NOT_PENDING(cb);
    // The empty list counts as one result. Elements are then pushed one at a time, and list_append
    // moves each into it.
    return pushed_one(cb, make_list(cb->context, 0, false, nullptr, 0));
}

int list_append(ExtensionCallbacks* cb) {
    MV_NOT_PENDING(cb);
    // The top value is taken into the list beneath it, so two counted values become one and pushed
    // goes down by 1. Both must have been pushed by this function, the list first, or the count no
    // longer matches the stack.
    if (int e = make_list(cb->context, 1, true, nullptr, 0)) return fail(cb, e);
    --cb->pushed;
    return 1;
}

int begin_struct(ExtensionCallbacks* cb) {
    MV_NOT_PENDING(cb);
    // A name makes the empty List value a structure.
    return pushed_one(cb, make_list(cb->context, 0, false, "s", 1));
}

int struct_add_field(ExtensionCallbacks* cb, const char* name) {
    MV_NOT_PENDING(cb);
    // The length -1 marks the name as terminated text. As in list_append, the value on top
    // disappears into the one beneath, here under a field name.
    if (int e = make_list(cb->context, 1, true, name, -1)) return fail(cb, e);
    --cb->pushed;
    return 1;
}

int make_struct_array(ExtensionCallbacks* cb, int32_t ndims, const int32_t* dims) {
    MV_NOT_PENDING(cb);
    // The list on top is converted where it lies, so pushed does not change. With ndims 0 the
    // dimensions given by the conversion remain.
    if (int e = struct_array_from_list(cb->context)) return fail(cb, e);
    if (ndims > 0)
        if (int e = set_cell_dims(cb->context, ndims, dims)) return fail(cb, e);
    return 1;
}

// set_options works on a copy, so that no value beneath moves and argument depths stay valid:
// n odd: the structure is the deepest of the top n values, the pairs above it; n even: the
// structure is the top value, the n pair values beneath it. The names must be fields already.
int set_options(ExtensionCallbacks* cb, int n) {
    MV_NOT_PENDING(cb);
    EngineContext* ctx = cb->context;
    // With n = 5 the structure is at depth 4 and its two pairs at depths 3 to 0. With n = 4 the
    // structure is at depth 0 and the pairs at depths 1 to 4.
    const bool odd = n % 2 != 0;
    const int pairs = odd ? n - 1 : n;
    if (n < 0) return fail(cb, err::badSize);
    if (!is_struct(ctx, odd ? n - 1 : 0)) return fail(cb, err::wrongType);
    // The structure's fields as the option table: names copied with their terminators.
    int32_t fields = 0;
    if (int e = get_list(ctx, odd ? n - 1 : 0, &fields, nullptr)) return fail(cb, e);
    if (fields > kMaxOptionFields) return fail(cb, err::illegal);
    // The table's entries point into names, so both arrays have to exist until build_option_struct
    // returns. The table has one entry more than the field limit to hold the end mark.
    char names[kMaxOptionFields][kExtensionNameBytes];
    OptionDescriptor table[kMaxOptionFields + 1];
    for (int32_t k = 0; k < fields; ++k) {
        const char* name = nullptr;
        int32_t length = 0;
        // Field names are requested by index from 1, while the table counts from 0.
        if (int e = get_field_name(ctx, odd ? n - 1 : 0, k + 1, &name, &length)) return fail(cb, e);
        if (length > kExtensionNameBytes - 1) length = kExtensionNameBytes - 1;
        if (length > 0) std::memcpy(names[k], name, size_t(length));
        names[k][length] = '\0';
        table[k] = OptionDescriptor{names[k], OptionKind::empty, 0, {}};
    }
    table[fields] = OptionDescriptor{nullptr, OptionKind::end, 0, {}};
    // The structure, then the pairs in order, copied to the top.
    int copied = 0;
    // An odd n needs a single copy, since structure and pairs already lie in the required order.
    // copied records what is on the stack beyond the originals, for removal after an error.
    int e = copy_values(ctx, 0, odd ? n : 1);
    if (e == 0) copied = odd ? n : 1;
    if (e == 0 && !odd) {
        // The structure's copy is now at depth 0 and its original at depth 1, so the pairs'
        // nearest value is at depth 2. Copying n values from there places them above the
        // structure's copy.
        e = copy_values(ctx, 2, n);
        if (e == 0) copied += n;
    }
    if (e == 0) e = build_option_struct(ctx, pairs + 1, table);
    if (e != 0) {
        // The copies are removed and the originals remain, so the stack is as it was before the
        // call.
        drop_below(ctx, 0, copied);
        return fail(cb, e == err::unknownOpt || e == err::undefField ? err::unknownOpt : e);
    }
    // The copies have become one new value. Passing 0 runs just the bookkeeping, which checks its
    // end against the scratch limit and counts it.
    return pushed_one(cb, 0);
}

int raise_error_result(ExtensionCallbacks* cb, const char* identifier, const char* message) {
    // Raising the error yields an error number that goes into status, so this callback answers 0
    // even when it did its work. The extension function should then answer 0 too, so that the
    // number is returned.
    return fail(cb, raise_error_by_identifier(cb->context, identifier != nullptr ? identifier : "",
                                              -1, message != nullptr ? message : "", -1));
}

int get_scalar_arg(ExtensionCallbacks* cb, int i, double* re, double* im) {
    MV_ARG_DEPTH(cb, i, depth);
    EngineContext* ctx = cb->context;
    // The common case first: a plain real or complex double scalar.
    const ValueDescriptor& d = *value_descriptor(ctx, depth);
    // For a single element the imaginary part directly follows the real one, so data[1] can be
    // read when the value is complex.
    if (is_plain_double(d) && d.extra == 1 && matrix_numel(d) == 1) {
        const double* data = reinterpret_cast<const double*>(value_data(ctx, depth));
        if (re != nullptr) *re = data[0];
        if (im != nullptr) *im = is_complex(d) ? data[1] : 0.0;
        return 1;
    }
    int32_t ndims = 0;
    int32_t dims[kMaxArrayDims];
    int32_t element_size = 0;
    int32_t kind = 0;
    void* data = nullptr;
    // Text and logical values are turned away here because read_array would accept them as arrays
    // with integer elements.
    if (get_dims(ctx, depth, &ndims, dims, nullptr) != 0 || is_string(ctx, depth) ||
        is_logical(ctx, depth))
        return fail(cb, err::wrongType46);
    // read_array has stored its own error number by now; it is replaced so that unsuitable types
    // give the same error as text does.
    if (!read_array(cb, depth, &ndims, dims, &element_size, &kind, &data))
        return fail(cb, err::wrongType46);
    // Any number of dimensions will do if the product is 1, such as 1 by 1 by 1. An empty array
    // gives 0 and is refused as non-scalar.
    int64_t numel = 1;
    for (int32_t k = 0; k < ndims; ++k) numel *= dims[k];
    if (numel != 1) return fail(cb, err::nonScalarArg);
    double x = 0;
    double y = 0;
    const bool complex = kind == int32_t(ExtensionArrayKind::complex_float);
    if (kind == int32_t(ExtensionArrayKind::real_float) || complex) {
        double* dre = nullptr;
        double* dim = nullptr;
        if (element_size == 8) {
            // The array is fetched again because read_array hands back the real plane alone, and
            // the imaginary part is needed too.
            get_double_array(ctx, depth, &ndims, dims, nullptr, &dre, &dim);
            x = dre[0];
            y = dim != nullptr ? dim[0] : 0;
        } else {
            float* sre = nullptr;
            float* sim = nullptr;
            get_single_array(ctx, depth, &ndims, dims, nullptr, &sre, &sim);
            x = sre[0];
            y = sim != nullptr ? sim[0] : 0;
        }
    } else {
        const bool is_unsigned = kind == int32_t(ExtensionArrayKind::unsigned_integer);
        switch (element_size) {
            case 1: x = is_unsigned ? *static_cast<uint8_t*>(data) : *static_cast<int8_t*>(data); break;
            case 2: x = is_unsigned ? *static_cast<uint16_t*>(data) : *static_cast<int16_t*>(data); break;
            case 4: x = is_unsigned ? *static_cast<uint32_t*>(data) : *static_cast<int32_t*>(data); break;
            default:
                // A double holds integers exactly up to 2 to the 53rd power; larger 64-bit values
                // may be rounded.
                x = is_unsigned ? double(*static_cast<uint64_t*>(data))
                                : double(*static_cast<int64_t*>(data));
        }
    }
    // Either output may be null when the caller does not want that part. For a real or integer
    // argument the imaginary part is 0.
    if (re != nullptr) *re = x;
    if (im != nullptr) *im = y;
    return 1;
}

int push_object(ExtensionCallbacks* cb, int32_t bytes, void** data) {
    MV_NOT_PENDING(cb);
    return pushed_one(cb, push_object_data(cb->context, bytes, data));
}

int get_object_arg(ExtensionCallbacks* cb, int i, int32_t* bytes, void** data) {
    MV_ARG_DEPTH(cb, i, depth);
    if (int e = get_object_data(cb->context, depth, bytes, data)) return fail(cb, e);
    return 1;
}

int push_scalar_result(ExtensionCallbacks* cb, double re, double im) {
    MV_NOT_PENDING(cb);
    // A zero imaginary part, negative zero included, gives a real value. A NaN does not compare
    // equal to 0 and so gives a complex one.
    return pushed_one(cb, im == 0 ? push_real(cb->context, re) : push_complex(cb->context, re, im));
}

int push_logical_result(ExtensionCallbacks* cb, int b) {
    MV_NOT_PENDING(cb);
    return pushed_one(cb, push_logical(cb->context, b != 0 ? 1 : 0));
}

int poll_break(ExtensionCallbacks* cb) {
    // An answer of 0 means that the user wants to stop. The extension function has to answer 0 in
    // turn for err::halted to reach the caller.
    return poll_abort(cb->context) ? fail(cb, err::halted) : 1;
}

// The function value at argument i and the arguments j + 1 to nargin, which lie on top when
// nothing was pushed.
int deferred_arguments(ExtensionCallbacks* cb, int i, int j, int* depth, int* count) {
    *depth = arg_depth(cb, i);
    // Argument i must exist, while j may go past the last one. With nargin 5 and j = 2 the count
    // is 3, for arguments 3 to 5; with j = 5 or more it is 0.
    if (*depth < 0 || j < 1) return fail(cb, err::tooFewArgin);
    *count = j >= cb->nargin ? 0 : cb->nargin - j;
    return 1;
}

int get_deferred_call_size(ExtensionCallbacks* cb, int i, int j, int32_t* bytes) {
    int depth = 0;
    int count = 0;
    if (!deferred_arguments(cb, i, j, &depth, &count)) return 0;
    // The packed size excludes the record in front, which is added here. The caller provides that
    // many bytes and passes the same i and j to fill_deferred_call.
    int32_t packed = 0;
    if (int e = deferred_call_size(cb->context, depth, count, &packed)) return fail(cb, e);
    *bytes = packed + kDeferredHeaderBytes;
    return 1;
}

int fill_deferred_call(ExtensionCallbacks* cb, int i, int j, void* record) {
    int depth = 0;
    int count = 0;
    if (!deferred_arguments(cb, i, j, &depth, &count)) return 0;
    // The caller's memory starts with the record, followed directly by the packed call, so it has
    // to be aligned for a DeferredCallRecord.
    auto* header = static_cast<DeferredCallRecord*>(record);
    if (int e = make_deferred_call(cb->context, depth, count, header,
                                   static_cast<char*>(record) + kDeferredHeaderBytes))
        return fail(cb, e);
    return 1;
}

int reverse_results(ExtensionCallbacks* cb) {
    // Reverses just the results pushed so far; the arguments beneath keep their order.
    reverse_top(cb->context, cb->pushed);
    return 1;
}

#undef MV_ARG_DEPTH
#undef MV_NOT_PENDING

// Calls the function with a fresh table over the current free space.
int run_function(EngineContext* ctx, OldExtensionFunction function, ExtensionCallbacks* cb,
                 int nargin, int nargout) {
    // Filling the table resets the counts and the scratch area, so the real values have to be set
    // after it. The scratch area then covers all the space that is free at this moment.
    fill_extension_callbacks(ctx, cb);
    cb->nargin = nargin;
    cb->nargout = nargout;
    void* low = nullptr;
    get_free_space(ctx, &cb->scratch_bytes, &low);
    cb->scratch_start = static_cast<char*>(low);
    return function(cb, nargin, nargout);
}

}  // namespace

// The filled table is not ready for pushes: with a null scratch_start and 0 bytes, pushed_one
// would find every value past the limit. run_function therefore sets the scratch area before it
// calls the function.
void fill_extension_callbacks(EngineContext* ctx, ExtensionCallbacks* cb) {
    cb->version[0] = kCallbacksVersion;
    cb->version[1] = kCallbacksVersion;
    cb->get_matrix_arg = get_matrix_arg;
    cb->get_string_arg = get_string_arg;
    cb->push_matrix_result = push_matrix_result;
    cb->begin_string_result = begin_string_result;
    cb->end_string_result = end_string_result;
    cb->alloc_scratch = alloc_scratch;
    cb->print_line = print_line;
    cb->get_array_arg = get_array_arg;
    cb->push_array = push_array;
    cb->get_arg_ref = get_arg_ref;
    cb->get_ref_array = get_ref_array;
    cb->get_ref_count = get_ref_count;
    cb->get_ref_element = get_ref_element;
    cb->get_ref_field_name = get_ref_field_name;
    cb->get_ref_field = get_ref_field;
    cb->get_ref_array_field = get_ref_array_field;
    cb->begin_list = begin_list;
    cb->list_append = list_append;
    cb->begin_struct = begin_struct;
    cb->struct_add_field = struct_add_field;
    cb->make_struct_array = make_struct_array;
    cb->write_text = write_text;
    cb->raise_error_result = raise_error_result;
    cb->get_scalar_arg = get_scalar_arg;
    cb->push_object = push_object;
    cb->get_object_arg = get_object_arg;
    cb->set_options = set_options;
    cb->push_scalar_result = push_scalar_result;
    cb->push_logical_result = push_logical_result;
    cb->poll_break = poll_break;
    cb->get_deferred_call_size = get_deferred_call_size;
    cb->fill_deferred_call = fill_deferred_call;
    cb->reverse_results = reverse_results;
    cb->context = ctx;
    cb->nargin = 0;
    cb->nargout = 0;
    cb->pushed = 0;
    cb->status = 0;
    // The mark for no open string is -1, because 0 would mean an open string with no capacity.
    cb->pending = -1;
    cb->scratch_start = nullptr;
    cb->scratch_bytes = 0;
}

int call_extension_function(EngineContext* ctx, OldExtensionFunction function, int nargin,
                            int nargout) {
    // The table lives on this stack frame and is refilled for a second run, so an extension
    // function must not keep its address after returning.
    ExtensionCallbacks cb;
    int status = run_function(ctx, function, &cb, nargin, nargout);
    if (status == 2) {
        // One more argument: a line of the standard input, read into a string of half the free
        // space that takes the place of anything pushed so far.
        if (cb.pushed > 0) drop_below(ctx, 0, cb.pushed);
        // The special capacity -2 requests half of the free space; the call replaces it with the
        // size granted, which then limits the read.
        int capacity = -2;
        void* data = nullptr;
        if (int e = begin_string(ctx, &capacity, &data)) return e;
        int count = 0;
        if (int e = stream_read(ctx, 0, static_cast<char*>(data), capacity, true, &count)) {
            // The unfinished string is removed, so that the arguments are the top values again
            // when the error is returned.
            drop_below(ctx, 0, 1);
            return e;
        }
        end_string_from_bytes(ctx, count);
        // The line becomes the last argument. Raising nargin lets the function reach it and
        // includes it in the removal of the arguments at the end.
        ++nargin;
        // The second run starts with a fresh table, so the count and status of the first are gone,
        // and the scratch area begins after the new string. Another answer of 2 is an error, which
        // limits this to one line per call.
        status = run_function(ctx, function, &cb, nargin, nargout);
        if (status == 2)
            return raise_error_by_identifier(ctx, kStatusCodeIdentifier, -1, kStatusCodeMessage,
                                             -1);
    }
    // A function may answer 0 without any callback having failed; err::unknown then keeps the
    // failure from being returned as 0, which means success.
    if (status == 0) return cb.status != 0 ? cb.status : err::unknown;
    // A negative nargout means that no particular number is demanded: one result is kept if there
    // is one. With nargout -1 and 3 values pushed, keep is 1.
    const int keep = nargout >= 0 ? nargout : (cb.pushed > 0 ? 1 : 0);
    if (cb.pushed < keep) return err::tooManyArgout;
    // Surplus values are taken from the top, so the results pushed first are the ones kept. With 3
    // pushed and 2 wanted, the third is dropped.
    if (cb.pushed > keep) drop_below(ctx, 0, cb.pushed - keep);
    // The arguments lie directly beneath the kept results and are removed from there. This has to
    // follow the removal of the surplus, since the depth passed is keep and not pushed.
    drop_below(ctx, keep, nargin);
    // A call without a result still leaves one value, a void one, in place of its arguments.
    if (nargout < 0 && keep == 0) return push_void(ctx);
    return 0;
}

}  // namespace mervato
