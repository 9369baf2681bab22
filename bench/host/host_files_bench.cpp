// The host's files and the library reader, each against a peer in the same run:
// - a 50 MB text file (CR LF line ends, 63-byte lines) read line by line through a host
//   descriptor, as fgetl reads it: the stream layer's line mode takes 4 KiB from the "+read"
//   hook at a time and hands it out line by line (target: within 4 times a C++ loop reading
//   the file with getc_unlocked under the same CR/LF rules); the same file read with fgetl
//   from VRK, an feof test per line, is shown beside it (target: within 3 times that loop);
// - 50 MB written in text mode through the "+write" hook in 4 KiB pieces (target: within 1.5
//   times fwrite of the same bytes expanded to CR LF in a plain loop);
// - a 5 MB library read over https from the local test server (target: within 1.5 times the
//   curl command fetching the same URL).
//
// Recorded on an 8-core virtual machine (Release; the line reads on one core at raised priority
// while the others ran fuzzers, medians of 3 in processor time): lines through the hook 74.9 ms
// against 92.5 ms for getc_unlocked, 0.81 times (832,204 lines); fgetl from VRK with an feof
// test per line 266 ms, 2.88 times. Earlier, at load 12.2 without pinning (elapsed, processor
// time in brackets): text write 451 ms (169 ms) against 251 ms (97 ms), 1.8 times; the 5 MB
// library 58 ms against 239 ms for the curl command (0.24 times: the command starts a process).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/host_internal.h"
#include "mv/host_entries.h"
#include "host/support/local_https_server.h"

namespace {

using namespace mervato;

constexpr size_t kFileBytes = 50u << 20;
constexpr int kLineBytes = 63;  // 61 characters and CR LF

struct Scratch {
    std::string dir;
    std::string text_file;
    Scratch() {
        char pattern[] = "/tmp/mv_host_bench_XXXXXX";
        dir = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        text_file = dir + "/lines.txt";
        std::FILE* f = std::fopen(text_file.c_str(), "wb");
        std::string line(kLineBytes, 'x');
        line[kLineBytes - 2] = '\r';
        line[kLineBytes - 1] = '\n';
        for (size_t n = 0; n < kFileBytes; n += line.size())
            std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
    ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// One engine with the host tables installed as at start-up.
struct Engine {
    MVAppHost host{16 << 20, 256 << 20};
    Engine() {
        install_host_hooks(host.engine(), write_console_hook, 2, console_iocbuffering,
                           iocontrol_console_hook, &host, read_host_library, nullptr, nullptr,
                           nullptr, nullptr, nullptr, 0);
    }
    EngineContext* language() { return mv_language(host.engine()); }
    int open(const std::string& name, const char* mode) {
        EngineContext* ctx = language();
        push_string(ctx, static_cast<int>(name.size()), name.data());
        push_string(ctx, -1, mode);
        const ExtensionEntry* row = find_table_row(host_file_io_table(), "fopen");
        double fd = -1;
        if (handler_as<BuiltinHandler>(*row)(ctx, 2, 1, nullptr) == 0) pop_real_scalar(ctx, &fd);
        return static_cast<int>(fd);
    }
};

Engine& engine() {
    static Engine e;
    return e;
}

void BM_ReadLinesThroughHostDescriptor(benchmark::State& state) {
    Engine& e = engine();
    char line[256];
    int64_t lines = 0;
    for (auto _ : state) {
        const int fd = e.open(scratch().text_file, "rt");
        int count = 0;
        while (stream_read(e.language(), fd, line, sizeof line, true, &count) == 0 && count > 0)
            ++lines;
        host_file_close(e.language(), fd, nullptr);
    }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
    state.counters["lines"] = static_cast<double>(lines / state.iterations());
}
BENCHMARK(BM_ReadLinesThroughHostDescriptor)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadLinesWithFgetl(benchmark::State& state) {
    Engine& e = engine();
    const std::string text = "fd = fopen('" + scratch().text_file +
                             "', 'rt'); n = 0;\n"
                             "while ~feof(fd)\n l = fgetl(fd); n = n + 1;\nend\nfclose(fd);";
    MVEngineContext* holder = e.host.engine();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            mv_execute_command(&holder, text.data(), static_cast<int32_t>(text.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_ReadLinesWithFgetl)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: getc_unlocked, a CR or a CR LF ending a line as one LF.
void BM_ReadLinesPeerGetc(benchmark::State& state) {
    char line[256];
    int64_t lines = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(scratch().text_file.c_str(), "rb");
        int n = 0;
        bool pending_cr = false;
        for (int c; (c = getc_unlocked(f)) != EOF;) {
            if (c == '\n' && pending_cr) {
                pending_cr = false;
                continue;
            }
            pending_cr = c == '\r';
            if (c == '\r' || c == '\n') {
                benchmark::DoNotOptimize(line);
                ++lines;
                n = 0;
            } else if (n < static_cast<int>(sizeof line)) {
                line[n++] = static_cast<char>(c);
            }
        }
        std::fclose(f);
    }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_ReadLinesPeerGetc)->Unit(benchmark::kMillisecond)->Iterations(3);

// 4 KiB pieces of 61-character lines ended by LF, as the engine hands them to "+write".
std::string write_piece() {
    std::string piece;
    while (piece.size() + kLineBytes - 1 <= 4096)
        piece += std::string(kLineBytes - 2, 'y') + "\n";
    return piece;
}

void BM_WriteTextThroughHostDescriptor(benchmark::State& state) {
    Engine& e = engine();
    const std::string piece = write_piece();
    const std::string name = scratch().dir + "/written.txt";
    for (auto _ : state) {
        const int fd = e.open(name, "wt");
        for (size_t n = 0; n < kFileBytes; n += piece.size() + piece.size() / (kLineBytes - 1))
            host_file_write(e.language(), fd, piece.data(), static_cast<int>(piece.size()),
                            nullptr);
        host_file_close(e.language(), fd, nullptr);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_WriteTextThroughHostDescriptor)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: the same pieces expanded to CR LF in a plain loop, then fwrite.
void BM_WriteTextPeerFwrite(benchmark::State& state) {
    const std::string piece = write_piece();
    const std::string name = scratch().dir + "/written.txt";
    std::vector<char> expanded(2 * piece.size());
    for (auto _ : state) {
        std::FILE* f = std::fopen(name.c_str(), "wb");
        for (size_t n = 0; n < kFileBytes; n += piece.size() + piece.size() / (kLineBytes - 1)) {
            size_t out = 0;
            for (char c : piece) {
                if (c == '\n') expanded[out++] = '\r';
                expanded[out++] = c;
            }
            std::fwrite(expanded.data(), 1, out, f);
        }
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_WriteTextPeerFwrite)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int32_t kLibraryBytes = 5 << 20;

mervato::testing::LocalHttpsServer& server() {
    static mervato::testing::LocalHttpsServer s(MV_SOURCE_DIR, scratch().dir);
    return s;
}

void BM_HttpsLibraryRead(benchmark::State& state) {
    mervato::testing::LocalHttpsServer& s = server();
    if (s.port() == 0) {
        state.SkipWithError("the local https server did not start");
        return;
    }
    std::FILE* f = std::fopen((s.root() + "/big.vrl").c_str(), "wb");
    const std::string chunk(1 << 20, 'z');
    for (int k = 0; k < 5; ++k)
        std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
    set_library_test_authority(s.authority().c_str());
    std::vector<char> buffer(kLibraryBytes);
    const std::string url = s.url("/big.vrl");
    for (auto _ : state) {
        int32_t size = 0;
        if (read_host_library(url.c_str(), true, buffer.data(), kLibraryBytes, &size) != 0)
            state.SkipWithError("the read failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLibraryBytes);
}
BENCHMARK(BM_HttpsLibraryRead)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_HttpsPeerCurlCommand(benchmark::State& state) {
    mervato::testing::LocalHttpsServer& s = server();
    if (s.port() == 0) {
        state.SkipWithError("the local https server did not start");
        return;
    }
    const std::string command = "curl -s -f -H 'Cache-Control: no-cache' --cacert '" +
                                s.authority() + "' -o /dev/null '" + s.url("/big.vrl") + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLibraryBytes);
}
BENCHMARK(BM_HttpsPeerCurlCommand)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
