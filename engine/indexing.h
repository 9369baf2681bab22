// Reading and assigning parts of values: a(i, j), a{i}, s.f, s.(name), the index keywords, and
// the Reference chains through which compiled code reads from and assigns into a variable's
// block in place. Every operation works on the value stack as the virtual machine leaves it
// (index values on top, the first one deepest; colon positions marked in a mask and without a
// value) and answers an error number. Errors that name a variable are raised here with the
// variable's local index; the others are returned for the virtual machine to raise.
#pragma once

#include <cstdint>

#include "engine/context.h"
#include "engine/subscripts.h"
#include "engine/typed_arrays.h"
#include "engine/variables.h"

namespace mervato {

struct ListLayout;

/// Element classes of the array kernels: doubles, singles, or an integer element size.
inline constexpr int kDoubleElements = -8;
inline constexpr int kSingleElements = -4;
/// Bytes of one element of an element class.
inline constexpr int32_t element_bytes(int element_class) {
    return element_class == kDoubleElements   ? 8
           : element_class == kSingleElements ? 4
                                              : element_class;
}

// ---------------------------------------------------------------------------------------------
// Packed arrays: the array reads of the value interface for a value in packed form inside a
// variable block. available is the number of units from the packed header to the end of the
// block; a value that claims more, or elements its size cannot hold, answers err::init.

/// The packed value as an array; err::wrongVarType for a value of no array family.
int view_packed_array(const uint64_t* packed, int32_t available, ArrayView* out);
/// A plain double matrix or an n-d double array; im null when real. err::wrongVarType otherwise.
int record_double_array(const uint64_t* packed, int32_t available, int32_t* ndims, int32_t* dims,
                        int32_t* numel, double** re, double** im);
/// A single array (class 66 or 67).
int record_single_array(const uint64_t* packed, int32_t available, int32_t* ndims, int32_t* dims,
                        int32_t* numel, float** re, float** im);
/// An integer, char or logical array, with its element size and signedness.
int record_int_array(const uint64_t* packed, int32_t available, int32_t* ndims, int32_t* dims,
                     int32_t* numel, int32_t* element_size, uint8_t* is_unsigned, void** data);

// ---------------------------------------------------------------------------------------------
// Indexed load.

/// The selection kernel: the elements of an array (data and imag planes, dims, the source's
/// extra word as tag, element_class kDoubleElements, kSingleElements or an integer size) that
/// the index values on top select, pushed as an array of the source's class; the index values
/// are dropped beneath it. err::badDim for more than 16 positions; the errors of the analysis.
int extract_elements(EngineContext* ctx, const void* data, const void* imag, int ndims,
                     const int32_t* dims, int32_t tag, int element_class, bool is_unsigned,
                     int count, uint32_t mask);

/// a(i, j, ...) of the value below the index values (opcode 104; also known as index_ref). An
/// array gives an array of its class; a list, cell, structure or struct array a value of the
/// same family (one list or cell element with one index: a plain list). With allow_call and no
/// colon a function value is called through feval with the indices and nargout. The value and
/// the index values are replaced by the result.
int index_value(EngineContext* ctx, int count, uint32_t mask, bool allow_call, int32_t library,
                int nargout);

/// a(i, j, ...) with a Reference below the index values (opcode 115; also known as
/// nested_assign): arrays are read straight from the variable's block, lists without copying
/// the whole variable. A function handle is called with its bound value and the indices.
int index_through_ref(EngineContext* ctx, int32_t library, int count, uint32_t mask, int nargout);

/// A plain list of the elements (from `first`, `element_count` of them) that the int32 index on
/// top names in index order, the index dropped; with colon all of them (no index on top).
/// designated: the layout of the list when it was read by read_block_list_layout, whose list
/// cursor then finds a single element.
int select_list_elements(EngineContext* ctx, const uint64_t* first, int32_t element_count,
                         bool colon, const ListLayout* designated = nullptr);

/// c{i, ...} (brace mode) or s(i, ...).field (struct-array mode; field 0: none), opcodes 105
/// and 106 (also known as indexed_assign). Below the index values lies a value, which is
/// replaced by the selection, or a Reference, which moves to the selected element, growing the
/// list when it may create.
int select_list_element(EngineContext* ctx, bool struct_mode, int count, uint32_t mask,
                        SymbolId field);
/// Opcode 107: the field named by the string on top (err::wrongType46 for another value), then
/// select_list_element in struct-array mode. Also known as indexed_assign_by_name.
int select_list_element_by_name(EngineContext* ctx, int count, uint32_t mask);

/// s.f (opcode 102; also known as store_through_ref): of a value on top, replaced by the field
/// (a value sequence for a struct array); of a Reference, which moves to the field, creating it
/// when it may create. class_id is the current frame's class (0 outside methods).
int select_field(EngineContext* ctx, SymbolId key, SymbolId class_id);
/// A run of count field selections s.k1.k2..., the keys every stride-th word from keys: the
/// same as count calls of select_field, *done receiving the number made (on an error, the
/// position of the one that failed). Through a Reference that creates, the fields from the
/// first missing one on are created at once, each new structure holding the next, so that
/// s.a.b.c... = v on new fields costs the length of the run, not its square.
int select_fields(EngineContext* ctx, const CodeWord* keys, int32_t count, int32_t stride,
                  SymbolId class_id, int32_t* done);
/// s.(name) (opcode 103; also known as assign_by_name): the name string on top, interned.
int select_field_by_name(EngineContext* ctx, SymbolId class_id);

/// The first of the elements (units of them from `elements`) named key, for a List value of
/// the given kind; an object whose class differs from class_id is searched in its part of
/// class_id. Raises err::undefField naming the key; err::invalidFieldAccess when the object
/// has no part of class_id.
int find_field(EngineContext* ctx, uint64_t* elements, int32_t units, SymbolId key,
               int32_t list_kind, SymbolId class_id, uint64_t** out);
/// Depth-first search of an object's elements for the part of class_id (an element named by
/// that class's SymbolId whose ListKind is that class): its data's unit offset from elements
/// and its units. err::undefField when there is none, err::dataOverflow without room in the
/// free DataStack for the search. Also known as check_dims_compat.
int find_class_part(EngineContext* ctx, const uint64_t* elements, int32_t units,
                    SymbolId object_class, SymbolId class_id, int32_t* out_offset,
                    int32_t* out_units);
/// Pushes a copy of field key of the structure or object at the depth (find_field's checks).
int push_field_copy(EngineContext* ctx, int depth, SymbolId key, SymbolId class_id);
/// Pushes a value sequence of the fields named key of every structure of the struct array at
/// the depth; err::undefField (not raised) when none has it, an empty sequence for no element.
int struct_array_field(EngineContext* ctx, int depth, SymbolId key);

/// The value of `end` at 1-based position of count positions over dims: the product of the
/// extents from that position on at the last position, else that extent (1 beyond dims).
int64_t end_value(int ndims, const int32_t* dims, int position, int count);
/// Opcodes 108 (beginning) and 109 (end): pushes the keyword's value for the indexed value at
/// the depth. Also known as ref_size.
int index_keyword_value(EngineContext* ctx, int depth, int position, int count, bool is_end);
/// Opcodes 110 (matrixrow) and 111 (matrixcol, columns set): with one position the row (or
/// column) number of every element, shaped like the value, else the row 1 ... rows (or
/// columns). Also known as ref_dims.
int index_positions(EngineContext* ctx, int depth, int count, bool columns);

/// The core built-in subsref (opcode 93): the value and a structure {type, subs} are replaced
/// by the selection "()", "{}" or ".".
int subsref(EngineContext* ctx);

/// The 1-based index that x gives when it is a whole number from 1 to limit, else 0.
inline int64_t whole_index(double x, int64_t limit) {
    if (!(x >= 1 && x <= static_cast<double>(limit))) return 0;
    const auto k = static_cast<int64_t>(x);
    return static_cast<double>(k) == x ? k : 0;
}

/// The offset of x(i) (count 1, index[0]) or x(i, j) (count 2) among the numel elements of a
/// real double matrix of the given columns, which lie row by row (the second index varies
/// fastest), when the indices are whole numbers inside its bounds; -1 otherwise.
inline int64_t real_element_offset(int32_t numel, int32_t columns, int count, const double* index) {
    if (count == 1) return whole_index(index[0], numel) - 1;
    if (columns <= 0) return -1;
    const int64_t i = whole_index(index[0], numel / columns);
    const int64_t j = whole_index(index[1], columns);
    return i == 0 || j == 0 ? -1 : (i - 1) * columns + (j - 1);
}

// ---------------------------------------------------------------------------------------------
// Indexed and nested assignment.

/// Opcode 116: replaces what the Reference on top designates by the value beneath it, in
/// place, moving the rest of the block, and drops both. err::valueSeqAsgn when the top is a
/// value sequence, err::illegal for any other value that is no Reference.
int store_slice_through_ref(EngineContext* ctx);

/// Opcode 117 (also known as nested_assign_ref): with v, a Reference and the index values on
/// the stack, assigns v to the selected elements of the designated array, cell or list, or
/// deletes them when v is empty; all three are dropped.
int indexed_assign_through_ref(EngineContext* ctx, int count, uint32_t mask);

/// The element-assignment kernel: v lies beneath the index values on top; the target array is
/// given by its planes (data null: undefined), dims and class (element_class as in
/// extract_elements). v is converted to the target's class, and the selected positions receive
/// its elements, or its only element. When the target must be rebuilt (undefined, grown, or a
/// real float array receiving complex values) the new array is left on top of v and the index
/// values, which stay until the caller has stored it, and *grown is set; otherwise v and the
/// index values are consumed. err::incompAsgnSize for a v of another count;
/// *bad_index (optional) receives the index behind err::indexOutOfRange.
int store_elements(EngineContext* ctx, void* data, void* imag, int ndims, const int32_t* dims,
                   int element_class, bool is_unsigned, bool is_char, bool is_logical, int count,
                   uint32_t mask, bool* grown, int32_t* bad_index = nullptr);

/// How a deletion a(i, ...) = [] cuts its target, in storage order: outer blocks, each of
/// `extent` slices of `inner` elements along the deleted dimension, of which `deleted` go.
struct DeletionGeometry {
    bool deletion = false;  // v is empty
    bool nothing = false;   // nothing is deleted
    bool all = false;       // everything is deleted (the result is 0 x 0)
    int64_t outer = 0;
    int32_t extent = 0;
    int64_t inner = 0;
    int32_t deleted = 0;
    const int32_t* list = nullptr;  // sorted unique 1-based slices, or
    const uint8_t* mask = nullptr;  // the mask over the slices
    int32_t ndims = 0;              // of the result
    int32_t dims[kMaxIndexPositions] = {};
    int32_t bad_index = -1;  // the index behind err::indexOutOfRange
};
/// Analyses the deletion for a target of dims (v lies beneath the index values). Errors:
/// err::delMultipleDim for more than one non-colon index that selects something, and those of
/// analyze_indices.
int deletion_geometry(EngineContext* ctx, int ndims, const int32_t* dims, int count, uint32_t mask,
                      DeletionGeometry* out);
/// Whether slice t is deleted.
bool slice_deleted(const DeletionGeometry& g, int32_t t, int32_t* cursor);

/// From the variable block's value down to the value at offset, adds delta to the size of
/// every packed value that encloses that offset.
void fix_enclosing_sizes(uint64_t* block, int32_t offset, int32_t delta);
/// The same; inside the list that the cursor (taken before the change) lies on, the walk
/// starts at the cursor's element when that lies at or before the offset.
void fix_enclosing_sizes_from(uint64_t* block, int32_t offset, int32_t delta,
                              const ListCursor* cursor);

/// Pushes the cell array (fields < 0) or struct array (fields per structure) of new dims made
/// from the elements of an old one (its first element after any dims element): each old element
/// keeps its subscripts, new cells are empty doubles, new structures have empty fields named
/// like the first structure's.
int grow_list_value(EngineContext* ctx, int old_ndims, const int32_t* old_dims, int32_t fields,
                    int new_ndims, const int32_t* new_dims, const uint64_t* first);

/// The core built-in subsasgn (opcode 95): target, structure {type, subs} and value are
/// replaced by the target with the assignment done.
int subsasgn(EngineContext* ctx);

}  // namespace mervato
