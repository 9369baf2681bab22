// What other programs take from the application host: the engine block, its two extension
// tables (the built-ins with the "!lapack" section, and the host files with the library reader
// and its break poll) and the extension loader with the reasons it refuses a library. The rest
// of the host is in host/host_internal.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "host/host_builtins.h"
#include "mv/mv.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// The engine block (host/engine_block.cpp).

/// The largest engine block: the engine takes blocks below 2^31 bytes, a multiple of 8.
inline constexpr size_t kLargestEngineBlock = (size_t{1} << 31) - 8;
/// Reserves bytes of address space for an engine block, readable and writable, committed only
/// as pages are first written; null when the address space cannot be had.
void* reserve_engine_block(size_t bytes);
/// Gives a reserved block back (nothing for null).
void release_engine_block(void* block, size_t bytes);
/// The memory limit when none is given: half the machine's memory, at most kLargestEngineBlock.
size_t default_memory_limit();

// ---------------------------------------------------------------------------------------------
// The host's tables.

/// The host's file table: "fopen", the four file hooks, "+readlib" and "+convertcharset", ended
/// by its empty-name row. The rows are process-wide, as are the 32 file slots behind them.
inline constexpr int kHostFileIoRows = 8;
ExtensionEntry* host_file_io_table();
/// Exit: closes every open host file. One line for each file whose written bytes could not all
/// be stored: "cannot write <name>: <the system's reason>".
std::vector<std::string> close_all_host_files();

/// The probe behind the host's "+readlib" row. A local path is read with plain reads: 0 with
/// the bytes, 3 with the full size when it exceeds the capacity (the first capacity bytes
/// copied), 300 for a missing or empty file; without a buffer size 0 and 0. A URL is fetched
/// over https only (any other scheme 300 without a connection), with verified certificates,
/// redirects to https at most 5 times, the agent "Tolvenic VRK" and no cache; its answers are
/// those of a local file, and 300 for any failure, the break key or more than 2^31 - 1 bytes.
/// libcurl is opened at the first URL; when it cannot be, every URL answers 300 and one line on
/// standard error says why.
int read_host_library(const char* path, bool is_url, char* buffer, int32_t size,
                      int32_t* out_length);
/// The break key polled during a transfer (at most every 20 ms; nonzero ends it); null: none.
void set_library_break_poll(MVBreakCallback poll, intptr_t user);

/// The first row of the table whose name equals name exactly; null when there is none.
const ExtensionEntry* find_table_row(const ExtensionEntry* table, const char* name);

// ---------------------------------------------------------------------------------------------
// Extension libraries. Shared objects of two interfaces: the current one installs its own table
// and calls the engine through the EngineApi; the old one describes its functions, which the
// loader turns into rows whose handler calls them through an ExtensionCallbacks table. Libraries
// stay mapped until the process ends; the order of loading fixes opcodes and type tags.

/// Called with the path (UTF-8, at most 590 bytes) of every library loaded.
using ExtensionNotify = void (*)(const char* path, void* user);

/// Libraries recorded per interface, and rows kept for old-interface libraries.
inline constexpr int kMaxExtensionLibraries = 64;
inline constexpr int kOldExtensionRows = 256;

/// A current-interface library: its installed table and its "ShutdownVRKExtensions".
struct CurrentExtensionLibrary {
    const ExtensionEntry* table;
    ShutdownExtensionsFunction shutdown;
};
/// An old-interface library: where its rows start and its "ShutdownFn".
struct OldExtensionLibrary {
    int32_t first_row;
    ShutdownFnFunction shutdown;
};
/// Why the loader refused a library that it was asked to load.
enum class ExtensionRefusal : int32_t {
    not_found,      // no file at the path
    unsafe_folder,  // its folder is owned by another user or writable by other users
    unsafe_file,    // the file: the same, or not a regular file
    not_a_library,  // the system loader cannot map it
    missing_entry,  // it exports the entry points of neither interface
    wrong_version,  // "GetVRKExtensionsVersion" answers another version, and no "InstallFn"
    list_full,      // kMaxExtensionLibraries of its interface are loaded already
    no_builtins,    // its install function handed back no table, or an empty one
};
/// One refusal: the reason, the path asked for, what names the fault (the owner or the mode
/// of an unsafe file or folder, the system loader's message, the missing exports, the version
/// answered) and, for an unsafe folder, the folder (links resolved).
struct ExtensionRefusalRecord {
    ExtensionRefusal reason;
    std::string path;
    std::string detail;
    std::string folder;
};
/// The reason and then the path, for example "unsafe file, writable by other users:
/// /opt/app/MVRuntimeExt/alpha.so".
std::string extension_refusal_text(const ExtensionRefusalRecord& refusal);

/// The loader's process-wide state. The row array only grows: installed tables point into it.
struct ExtensionLoaderState {
    CurrentExtensionLibrary current[kMaxExtensionLibraries];
    int32_t current_count;
    OldExtensionLibrary old[kMaxExtensionLibraries];
    int32_t old_count;
    ExtensionEntry rows[kOldExtensionRows];
    int32_t rows_used;
    /// Every refusal since a caller last cleared the list, in the order of loading.
    std::vector<ExtensionRefusalRecord> refusals;
};
ExtensionLoaderState& extension_loader_state();

/// Loads the libraries of a folder ("<executable folder>/VRKExt" when null) whose file names
/// match the filter, or with one_file the one library at that path. Every library is opened by
/// its absolute path and the current directory is never changed. The rows of the old-interface
/// libraries of one call are installed as one table. 0, or for one_file the library's result.
int load_extension_dlls(EngineContext* ctx, int32_t code, const char* folder, uint8_t one_file,
                        const char* filter, int32_t filter_length, ExtensionNotify notify,
                        void* user);
/// The code the run-time loads an application's extensions with.
inline constexpr int32_t kExtensionMode = 97;

}  // namespace mervato
