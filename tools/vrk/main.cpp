// vrk: a console host of the language engine. It reads one VRK text (a file, or standard input
// for "-" or no file), runs it as the command line of a fresh engine and exits with 0 when it
// ran to its end, 1 after an uncaught error (the engine wrote the message), 2 for a usage
// error or an unreadable file.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "tools/vrk/console_hooks.h"
#include "vm/vm.h"

namespace {

using namespace mervato;

constexpr size_t kBlockBytes = size_t{64} << 20;
constexpr int kUsageStatus = 2;

bool read_all(std::FILE* f, std::string* out) {
    char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out->append(chunk, n);
    return std::ferror(f) == 0;
}

int usage(const char* message) {
    std::fprintf(stderr, "vrk: %s\nusage: vrk [-L dir]... [file | -]\n", message);
    return kUsageStatus;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int run(int argc, char** argv) {
    std::vector<std::string> folders;
    std::string file;
    bool have_file = false;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "-L") {
            if (k + 1 >= argc) return usage("-L needs a folder");
            folders.emplace_back(argv[++k]);
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            return usage(("unknown option '" + arg + "'").c_str());
        } else if (have_file) {
            return usage("more than one file given");
        } else {
            file = arg;
            have_file = true;
        }
    }
    std::string text;
    const bool from_stdin = !have_file || file == "-";
    if (from_stdin) {
        if (!read_all(stdin, &text)) return usage("cannot read standard input");
    } else {
        std::FILE* f = std::fopen(file.c_str(), "rb");
        if (f == nullptr) {
            std::fprintf(stderr, "vrk: cannot open '%s'\n", file.c_str());
            return kUsageStatus;
        }
        const bool ok = read_all(f, &text);
        std::fclose(f);
        if (!ok) {
            std::fprintf(stderr, "vrk: cannot read '%s'\n", file.c_str());
            return kUsageStatus;
        }
    }
    if (text.size() > 0x7FFFFFFF) return usage("the text is too long");

    auto block = std::make_unique<uint64_t[]>(kBlockBytes / 8);
    EngineContext* ctx = nullptr;
    if (create_engine_context(block.get(), kBlockBytes, &ctx) != 0) {
        std::fprintf(stderr, "vrk: cannot create the engine\n");
        return 1;
    }
    if (install_extension_table(ctx, vrk::console_table(), false) != 0) {
        std::fprintf(stderr, "vrk: cannot install the console table\n");
        return 1;
    }
    set_source_charset(ctx, 'u');
    const int skip = skip_byte_order_mark(ctx, reinterpret_cast<const uint8_t*>(text.data()),
                                          static_cast<int>(text.size()));
    text.erase(0, static_cast<size_t>(skip));
    set_compile_options(ctx, 4, false);
    set_profiler_enabled(ctx, true);
    vrk::install_interrupt_handler();
    set_interrupt_callback(ctx, reinterpret_cast<GenericCallback>(&vrk::interrupt_requested), 0);
    set_library_path("", 0);
    const std::string script_folder = from_stdin ? "." : folder_of(file);
    add_library_path(script_folder.c_str(), -1);
    for (const std::string& folder : folders)
        add_library_path(folder.c_str(), -1);
    reset_engine(ctx);

    int status = execute_command_line(ctx, text.data(), static_cast<int32_t>(text.size()), true);
    while (status == err::suspended)
        status = vm_run(ctx, 0);
    return status == err::ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
