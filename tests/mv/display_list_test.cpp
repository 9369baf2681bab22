// The open display list: begin fresh or appending, end committing only a list that holds
// anything, and the free space handed out as scratch room.
#include <gtest/gtest.h>

#include "mv/mv.h"
#include "support/mv_test_host.h"

namespace mervato {
namespace {

using testing::MVTestHost;

// Runs the open display list against a real engine context: begin opens room in the display store,
// values go straight into it, and end commits them as a block found under the instance number,
// here 0. Between begin and end, the length in the context tells how much has been written.
class DisplayList : public ::testing::Test {
protected:
    DisplayStore* store() {
        return reinterpret_cast<DisplayStore*>(mv_segment(host.ctx(), kPlotSegment));
    }
    // Needs an open list, and does not check open_list_capacity, so the caller must keep the
    // values few.
    void write(std::initializer_list<double> values) {
        MVEngineContext* ctx = host.ctx();
        for (double v : values) display_list_data(ctx)[ctx->open_list_length++] = v;
    }
    // Returns a copy; a missing block and an empty one both give an empty vector.
    std::vector<double> committed(int32_t key) {
        double* data = nullptr;
        int32_t n = 0;
        if (!display_store_find(store(), key, &data, &n)) return {};
        return std::vector<double>(data, data + n);
    }
    MVTestHost host{size_t{1} << 20};
};

TEST_F(DisplayList, FreshAppendAndCommit) {
    MVEngineContext* ctx = host.ctx();
    double* largest = nullptr;
    int32_t usable = 0;
    // Measured before begin, because the open list is expected to take exactly this largest free
    // run.
    display_store_largest_free(store(), &largest, &usable, true, nullptr);

    // Any value other than -1 will do, so that the reset by begin shows.
    ctx->current_subplot = 3;
    display_list_begin(ctx, 0, true);
    EXPECT_EQ(ctx->open_list_instance, 0);
    EXPECT_EQ(ctx->open_list_length, 0);
    EXPECT_EQ(ctx->open_list_capacity, usable);
    EXPECT_EQ(display_list_data(ctx), largest);
    EXPECT_EQ(ctx->current_subplot, -1);
    write({1, 2, 3});
    display_list_end(ctx);
    EXPECT_EQ(ctx->open_list_instance, -1);
    EXPECT_EQ(committed(0), (std::vector<double>{1, 2, 3}));

    // Appending starts at length 3, so 4 and 5 land at indexes 3 and 4.
    display_list_begin(ctx, 0, false);
    EXPECT_EQ(ctx->open_list_length, 3);
    write({4, 5});
    display_list_end(ctx);
    EXPECT_EQ(committed(0), (std::vector<double>{1, 2, 3, 4, 5}));

    // A fresh list that stays empty leaves no block behind.
    display_list_begin(ctx, 0, true);
    display_list_end(ctx);
    EXPECT_TRUE(committed(0).empty());
    display_list_end(ctx);  // nothing open: nothing happens
    EXPECT_EQ(ctx->open_list_instance, -1);
}

TEST_F(DisplayList, FreeSpace) {
    MVEngineContext* ctx = host.ctx();
    display_list_begin(ctx, 0, true);
    write({7, 7, 7, 7});
    display_list_end(ctx);
    double* largest = nullptr;
    int32_t usable = 0;
    display_store_largest_free(store(), &largest, &usable, true, nullptr);
    void* address = nullptr;
    int32_t bytes = 0;
    mv_display_free_space(ctx, &address, &bytes);
    EXPECT_EQ(address, largest);
    // The store counts in doubles, the free space in bytes, hence the factor 8.
    EXPECT_EQ(bytes, usable * 8);
    EXPECT_EQ(committed(0), (std::vector<double>{7, 7, 7, 7}));
}

TEST_F(DisplayList, CurrentSubplot) {
    mv_set_current_subplot(host.ctx(), 2);
    EXPECT_EQ(host.ctx()->current_subplot, 2);
    // -1 is stored as given, the same value begin leaves.
    mv_set_current_subplot(host.ctx(), -1);
    EXPECT_EQ(host.ctx()->current_subplot, -1);
}

}  // namespace
}  // namespace mervato
