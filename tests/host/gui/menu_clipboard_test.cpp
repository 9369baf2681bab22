// The menus' clipboard over the display's real clipboard: the text read once is kept for the
// update handlers, and a new owner of the clipboard (another writer) makes the next read ask
// the clipboard again.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <wx/clipbrd.h>

#include "host/wx/menu_clipboard.h"
#include "tests/host/gui/support/gui_harness.h"

namespace mervato {
namespace {

using namespace std::chrono_literals;
using gui_testing::pump_events;

// Sets the clipboard past the menus' clipboard, as another program would.
void set_directly(const char* text) {
    wxClipboardLocker lock;
    ASSERT_FALSE(!lock);
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
    wxTheClipboard->Flush();
}

std::string read_menu_text() {
    std::string text;
    return menu_clipboard().read_text(&text) ? text : "(none)";
}

TEST(MenuClipboard, KeepsTheTextUntilTheClipboardChangesHands) {
    set_directly("first");
    pump_events(200ms);
    EXPECT_EQ(read_menu_text(), "first");
    EXPECT_EQ(read_menu_text(), "first");
    set_directly("second");
    pump_events(200ms);  // the owner change is reported through the event loop
    EXPECT_EQ(read_menu_text(), "second");
    // The menus' own writes are read back at once, line ends as written.
    menu_clipboard().write_text("a\r\nb");
    EXPECT_EQ(read_menu_text(), "a\r\nb");
}

}  // namespace
}  // namespace mervato
