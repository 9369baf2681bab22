// Lists, structures, cell arrays, struct arrays, value sequences and objects: one List value
// whose data are packed elements, each a two-unit {kind, size, extra, name id} header followed
// by the element's data exactly as on the DataStack. Also the value forms of extension objects
// and inline functions, read through the same interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/context.h"
#include "engine/error_codes.h"
#include "engine/value.h"
#include "sdk/vrk_extension.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Layout. Saved images hold List values too, so every walk checks each element against the
// value's own size; an element or dimension element that overruns it answers kBadLayout.

// ListElementHeader, the two-unit header in front of each element: sdk/vrk_extension.h.
static_assert(offsetof(ListElementHeader, kind) == 0 && offsetof(ListElementHeader, size) == 4 &&
              offsetof(ListElementHeader, extra) == 8 && offsetof(ListElementHeader, name) == 12);
inline constexpr int32_t kListElementHeaderUnits = 2;
static_assert(kListElementHeaderUnits * 8 == sizeof(ListElementHeader));

/// A List value whose counts overrun its own data (a damaged saved value).
inline constexpr int kBadLayout = err::init;

/// Most dimensions of a cell or struct array; field names are interned with at most 32 bytes.
inline constexpr int kMaxListDims = 16;
inline constexpr int kMaxFieldName = 32;

inline ListElementHeader* element_header(uint64_t* unit) {
    return reinterpret_cast<ListElementHeader*>(unit);
}
inline const ListElementHeader* element_header(const uint64_t* unit) {
    return reinterpret_cast<const ListElementHeader*>(unit);
}
inline uint64_t* element_data(uint64_t* unit) {
    return unit + kListElementHeaderUnits;
}
/// Units of a whole element, header included: walking a list adds this per element.
inline int32_t element_units(const uint64_t* unit) {
    return kListElementHeaderUnits + element_header(unit)->size;
}
/// Units of the group of `count` elements starting at unit.
inline int64_t group_units(const uint64_t* unit, int64_t count) {
    const uint64_t* start = unit;
    for (int64_t k = 0; k < count; ++k)
        unit += element_units(unit);
    return unit - start;
}

/// Object of a class written in VRK: a List value whose ListKind word is none of the five.
inline constexpr bool is_object_kind(int32_t list_kind) {
    return list_kind < 0 || list_kind > list_kind_word(ListKind::value_sequence);
}

/// The dimension element opening a cell or struct array: an unnamed int32 1 x m array (Binary
/// tag 3, class 4) holding the dimensions, followed by the field count f for a struct array.
/// Its entries fill ceil(m / 2) units after the two-unit ArrayHeader.
inline constexpr int32_t dimension_element_units(int32_t entries) {
    return kListElementHeaderUnits + 2 + (entries + 1) / 2;
}
static_assert(dimension_element_units(2) == 5 && dimension_element_units(3) == 6);

/// Writes a dimension element at unit: the ndims dimensions, then fields when it is 0 or more.
/// An odd entry count is padded with a 0 word.
void write_dimension_element(uint64_t* unit, int ndims, const int32_t* dims, int32_t fields);
/// The entries of a sound dimension element at unit (within `available` units), their count in
/// *m; null when the element is not one.
const int32_t* dimension_entries(const uint64_t* unit, int32_t available, int32_t* m);

/// A List value's elements after the checks of its layout.
struct ListLayout {
    uint64_t* data = nullptr;          // the first element (the dimension element, if any)
    int32_t size = 0;                  // units
    int32_t list_kind = 0;             // the ListKind word (a class SymbolId for objects)
    int32_t count = 0;                 // elements, the dimension element included
    const int32_t* entries = nullptr;  // dimension element entries of a cell or struct array
    int32_t entry_count = 0;
    uint64_t* first = nullptr;  // the first element after the dimension element
    int32_t first_index = 0;    // its index: 1 for cell and struct arrays, else 0
};

/// Reads the List value at the depth. err::wrongType for any other value; kBadLayout when an
/// element overruns the value, or a cell or struct array lacks a sound dimension element.
int read_list_layout(EngineContext* ctx, int depth, ListLayout* out);
/// The same checks for a List value given by its descriptor and data: a stacked value, or a
/// packed value inside a variable block.
int read_list_layout_at(const ValueDescriptor& d, uint64_t* data, ListLayout* out);

/// The element at a 0-based index of a checked layout (the index must be below count).
uint64_t* list_element_at(const ListLayout& layout, int32_t index);

/// read_list_layout_at for the List value at unit `offset` of heap block `block` (a value a
/// Reference designates): its layout is checked once, and while the context's list cursor
/// stays on it (nothing has changed the block's layout since) taken from the cursor without a
/// walk.
int read_block_list_layout(EngineContext* ctx, int32_t block, int32_t offset, ListLayout* out);
/// list_element_at for a layout read by read_block_list_layout: the walk starts at the
/// cursor's element when that lies at or before the index, and the cursor moves to the element
/// found, so that stepping through a list costs one step per element; between two marks whose
/// elements all have one size the element is found without a walk.
uint64_t* block_list_element_at(EngineContext* ctx, const ListLayout& layout, int32_t index);

// ---------------------------------------------------------------------------------------------
// Building. Each needs its room first and changes nothing when it lacks it: err::stackOverflow
// (1) for descriptors, err::dataOverflow (3) for data.

/// Packs the top count values (the deepest first) into a new List value: a structure whose
/// elements all carry the name when one is given (a negative length: NUL-terminated), else a
/// plain list. With append the elements go to the end of the List value beneath them instead;
/// when that is no List value the packed values are discarded and err::badArg returned. Count 0
/// pushes an empty list or structure, or with append does nothing. The name's interning error
/// is returned with the stack unchanged.
int make_list(EngineContext* ctx, int count, bool append, const char* name, int name_length);
/// Moves the top value into the List value below it as an element named by id; err::badArg,
/// the value discarded, when the value below is no List value.
int add_field(EngineContext* ctx, SymbolId id);

/// Pushes a cell array of empty elements. Trailing 1s are dropped while more than two
/// dimensions remain; one dimension n means n x n; no dimensions or no elements give the empty
/// 0 x 0 cell. err::outOfRangeArg for more than 16 dimensions.
int push_cell_array(EngineContext* ctx, int ndims, const int32_t* dims);
/// Sets, replaces or (dims null) removes the dimension element of the top list, structure, cell
/// or struct array. With dims a structure or struct array becomes a struct array (the field
/// count follows the dimensions), anything else a cell array; the caller guarantees that the
/// dimensions fit the elements. Without dims a cell array becomes a list of its elements; the
/// other kinds stay as they are. err::outOfRangeArg for more than 16 dimensions,
/// err::wrongType for a value that is none of the four.
int set_cell_dims(EngineContext* ctx, int ndims, const int32_t* dims);
/// Gives the top value new dimensions without reordering its elements; null dims mean
/// numel x 1. err::badSize when the element count differs (a negative dimension never fits).
int reshape_value(EngineContext* ctx, int ndims, const int32_t* dims);
/// Turns the top list or cell array of structures into an n x 1 struct array (one structure
/// stays itself, none gives the empty structure). err::wrongType when the value is no list or
/// cell array, or an element is no structure; errors of the concatenation are returned.
int struct_array_from_list(EngineContext* ctx);
/// Replaces the top List value by its elements as separate values, the first deepest, and
/// stores their number. A cell array's dimension element is left out, a struct array's is not.
int expand_list(EngineContext* ctx, int32_t* count);

// ---------------------------------------------------------------------------------------------
// Reading. A failed read leaves the stack unchanged. Out arguments may be null.

/// Element count (the dimension element included) and the first element header.
int get_list(EngineContext* ctx, int depth, int32_t* count, ListElementHeader** first);
/// Counts as reported to callers: a list has 1 dimension and writes two, (1, n) or (0, 0); a
/// structure 1 dimension, (1, 1), numel 1 and fields = its element count; a cell array its
/// stored dimensions and numel = elements - 1; a struct array its stored dimensions, f and
/// numel = (elements - 1) / f. dims needs room for 16 entries. Letter 'c' refuses structures
/// and struct arrays, 's' lists and cell arrays (err::wrongType); value sequences and objects
/// are always refused. first is the first element after the dimension element.
int get_list_info(EngineContext* ctx, int depth, char letter, int32_t* ndims, int32_t* dims,
                  int32_t* numel, int32_t* fields, ListElementHeader** first);
/// get_list_info with letter 'c'.
int get_cell_info(EngineContext* ctx, int depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                  ListElementHeader** first);

/// ListKind 0 or 2; 1 or 3; below 0 or above 4. False for every value that is no List value.
bool is_list(EngineContext* ctx, int depth);
bool is_struct(EngineContext* ctx, int depth);
bool is_object(EngineContext* ctx, int depth);

/// Pushes a copy of element n (from 1): the whole structure for n 1 of a structure, a new
/// structure of the fields of element n of a struct array, the element (its name dropped) of a
/// list or cell array. err::indexOutOfRange outside the elements, err::wrongType for value
/// sequences, objects and values that are no List value.
int get_list_element(EngineContext* ctx, int depth, int n);
/// get_list_element for a list or cell array read in order by its caller: element n is the
/// one whose header lies `unit` units into the list's data, where the caller's walk left it
/// (the *next of element n - 1; the first element's unit for n 1), so nothing is walked. The
/// unit of the element after it goes to *next. err::indexOutOfRange when no element header and
/// its data fit in the list at that unit; err::wrongType for any other value.
int get_list_element_at(EngineContext* ctx, int depth, int n, int32_t unit, int32_t* next);
/// The unit of element 1 of the list or cell array at the depth (after a cell array's
/// dimension element), for get_list_element_at. err::wrongType for any other value.
int first_list_element_unit(EngineContext* ctx, int depth, int32_t* unit);
/// Pushes a copy of the named field of the structure at the depth (a negative length: the name
/// is NUL-terminated). The name is looked up without being interned: err::undefField when the
/// pool or the structure lacks it; err::wrongType for anything but a structure.
int get_field(EngineContext* ctx, int depth, const char* name, int name_length);
/// Pushes a copy of the named field of element n of a structure (n 1 only) or struct array.
int get_struct_array_field(EngineContext* ctx, int depth, int n, const char* name, int name_length);
/// Name of the n-th field (from 1) of a structure, struct array, value sequence or object: its
/// bytes in the IdentifierPool and length, or null and 0 for an unnamed element.
/// err::wrongType for lists and cell arrays, err::indexOutOfRange past the fields.
int get_field_name(EngineContext* ctx, int depth, int n, const char** name, int32_t* length);

// ---------------------------------------------------------------------------------------------
// Extension objects and inline functions.

/// push_binary tagged with the running TypeTag.
int push_object_data(EngineContext* ctx, int32_t bytes, void** data);
/// get_binary of a value tagged with the running TypeTag; err::wrongType for any other value.
int get_object_data(EngineContext* ctx, int depth, int32_t* bytes, void** data);
/// Name of the installed row whose TypeTag is tag; null when none or tag is not positive.
const char* find_type_name(const EngineContext* ctx, int32_t tag);
/// Reads an inline function (Binary tag 1): int16 w, w int16 code words, int16 L, L bytes of
/// text, then at the next 8-byte boundary of the data a packed value when the data extend that
/// far (else packed is null). err::wrongType for any other value; kBadLayout when w, L or the
/// packed value reach past the data.
int get_function_value(EngineContext* ctx, int depth, const int16_t** code, const char** text,
                       int32_t* text_length, const void** packed);

}  // namespace mervato
