// Values read from outside data: each case is a value's descriptor and data, sound or not.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/lists.h"
#include "engine/value_check.h"

namespace mervato {
namespace {

// Feeds hand-written descriptors and data to value_is_sound and compares its verdict with the
// expected one. A case gives the kind bits, the extra word and the data, while the size in 64-bit
// units is worked out from the number of words. Lists are checked element by element, down to a
// nesting limit, and a reference can be passed on to a hook that has the last word.
struct Case {
    const char* name;
    int32_t kind;
    int32_t extra;
    std::vector<int32_t> words;  // the data as 32-bit words, two per unit
    bool sound;
};

constexpr int32_t kBinary = 0x02;
constexpr int32_t kList = 0x04;
constexpr int32_t kReference = 0x08;

TEST(ValueCheck, KindsSizesArrayHeadersAndListElements) {
    const int32_t int8 = class_word(ArrayClass::int8);
    const int32_t dbl = class_word(ArrayClass::double_complex);
    // An int8 array of 2 x 3 needs 6 bytes and fits the 8 of its one data unit, but 2 x 5 needs
    // 10. A list element starts with a header of four words, the first two being kind and size in
    // units: a size of 2 with one unit left runs past the list.
    const Case cases[] = {
        {"plain 1x2", 0, 2, {0, 0, 0, 0}, true},
        {"complex pair", 0x01, 1, {0, 0, 0, 0}, true},
        {"complex half a pair", 0x01, 1, {0, 0}, false},
        {"unknown kind bit", 0x80, 0, {}, false},
        {"int8 2x3 in one unit", kBinary, 3, {int8, 2, 2, 3, 0, 0}, true},
        {"int8 2x5 in one unit", kBinary, 3, {int8, 2, 2, 5, 0, 0}, false},
        {"negative dimension", kBinary, 3, {int8, 2, -1, 3}, false},
        {"dimensions past the data", kBinary, 3, {int8, 9, 1, 1}, false},
        {"unknown class", kBinary, 3, {7, 2, 1, 1, 0, 0}, false},
        {"complex 1x1 needs two units", kBinary, 3, {dbl, 2, 1, 1, 0, 0}, false},
        {"empty list", kList, 0, {}, true},
        {"list of one scalar", kList, 0, {0, 1, 1, 0, 0, 0}, true},
        {"element past the list", kList, 0, {0, 2, 1, 0, 0, 0}, false},
        {"list with a stray unit", kList, 0, {0, 0, 0, 0, 0, 0}, false},
        {"nested element unsound", kList, 0, {0x80, 0, 0, 0}, false},
        {"reference of four units", kReference, 0, std::vector<int32_t>(8, 0), true},
        {"reference bit with two units", kReference | 0x20, 0, {0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> data((c.words.size() + 1) / 2);
        if (!c.words.empty()) std::memcpy(data.data(), c.words.data(), 4 * c.words.size());
        const int32_t size = static_cast<int32_t>(data.size());
        EXPECT_EQ(value_is_sound(c.kind, size, c.extra, data.data(), nullptr), c.sound) << c.name;
    }
}

TEST(ValueCheck, NestingIsBoundedAndReferencesGoToTheHook) {
    // Lists nested one inside the other, each an element header around the next.
    const auto nested = [](int depth) {
        // Each header takes two units and its size covers all that follows. Depth 3 gives 6 units
        // with sizes 4, 2 and 0, the innermost list being empty. The value passed in is itself a
        // list around these.
        std::vector<uint64_t> data(2 * static_cast<size_t>(depth));
        for (int k = 0; k < depth; ++k) {
            auto* h = reinterpret_cast<ListElementHeader*>(data.data() + 2 * k);
            *h = {kList, 2 * (depth - k - 1), 0, 0};
        }
        return data;
    };
    const std::vector<uint64_t> fits = nested(kMaxCheckedNesting - 1);
    EXPECT_TRUE(value_is_sound(kList, static_cast<int32_t>(fits.size()), 0, fits.data(), nullptr));
    const std::vector<uint64_t> deep = nested(kMaxCheckedNesting + 1);
    EXPECT_FALSE(value_is_sound(kList, static_cast<int32_t>(deep.size()), 0, deep.data(), nullptr));

    ReferenceData r{};
    r.block = 7;
    int seen = 0;
    // The lambda captures nothing and reaches seen through the user pointer. Its refusal alone
    // makes a reference of the right size unsound.
    const ValueCheckHooks refuse{[](const ReferenceData* d, void* user) {
                                     *static_cast<int*>(user) = d->block;
                                     return false;
                                 },
                                 &seen};
    EXPECT_FALSE(value_is_sound(kReference, kReferenceUnits, 0,
                                reinterpret_cast<const uint64_t*>(&r), &refuse));
    EXPECT_EQ(seen, 7);
}

}  // namespace
}  // namespace mervato
