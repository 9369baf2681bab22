// The run-time's engine host: the toolkit's dialogs through HostDialogUi, "Running" in the
// status bar while a handler runs, and the extensions an application names, loaded from the
// folder beside the executable or refused with the reason as the load's error message.
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "host/host_internal.h"

namespace mervato {

namespace {

// Handed to the MVEngineHost constructor as its line-end argument; nothing else here uses it.
constexpr int32_t kLineEndCrLf = 2;
// Bytes of the extension folder's path, its terminating zero included.
constexpr int32_t kExtensionFolderBytes = 1020;

// Callback given to the extension loader together with the address of an int. load_named_extension
// takes a count above zero as proof that the folder supplied the extension.
void count_loaded(const char*, void* count) {
    ++*static_cast<int*>(count);
}

// The path lives in a function-local static, so it is constructed on first use whatever the order
// of static initialisation. An empty string means that no override is set.
std::u16string& executable_path_override() {
    static std::u16string path;
    return path;
}

}  // namespace

std::u16string host_executable_path() {
    if (!executable_path_override().empty()) return executable_path_override();
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the conversion is given the length n. A result that
    // fills the whole buffer may have been cut short and is treated as a failure, which gives an
    // empty path.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof path)) return {};
    return utf8_to_utf16(path, n);
}

void set_host_executable_path(std::u16string_view path) {
    executable_path_override() = std::u16string(path);
}

std::string runtime_extension_folder() {
    std::u16string folder = host_executable_path();
    const size_t cut = folder.find_last_of(u"/\\");
    // For "/opt/app/run" the last separator is at 8, so the folder becomes "/opt/app" and the
    // result "/opt/app/MVRuntimeExt".
    folder.resize(cut == std::u16string::npos ? 0 : cut);
    folder += u"/MVRuntimeExt";
    char path[kExtensionFolderBytes];
    const int32_t n = utf16_to_utf8_within(folder, path, kExtensionFolderBytes - 1);
    return std::string(path, static_cast<size_t>(n));
}

// Tries the folders in order and returns 0 at the first that loads the extension. A refusal ends
// the search at once, so a later folder cannot hide it; a folder without the extension just leads
// to the next. Failure returns err::init with the message set on the language context.
int load_named_extension(MVEngineContext* ctx, HostExtensionLoader loader, const char* name,
                         int32_t length, const std::vector<std::string>& folders) {
    const std::string wanted(name, static_cast<size_t>(length > 0 ? length : 0));
    std::vector<ExtensionRefusalRecord>& refusals = extension_loader_state().refusals;
    std::string message;
    for (const std::string& folder : folders) {
        // The list is shared loader state. Clearing it before each attempt makes refusals[0]
        // belong to the folder just tried.
        refusals.clear();
        int loaded = 0;
        loader(ctx, kExtensionMode, folder.c_str(), 0, name, length, count_loaded, &loaded);
        if (!refusals.empty()) {
            message =
                "Extension \"" + wanted + "\" refused: " + extension_refusal_text(refusals[0]);
            break;
        }
        if (loaded > 0) return 0;
    }
    // The message is still empty only when no folder refused the extension. With the folders a and
    // b the text ends in "in a or b".
    if (message.empty()) {
        message = "Extension \"" + wanted + "\" not found: no " + wanted + ".so in ";
        for (size_t k = 0; k < folders.size(); ++k)
            message += (k == 0 ? "" : " or ") + folders[k];
    }
    // The message travels with the error, as the message of any failed load or compilation.
    set_error_message(mv_language_context(ctx), err::init, message.data(),
                      static_cast<int>(message.size()), false);
    return err::init;
}

// The user pointer must be the MVEngineHost itself, since it is cast back to it. The outcome is
// recorded on the host as well as returned.
int load_image_extensions(MVEngineContext* ctx, const char* name, int32_t length, void* user) {
    auto* host = static_cast<MVEngineHost*>(user);
    const int status = load_named_extension(ctx, host->extension_loader(), name, length,
                                            {runtime_extension_folder()});
    if (status != 0)
        host->set_extension_refused(true);
    else
        host->note_extension_loaded();
    return status;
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
    status_bar_->show_busy(on != 0 ? u"Running" : u"");
}

// A buffer selects the input dialog, no buffer the message box. A plain message returns false even
// when it is confirmed; only a question can return true there.
bool run_host_dialog(HostDialogUi* ui, const char* title, int32_t title_length, const char* text,
                     int32_t text_length, char* buffer, int32_t capacity, int32_t* length,
                     uint8_t question, uint8_t) {
    if (ui == nullptr) return false;
    if (buffer != nullptr) {
        // The length works both ways: it gives the size of the initial text and receives the size
        // of the edited one. If the dialog is cancelled, buffer and length keep their old
        // contents.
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
