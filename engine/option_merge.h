// Shared steps of the option operations: defaults pushed by kind, option names of pair keys,
// and the merge of name/value pairs into the structure on top, whose peak growth is known
// before anything moves so that a lack of room leaves every argument as it was.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

/// Pushes the default of a row: err::illegal for a kind outside 0 to 12.
int push_option_default(EngineContext* ctx, const OptionDescriptor& row);

/// The SymbolId of the option named by the key at the depth: a named key or a char array
/// (interned) whose text names a row of the table; err::unknownOpt otherwise.
int option_key_id(EngineContext* ctx, int depth, const OptionDescriptor* table, SymbolId* id);

/// Whether the value at the depth is a named key naming an option of the table.
bool is_option_key(EngineContext* ctx, int depth, const OptionDescriptor* table);

/// Whether every field name of the structure or struct array at the depth names an option
/// (and, with need_one, there is at least one field).
bool fields_are_options(EngineContext* ctx, int depth, const OptionDescriptor* table,
                        bool need_one);

/// One pair to merge, kept in the free DescriptorStack words: two words each.
struct OptionPair {
    SymbolId id;
    int32_t size;  // of the value
};
static_assert(sizeof(OptionPair) == 8);
inline constexpr int kOptionPairWords = 2;

/// The free DescriptorStack words above the top, seen as pairs.
inline OptionPair* option_pair_scratch(EngineContext* ctx) {
    return reinterpret_cast<OptionPair*>(ctx->descriptor_base + ctx->descriptor_top);
}

/// Largest DataStack growth on the way through merging the pairs in order into a structure
/// whose fields fill [fields, fields + size).
int64_t option_merge_peak(const uint64_t* fields, int32_t size, const OptionPair* pairs, int count);

}  // namespace mervato
