// Display store: exact run layouts after each operation on a store over a plain vector of doubles
// (R = 100, capacity 96, unless a case says otherwise), the lazy merging and the compaction rule,
// the open cases, validation of a restored store, and the display element walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "engine/numeric_constants.h"
#include "mv/mv.h"

namespace mervato {
namespace {

// A store laid over a vector of region doubles (the header is the vector's first double).
struct Store {
    // The vector gets 40 doubles beyond the region, and everything starts at -777, so the slack
    // and any double the store leaves untouched hold a known value.
    explicit Store(int32_t region = 100) : doubles(size_t(region) + 40, -777.0) {
        display_store_init(store(), region);
    }
    // The vector must not be resized once the store is laid out, because pointers handed out by
    // the store functions point into its buffer.
    DisplayStore* store() { return reinterpret_cast<DisplayStore*>(doubles.data()); }
    double* p() { return display_store_area(store()); }
    // A block of n data doubles at p[at], its data key * 1000 + j.
    void put_block(int32_t at, int32_t key, int32_t n) {
        // A run length counts its own two leading doubles, length and key, so 10 data doubles make
        // a run of 12.
        p()[at] = n + 2;
        p()[at + 1] = key;
        for (int32_t j = 0; j < n; ++j) p()[at + 2 + j] = key * 1000 + j;
    }
    // Only the first double of a free run is written; the rest keeps whatever stood there before.
    void put_free(int32_t at, int32_t length) { p()[at] = -length; }
    // Blocks of 10 data doubles under the keys 1..count from p[0], then one free run.
    void blocks_of_ten(int32_t count) {
        // Block k starts at 12 * k, so 3 blocks end at 36 and leave a free run of 60. With 8
        // blocks, 8 * 12 = 96 fills the default capacity and no free run is written.
        for (int32_t k = 0; k < count; ++k) put_block(12 * k, k + 1, 10);
        if (12 * count < store()->capacity) put_free(12 * count, store()->capacity - 12 * count);
        // A cleared flag allows a later query to compact; a test that wants the blocks to stay in
        // place sets it back to 1.
        store()->compacted = 0;
    }
    // The run lengths (negative for free runs) from p[0].
    std::vector<int32_t> runs() {
        std::vector<int32_t> lengths;
        // The walk steps by the absolute run length, so each length met must be nonzero and the
        // runs must tile the capacity exactly.
        for (int32_t i = 0; i < store()->capacity;) {
            const int32_t length = static_cast<int32_t>(p()[i]);
            lengths.push_back(length);
            i += length > 0 ? length : -length;
        }
        return lengths;
    }
    bool block_intact(int32_t key, int32_t n) {
        double* data = nullptr;
        int32_t length = -1;
        // The length must match as well as the key, so a block that was cut or grown does not pass
        // as intact.
        if (!display_store_find(store(), key, &data, &length) || length != n) return false;
        for (int32_t j = 0; j < n; ++j) {
            if (data[j] != key * 1000 + j) return false;
        }
        return true;
    }
    struct Largest {
        double* data;
        int32_t usable;
        int32_t total;
    };
    // The query is not read-only: it merges neighbouring free runs and, when may_compact is true,
    // may also move blocks. Data pointers taken before it can therefore be stale.
    Largest largest(bool may_compact) {
        Largest l{nullptr, 0, 0};
        display_store_largest_free(store(), &l.data, &l.usable, may_compact, &l.total);
        return l;
    }
    std::vector<double> doubles;
};

TEST(DisplayStore, InitCommitAndFind) {
    Store s;
    EXPECT_EQ(s.store()->capacity, 96);
    EXPECT_EQ(s.p()[0], -96);
    EXPECT_EQ(s.store()->compacted, 1);
    Store::Largest l = s.largest(false);
    EXPECT_EQ(l.data, s.p() + 2);
    // The usable count leaves out the two doubles for length and key, 96 - 2 = 94, while the total
    // counts whole runs.
    EXPECT_EQ(l.usable, 94);
    EXPECT_EQ(l.total, 96);

    display_store_commit(s.store(), 7, l.data, 10);
    EXPECT_EQ(s.p()[0], 12);
    EXPECT_EQ(s.p()[1], 7);
    // The commit splits the run: 10 + 2 = 12 doubles become the block and 96 - 12 = 84 stay free
    // behind it. The free space is still one run at the end, so the flag stays 1.
    EXPECT_EQ(s.p()[12], -84);
    EXPECT_EQ(s.store()->compacted, 1);
    double* data = nullptr;
    int32_t n = 0;
    ASSERT_TRUE(display_store_find(s.store(), 7, &data, &n));
    EXPECT_EQ(data, s.p() + 2);
    EXPECT_EQ(n, 10);
    EXPECT_FALSE(display_store_find(s.store(), 8, &data, &n));

    Store full;  // a run of exactly n + 2 doubles leaves no free run behind
    display_store_commit(full.store(), 3, full.p() + 2, 94);
    EXPECT_EQ(full.runs(), (std::vector<int32_t>{96}));
    l = full.largest(true);
    EXPECT_EQ(l.data, nullptr);
    // A negative usable count tells a store without free runs from one whose largest run has just
    // 2 doubles, which would give 0.
    EXPECT_EQ(l.usable, -3);
    EXPECT_EQ(l.total, 0);
}

TEST(DisplayStore, FreeRunsMergeLazilyAndTheFirstOfEqualRunsWins) {
    Store s;
    s.blocks_of_ten(3);
    // Set to 1 so that the check below shows that freeing a block clears the flag.
    s.store()->compacted = 1;
    display_store_free(s.store(), 1);
    display_store_free(s.store(), 2);
    display_store_free(s.store(), 9);  // no such key: nothing
    EXPECT_EQ(s.p()[0], -12);
    EXPECT_EQ(s.p()[12], -12);
    EXPECT_EQ(s.store()->compacted, 0);
    // Even without permission to compact, the query joins the two runs of 12 at p[0] into one of
    // 24. The largest is the closing run of 60 at 36, with data at 38, and the total is 24 + 60 =
    // 84.
    Store::Largest l = s.largest(false);
    EXPECT_EQ(s.p()[0], -24);
    EXPECT_EQ(l.data, s.p() + 38);
    EXPECT_EQ(l.usable, 58);
    EXPECT_EQ(l.total, 84);
    EXPECT_EQ(s.runs(), (std::vector<int32_t>{-24, 12, -60}));

    Store equal;  // free 12, block, free 12, block, free 12 at the end ...
    equal.blocks_of_ten(8);
    display_store_free(equal.store(), 2);
    display_store_free(equal.store(), 4);
    display_store_free(equal.store(), 8);
    // This must follow the frees, which clear the flag. With 0 here the query would compact, since
    // 2 x 12 is below the free total of 36, and the tie could not be seen.
    equal.store()->compacted = 1;
    l = equal.largest(true);
    EXPECT_EQ(l.data, equal.p() + 14);
    EXPECT_EQ(l.usable, 10);
}

TEST(DisplayStore, CompactionWhenFragmentedAndOnlyThen) {
    // Leaves free runs of 12 at 0, 24 and 48. The total of 36 exceeds 96 / 8 = 12 and the largest
    // run of 12 is below 36 / 2, so all conditions for compaction hold.
    auto fragmented = [](Store& s) {
        s.blocks_of_ten(8);
        for (int32_t key : {1, 3, 5}) display_store_free(s.store(), key);
    };
    Store s;
    fragmented(s);
    Store::Largest l = s.largest(true);
    EXPECT_EQ(s.runs(), (std::vector<int32_t>{12, 12, 12, 12, 12, -36}));
    for (int32_t key : {2, 4, 6, 7, 8}) EXPECT_TRUE(s.block_intact(key, 10)) << key;
    EXPECT_EQ(s.p()[60], -36);
    EXPECT_EQ(s.store()->compacted, 1);
    EXPECT_EQ(l.usable, 34);
    // On a store already compacted, the call returns the data place of the closing free run, 60 +
    // 2.
    EXPECT_EQ(display_store_compact(s.store()), s.p() + 62);

    // Each case breaks one condition of the rule, so the query leaves the blocks in place.
    Store compacted_by_hand;
    fragmented(compacted_by_hand);
    compacted_by_hand.store()->compacted = 1;
    Store large_enough;  // 2 x largest >= free total: one free run of 24 among 36
    large_enough.blocks_of_ten(8);
    for (int32_t key : {1, 2, 5}) display_store_free(large_enough.store(), key);
    Store little_free(140);  // free total 14 <= capacity 136 / 8, largest 6 < 14 / 2
    little_free.put_free(0, 6);
    little_free.put_block(6, 2, 10);
    little_free.put_free(18, 6);
    little_free.put_block(24, 4, 108);
    little_free.put_free(134, 2);
    // Initialisation set the flag to 1, which alone would stop compaction; clearing it leaves the
    // small free total as the deciding condition.
    little_free.store()->compacted = 0;
    for (Store* c : {&compacted_by_hand, &large_enough, &little_free}) {
        const std::vector<int32_t> before = c->runs();
        c->largest(true);
        EXPECT_EQ(c->store()->compacted, c == &compacted_by_hand ? 1 : 0);
        // The runs of keys 1 and 2 are neighbours, so merging takes one run off that store
        // although no block moves.
        EXPECT_EQ(c->runs().size(), before.size() - (c == &large_enough ? 1 : 0));
    }
}

TEST(DisplayStore, TruncateCutsTheTailOrFreesTheBlock) {
    Store s;
    s.blocks_of_ten(1);
    s.store()->compacted = 1;
    display_store_truncate(s.store(), 1, 10);
    // A length equal to or above the current one changes nothing, so truncation cannot grow a
    // block.
    display_store_truncate(s.store(), 1, 50);
    EXPECT_EQ(s.runs(), (std::vector<int32_t>{12, -84}));
    EXPECT_EQ(s.store()->compacted, 1);
    display_store_truncate(s.store(), 1, 4);
    EXPECT_EQ(s.p()[0], 6);
    // Keeping 4 data doubles leaves a block of 6, and the 6 doubles cut off become a free run that
    // is not yet merged with the 84 behind it.
    EXPECT_EQ(s.p()[6], -6);
    EXPECT_EQ(s.store()->compacted, 0);
    EXPECT_TRUE(s.block_intact(1, 4));
    display_store_truncate(s.store(), 1, 0);
    EXPECT_EQ(s.p()[0], -6);
    EXPECT_FALSE(display_store_find(s.store(), 1, nullptr, nullptr));
}

TEST(DisplayStore, ResizeGrowsAndShrinksOnlyAboveTheUsedPart) {
    Store s(120);
    // The memory holds 120 doubles but the store is laid out for 100, which leaves room to grow in
    // place.
    display_store_init(s.store(), 100);
    EXPECT_EQ(display_store_resize(s.store(), 100), 0);
    EXPECT_EQ(display_store_resize(s.store(), 120), 0);
    EXPECT_EQ(s.store()->capacity, 116);
    // The 20 new doubles form a free run of their own; joining it to its neighbour is left to a
    // later query.
    EXPECT_EQ(s.runs(), (std::vector<int32_t>{-96, -20}));

    Store one;
    one.put_block(0, 5, 46);
    one.put_free(48, 48);
    one.store()->compacted = 0;
    // A region of 52 gives capacity 48, exactly the used part, and is still refused: at least one
    // free double must remain. The refused call has already compacted, as the flag shows.
    EXPECT_EQ(display_store_resize(one.store(), 52), mverr::exhaustedRsrc);
    EXPECT_EQ(one.store()->capacity, 96);
    EXPECT_EQ(one.store()->compacted, 1);
    EXPECT_EQ(display_store_resize(one.store(), 53), 0);
    EXPECT_EQ(one.store()->capacity, 49);
    // With 53 the capacity is 49, and the closing free run is a single double.
    EXPECT_EQ(one.p()[48], -1);
    EXPECT_TRUE(one.block_intact(5, 46));
}

TEST(DisplayStore, MoveBetweenOverlappingPlaces) {
    for (int32_t shift : {16, -16}) {
        std::vector<double> region(200, 0.0);
        // The regions of 100 overlap by 84 doubles in both directions, so a copy running in the
        // wrong order would overwrite source data not yet read. The starts keep both places inside
        // the 200 doubles.
        const size_t from = shift > 0 ? 20 : 60;
        auto* source = reinterpret_cast<DisplayStore*>(region.data() + from);
        display_store_init(source, 100);
        double* p = display_store_area(source);
        for (int32_t k = 0; k < 6; ++k) {
            p[12 * k] = 12;
            p[12 * k + 1] = k + 1;
            for (int32_t j = 0; j < 10; ++j) p[12 * k + 2 + j] = k * 100 + j;
        }
        p[72] = -24;
        p[12] = -12;  // key 2 freed
        auto* destination = reinterpret_cast<DisplayStore*>(region.data() + from + shift);
        ASSERT_EQ(display_store_move(source, destination, 100), 0) << shift;
        const double* q = display_store_area(destination);
        EXPECT_EQ(destination->capacity, 96);
        EXPECT_EQ(q[12], -12);
        EXPECT_EQ(q[72], -24);
        // Key 2 is left out because its block is free, and the contents of a free run are not
        // checked.
        for (int32_t k : {0, 2, 3, 4, 5}) {
            EXPECT_EQ(q[12 * k], 12);
            EXPECT_EQ(q[12 * k + 1], k + 1);
            for (int32_t j = 0; j < 10; ++j) EXPECT_EQ(q[12 * k + 2 + j], k * 100 + j);
        }
    }
}

TEST(DisplayStore, OpenUnknownGrowInPlaceMoveAndOverflow) {
    double* data = nullptr;
    int32_t length = -1, capacity = -1;
    {
        Store s;
        s.blocks_of_ten(1);
        const std::vector<double> before = s.doubles;
        ASSERT_EQ(display_store_open(s.store(), 9, &data, &length, &capacity), 0);
        EXPECT_EQ(data, s.p() + 14);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(capacity, 82);
        // Opening an unknown key only reports the place; the key enters the store with the commit.
        EXPECT_EQ(s.doubles, before);
    }
    {
        Store s;  // a lone block followed by the free run of 84 grows in place
        s.blocks_of_ten(1);
        ASSERT_EQ(display_store_open(s.store(), 1, &data, &length, &capacity), 0);
        EXPECT_EQ(data, s.p() + 2);
        EXPECT_EQ(length, 10);
        EXPECT_EQ(capacity, 94);
        // While open, the block and the free run behind it stand as one free run of 12 + 84 = 96,
        // so the commit has to put the block back.
        EXPECT_EQ(s.p()[0], -96);
        display_store_commit(s.store(), 1, data, 30);
        EXPECT_EQ(s.p()[0], 32);
        EXPECT_EQ(s.p()[32], -64);
        EXPECT_EQ(s.p()[2], 1000);
    }
    {
        Store s;  // a block follows: the data move to the free run at 24
        s.blocks_of_ten(2);
        ASSERT_EQ(display_store_open(s.store(), 1, &data, &length, &capacity), 0);
        EXPECT_EQ(data, s.p() + 26);
        EXPECT_EQ(length, 10);
        EXPECT_EQ(capacity, 70);
        EXPECT_EQ(s.p()[0], -12);
        EXPECT_EQ(data[9], 1009);
    }
    {
        Store s;  // n + G = 22 < 72 / 2: the data move to the run at 36
        s.put_block(0, 7, 10);
        s.put_free(12, 12);
        s.put_block(24, 8, 10);
        s.put_free(36, 60);
        // Growing in place would give only 12 + 12 - 2 = 22 data doubles, while the run of 60
        // gives 58.
        ASSERT_EQ(display_store_open(s.store(), 7, &data, &length, &capacity), 0);
        EXPECT_EQ(data, s.p() + 38);
        EXPECT_EQ(capacity, 58);
        EXPECT_EQ(data[0], 7000);
        EXPECT_EQ(s.p()[0], -12);
    }
    {
        Store s;  // the data fit no free run even after compaction: nothing changes
        s.put_block(0, 7, 40);
        s.put_block(42, 8, 40);
        s.put_free(84, 12);
        s.store()->compacted = 0;
        const std::vector<double> before = s.doubles;
        EXPECT_EQ(display_store_open(s.store(), 7, &data, &length, &capacity),
                  mverr::plotOverflow);
        // The comparison covers the header too, so a failed open leaves capacity and flag as they
        // were.
        EXPECT_EQ(s.doubles, before);
    }
    {
        Store s;  // free space for scratch use: the largest run after compaction, in bytes
        s.blocks_of_ten(8);
        for (int32_t key : {1, 3, 5}) display_store_free(s.store(), key);
        int32_t bytes = 0;
        display_store_free_space(s.store(), &data, &bytes);
        EXPECT_EQ(data, s.p() + 62);
        EXPECT_EQ(bytes, 34 * 8);
    }
}

TEST(DisplayStore, SubplotMarkerNeedsFiveDoubles) {
    std::vector<double> list(10, 0.5);
    int32_t length = 5;
    // The marker takes 5 doubles, so a list of length 5 just fits in 10; at length 6 the call
    // fails and leaves both list and length alone.
    EXPECT_TRUE(display_append_subplot_marker(list.data(), 10, &length, 3));
    EXPECT_EQ(length, 10);
    EXPECT_EQ(std::vector<double>(list.begin() + 5, list.end()),
              (std::vector<double>{76, -1, -1, 1, 3}));
    std::vector<double> short_list(10, 0.5);
    length = 6;
    EXPECT_FALSE(display_append_subplot_marker(short_list.data(), 10, &length, 3));
    EXPECT_EQ(length, 6);
    EXPECT_EQ(short_list, std::vector<double>(10, 0.5));
}

TEST(DisplayStore, ConsistencyOfARestoredStore) {
    const struct {
        const char* what;
        int32_t at;
        double value;
        int32_t region;
    } broken[] = {
        {"run length 0", 12, 0, 100},
        {"run length NaN", 12, kNaN, 100},
        {"run length infinite", 12, kInf, 100},
        {"run length 1.5", 12, 1.5, 100},
        {"run past the capacity", 24, -73, 100},
        {"block of length 1", 24, 1, 100},
        {"block past the region", 24, 72, 90},
        {"key NaN", 13, kNaN, 100},
        {"key fractional", 13, 2.5, 100},
        {"key infinite", 13, -kInf, 100},
        {"two blocks with one key", 13, 1, 100},
        {"run starting outside the region", 24, -72, 25},
    };
    // Each case changes at most one double of a store just found consistent, or passes a smaller
    // region, so the refusal comes from that alone. For example, -73 at 24 ends at 97, past the
    // capacity of 96.
    for (const auto& c : broken) {
        Store s;
        s.blocks_of_ten(2);  // blocks at 0 and 12, free 72 at 24
        ASSERT_TRUE(display_store_is_consistent(s.store(), 100));
        s.p()[c.at] = c.value;
        EXPECT_FALSE(display_store_is_consistent(s.store(), c.region)) << c.what;
    }
    Store larger_writer(200);  // its closing free run reaches past a region of 100
    larger_writer.blocks_of_ten(2);
    EXPECT_TRUE(display_store_is_consistent(larger_writer.store(), 100));
    // The shrink cuts the closing free run to the new capacity, 96 - 24 = 72, and the two blocks
    // stay.
    EXPECT_EQ(display_store_resize(larger_writer.store(), 100), 0);
    EXPECT_EQ(larger_writer.runs(), (std::vector<int32_t>{12, 12, -72}));
}

// An element takes 4 leading doubles plus its count, so from 0 a count of 2 leads to 6. A count of
// 7 ends at 11, the list's end, and is accepted; 8 would pass it and gives -1.
TEST(DisplayElements, NextElementStaysInsideTheList) {
    std::vector<double> list = {1, -1, 1, 2, 0, 0, 76, -1, -1, 1, 0};
    const struct {
        int32_t e;
        double count;
        int32_t length;
        int32_t next;
    } cases[] = {
        {0, 2, 11, 6},     {6, 1, 11, 11},   {0, 7, 11, 11},     {0, 8, 11, -1},
        {0, -1, 11, -1},   {0, kNaN, 11, -1}, {0, 2.5, 11, -1},  {0, kInf, 11, -1},
        {8, 0, 11, -1},    {7, 0, 11, 11},   {0, 1e300, 11, -1},
    };
    for (const auto& c : cases) {
        std::vector<double> l = list;
        // The count stands at e + 3. For e = 8 that is index 11, outside the list, so the value
        // goes to index 0 instead, which the element at 8 does not include.
        l[size_t(c.e) + 3 < l.size() ? size_t(c.e) + 3 : 0] = c.count;
        EXPECT_EQ(display_element_next(l.data(), c.length, c.e), c.next)
            << c.e << " " << c.count;
    }
}

}  // namespace
}  // namespace mervato
