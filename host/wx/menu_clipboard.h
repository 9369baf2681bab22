// The clipboard of the application menus: the display's clipboard text as UTF-8. The update
// handlers of every application item read it, so the text read once is kept until the
// clipboard changes hands (the display reports every new owner) or the menus write to it.
#pragma once

#include <string>
#include <string_view>

#include "host/app_menus.h"

namespace mervato {

class WxMenuClipboard : public MenuClipboard {
  public:
    bool read_text(std::string* bytes) override;
    void write_text(std::string_view utf8) override;
};

/// The program's one menu clipboard.
WxMenuClipboard& menu_clipboard();

}  // namespace mervato
