// What an application image keeps of each extension library it was packed with: the number and
// a digest of the rows (names, type indices and limits) that loading the library installed.
// Calls are bound to row positions, so a restore compares the library it finds with this
// record and refuses one whose rows moved, changed or grew.
#pragma once

#include <cstdint>

#include "engine/context.h"

namespace mervato {

/// Rows and their 64-bit digest; rows -1 when nothing was recorded (no check).
struct ExtensionRows {
    int32_t rows;
    uint32_t digest_low;
    uint32_t digest_high;
};
static_assert(sizeof(ExtensionRows) == 12);

inline bool operator==(const ExtensionRows& a, const ExtensionRows& b) {
    return a.rows == b.rows && a.digest_low == b.digest_low && a.digest_high == b.digest_high;
}

/// The record of the rows of the first `tables` installed tables: a loader installs a library's
/// tables in front of the others, so these are the ones a load call just added.
ExtensionRows extension_rows_of(const EngineContext* lang, int32_t tables);

/// The record an extension statement's record carries after its name, or rows -1 when it has
/// none (compiled without a loader, or written before records carried one). i is the record's
/// word index.
ExtensionRows extension_record_rows(const int32_t* words, int32_t i);

}  // namespace mervato
