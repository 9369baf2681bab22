// The entry points through which the host drives an application: redraw and paint, keys, idle
// work, suspended language work, undo and redo, plain scripts and the command line. Statuses are
// 0 (done), 10201 (something changed: repaint) or an error number.
#pragma once

#include <cstdint>

#include "figure/figure.h"
#include "mv/display_list.h"
#include "mv/engine_context.h"

namespace mervato {

/// Reruns the draw handlers into a fresh display list, initialising the application first when
/// needed; a plain script reruns its script. 10042 without instance.
int mv_redraw(MVEngineContext** holder, int32_t instance);
/// Reruns the draw handlers without initialisation, event inputs or the plot state.
int mv_redraw_subplots(MVEngineContext** holder, int32_t instance);
/// Whether a built-in asked the host to redraw the instance (false without instance).
bool instance_redraw_requested(MVEngineContext* ctx, int32_t instance);
/// Paints the instance through the context's driver and device. 0 when every element was
/// drawn; 10001 when the free room of the plot memory could not hold the work of a subplot (the
/// projected points of a curve or mesh, the depth sorter's primitives): that subplot is then
/// drawn without what did not fit, and the picture must not be taken for the figure. A break
/// request seen during the long work of a subplot (the depth sorter's flush) ends the drawing
/// there with 501 (Execution halted), which takes precedence.
int mv_draw(MVEngineContext* ctx, int32_t instance);

/// Runs the keydown handler of the key (16 bits), else a built-in key command.
int mv_key_down(MVEngineContext** holder, int32_t instance, int32_t key);
/// Ends a user action whose handler ran in an undo level of its own: a failing status
/// withdraws the level and is the answer; else the instance is redrawn, its watch handlers
/// run, and the answer is 10201.
int mv_end_user_action(MVEngineContext** holder, int32_t instance, int status);
/// The built-in key commands; 10041 for a key without command.
int mv_key_command(MVEngineContext** holder, int32_t instance, int32_t key);

/// Runs the idle handler when it is due; with redraw the subplots are redrawn after it.
int mv_idle(MVEngineContext** holder, int32_t instance, bool redraw);
/// 0 while a handler runs, else mv_idle with redraw.
int mv_idle_if_allowed(MVEngineContext** holder, int32_t instance);
/// Seconds from now until mv_idle_if_allowed would run the idle handler (0: it is due), or -1
/// when it would not run it at any time until something else changes: no instance, no idle
/// handler, idle processing off or suspended, or a handler running.
double instance_idle_delay(MVEngineContext* ctx, int32_t instance);

/// Continues suspended language work; 0 at once while the machine runs.
int mv_execute(MVEngineContext* ctx);
/// Runs suspended language work on: with a break callback in slices until the work ends, waits
/// for input on descriptor 0 or the callback asks to stop; else to its end. The run's status;
/// the caller decides what a run still suspended means.
int run_suspended_work(MVEngineContext* ctx);
/// Whether mv_execute has work to continue (see vm_work_pending).
bool mv_work_pending(MVEngineContext* ctx);

/// One history step back or forward, then the plot state, a redraw and the watch handlers;
/// 10201, or 0 when no step is possible.
int mv_undo(MVEngineContext** holder, int32_t instance);
int mv_redo(MVEngineContext** holder, int32_t instance);
bool mv_can_undo(MVEngineContext* ctx, int32_t instance);
bool mv_can_redo(MVEngineContext* ctx, int32_t instance);

/// Sets layout, scales, selection and cameras from the plot state at the current level.
void instance_restore_plot_state(MVEngineContext* ctx, int32_t instance);
/// Gives subplot k one record of `_pl`: the figure, the scale options and plot options that the
/// stored option word describes, manual scaling and the four limits (the locked axes released
/// first), and with `frame` the frame in the four numbers that follow. No scale_compute.
void instance_apply_plot_record(MVEngineContext* ctx, int32_t instance, int32_t k,
                                const double* record, bool frame);
/// Gives the subplot the camera of one `_3d` row: the 16 numbers after its subplot index.
void subplot_apply_camera_record(Subplot* s, const double* numbers);
/// Rows become rows times columns, one column, and the layout becomes free.
void instance_flatten_grid(MVEngineContext* ctx, int32_t instance);

/// Runs a plain-script instance's script into the open display list; 10041 for an instance
/// that is no plain script.
int mv_run_script(MVEngineContext** holder, int32_t instance);


// The command line, for hosts that have one.
using MVEvaluateCallback = int (*)(EngineContext* lang, int32_t count, const char* text,
                                   int32_t length, void* user);
int mv_command_begin(MVEngineContext** holder);
int mv_command_end(MVEngineContext** holder, int status);
int mv_execute_command(MVEngineContext** holder, const char* text, int32_t length);
/// Evaluates the text and hands the display of its value to the callback, whose answer is the
/// result.
int mv_evaluate_text(MVEngineContext** holder, const char* text, int32_t length,
                     MVEvaluateCallback callback, void* user);
/// Writes the prompt ("D> " at a debugging stop) on descriptor 3.
void mv_write_prompt(MVEngineContext* ctx);
bool mv_is_debug_stopped(MVEngineContext* ctx);

}  // namespace mervato
