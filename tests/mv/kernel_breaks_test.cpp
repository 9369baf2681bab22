// Long native kernels end on a break request. Each case stacks operands sized so that the kernel
// runs for many seconds, starts it, sends the break from another thread once it is running, and
// checks that the run ends with the break error within 0.5 s of the request and that the engine
// runs the next command with its stack as it was. Only the time from the request to the return
// is measured, so a loaded machine slows the kernel but not the verdict.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "mv/engine_context.h"
#include "mv/mv.h"
#include "tests/mv/support/mv_test_host.h"

namespace mervato::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_break{false};

int break_flag(intptr_t) {
    return g_break.load(std::memory_order_relaxed) ? 1 : 0;
}

struct KernelCase {
    const char* name;
    const char* setup;   // stacks the operands, run to its end first
    const char* kernel;  // runs for many seconds
};

// Sizes: each kernel needs well over ten seconds at several GFLOP/s, and its operands, their
// copies on the stack and its result fit a few hundred MiB.
const KernelCase kCases[] = {
    {"matrix product", "A = ones(2000) * (1 + 1i) / 2000;", "B = A * A;"},
    {"inverse", "A = (eye(1500) + ones(1500) / 1500) * (1 + 1i);", "B = inv(A);"},
    {"left division", "A = eye(2500) + ones(2500) / 2500; b = ones(2500);", "x = A \\ b;"},
    {"convolution", "u = ones(1, 2000000); v = ones(1, 2000000);", "w = conv(u, v);"},
    {"filter", "b = ones(1, 20000) / 20000; x = ones(1, 2000000);", "y = filter(b, 1, x);"},
};

class KernelBreakTest : public ::testing::TestWithParam<KernelCase> {};

TEST_P(KernelBreakTest, EndsWithinHalfASecondOfTheRequest) {
    const KernelCase& c = GetParam();
    MVTestHost host(size_t{64} << 20, size_t{1} << 30);
    ASSERT_EQ(host.create_status(), 0);
    ASSERT_EQ(host.run_growing(c.setup), 0) << host.take_output(2);
    // Room for the kernel's operands and result, so that it runs once, without a growth retry.
    ASSERT_EQ(host.run_growing("q = zeros(1, 20000000); clear q"), 0) << host.take_output(2);
    const int32_t depth = host.lang()->descriptor_top;
    mv_set_break_callback(host.ctx(), &break_flag, 0);
    g_break = false;

    Clock::time_point requested;
    std::thread breaker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        requested = Clock::now();
        g_break = true;
    });
    const Clock::time_point started = Clock::now();
    const int status = host.run(c.kernel);
    const Clock::time_point ended = Clock::now();
    breaker.join();
    g_break = false;

    EXPECT_EQ(status, err::halted) << c.name;
    ASSERT_GE(ended, requested) << c.name << " ended before the request, after "
                                << std::chrono::duration<double>(ended - started).count()
                                << " s: enlarge its operands";
    const double seconds = std::chrono::duration<double>(ended - requested).count();
    EXPECT_LT(seconds, 0.5) << c.name;
    host.take_output(2);
    EXPECT_EQ(host.lang()->descriptor_top, depth) << c.name;
    EXPECT_EQ(host.run("z = 1 + 1;"), 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelBreakTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KernelCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace mervato::testing
