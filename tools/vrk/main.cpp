// vrk: a console host of the language engine. It reads one VRK text (a file, or standard input
// for "-" or no file), runs it as the command line of a fresh engine and exits with 0 when it
// ran to its end, 1 after an uncaught error (the engine wrote the message) or when anything
// written could not be stored (standard output, standard error, or a host file left open,
// each named with the system's reason), 2 for a usage error, an unreadable file, a text longer
// than the compiler accepts or an extension library refused. With --host-table the host's two extension tables (built-ins with the "!lapack"
// section, and host files with the library reader for local paths and https URLs) are installed
// in front of the others, as an application host does. With -x dir every extension library of
// the folder is loaded in front of them, as the run-time loads the extensions an application
// names.
//
// The program runs in the application engine, in one block that reserves the memory limit's
// whole address space at start (reserve_engine_block): nothing of it is committed in advance,
// the kernel commits pages as the areas first write them, and the block never moves. The
// application segments take the small sizes of a block of 8 MiB and the language engine all the
// rest (mv_create_for_language), each of its areas its creation share; an area that fills while
// others have room is re-split in place by the engine. The program runs once: an area that cannot grow ends the
// statement with its error, which `try` catches like any other, and nothing is ever run again.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "host/host.h"
#include "mv/mv.h"
#include "tools/vrk/console_hooks.h"
#include "tools/vrk/extension_folders.h"
#include "vm/vm.h"

namespace {

using namespace mervato;

constexpr int kUsageStatus = 2;
// The block that the application segments are created for; vrk runs no application.
constexpr size_t kApplicationBlock = size_t{8} << 20;

struct Options {
    std::vector<std::string> folders;
    std::vector<std::string> extension_folders;
    std::string file;
    bool from_stdin = true;
    size_t memory_limit = 0;
    std::string memory_text;  // the -m value as given
    bool host_table = false;
};

constexpr char kUsageLine[] =
    "usage: vrk [-L dir]... [-x dir]... [-m bytes[K|M|G]] [--host-table] [--help] [file | -]\n";

int usage(const std::string& message) {
    std::fprintf(stderr, "vrk: %s\n%s", message.c_str(), kUsageLine);
    return kUsageStatus;
}

// --help: the usage and what each option does, on standard output; the status is 0.
int help() {
    std::fputs(kUsageLine, stdout);
    std::fputs(
        "Runs one VRK text: the file, or standard input for \"-\" or no file.\n"
        "  -L dir        adds a folder to the library path, after the text's own folder\n"
        "  -x dir        loads every extension library of the folder before the text runs\n"
        "  -m bytes      the memory limit, with an optional K, M or G (default: half the\n"
        "                machine's memory, at most 2 GiB)\n"
        "  --host-table  installs the run-time's host tables (host files, clock, environment,\n"
        "                the library reader for local files and https URLs)\n"
        "  --help        prints this text\n"
        "Exit status: 0 when the text ran to its end, 1 after an uncaught error or when its\n"
        "output could not be written, 2 for a usage error, a text that cannot be read or an\n"
        "extension library refused.\n",
        stdout);
    return 0;
}

// "64M", "1G", "500000": a byte count with an optional binary suffix.
bool parse_size(const char* text, size_t* out) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || text[0] == '-') return false;
    unsigned shift = 0;
    if (*end == 'K' || *end == 'k') shift = 10;
    if (*end == 'M' || *end == 'm') shift = 20;
    if (*end == 'G' || *end == 'g') shift = 30;
    if (shift != 0) ++end;
    if (*end != '\0' || n > (~0ull >> shift)) return false;
    *out = static_cast<size_t>(n << shift);
    return true;
}

// Returns -1 when the options are good, else the exit status (0 after --help).
int parse_options(int argc, char** argv, Options* o) {
    bool have_file = false;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "-L" || arg == "-x" || arg == "-m") {
            if (k + 1 >= argc) return usage(arg + " needs a value");
            const char* value = argv[++k];
            if (arg == "-L") {
                o->folders.emplace_back(value);
            } else if (arg == "-x") {
                o->extension_folders.emplace_back(value);
            } else if (!parse_size(value, &o->memory_limit)) {
                return usage(std::string("bad memory limit '") + value + "'");
            } else {
                o->memory_text = value;
            }
        } else if (arg == "--host-table") {
            o->host_table = true;
        } else if (arg == "--help") {
            return help();
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage("unknown option '" + arg + "'");
        } else if (have_file) {
            return usage("more than one file given");
        } else {
            o->file = arg;
            o->from_stdin = arg == "-";
            have_file = true;
        }
    }
    if (o->memory_limit == 0) o->memory_limit = default_memory_limit();
    if (o->memory_limit > kLargestEngineBlock) {
        // The engine's areas count their room in 32-bit figures: no block reaches 2 GiB.
        std::fprintf(stderr,
                     "vrk: -m %s is above the largest engine block; the limit used is %zu "
                     "bytes\n",
                     o->memory_text.c_str(), kLargestEngineBlock);
        o->memory_limit = kLargestEngineBlock;
    }
    if (o->memory_limit < kMinimumMVBlock) return usage("the memory limit is too small");
    return -1;
}

// The longest text that can compile within the limit: the compiler needs a descriptor word (4
// bytes) per byte of text, plus a frame, on the descriptor stack of a block within the limit.
size_t largest_text(size_t memory_limit) {
    return (memory_limit - sizeof(EngineContext)) / 4 - 22;
}

enum class ReadResult { ok, failed, too_long };

// Reads at most limit bytes; one byte more tells that the text is too long, and nothing after
// it is read, so an endless input ends the read too.
ReadResult read_text(std::FILE* f, size_t limit, std::string* out) {
    char chunk[65536];
    for (;;) {
        const size_t room = limit + 1 - out->size();
        const size_t n = std::fread(chunk, 1, room < sizeof chunk ? room : sizeof chunk, f);
        if (n == 0) break;
        out->append(chunk, n);
        if (out->size() > limit) return ReadResult::too_long;
    }
    return std::ferror(f) == 0 ? ReadResult::ok : ReadResult::failed;
}

int read_program(const Options& o, std::string* text) {
    const size_t limit = largest_text(o.memory_limit);
    const std::string shown = o.from_stdin ? "standard input" : "'" + o.file + "'";
    std::FILE* f = o.from_stdin ? stdin : std::fopen(o.file.c_str(), "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "vrk: cannot open %s\n", shown.c_str());
        return kUsageStatus;
    }
    const ReadResult r = read_text(f, limit, text);
    if (f != stdin) std::fclose(f);
    if (r == ReadResult::failed) {
        std::fprintf(stderr, "vrk: cannot read %s\n", shown.c_str());
        return kUsageStatus;
    }
    if (r == ReadResult::too_long) {
        std::fprintf(stderr, "vrk: %s is longer than %zu bytes, the longest text vrk compiles\n",
                     shown.c_str(), limit);
        return kUsageStatus;
    }
    return -1;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The engine's settings for the run.
void prepare(MVEngineContext* ctx) {
    mv_set_source_charset(ctx, 'u');
    mv_set_trust_options(ctx, 4, false);
    EngineContext* lang = mv_language(ctx);
    set_profiler_enabled(lang, true);
    mv_set_break_callback(ctx, &vrk::interrupt_requested, 0);
    reset_engine(lang);
    call_context_init(&ctx->call, ctx, 0, 1);
}

int run_once(EngineContext* ctx, const char* text, int32_t length) {
    int status = execute_command_line(ctx, text, length, true);
    while (status == err::suspended)
        status = vm_run(ctx, 0);
    return status;
}

int install_tables(MVEngineContext* ctx, vrk::ConsoleStreams* streams, bool host_table) {
    if (int e = mv_add_builtin_table(ctx, vrk::console_table(streams))) return e;
    if (!host_table) return 0;
    // The host's two tables as an application installs them, the file table searched first;
    // its console rows stay unfilled, so the console keeps descriptors 1 to 3.
    ExtensionEntry* files = host_file_io_table();
    const_cast<ExtensionEntry*>(find_table_row(files, "+readlib"))->user_data =
        reinterpret_cast<void*>(&read_host_library);
    set_library_break_poll(&vrk::interrupt_requested, 0);
    if (int e = mv_add_builtin_table(ctx, host_builtin_table())) return e;
    return mv_add_builtin_table(ctx, files);
}

int run(const Options& o, const std::string& source) {
    vrk::ConsoleStreams streams;
    streams.input_is_program = o.from_stdin;
    void* block = reserve_engine_block(o.memory_limit);
    MVEngineContext* ctx = nullptr;
    // The application segments take what a block of 8 MiB gives them; the language engine takes
    // all the rest.
    const size_t application =
        o.memory_limit < kApplicationBlock ? o.memory_limit : kApplicationBlock;
    if (block == nullptr ||
        mv_create_for_language(&ctx, block, o.memory_limit, application, "utf-8", 1) != 0 ||
        install_tables(ctx, &streams, o.host_table) != 0) {
        std::fprintf(stderr, "vrk: cannot create the engine\n");
        if (block != nullptr) release_engine_block(block, o.memory_limit);
        return 1;
    }
    if (int refused = vrk::load_extension_folders(mv_language(ctx), o.extension_folders);
        refused >= 0) {
        release_engine_block(block, o.memory_limit);
        return refused;
    }
    mv_set_source_charset(ctx, 'u');
    const int skip = skip_byte_order_mark(mv_language(ctx),
                                          reinterpret_cast<const uint8_t*>(source.data()),
                                          static_cast<int>(source.size()));
    const char* text = source.data() + skip;
    const auto length = static_cast<int32_t>(source.size() - static_cast<size_t>(skip));
    vrk::install_interrupt_handler();
    set_library_path("", 0);
    add_library_path(o.from_stdin ? "." : folder_of(o.file).c_str(), -1);
    for (const std::string& folder : o.folders)
        add_library_path(folder.c_str(), -1);
    prepare(ctx);
    const int status = run_once(mv_language(ctx), text, length);
    // Host files left open are closed as the run-time closes them at exit: what their buffers
    // held must reach them too.
    bool unwritten = false;
    if (o.host_table) {
        for (const std::string& failure : close_all_host_files()) {
            std::fprintf(stderr, "vrk: %s\n", failure.c_str());
            unwritten = true;
        }
    }
    release_engine_block(block, o.memory_limit);
    return status == err::ok && !unwritten ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int status = parse_options(argc, argv, &options);
    std::string text;
    if (status < 0) status = read_program(options, &text);
    if (status < 0) status = run(options, text);
    // Everything written must have reached standard output and standard error; the message
    // about standard output goes to standard error, so that one is looked at last.
    const std::string out = vrk::unwritten_console("standard output", stdout);
    if (!out.empty()) std::fprintf(stderr, "vrk: %s\n", out.c_str());
    const std::string err = vrk::unwritten_console("standard error", stderr);
    if ((!out.empty() || !err.empty()) && status == 0) status = 1;
    return status;
}
