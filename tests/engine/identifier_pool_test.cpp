// The identifier pool: interning, lookup, limits, and nothing changed on a failure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/engine.h"
#include "support/engine_fixture.h"

namespace mervato {
namespace {

using testing::EngineBlock;

// Tests a pool of names that ends at the code's high end and grows downwards by length + 1 bytes
// for each new name. An id is minus the entry's distance from that end, so ids are negative and 0
// can stand for "not found". Each test creates an engine in a block of its own, interns names and
// checks ids, error codes and sizes. Where a call must change nothing, a snapshot of the fill
// count and the pool's bytes is taken first and compared afterwards.
struct PoolSnapshot {
    int32_t fill;
    std::string bytes;
};

// The copy starts pool_bytes below the high end. It is built with an explicit size, so zero bytes
// inside do not cut it short, and it owns its bytes, so later interning cannot alter it.
PoolSnapshot snapshot(EngineContext* ctx) {
    const int size = pool_bytes(ctx);
    return {ctx->pool_fill, std::string(reinterpret_cast<char*>(code_high_end(ctx)) - size, size)};
}

void expect_unchanged(EngineContext* ctx, const PoolSnapshot& before) {
    const PoolSnapshot now = snapshot(ctx);
    EXPECT_EQ(now.fill, before.fill);
    EXPECT_EQ(now.bytes, before.bytes);
}

TEST(IdentifierPool, InterningAndLookup) {
    EngineBlock block(6144);
    EngineContext* ctx = block.create();
    SymbolId a = 0, b = 0;
    ASSERT_EQ(name_pool_intern(ctx, "Tol", 3, 32, &a), 0);
    EXPECT_EQ(a, -18);  // after the keywords' 14 bytes
    const PoolSnapshot before = snapshot(ctx);
    ASSERT_EQ(name_pool_intern(ctx, "Tol", 3, 32, &b), 0);
    EXPECT_EQ(b, a);
    expect_unchanged(ctx, before);
    EXPECT_EQ(name_pool_find(ctx, "tol", 3), -14);  // case matters
    // A prefix or an extension of a stored name is a different name: the length has to match too.
    EXPECT_EQ(name_pool_find(ctx, "to", 2), 0);
    EXPECT_EQ(name_pool_find(ctx, "tols", 4), 0);

    // The out argument is optional.
    EXPECT_EQ(name_pool_intern(ctx, "x", 1, 32, nullptr), 0);
    // "Tol" ended at 18 and its second interning added nothing, so 18 + 1 + 1 = 20.
    EXPECT_EQ(name_pool_find(ctx, "x", 1), -20);

    const char* name = nullptr;
    int length = 0;
    ASSERT_EQ(name_pool_get(ctx, a, &name, &length), 0);
    EXPECT_EQ(std::string(name, length), "Tol");
    EXPECT_EQ(name_pool_get(ctx, a, nullptr, nullptr), 0);
}

// A fresh engine for each case puts an accepted name right after the keywords: length 32 gives -14
// - 32 - 1 = -47, length 255 gives -270.
TEST(IdentifierPool, Failures) {
    struct Case {
        const char* what;
        int length;
        int max_length;
        int expected;
    };
    const std::string long_name(256, 'n');
    const Case cases[] = {
        {"exactly the maximum", 32, 32, 0},
        {"one byte longer", 33, 32, err::nameTooLong},
        {"empty", 0, 32, err::nullName},
        {"negative", -1, 32, err::nullName},
        {"255 bytes", 255, 1000, 0},
        {"256 bytes whatever the maximum", 256, 1000, err::nameTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineBlock block(6144);
        EngineContext* ctx = block.create();
        const PoolSnapshot before = snapshot(ctx);
        // A positive number cannot be an id, so a write to the out argument on a failure would
        // show.
        SymbolId id = 12345;
        EXPECT_EQ(name_pool_intern(ctx, long_name.data(), c.length, c.max_length, &id), c.expected);
        if (c.expected != 0) {
            EXPECT_EQ(id, 12345);
            expect_unchanged(ctx, before);
        } else {
            EXPECT_EQ(id, -14 - c.length - 1);
        }
    }
}

TEST(IdentifierPool, FillsTheFreeRoomExactlyThenOverflows) {
    EngineBlock block(6144);
    EngineContext* ctx = block.create();
    // 2 x (1152 - 72) - 14 = 2146 free bytes.
    const std::string name(255, 'a');
    for (int i = 0; i < 8; ++i) {
        std::string n = name;
        // Different first letters stop the pool from finding the earlier name. Eight names take 8
        // x 256 = 2048 bytes and leave 98.
        n[0] = static_cast<char>('A' + i);
        ASSERT_EQ(name_pool_intern(ctx, n.data(), 255, 255, nullptr), 0) << i;
    }
    // 97 letters and the extra byte fill the last 98 bytes.
    ASSERT_EQ(name_pool_intern(ctx, name.data(), 97, 255, nullptr), 0);
    EXPECT_EQ(pool_bytes(ctx), 2 * (1152 - 72));
    const PoolSnapshot before = snapshot(ctx);
    EXPECT_EQ(name_pool_intern(ctx, "z", 1, 32, nullptr), err::codeOverflow);
    expect_unchanged(ctx, before);
    // Names already present are still found without room.
    EXPECT_EQ(name_pool_intern(ctx, "dim", 3, 32, nullptr), 0);
}

TEST(IdentifierPool, SizeLimit) {
    // The block is large enough that the size limit is reached before the room runs out.
    EngineBlock block(1 << 20);
    EngineContext* ctx = block.create();
    // Fill to 0x7fff - 2 - 100 bytes, so that a 100-byte name makes size + length + 2 exactly
    // 0x7fff, and a 101-byte one passes it.
    char name[256];
    std::memset(name, 'q', sizeof name);
    int i = 0;
    // From 14 bytes, 127 names of 256 bytes lead to 32526; one more would pass the target of
    // 32665.
    while (pool_bytes(ctx) + 256 <= 0x7fff - 2 - 100) {
        std::snprintf(name, sizeof name, "%06d", i++);
        // snprintf ends its six digits with a zero byte here; the letter is put back.
        name[6] = 'q';
        ASSERT_EQ(name_pool_intern(ctx, name, 255, 255, nullptr), 0);
    }
    const int rest = 0x7fff - 2 - 100 - pool_bytes(ctx);
    // The rest is 139 bytes here. It must be at least 2, because rest - 1 is the filler's length
    // and an empty name is refused.
    ASSERT_GE(rest, 2);
    ASSERT_EQ(name_pool_intern(ctx,
                               "filler-filler-filler-filler-filler-filler-filler-filler-"
                               "filler-filler-filler-filler-filler-filler-filler-filler-"
                               "filler-filler-filler-filler-filler-filler-filler-filler-"
                               "filler-filler-filler-filler-filler-filler-filler-filler-"
                               "filler-filler-filler-filler-filler-filler-filler-filler",
                               rest - 1, 255, nullptr),
              0);
    ASSERT_EQ(pool_bytes(ctx), 0x7fff - 2 - 100);

    const std::string big(101, 'B');
    const PoolSnapshot before = snapshot(ctx);
    // 32665 + 101 + 2 = 32768, one more than 0x7fff.
    EXPECT_EQ(name_pool_intern(ctx, big.data(), 101, 255, nullptr), err::symbTableTooLarge);
    expect_unchanged(ctx, before);
    EXPECT_EQ(name_pool_intern(ctx, big.data(), 100, 255, nullptr), 0);
    EXPECT_EQ(pool_bytes(ctx), 0x7fff - 1);
}

TEST(IdentifierPool, GetAndEntryByPosition) {
    EngineBlock block(6144);
    EngineContext* ctx = block.create();
    const char* name = "untouched";
    int length = 99;
    EXPECT_EQ(name_pool_get(ctx, 0, &name, &length), err::invalidKey);
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(length, 99);

    SymbolId newest = 0;
    ASSERT_EQ(name_pool_intern(ctx, "newest", 6, 32, &newest), 0);
    // Positions count from the newest name, so each interning shifts the older ones by one.
    EXPECT_EQ(name_pool_entry(ctx, 0), newest);
    EXPECT_EQ(name_pool_entry(ctx, 1), -14);  // "tol"
    EXPECT_EQ(name_pool_entry(ctx, 4), -4);   // "dim", the oldest
    EXPECT_EQ(name_pool_entry(ctx, 5), 0);
    EXPECT_EQ(name_pool_entry(ctx, -1), 0);
}

}  // namespace
}  // namespace mervato
