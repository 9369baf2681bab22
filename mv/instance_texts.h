// An application's title, version and help: the records of its current language section, unless
// the history variables _title, _version and _help hold a text. Kind letters select them: 't'
// title, 'v' version, 'h' help.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// The first visible record of the kind before the first menu or figure record: its text (not
/// terminated) and length. 10041 when there is none, or no file.
int instance_find_header_record(MVEngineContext* ctx, int32_t instance, int32_t kind,
                                const char** bytes, int32_t* length);

/// Pushes the text of the kind letter: the history variable's char value, else the record's
/// text. 12 for another letter; 10041 without a text, or, when strict, for a variable that
/// holds nothing.
int instance_text_value(MVEngineContext* ctx, int32_t instance, char letter, bool strict);

/// The text as bytes of the engine's character set: raw for format 'n'; else converted with the
/// engine's line end ('r' RTF, 'h' HTML, otherwise plain). Valid until the next engine
/// operation. 10041 for an empty text.
int mv_get_text(MVEngineContext* ctx, int32_t instance, char letter, char format, int32_t number,
                const char** text, int32_t* length);
int mv_get_title_text(MVEngineContext* ctx, int32_t instance, const char** text,
                      int32_t* length);
int mv_get_version_text(MVEngineContext* ctx, int32_t instance, char format, int32_t number,
                        const char** text, int32_t* length);
int mv_get_help_text(MVEngineContext* ctx, int32_t instance, char format, int32_t number,
                     const char** text, int32_t* length);

/// Stores the UTF-8 text (the empty matrix for null bytes) as the variable of the kind letter at
/// the oldest level. 12 for another letter.
int instance_set_text(MVEngineContext* ctx, int32_t instance, const char* bytes, int32_t length,
                      char letter);
int mv_set_title_text(MVEngineContext* ctx, int32_t instance, const char* bytes, int32_t length);
int mv_set_version_text(MVEngineContext* ctx, int32_t instance, const char* bytes,
                        int32_t length);
int mv_set_help_text(MVEngineContext* ctx, int32_t instance, const char* bytes, int32_t length);

}  // namespace mervato
