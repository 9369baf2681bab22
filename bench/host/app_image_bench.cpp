// Loading the appended image. LoadAppImage of a realistic application (20 variables, 50
// handlers, 4 figures with 1,000-point curves in their variables) packed as mvpack packs it,
// against its peer: mv_undump of the same pieces held in memory plus zlib's uncompress of the
// same chunks (target: within 1.3 times). And the peak memory of loading an image whose
// largest chunk inflates to 16 MiB, reported as counters beside the block size (the block is
// reserved whole at the limit; target: below the block plus twice 16 MiB), in this process and
// in a child run-time, where the resident memory tells what the block really holds.
//
// Recorded on an 8-core AMD EPYC virtual machine (Release, shared with other builds): load
// 212 us against 175 us for the peer (1.21 times); the 16 MiB image ends in a 27.0 MiB block
// with a peak of 37 to 45 MiB of heap and block together (bound 59 MiB). A child run-time
// loading the same image without a display peaks at 48.8 MiB resident (VmHWM), 18.3 MiB above
// the 30.5 MiB of the same run-time with an application of a few bytes (bound 59 MiB).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <malloc.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/document.h"
#include "host/host_internal.h"

namespace {

using namespace mervato;

constexpr int32_t kBlock = 8 << 20;
constexpr int32_t kLimit = 512 << 20;

// Appends one formatted line.
template <typename... Args>
void line(std::string* text, const char* format, Args... args) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, args...);
    *text += buffer;
}

std::string realistic_application() {
    std::string text = "title \"Bench\"\nvariables";
    for (int k = 0; k < 20; ++k) line(&text, " v%d", k);
    text += " c0 c1 c2 c3\n";
    for (int k = 0; k < 20; ++k) line(&text, "init (v%d) = %d\n", k, k);
    for (int k = 0; k < 4; ++k) {
        line(&text, "init (c%d) = (0:1999) * 0.001 + %d\n", k, k);
        line(&text, "figure \"F%d\"\n", k);
        line(&text, "draw (v%d) = v%d\n", k, k);
        for (int h = 0; h < 11; ++h) line(&text, "mousedown %d (v%d) = v%d * 2\n", h + 1, h, h + 1);
    }
    text += "make (v19) = v18 + v17\nmake (v16) = v15 - v14\n";
    return text;
}

int no_quit(EngineContext*, int, int, void*) {
    return 0;
}

struct NoWindow : DocumentWindow {
    void show_load_failure(const std::u16string&) override {}
    bool choose_executable(std::string*) override { return false; }
    void title_changed(const std::u16string&) override {}
    void build_app_menus(bool) override {}
    void update_all_views() override {}
};

// The pieces of one image as the engine wrote them, and the chunks they became.
struct Pieces {
    std::vector<std::string> raw;
    std::vector<std::string> chunks;  // compressed, empty for raw pieces
    size_t next = 0;
};

bool keep_piece(const void* data, int32_t bytes, void* user) {
    auto* p = static_cast<Pieces*>(user);
    p->raw.emplace_back(static_cast<const char*>(data), static_cast<size_t>(bytes));
    std::string z;
    if (bytes > kAppImageRawBytes) {
        uLongf length = compressBound(static_cast<uLong>(bytes));
        z.resize(length);
        compress(reinterpret_cast<Bytef*>(z.data()), &length, static_cast<const Bytef*>(data),
                 static_cast<uLong>(bytes));
        z.resize(length);
    }
    p->chunks.push_back(std::move(z));
    return true;
}

bool read_piece(void* buffer, int32_t bytes, void* user) {
    auto* p = static_cast<Pieces*>(user);
    if (p->next >= p->raw.size() || p->raw[p->next].size() != static_cast<size_t>(bytes))
        return false;
    std::memcpy(buffer, p->raw[p->next].data(), static_cast<size_t>(bytes));
    ++p->next;
    return true;
}

bool restart_pieces(int32_t phase, int32_t* state, void* user) {
    auto* p = static_cast<Pieces*>(user);
    if (phase == 0)
        *state = static_cast<int32_t>(p->next);
    else
        p->next = static_cast<size_t>(*state);
    return true;
}

// Packs the application behind a small stand-in executable, or behind `runtime` when given, and
// keeps its pieces.
bool pack(const std::string& source, const std::string& path, Pieces* pieces,
          const char* runtime_path = nullptr) {
    MVAppHost host(kBlock, kLimit);
    if (install_runtime_tables(&host, no_quit, nullptr) != 0) return false;
    int32_t instance = -1;
    int32_t is_data = 0;
    if (mv_open_file(host.holder(), &instance, nullptr, "bench.mv", 8, nullptr, source.data(),
                     static_cast<int32_t>(source.size()), false, &is_data, nullptr, nullptr) != 0)
        return false;
    if (mv_redraw(host.holder(), instance) != 0) return false;
    std::string runtime = path + ".runtime";
    if (runtime_path != nullptr) {
        runtime = runtime_path;
    } else {
        std::ofstream out(runtime, std::ios::binary);
        out << std::string(100000, '\x7f');
    }
    if (write_packed_executable(host.holder(), runtime.c_str(), path.c_str(), kLimit, "", 0) != 0)
        return false;
    return mv_dump(host.holder(), kLimit, "", 0, true, keep_piece, nullptr, pieces) == 0;
}

struct Fixture {
    std::string path = "/tmp/bench_host_app_image";
    Pieces pieces;
    bool ok = pack(realistic_application(), path, &pieces);
};

// The packed application, or null (the benchmark then ends with an error).
Fixture* packed_fixture(benchmark::State& state) {
    static Fixture f;
    if (f.ok) return &f;
    state.SkipWithError("the application did not pack");
    return nullptr;
}

// A run-time host with the run-time's tables.
struct BenchHost : MVAppHost {
    BenchHost() : MVAppHost(kBlock, kLimit) { install_runtime_tables(this, no_quit, nullptr); }
};

void BM_LoadAppImage(benchmark::State& state) {
    Fixture* fixture = packed_fixture(state);
    if (fixture == nullptr) return;
    Fixture& f = *fixture;
    BenchHost host;
    NoWindow window;
    MVDoc doc(&host, nullptr, &window);
    set_host_executable_path(utf8_to_utf16(f.path.c_str(), -1));
    for (auto _ : state) {
        if (doc.LoadAppImage() != 1) {
            state.SkipWithError("the image did not load");
            break;
        }
    }
    set_host_executable_path(u"");
}
BENCHMARK(BM_LoadAppImage)->Unit(benchmark::kMicrosecond);

// The peer: the same pieces restored from memory, and each chunk inflated.
void BM_UndumpPiecesAndUncompress(benchmark::State& state) {
    Fixture* fixture = packed_fixture(state);
    if (fixture == nullptr) return;
    Fixture& f = *fixture;
    BenchHost host;
    std::vector<unsigned char> scratch;
    for (auto _ : state) {
        for (size_t k = 0; k < f.pieces.chunks.size(); ++k) {
            const std::string& z = f.pieces.chunks[k];
            if (z.empty()) continue;
            scratch.resize(f.pieces.raw[k].size());
            uLongf out = static_cast<uLongf>(scratch.size());
            uncompress(scratch.data(), &out, reinterpret_cast<const Bytef*>(z.data()),
                       static_cast<uLong>(z.size()));
        }
        f.pieces.next = 0;
        const int status = mv_undump(host.holder(), nullptr, nullptr, nullptr, read_piece,
                                     restart_pieces, &f.pieces, nullptr, nullptr);
        if (status != 0) {
            state.SkipWithError("the pieces did not restore");
            break;
        }
        benchmark::DoNotOptimize(scratch.data());
    }
}
BENCHMARK(BM_UndumpPiecesAndUncompress)->Unit(benchmark::kMicrosecond);

// Bytes held by operator new and by the engine block, and their peak since the last reset.
int64_t g_heap_live = 0;
int64_t g_block_live = 0;
int64_t g_peak = 0;

void note_peak() {
    g_peak = std::max(g_peak, g_heap_live + g_block_live);
}

void* counted_allocate(size_t bytes) {
    void* p = std::malloc(bytes);
    if (p != nullptr) g_block_live = static_cast<int64_t>(bytes);
    note_peak();
    return p;
}
void counted_release(void* block, size_t) {
    std::free(block);
    g_block_live = 0;
}
const HostAllocator kCountedAllocator{counted_allocate, counted_release};

// Peak of the heap and the engine block while one image with a 16 MiB variable loads into a
// fresh host, beside the final block size.
void BM_LoadPeakMemory16MiB(benchmark::State& state) {
    const std::string path = "/tmp/bench_host_app_image_16";
    Pieces pieces;
    if (!pack("title \"Large\"\nvariables big\ninit (big) = rand(2048, 1024)\n", path, &pieces)) {
        state.SkipWithError("the application did not pack");
        return;
    }
    size_t largest = 0;
    for (const std::string& p : pieces.raw) largest = std::max(largest, p.size());
    pieces = Pieces{};
    int64_t peak = 0;
    int32_t block = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_heap_live = 0;
        g_peak = 0;
        {
            MVAppHost host(kBlock, kLimit, &kCountedAllocator);
            install_runtime_tables(&host, no_quit, nullptr);
            NoWindow window;
            MVDoc doc(&host, nullptr, &window);
            set_host_executable_path(utf8_to_utf16(path.c_str(), -1));
            state.ResumeTiming();
            const int loaded = doc.LoadAppImage();
            state.PauseTiming();
            peak = g_peak;
            block = host.block_size();
            set_host_executable_path(u"");
            if (loaded != 1) state.SkipWithError("the image did not load");
        }
        state.ResumeTiming();
    }
    state.counters["largest_piece_MiB"] = static_cast<double>(largest) / (1 << 20);
    state.counters["block_MiB"] = static_cast<double>(block) / (1 << 20);
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["bound_MiB"] = static_cast<double>(block) / (1 << 20) + 32.0;
}
BENCHMARK(BM_LoadPeakMemory16MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef MV_RUNTIME
// The peak resident memory (VmHWM, KiB) of a run-time process that loads the application
// behind it without a display and writes its first figure; 0 when it fails. The child is traced
// so that it stops at its exit with its memory still mapped: the figure cannot come from the
// rusage of wait4, which also counts the pages a forked child shares with this process.
long child_peak_kib(const std::string& packed) {
    const std::string folder = packed + ".run";
    const std::string command = "rm -rf '" + folder + "' && mkdir -p '" + folder + "'";
    if (std::system(command.c_str()) != 0) return 0;
    const std::string config = "XDG_CONFIG_HOME=" + folder;
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        unsetenv("DISPLAY");
        putenv(const_cast<char*>(config.c_str()));
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execl(packed.c_str(), packed.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return 0;
    ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    long peak = 0;
    for (int signal = 0;;) {
        ptrace(PTRACE_CONT, child, nullptr, signal);
        if (waitpid(child, &status, 0) != child) return 0;
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        signal = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::ifstream proc("/proc/" + std::to_string(child) + "/status");
            std::string line;
            while (std::getline(proc, line)) {
                if (line.rfind("VmHWM:", 0) == 0) peak = std::atol(line.c_str() + 6);
            }
        } else if (WIFSTOPPED(status)) {
            signal = WSTOPSIG(status);  // passed on
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : 0;
}

// The same load in a child: the real run-time packed with a 16 MiB variable, beside the same
// run-time packed with an application of a few bytes (the process's own baseline) and the final
// block size of the load in this process.
void BM_ChildPeakMemory16MiB(benchmark::State& state) {
    const std::string large = "/tmp/bench_host_child_16";
    const std::string small = "/tmp/bench_host_child_small";
    const char* figure = "figure \"F\"\ndraw drawNothing()\nfunctions {@\nfunction drawNothing\n@}\n";
    Pieces pieces;
    if (!pack(std::string("title \"Large\"\nvariables big\ninit (big) = rand(2048, 1024)\n") +
                  figure,
              large, &pieces, MV_RUNTIME) ||
        !pack(std::string("title \"Small\"\n") + figure, small, &pieces, MV_RUNTIME)) {
        state.SkipWithError("the application did not pack");
        return;
    }
    pieces = Pieces{};
    // The packer makes its output executable; pack() here writes a plain file.
    chmod(large.c_str(), 0755);
    chmod(small.c_str(), 0755);
    int32_t block = 0;
    {
        BenchHost host;
        NoWindow window;
        MVDoc doc(&host, nullptr, &window);
        set_host_executable_path(utf8_to_utf16(large.c_str(), -1));
        if (doc.LoadAppImage() != 1) state.SkipWithError("the image did not load");
        set_host_executable_path(u"");
        block = host.block_size();
    }
    long peak = 0, baseline = 0;
    for (auto _ : state) {
        peak = std::max(peak, child_peak_kib(large));
        baseline = std::max(baseline, child_peak_kib(small));
        if (peak == 0 || baseline == 0) {
            state.SkipWithError("the run-time did not run the image");
            break;
        }
    }
    state.counters["block_MiB"] = static_cast<double>(block) / (1 << 20);
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
    state.counters["baseline_MiB"] = static_cast<double>(baseline) / 1024;
    state.counters["above_baseline_MiB"] = static_cast<double>(peak - baseline) / 1024;
    state.counters["bound_MiB"] = static_cast<double>(block) / (1 << 20) + 32.0;
}
BENCHMARK(BM_ChildPeakMemory16MiB)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

}  // namespace

// The heap counted for the peak-memory benchmark.
void* operator new(size_t bytes) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    g_heap_live += static_cast<int64_t>(malloc_usable_size(p));
    note_peak();
    return p;
}
void* operator new[](size_t bytes) {
    return ::operator new(bytes);
}
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p != nullptr) g_heap_live += static_cast<int64_t>(malloc_usable_size(p));
    note_peak();
    return p;
}
void* operator new[](size_t bytes, const std::nothrow_t& t) noexcept {
    return ::operator new(bytes, t);
}
void operator delete(void* p) noexcept {
    if (p != nullptr) g_heap_live -= static_cast<int64_t>(malloc_usable_size(p));
    std::free(p);
}
void operator delete[](void* p) noexcept {
    ::operator delete(p);
}
void operator delete(void* p, size_t) noexcept {
    ::operator delete(p);
}
void operator delete[](void* p, size_t) noexcept {
    ::operator delete(p);
}
