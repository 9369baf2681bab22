// The engine image of a realistic application (20 variables, 50 handlers, 4 figures in a
// 2-by-2 grid, each drawn by a handler appending a 1,000-point curve through a bench row):
// mv_dump into a preallocated buffer, against a memcpy of the image's bytes (target: within 3
// times); mv_undump from memory with its checks, against the same memcpy (target: within 6
// times); mv_undump followed by mv_redraw and mv_draw through a counting driver, against
// mv_undump alone (target: within 2 times). Also the make-cycle check of an application of 200
// variables and 100 make handlers, against a plain triple loop over the same byte matrix
// (target: within 2 times).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/extension.h"
#include "engine/value_stack.h"
#include "mv/compile_source.h"
#include "mv/mv.h"
#include "tests/mv/support/compile_fixture.h"
#include "tests/mv/support/mv_test_host.h"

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
        text += "draw b_curve(" + std::to_string(kCurvePoints) + ")\n";
        for (int h = 0; h < 7; ++h)
            text += "mousedown " + std::to_string(h + 1) + " v" + std::to_string(h) + " = v" +
                    std::to_string(h + 1) + " * 2\n";
    }
    text += "make v19 = v18 + v17\nmake v16 = v15 - v14\n";
    return text;
}

// b_curve(n): appends a 2-D curve of n points to the open display list, as a plot built-in does.
int b_curve(EngineContext* lang, int, int, void* user) {
    MVEngineContext* ctx = static_cast<BuiltinCallContext*>(user)->context;
    int32_t n = 0;
    if (int e = pop_int_scalar(lang, false, &n)) return e;
    if (ctx->open_list_instance < 0 || n < 0 ||
        ctx->open_list_length + 4 + 2 * n > ctx->open_list_capacity) {
        return mverr::plotOverflow;
    }
    double* data = display_store_area(mv_display_store(ctx)) + ctx->open_list_start +
                   ctx->open_list_length;
    data[0] = kElementCurve2D;
    data[1] = -1;
    data[2] = 1;
    data[3] = 2.0 * n;
    for (int32_t k = 0; k < 2 * n; ++k) data[4 + k] = 0.001 * k;
    ctx->open_list_length += 4 + 2 * n;
    return 0;
}

const ExtensionEntry kRows[] = {
    extension_row("!bench"),
    extension_row("b_curve", as_handler(b_curve), 1, 1, 0, 0),
    ExtensionEntry{},
};

// A driver that only counts its calls.
struct Counts {
    int64_t calls = 0;
};

GraphicsDriver counting_driver() {
    GraphicsDriver d{};
    d.push_clip = [](double, double, double, double, void* device) {
        static_cast<Counts*>(device)->calls += 1;
    };
    d.pop_clip = [](void* device) { static_cast<Counts*>(device)->calls += 1; };
    d.fill_rect = [](double, double, double, double, int, void* device) {
        static_cast<Counts*>(device)->calls += 1;
    };
    d.draw_polyline = [](const double*, const double*, int, const PlotStyle*, void* device) {
        static_cast<Counts*>(device)->calls += 1;
    };
    d.draw_marker = [](double, double, double, double, const PlotStyle*, void* device) {
        static_cast<Counts*>(device)->calls += 1;
    };
    return d;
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
    Engine() : block(std::malloc(kBlockBytes)) {
        if (mv_create(&holder, block, kBlockBytes, "utf-8", 1) != 0 ||
            mv_add_builtin_table(holder, kRows) != 0) {
            std::abort();
        }
    }
    ~Engine() { std::free(block); }
    void* block;
    MVEngineContext* holder = nullptr;
};

// The application compiled, initialised, laid out in a 2-by-2 grid whose subplots show the four
// figures, and redrawn: a curve per subplot.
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
    // The layout gives each subplot its figure's draw handler.
    int32_t header = -1;
    if (mv_first_record(ctx, 0, &header) != 0) return false;
    int32_t k = 0;
    for (int32_t i = -1; k < 4 && mv_next_record(ctx, 0, &i, kRecordDraw) == 0; ++k) {
        r->subplots[k].handler_records[0] = i + 2 - header;
    }
    return k == 4 && mv_redraw(&e.holder, 0) == 0;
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

// The host's start-up: the image restored, then the first redraw and paint.
void BM_UndumpRedrawDraw(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("set-up failed");
    GraphicsDriver driver = counting_driver();
    Counts counts;
    for (auto _ : state) {
        f.image.at = 0;
        int status = mv_undump(&f.reader.holder, nullptr, nullptr, nullptr, &ImageBuffer::read,
                               nullptr, &f.image, nullptr, nullptr);
        mv_set_graphics_driver(f.reader.holder, &driver);
        mv_set_graphics_user(f.reader.holder, &counts);
        if (status == 0) status = mv_redraw(&f.reader.holder, 0);
        mv_draw(f.reader.holder, 0);
        if (status != 0) return state.SkipWithError("restore or redraw failed");
    }
    mv_set_graphics_driver(f.reader.holder, nullptr);
    benchmark::DoNotOptimize(counts.calls);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.bytes.size()));
}

BENCHMARK(BM_DumpIntoBuffer);
BENCHMARK(BM_UndumpFromMemory);
BENCHMARK(BM_UndumpRedrawDraw);
BENCHMARK(BM_MemcpyOfImage);

// ---------------------------------------------------------------------------------------------
// The make-cycle check.

struct Cycles {
    Cycles() : host(size_t{8} << 20) {
        std::string text = "variables";
        for (int k = 0; k < 200; ++k) text += " x" + std::to_string(k);
        text += "\n";
        // Each make output depends on the next two variables: long acyclic paths.
        for (int k = 0; k < 100; ++k) {
            text += "make (x" + std::to_string(k) + ") = x" + std::to_string(k + 1) + " + x" +
                    std::to_string(k + 2) + "\n";
        }
        const testing::CompileOutcome out = testing::compile_application(host, text);
        ok = out.status == 0;
        instance = out.instance;
        if (!ok) return;
        // The same byte matrix: row output, column input, over the instance's variables.
        VariableHistory* h = mv_history(host.ctx());
        int32_t id = 0;
        while (history_variable_at(h, instance, n, false, &id) == 0) ++n;
        edges.assign(static_cast<size_t>(n) * n, 0);
        int32_t header = 0;
        mv_first_record(host.ctx(), instance, &header);
        const int32_t* w = mv_record_words(host.ctx());
        for (int32_t i = -1; mv_next_record(host.ctx(), instance, &i, kRecordMake) == 0;) {
            const int32_t inputs = w[i + 3], outputs = w[i + 4];
            for (int32_t o = 0; o < outputs; ++o) {
                const int32_t row = history_variable_index(h, instance, w[i + 5 + o]);
                for (int32_t k = 0; k < inputs; ++k) {
                    const int32_t col = history_variable_index(h, instance, w[i + 5 + outputs + k]);
                    if (row >= 0 && col >= 0) edges[static_cast<size_t>(row) * n + col] = 1;
                }
            }
        }
    }
    testing::MVTestHost host;
    int32_t instance = 0;
    int32_t n = 0;
    std::vector<uint8_t> edges;
    bool ok = false;
};

void BM_CheckMakeCycles(benchmark::State& state) {
    Cycles c;
    if (!c.ok) return state.SkipWithError("set-up failed");
    for (auto _ : state) {
        if (mv_check_make_cycles(c.host.ctx(), c.instance) != 0)
            state.SkipWithError("a cycle was reported");
    }
    state.counters["variables"] = c.n;
}
BENCHMARK(BM_CheckMakeCycles);

// The peer: the transitive closure of the same matrix by the triple loop, intermediate
// outermost, a row skipped when it does not reach the intermediate.
void BM_TripleLoopOverTheMatrix(benchmark::State& state) {
    Cycles c;
    if (!c.ok) return state.SkipWithError("set-up failed");
    const int32_t n = c.n;
    std::vector<uint8_t> m(c.edges.size());
    for (auto _ : state) {
        std::memcpy(m.data(), c.edges.data(), m.size());
        for (int32_t j = 0; j < n; ++j) {
            for (int32_t i = 0; i < n; ++i) {
                if (m[static_cast<size_t>(i) * n + j] == 0) continue;
                const uint8_t* from = m.data() + static_cast<size_t>(j) * n;
                uint8_t* to = m.data() + static_cast<size_t>(i) * n;
                for (int32_t k = 0; k < n; ++k) to[k] |= from[k];
            }
        }
        benchmark::DoNotOptimize(m.data());
        benchmark::ClobberMemory();
    }
    state.counters["variables"] = n;
}
BENCHMARK(BM_TripleLoopOverTheMatrix);

}  // namespace
