// The application engine allocates nothing: this program counts every call of the global
// operator new while a subplot record is fitted, zoomed, panned, turned by the camera and
// projected, and while a name table is filled, searched and resized.
#include <gtest/gtest.h>

#include <cstring>

#include "common/allocation_counter.h"
#include "mv/mv.h"

namespace mervato {
namespace {

using testing::allocations;

TEST(NoAllocation, SubplotFitCameraZoomAndProjection) {
    Subplot s;
    std::memset(&s, 0, sizeof s);
    double xs[64], ys[64], zs[64], px[64], py[64], depth[64];
    for (int i = 0; i < 64; ++i) {
        xs[i] = i;
        ys[i] = i * 0.5;
        zs[i] = 64 - i;
    }
    const long before = allocations.load();
    scale_init_3d(&s);
    scale_set_frame(&s, 0, 640, 0, 480);
    scale_set_margins(&s, 5, 0.5, 1.5, 1.5);
    scale_extend_limits_by_data(&s, xs, ys, nullptr, 64);
    scale_zoom_to_rect(&s, 100, 300, 100, 300);
    scale_zoom_out_rect(&s, 320, 240);
    scale_pan(&s, 10, -5);
    scale_project_points_3d(&s, xs, ys, nullptr, 64, px, py, depth);
    subplot_set_title(&s, "title", -1);

    scale_init_3d(&s);
    scale_set_3d(&s, true);
    scale_extend_limits_by_data(&s, xs, ys, zs, 64);
    camera_set_view_angle(&s, 30);
    camera_orbit(&s, 0.3, 0.2);
    camera_pan(&s, 0.1, 0.1);
    camera_roll(&s, 0.2);
    scale_project_points_3d(&s, xs, ys, zs, 64, px, py, depth);
    EXPECT_EQ(allocations.load() - before, 0);
}

TEST(NoAllocation, NameTable) {
    alignas(8) unsigned char block[4096];
    auto* table = reinterpret_cast<MVNameTable*>(block);
    const long before = allocations.load();
    int32_t id = 0;
    const char* name = nullptr;
    EXPECT_EQ(name_table_init(table, 2048), 0);
    EXPECT_EQ(name_table_add_standard_variables(table), 0);
    EXPECT_EQ(name_table_add(table, "a_name_longer_than_twenty_eight_bytes", 0, &id), 0);
    EXPECT_EQ(name_table_add_with_id(table, 4000, "other", 5), 0);
    EXPECT_EQ(name_table_find(table, "_idleamount", 0, &id), 0);
    EXPECT_EQ(name_table_name(table, 4000, &name), 0);
    EXPECT_EQ(name_table_resize(table, 4096), 0);
    EXPECT_EQ(allocations.load() - before, 0);
}

}  // namespace
}  // namespace mervato
