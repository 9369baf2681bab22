// The console hooks: descriptors 1 to 3 are claimed; what is written to them goes to the
// console's streams when the run-time has them (without a display) and is discarded in the
// window. install_host_hooks fills the variable rows of the host's two tables and registers
// them, the file table last so that it is searched first. A console stream that refuses what
// is written is remembered for the end of the run, which says so.
#include <cerrno>
#include <cstring>

#include "host/host_internal.h"

namespace mervato {

namespace {

bool is_console(int fd) {
    return fd >= 1 && fd <= 3;
}

HostConsole& console() {
    static HostConsole streams;
    return streams;
}

// The system's error number of the first refused write to each console stream; 0: none.
struct ConsoleLosses {
    int out = 0;
    int err = 0;
};
ConsoleLosses& losses() {
    static ConsoleLosses lost;
    return lost;
}

// Remembers a refused write or flush of the stream and clears its error flag.
void remember_refusal(std::FILE* f) {
    int& lost = f == console().out ? losses().out : losses().err;
    if (lost == 0) lost = errno != 0 ? errno : EIO;
    std::clearerr(f);
}

void flush_checked(std::FILE* f) {
    errno = 0;
    if (std::fflush(f) != 0) remember_refusal(f);
}

void write_checked(std::FILE* f, const char* bytes, size_t n) {
    errno = 0;
    if (std::fwrite(bytes, 1, n, f) != n) remember_refusal(f);
}

// Standard output for descriptor 1, the error stream for 2 and 3; null without a console.
std::FILE* console_stream(int fd) {
    return fd == 1 ? console().out : console().err;
}

ExtensionEntry* find_row(ExtensionEntry* table, const char* name) {
    return const_cast<ExtensionEntry*>(find_table_row(table, name));
}

ExtensionEntry* fill_row(ExtensionEntry* table, const char* name, ExtensionHandler handler,
                         void* user) {
    ExtensionEntry* row = find_row(table, name);
    if (row == nullptr) return nullptr;
    row->handler = handler;
    row->user_data = user;
    return row;
}

}  // namespace

void set_host_console(const HostConsole& streams) {
    console() = streams;
    losses() = {};
}

void host_console_message(std::string_view text) {
    std::FILE* f = console().err;
    if (f == nullptr) return;
    if (console().out != nullptr) flush_checked(console().out);
    write_checked(f, text.data(), text.size());
    write_checked(f, "\n", 1);
    flush_checked(f);
}

std::string unwritten_host_console(int fd) {
    std::FILE* f = fd == 1 ? console().out : console().err;
    if (f == nullptr) return {};
    flush_checked(f);
    const int lost = fd == 1 ? losses().out : losses().err;
    if (lost == 0) return {};
    return std::string("cannot write ") + (fd == 1 ? "standard output" : "standard error") +
           ": " + std::strerror(lost);
}

// The console is the user's terminal or a pipe: a failed write (a closed pipe) is not the
// application's error, so every write to descriptors 1 to 3 succeeds; the end of the run
// reports it. What goes to the error stream comes after what was written to standard output
// before it.
int write_console_hook(EngineContext*, int fd, const char* bytes, int length, void*) {
    if (!is_console(fd)) return err::badFileID;
    std::FILE* f = console_stream(fd);
    if (f == nullptr || bytes == nullptr || length <= 0) return err::ok;
    if (fd != 1 && console().out != nullptr) flush_checked(console().out);
    write_checked(f, bytes, static_cast<size_t>(length));
    return err::ok;
}

int console_iocbuffering(EngineContext*, int fd, int, void*) {
    return is_console(fd) ? err::ok : err::badFileID;
}

int iocontrol_console_hook(EngineContext*, int fd, IoControlRequest request, int32_t*, void*) {
    if (fd != 1 && fd != 2) return err::badFileID;
    std::FILE* f = console_stream(fd);
    if (request == IoControlRequest::flush && f != nullptr) flush_checked(f);
    return err::ok;
}

const ExtensionEntry* find_table_row(const ExtensionEntry* table, const char* name) {
    for (const ExtensionEntry* row = table; row->name[0] != '\0'; ++row)
        if (std::strncmp(row->name, name, kExtensionNameBytes) == 0) return row;
    return nullptr;
}

int install_host_hooks(MVEngineContext* ctx, StreamWriteHandler write, uint8_t newline_mode,
                       IoBufferingHandler buffering, IoControlHandler control, void* hook_user,
                       LibraryProbe readlib_probe, MVWindowCreateCallback window_create,
                       MVWindowCommandCallback window_command, void* window_user,
                       BuiltinHandler quit, void* quit_user, intptr_t) {
    ExtensionEntry* builtins = host_builtin_table();
    if (ExtensionEntry* row = fill_row(builtins, "+write", as_handler(write), hook_user))
        row->min_in = newline_mode;  // the line end of the stream layer
    fill_row(builtins, "+iocbuffering", as_handler(buffering), hook_user);
    fill_row(builtins, "+iocontrol", as_handler(control), hook_user);
    fill_row(builtins, "quit", as_handler(quit), quit_user);
    ExtensionEntry* files = host_file_io_table();
    if (ExtensionEntry* row = find_row(files, "+readlib"))
        row->user_data = reinterpret_cast<void*>(readlib_probe);
    if (ctx == nullptr) return 0;
    // Each table goes in front of those before it: the file table is searched first.
    mv_add_builtin_table(ctx, builtins);
    mv_add_builtin_table(ctx, files);
    mv_set_window_callbacks(ctx, window_create, window_command, window_user);
    return 0;
}

}  // namespace mervato
