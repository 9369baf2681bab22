// The VRK extension interface: everything a library built apart from the engine sees of it.
// One header for C (C99 or later) and C++ (C++17 or later); it needs nothing else.
//
// A library is a shared object "name.so" that exports, with C linkage, either
//   the current interface: GetVRKExtensionsVersion, InstallVRKExtensions and, optionally,
//   ShutdownVRKExtensions (declared at the end of this header). The host calls
//   InstallVRKExtensions with an EngineContext pointer; the library hands back a table of
//   ExtensionEntry rows, and the engine calls the rows' handlers with that same context. The
//   library reaches the engine only through the EngineApi at the start of the context
//   (engine_api(ctx)->push_real(ctx, 1.0)), never by linking engine symbols;
// or the old interface: InstallFn and, optionally, ShutdownFn. Its functions never see the
//   context: each is called with an ExtensionCallbacks table (see the end of this header).
// A library that installs no rows (no table, an empty one, or no descriptors) is refused.
// A packed application calls a library's built-ins by the places of its rows, and records each
// row's name, type index and argument and result limits. Whenever a new build changes any of
// them (a row added, removed, moved, renamed or given other limits), every application that
// uses the library must be packed again: the run-time refuses to start one packed with the
// library as it was ("alpha.so has changed since this application was packed; pack it again").
// In C the names below are global; in C++ they live in namespace mervato, where the enumerations
// also have scoped forms (ValueKind::complex beside VRK_KIND_COMPLEX, err::badSize beside
// VRK_ERR_badSize). examples/extension/example.c is a complete library in C.
//
// Conventions of every built-in handler (current interface):
// - The value stack. A handler's nargin arguments are the top nargin values of the engine's
//   value stack. Every operation that takes a `depth` counts from the top: depth 0 is the top
//   value, so argument k (1-based) of nargin lies at depth nargin - k and the last argument at
//   depth 0. Each value pushed lies on top and makes every depth below it one larger.
// - Results. Push the results, then remove the arguments beneath them with
//   drop_below(ctx, results pushed, nargin). With several results push the LAST one first: the
//   first result ends on top. nargout is the number of results asked for; it is -1 when the
//   call stands as a statement, and a handler that then has nothing to give pushes push_void.
// - Storage. Double matrices are stored ROW BY ROW: element (i, j) (from 0) of an r x c matrix
//   is re[i * c + j]; a complex matrix has its imaginary plane im[] of the same layout (null
//   for a real matrix). Every array is stored that way: the second subscript varies fastest,
//   then the first, then the third and further ones. Characters are 16-bit units.
// - Pointers into the stack (re, im, data) stay valid while values are pushed above them;
//   removing values beneath others (drop_below, the pops) moves the values above, so fill a
//   result before dropping the arguments beneath it.
// - Errors. A handler answers 0 or an error number (VRK_ERR_*), or the answer of
//   raise_error_by_identifier for an error with an identifier and a message of its own.
// - Calling back into the engine: see call_function_value (EngineApi slot 2).
//
// Layouts never change: every record keeps its fields, their order and (on 64-bit platforms,
// where a pointer takes 8 bytes) their offsets. The data of an extension object type is written
// into saved state and application images exactly as it lies, so it must hold no pointer.
#ifndef VRK_EXTENSION_H
#define VRK_EXTENSION_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#define VRK_BEGIN namespace mervato {
#define VRK_END }
// A type named in C++ by its scoped enumeration, in C by its width.
#define VRK_ENUM(cxx_type) cxx_type
#define VRK_STATIC_ASSERT(condition, tag) static_assert(condition, #tag " keeps its layout")
#else
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#define VRK_BEGIN
#define VRK_END
#define VRK_ENUM(cxx_type) int32_t
#define VRK_STATIC_ASSERT(condition, tag) typedef char vrk_layout_of_##tag[(condition) ? 1 : -1]
#endif

VRK_BEGIN

// The engine's state over one memory block. Extensions see it only as a pointer.
typedef struct EngineContext EngineContext;

// A name interned in the engine's identifier pool; 0 means no name.
typedef int32_t SymbolId;

// ------------------------------------------------------------------------------------------
// Values. A stacked value is a three-word descriptor {kind, size in 8-byte units, extra}.

// Bits of the kind word; no bit of 0x7E set means a plain double matrix, whose extra word is
// its number of columns (VRK_KIND_COMPLEX: with an imaginary plane, set only when no other
// bit is).
enum {
    VRK_KIND_COMPLEX = 0x01,
    VRK_KIND_BINARY = 0x02,  // typed binary data; extra word: a binary tag
    VRK_KIND_LIST = 0x04,    // extra word: a list kind, or the class of a VRK object
    VRK_KIND_REFERENCE = 0x08,
    VRK_KIND_NO_VALUE = 0x10,
    VRK_KIND_NAMED_KEY = 0x20,
    VRK_KIND_MARKER = 0x40
};

// Extra word of a Binary value; VRK_FIRST_TYPE_TAG and above are the type tags of extension
// objects.
enum {
    VRK_TAG_RAW_BYTES = 0,
    VRK_TAG_INLINE_FUNCTION = 1,
    VRK_TAG_FUNCTION_REFERENCE = 2,
    VRK_TAG_NUMERIC_ARRAY = 3,
    VRK_TAG_CHAR_ARRAY = 4,
    VRK_TAG_LOGICAL_ARRAY = 5,
    VRK_TAG_FUNCTION_HANDLE = 6,
    VRK_FIRST_TYPE_TAG = 7
};

// Extra word of a List value; any other value marks an object of a class written in VRK (the
// SymbolId of the class name).
enum {
    VRK_LIST_LIST = 0,
    VRK_LIST_STRUCTURE = 1,
    VRK_LIST_CELL_ARRAY = 2,
    VRK_LIST_STRUCT_ARRAY = 3,
    VRK_LIST_VALUE_SEQUENCE = 4
};

#ifdef __cplusplus
enum class ValueKind : int32_t {
    complex = VRK_KIND_COMPLEX,
    binary = VRK_KIND_BINARY,
    list = VRK_KIND_LIST,
    reference = VRK_KIND_REFERENCE,
    no_value = VRK_KIND_NO_VALUE,
    named_key = VRK_KIND_NAMED_KEY,
    marker = VRK_KIND_MARKER,
};
enum class BinaryTag : int32_t {
    raw_bytes = VRK_TAG_RAW_BYTES,
    inline_function = VRK_TAG_INLINE_FUNCTION,
    function_reference = VRK_TAG_FUNCTION_REFERENCE,
    numeric_array = VRK_TAG_NUMERIC_ARRAY,
    char_array = VRK_TAG_CHAR_ARRAY,
    logical_array = VRK_TAG_LOGICAL_ARRAY,
    function_handle = VRK_TAG_FUNCTION_HANDLE,
};
enum class ListKind : int32_t {
    list = VRK_LIST_LIST,
    structure = VRK_LIST_STRUCTURE,
    cell_array = VRK_LIST_CELL_ARRAY,
    struct_array = VRK_LIST_STRUCT_ARRAY,
    value_sequence = VRK_LIST_VALUE_SEQUENCE,
};
#endif

// Two-unit header in front of each element of a List value; the element's data follow it
// exactly as they lie on the value stack.
typedef struct ListElementHeader {
    int32_t kind;
    int32_t size;
    int32_t extra;
    int32_t name; // SymbolId of the field name, 0 for none
} ListElementHeader;
VRK_STATIC_ASSERT(sizeof(ListElementHeader) == 16, ListElementHeader);

// Where code runs or resumes: a code kind and a byte offset within that kind's area.
typedef struct CodePosition {
    int32_t kind;
    int32_t offset;
} CodePosition;
VRK_STATIC_ASSERT(sizeof(CodePosition) == 8, CodePosition);

// ------------------------------------------------------------------------------------------
// Extension tables.

// Generic handler slot of a row: a built-in is a BuiltinHandler, a hook has its own type.
typedef void (*ExtensionHandler)(void);

// A built-in row: handler(context, nargin, nargout, user data) answering 0 or an error number
// (conventions at the top of this header). A negative nargin is the re-entry after a call
// started with resume (call_function_value): nargin = -1 - (results of that call).
typedef int (*BuiltinHandler)(EngineContext* ctx, int nargin, int nargout, void* user);
// A hook called by key: handler(context, data, user data).
typedef int (*KeyedHookHandler)(EngineContext* ctx, void* data, void* user);
// Handler of a "+genericFun" row. The compiler asks whether the row claims a name as
// (context, name, name length, library, 0, 0, 0, user data), answered 0 for a claim; the
// interpreter calls the claimed row as (context, 0, 0, 0, 1, nargin, nargout, user data).
typedef int (*GenericFunHandler)(EngineContext* ctx, const char* name, intptr_t length,
                                 intptr_t library, intptr_t call, intptr_t nargin,
                                 intptr_t nargout, void* user);
#define VRK_GENERIC_FUN_HOOK "+genericFun"
// "+convertcharset": converts the text buffer[0, *length) to UTF-8 in place within size bytes
// and updates *length. 0 converted or nothing to convert; any other answer leaves the text.
typedef int (*ConvertCharsetHook)(EngineContext* ctx, char* buffer, int32_t size,
                                  int32_t* length, void* user);

enum {
    // Bytes of a row's name, its terminating zero included.
    VRK_NAME_BYTES = 32,
    // A maximum count above this means unlimited.
    VRK_UNLIMITED_COUNT = 63,
    // The maximum written in a row that takes any number of values. The compiler reads the
    // counts as unsigned bytes and the run-time lookup by name as signed ones: both read 64 to
    // 127 as unlimited, while a byte above 127 reads as a negative limit at run time.
    VRK_ANY_COUNT = 127
};

// Section headers start with these; hook rows with VRK_HOOK_PREFIX.
enum {
    VRK_SAFE_SECTION_PREFIX = '!',
    VRK_UNSAFE_SECTION_PREFIX = '@',
    VRK_HOOK_PREFIX = '+'
};

// One row of an extension table; a row with the empty name ends the table. A row without a
// handler whose name starts with '!' or '@' heads a section: rows after a '!' header may be
// called from sandboxed code, rows after an '@' header may not. A library's rows usually follow
// one "@name" header. The table must stay in place (static storage) while the library is
// loaded: the engine keeps pointers to it.
typedef struct ExtensionEntry {
    ExtensionHandler handler;  // null for a row that only carries data; a BuiltinHandler cast
    void* user_data;           // last argument of the handler; null means the host object
    int32_t type_index;        // 0 function, n method of type n, -n constructor; key of a hook
    char name[VRK_NAME_BYTES]; // NUL-terminated; "" ends the table
    uint8_t min_in;            // argument counts the call must meet; for hooks: a mode byte
    uint8_t max_in;
    uint8_t min_out;
    uint8_t max_out;
} ExtensionEntry;
VRK_STATIC_ASSERT(offsetof(ExtensionEntry, handler) == 0, ExtensionEntry_handler);
VRK_STATIC_ASSERT(offsetof(ExtensionEntry, user_data) == sizeof(void*), ExtensionEntry_user);
VRK_STATIC_ASSERT(offsetof(ExtensionEntry, type_index) == 2 * sizeof(void*),
                  ExtensionEntry_type_index);
VRK_STATIC_ASSERT(offsetof(ExtensionEntry, name) == 2 * sizeof(void*) + 4, ExtensionEntry_name);
VRK_STATIC_ASSERT(offsetof(ExtensionEntry, min_in) == 2 * sizeof(void*) + 4 + VRK_NAME_BYTES,
                  ExtensionEntry_counts);
VRK_STATIC_ASSERT(sizeof(void*) != 8 || sizeof(ExtensionEntry) == 56, ExtensionEntry);

#ifdef __cplusplus
inline constexpr int kExtensionNameBytes = VRK_NAME_BYTES;
inline constexpr int kUnlimitedCount = VRK_UNLIMITED_COUNT;
inline constexpr uint8_t kAnyCount = VRK_ANY_COUNT;
inline constexpr char kSafeSectionPrefix = VRK_SAFE_SECTION_PREFIX;
inline constexpr char kUnsafeSectionPrefix = VRK_UNSAFE_SECTION_PREFIX;
inline constexpr char kHookPrefix = VRK_HOOK_PREFIX;
inline constexpr char kGenericFunHook[] = VRK_GENERIC_FUN_HOOK;
#endif

// ------------------------------------------------------------------------------------------
// Error messages.

// One row of an error table (the user data of a "+errmsgtable" row): a code, its identifier
// without the "VRK:" prefix and its message. A table ends with a row whose message is null.
typedef struct ErrorMessageEntry {
    int32_t code;
    const char* identifier;
    const char* message;
} ErrorMessageEntry;
VRK_STATIC_ASSERT(sizeof(void*) != 8 || sizeof(ErrorMessageEntry) == 24, ErrorMessageEntry);

// Name of the data-carrying hook rows whose user data is an error table.
#define VRK_ERROR_TABLE_HOOK "+errmsgtable"
#ifdef __cplusplus
inline constexpr char kErrorTableHook[] = VRK_ERROR_TABLE_HOOK;
#endif

// ------------------------------------------------------------------------------------------
// Deferred calls: how code outside a running call queues calls into the engine.

// A native queued call, called as callback(context, data); its result is not used.
typedef int (*PendingCallback)(EngineContext* ctx, void* data);

typedef struct DeferredCallRecord DeferredCallRecord;
// Maps a record's target to the context at the time of queuing.
typedef EngineContext* (*DeferredResolver)(void* target);
typedef bool (*QueueNativeFunction)(DeferredCallRecord record, PendingCallback callback,
                                    void* data);
// Queues a packed call; the buffer must live until the call has run.
typedef bool (*QueuePackedFunction)(DeferredCallRecord record, const void* buffer);

// The handle through which outside code queues calls: the resolver (may be null), the two
// queue functions, and the target (the resolver's data, or the context itself).
struct DeferredCallRecord {
    DeferredResolver resolver;
    QueueNativeFunction queue_native;
    QueuePackedFunction queue_packed;
    void* target;
};
VRK_STATIC_ASSERT(sizeof(void*) != 8 || sizeof(DeferredCallRecord) == 32, DeferredCallRecord);

// ------------------------------------------------------------------------------------------
// Option tables.

// Kind of an option, which fixes the default pushed for it.
enum {
    VRK_OPTION_REAL = 0,       // the first double
    VRK_OPTION_ROW2 = 1,       // kinds 1 to 3: a real row of kind + 1 elements, the doubles
    VRK_OPTION_ROW3 = 2,
    VRK_OPTION_ROW4 = 3,
    VRK_OPTION_LOGICAL = 4,    // true when the first double, as an integer, is not 0
    VRK_OPTION_EMPTY = 5,      // [] (the doubles are not used)
    VRK_OPTION_EMPTY_LIST = 6, // an empty list
    VRK_OPTION_CHARS = 7,      // kinds 7 to 11: a char row of kind - 7 characters, the doubles'
                               // codes
    VRK_OPTION_TEXT = 12,      // the NUL-terminated text, the empty string for none
    VRK_OPTION_END = 13        // ends the table
};
#ifdef __cplusplus
enum class OptionKind : int32_t {
    real = VRK_OPTION_REAL,
    row2 = VRK_OPTION_ROW2,
    row3 = VRK_OPTION_ROW3,
    row4 = VRK_OPTION_ROW4,
    logical = VRK_OPTION_LOGICAL,
    empty = VRK_OPTION_EMPTY,
    empty_list = VRK_OPTION_EMPTY_LIST,
    chars = VRK_OPTION_CHARS,
    text = VRK_OPTION_TEXT,
    end = VRK_OPTION_END,
};
#endif

// Up to four doubles, or for kind 12 a text.
typedef union OptionDefault {
    double values[4];
    const char* text;
} OptionDefault;

// One option of a table ended by a row of kind VRK_OPTION_END.
typedef struct OptionDescriptor {
    const char* name; // compared exactly, case-sensitive
    VRK_ENUM(OptionKind) kind;
    uint8_t hidden; // accepted and defaulted, but not put into a new structure
    // The padding up to the doubles' alignment follows the flag.
    OptionDefault value;
} OptionDescriptor;
VRK_STATIC_ASSERT(offsetof(OptionDescriptor, kind) == sizeof(const char*), OptionDescriptor_kind);
VRK_STATIC_ASSERT(offsetof(OptionDescriptor, hidden) == sizeof(const char*) + 4,
                  OptionDescriptor_hidden);
VRK_STATIC_ASSERT(sizeof(OptionDescriptor) == offsetof(OptionDescriptor, value) + 32,
                  OptionDescriptor);

// ------------------------------------------------------------------------------------------
// Streams. A hook row that does not own a descriptor answers 301 so that the next one is
// asked.

#define VRK_WRITE_HOOK "+write"
#define VRK_READ_HOOK "+read"
#define VRK_IO_CONTROL_HOOK "+iocontrol"
#define VRK_IO_BUFFERING_HOOK "+iocbuffering"
#define VRK_CLOSE_HOOK "+fclose"

// Requests of "+iocontrol"; the value is an int32 both ways, so seek and tell stop at 2 GiB.
enum {
    VRK_IO_END_OF_FILE = 0,     // out: nonzero at end of file
    VRK_IO_SEEK_BEGIN = 1,      // in: offset
    VRK_IO_SEEK_CURRENT = 2,    // in: offset
    VRK_IO_SEEK_END = 3,        // in: offset
    VRK_IO_TELL = 4,            // out: position
    VRK_IO_FLUSH = 5,           // none
    VRK_IO_CLEAR_OUTPUT = 6,    // none (the clc built-in)
    VRK_IO_BEFORE_RAW_READ = 7, // none; sent by fread before each read, its result ignored
    VRK_IO_BYTES_AVAILABLE = 8  // out: count
};
#ifdef __cplusplus
inline constexpr char kWriteHook[] = VRK_WRITE_HOOK;
inline constexpr char kReadHook[] = VRK_READ_HOOK;
inline constexpr char kIoControlHook[] = VRK_IO_CONTROL_HOOK;
inline constexpr char kIoBufferingHook[] = VRK_IO_BUFFERING_HOOK;
inline constexpr char kCloseHook[] = VRK_CLOSE_HOOK;
enum class IoControlRequest : int32_t {
    end_of_file = VRK_IO_END_OF_FILE,
    seek_begin = VRK_IO_SEEK_BEGIN,
    seek_current = VRK_IO_SEEK_CURRENT,
    seek_end = VRK_IO_SEEK_END,
    tell = VRK_IO_TELL,
    flush = VRK_IO_FLUSH,
    clear_output = VRK_IO_CLEAR_OUTPUT,
    before_raw_read = VRK_IO_BEFORE_RAW_READ,
    bytes_available = VRK_IO_BYTES_AVAILABLE,
};
#endif

// "+write": 0 written, 301 not this row's descriptor, anything else an error. Flag byte: the
// line end of stream_write_newline, 1 LF, 2 CR LF, any other value CR.
typedef int (*StreamWriteHandler)(EngineContext* ctx, int fd, const char* bytes, int length,
                                  void* user);
// "+read": 0 with *count set (0 means no data yet), 305 with nothing read, 301, or an error.
// Flag byte 0: line-mode reads go through the row one byte at a time.
typedef int (*StreamReadHandler)(EngineContext* ctx, int fd, char* buffer, int maximum,
                                 int* count, void* user);
// "+iocontrol": 0, 301, 1000 for a request the row does not implement, 302 when the stream
// cannot do it, or another error.
typedef int (*IoControlHandler)(EngineContext* ctx, int fd, VRK_ENUM(IoControlRequest) request,
                                int32_t* value, void* user);
// "+iocbuffering": on is 1 at the beginning of a block of output that belongs together, 0 at
// its end.
typedef int (*IoBufferingHandler)(EngineContext* ctx, int fd, int on, void* user);
// "+fclose": fd -1 asks the row to close every descriptor it owns (0: done).
typedef int (*StreamCloseHandler)(EngineContext* ctx, int fd, void* user);

VRK_END

// ------------------------------------------------------------------------------------------
// Error numbers. Every engine operation and handler answers one of these (0 for success) as a
// plain int; the numbering has gaps and never changes. The name is the identifier VRK code
// sees after "VRK:" (VRK_ERR_badSize is "VRK:badSize"); where one identifier serves several
// numbers, the later numbers carry the number as a suffix. One row per number:
#define VRK_ERROR_CODES(X) \
    X(ok, 0) \
    X(stackOverflow, 1) \
    X(stackOverflow2, 2) \
    X(dataOverflow, 3) \
    X(dataOverflow4, 4) \
    X(varOverflow, 5) \
    X(codeOverflow, 6) \
    X(symbTableTooLarge, 7) \
    X(outOfMem, 8) \
    X(noConvergence, 9) \
    X(user, 10) \
    X(unknown, 11) \
    X(illegal, 12) \
    X(incompSize, 20) \
    X(badSize, 21) \
    X(nonVector, 22) \
    X(nonColumnVector, 23) \
    X(nonRowVector, 24) \
    X(nonMatrix, 25) \
    X(nonSquareSize, 26) \
    X(badIndexType, 27) \
    X(nonIntegerIndex, 28) \
    X(indexOutOfRange, 29) \
    X(delMultipleDim, 30) \
    X(badListIndex, 31) \
    X(wrongNumInd, 32) \
    X(incompSize33, 33) \
    X(badDim, 34) \
    X(wrongVarType, 35) \
    X(varargoutNotList, 36) \
    X(wrongVarType37, 37) \
    X(wrongVarType38, 38) \
    X(undefField, 39) \
    X(invalidFieldAccess, 41) \
    X(incompAsgnSize, 42) \
    X(valueSeqAsgn, 43) \
    X(wrongBoolType, 44) \
    X(wrongType, 45) \
    X(wrongType46, 46) \
    X(invalidID, 100) \
    X(semAlrdyUnlocked, 101) \
    X(nonIntArg, 102) \
    X(outOfRangeArg, 103) \
    X(nonScalarArg, 104) \
    X(nonObjectArg, 105) \
    X(nonPermutation, 106) \
    X(badArg, 107) \
    X(unknownOpt, 108) \
    X(objTooLarge, 109) \
    X(undefVar, 120) \
    X(undefFun, 121) \
    X(undefFunOrVar, 122) \
    X(undefArgin, 123) \
    X(tooManyArgin, 124) \
    X(tooFewArgin, 125) \
    X(tooManyArgout, 126) \
    X(tooFewArgout, 127) \
    X(notEnoughVarargoutEl, 128) \
    X(freeListAssignment, 129) \
    X(unknownNamedArg, 130) \
    X(namedArgReassign, 131) \
    X(illegalNamedArg, 132) \
    X(badIsDefArg, 133) \
    X(notInMethod, 134) \
    X(syntaxErr, 150) \
    X(inline_, 151) \
    X(missingFunName, 152) \
    X(badFunHeader, 153) \
    X(badDefinition, 154) \
    X(misplacedVarargin, 155) \
    X(misplacedVarargout, 156) \
    X(misplacedNamedargin, 157) \
    X(unexpectedPersistent, 158) \
    X(badLibName, 159) \
    X(includeNotPermitted, 160) \
    X(badInlineDataType, 161) \
    X(badBase64Data, 162) \
    X(missingExpr, 163) \
    X(unexpectedExpr, 164) \
    X(incompleteExpr, 165) \
    X(badForAssignment, 166) \
    X(badParforAssignment, 167) \
    X(badVarName, 168) \
    X(unterminatedString, 169) \
    X(unknownEscape, 170) \
    X(unexpectedComma, 171) \
    X(unexpectedSemicolon, 172) \
    X(unexpectedRightPar, 173) \
    X(unexpectedRightBracket, 174) \
    X(unexpectedRightBrace, 175) \
    X(unexpectedColon, 176) \
    X(misplacedListFlattening, 177) \
    X(unsupportedIntSize, 178) \
    X(unrecognizedToken, 179) \
    X(misplacedEnd, 180) \
    X(misplacedBeginning, 181) \
    X(misplacedMatrixrow, 182) \
    X(misplacedMatrixcol, 183) \
    X(wrongIndex, 184) \
    X(compOutOfMemory, 185) \
    X(tooManyNestedSubexpr, 186) \
    X(varTableOverflow, 187) \
    X(exprTooLarge, 188) \
    X(tooManyNestedPar, 189) \
    X(tooManyNestedBlocks, 190) \
    X(incorrectNargin, 191) \
    X(incorrectNargout, 192) \
    X(namedArg, 193) \
    X(tooManyIndices, 194) \
    X(varNotFound, 195) \
    X(unboundedConstruct, 196) \
    X(unexpectedEnd, 197) \
    X(unexpectedElse, 198) \
    X(unexpectedCase, 199) \
    X(unexpectedCatch, 200) \
    X(unexpectedBreak, 201) \
    X(unexpectedUntil, 202) \
    X(illegalParBreak, 203) \
    X(reusedVarName, 204) \
    X(tooManyUserFun, 205) \
    X(funAlreadyDefined, 206) \
    X(funNotFound, 207) \
    X(unknownFun, 208) \
    X(unexpectedExprEnd, 209) \
    X(unexpectedStatement, 210) \
    X(nullName, 211) \
    X(nameTooLong, 212) \
    X(badFunRef, 213) \
    X(badAnonFun, 214) \
    X(unexpectedFunHeader, 215) \
    X(unexpectedEndFunction, 216) \
    X(unexpectedConstDef, 217) \
    X(expectedFunHeader, 218) \
    X(badAsgnVar, 219) \
    X(badForVar, 220) \
    X(badCatchVar, 221) \
    X(srcNotFound, 222) \
    X(libNotFound, 223) \
    X(includeSyntax, 224) \
    X(includeDepth, 225) \
    X(fileNotFound, 300) \
    X(badFileID, 301) \
    X(ioErr, 302) \
    X(seekErr, 303) \
    X(tooManyOpenFiles, 304) \
    X(eof, 305) \
    X(timeout, 306) \
    X(charset, 307) \
    X(OS, 308) \
    X(badContext, 400) \
    X(assert_, 401) \
    X(secViolation, 403) \
    X(secViolationGlobal, 404) \
    X(suspended, 500) \
    X(halted, 501) \
    X(debugging, 505) \
    X(init, 600) \
    X(notSupported, 1000) \
    X(invalidKey, 40) \
    /* Interpreter statuses that travel in the same numbering. */ \
    X(blocked, 502) \
    X(retry, 503) \
    X(sleeping, 504)

VRK_BEGIN

#define VRK_ERROR_CONSTANT(name, number) VRK_ERR_##name = number,
// assert_ and inline_ stand for the identifiers "assert" and "inline".
enum { VRK_ERROR_CODES(VRK_ERROR_CONSTANT) };
#undef VRK_ERROR_CONSTANT

#ifdef __cplusplus
namespace err {
#define VRK_ERROR_CONSTANT(name, number) name = number,
enum ErrorCode : int { VRK_ERROR_CODES(VRK_ERROR_CONSTANT) };
#undef VRK_ERROR_CONSTANT
}  // namespace err
#endif

// ---------------------------------------------------------------------------------------------
// The EngineApi: one pointer per engine operation, in a fixed order, at offset 0 of every
// EngineContext (slot k at byte offset k x sizeof(void*)). The engine fills it when it creates
// a context and never changes it. Every operation but slot 0 takes the context first and
// answers 0 or an error number unless its result type says otherwise; none throws. A `depth`
// counts values from the top of the stack (0: the top value).

enum { VRK_ENGINE_API_SLOTS = 121 };

typedef struct EngineApi {
    // 0: the engine's version text, "VRK 6.0" (the only slot without a context).
    const char* (*get_engine_version)(void);
    // 1
    int (*get_function_arg_counts)(EngineContext* ctx, const char* name, const char* class_name,
                                   int32_t library, bool search_uses, int32_t* out_nargin,
                                   int32_t* out_nargout, bool* out_varargin, bool* out_varargout);
    // 2: calls the function value lying at `depth` (a function reference, inline function or
    // handle; it stays where it is) with the top nargin values as its arguments, which the call
    // consumes. The handler returns the answer at once as its own. With resume the engine enters
    // the same handler again when the function has returned, with nargin = -1 - k and the k
    // results on top (k = the nargout asked for here), above whatever the handler left beneath:
    // its arguments and working values, which it finds again at fixed depths. Keep such state on
    // the stack, never in static storage, so that these calls nest (the function may call the
    // same built-in again).
    int (*call_function_value)(EngineContext* ctx, int32_t depth, int32_t nargin, int32_t nargout,
                               bool resume);
    // 3
    const ExtensionEntry* (*find_extension_by_name)(const EngineContext* ctx, const char* name,
                                                    const ExtensionEntry* after, int32_t type_tag,
                                                    int32_t* out_position);
    // 4
    const ExtensionEntry* (*get_extension_entry)(const EngineContext* ctx, int32_t position);
    // 5
    int (*vm_call_extension_fn)(EngineContext* ctx, BuiltinHandler handler, int32_t nargin,
                                int32_t nargout);
    // 6
    int (*call_function_by_name)(EngineContext* ctx, const char* name, int32_t library,
                                 int32_t nargin, int32_t nargout, bool user_functions_only,
                                 bool builtins_only, bool save_caller);
    // 7
    int (*compile_string_in_frame)(EngineContext* ctx, const char* text, int32_t length,
                                   int32_t* count);
    // 8
    bool (*code_is_sandbox_safe)(EngineContext* ctx);
    // 9
    void (*pop_eval_frame)(EngineContext* ctx);
    // 10
    void (*clear_last_error)(EngineContext* ctx);
    // 11
    int (*vm_run)(EngineContext* ctx, int yield_on_loop);
    // 12: raises an error with an identifier of the library's own ("mylib:badInput"; "VRK:"
    // and a table identifier give that number) and a message; lengths below 0 mean
    // NUL-terminated. Answers the error number, which the handler returns.
    int (*raise_error_by_identifier)(EngineContext* ctx, const char* identifier,
                                     int identifier_length, const char* message,
                                     int message_length);
    // 13
    bool (*in_function)(const EngineContext* ctx);
    // 14
    bool (*poll_abort)(EngineContext* ctx);
    // 15
    void (*get_stack_top)(const EngineContext* ctx, int32_t* out);
    // 16
    int (*unwind_frames)(EngineContext* ctx, int level);
    // 17
    void (*save_position)(const EngineContext* ctx, CodePosition* out);
    // 18
    void (*restore_position)(EngineContext* ctx, const CodePosition* position);
    // 19: 0 when the top nargin values match the signature, else VRK_ERR_wrongType46. One
    // letter per argument, from the first argument (depth nargin - 1) to the last:
    //   ?  any value                        A  double array, plain or n-d, real or complex
    //   a  real double array                B  single array        b  real single array
    //   C  plain double matrix              c  plain double scalar (real or complex)
    //   R  real plain double matrix         r  real double scalar
    //   I  real matrix of int32 values      i  real scalar of an int32 value
    //   j  integer array                    L  logical array
    //   S  char array (string)              s  one character
    //   f  inline function or reference     l  list
    //   e  cell array                       E  list or cell array
    //   t  structure                        T  structure or structure array
    // and the marks: "[" makes the arguments after it optional, "*" leaves every further
    // argument unchecked, "+" requires the previous letter of every further argument, and a
    // leading "$" passes over named arguments (a key and its value). A signature shorter than
    // the arguments checks the first ones only; arguments missing before a "[" fail. A null
    // signature only refuses objects. Example: "Rr[S" takes a real matrix, a real scalar and
    // optionally a string.
    int (*check_args)(EngineContext* ctx, int nargin, const char* signature);
    // 20
    int (*push_real)(EngineContext* ctx, double x);
    // 21
    int (*push_inf)(EngineContext* ctx);
    // 22
    int (*push_nan)(EngineContext* ctx);
    // 23
    int (*push_logical)(EngineContext* ctx, uint8_t b);
    // 24
    int (*push_complex)(EngineContext* ctx, double re, double im);
    // 25
    int (*push_empty)(EngineContext* ctx);
    // 26
    int (*push_void)(EngineContext* ctx);
    // 27
    int (*push_key_marker)(EngineContext* ctx, SymbolId id);
    // 28
    int (*push_marker)(EngineContext* ctx, int32_t n);
    // 29
    bool (*get_marker)(EngineContext* ctx, int depth, int32_t* n);
    // 30: pushes an uninitialised rows x cols double matrix, stored row by row (element (i, j)
    // at (*re)[i * cols + j]); complex when im is not null. A zero dimension gives [].
    int (*push_matrix)(EngineContext* ctx, int32_t rows, int32_t cols, double** re, double** im);
    // 31
    int (*push_nd_double)(EngineContext* ctx, int ndims, const int32_t* dims, double** re,
                          double** im);
    // 32
    int (*push_nd_single)(EngineContext* ctx, int ndims, const int32_t* dims, float** re,
                          float** im);
    // 33
    int (*push_int_array)(EngineContext* ctx, int ndims, const int32_t* dims, int element_size,
                          bool is_unsigned, void** data);
    // 34
    int (*push_char_array)(EngineContext* ctx, int ndims, const int32_t* dims, uint16_t** data);
    // 35
    int (*push_char_row)(EngineContext* ctx, int length, uint16_t** data);
    // 36
    int (*push_logical_array)(EngineContext* ctx, int ndims, const int32_t* dims, uint8_t** data);
    // 37
    int (*pop_matrix)(EngineContext* ctx, int32_t* rows, int32_t* cols, double** re, double** im);
    // 38
    int (*pop_real_scalar)(EngineContext* ctx, double* x);
    // 39
    int (*pop_complex_scalar)(EngineContext* ctx, double* re, double* im);
    // 40
    int (*get_int_scalar)(EngineContext* ctx, int depth, bool is_unsigned, int32_t* n);
    // 41
    int (*pop_int_scalar)(EngineContext* ctx, bool is_unsigned, int32_t* n);
    // 42
    int (*pop_bool)(EngineContext* ctx, uint8_t* b);
    // 43
    int (*pop_all_true)(EngineContext* ctx, uint8_t* b);
    // 44: the plain double matrix at depth, in place: its size, its real plane stored row by row
    // and its imaginary plane (null when real). VRK_ERR_wrongType for any other value.
    int (*get_matrix)(EngineContext* ctx, int depth, int32_t* rows, int32_t* cols, double** re,
                      double** im);
    // 45
    int (*get_real_scalar)(EngineContext* ctx, int depth, double* x);
    // 46
    int (*get_bool)(EngineContext* ctx, int depth, uint8_t* b);
    // 47
    int (*get_dims)(EngineContext* ctx, int depth, int32_t* ndims, int32_t* dims, int32_t* numel);
    // 48
    int (*get_double_array)(EngineContext* ctx, int depth, int32_t* ndims, int32_t* dims,
                            int32_t* numel, double** re, double** im);
    // 49
    int (*get_single_array)(EngineContext* ctx, int depth, int32_t* ndims, int32_t* dims,
                            int32_t* numel, float** re, float** im);
    // 50
    int (*get_int_array)(EngineContext* ctx, int depth, int32_t* ndims, int32_t* dims,
                         int32_t* numel, int32_t* element_size, uint8_t* is_unsigned, void** data);
    // 51
    int (*unify_numeric_args)(EngineContext* ctx, int n);
    // 52
    int (*get_numeric_args)(EngineContext* ctx, int n, int32_t* ndims, int32_t* dims,
                            int32_t* numel, double** re, double** im, float** single_re,
                            float** single_im, void** int_data, int32_t* element_size,
                            uint8_t* is_unsigned, int32_t* non_scalar);
    // 53
    int (*discard_imag)(EngineContext* ctx);
    // 54
    int (*make_complex)(EngineContext* ctx, void** im);
    // 55
    bool (*is_string)(EngineContext* ctx, int depth);
    // 56
    bool (*is_logical)(EngineContext* ctx, int depth);
    // 57
    int (*convert_to_float)(EngineContext* ctx, int depth, bool to_single, uint8_t* converted);
    // 58
    int (*convert_to_int_class)(EngineContext* ctx, int depth, int element_size, bool is_unsigned,
                                bool strict);
    // 59
    int (*convert_to_logical)(EngineContext* ctx, int depth);
    // 60: a 1 x length char row whose character k is byte k (read unsigned; length -1: up to the
    // terminating zero).
    int (*push_string)(EngineContext* ctx, int length, const char* bytes);
    // 61
    int (*push_wstring)(EngineContext* ctx, int length, const uint16_t* units);
    // 62: begins a char row to be filled with 8-bit text: capacity *length characters (-1: all
    // free room, -2: half of it), the capacity obtained back in *length; end it with
    // end_string_from_bytes(ctx, characters written) before pushing anything else.
    int (*begin_string)(EngineContext* ctx, int* length, void** data);
    // 63
    void (*end_string_from_bytes)(EngineContext* ctx, int n);
    // 64
    int (*begin_utf8_string)(EngineContext* ctx, int* length, void** data);
    // 65
    int (*set_string_length)(EngineContext* ctx, int n);
    // 66
    int (*begin_byte_string)(EngineContext* ctx, int* length, void** data);
    // 67
    int (*end_utf8_string)(EngineContext* ctx, int n);
    // 68
    int (*push_utf8_string)(EngineContext* ctx, int length, const char* bytes);
    // 69
    int (*pop_string_into)(EngineContext* ctx, char* buffer, int size, int* length);
    // 70
    int (*get_string_into)(EngineContext* ctx, int depth, char* buffer, int size, int* length);
    // 71: the char array at depth as 8-bit text (each character's low byte), NUL-terminated, in
    // place: the value is destroyed by the reading and must be dropped afterwards.
    int (*get_string)(EngineContext* ctx, int depth, char** bytes, int* length);
    // 72
    int (*string_to_bytes)(EngineContext* ctx, int depth, bool add_nul, char** bytes, int* length);
    // 73
    int (*reserve_scratch)(EngineContext* ctx, int32_t units, void** out);
    // 74
    void (*get_free_space)(EngineContext* ctx, int32_t* bytes, void** low_end);
    // 75: removes the n values lying under the top keep values; the kept values slide down.
    void (*drop_below)(EngineContext* ctx, int keep, int n);
    // 76
    void (*roll_values)(EngineContext* ctx, int count, int n);
    // 77
    void (*reverse_top)(EngineContext* ctx, int n);
    // 78
    int (*copy_values)(EngineContext* ctx, int depth, int n);
    // 79
    int (*transpose_value)(EngineContext* ctx);
    // 80
    int (*make_list)(EngineContext* ctx, int count, bool append, const char* name, int name_length);
    // 81
    int (*get_list)(EngineContext* ctx, int depth, int32_t* count, ListElementHeader** first);
    // 82
    int (*push_cell_array)(EngineContext* ctx, int ndims, const int32_t* dims);
    // 83
    int (*reshape_value)(EngineContext* ctx, int ndims, const int32_t* dims);
    // 84
    int (*set_cell_dims)(EngineContext* ctx, int ndims, const int32_t* dims);
    // 85
    int (*struct_array_from_list)(EngineContext* ctx);
    // 86
    bool (*is_list)(EngineContext* ctx, int depth);
    // 87
    bool (*is_struct)(EngineContext* ctx, int depth);
    // 88
    bool (*is_object)(EngineContext* ctx, int depth);
    // 89
    int (*get_cell_info)(EngineContext* ctx, int depth, int32_t* ndims, int32_t* dims,
                         int32_t* numel, ListElementHeader** first);
    // 90
    int (*get_list_element)(EngineContext* ctx, int depth, int n);
    // 91
    int (*get_field)(EngineContext* ctx, int depth, const char* name, int name_length);
    // 92
    int (*expand_list)(EngineContext* ctx, int32_t* count);
    // 93
    int (*get_field_name)(EngineContext* ctx, int depth, int n, const char** name, int32_t* length);
    // 94
    bool (*has_named_args)(EngineContext* ctx, int nargin);
    // 95
    int (*find_named_key)(EngineContext* ctx, int nargin, SymbolId id);
    // 96
    int (*take_named_real)(EngineContext* ctx, int nargin, SymbolId id, double* x);
    // 97
    int (*take_named_int)(EngineContext* ctx, int nargin, SymbolId id, bool is_unsigned,
                          int32_t* n);
    // 98
    int (*get_packed_size)(EngineContext* ctx, int depth, int32_t* units);
    // 99
    int (*pack_value)(EngineContext* ctx, int depth, void* destination);
    // 100
    int (*push_packed)(EngineContext* ctx, const void* source);
    // 101
    int (*build_option_struct)(EngineContext* ctx, int nargin, const OptionDescriptor* table);
    // 102
    int (*parse_option_args)(EngineContext* ctx, int* nargin, int position,
                             const OptionDescriptor* table);
    // 103
    int (*find_option_value)(EngineContext* ctx, int depth, const char* name,
                             const OptionDescriptor* table);
    // 104
    int (*pop_real_default)(EngineContext* ctx, double default_value, double* value);
    // 105
    int (*get_option_real)(EngineContext* ctx, int depth, const char* name,
                           const OptionDescriptor* table, double default_value, double* value);
    // 106
    int (*get_option_bool)(EngineContext* ctx, int depth, const char* name,
                           const OptionDescriptor* table, uint8_t default_value, uint8_t* value);
    // 107
    int (*stream_write)(EngineContext* ctx, int fd, const char* bytes, int length);
    // 108
    int (*stream_write_number)(EngineContext* ctx, int fd, double x);
    // 109
    int (*stream_write_newline)(EngineContext* ctx, int fd);
    // 110
    int (*stream_set_buffering)(EngineContext* ctx, int fd, bool on);
    // 111
    int (*stream_iocontrol)(EngineContext* ctx, int fd, VRK_ENUM(IoControlRequest) request,
                            int32_t value, int32_t* result, uint8_t* truth);
    // 112
    int (*stream_read)(EngineContext* ctx, int fd, char* buffer, int maximum, bool line_mode,
                       int* count);
    // 113
    int32_t (*allocate_fd_numbers)(EngineContext* ctx, int n);
    // 114: pushes an object of the running row's extension type with room for bytes of data
    // (stored as it lies in saved state: no pointers).
    int (*push_object_data)(EngineContext* ctx, int32_t bytes, void** data);
    // 115
    int (*get_object_data)(EngineContext* ctx, int depth, int32_t* bytes, void** data);
    // 116
    int (*call_hook_by_key)(EngineContext* ctx, const char* hook, int32_t key, void* data);
    // 117
    void* (*find_host_pointer)(const EngineContext* ctx, const char* name);
    // 118
    void (*get_deferred_call_hooks)(EngineContext* ctx, DeferredCallRecord* out);
    // 119
    int (*deferred_call_size)(EngineContext* ctx, int depth, int argument_count,
                              int32_t* out_bytes);
    // 120
    int (*make_deferred_call)(EngineContext* ctx, int depth, int argument_count,
                              DeferredCallRecord* out, void* buffer);
} EngineApi;
VRK_STATIC_ASSERT(sizeof(EngineApi) == VRK_ENGINE_API_SLOTS * sizeof(void*), EngineApi);

// The operations of the engine that owns the context.
#ifdef __cplusplus
inline const EngineApi* engine_api(EngineContext* ctx) {
    return reinterpret_cast<const EngineApi*>(ctx);
}
inline constexpr int kEngineApiSlots = VRK_ENGINE_API_SLOTS;
#else
static inline const EngineApi* engine_api(EngineContext* ctx) {
    return (const EngineApi*)(void*)ctx;
}
#endif

// ---------------------------------------------------------------------------------------------
// What a library of the current interface exports (prototypes at the end of this header).

enum {
    // The interface version a library of this interface answers.
    VRK_INTERFACE_VERSION = 60000
};
#define VRK_GET_EXTENSIONS_VERSION_EXPORT "GetVRKExtensionsVersion"
#define VRK_INSTALL_EXTENSIONS_EXPORT "InstallVRKExtensions"
#define VRK_SHUTDOWN_EXTENSIONS_EXPORT "ShutdownVRKExtensions"

// "GetVRKExtensionsVersion": answers VRK_INTERFACE_VERSION. A library answering another number
// is refused (unless it offers the old interface as well).
typedef int (*GetExtensionsVersionFunction)(void);
// "InstallVRKExtensions": stores the library's table (ended by its empty-name row) in *table;
// a library that leaves it null, or hands back only the empty-name row, is refused. code is the host's number for the load (97 for the extensions an
// application names). The table is installed in front of the tables installed before it.
typedef void (*InstallExtensionsFunction)(EngineContext* ctx, int code,
                                          const ExtensionEntry** table);
// "ShutdownVRKExtensions" (optional): called after the table was removed, when the library is
// unloaded.
typedef void (*ShutdownExtensionsFunction)(EngineContext* ctx);

#ifdef __cplusplus
inline constexpr int kExtensionInterfaceVersion = VRK_INTERFACE_VERSION;
inline constexpr char kGetExtensionsVersionExport[] = VRK_GET_EXTENSIONS_VERSION_EXPORT;
inline constexpr char kInstallExtensionsExport[] = VRK_INSTALL_EXTENSIONS_EXPORT;
inline constexpr char kShutdownExtensionsExport[] = VRK_SHUTDOWN_EXTENSIONS_EXPORT;
#endif

// ---------------------------------------------------------------------------------------------
// The old interface: a library that never sees the engine's context. It describes its functions
// in ExtensionFunctionDesc records, and each function reaches the engine only through the
// ExtensionCallbacks table it is called with. Every callback takes the table first and answers
// 1 for success or 0 for failure, with the table's status set to the engine's error number.
// Argument i (1-based, 1..nargin) is read by its number. Results: the value on top is the first
// result, as in the current interface, so push the last result first (or push them in order
// and call reverse_results at the end). Values pushed beyond nargout are dropped from the top:
// push at most nargout of them (nargout is -1 for a statement call, which keeps one).

typedef struct ExtensionCallbacks ExtensionCallbacks;

// A function of the old interface: status = function(callbacks, nargin, nargout). 0 fails
// (with the status of the failed callback), 2 asks for one more argument read as a line from
// the standard input, any other value succeeds. Results pushed beyond nargout are dropped.
typedef int (*OldExtensionFunction)(ExtensionCallbacks* cb, int nargin, int nargout);

// One function of an old-interface library; a name starting with '<' is a method of the
// library's type. Only the low byte of each limit is used.
typedef struct ExtensionFunctionDesc {
    char name[VRK_NAME_BYTES];
    OldExtensionFunction function;
    int32_t min_in;
    int32_t max_in;
    int32_t min_out;
    int32_t max_out;
} ExtensionFunctionDesc;
VRK_STATIC_ASSERT(offsetof(ExtensionFunctionDesc, function) == VRK_NAME_BYTES,
                  ExtensionFunctionDesc_function);
VRK_STATIC_ASSERT(offsetof(ExtensionFunctionDesc, min_in) == VRK_NAME_BYTES + sizeof(void*),
                  ExtensionFunctionDesc_counts);
VRK_STATIC_ASSERT(sizeof(ExtensionFunctionDesc) == VRK_NAME_BYTES + sizeof(void*) + 16,
                  ExtensionFunctionDesc);

// What a value reference designates: 0 not supported, 1 numeric, char or logical array, 2 list,
// 3 structure, 4 structure array.
typedef struct ExtensionValueRef {
    int32_t kind;
    const void* descriptor; // the value's three-word descriptor
    void* data;             // the value's data
} ExtensionValueRef;
VRK_STATIC_ASSERT(offsetof(ExtensionValueRef, descriptor) == sizeof(void*),
                  ExtensionValueRef_descriptor);
VRK_STATIC_ASSERT(sizeof(ExtensionValueRef) == 3 * sizeof(void*), ExtensionValueRef);

// Array kinds of the array callbacks; element sizes are 1, 2, 4 or 8 bytes. Arrays are stored
// as in the current interface: the second subscript varies fastest (a matrix row by row).
enum {
    VRK_ARRAY_SIGNED_INTEGER = 0,
    VRK_ARRAY_UNSIGNED_INTEGER = 1,
    VRK_ARRAY_REAL_FLOAT = 2,
    VRK_ARRAY_COMPLEX_FLOAT = 3,
    VRK_ARRAY_CHARS = 4,   // 16-bit characters
    VRK_ARRAY_LOGICAL = 5  // 1 byte
};
#ifdef __cplusplus
enum class ExtensionArrayKind : int32_t {
    signed_integer = VRK_ARRAY_SIGNED_INTEGER,
    unsigned_integer = VRK_ARRAY_UNSIGNED_INTEGER,
    real_float = VRK_ARRAY_REAL_FLOAT,
    complex_float = VRK_ARRAY_COMPLEX_FLOAT,
    chars = VRK_ARRAY_CHARS,
    logical = VRK_ARRAY_LOGICAL,
};
#endif

enum {
    // The interface version written twice at the start of every callback table.
    VRK_CALLBACKS_VERSION = 61,
    VRK_CALLBACK_COUNT = 33
};

// The table an old-interface function is called with, made fresh for every call (and for each
// InstallFn and ShutdownFn call, without arguments). Argument i (1..nargin) lies at depth
// nargin + pushed - i below the top of the engine's value stack.
struct ExtensionCallbacks {
    int32_t version[2];
    // A plain double matrix argument, in place: re and im stored row by row (im null: real).
    int (*get_matrix_arg)(ExtensionCallbacks* cb, int i, int32_t* rows, int32_t* cols,
                          double** re, double** im);
    // A char argument as NUL-terminated 8-bit text, in place.
    int (*get_string_arg)(ExtensionCallbacks* cb, int i, char** chars, int32_t* length);
    // Pushes an uninitialised rows x cols matrix (stored row by row); im null: real.
    int (*push_matrix_result)(ExtensionCallbacks* cb, int32_t rows, int32_t cols, double** re,
                              double** im);
    // A string result in two steps: begin_string_result pushes a string of capacity characters
    // (-1: all free space, -2: half of it) and leaves the capacity obtained in cb->pending; the
    // function writes at most that many 8-bit characters to *chars, then stores the number it
    // wrote in cb->pending and calls end_string_result. Nothing else may be pushed in between.
    int (*begin_string_result)(ExtensionCallbacks* cb, int32_t capacity, char** chars);
    int (*end_string_result)(ExtensionCallbacks* cb);
    void* (*alloc_scratch)(ExtensionCallbacks* cb, int32_t bytes);
    int (*print_line)(ExtensionCallbacks* cb, const char* text);
    int (*get_array_arg)(ExtensionCallbacks* cb, int i, int32_t* ndims, int32_t* dims,
                         int32_t* element_size, int32_t* kind, void** data);
    // One dimension may be negative: a size query (nothing stays pushed).
    int (*push_array)(ExtensionCallbacks* cb, int32_t ndims, int32_t* dims, int32_t element_size,
                      int32_t kind, void** data);
    int (*get_arg_ref)(ExtensionCallbacks* cb, int i, ExtensionValueRef* ref);
    int (*get_ref_array)(ExtensionCallbacks* cb, const ExtensionValueRef* ref, int32_t* ndims,
                         int32_t* dims, int32_t* element_size, int32_t* kind, void** data);
    int (*get_ref_count)(ExtensionCallbacks* cb, const ExtensionValueRef* ref, int32_t* count);
    int (*get_ref_element)(ExtensionCallbacks* cb, const ExtensionValueRef* ref, int32_t index,
                           ExtensionValueRef* out);
    // name receives at most 31 characters and a terminator.
    int (*get_ref_field_name)(ExtensionCallbacks* cb, const ExtensionValueRef* ref, int32_t index,
                              char* name);
    int (*get_ref_field)(ExtensionCallbacks* cb, const ExtensionValueRef* ref, const char* name,
                         ExtensionValueRef* out);
    int (*get_ref_array_field)(ExtensionCallbacks* cb, const ExtensionValueRef* ref, int32_t index,
                               const char* name, ExtensionValueRef* out);
    int (*begin_list)(ExtensionCallbacks* cb);
    int (*list_append)(ExtensionCallbacks* cb);
    int (*begin_struct)(ExtensionCallbacks* cb);
    int (*struct_add_field)(ExtensionCallbacks* cb, const char* name);
    int (*make_struct_array)(ExtensionCallbacks* cb, int32_t ndims, const int32_t* dims);
    // length < 0: terminated text; line mode writes each LF as the stream's line end.
    int (*write_text)(ExtensionCallbacks* cb, int fd, const char* text, int32_t length,
                      int line_mode);
    // Sets the status to the error's number and answers 0: the function then answers 0.
    int (*raise_error_result)(ExtensionCallbacks* cb, const char* identifier, const char* message);
    int (*get_scalar_arg)(ExtensionCallbacks* cb, int i, double* re, double* im);
    int (*push_object)(ExtensionCallbacks* cb, int32_t bytes, void** data);
    int (*get_object_arg)(ExtensionCallbacks* cb, int i, int32_t* bytes, void** data);
    int (*set_options)(ExtensionCallbacks* cb, int n);
    int (*push_scalar_result)(ExtensionCallbacks* cb, double re, double im);
    int (*push_logical_result)(ExtensionCallbacks* cb, int b);
    int (*poll_break)(ExtensionCallbacks* cb);
    int (*get_deferred_call_size)(ExtensionCallbacks* cb, int i, int j, int32_t* bytes);
    int (*fill_deferred_call)(ExtensionCallbacks* cb, int i, int j, void* record);
    int (*reverse_results)(ExtensionCallbacks* cb);
    EngineContext* context; // opaque to the library
    int32_t nargin;
    int32_t nargout;
    int32_t pushed;  // values pushed so far; a list or structure being built counts once
    int32_t status;  // the error number of the last failed callback
    int32_t pending; // -1: no string begun; else the length of the string begun (see above)
    char* scratch_start;
    int32_t scratch_bytes;
};
VRK_STATIC_ASSERT(offsetof(ExtensionCallbacks, get_matrix_arg) == 8, ExtensionCallbacks_first);
VRK_STATIC_ASSERT(offsetof(ExtensionCallbacks, context) ==
                      8 + VRK_CALLBACK_COUNT * sizeof(void*),
                  ExtensionCallbacks_context);
VRK_STATIC_ASSERT(offsetof(ExtensionCallbacks, scratch_start) ==
                      offsetof(ExtensionCallbacks, context) + sizeof(void*) + 20 +
                          (sizeof(void*) == 8 ? 4 : 0),
                  ExtensionCallbacks_scratch);

// The old interface's exports.
#define VRK_INSTALL_FN_EXPORT "InstallFn"
#define VRK_SHUTDOWN_FN_EXPORT "ShutdownFn"
// "InstallFn": stores the library's descriptors in *descriptors and answers their number.
typedef int (*InstallFnFunction)(ExtensionCallbacks* cb,
                                 const ExtensionFunctionDesc** descriptors);
// "ShutdownFn" (optional): called after the library's rows were removed.
typedef void (*ShutdownFnFunction)(ExtensionCallbacks* cb);

#ifdef __cplusplus
inline constexpr int32_t kCallbacksVersion = VRK_CALLBACKS_VERSION;
inline constexpr int kExtensionCallbackCount = VRK_CALLBACK_COUNT;
inline constexpr char kInstallFnExport[] = VRK_INSTALL_FN_EXPORT;
inline constexpr char kShutdownFnExport[] = VRK_SHUTDOWN_FN_EXPORT;
#endif

VRK_END

// ---------------------------------------------------------------------------------------------
// The exports, with C linkage and visible outside the library whichever language defines them:
// a library defines the functions of one interface under exactly these names and types.

#ifdef __cplusplus
#define VRK_EXPORT extern "C" __attribute__((visibility("default")))
#define VRK_TYPE(name) ::mervato::name
#else
#define VRK_EXPORT extern __attribute__((visibility("default")))
#define VRK_TYPE(name) name
#endif

VRK_EXPORT int GetVRKExtensionsVersion(void);
VRK_EXPORT void InstallVRKExtensions(VRK_TYPE(EngineContext) * ctx, int code,
                                     const VRK_TYPE(ExtensionEntry) * *table);
VRK_EXPORT void ShutdownVRKExtensions(VRK_TYPE(EngineContext) * ctx);
VRK_EXPORT int InstallFn(VRK_TYPE(ExtensionCallbacks) * cb,
                         const VRK_TYPE(ExtensionFunctionDesc) * *descriptors);
VRK_EXPORT void ShutdownFn(VRK_TYPE(ExtensionCallbacks) * cb);

#undef VRK_BEGIN
#undef VRK_END
#undef VRK_ENUM
#undef VRK_STATIC_ASSERT
#undef VRK_TYPE

#endif  // VRK_EXTENSION_H
