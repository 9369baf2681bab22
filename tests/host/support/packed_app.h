// Packs an application for the host tests: compiled in an engine set up as the run-time sets
// up its own, its image written behind a small stand-in executable.
#pragma once

#include <string>

#include "host/document.h"
#include "host/host_internal.h"
#include "host/support/app_host_sizes.h"
#include "host/support/scratch_files.h"

namespace mervato::testing {

inline int packed_app_quit_ignored(EngineContext*, int, int, void*) {
    return 0;
}

/// The packed file at path; false when the application does not compile or a file cannot be
/// written.
inline bool pack_application(const std::string& path, const std::string& source) {
    MVAppHost host(kAppBlock, kAppLimit);
    if (install_runtime_tables(&host, packed_app_quit_ignored, nullptr) != 0) return false;
    int32_t instance = -1;
    int32_t is_data = 0;
    const std::string file = "app.mv";
    if (mv_open_file(host.holder(), &instance, nullptr, file.data(),
                     static_cast<int32_t>(file.size()), nullptr, source.data(),
                     static_cast<int32_t>(source.size()), false, &is_data, nullptr, nullptr) != 0)
        return false;
    const std::string runtime = path + ".runtime";
    if (!write_whole_file(runtime, "#!stand-in run-time\n")) return false;
    return write_packed_executable(host.holder(), runtime.c_str(), path.c_str(), kAppLimit, "",
                                   0) == 0;
}

}  // namespace mervato::testing
