// A small TeX macro engine (tokenizer, name pool, macro definitions and expansion, a handful of
// primitives, mode nesting) that reports what it typesets through output callbacks, and the
// MathML writer that turns one formula into MathML text. Nothing is global: every array grows
// through the engine's allocator callback, usually the pool laid over a caller buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mervato {

using TexChar = uint16_t;

/// Result codes of every TeX operation and callback (0 is success).
enum TexError : int {
    texOk = 0,
    texEndOfFile = 1,
    texOutOfMemory = 2,
    texInitError = 3,
    texNestingOverflow = 4,
    texUnexpectedEndGroup = 5,
    texUnexpectedMath = 6,
    texUnexpectedDisplayMath = 7,
    texUnexpectedParameter = 8,
    texInvalidOutsideMath = 9,
    texMissingEndGroup = 10,
    texInvalidVertical = 11,
    texUndefined = 12,
    texImproperAlphabetic = 13,
    texInvalidParameterText = 14,
    texMacroMismatch = 15,
    texInvalidPrefix = 16,
    texInvalidNumber = 17,
    texOtherError = 18,
    texNotImplemented = 19,
    texInternalError = 20,
    texApplicationError = 21,
};

/// The message of a code; "???" for a code outside the table.
const char* get_tex_error_message(int code);

/// A character token's value is kTexCharBase plus its code; so is a control sequence of one
/// character. A longer control sequence's value is its name's offset in the name pool.
inline constexpr int32_t kTexCharBase = 0x10000000;
/// Token categories beyond the 16 character categories.
inline constexpr int32_t kTexControlSequence = 16;
inline constexpr int32_t kTexPrimitiveMarker = 17;
/// Nesting depth of groups, modes and scripts.
inline constexpr int kTexNestingLimit = 40;
/// Macro expansions one run may perform before it ends with texOtherError (a definition that
/// reproduces itself would otherwise expand forever).
inline constexpr int32_t kTexExpansionLimit = 100000;

struct TexToken {
    int32_t value;
    int32_t category;  // 0-15 character, 16 control sequence, 17 primitive marker, <0 terminator
};
static_assert(sizeof(TexToken) == 8);

/// mode: 0 vertical, 2 paragraph, 4 inline math, 5 display math. kind: 0 "{" group, 1 vertical
/// or paragraph, 2 inline math, 3 display math, 4 superscript, 5 subscript. single: the record
/// closes by itself after the next token.
struct TexNestingRecord {
    int32_t mode;
    int32_t kind;
    int32_t single;
};
static_assert(sizeof(TexNestingRecord) == 12);

struct TexEngine;

/// bytes above 0: *slot points to a block of at least that size keeping the old contents (a
/// null slot gets a new block); 0 releases the block and nulls the slot.
using TexAllocator = int (*)(void** slot, size_t bytes, void* user);
/// Delivers at most capacity characters; a count of 0 or below is the end of the input.
using TexReader = int (*)(TexChar* dest, int capacity, void* user);
/// Receives the text of \show in pieces (NUL-terminated UTF-8 with its length).
using TexMessageWriter = void (*)(const char* text, int length, void* user);
using TexTextCallback = int (*)(TexEngine* engine, int code, int, int, int, void* user);
using TexMathCallback = int (*)(TexEngine* engine, int code, int math_class, void* user);
using TexParagraphCallback = int (*)(TexEngine* engine, void* user);
/// mode, kind letter ('v' 'h' 'm' 'd' '^' '_'), 1 at the start and 0 at the end.
using TexGroupCallback = int (*)(TexEngine* engine, int mode, int kind, int begin, void* user);
using TexParameterCallback = int (*)(TexEngine* engine, int n, void* user);
/// A primitive finds its control sequence as the first pending token and drops what it uses.
using TexPrimitiveHandler = int (*)(TexEngine* engine, void* user);
/// Releases what an output back end allocated through the engine (run by free_tex_engine).
using TexReleaseHook = void (*)(TexEngine* engine);

struct TexPrimitive {
    int32_t value;
    TexPrimitiveHandler handler;
    void* user;
};

/// A growable array of tokens. The pending list keeps its first token at the end of the array,
/// so that the front is consumed and expanded in place.
struct TexTokenList {
    TexToken* tokens;
    int32_t capacity;
    int32_t count;
};

/// One name of the definitions index: the end (terminator) offsets of the newest entry of that
/// name in the local and in the global list, -1 where the list has none; both -1: an empty slot.
struct TexDefinitionSlot {
    TexToken name;
    int32_t local;
    int32_t global;
};
static_assert(sizeof(TexDefinitionSlot) == 16);

struct TexEngine {
    TexChar* input;
    int32_t input_capacity;
    int32_t input_count;
    int32_t input_position;
    int32_t state;  // 0 new line, 1 mid-line, 2 skipping blanks
    TexChar* names;
    int32_t names_capacity;
    int32_t names_used;
    int32_t* name_index;  // open hash of name offsets (-1 empty), so interning need not scan
    int32_t name_index_size;
    int32_t name_count;
    int32_t empty_name, par_name, def_name, end_name, gdef_name, global_name, long_name;
    TexTokenList pending;
    TexTokenList local_definitions;
    TexTokenList global_definitions;
    int32_t stop;
    TexPrimitive* primitives;
    int32_t primitives_capacity;
    int32_t primitive_count;
    TexNestingRecord* nesting;
    int32_t depth;
    int32_t* tables[3];
    TexAllocator allocate;
    void* allocator_data;
    TexMessageWriter write_message;
    void* message_data;
    TexReader read;
    void* read_data;
    TexTextCallback text_character;
    TexMathCallback math_character;
    TexParagraphCallback paragraph;
    TexGroupCallback group;
    TexParameterCallback parameter;
    void* output_data;
    // Bookkeeping of this implementation.
    int32_t names_ready;    // the empty name and \par are interned
    int32_t input_started;  // run_tex has begun reading the input
    int32_t at_end;         // the reader reported the end of the input
    int32_t expansions;
    TexReleaseHook release_output;
    void* output_state;  // what release_output frees
    // Open hash of the names defined, so that a lookup need not walk every definition (both lists
    // only grow, and every entry stored is indexed). When it cannot grow it is dropped and
    // definitions_unindexed set: lookups then walk the lists.
    TexDefinitionSlot* definition_index;
    int32_t definition_index_size;
    int32_t definition_names;
    int32_t definitions_unindexed;
};

void clear_tex_engine(TexEngine* engine);
void set_tex_allocator(TexEngine* engine, TexAllocator allocator, void* user);
/// Lays the pool allocator over the buffer (its start rounded up to 8 bytes). The buffer is
/// seen as 8-byte units: unit 0 holds the unit count U, then blocks of a header unit (the size
/// in units, negative when free) and their data; first fit, split, merge forward. A buffer of
/// under 16 bytes removes the allocator.
void use_tex_memory_pool(TexEngine* engine, void* buffer, size_t bytes);
/// The pool allocator itself (user data: the pool's aligned start).
int tex_pool_allocate(void** slot, size_t bytes, void* pool);
void set_tex_input(TexEngine* engine, TexReader reader, void* user);
void set_tex_message_writer(TexEngine* engine, TexMessageWriter writer, void* user);
void set_tex_output_callbacks(TexEngine* engine, TexTextCallback text, TexMathCallback math,
                              TexParagraphCallback paragraph, TexGroupCallback group,
                              TexParameterCallback parameter, void* user);
int intern_tex_name(TexEngine* engine, const TexChar* name, int count, int32_t* value);
int intern_tex_cstring(TexEngine* engine, const char* name, int32_t* value);
int register_tex_primitive(TexEngine* engine, int32_t value, TexPrimitiveHandler handler,
                           void* user);
/// Stores "\name params{replacement}" (length -1: up to the NUL) as a global definition; only
/// before the input was read (else texInitError).
int define_tex_macro_text(TexEngine* engine, const char* text, int length);
int run_tex(TexEngine* engine);
void free_tex_engine(TexEngine* engine);

/// Grows an engine array through the allocator so that count + more elements fit.
int grow_tex_array(TexEngine* engine, void** slot, int32_t* capacity, int32_t count, int32_t more,
                   size_t element_size);

/// One row of the symbol table: character, math class 0-7, macro name or null.
struct TexSymbol {
    TexChar code;
    int32_t math_class;
    const char* name;
};
inline constexpr int kTexSymbolRows = 212;
extern const TexSymbol TexSymbolTable[kTexSymbolRows];
/// The class of the character's first row, 7 for a character without a row.
int tex_math_class(TexChar code);

/// Interns the built-in names and registers \char, \def \gdef \global \long, \end, \meaning,
/// \par and \show.
int define_tex_primitives(TexEngine* engine);
/// One macro \name{\char'ooooo} for every named symbol row (\| takes the delimiter |).
int define_tex_symbol_macros(TexEngine* engine);

// ---------------------------------------------------------------------------------------------
// MathML writer.

/// Text grown through the engine's allocator.
struct MathmlTextBuffer {
    int32_t reserved;
    int32_t capacity;
    int32_t count;
    TexChar* chars;
};

/// Primitives, writer state, the five output callbacks, \MATHML and the symbol macros; the
/// engine must not have read any input yet.
int init_tex_mathml(TexEngine* engine);
/// The MathML of the one formula (texOtherError when no formula was finished); the characters
/// stay in the engine's memory.
int get_tex_mathml_utf16(TexEngine* engine, const TexChar** chars, int* count);
/// The same in UTF-8 with a NUL after it, in a block of the engine's allocator.
int get_tex_mathml_utf8(TexEngine* engine, char** bytes, int* length);

}  // namespace mervato
