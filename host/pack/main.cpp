// mvpack: compiles an MV file and writes a copy of the run-time followed by the application's
// image, so that the copy starts the application. An extension the application names is loaded
// from the MVRuntimeExt folder beside the run-time or else beside the MV file; a refused or
// missing one stops the packing with the reason. The engine is set up as the run-time sets up
// its own (the same tables in the same order, the same extension loader), since an image
// numbers the extension built-ins it calls by their place across the installed tables.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "host/document.h"
#include "host/host_internal.h"

namespace mervato {
namespace {

constexpr int kUsageStatus = 2;

struct Options {
    std::string runtime;
    std::string source;
    std::string output;
    std::string text;
};

void usage(const char* why) {
    std::fprintf(stderr,
                 "mvpack: %s\nusage: mvpack [-t text] runtime file.mv output\n", why);
}

bool parse(int argc, char** argv, Options* o) {
    int positional = 0;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "-t" && k + 1 < argc) {
            o->text = argv[++k];
        } else if (arg == "-m") {
            // The image's maximum memory would be the run-time's growth limit, but the
            // run-time reserves its block before it reads the image, from its MemMax setting,
            // and never grows it: a limit given here would change nothing.
            usage("-m is refused: a packed application runs within the memory limit of the "
                  "run-time's MemMax setting, which the image cannot change");
            return false;
        } else if (positional < 3 && !arg.empty() && arg[0] != '-') {
            std::string* slots[] = {&o->runtime, &o->source, &o->output};
            *slots[positional++] = arg;
        } else {
            usage(("unexpected argument '" + arg + "'").c_str());
            return false;
        }
    }
    if (positional != 3) {
        usage("three files are needed");
        return false;
    }
    return true;
}

bool read_file(const std::string& path, std::string* text) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

// The packer has no window: "quit" does nothing while it compiles.
int quit_ignored(EngineContext*, int, int, void*) {
    return 0;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the extensions an application names are looked for: the MVRuntimeExt folder beside the
// run-time, where its packed copy will load them from, then the one beside the MV file.
struct PackExtensions {
    const MVEngineHost* host;
    std::vector<std::string> folders;
};

int load_pack_extension(MVEngineContext* ctx, const char* name, int32_t length, void* user) {
    const auto* pack = static_cast<const PackExtensions*>(user);
    return load_named_extension(ctx, pack->host->extension_loader(), name, length, pack->folders);
}

std::string folder_beside(const std::string& file) {
    char resolved[PATH_MAX];
    const std::string path = realpath(file.c_str(), resolved) != nullptr ? resolved : file;
    const size_t slash = path.find_last_of('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) +
           "/MVRuntimeExt";
}

int pack(const Options& o) {
    std::string source;
    if (!read_file(o.source, &source)) {
        std::fprintf(stderr, "mvpack: cannot read '%s'\n", o.source.c_str());
        return 1;
    }
    // The image's extensions load in the order the application names them, as the run-time
    // will load them.
    char runtime[PATH_MAX];
    if (realpath(o.runtime.c_str(), runtime) != nullptr)
        set_host_executable_path(utf8_to_utf16(runtime, -1));
    MVAppHost host(kMemMinDefault, kMemMaxDefault);
    if (install_runtime_tables(&host, quit_ignored, nullptr) != 0) {
        std::fprintf(stderr, "mvpack: cannot create the engine\n");
        return 1;
    }
    PackExtensions extensions{&host, {runtime_extension_folder()}};
    if (const std::string beside = folder_beside(o.source); beside != extensions.folders[0])
        extensions.folders.push_back(beside);
    const std::string name = base_name(o.source);
    int32_t instance = -1;
    int32_t is_data = 0;
    int status = mv_open_file(host.holder(), &instance, nullptr, name.data(),
                              static_cast<int32_t>(name.size()), o.source.c_str(), source.data(),
                              static_cast<int32_t>(source.size()), false, &is_data,
                              load_pack_extension, &extensions);
    if (status != 0) {
        std::fprintf(stderr, "mvpack: %s: %s\n", o.source.c_str(), host.mv_error_text(status));
        return 1;
    }
    status = write_packed_executable(host.holder(), o.runtime.c_str(), o.output.c_str(),
                                     kMemMaxDefault, o.text.data(),
                                     static_cast<int32_t>(o.text.size()));
    if (status != 0) {
        std::fprintf(stderr, "mvpack: cannot write '%s' from '%s': %s\n", o.output.c_str(),
                     o.runtime.c_str(), host.mv_error_text(status));
        return 1;
    }
    // The copy runs like the run-time it was made from.
    struct stat runtime_status {};
    if (stat(o.runtime.c_str(), &runtime_status) == 0)
        chmod(o.output.c_str(), runtime_status.st_mode & 07777);
    return 0;
}

}  // namespace
}  // namespace mervato

int main(int argc, char** argv) {
    mervato::Options o;
    if (!mervato::parse(argc, argv, &o)) return mervato::kUsageStatus;
    return mervato::pack(o);
}
