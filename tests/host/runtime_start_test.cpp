// Where the run-time finds its window module and what it says when it cannot load one: the
// executable's folder first, then the compiled-in folder; the first folder that holds the file
// decides (a broken module there is reported, not passed over); a library without the entry is
// refused with the loader's words. Without a display name, or with one that no server answers,
// there is no display.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/runtime_start.h"
#include "support/scratch_files.h"

namespace mervato {
namespace {

std::string folder(const std::string& name) {
    const std::string path = testing::scratch_path("runtime_start", name);
    mkdir(path.c_str(), 0755);
    return path;
}

std::string module_in(const std::string& folder_path) {
    return folder_path + "/" + kWindowModuleFile;
}

// A shared library of the system that has no window entry: zlib, which the host links.
std::string library_without_entry() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&zlibVersion), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return testing::read_whole_file(info.dli_fname);
}

TEST(RuntimeStart, TheModuleIsLookedForBesideTheExecutableThenInTheCompiledInFolder) {
    const std::vector<std::string> folders = window_module_folders("/opt/apps/wave");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], "/opt/apps");
    EXPECT_EQ(folders[1].front(), '/') << folders[1];
    EXPECT_EQ(window_module_folders("/wave")[0], "/");
    // An executable in the compiled-in folder searches it once.
    EXPECT_EQ(window_module_folders(folders[1] + "/wave"), std::vector<std::string>{folders[1]});
    EXPECT_EQ(window_module_folders(""), std::vector<std::string>{folders[1]});
}

TEST(RuntimeStart, AModuleThatCannotBeLoadedIsNamedWithTheLoadersReason) {
    const std::string empty = folder("empty");
    const std::string broken = folder("broken");
    const std::string foreign = folder("foreign");
    ASSERT_TRUE(testing::write_whole_file(module_in(broken), std::string(256, 'x')));
    const std::string zlib = library_without_entry();
    ASSERT_FALSE(zlib.empty());
    ASSERT_TRUE(testing::write_whole_file(module_in(foreign), zlib));
    struct Case {
        std::vector<std::string> folders;
        std::string reason;
    };
    const Case cases[] = {
        {{empty, "/no/such/folder"}, "no mervato-window.so in " + empty + ", /no/such/folder"},
        {{}, "no mervato-window.so in any folder"},
        {{empty, broken}, module_in(broken) + ": invalid ELF header"},
        // The first module found decides: a later one is not tried in its place.
        {{broken, foreign}, module_in(broken) + ": invalid ELF header"},
        {{foreign}, module_in(foreign) + ": undefined symbol: mervato_window_main"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::string reason;
        EXPECT_EQ(open_window_module(c.folders, &reason), nullptr);
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(RuntimeStart, ADisplayIsOneThatAnswers) {
    const char* before = std::getenv("DISPLAY");
    const std::string saved = before != nullptr ? before : "";
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        if (value == nullptr) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", value, 1);
        }
        EXPECT_FALSE(display_available());
    }
    // A name that no server answers is no display either.
    setenv("DISPLAY", ":4095", 1);
    EXPECT_FALSE(display_available());
    if (before != nullptr) {
        setenv("DISPLAY", saved.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

}  // namespace
}  // namespace mervato
