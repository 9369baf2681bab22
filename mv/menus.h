// The menu layer of an application: the state of each menu, import and export entry as the
// generated `_menuFlags` function computes it, the commands that run the entries' handlers, and
// the userinterface options and figure choice the host's own menus follow. Positions are word
// offsets of records from the instance's file header.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// Calls the application's `_menuFlags` with the current values of the instance's variables,
/// the data type of `data` (length bytes; none when null) and the current subplot's `_param`;
/// on success its three results lie on the stack, `_M` on top. The frames of the language
/// engine are unwound to the base first. 121 when the application has no such function.
int mv_eval_menu_flags(MVEngineContext* ctx, int32_t instance, const char* data, int32_t length);

/// The state byte of the entry at the position: bit 1 enabled, bit 2 check-marked; 3 or 1 for
/// the current or another language section; 1 for a record without state or when the flags
/// cannot be computed. The bytes of the first 64 entries of each kind are cached for the key
/// until a handler stores a variable; while a handler runs the cache alone answers.
uint8_t mv_menu_state(MVEngineContext** holder, int32_t instance, int32_t position, int32_t key,
                      const char* data, int32_t length);

/// Runs the menu entry's handler in an undo level of its own; 10201 after the redraw and the
/// watch handlers, 0 when another handler runs, else the handler's error with the level
/// withdrawn. 10041 for a position that is no menu entry.
int mv_run_menu(MVEngineContext** holder, int32_t instance, int32_t position);

/// Runs the import at the position, or the first enabled one of its alternatives (the imports
/// with an empty label after it), with the text (NUL-terminated when length is negative) as
/// `_xdata`; stores the link numbers of the text's link line in the record that ran. 10201, or
/// 402 while a handler runs, 10041 when no import is enabled, else the handler's error with its
/// undo level withdrawn.
int mv_import(MVEngineContext** holder, int32_t instance, int32_t position, const char* text,
              int32_t length);

/// Runs the export at the position into the largest free run of the display store, growing the
/// block while the text does not fit; *buffer and *length then give the whole text: the type
/// line, the link line when link is 0 or more, and the data. No undo level, no redraw.
int mv_export(MVEngineContext** holder, int32_t instance, int32_t position, int32_t link,
              char** buffer, int32_t* length);

/// Whether the host element of option 1 to 9 is shown; false for other options and a missing
/// instance.
bool instance_ui_option(MVEngineContext* ctx, int32_t instance, int32_t option);

/// Bit 1: the figure command is available; bit 2: the current subplot shows the figure at the
/// position (-2: no figure given).
int32_t subplot_select_state(MVEngineContext* ctx, int32_t instance, int32_t figure);

}  // namespace mervato
