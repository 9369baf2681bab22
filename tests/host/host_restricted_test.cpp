// Code running in a restricted frame with the host's table installed: the "!lapack" rows run
// there as they do elsewhere, while the environment rows are refused before their handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_internal.h"
#include "engine/support/value_fixture.h"
#include "linalg/lapack_binding.h"
#include "vm/support/run_text.h"

namespace mervato::testing {
namespace {

class HostRestricted : public TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        ASSERT_EQ(install_extension_table(ctx, host_builtin_table(), true), 0);
        define_text("solve",
                    "function [x1, x2, y1, d, v] = solve(A, b)\n"
                    "  x = A\\b;\n  y = b'/A;\n  w = inv(A);\n"
                    "  x1 = x(1);\n  x2 = x(2);\n  y1 = y(1);\n  d = det(A);\n  v = w(1, 1);\n");
        define_text("home", "function h = home()\n  h = getenv('HOME');\n");
    }

    // Runs solve([4 2; 2 3], [2; 1]) and returns its five results, the last one first (the
    // first result lies on top).
    std::vector<std::string> solve(int restricted) {
        push_rows(ctx, 2, 2, {4, 2, 2, 3});
        push_rows(ctx, 2, 1, {2, 1});
        const int64_t before = lapack::call_count();
        EXPECT_EQ(vm_call_by_name(ctx, "solve", 0, 2, 5, restricted, 0), 0) << message();
        EXPECT_GT(lapack::call_count(), before);  // the "!lapack" rows, not the core operators
        std::vector<std::string> shown = top(5);
        drop_below(ctx, 0, 5);
        return shown;
    }
};

TEST_F(HostRestricted, LapackRowsRunInRestrictedFrames) {
    const std::vector<std::string> expected = {"0.375", "8", "0.5", "0", "0.5"};
    EXPECT_EQ(solve(0), expected);
    EXPECT_EQ(solve(1), expected);
}

TEST_F(HostRestricted, HostRowsUnderAtHeadersAreRefused) {
    ASSERT_EQ(install_extension_table(ctx, host_file_io_table(), true), 0);
    const char* calls[] = {
        "getenv('HOME')", "setenv('A', 'b')", "launchurl('https://a.test')", "fopen('f.txt')",
        "getfile()",      "quit()",           "clock()",                     "hasfeature('fileio')",
        "tic()",          "toc()",            "putfile()",                   "unsetenv('A')",
    };
    for (const char* call : calls) {
        std::string name = call;
        name = name.substr(0, name.find('('));
        define_text("try_" + name, "function try_" + name + "()\n  " + call + ";\n");
        out[2].clear();
        EXPECT_EQ(vm_call_by_name(ctx, ("try_" + name).c_str(), 0, 0, 0, 1, 0),
                  err::secViolation)
            << call;
        EXPECT_EQ(out[2], "Security violation '" + name + "'\n") << call;
    }
}

TEST_F(HostRestricted, EnvironmentRowsAreRefused) {
    // Unrestricted, the call reaches the row's handler.
    EXPECT_NE(vm_call_by_name(ctx, "home", 0, 0, 1, 0, 0), err::secViolation);
    out[2].clear();
    EXPECT_EQ(vm_call_by_name(ctx, "home", 0, 0, 1, 1, 0), err::secViolation);
    EXPECT_EQ(out[2], "Security violation 'getenv'\n");
}

}  // namespace
}  // namespace mervato::testing
