// Checks of what an engine image brings, before the engine uses any of it: the header's counts,
// the room they need, and after the pieces are in, the display store, the instance records, the
// decoded records with their compiled code, the name table and the history's stored values.
#pragma once

#include <cstdint>

#include "mv/engine_image.h"

namespace mervato {

/// What is wrong with the header's counts, sizes and flag fields (a static text), or null, with
/// N the length of the extension-name list: none negative, every piece within
/// kImageMaxPieceBytes (in 64-bit), P a multiple of 8 and at least the store header, B of whole
/// name entries, N at most kImageMaxNameBytes, at least one instance, an interaction mode of 1
/// to 5 and flag bytes of 0 or 1.
const char* image_header_fault(const MVEngineImageHeader& h, int32_t name_list_bytes);

/// Whether the segments hold the image: 10001 for the display store and instance records,
/// 10006 for the records, 10002 for the name table, the history's own answer for its stored
/// form (10009 when too small); 0 when all fit.
int image_room(MVEngineContext* ctx, const MVEngineImageHeader& h);

/// Whether the display store just read (P bytes at the segment start) is sound to resize.
bool image_store_is_sound(MVEngineContext* ctx, const MVEngineImageHeader& h);

/// What is wrong with the state read in (a static text), or null: the context's instance
/// count, record words and name table already follow the image, the language state passed its
/// own checks and the history was restored. Checks the name table, the instance records, the
/// records with their handler code and the history's sets and values.
const char* restored_image_fault(MVEngineContext* ctx, const MVEngineImageHeader& h);

}  // namespace mervato
