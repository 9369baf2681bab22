// Lists, structures, cell arrays and objects: one List value whose data are packed elements,
// each a {kind, size, extra, name id} header of two units followed by the element's data.
#pragma once

#include <cstdint>

#include "engine/context.h"

namespace mervato {

/// Two-unit header in front of each element of a List value.
struct ListElementHeader {
    int32_t kind;
    int32_t size;
    int32_t extra;
    int32_t name;  // SymbolId of the field name, 0 for none
};
static_assert(sizeof(ListElementHeader) == 16);
inline constexpr int32_t kListElementHeaderUnits = 2;

/// Packs the top count values (the deepest first) into a new List value, a structure whose
/// elements all carry the name when one is given, or, with append, onto the end of the List
/// value beneath them. Count 0 without append pushes an empty list (empty structure when a name
/// is given). err::dataOverflow without room for the headers, the name's interning error, and
/// err::badArg (the packed values discarded) when appending to a value that is no List value.
int make_list(EngineContext* ctx, int count, bool append, const char* name, int name_length);

/// Pushes a copy of the named field of the structure at the depth. err::wrongType for a value
/// that is no structure, err::undefField when the field does not exist.
int get_field(EngineContext* ctx, int depth, const char* name, int name_length);

}  // namespace mervato
