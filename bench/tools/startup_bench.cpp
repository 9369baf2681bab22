// Start-up of vrk on an empty file against a minimal C++ program that prints one line. Each
// iteration starts both, one after the other, and waits for them; the counters give each one's
// mean time, the ratio of the two and vrk's peak resident memory. The kernel carries the peak of
// the starting process over into the started one, so that figure is an upper bound: it never
// falls below this benchmark's own size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

extern char** environ;

namespace {

struct Start {
    double seconds = 0;
    long peak_kib = 0;
    bool ok = false;
};

// Starts the program with standard input and output on /dev/null and waits for it.
Start start(const char* path, const char* argument) {
    Start s;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(path), const_cast<char*>(argument), nullptr};
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int e = posix_spawn(&pid, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (e != 0) return s;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return s;
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    s.peak_kib = usage.ru_maxrss;
    s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return s;
}

void BM_StartVrkOnEmptyFileAgainstOneLineProgram(benchmark::State& state) {
    double vrk_seconds = 0;
    double peer_seconds = 0;
    long vrk_peak = 0;
    for (auto _ : state) {
        const Start vrk = start(MV_VRK_PATH, "/dev/null");
        const Start peer = start(MV_PEER_PATH, nullptr);
        if (!vrk.ok || !peer.ok) {
            state.SkipWithError("a program did not run");
            return;
        }
        vrk_seconds += vrk.seconds;
        peer_seconds += peer.seconds;
        vrk_peak = std::max(vrk_peak, vrk.peak_kib);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["vrk_ms"] = 1e3 * vrk_seconds / n;
    state.counters["peer_ms"] = 1e3 * peer_seconds / n;
    state.counters["vrk_to_peer"] = vrk_seconds / peer_seconds;
    state.counters["vrk_peak_KiB"] = static_cast<double>(vrk_peak);
}
BENCHMARK(BM_StartVrkOnEmptyFileAgainstOneLineProgram)->Unit(benchmark::kMillisecond);

}  // namespace
