// Extension libraries. A VRK loop of 10^6 calls of an old-interface function of two scalars and
// one result against the same function as a current-interface row (target: within 1.5 times).
// A scan of a folder of 200 files that loads the 20 whose names match, against dlopen and dlsym
// of those 20 alone (target: within 2 times); each pass loads fresh copies, as a start-up does.
//
// Recorded on an 8-core AMD EPYC virtual machine (Release, shared with other builds): the loop
// 53.1 ms against 40.1 ms for the row (1.32 times); the scan 4.4 to 4.8 ms against 5.0 to 5.3 ms
// for dlopen alone (0.86 to 0.90 times).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/vrk_bench.h"
#include "host/host_internal.h"

namespace {

using namespace mervato;
namespace fs = std::filesystem;

constexpr int kPasses = 1000000;
constexpr size_t kBlock = 8 << 20;

int add_current(EngineContext* ctx, int, int, void*) {
    double a = 0;
    double b = 0;
    if (int e = get_real_scalar(ctx, 1, &a)) return e;
    if (int e = get_real_scalar(ctx, 0, &b)) return e;
    if (int e = push_real(ctx, a + b)) return e;
    drop_below(ctx, 1, 2);
    return 0;
}

int add_old(ExtensionCallbacks* cb, int, int) {
    double a = 0;
    double b = 0;
    if (!cb->get_scalar_arg(cb, 1, &a, nullptr) || !cb->get_scalar_arg(cb, 2, &b, nullptr)) return 0;
    return cb->push_scalar_result(cb, a + b, 0);
}

const ExtensionEntry kRows[] = {
    {nullptr, nullptr, 0, "@bench", 0, 0, 0, 0},
    {reinterpret_cast<ExtensionHandler>(add_current), nullptr, 0, "cadd", 2, 2, 0, 1},
    {reinterpret_cast<ExtensionHandler>(call_old_extension_entry),
     reinterpret_cast<void*>(add_old), 0, "oadd", 2, 2, 0, 1},
    {},
};

void run_loop(benchmark::State& state, const char* function) {
    bench::VrkEngine engine(
        kBlock, {kRows},
        {{"cloop", "function s = cloop(n)\ns = 0;\nfor k = 1:n\n  s = cadd(s, 1);\nend\n"},
         {"oloop", "function s = oloop(n)\ns = 0;\nfor k = 1:n\n  s = oadd(s, 1);\nend\n"}});
    if (engine.ctx() == nullptr) {
        state.SkipWithError("engine");
        return;
    }
    for (auto _ : state) {
        double s = 0;
        if (engine.call(function, kPasses, &s) != 0 || s != kPasses) {
            state.SkipWithError("call");
            return;
        }
    }
}

void BM_CurrentInterfaceRowLoop(benchmark::State& state) {
    run_loop(state, "cloop");
}
void BM_OldInterfaceFunctionLoop(benchmark::State& state) {
    run_loop(state, "oloop");
}
BENCHMARK(BM_CurrentInterfaceRowLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldInterfaceFunctionLoop)->Unit(benchmark::kMillisecond);

#ifdef MV_TEST_EXTENSIONS_DIR
// A folder of 20 fresh copies of the current-interface test library named "scan.<k>.so" and,
// with others, 180 files that the name filter skips.
std::string make_folder(int pass, bool others) {
    const std::string dir = (fs::temp_directory_path() / ("mvscan" + std::to_string(getpid()) +
                                                          "_" + std::to_string(pass)))
                                .string();
    fs::create_directories(dir);
    chmod(dir.c_str(), 0755);
    static const std::string library = [] {
        std::ifstream in(MV_TEST_EXTENSIONS_DIR "/alpha.so", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return std::move(bytes).str();
    }();
    for (int k = 0; k < 20; ++k) {
        const std::string path = dir + "/scan." + std::to_string(k) + ".so";
        std::ofstream(path, std::ios::binary) << library;
        chmod(path.c_str(), 0755);
    }
    for (int k = 0; others && k < 180; ++k)
        std::ofstream(dir + "/other" + std::to_string(k) + ".so") << "x";
    return dir;
}

void BM_ScanLoadsTwentyOfTwoHundred(benchmark::State& state) {
    bench::VrkEngine engine(kBlock);
    int pass = 0;
    for (auto _ : state) {
        state.PauseTiming();
        extension_loader_state() = {};
        const std::string dir = make_folder(pass++, true);
        state.ResumeTiming();
        load_extension_dlls(engine.ctx(), 97, dir.c_str(), 0, "scan", 4, nullptr, nullptr);
        state.PauseTiming();
        if (extension_loader_state().current_count != 20) state.SkipWithError("loaded");
        unload_extension_dlls(engine.ctx());
        fs::remove_all(dir);
        state.ResumeTiming();
    }
}

void BM_DlopenTwentyAlone(benchmark::State& state) {
    int pass = 0;
    std::vector<std::string> paths;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = make_folder(100000 + pass++, false);
        paths.clear();
        for (int k = 0; k < 20; ++k) paths.push_back(dir + "/scan." + std::to_string(k) + ".so");
        state.ResumeTiming();
        for (const std::string& path : paths) {
            void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            benchmark::DoNotOptimize(dlsym(handle, kGetExtensionsVersionExport));
            benchmark::DoNotOptimize(dlsym(handle, kInstallExtensionsExport));
            benchmark::DoNotOptimize(dlsym(handle, kShutdownExtensionsExport));
        }
        state.PauseTiming();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScanLoadsTwentyOfTwoHundred)->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DlopenTwentyAlone)->Iterations(40)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
