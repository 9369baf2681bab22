// vrk's engine block seen from outside, each program started as a process in the same run as
// its peer. Peak resident memory of x = (1:1e7) * 0.5; y = x .* 2 + 1 against the same in plain
// C++ (two vectors of 80 MB), stated in vectors of 80 MB (target: at most 2.5). Time until an
// unbounded recursion fails, against vrk on an empty file (target: under 2 s at the default
// memory limit).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

extern char** environ;

namespace {

constexpr double kVectorBytes = 8e7;

struct Run {
    double seconds = 0;
    long peak_kib = 0;
    int status = -1;
};

// Runs the program with output on /dev/null and waits for it.
Run run(const char* path, const char* argument) {
    Run r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(path), const_cast<char*>(argument), nullptr};
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int e = posix_spawn(&pid, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (e != 0) return r;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    r.peak_kib = usage.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string script(const char* name, const char* text) {
    const std::string path = std::string("/tmp/bench_tools_") + name + ".vrk";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return "";
    std::fputs(text, f);
    std::fclose(f);
    return path;
}

void BM_TwoLargeVectorsPeakMemory(benchmark::State& state) {
    const std::string path = script("vectors", "x = (1:1e7) * 0.5; y = x .* 2 + 1; disp(y(end))\n");
    long vrk_peak = 0, peer_peak = 0;
    for (auto _ : state) {
        const Run vrk = run(MV_VRK_PATH, path.c_str());
        const Run peer = run(MV_VECTOR_PEER_PATH, nullptr);
        if (vrk.status != 0 || peer.status != 0) {
            state.SkipWithError("a program did not run");
            return;
        }
        vrk_peak = std::max(vrk_peak, vrk.peak_kib);
        peer_peak = std::max(peer_peak, peer.peak_kib);
    }
    state.counters["vrk_peak_MiB"] = static_cast<double>(vrk_peak) / 1024;
    state.counters["peer_peak_MiB"] = static_cast<double>(peer_peak) / 1024;
    state.counters["vrk_in_vectors"] = 1024.0 * static_cast<double>(vrk_peak) / kVectorBytes;
    state.counters["vrk_to_peer"] = static_cast<double>(vrk_peak) / static_cast<double>(peer_peak);
}
BENCHMARK(BM_TwoLargeVectorsPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UnboundedRecursionFails(benchmark::State& state) {
    const std::string path =
        script("recursion", "deeper(1);\nfunction r = deeper(n)\nr = deeper(n + 1);\n");
    double recursion_seconds = 0, empty_seconds = 0;
    for (auto _ : state) {
        const Run recursion = run(MV_VRK_PATH, path.c_str());
        const Run empty = run(MV_VRK_PATH, "/dev/null");
        if (recursion.status != 1 || empty.status != 0) {
            state.SkipWithError("vrk did not answer as expected");
            return;
        }
        recursion_seconds += recursion.seconds;
        empty_seconds += empty.seconds;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["recursion_s"] = recursion_seconds / n;
    state.counters["empty_s"] = empty_seconds / n;
    state.counters["recursion_to_empty"] = recursion_seconds / empty_seconds;
}
BENCHMARK(BM_UnboundedRecursionFails)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
