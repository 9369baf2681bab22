// The engines' clock: slots hold a counter value; the process-time flag reads CPU time in
// 100 ns units, otherwise a monotonic counter at 1e9 per second; a failing clock answers 0 and
// keeps the slot.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "host/host_internal.h"

namespace mervato::testing {
namespace {

int64_t g_cpu_value = 0;
int64_t g_monotonic_value = 0;
bool g_fail = false;

bool fake_source(bool cpu, int64_t* value) {
    if (g_fail) return false;
    *value = cpu ? g_cpu_value : g_monotonic_value;
    return true;
}

int64_t slot_value(const char* slot) {
    int64_t v = 0;
    std::memcpy(&v, slot, sizeof v);
    return v;
}

class HostClock : public ::testing::Test {
  protected:
    void SetUp() override { g_fail = false; }
    void TearDown() override { set_host_clock_source(nullptr); }
};

TEST_F(HostClock, UnitsResetAndFailure) {
    set_host_clock_source(fake_source);
    // Slots one after the other, the second unaligned within the array as in an 8-byte stride
    // that starts at an odd offset.
    alignas(8) char slots[1 + kClockSlots * kClockSlotBytes] = {};
    char* slot = slots + 1;
    const struct {
        int64_t cpu, monotonic;
        int cpu_flag, reset;
        bool fail;
        double seconds;
        int64_t slot_after;
    } steps[] = {
        {20000000, 5000000000, 1, 1, false, 2.0, 20000000},  // reset stores the current value
        {35000000, 5000000000, 1, 0, false, 1.5, 20000000},  // 100 ns units
        {35000000, 7500000000, 0, 0, false, 7.48,
         20000000},                                 // the monotonic counter against the same slot
        {0, 0, 1, 1, true, 0.0, 20000000},          // failing: 0, the slot kept
        {40000000, 0, 1, 0, false, 2.0, 20000000},  // measured from the last good one
        {0, 9000000000, 0, 1, false, 8.98, 9000000000},
        {0, 9250000000, 0, 0, false, 0.25, 9000000000},
    };
    for (const auto& s : steps) {
        g_cpu_value = s.cpu;
        g_monotonic_value = s.monotonic;
        g_fail = s.fail;
        EXPECT_DOUBLE_EQ(host_clock(slot, s.cpu_flag, s.reset), s.seconds);
        EXPECT_EQ(slot_value(slot), s.slot_after);
    }
}

TEST_F(HostClock, ProcessTimeCountsCpuNotSleep) {
    char cpu_slot[8] = {};
    char wall_slot[8] = {};
    host_clock(cpu_slot, 1, 1);
    host_clock(wall_slot, 0, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LT(host_clock(cpu_slot, 1, 1), 0.03) << "a sleep uses almost no CPU time";
    EXPECT_GE(host_clock(wall_slot, 0, 1), 0.1);
    // Busy until the process has used 0.2 s of CPU time (other programs may share the cores,
    // so wall time says nothing about it).
    volatile double sink = 0;
    const std::clock_t start = std::clock();
    while (std::clock() - start < CLOCKS_PER_SEC / 5)
        sink = sink + 1.0;
    EXPECT_GE(host_clock(cpu_slot, 1, 0), 0.15);
    EXPECT_GE(host_clock(wall_slot, 0, 0), 0.2);
}

}  // namespace
}  // namespace mervato::testing
