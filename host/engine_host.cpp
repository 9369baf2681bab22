// The engine host: the one engine block, the callbacks the engine needs from its owner, and one
// forwarding method per engine entry point. The block reserves the memory limit's address space
// at construction and never moves or grows: the engine re-splits its areas inside it, and an
// area that cannot grow fails the operation with its error, once. Entry points keep receiving
// the address of the engine field, as the engine's interface takes it.
#include <cstring>

#include "host/host_internal.h"
#include "render/render.h"

namespace mervato {

namespace {

// The allocator is a pair because a block has to be released by the counterpart of the function
// that allocated it, with the size that was obtained.
constexpr HostAllocator kSystemAllocator = {reserve_engine_block, release_engine_block};

}  // namespace

// The pointer leads to a constant with static storage, so a host may keep it for its whole life
// and use it again in its destructor.
const HostAllocator* system_allocator() {
    return &kSystemAllocator;
}

// The allocator is kept by pointer and used again in the destructor, so it has to outlive the
// host. The larger of the two sizes is requested: an initial size of 64 MB with a limit of 32 MB
// asks for 64 MB.
MVEngineHost::MVEngineHost(int32_t initial_size, int32_t memory_limit, const char* creation_data,
                           int32_t line_end_mode, const HostAllocator* allocator)
    : creation_data_(creation_data), line_end_mode_(line_end_mode), allocator_(allocator) {
    // Halve the request until the address space is had; the engine gets the size obtained.
    int32_t request = memory_limit > initial_size ? memory_limit : initial_size;
    // If both sizes are negative the request becomes 0, the loop is skipped, and mv_create
    // receives a null block of size 0. Its answer then decides what creation_status_ holds.
    if (request < 0) request = 0;
    // Suppose 1073741824 bytes are refused: the next attempts ask for 536870912, then 268435456,
    // and so on. A refused request of 1 halves to 0 and ends the loop with block_ null.
    while (request > 0) {
        block_ = allocator_->allocate(static_cast<size_t>(request));
        if (block_ != nullptr) break;
        request /= 2;
    }
    // After a break, request still holds the size of the attempt that succeeded, not the one first
    // asked for. The engine and both release calls need exactly this number.
    block_size_ = block_ != nullptr ? request : 0;
    creation_status_ = ::mervato::mv_create(&engine_, block_, static_cast<size_t>(block_size_),
                                            creation_data_, line_end_mode_);
    // A failed creation gives the block back at once and clears all three fields. A null engine_
    // is what the forwarders below test, and a null block_ keeps the destructor from releasing the
    // same block a second time. creation_status_ stays set, so later calls can still report why
    // there is no engine.
    if (creation_status_ != 0) {
        if (block_ != nullptr) allocator_->release(block_, static_cast<size_t>(block_size_));
        block_ = nullptr;
        block_size_ = 0;
        engine_ = nullptr;
        return;
    }
    // The callbacks are registered with this object's address as their user value, so the host
    // must stay at the same address for as long as the engine can call back. They are set after
    // the status check because a failed creation leaves no engine to register them with.
    mv_set_dialog_callback(engine_, host_dialog_trampoline, this);
    mv_set_busy_callback(engine_, host_busy_trampoline, this);
}

// No engine call is made here, so an owner that wants mv_unload_extensions to run has to call it
// while the host still exists. After a failed creation block_ is null and nothing is released.
MVEngineHost::~MVEngineHost() {
    if (block_ != nullptr) allocator_->release(block_, static_cast<size_t>(block_size_));
}

// The answer for a host without dialogs: false reaches the engine as 0 through
// host_dialog_trampoline. Neither the buffer nor the length is written, so no text may be read
// from them after this answer.
bool MVEngineHost::dialog(const char*, int32_t, const char*, int32_t, char*, int32_t, int32_t*,
                          uint8_t, uint8_t) {
    return false;
}

// Busy notices are dropped here; the method exists so that host_busy_trampoline has a target in a
// host that shows nothing.
void MVEngineHost::busy(uint8_t, double) {}

// The engine calls back through a plain function with a user pointer, so this function turns that
// pointer back into the host and calls its method.
uint8_t host_dialog_trampoline(const char* title, int32_t title_length, const char* text,
                               int32_t text_length, char* buffer, int32_t capacity, int32_t* length,
                               uint8_t question, uint8_t flag, void* host) {
    // The constructor registered `this` as an MVEngineHost pointer, and the cast names that same
    // type. Registering a pointer to another class as the void pointer would make the cast wrong,
    // even for a class derived from the host.
    return static_cast<MVEngineHost*>(host)->dialog(title, title_length, text, text_length, buffer,
                                                    capacity, length, question, flag)
               ? 1
               : 0;
}

// The engine's 32-bit switch is reduced to 0 or 1 before it is narrowed to uint8_t; a plain
// conversion would turn 256 into 0.
void host_busy_trampoline(int32_t on, double seconds, void* host) {
    static_cast<MVEngineHost*>(host)->busy(on != 0 ? 1 : 0, seconds);
}

namespace {

// The image's stream, watched for the restore reaching the language state: it restarts there
// only after every extension library was loaded and checked against the image's record.
struct WatchedStream {
    // The caller's two callbacks and its user pointer are carried together, since the restore
    // passes one stream pointer to both wrappers.
    MVImageReader read;
    MVImageRestart restart;
    void* user;
    // Starts false and is set by watched_restart; mv_undump_with_text reads it once the restore
    // has returned.
    bool at_language_state;
};
// Reading needs no watching, but the stream pointer is now the WatchedStream, so the caller's own
// user pointer has to be put back before its reader runs.
bool watched_read(void* buffer, int32_t bytes, void* stream) {
    auto* s = static_cast<WatchedStream*>(stream);
    return s->read(buffer, bytes, s->user);
}
// The flag is set before the caller's callback runs, so reaching the language state counts even
// when that callback answers false.
bool watched_restart(int32_t phase, int32_t* state, void* stream) {
    auto* s = static_cast<WatchedStream*>(stream);
    s->at_language_state = true;
    return s->restart(phase, state, s->user);
}

}  // namespace

// Restores an image through the caller's reader and works out afterwards whether a failure came
// from a refused extension. The result is the engine's status unchanged; the finer reason is left
// in extension_refused_ and the image's text in image_text_.
int MVEngineHost::mv_undump_with_text(MVImageReader read, MVImageRestart restart, void* user) {
    if (engine_ == nullptr) return creation_status_;
    const char* text = nullptr;
    int32_t text_length = 0;
    // Both fields are cleared before the restore, so that an earlier image's libraries or refusal
    // cannot influence the test made afterwards.
    extension_refused_ = false;
    extensions_loaded_ = 0;
    // The watcher lives on this stack frame, so it serves this one restore and must not be used
    // after the return. A null restart is passed on as null rather than wrapped, because
    // watched_restart would otherwise call through a null pointer.
    WatchedStream stream{read, restart, user, false};
    // The image's maximum memory is its packer's limit; the block keeps its reserved size.
    const int status = ::mervato::mv_undump(
        &engine_, &image_memory_, &text, &text_length, &watched_read,
        restart != nullptr ? &watched_restart : nullptr, &stream, load_image_extensions, this);
    // A library that loaded but no longer installs the rows the image recorded for it is
    // refused by the restore itself, before the language state, with a message of its own.
    EngineContext* lang = mv_language_context(engine_);
    // err::init alone does not show that a library was refused. With extensions_loaded_ at 0 no
    // library had been loaded, and once the language state was reached the libraries had already
    // passed their check. The pending message must carry the same code too, and its index is
    // tested first because a negative one names no block to read.
    if (status == err::init && extensions_loaded_ > 0 && !stream.at_language_state &&
        lang->pending_message_block >= 0 &&
        message_block_code(lang, lang->pending_message_block) == err::init)
        extension_refused_ = true;
    // The conversion runs after a successful restore; after a failed one image_text_ keeps its
    // former value. A null text is replaced by an empty string so that the converter gets a valid
    // pointer.
    if (status == 0) image_text_ = utf8_to_utf16(text != nullptr ? text : "", text_length);
    return status;
}

// One forwarder per entry point: without an engine it answers `absent` (actions do nothing).
#define MV_FORWARD(type, name, absent, params, args) \
    type MVEngineHost::name params {                 \
        if (engine_ == nullptr) return absent;       \
        return ::mervato::name args;                 \
    }
// The qualified name is essential: inside the method the bare name would find the method itself
// instead of the engine's function. Output pointers are not touched without an engine, so a caller
// of a forwarder such as instance_subplot_grid has to preset its variables. The parentheses around
// params and args keep their commas from splitting them into several macro arguments.
#define MV_FORWARD_VOID(name, params, args)           \
    void MVEngineHost::name params {                  \
        if (engine_ != nullptr) ::mervato::name args; \
    }

// ---- Entry points that may grow: the address of the engine field. --------------------------

MV_FORWARD(int, mv_init_instance, creation_status_, (int32_t instance), (&engine_, instance))
MV_FORWARD(int, mv_close_instance, creation_status_, (int32_t instance), (&engine_, instance))
MV_FORWARD(int, mv_redraw, creation_status_, (int32_t instance), (&engine_, instance))
MV_FORWARD_VOID(mv_resize, (int32_t instance, double x0, double x1, double y0, double y1),
                (&engine_, instance, x0, x1, y0, y1))
MV_FORWARD(int, mv_show_figure, creation_status_, (int32_t instance, int32_t figure),
           (&engine_, instance, figure))
MV_FORWARD_VOID(mv_set_subplot_grid, (int32_t instance, int32_t rows, int32_t columns),
                (&engine_, instance, rows, columns))
MV_FORWARD_VOID(set_interaction_mode, (int32_t mode), (&engine_, mode))
MV_FORWARD_VOID(subplot_toggle_locked_scale, (int32_t instance), (&engine_, instance))
MV_FORWARD_VOID(subplot_set_scale_flags, (int32_t instance, uint32_t mask, uint32_t value),
                (&engine_, instance, mask, value))
MV_FORWARD_VOID(subplot_set_camtarget_auto, (int32_t instance, bool on), (&engine_, instance, on))
MV_FORWARD_VOID(subplot_set_campos_auto, (int32_t instance, bool on), (&engine_, instance, on))
MV_FORWARD_VOID(subplot_set_camup_auto, (int32_t instance, bool on), (&engine_, instance, on))
MV_FORWARD_VOID(subplot_set_perspective, (int32_t instance, bool on), (&engine_, instance, on))
MV_FORWARD(int, mv_set_language, creation_status_, (int32_t instance, int32_t position),
           (&engine_, instance, position))
MV_FORWARD(int, mv_run_menu, creation_status_, (int32_t instance, int32_t position),
           (&engine_, instance, position))
MV_FORWARD(int, mv_import, creation_status_,
           (int32_t instance, int32_t position, const char* text, int32_t length),
           (&engine_, instance, position, text, length))
MV_FORWARD(int, mv_export, creation_status_,
           (int32_t instance, int32_t position, int32_t link, char** buffer, int32_t* length),
           (&engine_, instance, position, link, buffer, length))
// Without an engine, the mouse entry points answer that there is nothing to do.
MV_FORWARD(int, figure_mouse_down, kStatusNothingToDo,
           (int32_t instance, double x, double y, bool shift), (&engine_, instance, x, y, shift))
MV_FORWARD(int, figure_mouse_drag, kStatusNothingToDo,
           (int32_t instance, double x, double y, bool shift), (&engine_, instance, x, y, shift))
MV_FORWARD(int, figure_mouse_over, kStatusNothingToDo,
           (int32_t instance, double x, double y, bool shift), (&engine_, instance, x, y, shift))
MV_FORWARD(int, figure_mouse_double_click, kStatusNothingToDo,
           (int32_t instance, double x, double y, bool shift), (&engine_, instance, x, y, shift))
MV_FORWARD(int, figure_mouse_up, kStatusNothingToDo, (int32_t instance, bool shift),
           (&engine_, instance, shift))
MV_FORWARD(int, figure_mouse_scroll, 0,
           (int32_t instance, double x, double y, double dx, double dy, bool shift),
           (&engine_, instance, x, y, dx, dy, shift))
MV_FORWARD(int, figure_context_click, 0, (int32_t instance, double x, double y),
           (&engine_, instance, x, y))
MV_FORWARD(int, subplot_set_rect, creation_status_,
           (int32_t instance, double left, double right, double top, double bottom),
           (&engine_, instance, left, right, top, bottom))
MV_FORWARD(int, mv_undo, creation_status_, (int32_t instance), (&engine_, instance))
MV_FORWARD(int, mv_redo, creation_status_, (int32_t instance), (&engine_, instance))
MV_FORWARD(int, mv_key_down, creation_status_, (int32_t instance, int32_t key),
           (&engine_, instance, key))
MV_FORWARD(int, mv_idle_if_allowed, creation_status_, (int32_t instance), (&engine_, instance))

MV_FORWARD(uint8_t, mv_menu_state, 0,
           (int32_t instance, int32_t position, int32_t key, const char* data, int32_t length),
           (&engine_, instance, position, key, data, length))

// ---- Entry points that work in place: the engine pointer. -----------------------------------

void MVEngineHost::mv_get_display_options(char* format, int32_t* digits, char* imaginary,
                                          bool* loose, int32_t* width, bool* limit_on) {
    // Written out instead of using the macro because a caller without an engine still gets usable
    // values: format 'g' with 4 digits, not loose. The imaginary letter, the width and the limit
    // switch are left as the caller had them.
    if (engine_ != nullptr) {
        ::mervato::mv_get_display_options(engine_, format, digits, imaginary, loose, width,
                                          limit_on);
        return;
    }
    *format = 'g';
    *digits = 4;
    *loose = false;
}

// The answer without an engine follows the result type: yes-or-no questions answer false, indexes
// and the idle delay answer -1, and the error text is an empty string, which can be printed
// without a null test. Calls that report an error number answer creation_status_, the reason the
// engine is absent.
MV_FORWARD(bool, instance_redraw_requested, false, (int32_t instance), (engine_, instance))

MV_FORWARD(const char*, mv_error_text, "", (int code), (engine_, code))

MV_FORWARD(int, mv_get_title_text, creation_status_,
           (int32_t instance, const char** text, int32_t* length),
           (engine_, instance, text, length))
MV_FORWARD(int, mv_get_version_text, creation_status_,
           (int32_t instance, char format, int32_t number, const char** text, int32_t* length),
           (engine_, instance, format, number, text, length))
MV_FORWARD(int, mv_get_help_text, creation_status_,
           (int32_t instance, char format, int32_t number, const char** text, int32_t* length),
           (engine_, instance, format, number, text, length))
MV_FORWARD_VOID(instance_set_view, (int32_t instance, int32_t view), (engine_, instance, view))
MV_FORWARD(bool, instance_has_file, false, (int32_t instance), (engine_, instance))
MV_FORWARD(int32_t, current_subplot, -1, (int32_t instance), (engine_, instance))
MV_FORWARD(int32_t, get_interaction_mode, 1, (), (engine_))
MV_FORWARD(bool, instance_has_figures, false, (int32_t instance), (engine_, instance))
MV_FORWARD(bool, subplot_get_locked_scale, false, (int32_t instance, bool* mixed),
           (engine_, instance, mixed))
MV_FORWARD(bool, subplot_can_lock_scale, false, (int32_t instance), (engine_, instance))

void MVEngineHost::subplot_get_scale_flags(int32_t instance, uint32_t* common, uint32_t* applicable,
                                           uint32_t* differing) {
    // Without an engine both masks become 0, which says that no flag is set and none applies. The
    // differing mask is not written in that case, so it means something only where applicable has
    // bits.
    if (engine_ != nullptr) {
        ::mervato::subplot_get_scale_flags(engine_, instance, common, applicable, differing);
        return;
    }
    *common = 0;
    *applicable = 0;
}

// The return value and the eight outputs agree without an engine: everything is false, so a caller
// may read the outputs without looking at the answer first.
bool MVEngineHost::subplot_get_camera_options(int32_t instance, bool* target_auto,
                                              bool* target_mixed, bool* position_auto,
                                              bool* position_mixed, bool* up_auto, bool* up_mixed,
                                              bool* perspective, bool* perspective_mixed) {
    if (engine_ != nullptr)
        return ::mervato::subplot_get_camera_options(engine_, instance, target_auto, target_mixed,
                                                     position_auto, position_mixed, up_auto,
                                                     up_mixed, perspective, perspective_mixed);
    // The list holds the pointers themselves, and the loop writes through each one, so all eight
    // must be valid here.
    for (bool* out : {target_auto, target_mixed, position_auto, position_mixed, up_auto, up_mixed,
                      perspective, perspective_mixed})
        *out = false;
    return false;
}

MV_FORWARD_VOID(subplot_set_option_flags, (int32_t instance, uint32_t mask, uint32_t value),
                (engine_, instance, mask, value))

void MVEngineHost::subplot_get_option_flags(int32_t instance, uint32_t* common,
                                            uint32_t* applicable, uint32_t* differing) {
    // The same fallback as for the scale flags: common and applicable are cleared, and differing
    // keeps the caller's value.
    if (engine_ != nullptr) {
        ::mervato::subplot_get_option_flags(engine_, instance, common, applicable, differing);
        return;
    }
    *common = 0;
    *applicable = 0;
}

MV_FORWARD_VOID(instance_set_restricted, (int32_t instance, bool restricted),
                (engine_, instance, restricted))
MV_FORWARD(bool, instance_get_restricted, false, (int32_t instance), (engine_, instance))
MV_FORWARD(bool, instance_idle_active, false, (int32_t instance), (engine_, instance))
MV_FORWARD(bool, instance_has_idle_handler, false, (int32_t instance), (engine_, instance))
MV_FORWARD(double, instance_idle_delay, -1.0, (int32_t instance), (engine_, instance))
MV_FORWARD_VOID(instance_set_idle_processing, (int32_t instance, bool on), (engine_, instance, on))
MV_FORWARD_VOID(instance_free_layout, (int32_t instance, bool fixed), (engine_, instance, fixed))
MV_FORWARD(bool, instance_layout_state, false, (int32_t instance, bool* fixed, bool* proportional),
           (engine_, instance, fixed, proportional))
MV_FORWARD(bool, instance_has_figure_choice, false, (int32_t instance), (engine_, instance))
MV_FORWARD_VOID(instance_subplot_grid, (int32_t instance, int32_t* rows, int32_t* columns),
                (engine_, instance, rows, columns))
MV_FORWARD(int, mv_next_entry, creation_status_,
           (int32_t instance, char kind, int32_t* position, const char** label,
            int32_t* label_length, uint8_t* submenu, uint8_t* title),
           (engine_, instance, kind, position, label, label_length, submenu, title))

int MVEngineHost::mv_next_entry(int32_t instance, int32_t* position, const char** label,
                                int32_t* label_length, uint8_t* submenu) {
    // This overload is chosen by its shorter parameter list. It fixes the kind to 'f' and walks
    // the entries of that kind with the same position variable as the longer form.
    if (engine_ == nullptr) return creation_status_;
    // The last argument is null because this form has no title output to pass on.
    return ::mervato::mv_next_entry(engine_, instance, 'f', position, label, label_length, submenu,
                                    nullptr);
}

MV_FORWARD(int, mv_next_language, creation_status_,
           (int32_t instance, int32_t* position, const char** name, int32_t* name_length,
            const char** code, int32_t* code_length),
           (engine_, instance, position, name, name_length, code, code_length))
MV_FORWARD(int32_t, subplot_select_state, 0, (int32_t instance, int32_t figure),
           (engine_, instance, figure))
MV_FORWARD(bool, instance_ui_option, false, (int32_t instance, int32_t option),
           (engine_, instance, option))
MV_FORWARD(int32_t, subplot_figure_index, -1, (int32_t instance, int32_t row, int32_t column),
           (engine_, instance, row, column))

void MVEngineHost::subplot_get_rect(int32_t instance, double* left, double* right, double* top,
                                    double* bottom) {
    // Without an engine the rectangle runs from 0 to 100 in both directions, so a caller that
    // computes right - left or bottom - top gets 100 and not a zero it might divide by.
    if (engine_ != nullptr) {
        ::mervato::subplot_get_rect(engine_, instance, left, right, top, bottom);
        return;
    }
    *left = 0;
    *right = 100;
    *top = 0;
    *bottom = 100;
}

MV_FORWARD(int, mv_select_all_subplots, creation_status_, (int32_t instance, bool select),
           (engine_, instance, select))
MV_FORWARD(bool, mv_can_undo, false, (int32_t instance), (engine_, instance))
MV_FORWARD(bool, mv_can_redo, false, (int32_t instance), (engine_, instance))
MV_FORWARD(int, figure_cursor_at, 0, (int32_t instance, double x, double y, bool shift),
           (engine_, instance, x, y, shift))
MV_FORWARD_VOID(instance_invalidate_frames, (int32_t instance), (engine_, instance))
MV_FORWARD(int, mv_draw, creation_status_, (int32_t instance), (engine_, instance))

MV_FORWARD_VOID(mv_execute, (), (engine_))
MV_FORWARD(bool, mv_work_pending, false, (), (engine_))

MV_FORWARD_VOID(mv_set_graphics_driver, (const GraphicsDriver* driver), (engine_, driver))
MV_FORWARD_VOID(mv_set_graphics_user, (void* device), (engine_, device))
MV_FORWARD_VOID(mv_set_status_callback, (MVStatusCallback callback, void* user),
                (engine_, callback, user))
MV_FORWARD_VOID(mv_set_handler_end_callback, (MVHandlerEndCallback callback, void* user),
                (engine_, callback, user))
MV_FORWARD_VOID(mv_set_break_callback, (MVBreakCallback callback, intptr_t user),
                (engine_, callback, user))
MV_FORWARD_VOID(mv_set_clock_callback, (MVClockCallback clock, void* timers, int32_t stride),
                (engine_, clock, timers, stride))
MV_FORWARD_VOID(mv_register_host_pointer, (const char* name, void* pointer),
                (engine_, name, pointer))
MV_FORWARD_VOID(mv_set_trust_options, (int32_t word, bool flag), (engine_, word, flag))
MV_FORWARD_VOID(mv_set_display_options,
                (char format, int32_t digits, char imaginary, bool loose, int32_t width,
                 bool limit_on),
                (engine_, format, digits, imaginary, loose, width, limit_on))
MV_FORWARD_VOID(mv_set_source_charset, (char letter), (engine_, letter))
MV_FORWARD_VOID(set_interactive_highlight, (bool on), (engine_, on))
MV_FORWARD_VOID(mv_unload_extensions, (), (engine_))

#undef MV_FORWARD
#undef MV_FORWARD_VOID

}  // namespace mervato
