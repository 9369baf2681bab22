// The host-callback setters, and the operations the engine passes on to the language engine
// over segment 0.
#include "mv/figure_window_table.h"
#include "mv/engine_context.h"
#include "vm/vm.h"

namespace mervato {

// Replaces the callback and its user word together, so a null callback stored here also discards
// the earlier user word; nothing is called at this point.
void mv_set_variables_changed_callback(MVEngineContext* ctx, MVVariablesChangedCallback callback,
                                       void* user) {
    ctx->variables_changed = callback;
    ctx->variables_changed_user = user;
}

// The language engine lies in segment 0 of the block that ctx heads, so this and the other
// forwarders derive its address from ctx on each call; a kept pointer would go stale if the block
// moved. The installer's status goes back to the host unchanged.
int mv_add_builtin_table(MVEngineContext* ctx, const ExtensionEntry* table) {
    return install_extension_table(mv_language(ctx), table, true);
}

void mv_set_source_charset(MVEngineContext* ctx, char letter) {
    set_source_charset(mv_language(ctx), letter);
}

void mv_set_break_callback(MVEngineContext* ctx, MVBreakCallback callback, intptr_t user) {
    ctx->break_callback = callback;
    ctx->break_user = user;
    // The language engine gets the same callback and user word, so a change made only to the
    // context fields would leave the two disagreeing. The cast drops the function's type, so the
    // callback has to be cast back to its own signature before it is called.
    set_interrupt_callback(mv_language(ctx), reinterpret_cast<GenericCallback>(callback), user);
}

// Only the pointer is kept, so the driver table must outlive its use by the engine. The device
// word is set separately and stays as it was.
void mv_set_graphics_driver(MVEngineContext* ctx, const GraphicsDriver* driver) {
    ctx->driver = driver;
}

void mv_set_graphics_user(MVEngineContext* ctx, void* device) {
    ctx->device = device;
}

void* mv_get_graphics_user(const MVEngineContext* ctx) {
    return ctx->device;
}

void mv_set_window_callbacks(MVEngineContext* ctx, MVWindowCreateCallback create,
                             MVWindowCommandCallback command, void* user) {
    // A second call finds the table installed already and leaves it as it is.
    if (ctx->window_create == nullptr)
        install_extension_table(mv_language(ctx), mv_figure_window_table(), true);
    // Stored after the test above, which needs the previous value: stored first, a non-null
    // callback would keep the table from being installed on the first call.
    ctx->window_create = create;
    ctx->window_command = command;
    ctx->window_user = user;
}

void mv_set_status_callback(MVEngineContext* ctx, MVStatusCallback callback, void* user) {
    ctx->status_callback = callback;
    ctx->status_user = user;
}

void mv_set_dialog_callback(MVEngineContext* ctx, MVDialogCallback callback, void* user) {
    ctx->dialog_callback = callback;
    ctx->dialog_user = user;
}

void mv_set_busy_callback(MVEngineContext* ctx, MVBusyCallback callback, void* user) {
    ctx->busy_callback = callback;
    ctx->busy_user = user;
}

void mv_set_handler_end_callback(MVEngineContext* ctx, MVHandlerEndCallback callback, void* user) {
    ctx->handler_end_callback = callback;
    ctx->handler_end_user = user;
}

void mv_set_trust_options(MVEngineContext* ctx, int32_t word, bool flag) {
    set_compile_options(mv_language(ctx), word, flag);
}

void mv_set_private_lookup(MVEngineContext* ctx, bool flag) {
    set_private_lookup(mv_language(ctx), flag);
}

void mv_set_default_restricted(MVEngineContext* ctx, bool flag) {
    ctx->default_restricted = flag ? 1 : 0;
}

bool mv_get_default_restricted(const MVEngineContext* ctx) {
    return ctx->default_restricted != 0;
}

void mv_set_mouse_rate_interval(MVEngineContext* ctx, double seconds) {
    ctx->mouse_interval = seconds;
}

void mv_set_display_options(MVEngineContext* ctx, char format, int32_t digits, char imaginary,
                            bool loose, int32_t width, bool limit_on) {
    set_display_options(mv_language(ctx), format, digits, imaginary, loose, width, limit_on);
}

void mv_get_display_options(MVEngineContext* ctx, char* format, int32_t* digits, char* imaginary,
                            bool* loose, int32_t* width, bool* limit_on) {
    get_display_options(mv_language(ctx), format, digits, imaginary, loose, width, limit_on);
}

// Draws on the same allocator that efopen uses for its descriptor range, so numbers for the host
// and for embedded files come from one source.
int32_t mv_allocate_fd_numbers(MVEngineContext* ctx, int n) {
    return allocate_fd_numbers(mv_language(ctx), n);
}

// The clock is called before this returns, so it must be non-null and the array must already hold
// six usable slots.
void mv_set_clock_callback(MVEngineContext* ctx, MVClockCallback clock, void* timers,
                           int32_t stride) {
    set_clock_callback(mv_language(ctx), clock, timers, stride);
    ctx->clock = clock;
    // The stride counts bytes, hence the char pointer. With a stride of 16 the engine's slots
    // start at bytes 48, 64 and 80. Widening to ptrdiff_t first keeps the product from overflowing
    // 32 bits.
    ctx->timer_slots = static_cast<char*>(timers) + 3 * static_cast<ptrdiff_t>(stride);
    ctx->timer_stride = stride;
    // The engine's slots: idle processing, the busy timer and the mouse-event interval.
    for (int k = 0; k < 3; ++k)
        clock(ctx->timer_slots + k * static_cast<ptrdiff_t>(stride), 0, 1);
}

int mv_register_host_pointer(MVEngineContext* ctx, const char* name, void* pointer) {
    return register_host_pointer(mv_language(ctx), name, pointer);
}

void* mv_find_host_pointer(MVEngineContext* ctx, const char* name) {
    return find_host_pointer(mv_language(ctx), name);
}

int mv_dump_variables(MVEngineContext* ctx, int fd, bool with_declarations, bool globals) {
    return dump_variables(mv_language(ctx), fd, with_declarations, globals);
}

int mv_error_location(MVEngineContext* ctx, char* buffer, int capacity, char* name_buffer,
                      int name_capacity) {
    return format_error_location(mv_language(ctx), buffer, capacity, name_buffer, name_capacity);
}

int mv_write_documentation_pointer(MVEngineContext* ctx) {
    static constexpr char kText[] = "Please read the online documentation.";
    EngineContext* lang = mv_language(ctx);
    // The length leaves out the terminating NUL. A failed write returns its code at once, so the
    // line end is written only after the text succeeded.
    if (int e = stream_write(lang, 1, kText, static_cast<int>(sizeof kText - 1))) return e;
    return stream_write_newline(lang, 1);
}

}  // namespace mervato
