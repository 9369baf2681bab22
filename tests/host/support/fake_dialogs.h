// A HostDialogUi for toolkit-free tests: message boxes are recorded and answered with OK, input
// dialogs are cancelled.
#pragma once

#include <string>
#include <vector>

#include "host/host_internal.h"

namespace mervato::testing {

struct FakeDialogs : HostDialogUi {
    std::vector<std::string> messages;
    bool message_box(const std::u16string&, const std::u16string& text, bool) override {
        messages.push_back(utf16_to_utf8(text));
        return true;
    }
    bool input_dialog(const std::u16string&, const std::u16string&, std::u16string*) override {
        return false;
    }
};

}  // namespace mervato::testing
