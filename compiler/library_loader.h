// Libraries: reading a text through the "+readlib" and "+readfn" hook rows with include
// expansion, scanning it for definitions, "use" lists, loading and registering, and reading the
// source of one function again for compile on demand. Loading registers functions; each is
// compiled on first use from a fresh read of its library.
#pragma once

#include <cstdint>

#include "engine/services.h"

namespace mervato {

struct EngineContext;

/// Library reads expand includes this many levels deep.
inline constexpr int32_t kIncludeDepth = 4;

/// Reads the text named by name (at most 32 characters used) into the buffer (null: existence
/// only) through the "+readlib" rows (library) or "+readfn" rows, each asked once per suffix of
/// the list (NUL-terminated suffixes ended by an empty one; null: once without a suffix). With
/// a depth of 0 or more the text gets a final line end and its includes are expanded that many
/// levels deep. err::libNotFound / err::srcNotFound when no row delivers it (raised),
/// err::dataOverflow when it does not fit the buffer. Outs are optional.
int read_library_source(EngineContext* ctx, const char* name, int32_t name_length,
                        const char* suffix_list, bool library, const char* base, int32_t depth,
                        bool convert, char* buffer, int32_t size, int32_t* out_length,
                        int32_t* out_first_line, uint8_t* out_restricted);

/// The next "function" or "define" header at or after *position (-1 before the first call):
/// 0 with its name and class (class length 0: none), err::eof at the end of the text, or an
/// error. *position and *line follow the statement scanned; *private_byte follows "private"
/// and "public" lines. Unless quiet an error records its line and sets its pending message.
int next_function_in_source(EngineContext* ctx, const char* text, int32_t length, int32_t* position,
                            int32_t* line, const char** out_name, int32_t* out_name_length,
                            const char** out_class, int32_t* out_class_length,
                            uint8_t* private_byte, bool header_required, bool quiet);

/// Processes the "use" and "useifexists" lines of a library text into its use record.
int process_use_directives(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                           const char* base, int32_t first_line, bool reload, bool top);

/// Creates the library's use record (16 slots, the base's directory kept) or gives it 16 more
/// slots while below 16, else doubles it; *list and *capacity (optional) receive the list.
/// err::codeOverflow when the CodeArea has no room.
int grow_use_record(EngineContext* ctx, int32_t library, int16_t** list, int32_t* capacity,
                    const char* base);

/// Loads a library from its text: its use lines, its definitions, then every library still
/// waiting, each read through the hooks. The first failure of a used library is returned at
/// the end; the others still load.
int load_library(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                 const char* base, int32_t first_line, bool reload, bool header_required);

/// Loads a whole text with reload and compiles each of its definitions at once.
int register_library_functions(EngineContext* ctx, int32_t library, const char* text,
                               int32_t length, const char* base, int32_t first_line,
                               bool restricted, bool replace_code, bool statements_allowed);

/// get_function_source: engine/services.h.

/// Test seam: a provider that serves function sources in place of the hooks (null: none).
/// Returns the one it replaces.
using FunctionSourceProvider = int (*)(EngineContext* ctx, int32_t row, char* buffer, int32_t size,
                                       int32_t* out_length, int32_t* out_line,
                                       uint8_t* out_restricted);
FunctionSourceProvider set_function_source_provider(FunctionSourceProvider provider);

}  // namespace mervato
