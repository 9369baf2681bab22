// The host's listing of an application's menu entries, imports, exports and figures.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// The next entry of the kind letter ('f' figures) after *position (a record's word offset from
/// the file header; -1 from the start): its position, label and label length, whether it is a
/// submenu marker and whether it is a menu title. 10041 at the end of the listing.
int mv_next_entry(MVEngineContext* ctx, int32_t instance, char kind, int32_t* position,
                  const char** label, int32_t* label_length, uint8_t* submenu, uint8_t* title);

}  // namespace mervato
