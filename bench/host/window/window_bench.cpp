// The run-time as a program: the packed demo's start to its first completed paint under an X
// server against its peers in the same run (an empty toolkit frame's start to first paint plus
// the same demo's run without a display from its start to its PNG file, which restores the image,
// runs the start-up handlers and draws the first view; target: within 1.5 times their sum), and
// the demo as shipped, idle handler included, at rest over 10 s (target: below 0.2 % of one core)
// beside the empty frame over the same time in the same run, with the wake-ups of each
// (voluntary context switches per second).
//
// The window benchmarks need a display; without one they fail with a message. Run them under an
// X server of their own, as the window tests do:
//   tests/host/with_display.sh /tmp/bench-display build/bench/bench_host
//
// Recorded on an 8-core AMD EPYC virtual machine (Release, Xvfb, no window manager, shared with
// other builds at a load of about 20): the demo paints first after 288 ms against 122 ms for the
// empty frame plus 106 ms for the demo without a display (1.26 times the peers). Earlier, at
// rest, a 10 ms engine tick and a 20 ms idle step woke the demo about 240 times a second; both
// now run only while the engine has work or an idle step is due. Its idle handler then still
// drew the whole figure once a second to count its calls on screen (1.0 % of one core, 2.8
// wake-ups a second, hidden here by measuring a copy without it); it now counts minutes and
// draws only when the count changes, and the demo as shipped, like the empty frame, uses no
// measurable CPU (0 clock ticks over 10 s, below 0.1 %) and wakes 0 times a second.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/gui/support/x_display.h"

namespace {

using namespace mervato;
using namespace mervato::gui_testing;

constexpr int64_t kBackground = 0xE5E5E5;
constexpr const char* kNeedsDisplay =
    "needs an X display: run through tests/host/with_display.sh <scratch> bench_host";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh scratch folder under /tmp.
std::string scratch(const std::string& name) {
    const std::string path = "/tmp/bench_host_" + name;
    const std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) == 0) mkdir(path.c_str(), 0755);
    return path;
}

// Seconds from the start of `program` to the first time the centre of its window titled
// `title` shows the figure background; -1 when that does not happen within 30 s. The program
// is killed afterwards and its window waited for, so that runs do not overlap.
double start_to_first_paint(XDisplay& x, const std::string& program, const std::string& title,
                            const std::string& config) {
    const double start = now_seconds();
    const pid_t child = start_program({program}, {"XDG_CONFIG_HOME=" + config}, {});
    double elapsed = -1;
    unsigned long window = 0;
    while (now_seconds() - start < 30) {
        if (window == 0) {
            for (unsigned long w : x.top_levels()) {
                if (x.name(w) == title) window = w;
            }
        }
        WindowBox box;
        if (window != 0 && x.box(window, &box) &&
            x.pixel(window, box.width / 2, box.height / 2) == kBackground) {
            elapsed = now_seconds() - start;
            break;
        }
        sleep_seconds(0.001);
    }
    kill_program(child);
    if (window != 0) x.wait_until_closed(window, 10);
    return elapsed;
}

// Seconds the program takes from its start to its end with status 0, in `folder` with the
// environment changed by `environment` (as start_program changes it); -1 otherwise.
double run_to_end(const std::vector<std::string>& command,
                  const std::vector<std::string>& environment = {},
                  const std::string& folder = {}) {
    const double start = now_seconds();
    const pid_t child = start_program(command, environment, folder, "/dev/null");
    int status = -1;
    const bool ended = wait_for_exit(child, 30, &status);
    const double elapsed = now_seconds() - start;
    kill_program(child);
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

constexpr char kDemo[] = MV_BINARY_DIR "/host/mervato-demo";

// Each iteration starts the demo, the empty frame and the demo without a display once, in turn;
// the time is the demo's, the counters the medians of all three and the ratio of the demo to its
// peers.
void BM_DemoStartToFirstPaint(benchmark::State& state) {
    XDisplay x;
    if (!x.ok()) {
        state.SkipWithError(kNeedsDisplay);
        return;
    }
    const std::string config = scratch("first_paint");
    // Without a display the demo writes mervato-demo.png into its current folder.
    const std::string headless_folder = scratch("headless");
    std::vector<double> demo, frame, headless;
    for (auto _ : state) {
        demo.push_back(start_to_first_paint(x, kDemo, "Mervato demo - Mervato Runtime", config));
        frame.push_back(start_to_first_paint(x, MV_EMPTY_FRAME, "Empty frame", config));
        headless.push_back(run_to_end({kDemo}, {"DISPLAY"}, headless_folder));
        if (demo.back() < 0 || frame.back() < 0 || headless.back() < 0) {
            state.SkipWithError("a program did not paint or did not end with 0");
            return;
        }
        state.SetIterationTime(demo.back());
    }
    const double peers = median(frame) + median(headless);
    state.counters["demo_ms"] = median(demo) * 1e3;
    state.counters["empty_frame_ms"] = median(frame) * 1e3;
    state.counters["headless_demo_ms"] = median(headless) * 1e3;
    state.counters["ratio_to_peers"] = median(demo) / peers;  // target: at most 1.5
}
BENCHMARK(BM_DemoStartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(9);

// User plus system time of a running process, in seconds; -1 when it cannot be read.
double cpu_seconds(pid_t child) {
    std::string stat = read_file("/proc/" + std::to_string(child) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int k = 3; k <= 13; ++k) fields >> field;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The times a running process gave up the processor to wait (for an event, a timer or a poll's
// timeout), summed over its threads; -1 when they cannot be read.
double wake_ups(pid_t child) {
    const std::string folder = "/proc/" + std::to_string(child) + "/task";
    std::unique_ptr<DIR, int (*)(DIR*)> tasks(opendir(folder.c_str()), closedir);
    if (!tasks) return -1;
    double sum = 0;
    while (const dirent* task = readdir(tasks.get())) {
        if (task->d_name[0] == '.') continue;
        std::istringstream status(read_file(folder + "/" + task->d_name + "/status"));
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sum += std::stod(line.substr(24));
        }
    }
    return sum;
}

struct AtRest {
    double cpu_share = -1;       // of one core
    double wakes_per_second = -1;
};

// Starts the program, waits for its window `title`, lets start-up settle for a second and
// measures it over 10 s; negative figures when the window did not open.
AtRest measure_at_rest(XDisplay& x, const std::string& program, const std::string& title,
                       const std::string& config) {
    const pid_t child = start_program({program}, {"XDG_CONFIG_HOME=" + config}, {});
    const unsigned long window = x.wait_for_window(title, 30);
    sleep_seconds(1);  // start-up work settles
    const double cpu_before = cpu_seconds(child), wakes_before = wake_ups(child);
    sleep_seconds(10);
    const double cpu_after = cpu_seconds(child), wakes_after = wake_ups(child);
    kill_program(child);
    if (window != 0) x.wait_until_closed(window, 10);
    if (window == 0 || cpu_before < 0 || cpu_after < 0 || wakes_before < 0 || wakes_after < 0)
        return {};
    return {(cpu_after - cpu_before) / 10, (wakes_after - wakes_before) / 10};
}

// The CPU time the demo as the build packs it uses over 10 s at rest after its first paint, beside
// the empty toolkit frame's: the same toolkit with nothing of the run-time's, the least any window
// of it can use.
void BM_DemoAtRestCpu(benchmark::State& state) {
    XDisplay x;
    if (!x.ok()) {
        state.SkipWithError(kNeedsDisplay);
        return;
    }
    AtRest demo, frame;
    for (auto _ : state) {
        demo = measure_at_rest(x, kDemo, "Mervato demo - Mervato Runtime",
                               scratch("at_rest_config"));
        frame = measure_at_rest(x, MV_EMPTY_FRAME, "Empty frame", scratch("at_rest_config"));
        if (demo.cpu_share < 0 || frame.cpu_share < 0) {
            state.SkipWithError("a window did not open");
            return;
        }
    }
    state.counters["cpu_percent"] = demo.cpu_share * 100;  // target: below 0.2
    state.counters["empty_frame_cpu_percent"] = frame.cpu_share * 100;
    state.counters["wakeups_per_s"] = demo.wakes_per_second;
    state.counters["empty_frame_wakeups_per_s"] = frame.wakes_per_second;
    // CPU time is counted in clock ticks (10 ms): over 10 s a share below 0.1 % reads as 0.
    state.counters["cpu_ratio_to_empty_frame"] =
        frame.cpu_share > 0 ? demo.cpu_share / frame.cpu_share : 0;
}
BENCHMARK(BM_DemoAtRestCpu)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
