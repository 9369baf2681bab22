// The console hooks of a run-time without a console: descriptors 1 to 3 are claimed and what is
// written to them is discarded. install_host_hooks fills the variable rows of the host's two
// tables and registers them, the file table last so that it is searched first.
#include <cstring>

#include "host/host.h"

namespace mervato {

namespace {

bool is_console(int fd) {
    return fd >= 1 && fd <= 3;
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

int write_console_hook(EngineContext*, int fd, const char*, int, void*) {
    return is_console(fd) ? err::ok : err::badFileID;
}

int console_iocbuffering(EngineContext*, int fd, int, void*) {
    return is_console(fd) ? err::ok : err::badFileID;
}

int iocontrol_console_hook(EngineContext*, int fd, IoControlRequest, int32_t*, void*) {
    return fd == 1 || fd == 2 ? err::ok : err::badFileID;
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
