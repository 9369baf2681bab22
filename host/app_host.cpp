// The run-time's engine host: the toolkit's dialogs through HostDialogUi, "Running" in the
// status bar while a handler runs, and the extension folder beside the executable.
#include <unistd.h>

#include <climits>
#include <string>

#include "host/host.h"

namespace mervato {

namespace {

constexpr int32_t kLineEndCrLf = 2;
constexpr int32_t kExtensionMode = 97;
// Bytes of the extension folder's path, its terminating zero included.
constexpr int32_t kExtensionFolderBytes = 1020;

std::u16string& executable_path_override() {
    static std::u16string path;
    return path;
}

}  // namespace

std::u16string host_executable_path() {
    if (!executable_path_override().empty()) return executable_path_override();
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof path)) return {};
    return utf8_to_utf16(path, n);
}

void set_host_executable_path(std::u16string_view path) {
    executable_path_override() = std::u16string(path);
}

int load_image_extensions(MVEngineContext* ctx, const char* name, int32_t length, void* user) {
    const MVEngineHost* host = static_cast<const MVEngineHost*>(user);
    std::u16string folder = host_executable_path();
    const size_t cut = folder.find_last_of(u"/\\");
    folder.resize(cut == std::u16string::npos ? 0 : cut);
    folder += u"/MVRuntimeExt";
    char path[kExtensionFolderBytes];
    const int32_t n = utf16_to_utf8_within(folder, path, kExtensionFolderBytes - 1);
    path[n] = '\0';
    host->extension_loader()(ctx, kExtensionMode, path, 0, name, length, nullptr, nullptr);
    return 0;
}

MVAppHost::MVAppHost(int32_t initial_size, int32_t memory_limit, const HostAllocator* allocator)
    : MVEngineHost(initial_size, memory_limit, nullptr, kLineEndCrLf, allocator) {
    // The dialog built-in compiles edited text as source: dialogs exchange UTF-8.
    mv_set_source_charset('u');
}

bool MVAppHost::dialog(const char* title, int32_t title_length, const char* text,
                       int32_t text_length, char* buffer, int32_t capacity, int32_t* length,
                       uint8_t question, uint8_t flag) {
    return run_host_dialog(dialog_ui_, title, title_length, text, text_length, buffer, capacity,
                           length, question, flag);
}

void MVAppHost::busy(uint8_t on, double) {
    if (status_bar_ == nullptr) return;
    status_bar_->show_pane_text(1, on != 0 ? u"Running" : u"");
}

bool run_host_dialog(HostDialogUi* ui, const char* title, int32_t title_length, const char* text,
                     int32_t text_length, char* buffer, int32_t capacity, int32_t* length,
                     uint8_t question, uint8_t) {
    if (ui == nullptr) return false;
    if (buffer != nullptr) {
        std::u16string edited = utf8_to_utf16(buffer, length != nullptr ? *length : 0);
        if (!ui->input_dialog(utf8_to_utf16(title, title_length > 0 ? title_length : 0),
                              utf8_to_utf16(text, text_length > 0 ? text_length : 0), &edited))
            return false;
        const int32_t n = utf16_to_utf8_within(edited, buffer, capacity > 0 ? capacity : 0);
        if (length != nullptr) *length = n;
        return true;
    }
    const std::u16string caption =
        title_length > 0 ? utf8_to_utf16(title, title_length) : std::u16string();
    const bool ok = ui->message_box(caption, utf8_to_utf16(text, -1), question != 0);
    return question != 0 && ok;
}

}  // namespace mervato
