// Arrays of hundreds of millions of elements in the console host's largest block: each needs its
// own room once, so that two live vectors of 800 MB (or one of 1.6 GB) fit the 2 GiB limit, and
// the process's peak resident memory stays within 1.15 times the live values. The cases need
// about 2 GB of memory: on a machine with less available they are skipped, never failed.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/support/scratch_files.h"

namespace mervato::testing {
namespace {

// MemAvailable of /proc/meminfo in bytes; 0 when it cannot be read.
int64_t available_memory() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (f == nullptr) return 0;
    char line[256];
    long long kib = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) break;
    }
    std::fclose(f);
    return int64_t{kib} * 1024;
}

struct Outcome {
    int status = -1;
    std::string output;
    int64_t peak_bytes = 0;
};

// Runs vrk on the file with its standard output into a scratch file; the peak resident memory
// is the child's, as the kernel counted it.
Outcome run_vrk(const std::string& script) {
    Outcome o;
    const std::string file = scratch_path("large_values", "case.vrk");
    const std::string out = scratch_path("large_values", "case.out");
    if (!write_whole_file(file, script)) return o;
    const pid_t child = fork();
    if (child == 0) {
        if (std::freopen(out.c_str(), "wb", stdout) == nullptr) _exit(127);
        // Just below 2 GiB: the largest block a -m names without being lowered.
        execl(MV_VRK, MV_VRK, "-m", "2047M", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return o;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.output = read_whole_file(out);
    o.peak_bytes = int64_t{usage.ru_maxrss} * 1024;
    std::remove(file.c_str());
    std::remove(out.c_str());
    return o;
}

struct LargeCase {
    const char* what;
    const char* script;
    const char* output;
};

// Each case's live values take 1.6e9 bytes: two vectors of 10^8 doubles, or one of 2 x 10^8.
constexpr int64_t kLiveBytes = 1'600'000'000;

const LargeCase kCases[] = {
    {"an operation's result beside its operand",
     "x = (1:1e8) * 0.5; y = x.*2 + 1; disp(y(end))", " 100000001\n"},
    {"one array of 1.6 GB", "x = zeros(1, 2e8); disp(x(end))", "         0\n"},
    {"a copy of a variable", "x = zeros(1, 1e8); y = x; y(1) = 2; disp(y(1) + x(end))",
     "         2\n"},
};

TEST(LargeValuesTest, TwoVectorsOf800MBFitTheLargestBlockOnce) {
    if (available_memory() < kLiveBytes * 3 / 2)
        GTEST_SKIP() << "the machine has less than 2.4 GB of memory available";
    for (const LargeCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const Outcome o = run_vrk(c.script);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.output, c.output);
        EXPECT_LE(o.peak_bytes, kLiveBytes * 115 / 100);
    }
}

}  // namespace
}  // namespace mervato::testing
