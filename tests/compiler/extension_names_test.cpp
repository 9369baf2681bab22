// Opcode names and the name enumeration across installed extension tables: positions count
// every row, the enumeration only names that start with a letter or "_", and sections are
// found within each row's own table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "compiler/compiler.h"

namespace mervato {
namespace {

// Positions 0-6.
const ExtensionEntry kTableA[] = {
    {nullptr, nullptr, 0, "+write", {}, {}, {}, {}},
    {nullptr, nullptr, 0, "alpha", {}, {}, {}, {}},
    {nullptr, nullptr, 0, "!Safe", {}, {}, {}, {}},
    {nullptr, nullptr, 0, "beta", {}, {}, {}, {}},
    {nullptr, nullptr, 0, "@Unsafe", {}, {}, {}, {}},
    {nullptr, nullptr, 0, "_gamma", {}, {}, {}, {}},
    {nullptr, nullptr, 0, "*other", {}, {}, {}, {}},
    {nullptr, nullptr, 0, "", {}, {}, {}, {}},
};
// Positions 7-11, appended after A: its first row has no header in its own table.
const ExtensionEntry kTableB[] = {
    {nullptr, nullptr, 0, "delta", {}, {}, {}, {}},
    {nullptr, nullptr, 0, "!Tools", {}, {}, {}, {}},
    {nullptr, nullptr, 0, "epsilon", {}, {}, {}, {}},
    {nullptr, nullptr, 0, "mldivide", {}, {}, {}, {}},
    {nullptr, nullptr, 0, "a_name_of_thirty_one_characters", {}, {}, {}, {}},
    {nullptr, nullptr, 0, "", {}, {}, {}, {}},
};

// Each test gets its own context, in a block of engine_context_size() plus 65536 bytes. Tables are
// installed per test, so a test that skips install_both sees none.
class ExtensionNames : public ::testing::Test {
  protected:
    void SetUp() override {
        const size_t size = engine_context_size() + 65536;
        // uint64_t elements keep the storage 8-byte aligned, and make_unique zeroes it.
        block_ = std::make_unique<uint64_t[]>(size / 8);
        ASSERT_EQ(create_engine_context(block_.get(), size, &ctx_), 0);
    }
    void install_both() {
        // A must go first: its seven named rows take positions 0-6, so B starts at 7. The closing
        // row with an empty name takes no position.
        ASSERT_EQ(install_extension_table(ctx_, kTableA, false), 0);
        ASSERT_EQ(install_extension_table(ctx_, kTableB, false), 0);
    }

    std::unique_ptr<uint64_t[]> block_;
    EngineContext* ctx_ = nullptr;
};

struct NameCase {
    int32_t opcode;
    bool symbolic;
    const char* name;
};

TEST_F(ExtensionNames, OpcodeNameCountsEveryRow) {
    install_both();
    // Opcode 347 is position 0, so 347 + 7 is the first row of B. Position 12 is one past the last
    // row and gives an empty name, as 1000 does. In symbolic form mldivide becomes a backslash,
    // while *other keeps its name.
    const NameCase cases[] = {
        {347 + 0, false, "+write"},
        {347 + 2, false, "!Safe"},
        {347 + 6, true, "*other"},
        {347 + 7, false, "delta"},
        {347 + 10, false, "mldivide"},
        {347 + 10, true, "\\"},
        {347 + 11, false, "a_name_of_thirty_one_characters"},
        {347 + 12, false, ""},
        {347 + 1000, false, ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.opcode);
        char name[32];
        // The filler exposes bytes that opcode_name leaves unwritten: all 32 must be set, with
        // zeros after the name. The 31-character name leaves room for a single zero.
        std::memset(name, 0x5A, sizeof name);
        opcode_name(ctx_, c.opcode, c.symbolic, name);
        const size_t length = std::strlen(c.name);
        EXPECT_EQ(std::string(name, length), c.name);
        for (size_t i = length; i < sizeof name; ++i)
            EXPECT_EQ(name[i], '\0') << i;
    }
}

struct IndexCase {
    int32_t index;
    const char* name;
    const char* section;
    int32_t safe;
};

TEST_F(ExtensionNames, EnumerationSkipsHeadersHooksAndOtherRows) {
    install_both();
    // Index 268 is the first extension name. The rows starting with +, *, ! and @ take no index,
    // so the seven names fill 268-274. Names under a ! header are safe (1); those under @ or
    // before any header are not (0). delta falls back to VRK instead of inheriting Unsafe from the
    // end of A.
    const IndexCase cases[] = {
        {267, "zeros", "VRK", 1},      {268, "alpha", "VRK", 0},
        {269, "beta", "Safe", 1},      {270, "_gamma", "Unsafe", 0},
        {271, "delta", "VRK", 0},      {272, "epsilon", "Tools", 1},
        {273, "mldivide", "Tools", 1}, {274, "a_name_of_thirty_one_characters", "Tools", 1},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.index);
        const char* section = nullptr;
        // Neither start value is a valid answer, so an output left unset fails the checks below.
        int32_t safe = -1;
        EXPECT_STREQ(builtin_name_by_index(ctx_, c.index, &section, &safe), c.name);
        EXPECT_STREQ(section, c.section);
        EXPECT_EQ(safe, c.safe);
    }
    // 268 + 7 names = 275 is the first index past the end. The section and safe pointers may be
    // null, for a missing name and for a present one.
    EXPECT_EQ(builtin_name_by_index(ctx_, 275, nullptr, nullptr), nullptr);
    EXPECT_STREQ(builtin_name_by_index(ctx_, 269, nullptr, nullptr), "beta");
}

TEST_F(ExtensionNames, NoTableInstalled) {
    EXPECT_EQ(builtin_name_by_index(ctx_, 268, nullptr, nullptr), nullptr);
    char name[32];
    std::memset(name, 0x5A, sizeof name);
    opcode_name(ctx_, 347, false, name);
    EXPECT_EQ(std::string(name, sizeof name), std::string(32, '\0'));
}

}  // namespace
}  // namespace mervato
