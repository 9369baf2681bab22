// The function table at the bottom of the CodeArea: function, library, variable and precedence
// rows, the use records and precedence lists they point to, lookup through use lists,
// registration, growth, compile on demand and removal of code. Every block is addressed by its
// offset in 16-bit words from the CodeArea start, never by a pointer.
#pragma once

#include <cstdint>

#include "compiler/code_format.h"
#include "compiler/library_loader.h"
#include "compiler/name_resolution.h"
#include "engine/context.h"
#include "engine/function_rows.h"

namespace mervato {

/// LibraryUseRecord, in 16-bit words at the offset in a library row: the header length h =
/// 3 + d / 2, the list capacity n, the directory text (NUL-terminated, zero-padded), then n
/// library indices, the used ones first in the order last named, -1 for a free slot.
struct LibraryUseRecordHeader {
    int16_t header_words;
    int16_t capacity;
};
static_assert(sizeof(LibraryUseRecordHeader) == 4);

/// ClassPrecedenceList, in 16-bit words: the count n, then n class SymbolIds.
struct ClassPrecedenceListHeader {
    int16_t count;
};
static_assert(sizeof(ClassPrecedenceListHeader) == 2);

/// Free words of the CodeArea between the code end and the IdentifierPool.
int32_t code_free_words(const EngineContext* ctx);

// ---------------------------------------------------------------------------------------------
// Operations. Names given as text are cut to their leading run of letters, digits and "_"; a
// negative length means the text ends at its first NUL.

/// Adds about 1/32 of the free words as rows, moving the code up; refused (0) while code runs
/// or with fewer than 16 free words. Returns the new capacity, or 0 when nothing was added.
int32_t grow_function_table(EngineContext* ctx);

/// The row of the function, or -1. class_name null: no class (a constructor of that name also
/// matches); a negative class_length: any class. The search covers the library, then, with
/// search_uses, its use list from the library named last. Private rows are found only from their
/// own library unless private lookup is on. *out_class (optional) receives the row's class.
int32_t find_function(const EngineContext* ctx, const char* name, int name_length,
                      const char* class_name, int class_length, int32_t library, bool search_uses,
                      SymbolId* out_class);
/// find_function of a name given by its pool id, with no class (a constructor of that name also
/// matches): the search a call by name makes once its text has become an id.
int32_t find_function_id(const EngineContext* ctx, SymbolId id, int32_t library, bool search_uses,
                         SymbolId* out_class);
/// find_function_qualified: engine/services.h.

/// Registers a function (class_name null: none) in the library, or updates the private bit of
/// the row already there. A public name registered in the alternative library moves to this one.
/// err::tooManyUserFun when the table is full and cannot grow, or an interning error.
int register_function(EngineContext* ctx, const char* name, int name_length, const char* class_name,
                      int class_length, int32_t library, bool is_private, bool restricted,
                      int32_t alternative_library, int32_t* out_row);
/// The library row of the name, appended ({0, id, 0 or -1, 0}) when absent; the table does not
/// grow for it (err::tooManyUserFun when full).
int get_library_id(EngineContext* ctx, const char* text, int length, bool loaded, int32_t* out_row);
int32_t find_library_row(const EngineContext* ctx, SymbolId name);
bool library_uses(const EngineContext* ctx, int32_t library, int32_t candidate);
/// The use list of a library row (library indices, -1 for a free slot) and its length in
/// *capacity; null and 0 when the row has no sound use record.
const CodeWord* library_use_list(const EngineContext* ctx, int32_t library, int32_t* capacity);

/// Compiles a function row into a CodeImage at the code end (aligned to 4 words). text null:
/// its source is fetched (get_function_source) into the reserved free DescriptorStack, and the
/// compiler stops at the next function. A source that comes back restricted makes the row and
/// its image restricted for good. err::funAlreadyDefined when the row has code; a failed compile
/// leaves word 2 at 0 and the code end unchanged.
int compile_function_entry(EngineContext* ctx, int32_t row, const char* text, int32_t length,
                           bool stop_at_function, int32_t first_line, bool compact_names);
/// Registers (public, no alternative library) and compiles a function from the given text.
int define_function_from_text(EngineContext* ctx, const char* name, int name_length,
                              const char* class_name, int class_length, int32_t library,
                              const char* text, int32_t length, int32_t first_line,
                              bool restricted);
/// Compiles every function row waiting (-1), and with also_not_compiled those at 0 too. A source
/// that cannot be fetched raises err::funNotFound naming the function and the others go on;
/// that error is returned at the end. Elsewhere known as unload_functions.
int compile_pending_functions(EngineContext* ctx, bool also_not_compiled);

/// Takes a function's code block out of the CodeArea, moving the later blocks down by a
/// multiple of 4 words so that every image stays 8-byte aligned; word 2 becomes 0.
void remove_function_code(EngineContext* ctx, int32_t row);
/// Removes the last row when it is a function row, giving back its code when it was the last.
void drop_last_function(EngineContext* ctx);
/// Only row 0 stays, every code block goes; the IdentifierPool stays.
void reset_function_table(EngineContext* ctx);
/// The name (at most 31 characters, NUL-terminated) of the first row waiting to be compiled;
/// empty when none.
void first_pending_function_name(const EngineContext* ctx, char* buffer);
/// The library of the innermost call frame; 0 without a frame. Elsewhere known as
/// current_function_index.
int32_t current_library_index(const EngineContext* ctx);
/// The name of the library of a function row; err::srcNotFound for library 0.
int function_library_name(const EngineContext* ctx, int32_t row, const char** out_text,
                          int32_t* out_length);

// ---------------------------------------------------------------------------------------------
// The compile step of compile on demand, replaceable so that tests can write a fixed image.

using CompileStep = int (*)(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                            bool stop_at_function, CodeWord* code, int32_t capacity,
                            int32_t* code_length, int32_t mode, int32_t first_line,
                            bool compact_names);
/// Installs a compile step (null: compile_source) and returns the one it replaces.
CompileStep set_compile_step(CompileStep step);

}  // namespace mervato
