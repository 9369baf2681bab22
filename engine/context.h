// The EngineContext header at the start of the caller's block and the records laid over the
// four areas that follow it (DataStack, VariableHeap, DescriptorStack, CodeArea). The header
// keeps its documented field order; fields that hold pointers take their natural 64-bit size,
// so every figure derived from the header size is computed from sizeof, never written down.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/checks.h"
#include "engine/function_rows.h"
#include "sdk/vrk_extension.h"

namespace mervato {

struct EngineContext;

/// One element of compiled code: a signed 16-bit word in host order.
using CodeWord = int16_t;
// SymbolId (sdk/vrk_extension.h): the negative byte position of the name's length byte below
// the high end of the CodeArea; 0 means no name.

// ---------------------------------------------------------------------------------------------
// Records without pointers: exact sizes and word order, part of saved images.

/// One unit of the VariableHeap. First word: bits 0-29 the size of the block's data in units,
/// bit 30 in use, bit 31 mark. The second word has no meaning.
struct HeapBlockHeader {
    uint32_t word;
    uint32_t unused;
};
static_assert(sizeof(HeapBlockHeader) == 8);

inline constexpr uint32_t kHeapSizeMask = 0x3FFFFFFFu;
inline constexpr uint32_t kHeapInUse = 0x40000000u;
inline constexpr uint32_t kHeapMark = 0x80000000u;

/// Header of a call frame on the DescriptorStack; local slots (and, for frames that keep
/// their own names, 32-byte names) follow it.
struct CallFrame {
    int32_t caller_kind;
    int32_t caller_offset;
    int32_t link;
    int32_t catch_kind;
    int32_t catch_offset;
    int32_t catch_keep;
    int32_t from_value;
    int32_t stop_kind;
    int32_t stop_offset;
    int32_t library;
    int32_t class_id;
    int32_t nlocals;
    int32_t nargout;
    int32_t nargin;
    int32_t nreturn;
    int32_t name_capacity;
    int32_t resume;
    int32_t restricted;
    int32_t line;
    int32_t function_id;
    int32_t debug_state;
    int32_t name_table;
};
inline constexpr int kFrameHeaderWords = 22;
static_assert(sizeof(CallFrame) == kFrameHeaderWords * 4);

inline constexpr int kLocalNameBytes = 32;
inline constexpr int kLocalNameWords = kLocalNameBytes / 4;

/// Code kinds of a code position.
enum class CodeKind : int32_t {
    none = 0,
    code_area = 1,
    data_stack = 3,
    variable_heap = 4,
    compiled_in = 5,
    base_frame = 6,
};

/// The rand and randn generator states.
struct RandomGeneratorState {
    int32_t state[2];
};
static_assert(sizeof(RandomGeneratorState) == 8);

/// How values are displayed: precision, format letters, loose flag, width and limit.
struct DisplayOptions {
    int32_t precision;
    char format;
    char second_format;
    uint8_t loose;
    uint8_t reserved;
    int32_t width;
    int32_t limit;
};
static_assert(sizeof(DisplayOptions) == 16);

inline constexpr DisplayOptions kDefaultDisplayOptions{4, 'g', 'j', 0, 0, 24, -1};

/// A language thread's record. A created thread's record starts its own VariableHeap block,
/// followed by its timer state, DataStack and DescriptorStack; the main thread's record lies in
/// the context. The fields up to the error context name are the engine state saved while the
/// thread is not running. Positions inside a created thread's block are byte offsets from the
/// VariableHeap base, so that they survive a move of the heap; the main thread's stack bases
/// are byte offsets from the context.
struct ThreadRecord {
    int32_t descriptor_base;
    int32_t descriptor_capacity;
    int32_t descriptor_top;
    int32_t innermost_frame;
    int32_t data_base;
    int32_t data_capacity;
    int32_t data_used;
    RandomGeneratorState rand_state;
    RandomGeneratorState randn_state;
    int32_t code_kind;
    int32_t trusted_code;
    int32_t code_offset;
    int32_t last_error;
    int32_t error_function;
    int32_t error_line;
    char error_context_name[32];
    int32_t next;  // heap index of the next record, 0 at the end
    int32_t id;
    int32_t reserved;
    double slice_time;  // seconds run in the current slice
    double run_time;    // seconds run in total
    int32_t credit;
    int32_t priority;
    int32_t clock_state;  // byte offset from the VariableHeap base of the thread's timer state
    int32_t reserved2;
    double wake_time;  // -1 when not sleeping
    double last_sleep;
};
static_assert(sizeof(ThreadRecord) == 160);
static_assert(offsetof(ThreadRecord, code_kind) == 44 && offsetof(ThreadRecord, next) == 100 &&
              offsetof(ThreadRecord, slice_time) == 112 &&
              offsetof(ThreadRecord, wake_time) == 144);
/// Bytes of a ThreadRecord that hold the thread's saved engine state.
inline constexpr size_t kSavedThreadStateBytes = offsetof(ThreadRecord, next);
static_assert(kSavedThreadStateBytes == 100);
/// A ThreadRecord in heap units of 8 bytes.
inline constexpr int32_t kThreadRecordUnits = sizeof(ThreadRecord) / 8;

/// One slot of the semaphore table; id 0 marks a free slot, the lock count is 0 or 1.
struct SemaphoreSlot {
    int32_t id;
    int32_t lock_count;
};
static_assert(sizeof(SemaphoreSlot) == 8);

// ---------------------------------------------------------------------------------------------
// Records with pointers: natural 64-bit size.

/// One installed extension table.
struct ExtensionTableRef {
    const ExtensionEntry* entries;
    int32_t count;
    uint8_t section_flag;
};

/// The interpreter's last match of an extension type's method row: the type tag (0: empty),
/// the counts and the method name, and where the row lies. Installing or removing a table
/// empties it.
struct TypeRowCache {
    int32_t tag;
    int32_t inputs;
    int32_t outputs;
    int32_t table;
    int32_t index;
    int32_t position;
    char method[32];
};

/// Where the last access into a List value held in a variable's heap block left off, so that
/// the next access to the same list neither checks its layout again nor walks the elements
/// before the one it wants: the list's packed header at unit `offset` of heap block `block`,
/// its size and element count (the dims element included) when its layout was checked, and an
/// element (`index`) with its first unit in the block. Everything that changes the layout of
/// a block's data, frees it or replaces the heap forgets the cursor of that block (block 0:
/// none), so that it is never read stale. When the list ends the block, `zero_from` is the
/// unit from which the rest of the block is zero (empty unnamed elements only: the unfilled
/// part of a cell made empty), else kNoZeroTail; a splice in front of that part then writes
/// zeros at the block's end instead of moving it.
///
/// The cursor moves only forward; reads that go back start from a mark. Row `table` of the
/// context's list_marks holds the first unit of every element whose index is a multiple of
/// 2^`shift`, for the first `marks` such elements: found as walks pass them, moved with the
/// elements behind a value that changes size, and as valid as the cursor itself. The same row
/// of list_strides holds, for each mark but the last, the units of every element from that
/// mark to the next when all of them have as many (0 when they differ, or a value inside one
/// of them changed size), so that an element between two such marks is found without a walk.
struct ListCursor {
    int32_t block;
    int32_t offset;
    int32_t size;
    int32_t count;
    int32_t index;
    int32_t unit;
    int32_t zero_from;
    int32_t marks;
    int16_t shift;
    int16_t table;
};
static_assert(sizeof(ListCursor) == 36);
// The two rows of marks and strides take the 8 KB that rows of 1024 marks alone took, so that
// the context keeps its size.
inline constexpr int32_t kListMarks = 819;
inline constexpr int32_t kNoZeroTail = INT32_MAX;

/// Bytes that a line read took from a file descriptor in one request and has not handed out
/// yet. `position` is where the descriptor stood (its tell) before the request, so that any
/// other operation on it can first put it back where the bytes handed out leave it. Empty when
/// `consumed` has reached `length`.
inline constexpr int32_t kReadAheadBytes = 4096;
struct LineReadAhead {
    int32_t fd;
    int32_t position;
    int32_t consumed;
    int32_t length;
    char bytes[kReadAheadBytes];
};
static_assert(sizeof(LineReadAhead) == 16 + kReadAheadBytes);

/// One named host pointer.
struct HostPointer {
    const char* name;
    void* value;
};

/// A posted call waiting to run between instructions.
struct PendingCall {
    void* callback;
    void* data;
};
inline constexpr int kPendingCallCapacity = 16;

using GenericCallback = void (*)();

/// Compile-event callback: the compiler describes what it compiles as it goes. event is one
/// character ("{", "o", "i", "#", ":", "c", "v", "a", "f", "0" to "9"), a and b its counts;
/// text and length give the name or characters, or the 8 bytes of a literal's value.
using CompileEventCallback = void (*)(EngineContext* ctx, int32_t event, int32_t a, int32_t b,
                                      const char* text, int32_t length, intptr_t data);

/// Host-charset callbacks. bom answers how many leading bytes of a text to skip (a byte-order
/// mark). decode reads one character at *position of text[0, length), advances the position
/// past the bytes it used, and answers false when those bytes gave no character. encode writes
/// one character at *position of buffer[0, capacity), advances the position, and answers false
/// when it does not fit. All null: 8-bit text, a byte being the character of the same code.
using CharsetBomCallback = int (*)(const uint8_t* text, int length);
using CharsetDecodeCallback = bool (*)(const uint8_t* text, uint16_t* out, int* position,
                                       int length);
using CharsetEncodeCallback = bool (*)(uint16_t unit, uint8_t* buffer, int* position,
                                       int capacity);

// ---------------------------------------------------------------------------------------------
// The header.

struct alignas(8) EngineContext {
    EngineApi api;  // 1

    int32_t* descriptor_base;     // 2
    int32_t descriptor_capacity;  // 3  words
    int32_t descriptor_top;       // 4  words in use
    int32_t innermost_frame;      // 5  descriptor index, -1 none
    uint64_t* data_base;          // 6
    int32_t data_capacity;        // 7  units
    int32_t data_used;            // 8  units
    HeapBlockHeader* heap_base;   // 9
    int32_t heap_capacity;        // 10 units
    uint16_t* code_base;          // 11
    int32_t code_size;            // 12 words
    int32_t function_capacity;    // 13 rows
    int32_t function_count;       // 14 rows
    int32_t code_used;            // 15 words, function table included
    int32_t pool_fill;            // 16 bytes, stored negated
    int32_t spare_pair[2];        // 17

    ExtensionTableRef* table_refs;  // 18
    int32_t table_count;            // 19
    int32_t running_type_tag;       // 20
    void* host_object;              // 21
    HostPointer* host_pointers;     // 22
    int32_t host_pointer_count;     // 23

    CompileEventCallback compile_event;  // 24
    intptr_t compile_event_data;
    GenericCallback clock;  // 25
    intptr_t clock_data;
    int32_t clock_state_size;
    GenericCallback deferred_resolver;  // 26
    void* deferred_data;
    PendingCall pending[kPendingCallCapacity];  // 27
    int32_t pending_count;

    ThreadRecord main_thread;  // 28
    int32_t current_thread;               // 29
    int32_t thread_list;
    int32_t next_thread_id;
    double main_slice_time;          // 30
    double time_slice;               // 31
    GenericCallback slice_callback;  // 32
    intptr_t slice_flag;
    int32_t semaphore_table;  // 33
    int32_t semaphore_capacity;
    int32_t semaphore_counter;
    char verbatim_open[8];  // 34
    char verbatim_close[8];
    uint8_t verbatim_flag;
    RandomGeneratorState rand_state;  // 35
    RandomGeneratorState randn_state;
    int32_t code_kind;              // 36
    uint8_t trusted_code;           // 37
    int32_t code_offset;            // 38
    uint8_t running;                // 39
    int32_t last_error;             // 40
    int32_t error_function;         // 41
    int32_t error_line;             // 42
    char error_context_name[68];    // 43
    int32_t last_message_block;     // 44
    int32_t pending_message_block;  // 45
    uint8_t profiling_support;      // 46
    uint8_t compiler_option;        // 47
    int32_t optimisation_level;     // 48
    uint8_t discard_assertions;     // 49
    uint8_t private_lookup;         // 50
    GenericCallback interrupt;      // 51
    intptr_t interrupt_data;
    CharsetBomCallback charset_bom;  // 52
    CharsetDecodeCallback charset_decode;
    CharsetEncodeCallback charset_encode;
    DisplayOptions display;   // 53
    int32_t next_descriptor;  // 54
    int32_t stdout_target;
    int32_t stderr_target;
    uint8_t stdout_copy;
    uint8_t stderr_copy;
    char* capture_buffer;
    int32_t capture_capacity;
    int32_t* capture_length;
    const char* library_suffix;  // 55
    const char* help_suffix;     // 56
    int32_t keyword_dim;         // 57
    int32_t keyword_fd;
    int32_t keyword_id;
    int32_t keyword_tol;
    int32_t breakpoint_list;  // 58
    int32_t breakpoint_count;
    uint8_t interrupt_enters_debugger;
    uint8_t poll_toggle;
    int32_t profiled_function;
    int32_t first_profiled_line;
    uint8_t profiling_on;
    int32_t profile_counters;
    int32_t profile_line_count;
    int32_t current_profiled_line;
    int32_t trace_function;  // the traced function's row, kTraceEveryFunction, or -1 for off
    int32_t trace_descriptor;
    TypeRowCache type_row_cache;
    ListCursor list_cursor;
    // The cursor list_cursor replaced, kept while nothing touches its block: wherever a block's
    // cursor is forgotten this one is too, and it is never adjusted. A read of its list swaps
    // the two, so that a loop over two lists (a{k} + b{k}) finds each where it stopped.
    ListCursor parked_list_cursor;
    int32_t list_marks[2][kListMarks];  // the rows of marks the two cursors own
    uint8_t list_strides[2][kListMarks];
    LineReadAhead read_ahead;
    // The heap block of the open store log of a list variable (engine/list_log.h), 0 for none.
    // Never open outside vm_run: every exit of the interpreter settles it.
    int32_t list_log;
};

static_assert(offsetof(EngineContext, api) == 0);
static_assert(sizeof(EngineContext) % 8 == 0, "areas and code doubles stay 8-byte aligned");

/// The trace_function of a trace of every function.
inline constexpr int32_t kTraceEveryFunction = -2;

/// Room after the header that the smallest block must offer.
inline constexpr size_t kMinimumRoom = 6144;
/// Size of the smallest block an engine can be created in.
inline constexpr size_t kMinimumBlock = sizeof(EngineContext) + kMinimumRoom;

// ---------------------------------------------------------------------------------------------
// Area accessors. Raw offset arithmetic over the areas lives here.

inline uint8_t* block_bytes(EngineContext* ctx) {
    return reinterpret_cast<uint8_t*>(ctx);
}

inline FunctionTableEntry* function_rows(EngineContext* ctx) {
    return reinterpret_cast<FunctionTableEntry*>(ctx->code_base);
}
inline const FunctionTableEntry* function_rows(const EngineContext* ctx) {
    return reinterpret_cast<const FunctionTableEntry*>(ctx->code_base);
}

/// High end of the CodeArea: SymbolIds are byte positions relative to it.
inline uint8_t* code_high_end(EngineContext* ctx) {
    return reinterpret_cast<uint8_t*>(ctx->code_base) + 2 * static_cast<size_t>(ctx->code_size);
}
inline const uint8_t* code_high_end(const EngineContext* ctx) {
    return reinterpret_cast<const uint8_t*>(ctx->code_base) +
           2 * static_cast<size_t>(ctx->code_size);
}

inline int32_t pool_bytes(const EngineContext* ctx) {
    return -ctx->pool_fill;
}

inline CallFrame* frame_at(EngineContext* ctx, int32_t index) {
    return reinterpret_cast<CallFrame*>(ctx->descriptor_base + index);
}

inline HeapBlockHeader& heap_header(EngineContext* ctx, int32_t unit) {
    return ctx->heap_base[unit];
}

/// Address of the first data unit of the heap block named by its data index.
inline uint64_t* heap_data(EngineContext* ctx, int32_t index) {
    return reinterpret_cast<uint64_t*>(ctx->heap_base + index);
}

/// First-free hint of the heap: a block start at or below the first free block, so every
/// block before it is in use and a first-fit search may start there. It lives in the second
/// word of unit 0's header, which has no meaning otherwise; 0 (as a fresh heap has) is always
/// right. A detached context stores 0 there, and an attached one starts from 0.
inline uint32_t heap_hint(const EngineContext* ctx) {
    return ctx->heap_base[0].unused;
}
inline void set_heap_hint(EngineContext* ctx, int64_t unit) {
    ctx->heap_base[0].unused = static_cast<uint32_t>(unit);
}
/// Lowers the hint to the header unit of a block that became free.
inline void lower_heap_hint(EngineContext* ctx, int64_t unit) {
    if (unit < ctx->heap_base[0].unused) set_heap_hint(ctx, unit);
}

/// Forgets the list cursors that lie in the block (every cursor for block -1).
inline void forget_list_cursor(EngineContext* ctx, int32_t block) {
    if (block < 0 || ctx->list_cursor.block == block) ctx->list_cursor.block = 0;
    if (block < 0 || ctx->parked_list_cursor.block == block) ctx->parked_list_cursor.block = 0;
}

/// Clears the in-use bit of the block named by a data index (above 0), nothing else; heap is
/// the context's heap_base, which a caller that frees several blocks loads once.
inline void clear_heap_in_use(const EngineContext* ctx, HeapBlockHeader* heap, int32_t index) {
    MV_CHECK(index <= ctx->heap_capacity && (heap[index - 1].word & kHeapInUse) != 0,
             "a block is freed once, and only a block of the heap");
    heap[index - 1].word &= ~kHeapInUse;
}
inline void clear_heap_in_use(EngineContext* ctx, int32_t index) {
    clear_heap_in_use(ctx, ctx->heap_base, index);
}

/// Clears the in-use bit of the block named by a data index; owners free their blocks so.
inline void heap_free(EngineContext* ctx, int32_t index) {
    if (index <= 0) return;
    forget_list_cursor(ctx, index);
    clear_heap_in_use(ctx, index);
    lower_heap_hint(ctx, index - 1);
}

}  // namespace mervato
