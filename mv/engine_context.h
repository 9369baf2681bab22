// The application engine's context and arena. The host hands the engine one memory block: the
// MVEngineContext lies at its start and the arena of five segments follows it, the first of
// which holds the whole language engine. The host keeps the context's address in a word of its
// own (the holder); only growth moves the block and rewrites that word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "figure/figure.h"
#include "mv/embedded_files.h"

namespace mervato {

struct MVEngineContext;
struct VariableHistory;
struct DisplayStore;
struct MVNameTable;

// ---------------------------------------------------------------------------------------------
// Host callbacks. Each is stored with a user-data word that it receives as its last argument.

/// Enlarges the block: may move it (content kept) and updates both words; true when it grew.
/// Non-zero when the user asked to stop the running code; the interpreter polls it too.
using MVBreakCallback = int (*)(intptr_t user);
/// The busy indicator: on or off, with the elapsed handler time in seconds.
using MVBusyCallback = void (*)(int32_t on, double seconds, void* user);
/// The end of a named handler's run: its name ("draw", "keydown", ...) and status (0 when it
/// ended well; an error number after the engine wrote its report on descriptor 2).
using MVHandlerEndCallback = void (*)(MVEngineContext* ctx, int32_t instance, const char* name,
                                      int status, void* user);
/// A text for the status line of an instance.
using MVStatusCallback = void (*)(MVEngineContext* ctx, int32_t instance, const char* text,
                                  void* user);
/// A message box (no buffer) or an input dialog editing buffer[0, *length) within capacity;
/// non-zero for OK.
using MVDialogCallback = uint8_t (*)(const char* title, int32_t title_length, const char* prompt,
                                     int32_t prompt_length, char* buffer, int32_t capacity,
                                     int32_t* length, uint8_t question, uint8_t ok_default,
                                     void* user);
/// Opens a window for a new figure instance and fills its host view; zero when it could not.
using MVWindowCreateCallback = int (*)(MVEngineContext* ctx, int32_t instance, int32_t* view,
                                       void* user);
/// A window command (figure, size, title, redraw) for the window of an instance.
using MVWindowCommandCallback = int (*)(MVEngineContext* ctx, int32_t instance, int32_t command,
                                        intptr_t argument, void* pointer, int32_t view,
                                        void* user);
/// Called after a top-level handler stored application variables.
using MVVariablesChangedCallback = void (*)(MVEngineContext** holder, int32_t instance,
                                            void* user);
/// The clock: seconds since the slot's last restart (real time when cpu is 0); with restart
/// the slot starts again. Same form as the language engine's clock.
using MVClockCallback = ClockCallback;

// ---------------------------------------------------------------------------------------------
// The call context that every application and plot built-in receives as its user data.

enum CallContextFlag : int32_t {
    kCallFigureChanged = 1,     // the display list or figure changed
    kCallRedrawRequested = 2,   // a redraw was requested
    kCallCancelKeepsChanges = 4,  // a cancel (402) keeps the changes made so far
};

struct BuiltinCallContext {
    MVEngineContext* context;
    int32_t instance;      // the instance the call runs for
    int32_t command_line;  // 1 while a command line or script runs, 0 in handlers
    int32_t flags;         // CallContextFlag bits
    int32_t reserved;
};
static_assert(sizeof(BuiltinCallContext) == sizeof(void*) + 4 * sizeof(int32_t));

void call_context_init(BuiltinCallContext* call, MVEngineContext* ctx, int32_t instance,
                       int32_t command_line);
inline void call_context_set_context(BuiltinCallContext* call, MVEngineContext* ctx) {
    call->context = ctx;
}
inline void call_context_clear_flags(BuiltinCallContext* call) {
    call->flags = 0;
}
inline bool call_context_figure_changed(const BuiltinCallContext* call) {
    return (call->flags & kCallFigureChanged) != 0;
}
inline bool call_context_redraw_requested(const BuiltinCallContext* call) {
    return (call->flags & kCallRedrawRequested) != 0;
}
inline void call_context_set_reserved(BuiltinCallContext* call, int32_t word) {
    call->reserved = word;
}
/// True when the code is a cancel (402) and the call asked to keep its changes.
bool mv_cancel_keeps_changes(const BuiltinCallContext* call, int code);
/// The status of a handler that was cancelled.
inline constexpr int kMVCancelled = 402;

// ---------------------------------------------------------------------------------------------
// The context.

inline constexpr int kSegmentCount = 5;
enum MVSegment : int {
    kLanguageSegment = 0,
    kPlotSegment = 1,     // display store from the start, instance records down from the end
    kRecordSegment = 2,   // int32 words of the decoded records
    kNameSegment = 3,     // the name table
    kHistorySegment = 4,  // the variable history
};

/// The figure interaction's own state between events.
struct InteractionState {
    uint8_t cursor;          // written by _cursor
    uint8_t drag_rect_shown;
    uint8_t moving_subplots;
    uint8_t hover_active;
    uint8_t draw_flag;       // cleared by drawing, kept by the engine image
    int32_t handler_subplot;  // subplot of the last event handler, -1 none
    int32_t drag_selection;
    int32_t move_target;
    int32_t resize_handle;
    double drag_rect[4];     // x0, y0, x1, y1
    double move_offset[2];
    double min_drag_interval;
};

struct MVEngineContext {
    int32_t segment_size[kSegmentCount];  // bytes, segments 0 to 4
    int32_t record_words;                 // int32 words of segment 2 holding records
    uint8_t handler_running;              // a top-level handler runs
    const char* charset_name;             // written into data files; may be null
    int32_t line_end_mode;                // 0 CR, 1 LF, 2 CR LF
    int32_t instance_count;
    int32_t next_instance_id;
    int32_t current_instance;
    // The display list being written: instance (-1 none), start, capacity and written length
    // in 8-byte units of the display store.
    int32_t open_list_instance;
    int32_t open_list_start;
    int32_t open_list_capacity;
    int32_t open_list_length;
    int32_t current_subplot;  // the subplot plot built-ins write, -1 none
    BuiltinCallContext call;
    int32_t command_line_subplot;
    MVBreakCallback break_callback;
    intptr_t break_user;
    const GraphicsDriver* driver;
    void* device;  // handed to every driver callback
    MVWindowCreateCallback window_create;
    MVWindowCommandCallback window_command;
    void* window_user;
    MVStatusCallback status_callback;
    void* status_user;
    MVDialogCallback dialog_callback;
    void* dialog_user;
    MVBusyCallback busy_callback;
    void* busy_user;
    MVHandlerEndCallback handler_end_callback;
    void* handler_end_user;
    double next_busy_time;
    double mouse_time;
    double mouse_interval;  // minimum time between two mouse events
    MVClockCallback clock;
    char* timer_slots;  // the engine's first timer slot (the host's fourth)
    int32_t timer_stride;
    uint8_t default_restricted;
    int32_t interaction_mode;  // 1 manipulate, 2 zoom, 3 zoom x, 4 drag, 5 select subplot
    PlotStyle styles[3];       // the default style of new elements, two more kept in images
    uint8_t interactive_highlight;
    int32_t dragged_subplot;  // -1 none
    FigureEvent event;
    InteractionState interaction;
    MVVariablesChangedCallback variables_changed;
    void* variables_changed_user;
    EmbeddedFileSlot embedded_files[kEmbeddedFileSlots];
    int32_t embedded_file_base;  // first reserved descriptor number, -1 before the first efopen
    // Descriptor 0: a read waits for the host's next command line (kInputRequested) or has
    // that line to take (kInputSupplied, the text valid during that entry point's call).
    int32_t input_state;
    int32_t input_length;
    const char* input_text;
};

// The image writes the fields one by one, so the record may take its natural size; the arena
// figures hold while it stays within 2040 bytes.
static_assert(sizeof(MVEngineContext) % 8 == 0, "segments stay 8-byte aligned");
static_assert(sizeof(MVEngineContext) + 8 <= 2048);
static_assert(sizeof(void*) != 8 || sizeof(ErrorMessageEntry) == 24);
static_assert(sizeof(void*) != 8 || sizeof(ExtensionEntry) == 56);

inline constexpr size_t kContextBytes = sizeof(MVEngineContext);
/// Bytes of one instance record at the end of segment 1.
inline constexpr int32_t kInstanceRecordBytes = 24160;
/// The smallest block whose arena the engine accepts: below it segment 1 cannot hold record 0
/// beside an empty display store.
inline constexpr size_t kMinimumArena = 65536;
inline constexpr size_t kMinimumMVBlock = kContextBytes + 8 + kMinimumArena;

/// Sizes of the five segments for a block of `block_bytes` in the creation proportions; the
/// arena is the block less the context and 8 bytes, rounded down to a multiple of 2048. Returns
/// the arena size (0 when the block is too small for any arena).
size_t mv_split_arena(size_t block_bytes, int32_t out_sizes[kSegmentCount]);

/// Start of a segment within the block.
char* mv_segment(MVEngineContext* ctx, int segment);
inline EngineContext* mv_language(MVEngineContext* ctx) {
    return reinterpret_cast<EngineContext*>(mv_segment(ctx, kLanguageSegment));
}
inline VariableHistory* mv_history(MVEngineContext* ctx) {
    return reinterpret_cast<VariableHistory*>(mv_segment(ctx, kHistorySegment));
}
inline DisplayStore* mv_display_store(MVEngineContext* ctx) {
    return reinterpret_cast<DisplayStore*>(mv_segment(ctx, kPlotSegment));
}
inline MVNameTable* mv_name_table(MVEngineContext* ctx) {
    return reinterpret_cast<MVNameTable*>(mv_segment(ctx, kNameSegment));
}

/// The deferred-call resolver: the language engine of the block the holder designates now.
EngineContext* mv_resolve_language_context(void* holder);

// ---------------------------------------------------------------------------------------------
// Creation, growth and state.

/// Creates the engine over the block and stores the context in *holder; on failure *holder is
/// null. 10004 for an arena below kMinimumArena (nothing written then).
int mv_create(MVEngineContext** holder, void* block, size_t size, const char* charset_name,
              int32_t line_end_mode);

/// mv_create for an owner that runs no application (vrk): segments 1 to 4 take the sizes that a
/// block of application_size bytes gives them, segment 0 the rest of the block. 10004 as
/// mv_create, and when application_size is larger than size or too small for an engine.
int mv_create_for_language(MVEngineContext** holder, void* block, size_t size,
                           size_t application_size, const char* charset_name,
                           int32_t line_end_mode);

/// Empties the application state: name table with the standard variables, history, display
/// store, instance counters, records; with reset_functions the function table too.
int mv_reset_state(MVEngineContext* ctx, bool reset_functions);

/// Whether an error number names a part of the block that ran full.
bool mv_is_growth_code(int code);

/// Re-splits the block in place for the code, moving only what is in use; true when the area
/// that the code names got more room. The block never grows: the language engine's areas share
/// its segment, and the other segments keep their size.
bool mv_grow(MVEngineContext** holder, int code);

/// How often one operation runs again after re-splits. Each re-split gives the area that ran
/// out half of the others' spare room, so a need the block can meet is met long before; one
/// that needs more than the block holds would otherwise trade room between two areas for ever.
constexpr int kMaxRoomAttempts = 64;

/// Runs op(ctx) and, while it fails with a growth code that mv_grow answers, again, at most
/// kMaxRoomAttempts times. Only for operations that run no VRK code and change nothing when
/// they fail (compiling, loading an image, storing a value): no program or handler is ever run
/// twice.
template <typename Operation>
int mv_with_growth(MVEngineContext** holder, Operation&& op) {
    for (int attempt = 1;; ++attempt) {
        const int code = op(*holder);
        if (!mv_is_growth_code(code) || attempt > kMaxRoomAttempts || !mv_grow(holder, code))
            return code;
    }
}

/// The text of an error number, NUL-terminated in a static buffer of 256 bytes valid until the
/// next call; ctx may be null.
const char* mv_error_text(MVEngineContext* ctx, int code);

// ---------------------------------------------------------------------------------------------
// Host-callback setters and forwarders to the language engine.

void mv_set_variables_changed_callback(MVEngineContext* ctx, MVVariablesChangedCallback callback,
                                       void* user);
int mv_add_builtin_table(MVEngineContext* ctx, const ExtensionEntry* table);
void mv_set_source_charset(MVEngineContext* ctx, char letter);
void mv_set_break_callback(MVEngineContext* ctx, MVBreakCallback callback, intptr_t user);
void mv_set_graphics_driver(MVEngineContext* ctx, const GraphicsDriver* driver);
void mv_set_graphics_user(MVEngineContext* ctx, void* device);
void* mv_get_graphics_user(const MVEngineContext* ctx);
/// Installs the figure-window table first when no creation callback was set before; then
/// stores the three words.
void mv_set_window_callbacks(MVEngineContext* ctx, MVWindowCreateCallback create,
                             MVWindowCommandCallback command, void* user);
void mv_set_status_callback(MVEngineContext* ctx, MVStatusCallback callback, void* user);
void mv_set_dialog_callback(MVEngineContext* ctx, MVDialogCallback callback, void* user);
void mv_set_busy_callback(MVEngineContext* ctx, MVBusyCallback callback, void* user);
void mv_set_handler_end_callback(MVEngineContext* ctx, MVHandlerEndCallback callback, void* user);
void mv_set_trust_options(MVEngineContext* ctx, int32_t word, bool flag);
void mv_set_private_lookup(MVEngineContext* ctx, bool flag);
void mv_set_default_restricted(MVEngineContext* ctx, bool flag);
bool mv_get_default_restricted(const MVEngineContext* ctx);
void mv_set_mouse_rate_interval(MVEngineContext* ctx, double seconds);
void mv_set_display_options(MVEngineContext* ctx, char format, int32_t digits, char imaginary,
                            bool loose, int32_t width, bool limit_on);
void mv_get_display_options(MVEngineContext* ctx, char* format, int32_t* digits, char* imaginary,
                            bool* loose, int32_t* width, bool* limit_on);
int32_t mv_allocate_fd_numbers(MVEngineContext* ctx, int n);
/// The language engine uses the first three slots of the array; the engine keeps the next
/// three and restarts them at once.
void mv_set_clock_callback(MVEngineContext* ctx, MVClockCallback clock, void* timers,
                           int32_t stride);
int mv_register_host_pointer(MVEngineContext* ctx, const char* name, void* pointer);
void* mv_find_host_pointer(MVEngineContext* ctx, const char* name);
int mv_dump_variables(MVEngineContext* ctx, int fd, bool with_declarations, bool globals);
int mv_error_location(MVEngineContext* ctx, char* buffer, int capacity, char* name_buffer,
                      int name_capacity);
/// Writes the pointer to the documentation and a line end on descriptor 1.
int mv_write_documentation_pointer(MVEngineContext* ctx);

}  // namespace mervato
