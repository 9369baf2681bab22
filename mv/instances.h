// Instances: one loaded application, or one figure window an application opened. Each has a
// fixed-size record at the end of segment 1 of the arena, record i occupying the
// kInstanceRecordBytes that end i records before the segment's end, in creation order; a history
// set keyed by its id; a display list under its id; and, for an application, a file of records.
// The record holds no pointer and engine images store it as it lies (little-endian), so its size
// and offsets never change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "figure/figure.h"
#include "mv/engine_context.h"

namespace mervato {

inline constexpr int32_t kInstanceSubplots = 25;
inline constexpr int32_t kInstanceStyles = 7;
inline constexpr int32_t kNoLanguageSection = -2;

// Idle states.
inline constexpr int32_t kIdleOff = 0;
inline constexpr int32_t kIdleStarting = 1;  // initialising, or suspended by the interaction
inline constexpr int32_t kIdleOn = 2;

struct MVInstance {
    int32_t id;
    uint8_t builtin_read_level;  // 1 for an application, 0 for a plain script
    uint8_t initialised;         // the init handlers have run
    uint8_t skip_size_request;
    uint8_t unused0;
    // Word offset in the record segment of the handler payload the application compiler is
    // filling (0 none: no payload starts at word 0); read by the "+genericFun" hook.
    int32_t payload_word;
    uint8_t generic_read_level;  // from-previous-level flag of the running expression handler
    uint8_t figure_window;
    uint8_t restricted;  // handlers run in restricted call frames
    uint8_t unused1;
    int32_t idle_state;  // kIdleOff, kIdleStarting, kIdleOn
    uint8_t idle_suspended;
    uint8_t idle_enabled;
    uint8_t unused2[2];
    int32_t idle_mode;  // 0 default, 1 delay, 2 proportion
    uint8_t unused3[4];
    double next_idle_time;   // the idle value while an idle handler runs
    double last_idle_start;  // -1 none
    int32_t option_flags;    // userinterface options
    PlotStyle styles[kInstanceStyles];
    int32_t subplot_capacity;
    int32_t rows;
    int32_t columns;
    uint32_t selection_mask;
    uint8_t free_layout;
    uint8_t unused4[7];
    double view_rect[4];       // x0, x1, y0, y1 in device units
    double reference_size[2];  // width, height
    uint8_t status_shown;
    uint8_t unused5[3];
    int32_t interaction_word;
    int32_t text_focus;      // focused text-field element, -1 none
    int32_t text_edit[3];    // text-field editing words
    Subplot subplots[kInstanceSubplots];
    double springs[kInstanceSubplots][6];
    uint8_t redraw_requested;
    uint8_t menu_cache_stale;
    uint8_t unused6[2];
    int32_t menu_cache_key;
    uint8_t menu_cache[3][64];  // menu entries, imports, exports
    int32_t language_section;   // word offset of its kind-15 record from the file header, -2 none
    int32_t host_view;          // a handle the host gives and reads back
    uint8_t first_run;          // a plain script has not run yet
    uint8_t script_rerun;
    uint8_t unused7[6];
};
static_assert(sizeof(MVInstance) == 24160);
static_assert(offsetof(MVInstance, builtin_read_level) == 4 &&
              offsetof(MVInstance, initialised) == 5);
static_assert(offsetof(MVInstance, skip_size_request) == 6 &&
              offsetof(MVInstance, payload_word) == 8);
static_assert(offsetof(MVInstance, generic_read_level) == 12 &&
              offsetof(MVInstance, figure_window) == 13);
static_assert(offsetof(MVInstance, restricted) == 14 && offsetof(MVInstance, idle_state) == 16);
static_assert(offsetof(MVInstance, idle_suspended) == 20 &&
              offsetof(MVInstance, idle_enabled) == 21);
static_assert(offsetof(MVInstance, idle_mode) == 24 &&
              offsetof(MVInstance, next_idle_time) == 32);
static_assert(offsetof(MVInstance, last_idle_start) == 40 &&
              offsetof(MVInstance, option_flags) == 48);
static_assert(offsetof(MVInstance, styles) == 52 && offsetof(MVInstance, subplot_capacity) == 248);
static_assert(offsetof(MVInstance, rows) == 252 && offsetof(MVInstance, columns) == 256);
static_assert(offsetof(MVInstance, selection_mask) == 260 &&
              offsetof(MVInstance, free_layout) == 264);
static_assert(offsetof(MVInstance, view_rect) == 272 &&
              offsetof(MVInstance, reference_size) == 304);
static_assert(offsetof(MVInstance, status_shown) == 320 &&
              offsetof(MVInstance, interaction_word) == 324);
static_assert(offsetof(MVInstance, text_focus) == 328 && offsetof(MVInstance, text_edit) == 332);
static_assert(offsetof(MVInstance, subplots) == 344 && offsetof(MVInstance, springs) == 22744);
static_assert(offsetof(MVInstance, redraw_requested) == 23944 &&
              offsetof(MVInstance, menu_cache_stale) == 23945);
static_assert(offsetof(MVInstance, menu_cache_key) == 23948 &&
              offsetof(MVInstance, menu_cache) == 23952);
static_assert(offsetof(MVInstance, language_section) == 24144 &&
              offsetof(MVInstance, host_view) == 24148);
static_assert(offsetof(MVInstance, first_run) == 24152 &&
              offsetof(MVInstance, script_rerun) == 24153);
static_assert(sizeof(MVInstance) == kInstanceRecordBytes);
static_assert(kInstanceRecordBytes % 8 == 0, "records keep the segment's 8-byte alignment");

/// Address of record i (0 the first) of the plot segment.
char* instance_record(MVEngineContext* ctx, int32_t index);

/// The record whose id matches, searched in storage order; null when none has it.
MVInstance* mv_find_instance(MVEngineContext* ctx, int32_t id);

/// Creates an instance: its history set with the instance variables, its record after the
/// others, the creation values and a one-subplot layout; *out receives the id. With a null out,
/// instance 0 is created anew in record 0 (its display list and set dropped first). 10000 when
/// the display store cannot give the room; the history's errors (10008 when its set area is
/// full), leaving no set behind.
int instance_new(MVEngineContext* ctx, int32_t* out);

/// Makes record 0 into instance 0 when the engine is created.
void instance_create_first(MVEngineContext* ctx);

/// Removes the instance's history set and display list and, unless it is instance 0, its
/// record; the records after it move up one place and the display store takes the room back.
void instance_delete(MVEngineContext* ctx, int32_t id);

/// One subplot, emptied; with view the view rectangle too. Nothing for an unknown id.
void instance_reset_layout(MVEngineContext* ctx, int32_t id, bool view);

/// Writes the seven styles of a new instance.
void instance_init_styles(MVInstance* instance);

/// Moves count records, first record first, from the area ending at old_end to the one ending at
/// new_end (new_end at or above old_end; the areas may overlap).
void instance_move_records(char* old_end, char* new_end, int32_t count);

/// The first instance, in storage order, whose file name is the name or the name followed by
/// "." and an extension; -1 when none.
int32_t instance_by_file_name(MVEngineContext* ctx, const char* name, int32_t length);

/// The host's handle of an instance's view; nothing for an unknown id.
void instance_set_view(MVEngineContext* ctx, int32_t id, int32_t view);
/// The current instance id and its view handle; -1 and 0 when it does not exist.
int32_t mv_current_instance_view(MVEngineContext* ctx, int32_t* view);
void instance_set_restricted(MVEngineContext* ctx, int32_t id, bool restricted);
/// False for an unknown id.
bool instance_get_restricted(MVEngineContext* ctx, int32_t id);

/// Runs the init handlers of an application after a fresh layout with its first figure and its
/// userinterface options, then applies its data; a plain script only gets its first-run byte.
/// 10042 for an unknown id; else the first handler error or 0.
int mv_init_instance(MVEngineContext** holder, int32_t instance);
/// Runs the terminate handlers of an initialised instance (record is its record).
int instance_terminate(MVEngineContext** holder, int32_t instance, MVInstance* record);
/// Terminates, removes the instance's file and deletes the instance; 10042 for an unknown id.
int mv_close_instance(MVEngineContext** holder, int32_t instance);

/// The next idle time (the double at offset 32); -1 for an unknown id.
double instance_next_idle_time(MVEngineContext* ctx, int32_t id);

}  // namespace mervato
