// A row of the function table at the start of the CodeArea, its kinds and the bits of its
// words. Word 0 gives the kind: a negative SymbolId a function, 0 a library, 1 a variable, 2 a
// precedence declaration. Row 0 is always {0, 0, 0, 0}, the library that stands for none.
#pragma once

#include <cstdint>

namespace mervato {

/// Four signed words whose first word gives the row kind.
struct FunctionTableEntry {
    int32_t word[4];
};
static_assert(sizeof(FunctionTableEntry) == 16);

inline constexpr int32_t kRowLibrary = 0;
inline constexpr int32_t kRowVariable = 1;
inline constexpr int32_t kRowPrecedence = 2;
/// Word 1 of a function row: the library index, and two flags.
inline constexpr uint32_t kRowLibraryMask = 0x3FFFFFFFu;
inline constexpr uint32_t kRowRestricted = 0x40000000u;
inline constexpr uint32_t kRowPrivate = 0x80000000u;
/// Word 2 of a function row: waiting to be compiled, and not compiled.
inline constexpr int32_t kCodeWaiting = -1;
inline constexpr int32_t kCodeNone = 0;
/// Use-list slots and the row operand of a call are 16-bit: the table stops below 2^15 rows.
inline constexpr int32_t kMaxFunctionRows = 32767;
/// Names are interned with at most this many bytes.
inline constexpr int32_t kMaxFunctionName = 32;

inline bool is_function_row(const FunctionTableEntry& row) {
    return row.word[0] < 0;
}
/// Rows whose word 2 is a code offset (when positive): function, library and precedence rows.
inline bool has_code_offset(const FunctionTableEntry& row) {
    return row.word[0] != kRowVariable;
}
inline int32_t row_library(const FunctionTableEntry& row) {
    return static_cast<int32_t>(static_cast<uint32_t>(row.word[1]) & kRowLibraryMask);
}

}  // namespace mervato
