// The desktop opener and the two commands that use it. The address is never interpreted by a
// shell: it is one element of the argument vector handed to posix_spawnp.
#include "host/desktop_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "host/host_internal.h"

extern char** environ;

namespace mervato {

namespace {

DesktopLauncher g_launcher = spawn_detached;

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

bool spawn_detached(const char* const* argv) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
        0)
        return false;
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

void set_desktop_launcher(DesktopLauncher launcher) {
    g_launcher = launcher != nullptr ? launcher : spawn_detached;
}

bool open_with_desktop_opener(const char* address) {
    const char* const argv[] = {"xdg-open", address, nullptr};
    return g_launcher(argv);
}

std::string file_uri(std::u16string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char byte : utf16_to_utf8(std::u16string(path))) {
        const auto c = static_cast<unsigned char>(byte);
        if (unreserved(c)) {
            uri.push_back(byte);
        } else {
            uri.push_back('%');
            uri.push_back(kHex[c >> 4]);
            uri.push_back(kHex[c & 15]);
        }
    }
    return uri;
}

void open_help_document(std::u16string_view path) {
    // The opener's result is not examined: a failed start shows nothing.
    if (!path.empty()) open_with_desktop_opener(file_uri(path).c_str());
}

void open_maker_web_page() {
    open_with_desktop_opener(kMakerWebAddress);
}

}  // namespace mervato
