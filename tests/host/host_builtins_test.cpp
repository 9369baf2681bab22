// The host's first extension table: its rows in their fixed order with the "!lapack" block in
// place, the feature test, and the hooks and rows that do not answer yet.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/support/engine_fixture.h"
#include "host/host_builtins.h"
#include "linalg/linalg.h"

namespace mervato::testing {
namespace {

TEST(HostBuiltins, RowsInTheirFixedOrder) {
    const std::vector<std::string> names = {
        "!VRK",   "+write",     "+iocbuffering", "+iocontrol", "@VRK",    "@Mervato",
        "quit",   "hasfeature", "@VRK",          "clock",      "tic",     "toc",
        "@MVdlg", "getfile",    "putfile",       "!lapack",    "balance", "chol",
        "cond",   "det",        "eig",           "hess",       "inv",     "logm",
        "lu",     "mldivide",   "mrdivide",      "orth",       "null",    "pinv",
        "qr",     "qz",         "rank",          "rcond",      "schur",   "sqrtm",
        "svd",    "@VRK",       "@lnchurl",      "launchurl",  "@unix",   "getenv",
        "setenv", "unsetenv"};
    ASSERT_EQ(names.size(), static_cast<size_t>(kHostBuiltinRows));
    const ExtensionEntry* t = host_builtin_table();
    for (int k = 0; k < kHostBuiltinRows; ++k) {
        EXPECT_EQ(t[k].name, names[k]) << "row " << k;
        EXPECT_EQ(t[k].type_index, 0);
        EXPECT_EQ(is_section_header(t[k]), t[k].handler == nullptr) << names[k];
    }
    EXPECT_EQ(t[kHostBuiltinRows].name[0], '\0');
    EXPECT_EQ(std::memcmp(t + kHostLapackRow, lapack_section(),
                          sizeof(ExtensionEntry) * kLapackSectionRows),
              0);
    EXPECT_EQ(t[1].min_in, 2) << "+write's line end";
}

TEST(HostBuiltins, FeatureTestAndStandIns) {
    const ExtensionEntry* t = host_builtin_table();
    EngineBlock block(size_t{1} << 16);
    EngineContext* ctx = block.create_and_reset();
    const ExtensionEntry& feature = t[7];
    for (const char* name : {"fileio", "file", "fileiox", ""}) {
        uint16_t* chars = nullptr;
        const int n = static_cast<int>(std::strlen(name));
        ASSERT_EQ(push_char_row(ctx, n, &chars), 0);
        for (int k = 0; k < n; ++k)
            chars[k] = static_cast<uint8_t>(name[k]);
        ASSERT_EQ(handler_as<BuiltinHandler>(feature)(ctx, 1, 1, feature.user_data), 0);
        uint8_t b = 2;
        ASSERT_EQ(pop_bool(ctx, &b), 0);
        EXPECT_EQ(b, std::strcmp(name, "fileio") == 0 ? 1 : 0) << name;
    }
    EXPECT_EQ(handler_as<StreamWriteHandler>(t[1])(ctx, 1, "x", 1, nullptr), err::badFileID);
    EXPECT_EQ(handler_as<IoBufferingHandler>(t[2])(ctx, 1, 1, nullptr), err::badFileID);
    int32_t value = 0;
    EXPECT_EQ(handler_as<IoControlHandler>(t[3])(ctx, 1, IoControlRequest{}, &value, nullptr),
              err::badFileID);
    for (int k : {6, 9, 10, 11, 13, 14, 39, 41, 42, 43})
        EXPECT_EQ(handler_as<BuiltinHandler>(t[k])(ctx, 0, 0, nullptr), err::notSupported)
            << t[k].name;
}

}  // namespace
}  // namespace mervato::testing
