// Scratch folders of extension libraries for the loader's tests: copies of the test libraries
// under names of the test's choosing, over a language engine that runs VRK text, with the
// loader's process-wide state cleared before each test.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host_internal.h"
#include "host/support/scratch_files.h"
#include "vm/support/run_text.h"

namespace mervato::testing {

class ExtensionFolderTest : public TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        extension_loader_state() = {};
        std::string pattern = (std::filesystem::temp_directory_path() / "mvextXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        loaded.clear();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        TextRunTest::TearDown();
    }

    /// Copies the test library `library` (its file name without ".so") into the folder, or into
    /// `target` when given, as `as`; answers the copy's path.
    std::string copy(const std::string& library, const std::string& as,
                     const std::string& target = {}) {
        const std::string dir = target.empty() ? folder : target;
        const std::string path = dir + "/" + as;
        const std::string bytes = read_whole_file(std::string(MV_TEST_EXTENSIONS_DIR) + "/" +
                                                  library + ".so");
        EXPECT_FALSE(bytes.empty()) << library;
        EXPECT_TRUE(write_whole_file(path, bytes)) << path;
        chmod(path.c_str(), 0755);
        return path;
    }

    /// A scan of the folder with the filter; the paths loaded go to `loaded`.
    int scan(const char* filter, const std::string& dir = {}) {
        const std::string where = dir.empty() ? folder : dir;
        return load_extension_dlls(ctx, 97, where.c_str(), 0, filter,
                                   filter != nullptr ? int32_t(std::strlen(filter)) : 0,
                                   record_path, &loaded);
    }
    /// One library by path.
    int load_one(const std::string& path) {
        return load_extension_dlls(ctx, 97, path.c_str(), 1, nullptr, 0, record_path, &loaded);
    }

    /// The file names of the libraries loaded, in order.
    std::vector<std::string> loaded_names() const {
        std::vector<std::string> names;
        for (const std::string& p : loaded) names.push_back(p.substr(p.rfind('/') + 1));
        return names;
    }

    /// Whether the library at the path is mapped in the process.
    static bool mapped(const std::string& path) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) return false;
        dlclose(handle);
        return true;
    }

    /// An export of a library already loaded.
    template <typename F>
    static F export_of(const std::string& path, const char* name) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) return nullptr;
        F f = reinterpret_cast<F>(dlsym(handle, name));
        dlclose(handle);
        return f;
    }

    static void record_path(const char* path, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(path);
    }

    std::string folder;
    std::vector<std::string> loaded;
};

}  // namespace mervato::testing
