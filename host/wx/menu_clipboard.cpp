// The kept text is dropped by the clipboard's owner-change signal. A display that does not
// report owner changes gets no kept text: every read asks the clipboard again.
#include "host/wx/menu_clipboard.h"

#include <gtk/gtk.h>

#include <wx/clipbrd.h>

namespace mervato {

namespace {

struct KeptText {
    bool watching = false;  // the owner-change signal is connected
    bool valid = false;
    bool has_text = false;
    std::string text;
};

KeptText g_kept;

void forget_text(GtkClipboard*, GdkEvent*, gpointer) {
    g_kept.valid = false;
}

// Connects the owner-change signal once; false when the display cannot report owner changes.
bool watch_owner() {
    if (g_kept.watching) return true;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !gdk_display_supports_selection_notification(display)) return false;
    g_signal_connect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "owner-change",
                     G_CALLBACK(forget_text), nullptr);
    g_kept.watching = true;
    return true;
}

bool read_toolkit_text(std::string* bytes) {
    wxClipboardLocker lock;
    if (!lock || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) return false;
    wxTextDataObject data;
    if (!wxTheClipboard->GetData(data)) return false;
    *bytes = data.GetText().utf8_string();
    return true;
}

}  // namespace

bool WxMenuClipboard::read_text(std::string* bytes) {
    if (!watch_owner()) return read_toolkit_text(bytes);
    if (!g_kept.valid) {
        g_kept.text.clear();
        g_kept.has_text = read_toolkit_text(&g_kept.text);
        g_kept.valid = true;
    }
    if (g_kept.has_text) *bytes = g_kept.text;
    return g_kept.has_text;
}

void WxMenuClipboard::write_text(std::string_view utf8) {
    g_kept.valid = false;
    wxClipboardLocker lock;
    if (!lock) return;
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(utf8.data(), utf8.size())));
    wxTheClipboard->Flush();
}

WxMenuClipboard& menu_clipboard() {
    static WxMenuClipboard clipboard;
    return clipboard;
}

}  // namespace mervato
