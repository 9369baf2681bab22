// With the host's table installed in front of a table holding the native twins, the compiler
// sends backslash, slash and the linear-algebra names to the "!lapack" rows; without it, A\B
// and inv(A) stay core opcodes. Calls whose count or named argument a "!lapack" row refuses
// reach the native row of the name. A restricted frame may call the "!lapack" rows but not the
// environment rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/support/expression_fixture.h"
#include "host/host_builtins.h"

namespace mervato::testing {
namespace {

int stub(EngineContext*, int, int, void*) {
    return 0;
}

// The native twins that later work adds to the engine's table.
const ExtensionEntry kNativeRows[] = {{as_handler(stub), nullptr, 0, "schur", 1, 2, 1, 2},
                                      {as_handler(stub), nullptr, 0, "rank", 1, 65, 1, 1},
                                      {as_handler(stub), nullptr, 0, "pinv", 1, 65, 1, 1},
                                      {as_handler(stub), nullptr, 0, "orth", 1, 65, 1, 1},
                                      {as_handler(stub), nullptr, 0, "null", 1, 65, 1, 1},
                                      {as_handler(stub), nullptr, 0, "sqrtm", 1, 1, 1, 2},
                                      {as_handler(stub), nullptr, 0, "logm", 1, 1, 1, 2},
                                      {as_handler(stub), nullptr, 0, "funm", 2, 2, 1, 2},
                                      {}};

constexpr int32_t kFirstExtension = 347;

int32_t host_row(const char* name) {
    const ExtensionEntry* t = host_builtin_table();
    for (int k = kHostLapackRow; k < kHostBuiltinRows; ++k)
        if (std::string(t[k].name) == name) return k;
    return -1;
}

// The position of the test table's row of the name, behind the host table.
int32_t native_row(const ExpressionEngine& engine, const char* name) {
    const ExtensionEntry* row = nullptr;
    int32_t position = -1;
    while ((row = find_extension_by_name(engine.ctx, name, row, 0, &position)) != nullptr)
        if (row >= kNativeRows && row < std::end(kNativeRows)) return position;
    return -1;
}

bool has_word(const std::vector<CodeWord>& words, int32_t word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

TEST(HostRouting, LapackRowsWinOverTheNativeOnes) {
    ExpressionEngine engine;
    engine.locals({"A", "B", "V", "D"});
    ASSERT_EQ(install_extension_table(engine.ctx, kNativeRows, false), 0);
    ASSERT_EQ(install_extension_table(engine.ctx, host_builtin_table(), true), 0);
    const std::pair<const char*, const char*> lapack_cases[] = {
        {"A\\B", "mldivide"}, {"A/B", "mrdivide"}, {"inv(A)", "inv"},
        {"det(A)", "det"},    {"lu(A)", "lu"},     {"svd(A)", "svd"},
        {"sqrtm(A)", "sqrtm"}, {"logm(A)", "logm"},
    };
    for (const auto& [text, name] : lapack_cases)
        EXPECT_TRUE(has_word(engine.compile(text).words, kFirstExtension + host_row(name))) << text;
    EXPECT_TRUE(has_word(engine.compile("eig(A)", {.nargout = 2}).words,
                         kFirstExtension + host_row("eig")));
    EXPECT_TRUE(has_word(engine.compile("pinv(A,1)").words, kFirstExtension + host_row("pinv")));
    EXPECT_TRUE(has_word(engine.compile("sqrtm(A)", {.nargout = 2}).words,
                         kFirstExtension + host_row("sqrtm")));

    // Calls that the "!lapack" row of the name refuses reach the native row.
    const std::pair<const char*, const char*> native_cases[] = {
        {"rank(A,tol=1e-3)", "rank"},
        {"orth(A,tol=0.5)", "orth"},
        {"pinv(A,tol=1)", "pinv"},
        {"schur(A,'c')", "schur"},
        {"funm(A,B)", "funm"},  // the section has no row of this name
    };
    for (const auto& [text, name] : native_cases) {
        const ExpressionResult r = engine.compile(text);
        ASSERT_EQ(r.error, 0) << text;
        EXPECT_TRUE(has_word(r.words, kFirstExtension + native_row(engine, name))) << text;
    }
}

TEST(HostRouting, CoreOperatorsWithoutTheHostTable) {
    ExpressionEngine engine;
    engine.locals({"A", "B"});
    EXPECT_EQ(engine.compile("A\\B").words.back(), 247);
    EXPECT_EQ(engine.compile("inv(A)").words.back(), 261);
}

TEST(HostRouting, RestrictedFrames) {
    ExpressionEngine engine;
    ASSERT_EQ(install_extension_table(engine.ctx, host_builtin_table(), true), 0);
    for (int k = kHostLapackRow + 1; k <= kHostLapackRow + 21; ++k)
        EXPECT_EQ(check_restricted_call(engine.ctx, k), 0) << k;
    EXPECT_EQ(check_restricted_call(engine.ctx, host_row("getenv")), err::secViolation);
}

}  // namespace
}  // namespace mervato::testing
