// The console host's extension folders: the host's loader over each folder, without a name
// filter, and every refusal it records written out, so that an author sees why a library of
// theirs did not load before the program runs.
#include "tools/vrk/extension_folders.h"

#include <sys/stat.h>

#include <cstdio>

#include "host/host.h"

namespace mervato::vrk {

namespace {

constexpr int kRefusedStatus = 2;

}  // namespace

int load_extension_folders(EngineContext* ctx, const std::vector<std::string>& folders) {
    bool refused = false;
    std::vector<ExtensionRefusalRecord>& refusals = extension_loader_state().refusals;
    for (const std::string& folder : folders) {
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "vrk: extension folder '%s' not found\n", folder.c_str());
            return kRefusedStatus;
        }
        refusals.clear();
        load_extension_dlls(ctx, kExtensionMode, folder.c_str(), 0, nullptr, 0, nullptr, nullptr);
        for (const ExtensionRefusalRecord& r : refusals)
            std::fprintf(stderr, "vrk: extension library refused: %s\n",
                         extension_refusal_text(r).c_str());
        refused = refused || !refusals.empty();
    }
    return refused ? kRefusedStatus : -1;
}

}  // namespace mervato::vrk
