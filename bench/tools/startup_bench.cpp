// Start-up of the console host and of the run-time, each against a peer started in the same run:
//   vrk on an empty file                 a minimal C++ program that prints one line
//   a packed application without a       vrk on an empty file
//   display, from start to its PNG
//   (plot_app.mv, and the packed demo),
//   wall and processor time
// Each iteration starts both, one after the other, and waits for them; the counters give each
// one's mean time and the ratio of the two. Peak resident memory is taken once per benchmark
// through bench_tools_peak (peak_rss.cpp), which forks the program from a process smaller than it.
// A third benchmark runs a scalar loop in vrk after a LAPACK call and gives the loop's processor
// time over its wall time: above 1 only when a thread (a BLAS pool) runs beside the program.
//
// Recorded on an 8-core AMD EPYC virtual machine shared with other builds (load about 28), median
// of 5 repetitions: the packed one-plot application from start to its PNG file in 48.9 ms wall
// and 27.2 ms of processor time against 5.3 ms and 2.6 ms for vrk's empty start in the same run
// (60.0 ms and 37.7 ms before its PNG file was written with zlib's fastest level instead of
// Cairo's writer; what remains is mostly loading the libraries, Fontconfig's start and drawing).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Start {
    double seconds = 0;
    double cpu_seconds = 0;
    bool ok = false;
};

// The environment of this process less DISPLAY (and WAYLAND_DISPLAY): the run-time then runs
// without a window.
std::vector<char*> environment_without_display() {
    std::vector<char*> out;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
            out.push_back(*e);
    out.push_back(nullptr);
    return out;
}

// Starts the program with standard input, output and error on /dev/null (standard output into
// `output_file` when given) in the current folder, and waits for it.
Start start(const std::vector<const char*>& arguments, char** environment = environ,
            const char* output_file = "/dev/null") {
    Start s;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const char* a : arguments)
        argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int e = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    if (e != 0) return s;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return s;
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const auto seconds = [](const timeval& t) { return t.tv_sec + 1e-6 * t.tv_usec; };
    s.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return s;
}

// The program's peak resident memory in KiB, or -1.
double peak_kib(const std::vector<const char*>& arguments, char** environment = environ) {
    const std::string file =
        std::filesystem::temp_directory_path() / ("mv_peak_" + std::to_string(getpid()));
    std::vector<const char*> command{MV_PEAK_PATH};
    for (const char* a : arguments)
        command.push_back(a);
    const Start s = start(command, environment, file.c_str());
    long kib = -1;
    if (std::FILE* f = std::fopen(file.c_str(), "r")) {
        if (std::fscanf(f, "%ld", &kib) != 1) kib = -1;
        std::fclose(f);
    }
    std::remove(file.c_str());
    return s.ok ? static_cast<double>(kib) : -1.0;
}

void BM_StartVrkOnEmptyFileAgainstOneLineProgram(benchmark::State& state) {
    double vrk_seconds = 0;
    double peer_seconds = 0;
    for (auto _ : state) {
        const Start vrk = start({MV_VRK_PATH, "/dev/null"});
        const Start peer = start({MV_PEER_PATH});
        if (!vrk.ok || !peer.ok) {
            state.SkipWithError("a program did not run");
            return;
        }
        vrk_seconds += vrk.seconds;
        peer_seconds += peer.seconds;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["vrk_ms"] = 1e3 * vrk_seconds / n;
    state.counters["peer_ms"] = 1e3 * peer_seconds / n;
    state.counters["vrk_to_peer"] = vrk_seconds / peer_seconds;
    state.counters["vrk_peak_KiB"] = peak_kib({MV_VRK_PATH, "/dev/null"});
    state.counters["peer_peak_KiB"] = peak_kib({MV_PEER_PATH});
}
BENCHMARK(BM_StartVrkOnEmptyFileAgainstOneLineProgram)->Unit(benchmark::kMillisecond);

#if defined(MV_APP_PATH) || defined(MV_DEMO_PATH)
// A packed application without a display from start to its PNG file, wall and processor time,
// against vrk's empty start. It runs in a scratch folder, where it writes its PNG file.
void headless_application_to_png(benchmark::State& state, const char* application) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("mv_headless_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    std::vector<char*> environment = environment_without_display();
    const auto pictures = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            n += entry.path().extension() == ".png" && fs::file_size(entry.path()) > 0;
        return n;
    };
    double app_seconds = 0, app_cpu = 0;
    double vrk_seconds = 0, vrk_cpu = 0;
    for (auto _ : state) {
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove(entry.path());
        const Start app = start({application}, environment.data());
        const Start vrk = start({MV_VRK_PATH, "/dev/null"});
        if (!app.ok || !vrk.ok || pictures() != 1) {
            state.SkipWithError("the application wrote no picture, or vrk did not run");
            break;
        }
        app_seconds += app.seconds;
        app_cpu += app.cpu_seconds;
        vrk_seconds += vrk.seconds;
        vrk_cpu += vrk.cpu_seconds;
    }
    if (state.iterations() > 0 && app_seconds > 0) {
        const double n = static_cast<double>(state.iterations());
        state.counters["app_ms"] = 1e3 * app_seconds / n;
        state.counters["app_cpu_ms"] = 1e3 * app_cpu / n;
        state.counters["vrk_ms"] = 1e3 * vrk_seconds / n;
        state.counters["vrk_cpu_ms"] = 1e3 * vrk_cpu / n;
        state.counters["app_to_vrk"] = app_seconds / vrk_seconds;
        state.counters["app_cpu_to_vrk"] = vrk_cpu > 0 ? app_cpu / vrk_cpu : 0;
        state.counters["app_peak_KiB"] = peak_kib({application}, environment.data());
    }
    fs::current_path(before);
    fs::remove_all(folder);
}
#endif

#ifdef MV_APP_PATH
// bench/tools/plot_app.mv: one curve with axes and a title.
void BM_HeadlessApplicationToPngAgainstVrkEmptyStart(benchmark::State& state) {
    headless_application_to_png(state, MV_APP_PATH);
}
BENCHMARK(BM_HeadlessApplicationToPngAgainstVrkEmptyStart)->Unit(benchmark::kMillisecond);
#endif

#ifdef MV_DEMO_PATH
// The demonstration application the build packs (examples/demo.mv).
void BM_HeadlessDemoToPngAgainstVrkEmptyStart(benchmark::State& state) {
    headless_application_to_png(state, MV_DEMO_PATH);
}
BENCHMARK(BM_HeadlessDemoToPngAgainstVrkEmptyStart)->Unit(benchmark::kMillisecond);
#endif

// inv opens LAPACK and BLAS; the loop then computes alone. The peer is the same loop without the
// LAPACK call, in the same run.
void BM_ScalarLoopAfterLapackCall(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("mv_loop_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string loop = "s = 0; for k = 1:2e6, s = s + k; end\n";
    const std::string with_lapack = (folder / "with_lapack.vrk").string();
    const std::string alone = (folder / "alone.vrk").string();
    for (const auto& [path, text] :
         {std::pair{with_lapack, "A = inv([4 7; 2 6]);\n" + loop}, std::pair{alone, loop}}) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (f == nullptr) {
            state.SkipWithError("cannot write the programs");
            return;
        }
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    double wall = 0, cpu = 0, peer_wall = 0, peer_cpu = 0;
    for (auto _ : state) {
        const Start s = start({MV_VRK_PATH, "--host-table", with_lapack.c_str()});
        const Start peer = start({MV_VRK_PATH, "--host-table", alone.c_str()});
        if (!s.ok || !peer.ok) {
            state.SkipWithError("vrk did not run");
            break;
        }
        wall += s.seconds;
        cpu += s.cpu_seconds;
        peer_wall += peer.seconds;
        peer_cpu += peer.cpu_seconds;
    }
    if (wall > 0 && peer_wall > 0) {
        state.counters["cpu_to_wall"] = cpu / wall;
        state.counters["peer_cpu_to_wall"] = peer_cpu / peer_wall;
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_ScalarLoopAfterLapackCall)->Unit(benchmark::kMillisecond);

}  // namespace
