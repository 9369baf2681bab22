// An extension library built separately, opened as a host's loader opens it: its exports, and
// VRK text running through the rows of the table it installs, each of which reaches the engine
// only through the EngineApi.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "vm/support/run_text.h"

namespace mervato::testing {
namespace {

class ExtensionLibraryTest : public TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        library = dlopen(MV_TEST_EXTENSION, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto version = reinterpret_cast<GetExtensionsVersionFunction>(
            dlsym(library, kGetExtensionsVersionExport));
        auto install_rows = reinterpret_cast<InstallExtensionsFunction>(
            dlsym(library, kInstallExtensionsExport));
        shutdown = reinterpret_cast<ShutdownExtensionsFunction>(
            dlsym(library, kShutdownExtensionsExport));
        ASSERT_NE(version, nullptr);
        ASSERT_NE(install_rows, nullptr);
        ASSERT_NE(shutdown, nullptr);
        ASSERT_EQ(version(), 60000);
        install_rows(ctx, 97, &rows);
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(install_extension_table(ctx, rows, false), 0);
        define_text("sq", "function y = sq(x)\n  y = x * x;\n");
    }
    void TearDown() override {
        if (rows != nullptr) {
            remove_extension_table(ctx, rows, false);
            shutdown(ctx);
        }
        if (library != nullptr) dlclose(library);
        TextRunTest::TearDown();
    }

    void* library = nullptr;
    ShutdownExtensionsFunction shutdown = nullptr;
    const ExtensionEntry* rows = nullptr;
};

TEST_F(ExtensionLibraryTest, RowsDriveTheEngineThroughTheTable) {
    ASSERT_EQ(run_text("a = xadd(2, 3);\nv = xversion();\nc = xcall(@sq, 3);\n"), 0)
        << message();
    EXPECT_EQ(variable("a"), "5");
    EXPECT_EQ(variable("v"), "'VRK 6.0'");
    EXPECT_EQ(variable("c"), "18");
}

TEST_F(ExtensionLibraryTest, ErrorsRaisedThroughTheTableAreCaught) {
    ASSERT_EQ(run_text("try\n  xerr();\ncatch\n  e = lasterror();\n  id = e.identifier;\n"
                       "  m = e.message;\nend\n"),
              0)
        << message();
    EXPECT_EQ(variable("id"), "'my:id'");
    EXPECT_EQ(variable("m"), "'from ext'");
}

TEST_F(ExtensionLibraryTest, PostedCallsRunAfterTheStatement) {
    // The call runs once the statement that posted it has ended, before the next one.
    ASSERT_EQ(run_text("xpost(@disp, 42); fprintf('after\\n');\n"), 0) << message();
    EXPECT_EQ(out[1], "        42\nafter\n");
}

}  // namespace
}  // namespace mervato::testing
