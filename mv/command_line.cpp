// The command-line entry points: a line of VRK typed by the user runs for the engine's current
// instance, drawing into its display list, and the prompt tells whether a debugging stop waits.
#include "compiler/evaluation.h"
#include "engine/debugger.h"
#include "engine/errors.h"
#include "engine/streams.h"
#include "engine/unwind.h"
#include "engine/value_stack.h"
#include "mv/host_entries.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "mv/standard_input.h"
#include "vm/vm.h"

namespace mervato {
namespace {

constexpr int kPromptFd = 3;

// Lets suspended work finish. A run still suspended at the end was broken off and is reported,
// unless it waits for input on descriptor 0: that comes only with the host's next call.
int finish_suspended(MVEngineContext* ctx) {
    const int status = run_suspended_work(ctx);
    if (status == err::suspended && !stdin_input_waiting(ctx)) {
        EngineContext* lang = mv_language(ctx);
        set_last_error(lang, status, 0);
        report_error(lang, status, true);
    }
    return status;
}

// The redraw and figure-changed requests of a finished line; the status otherwise.
int after_success(MVEngineContext** holder, int status) {
    MVEngineContext* ctx = *holder;
    if (call_context_redraw_requested(&ctx->call)) {
        display_list_end(ctx);
        const int e = mv_redraw(holder, ctx->current_instance);
        return e != 0 ? e : kStatusRepaint;
    }
    if (call_context_figure_changed(&ctx->call)) {
        display_list_end(ctx);
        return kStatusRepaint;
    }
    return status;
}

bool finished(int status) {
    return status == 0 || status == err::retry || status == err::debugging;
}

}  // namespace

int run_suspended_work(MVEngineContext* ctx) {
    EngineContext* lang = mv_language(ctx);
    call_context_clear_flags(&ctx->call);
    if (ctx->break_callback == nullptr) return vm_run(lang, 0);
    int status = err::suspended;
    do {
        status = vm_run(lang, 1);
    } while (status == err::suspended && !stdin_input_waiting(ctx) &&
             ctx->break_callback(ctx->break_user) == 0);
    return status;
}

int mv_command_begin(MVEngineContext** holder) {
    MVEngineContext* ctx = *holder;
    const int32_t id = ctx->current_instance;
    call_context_init(&ctx->call, ctx, id, 1);
    MVInstance* record = mv_find_instance(ctx, id);
    if (record == nullptr) return mverr::nonexistentInstance;
    display_list_begin(ctx, id, false);
    const int32_t n = record->rows * record->columns;
    if (ctx->command_line_subplot < 0 || ctx->command_line_subplot >= n) {
        ctx->command_line_subplot = n - 1;
    }
    mv_set_current_subplot(ctx, ctx->command_line_subplot);
    return 0;
}

int mv_command_end(MVEngineContext** holder, int status) {
    if (status == err::suspended) status = finish_suspended(*holder);
    MVEngineContext* ctx = *holder;
    // Text that no read took is not kept past this call; the read still waits for it.
    if (ctx->input_state == kInputSupplied) {
        stdin_drop_input(ctx);
        ctx->input_state = kInputRequested;
    }
    if (status == err::suspended && stdin_input_waiting(ctx)) {
        // The read of descriptor 0 runs again with the host's next line: the frames stay.
        display_list_end(ctx);
        return status;
    }
    if (finished(status)) {
        status = after_success(holder, status);
    } else {
        unwind_frames(mv_language(*holder), -1);
    }
    display_list_end(*holder);
    return status;
}

int mv_execute_command(MVEngineContext** holder, const char* text, int32_t length) {
    int status = mv_command_begin(holder);
    if (status == 0) {
        if (stdin_input_waiting(*holder)) {
            stdin_supply_input(*holder, text, length);
            status = err::suspended;
        } else {
            status = execute_command_line(mv_language(*holder), text, length, true);
        }
    }
    return mv_command_end(holder, status);
}

int mv_evaluate_text(MVEngineContext** holder, const char* text, int32_t length,
                     MVEvaluateCallback callback, void* user) {
    int status = mv_command_begin(holder);
    int32_t count = 0;
    if (status == 0) {
        EngineContext* lang = mv_language(*holder);
        status = compile_string_in_frame_trusted(lang, text, length, &count);
        if (status == 0 && count > 1) {
            pop_eval_frame(lang);
            status = err::tooManyArgout;
        }
        if (status == 0) status = finish_suspended(*holder);
    }
    if (finished(status)) {
        const bool has_value = status == 0 && count == 1;
        status = after_success(holder, status);
        if (has_value) {
            // The free part of the display store takes the display: the list is closed first.
            MVEngineContext* ctx = *holder;
            EngineContext* lang = mv_language(ctx);
            display_list_end(ctx);
            void* buffer = nullptr;
            int32_t bytes = 0;
            mv_display_free_space(ctx, &buffer, &bytes);
            int32_t written = 0;
            set_capture_buffer(lang, static_cast<char*>(buffer), bytes > 0 ? bytes : 0, &written);
            int shown = display_value_default(lang, kCaptureDescriptor);
            set_capture_buffer(lang, nullptr, 0, nullptr);
            if (shown == 0 && callback != nullptr) {
                shown = callback(lang, 1, static_cast<const char*>(buffer), written, user);
            }
            if (status == 0) status = shown;
        }
    } else {
        unwind_frames(mv_language(*holder), -1);
    }
    display_list_end(*holder);
    return status;
}

void mv_write_prompt(MVEngineContext* ctx) {
    if (stdin_input_waiting(ctx)) return;
    EngineContext* lang = mv_language(ctx);
    if (frame_is_debug_stopped(lang)) {
        stream_write(lang, kPromptFd, "D> ", 3);
    } else {
        stream_write(lang, kPromptFd, "> ", 2);
    }
}

bool mv_is_debug_stopped(MVEngineContext* ctx) {
    return frame_is_debug_stopped(mv_language(ctx));
}

}  // namespace mervato
