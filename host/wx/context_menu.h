// The figure view's context menu (108) and the native check marks of the Figure items, which
// the menu bar and the context menu share: the indeterminate state shows as the toolkit's
// inconsistent mark, and an item of exclusive choices is drawn as a radio item.
#pragma once

#include <cstdint>

#include <wx/gdicmn.h>

class wxMenu;
class wxMenuItem;
class wxUpdateUIEvent;
class wxWindow;

namespace mervato {

class EngineHost;

/// Opens menu 108 at the view's client point, owned by the view's top-level window, whose
/// handlers run its commands as they run the menu bar's.
void show_figure_context_menu(wxWindow* view, EngineHost* host, int32_t instance,
                              wxPoint client_point);

/// Applies a Figure or Layout item's check state (0 off, 1 on, 2 indeterminate) in its update
/// handler: the item is checked for 1 and 2, carries the inconsistent mark for 2 only, and is
/// drawn as a radio item when `radio` says so.
void show_check_state(wxUpdateUIEvent& event, int32_t check, bool radio);

/// The native item's inconsistent mark.
void set_inconsistent_mark(wxMenuItem* item, bool on);
bool inconsistent_mark(const wxMenuItem* item);
/// Whether the native check item is drawn as a radio item.
void set_radio_mark(wxMenuItem* item, bool on);
bool radio_mark(const wxMenuItem* item);

}  // namespace mervato
