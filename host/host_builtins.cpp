// The rows of the host's first extension table and its built-ins: quit, clock and timers, the
// file dialogs, launching URLs and the environment. Row positions are part of compiled code:
// the rows keep this order. Dialogs, the desktop opener and the close request go through the
// window services; without them those built-ins answer 1000.
#include "host/host_builtins.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "compiler/compiler.h"
#include "host/host_internal.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

constexpr char kFeatures[] = "fileio";

HostWindowServices* g_services = nullptr;

// ---------------------------------------------------------------------------------------------
// Time.

bool system_local_time(HostLocalTime* out) {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    tm local{};
    if (localtime_r(&now.tv_sec, &local) == nullptr) return false;
    *out = HostLocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                         local.tm_min, local.tm_sec + static_cast<double>(now.tv_nsec) * 1e-9};
    return true;
}

HostLocalTimeSource g_local_time = system_local_time;

// The tic reference, a monotonic counter value in host_clock's slot form; it starts at the
// process's start, so that toc before any tic counts from there.
int64_t process_start_counter() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
int64_t g_tic_reference = process_start_counter();

// Every field comes from the current local time, so that day and month always agree.
int clock(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    double* row = nullptr;
    if (int e = push_matrix(ctx, 1, 6, &row, nullptr)) return e;
    HostLocalTime t{};
    if (!g_local_time(&t)) t = HostLocalTime{};
    row[0] = t.year;
    row[1] = t.month;
    row[2] = t.day;
    row[3] = t.hour;
    row[4] = t.minute;
    row[5] = t.second;
    return err::ok;
}

int tic(EngineContext*, int, int, void*) {
    host_clock(&g_tic_reference, 0, 1);
    return err::ok;
}

int toc(EngineContext* ctx, int, int, void*) {
    return push_real(ctx, host_clock(&g_tic_reference, 0, 0));
}

// ---------------------------------------------------------------------------------------------
// Dialogs and the desktop.

// The text's characters as Latin-1 (the low byte of each, as narrowing gives) in UTF-8.
std::string latin1_to_utf8(const char* text, int length) {
    std::string out;
    for (int k = 0; k < length; ++k) {
        const auto c = static_cast<uint8_t>(text[k]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The char array at the depth with each character encoded as UTF-8.
int string_as_utf8(EngineContext* ctx, int depth, std::string* out) {
    if (!is_string(ctx, depth)) return err::wrongType46;
    int32_t dims[8];
    int32_t ndims = 0;
    int32_t numel = 0;
    int32_t size = 0;
    uint8_t is_unsigned = 0;
    void* units = nullptr;
    if (int e = get_int_array(ctx, depth, &ndims, dims, &numel, &size, &is_unsigned, &units))
        return e;
    *out = utf16_to_utf8(std::u16string_view(static_cast<const char16_t*>(units),
                                             static_cast<size_t>(numel)));
    return err::ok;
}

// A dialog's title: the characters as 8-bit text taken as Latin-1.
int read_title(EngineContext* ctx, int depth, std::string* title) {
    char* text = nullptr;
    int length = 0;
    if (int e = get_string(ctx, depth, &text, &length)) return e;
    *title = latin1_to_utf8(text, length);
    return err::ok;
}

// A confirmed dialog pushes the path, a cancelled one the empty text.
int push_dialog_result(EngineContext* ctx, bool confirmed, const std::string& path) {
    if (!confirmed) return push_string(ctx, 0, "");
    return push_utf8_string(ctx, static_cast<int>(path.size()), path.data());
}

int getfile(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    if (g_services == nullptr) return err::notSupported;
    std::string title;
    std::string filter;
    if (nargin >= 2) {
        char* text = nullptr;
        int length = 0;
        if (int e = get_string(ctx, 0, &text, &length)) return e;
        filter = getfile_filter(text, length);
    }
    if (nargin >= 1) {
        if (int e = read_title(ctx, nargin - 1, &title)) return e;
    }
    drop_below(ctx, 0, nargin);
    std::string path;
    const bool confirmed = g_services->open_file_dialog(title, filter, &path);
    return push_dialog_result(ctx, confirmed, path);
}

int putfile(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    if (g_services == nullptr) return err::notSupported;
    std::string title;
    std::string name;
    if (nargin >= 2) {
        if (int e = string_as_utf8(ctx, 0, &name)) return e;
    }
    if (nargin >= 1) {
        if (int e = read_title(ctx, nargin - 1, &title)) return e;
    }
    drop_below(ctx, 0, nargin);
    std::string path;
    const bool confirmed = g_services->save_file_dialog(title, name, &path);
    return push_dialog_result(ctx, confirmed, path);
}

// Only web and mail addresses reach the desktop's opener, as one argument and never through a
// shell: a text from outside data can neither start a program nor open a local file.
int launchurl(EngineContext* ctx, int /*nargin*/, int nargout, void* /*user*/) {
    std::string url;
    if (int e = string_as_utf8(ctx, 0, &url)) return e;
    if (g_services == nullptr) return err::notSupported;
    drop_below(ctx, 0, 1);
    const bool started = launchable_url(url.data(), static_cast<int>(url.size())) &&
                         url.find('\0') == std::string::npos &&
                         g_services->open_with_desktop(url.c_str());
    if (nargout < 0) return push_void(ctx);
    if (nargout == 0) return err::ok;
    return push_logical(ctx, started ? 1 : 0);
}

int quit(EngineContext*, int, int, void*) {
    if (g_services == nullptr) return err::notSupported;
    g_services->request_close();
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// The environment: names and values are UTF-8, the Linux environment's encoding.

int getenv(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    std::string name;
    if (int e = string_as_utf8(ctx, 0, &name)) return e;
    drop_below(ctx, 0, 1);
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value == nullptr) return push_string(ctx, 0, "");
    return push_utf8_string(ctx, -1, value);
}

int setenv(EngineContext*, int, int, void*) {
    return err::notSupported;
}

// ---------------------------------------------------------------------------------------------
// The console hooks answer 301 (not their descriptor) until install_host_hooks fills them.

int write_hook(EngineContext*, int, const char*, int, void*) {
    return err::badFileID;
}
int buffering_hook(EngineContext*, int, int, void*) {
    return err::badFileID;
}
int control_hook(EngineContext*, int, IoControlRequest, int32_t*, void*) {
    return err::badFileID;
}

std::array<ExtensionEntry, kHostBuiltinRows + 1> build_table() {
    std::array<ExtensionEntry, kHostBuiltinRows + 1> t{};
    int k = 0;
    t[k++] = extension_row("!VRK");
    t[k++] = extension_row("+write", as_handler(write_hook), 2);
    t[k++] = extension_row("+iocbuffering", as_handler(buffering_hook));
    t[k++] = extension_row("+iocontrol", as_handler(control_hook));
    t[k++] = extension_row("@VRK");
    t[k++] = extension_row("@Mervato");
    t[k++] = extension_row("quit", as_handler(quit), 0, 0, 0, 0);
    t[k++] = extension_row("hasfeature", as_handler(hasfeature), 1, 1, 1, 1,
                           const_cast<char*>(kFeatures));
    t[k++] = extension_row("@VRK");
    t[k++] = extension_row("clock", as_handler(clock), 0, 0, 1, 1);
    t[k++] = extension_row("tic", as_handler(tic), 0, 0, 0, 0);
    t[k++] = extension_row("toc", as_handler(toc), 0, 0, 1, 1);
    t[k++] = extension_row("@MVdlg");
    t[k++] = extension_row("getfile", as_handler(getfile), 0, 2, 1, 1);
    t[k++] = extension_row("putfile", as_handler(putfile), 0, 2, 1, 1);
    const ExtensionEntry* lapack = lapack_section();
    for (int r = 0; r < kLapackSectionRows; ++r)
        t[k++] = lapack[r];
    t[k++] = extension_row("@VRK");
    t[k++] = extension_row("@lnchurl");
    t[k++] = extension_row("launchurl", as_handler(launchurl), 1, 1, 0, 1);
    t[k++] = extension_row("@unix");
    t[k++] = extension_row("getenv", as_handler(getenv), 1, 1, 1, 1);
    t[k++] = extension_row("setenv", as_handler(setenv), 2, 2, 0, 0);
    t[k++] = extension_row("unsetenv", as_handler(setenv), 1, 1, 0, 0);
    t[k] = ExtensionEntry{};
    return t;
}

// The getfile type table: extension and MIME type, first match wins.
struct FileType {
    const char* extension;
    const char* mime;
};
constexpr FileType kFileTypes[] = {
    {"txt", "text/plain"},
    {"text", "text/plain"},
    {"c", "text/plain"},
    {"h", "text/plain"},
    {"p", "text/plain"},
    {"f", "text/plain"},
    {"f77", "text/plain"},
    {"asm", "text/plain"},
    {"java", "text/plain"},
    {"bas", "text/plain"},
    {"html", "text/html"},
    {"htm", "text/html"},
    {"xml", "text/xml"},
    {"mv", "application/x-mervato"},
    {"ps", "application/postscript"},
    {"eps", "application/postscript"},
    {"epsf", "application/postscript"},
    {"pdf", "application/pdf"},
    {"class", "application/java"},
    {"wrl", "model/vrml"},
    {"gif", "image/gif"},
    {"tiff", "image/tiff"},
    {"tif", "image/tiff"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"mdl", "application/x-simulink-mdl"},
};
static_assert(std::size(kFileTypes) == 26);

constexpr size_t kMostFilterList = 100;

}  // namespace

ExtensionEntry* host_builtin_table() {
    // Static data whose console, quit and hook rows install_host_hooks fills at start-up.
    static std::array<ExtensionEntry, kHostBuiltinRows + 1> table = build_table();
    return table.data();
}

void set_host_window_services(HostWindowServices* services) {
    g_services = services;
}

HostWindowServices* host_window_services() {
    return g_services;
}

void set_host_local_time_source(HostLocalTimeSource source) {
    g_local_time = source != nullptr ? source : system_local_time;
}

std::string getfile_filter(const char* types, int length) {
    std::string list;
    int start = 0;
    while (start < length && list.size() < kMostFilterList) {
        int end = start;
        while (end < length && static_cast<uint8_t>(types[end]) >= 32)
            ++end;
        const std::string_view line(types + start, static_cast<size_t>(end - start));
        for (const FileType& t : kFileTypes)
            if (line == t.mime) {
                if (!list.empty()) list += '/';
                list += t.extension;
                break;
            }
        start = end + 1;
    }
    if (list.empty()) return list;
    std::string filter = list + "|";
    size_t from = 0;
    while (from <= list.size()) {
        size_t slash = list.find('/', from);
        if (slash == std::string::npos) slash = list.size();
        if (from > 0) filter += ';';
        filter += "*." + list.substr(from, slash - from);
        from = slash + 1;
    }
    return filter + "|All files|*";
}

bool launchable_url(const char* text, int length) {
    for (const char* scheme : {"http:", "https:", "mailto:"}) {
        const int n = static_cast<int>(std::strlen(scheme));
        if (length >= n && str_equal(text, n, scheme, n, true)) return true;
    }
    return false;
}

}  // namespace mervato
