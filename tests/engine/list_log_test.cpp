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

// The entries sorted by index, each given the place of the element it replaces in `list`.
void locate(const Units& list, std::vector<ListLogEntry>* entries) {
    std::sort(entries->begin(), entries->end(),
              [](const ListLogEntry& a, const ListLogEntry& b) { return a.index < b.index; });
    int32_t unit = 0;
    int32_t index = 0;
    for (ListLogEntry& e : *entries) {
        for (; index < e.index; ++index)
            unit += element_units(list.data() + unit);
        e.old_at = unit;
        e.old_units = element_units(list.data() + unit);
    }
}

// The unit from which a packed list is all zero (its size when its last unit is not).
int32_t zero_part(const Units& list) {
    auto at = static_cast<int32_t>(list.size());
    while (at > 0 && list[static_cast<size_t>(at) - 1] == 0)
        --at;
    return at;
}

// Lists of 1 to 60 elements (element 0 never logged, as a dimension element is not), elements
// of 0 to 6 data units, logs of up to every other element, in random order, growing and
// shrinking; in half the lists the elements behind a random one are empty (all zero), and the
// settle is told where that zero part starts. The settled list must equal the list rebuilt
// with the logged elements in place, and the units after it must be untouched.
TEST(ListLog, SettleAgreesWithRebuild) {
    std::mt19937_64 rng(7);
    constexpr uint64_t kUntouched = 0xDEADBEEFDEADBEEF;
    for (int trial = 0; trial < 50000; ++trial) {
        const int32_t n = 1 + static_cast<int32_t>(rng() % 60);
        const bool zero_tail = trial % 2 == 1;
        const int32_t empty_from = zero_tail ? 1 + static_cast<int32_t>(rng() % n) : n;
        std::vector<Units> old(n);
        for (int32_t i = 0; i < n; ++i)
            old[i] = i >= empty_from ? Units(kListElementHeaderUnits, 0)
                                     : element(rng, static_cast<int32_t>(rng() % 7), i + 1);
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
            element_header(e.data())->name = element_header(old[index].data())->name;
            entries.push_back({index, static_cast<int32_t>(logged.size()),
                               static_cast<int32_t>(e.size()), 0, 0, 0});
            logged.insert(logged.end(), e.begin(), e.end());
            want[index] = e;
        }
        const Units before = packed(old);
        const Units expect = packed(want);
        locate(before, &entries);
        const auto old_units = static_cast<int32_t>(before.size());
        Units block(std::max(before.size(), expect.size()) + 3, kUntouched);
        std::copy(before.begin(), before.end(), block.begin());
        const int32_t units =
            settle_packed_list(block.data(), old_units, entries.data(), count, logged.data(),
                               zero_tail ? zero_part(before) : kNoZeroTail);
        ASSERT_EQ(units, static_cast<int32_t>(expect.size())) << "trial " << trial;
        ASSERT_TRUE(std::equal(expect.begin(), expect.end(), block.begin())) << "trial " << trial;
        for (size_t k = std::max(before.size(), expect.size()); k < block.size(); ++k)
            ASSERT_EQ(block[k], kUntouched) << "trial " << trial;
    }
}

}  // namespace
}  // namespace mervato
