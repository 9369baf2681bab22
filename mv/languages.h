// Language sections of an application: listing them, and switching the instance's current one.
// A section record's text is a name, ";" and a code; positions are word offsets of the records
// from the instance's file header.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// Name and code of the section record at the position; empty texts for a negative position or
/// a record that is no section.
void mv_language_names(MVEngineContext* ctx, int32_t instance, int32_t position,
                       const char** name, int32_t* name_length, const char** code,
                       int32_t* code_length);

/// The next section after *position (-1: from the start) whose code no earlier section has;
/// 10041 when none is left, 10042 without file.
int mv_next_language(MVEngineContext* ctx, int32_t instance, int32_t* position, const char** name,
                     int32_t* name_length, const char** code, int32_t* code_length);

/// The current section's position and texts; 10041 when the instance has none.
int mv_current_language(MVEngineContext* ctx, int32_t instance, int32_t* position,
                        const char** name, int32_t* name_length, const char** code,
                        int32_t* code_length);

/// Makes the section current and runs its own init handlers, then redraws when any ran: 10202
/// (whatever the handlers answered), 0 when it is current already, 10041 for a position that
/// is no section.
int mv_set_language(MVEngineContext** holder, int32_t instance, int32_t position);

/// Makes current the first section whose name or code equals the text, ignoring ASCII case,
/// running no handler: 10202, 0 when it was current already, 10041 when none matches.
int mv_select_language_by_name(MVEngineContext* ctx, int32_t instance, const char* text,
                               int32_t length);

}  // namespace mervato
