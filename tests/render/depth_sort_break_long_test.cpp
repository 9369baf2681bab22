// A paint whose depth sort runs for seconds ends on a break request. The figure's draw handler
// makes a surface, the paint starts, and once the sort has asked the break callback the break
// is requested from another thread: the paint must end with the break error within 0.5 s of
// processor time after the request, with its clips popped, and leave the figure as it was, so
// that it redraws and paints again. Processor time of the painting thread is what is measured,
// so that a loaded machine slows the sort but does not change the verdict.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "mv/mv.h"
#include "render/support/curve_figures.h"
#include "render/support/recording_driver.h"

namespace mervato {
namespace {

std::atomic<bool> g_break{false};
std::atomic<int> g_asks{0};

int break_flag(intptr_t) {
    g_asks.fetch_add(1, std::memory_order_relaxed);
    return g_break.load(std::memory_order_relaxed) ? 1 : 0;
}

double thread_processor_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Random heights over a 200 x 200 grid: 79,202 triangles whose screen boxes overlap many others
// at crossing depths, which the sort must order and cut. Painted whole it takes about 15 s, and
// everything fits the plot memory.
constexpr const char* kRoughSurface =
    "rand('seed', 7);\n"
    "  surf(rand(200));";

TEST(DepthSortBreak, PaintEndsWithinHalfASecondOfTheRequest) {
    testing::CurveFigure figure(kRoughSurface, 800, 600);
    ASSERT_EQ(figure.status, 0);
    const std::vector<double> list = figure.list();
    testing::NullSink sink;
    mv_set_graphics_driver(figure.ctx(), &sink.driver);
    mv_set_graphics_user(figure.ctx(), &sink.recording);
    mv_set_break_callback(figure.ctx(), &break_flag, 0);
    g_break = false;
    g_asks = 0;

    clockid_t painter_clock;
    ASSERT_EQ(pthread_getcpuclockid(pthread_self(), &painter_clock), 0);
    std::atomic<bool> painting{true};
    std::atomic<bool> requested{false};
    double processor_at_request = 0;
    std::thread breaker([&] {
        // Until the sort has polled once, then a moment longer, unless the paint ended first.
        while (painting && g_asks.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (!painting) return;
        // The flag first, then the clock (read before it, a preempted breaker would charge the
        // sort for time spent before the request).
        g_break = true;
        processor_at_request = thread_processor_seconds(painter_clock);
        requested = true;
    });
    const auto started = std::chrono::steady_clock::now();
    const int status = mv_draw(figure.ctx(), figure.instance);
    const double processor_at_end = thread_processor_seconds(painter_clock);
    const auto ended = std::chrono::steady_clock::now();
    painting = false;
    breaker.join();

    ASSERT_TRUE(requested) << "the paint ended before the request, after "
                           << std::chrono::duration<double>(ended - started).count()
                           << " s, the break callback asked " << g_asks.load()
                           << " times: without asks the sort does not poll, else enlarge the "
                              "surface";
    EXPECT_EQ(status, err::halted);
    EXPECT_LT(processor_at_end - processor_at_request, 0.5);
    EXPECT_EQ(sink.recording.open_clips, 0);
    EXPECT_FALSE(sink.recording.clip_underflow);

    // The figure is as it was: its display list unchanged, and it redraws and paints again up to
    // the sort, which a second break ends the same way.
    EXPECT_EQ(figure.list(), list);
    g_break = false;
    EXPECT_EQ(mv_redraw(figure.host.holder(), figure.instance), 0);
    EXPECT_EQ(figure.list(), list);
    g_break = true;
    EXPECT_EQ(mv_draw(figure.ctx(), figure.instance), err::halted);
    EXPECT_EQ(sink.recording.open_clips, 0);
    g_break = false;
    mv_set_graphics_driver(figure.ctx(), nullptr);
}

}  // namespace
}  // namespace mervato
