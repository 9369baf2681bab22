// The clock of both engines. A slot holds the counter value of its reference: the process's CPU
// time in 100 ns units for process-time readings, else a monotonic counter in nanoseconds.
#include <cstring>
#include <ctime>

#include "host/host_internal.h"

namespace mervato {

namespace {

constexpr double kCpuUnitSeconds = 1e-7;  // 100 ns
constexpr double kMonotonicFrequency = 1e9;

bool system_clock_source(bool cpu, int64_t* value) {
    timespec t{};
    if (clock_gettime(cpu ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_MONOTONIC, &t) != 0) return false;
    const int64_t ns = static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    *value = cpu ? ns / 100 : ns;
    return true;
}

HostClockSource g_source = system_clock_source;

}  // namespace

void set_host_clock_source(HostClockSource source) {
    g_source = source != nullptr ? source : system_clock_source;
}

double host_clock(void* slot, int cpu, int reset) {
    int64_t now = 0;
    if (!g_source(cpu != 0, &now)) return 0.0;
    int64_t reference = 0;
    std::memcpy(&reference, slot, sizeof reference);  // slots need not be 8-byte aligned
    const double elapsed = static_cast<double>(now - reference);
    if (reset != 0) std::memcpy(slot, &now, sizeof now);
    return cpu != 0 ? elapsed * kCpuUnitSeconds : elapsed / kMonotonicFrequency;
}

}  // namespace mervato
