// The settle of a list's store log: random packed lists and logs against a plain rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/list_log.h"
#include "engine/lists.h"

namespace mervato {
namespace {

using Units = std::vector<uint64_t>;

// An element: a header {kind, size, extra, name} and size data units.
Units element(std::mt19937_64& rng, int32_t size, int32_t name) {
    Units e(kListElementHeaderUnits + size);
    *element_header(e.data()) = {static_cast<int32_t>(rng() % 3), size,
                                 static_cast<int32_t>(rng() % 5), name};
    for (int32_t k = 0; k < size; ++k)
        e[kListElementHeaderUnits + k] = rng();
    return e;
}

Units packed(const std::vector<Units>& elements) {
    Units all;
    for (const Units& e : elements)
        all.insert(all.end(), e.begin(), e.end());
    return all;
}

// Lists of 1 to 60 elements (element 0 never logged, as a dimension element is not), elements
// of 0 to 6 data units, logs of up to every other element, in random order, growing and
// shrinking. The settled list must equal the list rebuilt with the logged elements in place,
// each keeping its old name, and the units after it must be untouched.
TEST(ListLog, SettleAgreesWithRebuild) {
    std::mt19937_64 rng(7);
    constexpr uint64_t kUntouched = 0xDEADBEEFDEADBEEF;
    for (int trial = 0; trial < 50000; ++trial) {
        const int32_t n = 1 + static_cast<int32_t>(rng() % 60);
        std::vector<Units> old(n);
        for (int32_t i = 0; i < n; ++i)
            old[i] = element(rng, static_cast<int32_t>(rng() % 7), static_cast<int32_t>(i + 1));
        std::vector<int32_t> order(n - 1);
        for (int32_t i = 1; i < n; ++i)
            order[i - 1] = i;
        std::shuffle(order.begin(), order.end(), rng);
        const auto count = static_cast<int32_t>(order.empty() ? 0 : rng() % (order.size() + 1));
        std::vector<Units> want = old;
        std::vector<ListLogEntry> entries;
        Units logged;
        for (int32_t j = 0; j < count; ++j) {
            const int32_t index = order[j];
            Units e = element(rng, static_cast<int32_t>(rng() % 7), 0);
            entries.push_back({index, static_cast<int32_t>(logged.size()),
                               static_cast<int32_t>(e.size()), 0, 0, 0});
            logged.insert(logged.end(), e.begin(), e.end());
            element_header(e.data())->name = element_header(old[index].data())->name;
            want[index] = e;
        }
        const Units before = packed(old);
        const Units expect = packed(want);
        const auto old_units = static_cast<int32_t>(before.size());
        Units block(std::max(before.size(), expect.size()) + 3, kUntouched);
        std::copy(before.begin(), before.end(), block.begin());
        const int32_t units =
            settle_packed_list(block.data(), old_units, entries.data(), count, logged.data());
        ASSERT_EQ(units, static_cast<int32_t>(expect.size())) << "trial " << trial;
        ASSERT_TRUE(std::equal(expect.begin(), expect.end(), block.begin())) << "trial " << trial;
        for (size_t k = std::max(before.size(), expect.size()); k < block.size(); ++k)
            ASSERT_EQ(block[k], kUntouched) << "trial " << trial;
    }
}

}  // namespace
}  // namespace mervato
