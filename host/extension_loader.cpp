// The extension library loader: finds shared objects in a folder, loads the trusted ones whose
// names match, and registers their built-ins. The row array only grows and installed tables point
// into it; libraries are never closed once an install function of theirs has run.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "host/host_internal.h"

namespace mervato {

namespace {

constexpr char kLibrarySuffix[] = ".so";
constexpr char kDefaultFolder[] = "/VRKExt";
// Bytes of the path handed to a notify function, its terminator included.
constexpr size_t kNotifyPathBytes = 591;

// A file or folder is trusted when root or the running user owns it and nobody else may write
// to it: empty then, else why not.
std::string untrusted_because(const struct stat& st) {
    if (st.st_uid != 0 && st.st_uid != getuid())
        return "owned by another user (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by other users";
    return {};
}

void refuse(const char* path, ExtensionRefusal reason, std::string detail,
            std::string folder = {}) {
    extension_loader_state().refusals.push_back(
        {reason, path, std::move(detail), std::move(folder)});
}

// The absolute path of a trusted regular file in a trusted folder (links resolved), or empty
// with the refusal recorded.
std::string trusted_library_path(const char* path) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr) {
        refuse(path, ExtensionRefusal::not_found, {});
        return {};
    }
    struct stat st {};
    if (stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) {
        refuse(path, ExtensionRefusal::unsafe_file, "not a regular file");
        return {};
    }
    if (std::string why = untrusted_because(st); !why.empty()) {
        refuse(path, ExtensionRefusal::unsafe_file, why);
        return {};
    }
    // A resolved path is absolute: its folder ends before the last '/', or is the root.
    const size_t cut = std::strrchr(resolved, '/') - resolved;
    const std::string folder(resolved, cut > 0 ? cut : 1);
    if (stat(folder.c_str(), &st) != 0) {
        refuse(path, ExtensionRefusal::unsafe_folder, "unreadable", folder);
        return {};
    }
    if (std::string why = untrusted_because(st); !why.empty()) {
        refuse(path, ExtensionRefusal::unsafe_folder, why, folder);
        return {};
    }
    return resolved;
}

// The system loader's message without the path it starts with.
std::string loader_message(const std::string& absolute) {
    const char* text = dlerror();
    std::string message = text != nullptr ? text : "unknown fault";
    if (message.compare(0, absolute.size() + 2, absolute + ": ") == 0)
        message.erase(0, absolute.size() + 2);
    return message;
}

// The export that the current interface lacks, or both interfaces' installers when it has
// neither.
std::string missing_exports(bool has_version, bool has_install) {
    const std::string q = "\"";
    if (has_install && !has_version) return q + kGetExtensionsVersionExport + q;
    return q + kInstallExtensionsExport + q + " or " + q + kInstallFnExport + q;
}

// The file name starts with the filter (A to Z in either case, other bytes exactly) and goes on
// with '.'.
bool matches_filter(const char* file_name, const char* filter, int32_t length) {
    if (length < 0) return false;
    for (int32_t k = 0; k < length; ++k) {
        const char a = file_name[k];
        const char b = filter[k];
        if (a == '\0') return false;
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
        if (upper(a) != upper(b)) return false;
    }
    return file_name[length] == '.';
}

void copy_name(char* target, const char* source, size_t length) {
    if (length > kExtensionNameBytes - 1) length = kExtensionNameBytes - 1;
    std::memcpy(target, source, length);
    target[length] = '\0';
}

// Rows are written while the number in use plus one stays below the array's size, so that the
// terminator of the batch always fits.
bool room_for_row(const ExtensionLoaderState& s) {
    return s.rows_used + 1 < kOldExtensionRows;
}

void add_old_rows(ExtensionLoaderState& s, const char* file_name,
                  const ExtensionFunctionDesc* descriptors, int n) {
    if (n <= 0 || !room_for_row(s)) return;
    ExtensionEntry& header = s.rows[s.rows_used++];
    header = ExtensionEntry{};
    header.name[0] = kUnsafeSectionPrefix;
    const char* dot = std::strchr(file_name, '.');
    const size_t stem = dot != nullptr ? size_t(dot - file_name) : std::strlen(file_name);
    copy_name(header.name + 1, file_name, stem < kExtensionNameBytes - 2 ? stem : kExtensionNameBytes - 2);
    for (int k = 0; k < n && room_for_row(s); ++k) {
        const ExtensionFunctionDesc& d = descriptors[k];
        ExtensionEntry& row = s.rows[s.rows_used++];
        row = ExtensionEntry{};
        row.handler = reinterpret_cast<ExtensionHandler>(call_old_extension_entry);
        row.user_data = reinterpret_cast<void*>(d.function);
        const bool method = d.name[0] == '<';
        row.type_index = method ? 1 : -1;
        const char* name = method ? d.name + 1 : d.name;
        copy_name(row.name, name, strnlen(name, kExtensionNameBytes - (method ? 1 : 0)));
        row.min_in = static_cast<uint8_t>(d.min_in & 0xFF);
        row.max_in = static_cast<uint8_t>(d.max_in & 0xFF);
        row.min_out = static_cast<uint8_t>(d.min_out & 0xFF);
        row.max_out = static_cast<uint8_t>(d.max_out & 0xFF);
    }
}

void notify_loaded(const std::string& path, ExtensionNotify notify, void* user) {
    if (notify == nullptr) return;
    char text[kNotifyPathBytes];
    size_t n = path.size() < kNotifyPathBytes - 1 ? path.size() : kNotifyPathBytes - 1;
    // Whole UTF-8 characters only: back off over a cut sequence.
    if (n < path.size())
        while (n > 0 && (static_cast<unsigned char>(path[n]) & 0xC0) == 0x80) --n;
    std::memcpy(text, path.data(), n);
    text[n] = '\0';
    notify(text, user);
}

int by_name(const struct dirent** a, const struct dirent** b) {
    return std::strcmp((*a)->d_name, (*b)->d_name);
}

int library_file(const struct dirent* entry) {
    const size_t n = std::strlen(entry->d_name);
    const size_t suffix = sizeof kLibrarySuffix - 1;
    return n > suffix && std::strcmp(entry->d_name + n - suffix, kLibrarySuffix) == 0;
}

std::string executable_folder() {
    std::string path = utf16_to_utf8(host_executable_path());
    const size_t cut = path.find_last_of("/\\");
    path.resize(cut == std::string::npos ? 0 : cut);
    return path;
}

}  // namespace

std::string extension_refusal_text(const ExtensionRefusalRecord& r) {
    std::string why;
    switch (r.reason) {
        case ExtensionRefusal::not_found:
            why = "no such file";
            break;
        case ExtensionRefusal::unsafe_folder:
            why = "unsafe folder " + r.folder + ", " + r.detail;
            break;
        case ExtensionRefusal::unsafe_file:
            why = "unsafe file, " + r.detail;
            break;
        case ExtensionRefusal::not_a_library:
            why = "not a library (" + r.detail + ")";
            break;
        case ExtensionRefusal::missing_entry:
            why = "missing entry point " + r.detail;
            break;
        case ExtensionRefusal::wrong_version:
            why = "interface version " + r.detail + ", not " +
                  std::to_string(kExtensionInterfaceVersion);
            break;
        case ExtensionRefusal::no_builtins:
            why = "installs no built-ins";
            break;
        case ExtensionRefusal::list_full:
            why = std::to_string(kMaxExtensionLibraries) +
                  " libraries of its interface are loaded already";
            break;
    }
    // The reason first: a text cut to a buffer loses the end of the path, not the reason.
    return why + ": " + r.path;
}

ExtensionLoaderState& extension_loader_state() {
    static ExtensionLoaderState state{};
    return state;
}

int load_extension_dll(EngineContext* ctx, int32_t code, const char* path, const char* filter,
                       int32_t filter_length, ExtensionNotify notify, void* user) {
    const char* slash = std::strrchr(path, '/');
    const char* file_name = slash != nullptr ? slash + 1 : path;
    if (filter != nullptr && !matches_filter(file_name, filter, filter_length)) return 0;
    const std::string absolute = trusted_library_path(path);
    if (absolute.empty()) return err::init;
    void* library = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        refuse(path, ExtensionRefusal::not_a_library, loader_message(absolute));
        return err::init;
    }

    ExtensionLoaderState& s = extension_loader_state();
    auto version = reinterpret_cast<GetExtensionsVersionFunction>(
        dlsym(library, kGetExtensionsVersionExport));
    auto install = reinterpret_cast<InstallExtensionsFunction>(
        dlsym(library, kInstallExtensionsExport));
    auto install_fn = reinterpret_cast<InstallFnFunction>(dlsym(library, kInstallFnExport));
    const int answered = version != nullptr && install != nullptr ? version() : 0;
    if (version != nullptr && install != nullptr && answered == kExtensionInterfaceVersion) {
        // A full list refuses the library before any of its code runs.
        if (s.current_count >= kMaxExtensionLibraries) {
            dlclose(library);
            refuse(path, ExtensionRefusal::list_full, {});
            return err::init;
        }
        const ExtensionEntry* table = nullptr;
        install(ctx, code, &table);
        // Its install ran: the library stays mapped, but without rows it is refused, since an
        // application that names it would meet every later row one place off.
        if (table == nullptr || table[0].name[0] == '\0') {
            refuse(path, ExtensionRefusal::no_builtins, {});
            return err::init;
        }
        install_extension_table(ctx, table, true);
        s.current[s.current_count++] = {table, reinterpret_cast<ShutdownExtensionsFunction>(
                                                   dlsym(library, kShutdownExtensionsExport))};
    } else if (install_fn != nullptr) {
        if (s.old_count >= kMaxExtensionLibraries) {
            dlclose(library);
            refuse(path, ExtensionRefusal::list_full, {});
            return err::init;
        }
        ExtensionCallbacks cb;
        fill_extension_callbacks(ctx, &cb);
        const ExtensionFunctionDesc* descriptors = nullptr;
        const int n = install_fn(&cb, &descriptors);
        if (descriptors == nullptr || n <= 0) {
            refuse(path, ExtensionRefusal::no_builtins, {});
            return err::init;
        }
        s.old[s.old_count++] = {s.rows_used, reinterpret_cast<ShutdownFnFunction>(
                                                 dlsym(library, kShutdownFnExport))};
        add_old_rows(s, file_name, descriptors, n);
    } else {
        dlclose(library);
        if (version != nullptr && install != nullptr)
            refuse(path, ExtensionRefusal::wrong_version, std::to_string(answered));
        else
            refuse(path, ExtensionRefusal::missing_entry,
                   missing_exports(version != nullptr, install != nullptr));
        return err::init;
    }
    notify_loaded(absolute, notify, user);
    return 0;
}

int load_extension_dlls(EngineContext* ctx, int32_t code, const char* folder, uint8_t one_file,
                        const char* filter, int32_t filter_length, ExtensionNotify notify,
                        void* user) {
    ExtensionLoaderState& s = extension_loader_state();
    const int32_t first = s.rows_used;
    int result = 0;
    if (one_file != 0) {
        result = load_extension_dll(ctx, code, folder != nullptr ? folder : "", filter,
                                    filter_length, notify, user);
    } else {
        const std::string dir = folder != nullptr ? std::string(folder)
                                                  : executable_folder() + kDefaultFolder;
        struct dirent** entries = nullptr;
        // Sorted by name: the packer and the run-time must load in the same order.
        const int n = scandir(dir.c_str(), &entries, library_file, by_name);
        for (int k = 0; k < n; ++k) {
            if (s.current_count < kMaxExtensionLibraries) {
                const std::string path = dir + "/" + entries[k]->d_name;
                load_extension_dll(ctx, code, path.c_str(), filter, filter_length, notify, user);
            }
            std::free(entries[k]);
        }
        std::free(entries);
    }
    if (s.rows_used > first) {
        s.rows[s.rows_used++] = ExtensionEntry{};
        install_extension_table(ctx, &s.rows[first], true);
    }
    return result;
}

void unload_extension_dlls(EngineContext* ctx) {
    ExtensionLoaderState& s = extension_loader_state();
    while (s.current_count > 0) {
        const CurrentExtensionLibrary& lib = s.current[--s.current_count];
        if (lib.table != nullptr) remove_extension_table(ctx, lib.table, true);
        if (lib.shutdown != nullptr) lib.shutdown(ctx);
    }
    ExtensionCallbacks cb;
    fill_extension_callbacks(ctx, &cb);
    while (s.old_count > 0) {
        const OldExtensionLibrary& lib = s.old[--s.old_count];
        remove_extension_table(ctx, &s.rows[lib.first_row], true);
        if (lib.shutdown != nullptr) lib.shutdown(&cb);
    }
}

int call_old_extension_entry(EngineContext* ctx, int nargin, int nargout, void* user) {
    return call_extension_function(ctx, reinterpret_cast<OldExtensionFunction>(user), nargin,
                                   nargout);
}

int mv_load_extensions(MVEngineContext* ctx, int32_t code, const char* folder, uint8_t one_file,
                       const char* filter, int32_t filter_length, ExtensionNotify notify,
                       void* user) {
    return load_extension_dlls(mv_language_context(ctx), code, folder, one_file, filter,
                               filter_length, notify, user);
}

void mv_unload_extensions(MVEngineContext* ctx) {
    unload_extension_dlls(mv_language_context(ctx));
}

}  // namespace mervato
