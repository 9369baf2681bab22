// The engine's dialog requests answered by the toolkit's dialogs: message boxes on the main
// window (OK, or OK and Cancel; the caption empty for a title of length 0) and the input dialog,
// whose text comes back as UTF-8 within the buffer's capacity. The dialogs are driven as a user
// would: XTest keys on the dialog's window, or a click event on the input dialog's OK button.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "host/host_internal.h"
#include "host/wx/host_dialogs.h"
#include "tests/host/gui/support/dialog_driver.h"
#include "tests/host/gui/support/gui_harness.h"
#include "tests/host/gui/support/x_display.h"

namespace mervato {
namespace {

using namespace std::chrono_literals;

using gui_testing::kKeyEscape;
using gui_testing::DialogDriver;
using gui_testing::x_display;

class HostDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(500, 400));
        wxTheApp->SetTopWindow(frame_);
        frame_->Show();
        gui_testing::pump_events(200ms);
    }
    void TearDown() override {
        frame_->Destroy();
        gui_testing::pump_events(50ms);
    }

    WxDialogUi ui_;
    wxFrame* frame_ = nullptr;
};

TEST_F(HostDialogsTest, MessageBoxesAnswerThroughTheirButtons) {
    struct Case {
        const char* what;
        std::string title;
        int32_t title_length;
        uint8_t question;
        unsigned key;
        bool answer;
        std::string caption;
    };
    const Case cases[] = {
        {"message, OK", "Note", 4, 0, gui_testing::kKeyReturn, false, "Note"},
        {"question, OK", "Sure? \xC3\xA9", 9, 1, gui_testing::kKeyReturn, true, "Sure? \xC3\xA9"},
        {"question, Cancel", "Sure?", 5, 1, kKeyEscape, false, "Sure?"},
        {"question with title length 0", "Hidden", 0, 1, gui_testing::kKeyReturn, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogDriver driver([&](unsigned long) { gui_testing::press_key(c.key); });
        const char* text = "Continue?";
        const bool answer = run_host_dialog(&ui_, c.title.data(), c.title_length, text, 9,
                                            nullptr, 0, nullptr, c.question, 0);
        EXPECT_TRUE(driver.done());
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(driver.title(), c.caption);
        gui_testing::pump_events(50ms);
    }
}

// The open input dialog (the modal top-level window of its class).
MVInputDialog* open_input_dialog() {
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<MVInputDialog*>(w);
        if (dialog != nullptr && dialog->IsModal()) return dialog;
    }
    return nullptr;
}

void click_ok(MVInputDialog* dialog) {
    wxWindow* ok = dialog->FindWindow(wxID_OK);
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    click.SetEventObject(ok);
    ok->GetEventHandler()->ProcessEvent(click);
}

TEST_F(HostDialogsTest, InputDialogReturnsTheEditedTextWithinTheCapacity) {
    struct Case {
        const char* what;
        std::u16string typed;  // null-free text put into the edit; empty: Escape
        int32_t capacity;
        bool answer;
        std::string result;  // the buffer's first length bytes afterwards
    };
    std::u16string accents = u"a";
    for (int i = 0; i < 299; ++i) accents += u'\u00E9';
    std::string accents_utf8 = "a";
    for (int i = 0; i < 127; ++i) accents_utf8 += "\xC3\xA9";
    const Case cases[] = {
        {"300 characters into 256 bytes", std::u16string(300, u'x'), 256, true,
         std::string(256, 'x')},
        {"never a cut character", accents, 256, true, accents_utf8},
        {"\u00E9 comes back as C3 A9", u"\u00E9", 256, true, "\xC3\xA9"},
        {"Cancel leaves buffer and length", u"", 256, false, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string original(static_cast<size_t>(c.capacity) + 8, '#');
        original.replace(0, 3, "old");
        std::string buffer = original;
        int32_t length = 3;
        std::u16string shown_text, title, prompt;
        DialogDriver driver([&](unsigned long) {
            MVInputDialog* dialog = open_input_dialog();
            ASSERT_NE(dialog, nullptr);
            shown_text = dialog->text();
            title = from_wx(dialog->GetTitle());
            prompt = from_wx(dialog->FindWindow(kInputPromptId)->GetLabel());
            if (c.typed.empty()) {
                gui_testing::press_key(kKeyEscape);
                return;
            }
            dialog->edit()->SetValue(to_wx(c.typed));
            click_ok(dialog);
        });
        const bool answer = run_host_dialog(&ui_, "Name \xC3\xA9", 7, "Your name:", 10,
                                            buffer.data(), c.capacity, &length, 0, 0);
        EXPECT_TRUE(driver.done());
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(shown_text, u"old");
        EXPECT_EQ(title, u"Name \u00E9");
        EXPECT_EQ(prompt, u"Your name:");
        ASSERT_EQ(length, static_cast<int32_t>(c.result.size()));
        // Nothing is written past the text: no terminator, the rest untouched.
        EXPECT_EQ(buffer, c.result + original.substr(c.result.size()));
        gui_testing::pump_events(50ms);
    }
}

// Typed through the keyboard: Ctrl+Enter writes a line end into the text, Enter answers OK.
TEST_F(HostDialogsTest, InputDialogEnterPressesOk) {
    DialogDriver driver([&](unsigned long) {
        MVInputDialog* dialog = open_input_dialog();
        ASSERT_NE(dialog, nullptr);
        dialog->edit()->SetValue("ab");
        dialog->edit()->SetInsertionPointEnd();
        gui_testing::press_key(gui_testing::kKeyReturn, {gui_testing::kKeyControl});
        gui_testing::pump_events(100ms);
        gui_testing::press_key(gui_testing::kKeyReturn);
        // A dialog that kept the Enter is cancelled, so that the failure shows without a hang.
        gui_testing::pump_events(500ms);
        if (open_input_dialog() != nullptr) gui_testing::press_key(kKeyEscape);
    });
    char buffer[16] = {};
    int32_t length = 0;
    const bool answer = run_host_dialog(&ui_, "T", 1, "P", 1, buffer, sizeof buffer, &length, 0, 0);
    EXPECT_TRUE(driver.done());
    EXPECT_TRUE(answer);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "ab\n");
}

TEST(TextAtTheToolkitBoundary, WideStringsConvert) {
    struct Case {
        const char* what;
        std::u16string wide;
        std::u16string back;
    };
    const Case cases[] = {
        {"BMP characters", u"A\u00E9\u20AC\uFFFD", u"A\u00E9\u20AC\uFFFD"},
        {"a lone surrogate is shown as U+FFFD", std::u16string(u"a") + char16_t(0xD800), u"a\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(from_wx(to_wx(c.wide)), c.back);
    }
    // Characters beyond U+FFFF are dropped, as the UTF-8 decoder drops four-byte sequences.
    EXPECT_EQ(from_wx(wxString::FromUTF8("A\xF0\x9F\x98\x80" "B")), u"AB");
}

}  // namespace
}  // namespace mervato
