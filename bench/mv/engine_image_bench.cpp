// The engine image of a realistic application (20 variables, 50 handlers, 4 figures in a
// 2-by-2 grid, a display list of four 1,000-point curves): mv_dump into a preallocated buffer,
// against a memcpy of the image's bytes (target: within 3 times); mv_undump from memory with its
// checks, against the same memcpy (target: within 6 times).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mv/mv.h"

namespace {

using namespace mervato;

constexpr size_t kBlockBytes = size_t{8} << 20;
constexpr int32_t kCurvePoints = 1000;

std::string application_text() {
    std::string text = "variables";
    for (int k = 0; k < 20; ++k) text += " v" + std::to_string(k);
    text += "\n";
    for (int k = 0; k < 20; ++k)
        text += "init v" + std::to_string(k) + " = " + std::to_string(k) + "\n";
    for (int k = 0; k < 4; ++k) {
        text += "figure \"F" + std::to_string(k) + "\"\n";
        text += "draw plot(1:v" + std::to_string(k) + ")\n";
        for (int h = 0; h < 7; ++h)
            text += "mousedown " + std::to_string(h + 1) + " v" + std::to_string(h) + " = v" +
                    std::to_string(h + 1) + " * 2\n";
    }
    text += "make v19 = v18 + v17\nmake v16 = v15 - v14\n";
    return text;
}

struct ImageBuffer {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    static bool write(const void* data, int32_t n, void* user) {
        auto* b = static_cast<ImageBuffer*>(user);
        std::memcpy(b->bytes.data() + b->at, data, static_cast<size_t>(n));
        b->at += static_cast<size_t>(n);
        return true;
    }
    static bool read(void* data, int32_t n, void* user) {
        auto* b = static_cast<ImageBuffer*>(user);
        std::memcpy(data, b->bytes.data() + b->at, static_cast<size_t>(n));
        b->at += static_cast<size_t>(n);
        return true;
    }
};

struct Engine {
    Engine() : block(std::malloc(kBlockBytes)) { mv_create(&holder, block, kBlockBytes, "utf-8", 1); }
    ~Engine() { std::free(block); }
    void* block;
    MVEngineContext* holder = nullptr;
};

// The application compiled, initialised, laid out in a 2-by-2 grid with a curve per subplot.
bool build(Engine& e) {
    const std::string text = application_text();
    MVEngineContext* ctx = e.holder;
    if (mv_reset_state(ctx, false) != 0 || mv_write_file_header(ctx, 0, 0, "app.mv", 6) != 0)
        return false;
    MVCompileState state;
    mv_statements_begin(&state, text.data(), static_cast<int32_t>(text.size()), 0, true);
    if (mv_parse_statements(&e.holder, &state) != 0 || mv_init_instance(&e.holder, 0) != 0)
        return false;
    ctx = e.holder;
    MVInstance* r = mv_find_instance(ctx, 0);
    r->rows = 2;
    r->columns = 2;
    auto* store = reinterpret_cast<DisplayStore*>(mv_segment(ctx, kPlotSegment));
    double* data = nullptr;
    int32_t length = 0, capacity = 0;
    if (display_store_open(store, 0, &data, &length, &capacity) != 0 ||
        capacity < 4 * (5 + 4 + 2 * kCurvePoints))
        return false;
    for (int32_t s = 0; s < 4; ++s) {
        display_append_subplot_marker(data, capacity, &length, s);
        const double header[] = {kElementCurve2D, -1, 1, 2.0 * kCurvePoints};
        for (double d : header) data[length++] = d;
        for (int32_t k = 0; k < 2 * kCurvePoints; ++k) data[length++] = 0.001 * k;
    }
    display_store_commit(store, 0, data, length);
    return true;
}

struct Fixture {
    Fixture() {
        ok = build(writer);
        image.bytes.resize(size_t{4} << 20);
        ok = ok && mv_dump(&writer.holder, 0, nullptr, 0, false, &ImageBuffer::write, nullptr,
                           &image) >= 0;
        image.bytes.resize(image.at);
    }
    Engine writer;
    Engine reader;
    ImageBuffer image;
    bool ok = false;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_DumpIntoBuffer(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("set-up failed");
    ImageBuffer out;
    out.bytes.resize(f.image.bytes.size());
    for (auto _ : state) {
        out.at = 0;
        mv_dump(&f.writer.holder, 0, nullptr, 0, false, &ImageBuffer::write, nullptr, &out);
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.bytes.size()));
}

void BM_UndumpFromMemory(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("set-up failed");
    for (auto _ : state) {
        f.image.at = 0;
        const int status = mv_undump(&f.reader.holder, nullptr, nullptr, nullptr,
                                     &ImageBuffer::read, nullptr, &f.image, nullptr, nullptr);
        if (status != 0) return state.SkipWithError("restore failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.bytes.size()));
}

// The peer: the image's bytes copied once.
void BM_MemcpyOfImage(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("set-up failed");
    std::vector<uint8_t> copy(f.image.bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), f.image.bytes.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.bytes.size()));
}

BENCHMARK(BM_DumpIntoBuffer);
BENCHMARK(BM_UndumpFromMemory);
BENCHMARK(BM_MemcpyOfImage);

}  // namespace
