// The VRK extension interface: what a library built separately from the engine sees of it.
//
// An extension library exports three functions (see the end of this header). The host calls
// InstallVRKExtensions with an EngineContext pointer; the library hands back a table of
// ExtensionEntry rows, and the engine calls the rows' handlers with that same context. The
// library reaches the engine only through the EngineApi at the start of the context, one
// function pointer per operation in a fixed order, never by linking engine symbols.
//
// Every record below keeps its layout: its fields, their order and (on 64-bit platforms, where
// a pointer takes 8 bytes) their offsets never change. The data of an extension object type is
// written into saved state and application images exactly as it lies, so it must hold no
// pointer: nothing an extension saves may depend on the pointer width.
//
// Self-contained: it needs C++17 and includes only <cstddef> and <cstdint>.
#ifndef VRK_EXTENSION_H
#define VRK_EXTENSION_H

#include <cstddef>
#include <cstdint>

namespace mervato {

/// The engine's state over one memory block. Extensions see it only as a pointer.
struct EngineContext;

/// A name interned in the engine's identifier pool; 0 means no name.
using SymbolId = int32_t;

// ---------------------------------------------------------------------------------------------
// Values. A stacked value is a three-word descriptor {kind, size in 8-byte units, extra}.

/// Bits of the kind word; no bit of 0x7E set means a plain double matrix (Complex: with an
/// imaginary plane, set only when no other bit is).
enum class ValueKind : int32_t {
    complex = 0x01,
    binary = 0x02,
    list = 0x04,
    reference = 0x08,
    no_value = 0x10,
    named_key = 0x20,
    marker = 0x40,
};

/// Extra word of a Binary value; 7 and above are the TypeTags of extension objects.
enum class BinaryTag : int32_t {
    raw_bytes = 0,
    inline_function = 1,
    function_reference = 2,
    numeric_array = 3,
    char_array = 4,
    logical_array = 5,
    function_handle = 6,
};

/// Extra word of a List value; any other value marks an object of a class written in VRK (the
/// SymbolId of the class name).
enum class ListKind : int32_t {
    list = 0,
    structure = 1,
    cell_array = 2,
    struct_array = 3,
    value_sequence = 4,
};

/// Two-unit header in front of each element of a List value; the element's data follow it
/// exactly as they lie on the value stack.
struct ListElementHeader {
    int32_t kind;
    int32_t size;
    int32_t extra;
    int32_t name;  // SymbolId of the field name, 0 for none
};
static_assert(sizeof(ListElementHeader) == 16, "ListElementHeader keeps its layout");

/// Where code runs or resumes: a code kind and a byte offset within that kind's area.
struct CodePosition {
    int32_t kind;
    int32_t offset;
};
static_assert(sizeof(CodePosition) == 8, "CodePosition keeps its layout");

// ---------------------------------------------------------------------------------------------
// Extension tables.

/// Generic handler slot of a row: a built-in is a BuiltinHandler, a hook has its own type.
using ExtensionHandler = void (*)();

/// A built-in row: handler(context, nargin, nargout, user data) returning an error number.
/// A negative nargin is the re-entry after a call started with resume: -1 - (results).
using BuiltinHandler = int (*)(EngineContext* ctx, int nargin, int nargout, void* user);
/// A hook called by key: handler(context, data, user data).
using KeyedHookHandler = int (*)(EngineContext* ctx, void* data, void* user);
/// Handler of a "+genericFun" row. The compiler asks whether the row claims a name as
/// (context, name, name length, library, 0, 0, 0, user data), answered 0 for a claim; the
/// interpreter calls the claimed row as (context, 0, 0, 0, 1, nargin, nargout, user data).
using GenericFunHandler = int (*)(EngineContext* ctx, const char* name, intptr_t length,
                                  intptr_t library, intptr_t call, intptr_t nargin,
                                  intptr_t nargout, void* user);
inline constexpr char kGenericFunHook[] = "+genericFun";
/// "+convertcharset": converts the text buffer[0, *length) to UTF-8 in place within size bytes
/// and updates *length. 0 converted or nothing to convert; any other answer leaves the text.
using ConvertCharsetHook = int (*)(EngineContext* ctx, char* buffer, int32_t size,
                                   int32_t* length, void* user);

inline constexpr int kExtensionNameBytes = 32;
/// A maximum count above this means unlimited.
inline constexpr int kUnlimitedCount = 63;
/// The maximum written in a row that takes any number of values. The compiler reads the counts
/// as unsigned bytes and the run-time lookup by name as signed ones: both read 64 to 127 as
/// unlimited, while a byte above 127 reads as a negative limit at run time.
inline constexpr uint8_t kAnyCount = 127;

/// One row of an extension table; a row with the empty name ends the table. A row without a
/// handler whose name starts with '!' or '@' heads a section: rows after a '!' header may be
/// called from sandboxed code, rows after an '@' header may not.
struct ExtensionEntry {
    ExtensionHandler handler;  // null for a row that only carries data
    void* user_data;           // last argument of the handler; null means the host object
    int32_t type_index;        // 0 function, n method of type n, -n constructor; key of a hook
    char name[kExtensionNameBytes];  // NUL-terminated; "" ends the table
    uint8_t min_in;                  // for hook rows: the mode flag byte
    uint8_t max_in;
    uint8_t min_out;
    uint8_t max_out;
};
static_assert(offsetof(ExtensionEntry, handler) == 0, "ExtensionEntry keeps its layout");
static_assert(offsetof(ExtensionEntry, user_data) == sizeof(void*),
              "ExtensionEntry keeps its layout");
static_assert(offsetof(ExtensionEntry, type_index) == 2 * sizeof(void*),
              "ExtensionEntry keeps its layout");
static_assert(offsetof(ExtensionEntry, name) == 2 * sizeof(void*) + 4,
              "ExtensionEntry keeps its layout");
static_assert(offsetof(ExtensionEntry, min_in) == 2 * sizeof(void*) + 4 + kExtensionNameBytes,
              "ExtensionEntry keeps its layout");
static_assert(sizeof(void*) != 8 || sizeof(ExtensionEntry) == 56,
              "ExtensionEntry keeps its layout");

/// Section headers start with these; hook rows with kHookPrefix.
inline constexpr char kSafeSectionPrefix = '!';
inline constexpr char kUnsafeSectionPrefix = '@';
inline constexpr char kHookPrefix = '+';

// ---------------------------------------------------------------------------------------------
// Error messages.

/// One row of an error table (the user data of a "+errmsgtable" row): a code, its identifier
/// without the "VRK:" prefix and its message. A table ends with a row whose message is null.
struct ErrorMessageEntry {
    int32_t code;
    const char* identifier;
    const char* message;
};
static_assert(sizeof(void*) != 8 || sizeof(ErrorMessageEntry) == 24,
              "ErrorMessageEntry keeps its layout");

/// Name of the data-carrying hook rows whose user data is an error table.
inline constexpr char kErrorTableHook[] = "+errmsgtable";

// ---------------------------------------------------------------------------------------------
// Deferred calls: how code outside a running call queues calls into the engine.

/// A native queued call, called as callback(context, data); its result is not used.
using PendingCallback = int (*)(EngineContext* ctx, void* data);

struct DeferredCallRecord;
/// Maps a record's target to the context at the time of queuing.
using DeferredResolver = EngineContext* (*)(void* target);
using QueueNativeFunction = bool (*)(DeferredCallRecord record, PendingCallback callback,
                                     void* data);
/// Queues a packed call; the buffer must live until the call has run.
using QueuePackedFunction = bool (*)(DeferredCallRecord record, const void* buffer);

/// The handle through which outside code queues calls: the resolver (may be null), the two
/// queue functions, and the target (the resolver's data, or the context itself).
struct DeferredCallRecord {
    DeferredResolver resolver;
    QueueNativeFunction queue_native;
    QueuePackedFunction queue_packed;
    void* target;
};
static_assert(sizeof(void*) != 8 || sizeof(DeferredCallRecord) == 32,
              "DeferredCallRecord keeps its layout");

// ---------------------------------------------------------------------------------------------
// Option tables.

/// Kind of an option, which fixes the default pushed for it.
enum class OptionKind : int32_t {
    real = 0,  // the first double
    row2 = 1,  // kinds 1 to 3: a real row of kind + 1 elements, the doubles
    row3 = 2,
    row4 = 3,
    logical = 4,     // true when the first double, as an integer, is not 0
    empty = 5,       // [] (the doubles are not used)
    empty_list = 6,  // an empty list
    chars = 7,       // kinds 7 to 11: a char row of kind - 7 characters, the doubles' codes
    text = 12,       // the NUL-terminated text, the empty string for none
    end = 13,        // ends the table
};

/// Up to four doubles, or for kind 12 a text.
union OptionDefault {
    double values[4];
    const char* text;
};

/// One option of a table ended by a row of kind 13.
struct OptionDescriptor {
    const char* name;  // compared exactly, case-sensitive
    OptionKind kind;
    uint8_t hidden;  // accepted and defaulted, but not put into a new structure
    // The padding up to the doubles' alignment follows the flag.
    OptionDefault value;
};
static_assert(offsetof(OptionDescriptor, kind) == sizeof(const char*),
              "OptionDescriptor keeps its layout");
static_assert(offsetof(OptionDescriptor, hidden) == sizeof(const char*) + 4,
              "OptionDescriptor keeps its layout");
static_assert(sizeof(OptionDescriptor) == offsetof(OptionDescriptor, value) + 32,
              "OptionDescriptor keeps its layout");

// ---------------------------------------------------------------------------------------------
// Streams. A hook row that does not own a descriptor answers 301 so that the next one is asked.

inline constexpr char kWriteHook[] = "+write";
inline constexpr char kReadHook[] = "+read";
inline constexpr char kIoControlHook[] = "+iocontrol";
inline constexpr char kIoBufferingHook[] = "+iocbuffering";
inline constexpr char kCloseHook[] = "+fclose";

/// Requests of "+iocontrol"; the value is an int32 both ways, so seek and tell stop at 2 GiB.
enum class IoControlRequest : int32_t {
    end_of_file = 0,      // out: nonzero at end of file
    seek_begin = 1,       // in: offset
    seek_current = 2,     // in: offset
    seek_end = 3,         // in: offset
    tell = 4,             // out: position
    flush = 5,            // none
    clear_output = 6,     // none (the clc built-in)
    before_raw_read = 7,  // none; sent by fread before each read, its result ignored
    bytes_available = 8,  // out: count
};

/// "+write": 0 written, 301 not this row's descriptor, anything else an error. Flag byte: the
/// line end of stream_write_newline, 1 LF, 2 CR LF, any other value CR.
using StreamWriteHandler = int (*)(EngineContext* ctx, int fd, const char* bytes, int length,
                                   void* user);
/// "+read": 0 with *count set (0 means no data yet), 305 with nothing read, 301, or an error.
/// Flag byte 0: line-mode reads go through the row one byte at a time.
using StreamReadHandler = int (*)(EngineContext* ctx, int fd, char* buffer, int maximum, int* count,
                                  void* user);
/// "+iocontrol": 0, 301, 1000 for a request the row does not implement, 302 when the stream
/// cannot do it, or another error.
using IoControlHandler = int (*)(EngineContext* ctx, int fd, IoControlRequest request,
                                 int32_t* value, void* user);
/// "+iocbuffering": on is 1 at the beginning of a block of output that belongs together, 0 at
/// its end.
using IoBufferingHandler = int (*)(EngineContext* ctx, int fd, int on, void* user);
/// "+fclose": fd -1 asks the row to close every descriptor it owns (0: done).
using StreamCloseHandler = int (*)(EngineContext* ctx, int fd, void* user);

}  // namespace mervato

// ---------------------------------------------------------------------------------------------
// Error numbers. Every engine operation and handler answers one of these (0 for success) as a
// plain int; the numbering has gaps and never changes. Where one identifier serves several
// numbers, the later numbers carry the number as a suffix.

namespace mervato::err {

enum ErrorCode : int {
    ok = 0,
    stackOverflow = 1,
    stackOverflow2 = 2,
    dataOverflow = 3,
    dataOverflow4 = 4,
    varOverflow = 5,
    codeOverflow = 6,
    symbTableTooLarge = 7,
    outOfMem = 8,
    noConvergence = 9,
    user = 10,
    unknown = 11,
    illegal = 12,
    incompSize = 20,
    badSize = 21,
    nonVector = 22,
    nonColumnVector = 23,
    nonRowVector = 24,
    nonMatrix = 25,
    nonSquareSize = 26,
    badIndexType = 27,
    nonIntegerIndex = 28,
    indexOutOfRange = 29,
    delMultipleDim = 30,
    badListIndex = 31,
    wrongNumInd = 32,
    incompSize33 = 33,
    badDim = 34,
    wrongVarType = 35,
    varargoutNotList = 36,
    wrongVarType37 = 37,
    wrongVarType38 = 38,
    undefField = 39,
    invalidFieldAccess = 41,
    incompAsgnSize = 42,
    valueSeqAsgn = 43,
    wrongBoolType = 44,
    wrongType = 45,
    wrongType46 = 46,
    invalidID = 100,
    semAlrdyUnlocked = 101,
    nonIntArg = 102,
    outOfRangeArg = 103,
    nonScalarArg = 104,
    nonObjectArg = 105,
    nonPermutation = 106,
    badArg = 107,
    unknownOpt = 108,
    objTooLarge = 109,
    undefVar = 120,
    undefFun = 121,
    undefFunOrVar = 122,
    undefArgin = 123,
    tooManyArgin = 124,
    tooFewArgin = 125,
    tooManyArgout = 126,
    tooFewArgout = 127,
    notEnoughVarargoutEl = 128,
    freeListAssignment = 129,
    unknownNamedArg = 130,
    namedArgReassign = 131,
    illegalNamedArg = 132,
    badIsDefArg = 133,
    notInMethod = 134,
    syntaxErr = 150,
    inline_ = 151,
    missingFunName = 152,
    badFunHeader = 153,
    badDefinition = 154,
    misplacedVarargin = 155,
    misplacedVarargout = 156,
    misplacedNamedargin = 157,
    unexpectedPersistent = 158,
    badLibName = 159,
    includeNotPermitted = 160,
    badInlineDataType = 161,
    badBase64Data = 162,
    missingExpr = 163,
    unexpectedExpr = 164,
    incompleteExpr = 165,
    badForAssignment = 166,
    badParforAssignment = 167,
    badVarName = 168,
    unterminatedString = 169,
    unknownEscape = 170,
    unexpectedComma = 171,
    unexpectedSemicolon = 172,
    unexpectedRightPar = 173,
    unexpectedRightBracket = 174,
    unexpectedRightBrace = 175,
    unexpectedColon = 176,
    misplacedListFlattening = 177,
    unsupportedIntSize = 178,
    unrecognizedToken = 179,
    misplacedEnd = 180,
    misplacedBeginning = 181,
    misplacedMatrixrow = 182,
    misplacedMatrixcol = 183,
    wrongIndex = 184,
    compOutOfMemory = 185,
    tooManyNestedSubexpr = 186,
    varTableOverflow = 187,
    exprTooLarge = 188,
    tooManyNestedPar = 189,
    tooManyNestedBlocks = 190,
    incorrectNargin = 191,
    incorrectNargout = 192,
    namedArg = 193,
    tooManyIndices = 194,
    varNotFound = 195,
    unboundedConstruct = 196,
    unexpectedEnd = 197,
    unexpectedElse = 198,
    unexpectedCase = 199,
    unexpectedCatch = 200,
    unexpectedBreak = 201,
    unexpectedUntil = 202,
    illegalParBreak = 203,
    reusedVarName = 204,
    tooManyUserFun = 205,
    funAlreadyDefined = 206,
    funNotFound = 207,
    unknownFun = 208,
    unexpectedExprEnd = 209,
    unexpectedStatement = 210,
    nullName = 211,
    nameTooLong = 212,
    badFunRef = 213,
    badAnonFun = 214,
    unexpectedFunHeader = 215,
    unexpectedEndFunction = 216,
    unexpectedConstDef = 217,
    expectedFunHeader = 218,
    badAsgnVar = 219,
    badForVar = 220,
    badCatchVar = 221,
    srcNotFound = 222,
    libNotFound = 223,
    includeSyntax = 224,
    includeDepth = 225,
    fileNotFound = 300,
    badFileID = 301,
    ioErr = 302,
    seekErr = 303,
    tooManyOpenFiles = 304,
    eof = 305,
    timeout = 306,
    charset = 307,
    OS = 308,
    badContext = 400,
    assert_ = 401,
    secViolation = 403,
    secViolationGlobal = 404,
    suspended = 500,
    halted = 501,
    debugging = 505,
    init = 600,
    notSupported = 1000,
    invalidKey = 40,
    // Interpreter statuses that travel in the same numbering.
    blocked = 502,
    retry = 503,
    sleeping = 504,
};

}  // namespace mervato::err

// ---------------------------------------------------------------------------------------------
// The EngineApi: one pointer per engine operation, in a fixed order, at offset 0 of every
// EngineContext (slot k at byte offset k x sizeof(void*)). The engine fills it when it creates
// a context and never changes it. Every operation but slot 0 takes the context first and
// answers 0 or an error number unless its result type says otherwise; none throws.

namespace mervato {

inline constexpr int kEngineApiSlots = 121;

struct EngineApi {
    /// 0: the engine's version text, "VRK 6.0" (the only slot without a context).
    const char* (*get_engine_version)();
    // 1
    int (*get_function_arg_counts)(EngineContext* ctx, const char* name, const char* class_name,
                                   int32_t library, bool search_uses, int32_t* out_nargin,
                                   int32_t* out_nargout, bool* out_varargin, bool* out_varargout);
    // 2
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
    // 12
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
    // 19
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
    // 30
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
    // 44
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
    // 60
    int (*push_string)(EngineContext* ctx, int length, const char* bytes);
    // 61
    int (*push_wstring)(EngineContext* ctx, int length, const uint16_t* units);
    // 62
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
    // 71
    int (*get_string)(EngineContext* ctx, int depth, char** bytes, int* length);
    // 72
    int (*string_to_bytes)(EngineContext* ctx, int depth, bool add_nul, char** bytes, int* length);
    // 73
    int (*reserve_scratch)(EngineContext* ctx, int32_t units, void** out);
    // 74
    void (*get_free_space)(EngineContext* ctx, int32_t* bytes, void** low_end);
    // 75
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
    int (*stream_iocontrol)(EngineContext* ctx, int fd, IoControlRequest request, int32_t value,
                            int32_t* result, uint8_t* truth);
    // 112
    int (*stream_read)(EngineContext* ctx, int fd, char* buffer, int maximum, bool line_mode,
                       int* count);
    // 113
    int32_t (*allocate_fd_numbers)(EngineContext* ctx, int n);
    // 114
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
};
static_assert(sizeof(EngineApi) == kEngineApiSlots * sizeof(void*),
              "one pointer per slot, no padding");

/// The operations of the engine that owns the context.
inline const EngineApi* engine_api(EngineContext* ctx) {
    return reinterpret_cast<const EngineApi*>(ctx);
}

// ---------------------------------------------------------------------------------------------
// What an extension library exports (with C linkage, under exactly these names).

/// The interface version a library of this interface answers.
inline constexpr int kExtensionInterfaceVersion = 60000;

inline constexpr char kGetExtensionsVersionExport[] = "GetVRKExtensionsVersion";
inline constexpr char kInstallExtensionsExport[] = "InstallVRKExtensions";
inline constexpr char kShutdownExtensionsExport[] = "ShutdownVRKExtensions";

/// "GetVRKExtensionsVersion": answers kExtensionInterfaceVersion.
using GetExtensionsVersionFunction = int (*)();
/// "InstallVRKExtensions": stores the library's table (ended by its empty-name row) in *table,
/// or leaves it null. code is the host's number for the load.
using InstallExtensionsFunction = void (*)(EngineContext* ctx, int code,
                                           const ExtensionEntry** table);
/// "ShutdownVRKExtensions" (optional): called after the table was removed, when the library is
/// unloaded.
using ShutdownExtensionsFunction = void (*)(EngineContext* ctx);


// ---------------------------------------------------------------------------------------------
// The old interface: a library that never sees the engine's context. It describes its functions
// in ExtensionFunctionDesc records, and each function reaches the engine only through the
// ExtensionCallbacks table it is called with. Every callback takes the table first and answers
// 1 for success or 0 for failure, with the table's status set to the engine's error number.

struct ExtensionCallbacks;

/// A function of the old interface: status = function(callbacks, nargin, nargout). 0 fails
/// (with the status of the failed callback), 2 asks for one more argument read as a line from
/// the standard input, any other value succeeds.
using OldExtensionFunction = int (*)(ExtensionCallbacks* cb, int nargin, int nargout);

/// One function of an old-interface library; a name starting with '<' is a method of the
/// library's type. Only the low byte of each limit is used.
struct ExtensionFunctionDesc {
    char name[kExtensionNameBytes];
    OldExtensionFunction function;
    int32_t min_in;
    int32_t max_in;
    int32_t min_out;
    int32_t max_out;
};
static_assert(offsetof(ExtensionFunctionDesc, function) == kExtensionNameBytes,
              "ExtensionFunctionDesc keeps its layout");
static_assert(offsetof(ExtensionFunctionDesc, min_in) == kExtensionNameBytes + sizeof(void*),
              "ExtensionFunctionDesc keeps its layout");
static_assert(sizeof(ExtensionFunctionDesc) == kExtensionNameBytes + sizeof(void*) + 16,
              "ExtensionFunctionDesc keeps its layout");

/// What a value reference designates: 0 not supported, 1 numeric, char or logical array, 2 list,
/// 3 structure, 4 structure array.
struct ExtensionValueRef {
    int32_t kind;
    const void* descriptor;  // the value's three-word descriptor
    void* data;              // the value's data
};
static_assert(offsetof(ExtensionValueRef, descriptor) == sizeof(void*),
              "ExtensionValueRef keeps its layout");
static_assert(sizeof(ExtensionValueRef) == 3 * sizeof(void*), "ExtensionValueRef keeps its layout");

/// Array kinds of the array callbacks; element sizes are 1, 2, 4 or 8 bytes.
enum class ExtensionArrayKind : int32_t {
    signed_integer = 0,
    unsigned_integer = 1,
    real_float = 2,
    complex_float = 3,
    chars = 4,    // 16-bit characters
    logical = 5,  // 1 byte
};

/// The interface version written twice at the start of every callback table.
inline constexpr int32_t kCallbacksVersion = 61;

/// The table an old-interface function is called with, made fresh for every call (and for each
/// InstallFn and ShutdownFn call, without arguments). Argument i (1..nargin) lies at depth
/// nargin + pushed - i below the top of the engine's value stack.
struct ExtensionCallbacks {
    int32_t version[2];
    int (*get_matrix_arg)(ExtensionCallbacks* cb, int i, int32_t* rows, int32_t* cols, double** re,
                          double** im);
    int (*get_string_arg)(ExtensionCallbacks* cb, int i, char** chars, int32_t* length);
    int (*push_matrix_result)(ExtensionCallbacks* cb, int32_t rows, int32_t cols, double** re,
                              double** im);
    /// capacity -1: all free space, -2: half of it.
    int (*begin_string_result)(ExtensionCallbacks* cb, int32_t capacity, char** chars);
    int (*end_string_result)(ExtensionCallbacks* cb);
    void* (*alloc_scratch)(ExtensionCallbacks* cb, int32_t bytes);
    int (*print_line)(ExtensionCallbacks* cb, const char* text);
    int (*get_array_arg)(ExtensionCallbacks* cb, int i, int32_t* ndims, int32_t* dims,
                         int32_t* element_size, int32_t* kind, void** data);
    /// One dimension may be negative: a size query (nothing stays pushed).
    int (*push_array)(ExtensionCallbacks* cb, int32_t ndims, int32_t* dims, int32_t element_size,
                      int32_t kind, void** data);
    int (*get_arg_ref)(ExtensionCallbacks* cb, int i, ExtensionValueRef* ref);
    int (*get_ref_array)(ExtensionCallbacks* cb, const ExtensionValueRef* ref, int32_t* ndims,
                         int32_t* dims, int32_t* element_size, int32_t* kind, void** data);
    int (*get_ref_count)(ExtensionCallbacks* cb, const ExtensionValueRef* ref, int32_t* count);
    int (*get_ref_element)(ExtensionCallbacks* cb, const ExtensionValueRef* ref, int32_t index,
                           ExtensionValueRef* out);
    /// name receives at most 31 characters and a terminator.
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
    /// length < 0: terminated text; line mode writes each LF as the stream's line end.
    int (*write_text)(ExtensionCallbacks* cb, int fd, const char* text, int32_t length,
                      int line_mode);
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
    EngineContext* context;  // opaque to the library
    int32_t nargin;
    int32_t nargout;
    int32_t pushed;   // values pushed so far; a list or structure being built counts once
    int32_t status;   // the error number of the last failed callback
    int32_t pending;  // -1: no string begun; else the capacity of the string begun
    char* scratch_start;
    int32_t scratch_bytes;
};
inline constexpr int kExtensionCallbackCount = 33;
static_assert(offsetof(ExtensionCallbacks, get_matrix_arg) == 8, "ExtensionCallbacks keeps its layout");
static_assert(offsetof(ExtensionCallbacks, context) == 8 + kExtensionCallbackCount * sizeof(void*),
              "ExtensionCallbacks keeps its layout");
static_assert(offsetof(ExtensionCallbacks, scratch_start) ==
                  offsetof(ExtensionCallbacks, context) + sizeof(void*) + 20 +
                      (sizeof(void*) == 8 ? 4 : 0),
              "ExtensionCallbacks keeps its layout");

/// The old interface's exports.
inline constexpr char kInstallFnExport[] = "InstallFn";
inline constexpr char kShutdownFnExport[] = "ShutdownFn";
/// "InstallFn": stores the library's descriptors in *descriptors and answers their number.
using InstallFnFunction = int (*)(ExtensionCallbacks* cb, const ExtensionFunctionDesc** descriptors);
/// "ShutdownFn" (optional): called after the library's rows were removed.
using ShutdownFnFunction = void (*)(ExtensionCallbacks* cb);
}  // namespace mervato

#endif  // VRK_EXTENSION_H
