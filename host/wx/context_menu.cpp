// Menu 108 is built from the menu model each time it opens, so that "&Plots" follows the
// application's figures; the toolkit shows it with the same labels as the menu bar.
#include "host/wx/context_menu.h"

#include <gtk/gtk.h>

#include <wx/menu.h>
#include <wx/window.h>

#include "host/app_menus.h"
#include "host/wx/main_frame.h"

namespace mervato {

void show_figure_context_menu(wxWindow* view, EngineHost* host, int32_t instance,
                              wxPoint client_point) {
    MenuModel model;
    build_context_menu(*host, instance, model);
    wxMenu menu;
    fill_menu(&menu, model);
    wxWindow* owner = wxGetTopLevelParent(view);
    if (owner == nullptr) owner = view;
    owner->PopupMenu(&menu, owner->ScreenToClient(view->ClientToScreen(client_point)));
}

void show_check_state(wxUpdateUIEvent& event, int32_t check, bool radio) {
    event.Check(check != 0);
    // Menus send their items' update events with the menu as the event object; toolbar
    // buttons have no inconsistent state and no radio look.
    auto* menu = dynamic_cast<wxMenu*>(event.GetEventObject());
    if (menu == nullptr) return;
    if (wxMenuItem* item = menu->FindChildItem(event.GetId())) {
        set_inconsistent_mark(item, check == 2);
        set_radio_mark(item, radio);
    }
}

void set_inconsistent_mark(wxMenuItem* item, bool on) {
    if (!item->IsCheckable()) return;
    GtkWidget* widget = item->GetMenuItem();
    if (widget != nullptr && GTK_IS_CHECK_MENU_ITEM(widget))
        gtk_check_menu_item_set_inconsistent(GTK_CHECK_MENU_ITEM(widget), on ? TRUE : FALSE);
}

// The toolkit's own radio items always keep one item of their group checked, which the layout
// items cannot (after "Free" no grid is checked): these are check items drawn as radio items.
void set_radio_mark(wxMenuItem* item, bool on) {
    if (!item->IsCheckable()) return;
    GtkWidget* widget = item->GetMenuItem();
    if (widget != nullptr && GTK_IS_CHECK_MENU_ITEM(widget))
        gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(widget), on ? TRUE : FALSE);
}

bool radio_mark(const wxMenuItem* item) {
    GtkWidget* widget = item->GetMenuItem();
    return widget != nullptr && GTK_IS_CHECK_MENU_ITEM(widget) &&
           gtk_check_menu_item_get_draw_as_radio(GTK_CHECK_MENU_ITEM(widget)) != FALSE;
}

bool inconsistent_mark(const wxMenuItem* item) {
    GtkWidget* widget = item->GetMenuItem();
    return widget != nullptr && GTK_IS_CHECK_MENU_ITEM(widget) &&
           gtk_check_menu_item_get_inconsistent(GTK_CHECK_MENU_ITEM(widget)) != FALSE;
}

}  // namespace mervato
