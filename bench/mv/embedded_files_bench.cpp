// Reading an embedded file of 1 MB of data, stored as base64 text in lines of 60 characters:
// fread of the whole file as uint8 through the stream hooks (a function that seeks to the start
// and reads, called by name), against its peer base64_decode of the same text into a buffer
// (target: within 2 times). The difference is the stream layer, the group-by-group decoding
// that never reads past the content, and the result array.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/strings.h"
#include "engine/value_stack.h"
#include "mv/mv.h"
#include "tests/mv/support/compile_fixture.h"
#include "tests/mv/support/mv_test_host.h"
#include "text/text.h"
#include "vm/vm.h"

namespace {

using namespace mervato;
using testing::MVTestHost;

constexpr int32_t kBytes = 1 << 20;

struct BigFile {
    BigFile() : host(size_t{48} << 20) {
        std::vector<uint8_t> data(kBytes);
        uint32_t seed = 12345;
        for (uint8_t& b : data) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>(seed >> 16);
        }
        text.resize(static_cast<size_t>(kBytes) / 3 * 5 + 16);
        int32_t length = 0;
        if (!base64_encode(data.data(), kBytes, text.data(), static_cast<int32_t>(text.size()),
                           &length)) {
            std::abort();
        }
        text.resize(static_cast<size_t>(length));
        const std::string source = "embeddedfile \"big\" {@" + text +
                                   "\n@}\nfunctions {@\nfunction d = rd(f)\n  fseek(f, 0);\n"
                                   "  d = fread(f, " + std::to_string(kBytes) +
                                   ", '*uint8');\n@}\n";
        if (host.create_status() != 0 || testing::compile_application(host, source).status != 0)
            std::abort();
        EngineContext* lang = host.lang();
        MVEngineContext* ctx = host.ctx();
        call_context_init(&ctx->call, ctx, 0, 1);
        if (push_string(lang, -1, "big") != 0 || push_string(lang, -1, "base64") != 0 ||
            efopen(lang, 2, 1, &ctx->call) != 0 || get_real_scalar(lang, 0, &fd) != 0) {
            std::abort();
        }
        drop_below(lang, 0, 1);
        library = instance_library_id(ctx, 0);
    }
    MVTestHost host;
    std::string text;
    double fd = -1;
    int32_t library = 0;
};

void BM_FreadBase64EmbeddedFile(benchmark::State& state) {
    BigFile file;
    EngineContext* lang = file.host.lang();
    for (auto _ : state) {
        push_real(lang, file.fd);
        int e = call_function_by_name(lang, "rd", file.library, 1, 1, false, false, true);
        if (e == 0) e = vm_run(lang, 0);
        if (e != 0 || view_array(lang, 0).numel != kBytes) state.SkipWithError("the read failed");
        drop_below(lang, 0, 1);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_FreadBase64EmbeddedFile)->Unit(benchmark::kMillisecond);

// The peer: the same text decoded at once.
void BM_Base64DecodeOfTheSameText(benchmark::State& state) {
    BigFile file;
    std::vector<uint8_t> out(kBytes + 3);
    for (auto _ : state) {
        int32_t n = 0;
        if (!base64_decode(file.text.data(), static_cast<int32_t>(file.text.size()), out.data(),
                           static_cast<int32_t>(out.size()), &n) ||
            n != kBytes) {
            state.SkipWithError("the decode failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Base64DecodeOfTheSameText)->Unit(benchmark::kMillisecond);

}  // namespace
