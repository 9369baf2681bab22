// The start-up settings: the defaults of a missing file, the memory clamps (values read as
// 64-bit integers), the format letters and the trust options.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host_internal.h"
#include "host/support/fake_settings.h"

namespace mervato::testing {
namespace {

// Without MemMax: half the machine's memory, clamped like any setting.
const int32_t kDefaultMax =
    static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(default_memory_limit()), kMemLimit));

// The store is empty, so each value checked here is supplied by read_host_settings itself. The
// upper memory bound depends on the machine, so it is compared with kDefaultMax instead of a fixed
// number.
TEST(HostSettings, DefaultsWithoutASettingsFile) {
    FakeSettings store;
    const HostSettings s = read_host_settings(&store);
    EXPECT_EQ(s.mem_min, 8388608);
    EXPECT_EQ(s.mem_max, kDefaultMax);
    EXPECT_TRUE(s.highlight());
    EXPECT_EQ(s.interactive_hilight, 1);
    EXPECT_EQ(s.thick_lines, 0);
    // 0xE5E5E5 is 15066597 in decimal, the form in which the start-up test logs the same default.
    EXPECT_EQ(s.background, 0xE5E5E5);
    EXPECT_EQ(s.trust_word(), 4);
    EXPECT_FALSE(s.discard_asserts());
    // The display options of start-up: g, 4 digits, j, compact.
    EXPECT_EQ(s.format_type, 'g');
    EXPECT_EQ(s.format_digits, 4);
    EXPECT_EQ(s.imaginary_symbol, 'j');
    EXPECT_EQ(s.format_loose, 0);
    EXPECT_TRUE(store.writes.empty()) << "reading writes nothing";
}

// MemMin is clamped first, to 8388608 through 0x7ff00000, and MemMax is then raised to at least
// that result. With 16777216 and 9000000 the minimum stands and the maximum becomes 16777216. A
// MemMax of 4294967296 cut to 32 bits would be 0 and end at the minimum; the expected 0x7ff00000
// shows that the clamp sees the full value. Rows expecting kDefaultMax need a machine whose
// default is at least 8388608.
TEST(HostSettings, MemoryClamps) {
    const struct {
        const char* mem_min;  // null: not in the file
        const char* mem_max;
        int32_t min, max;
    } cases[] = {
        {"1000", nullptr, 8388608, kDefaultMax},
        {"0x7fffffff", nullptr, 0x7ff00000, 0x7ff00000},
        {"99999999999", nullptr, 0x7ff00000, 0x7ff00000},  // beyond 32 bits
        {"-99999999999", nullptr, 8388608, kDefaultMax},
        {"16777216", "9000000", 16777216, 16777216},  // below the clamped MemMin
        {"1000", "-1", 8388608, 8388608},
        {nullptr, "4294967296", 8388608, 0x7ff00000},
        {nullptr, "268435456", 8388608, 268435456},
    };
    for (const auto& c : cases) {
        FakeSettings store;
        // A null column leaves the key out of the store, so the default is used and no text is
        // parsed.
        if (c.mem_min) store.put("MemMin", c.mem_min);
        if (c.mem_max) store.put("MemMax", c.mem_max);
        const HostSettings s = read_host_settings(&store);
        EXPECT_EQ(s.mem_min, c.min)
            << (c.mem_min ? c.mem_min : "-") << " " << (c.mem_max ? c.mem_max : "-");
        EXPECT_EQ(s.mem_max, c.max)
            << (c.mem_min ? c.mem_min : "-") << " " << (c.mem_max ? c.mem_max : "-");
    }
}

TEST(HostSettings, FormatLettersAndTrustOptions) {
    const struct {
        const char* key;
        const char* value;
        char format, imaginary;
        int32_t trust_word;
        bool discard;
    } cases[] = {
        {"FormatType", "", 'g', 'j', 4, false},
        {"FormatType", "7x", 'g', 'j', 4, false},
        {"FormatType", "Lx", 'L', 'j', 4, false},
        {"FormatType", "e", 'e', 'j', 4, false},
        {"FormatType", "\xC3\xA9", 'g', 'j', 4, false},  // a letter beyond ASCII is no letter
        {"FormatImagSymbol", "ix", 'g', 'i', 4, false},
        {"FormatImagSymbol", "k", 'g', 'j', 4, false},
        {"FormatImagSymbol", "", 'g', 'j', 4, false},
        {"FormatImagSymbol", "I", 'g', 'j', 4, false},
        {"CodeOptimization", "7", 'g', 'j', 4, false},
        {"CodeOptimization", "0", 'g', 'j', 0, false},
        {"DiscardAssert", "256", 'g', 'j', 4, false},  // only the low byte counts
        {"DiscardAssert", "257", 'g', 'j', 4, true},
    };
    for (const auto& c : cases) {
        // A fresh store for each row keeps a key of an earlier row from reaching this one.
        FakeSettings store;
        store.put(c.key, c.value);
        const HostSettings s = read_host_settings(&store);
        EXPECT_EQ(s.format_type, c.format) << c.key << "=" << c.value;
        EXPECT_EQ(s.imaginary_symbol, c.imaginary) << c.key << "=" << c.value;
        EXPECT_EQ(s.trust_word(), c.trust_word) << c.key << "=" << c.value;
        EXPECT_EQ(s.discard_asserts(), c.discard) << c.key << "=" << c.value;
    }
}

// These values are not normalised on reading: ThickLines stays 3 although start-up uses it as a
// switch. Hexadecimal text is accepted as well as decimal.
TEST(HostSettings, ValuesPassedOnAsRead) {
    FakeSettings store;
    store.put("InteractiveHilight", "256");
    store.put("ThickLines", "3");
    store.put("BkColor", "0x3366CC");
    store.put("FormatLoose", "1");
    store.put("FormatNDigits", "15");
    const HostSettings s = read_host_settings(&store);
    EXPECT_FALSE(s.highlight()) << "the low byte of 256";
    EXPECT_EQ(s.thick_lines, 3);
    EXPECT_EQ(s.background, 0x3366CC);
    EXPECT_EQ(s.format_loose, 1);
    EXPECT_EQ(s.format_digits, 15);
}

// Comparing the whole list of writes fixes both the order and the absence of further keys. The
// same store is then read, so the written text must be in a form that read_host_settings accepts;
// true, for instance, is stored as 1.
TEST(HostSettings, FormatKeysWrittenInOrderAndReadBack) {
    FakeSettings store;
    write_format_settings(&store, 'L', 9, 'i', true);
    EXPECT_EQ(store.writes,
              (std::vector<std::string>{"1.0/FormatType=L", "1.0/FormatNDigits=9",
                                        "1.0/FormatImagSymbol=i", "1.0/FormatLoose=1"}));
    const HostSettings s = read_host_settings(&store);
    EXPECT_EQ(s.format_type, 'L');
    EXPECT_EQ(s.format_digits, 9);
    EXPECT_EQ(s.imaginary_symbol, 'i');
    EXPECT_EQ(s.format_loose, 1);
}

}  // namespace
}  // namespace mervato::testing
