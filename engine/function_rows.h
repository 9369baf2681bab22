// A row of the function table at the start of the CodeArea, its kinds and the bits of its
// words. Word 0 gives the kind: a negative SymbolId a function, 0 a library, 1 a variable, 2 a
// precedence declaration. Row 0 is always {0, 0, 0, 0}, the library that stands for none.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mervato {

/// Four signed words; what the last three hold depends on the kind in the first.
struct FunctionTableEntry {
    /// A function row: its name, a negative SymbolId. Else kRowLibrary, kRowVariable or
    /// kRowPrecedence.
    int32_t kind;
    /// A function row: its library index with the kRowRestricted and kRowPrivate bits. A
    /// library or variable row: its name; a precedence row: its class (SymbolIds).
    int32_t name_or_library;
    /// Function, library and precedence rows: an offset in words from the CodeArea start (a
    /// function's code, kCodeWaiting or kCodeNone; a library's use record; a precedence list).
    /// A variable row: the heap block of its value, -1 for none.
    int32_t block;
    /// A function row: its class (SymbolId, 0 for none). A variable row: -1 for a global, else
    /// the function id that owns the persistent variable. A library row: the restricted mark. A
    /// precedence row: 1 when the declaration makes its class superior.
    int32_t tag;
};
static_assert(sizeof(FunctionTableEntry) == 16);
static_assert(offsetof(FunctionTableEntry, name_or_library) == 4 &&
              offsetof(FunctionTableEntry, block) == 8 && offsetof(FunctionTableEntry, tag) == 12);

inline constexpr int32_t kRowLibrary = 0;
inline constexpr int32_t kRowVariable = 1;
inline constexpr int32_t kRowPrecedence = 2;
/// name_or_library of a function row: the library index, and two flags.
inline constexpr uint32_t kRowLibraryMask = 0x3FFFFFFFu;
inline constexpr uint32_t kRowRestricted = 0x40000000u;
inline constexpr uint32_t kRowPrivate = 0x80000000u;
/// block of a function row: waiting to be compiled, and not compiled.
inline constexpr int32_t kCodeWaiting = -1;
inline constexpr int32_t kCodeNone = 0;
/// Use-list slots and the row operand of a call are 16-bit: the table stops below 2^15 rows.
inline constexpr int32_t kMaxFunctionRows = 32767;
/// Names are interned with at most this many bytes.
inline constexpr int32_t kMaxFunctionName = 32;

inline bool is_function_row(const FunctionTableEntry& row) {
    return row.kind < 0;
}
/// Rows whose block is a code offset (when positive): function, library and precedence rows.
inline bool has_code_offset(const FunctionTableEntry& row) {
    return row.kind != kRowVariable;
}
inline int32_t row_library(const FunctionTableEntry& row) {
    return static_cast<int32_t>(static_cast<uint32_t>(row.name_or_library) & kRowLibraryMask);
}

}  // namespace mervato
