// Math text as the plot commands make it: a cleared TeX engine, init_tex_mathml (194 symbol
// macros) and the run of a 100-character formula, read against one parse_xml of its MathML
// (target: within 10 times; the set-up alone is timed too, for its share). Formulas of 5,000
// and 10,000 characters show the run is linear (target: at most 2.2 times). mathml of a
// 100 x 100 matrix is read against a plain loop formatting the same 10,000 doubles with
// fmt_real (target: within 2 times).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_engine.h"
#include "text/text.h"

namespace mervato {
namespace {

std::string formula(size_t length) {
    const std::string piece = "x_{k}^{2}+\\alpha\\beta-12.5(y)=";
    std::string tex = "$";
    while (tex.size() + piece.size() + 2 < length)
        tex += piece;
    while (tex.size() + 1 < length)
        tex += "z";
    tex += "$";
    return tex;
}

struct Source {
    const std::string* text;
    size_t position;
};

int read_text(TexChar* dest, int capacity, void* user) {
    auto* s = static_cast<Source*>(user);
    int n = 0;
    while (n < capacity && s->position < s->text->size())
        dest[n++] = static_cast<unsigned char>((*s->text)[s->position++]);
    return n > 0 ? n : -1;
}

std::vector<uint64_t>& pool() {
    static std::vector<uint64_t> words(4 << 20);  // 32 MiB
    return words;
}

// Converts the formula; the MathML in UTF-8, or an empty text on an error.
std::string convert(const std::string& tex, bool run) {
    TexEngine engine;
    clear_tex_engine(&engine);
    use_tex_memory_pool(&engine, pool().data(), pool().size() * 8);
    if (init_tex_mathml(&engine) != 0 || !run) return {};
    Source source{&tex, 0};
    set_tex_input(&engine, read_text, &source);
    char* bytes = nullptr;
    int length = 0;
    if (run_tex(&engine) != 0 || get_tex_mathml_utf8(&engine, &bytes, &length) != 0) return {};
    return std::string(bytes, static_cast<size_t>(length));
}

void BM_TexSetUp(benchmark::State& state) {
    const std::string tex = formula(100);
    for (auto _ : state)
        benchmark::DoNotOptimize(convert(tex, false));
}
BENCHMARK(BM_TexSetUp)->Unit(benchmark::kMicrosecond);

void BM_TexFormula(benchmark::State& state) {
    const std::string tex = formula(static_cast<size_t>(state.range(0)));
    if (convert(tex, true).empty()) state.SkipWithError("conversion failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(convert(tex, true));
}
BENCHMARK(BM_TexFormula)->Arg(100)->Arg(5000)->Arg(10000)->Unit(benchmark::kMicrosecond);

bool count_element(const XmlChar*, int, const XmlChar*, void*) {
    return true;
}

void BM_ParseXmlOfFormula(benchmark::State& state) {
    const std::string mathml = convert(formula(100), true);
    std::vector<XmlChar> buffer(2048);
    for (auto _ : state) {
        XmlParser parser;
        init_xml_parser(&parser);
        set_xml_buffer(&parser, buffer.data(), 2048);
        XmlTextSource source{mathml.data(), static_cast<int32_t>(mathml.size()), 0};
        set_xml_read_callback(&parser, read_utf8_text);
        set_xml_read_data(&parser, &source);
        set_xml_entity_table(&parser, MathmlEntityTable);
        set_xml_start_element_callback(&parser, count_element);
        benchmark::DoNotOptimize(parse_xml(&parser, nullptr));
    }
}
BENCHMARK(BM_ParseXmlOfFormula)->Unit(benchmark::kMicrosecond);

std::vector<double> values() {
    std::vector<double> v(10000);
    for (size_t k = 0; k < v.size(); ++k)
        v[k] = (static_cast<double>(k) - 5000.5) / 7.0;
    return v;
}

void BM_PlainFmtRealLoop(benchmark::State& state) {
    const std::vector<double> v = values();
    std::vector<char> text(1 << 20);
    for (auto _ : state) {
        int position = 0;
        for (double x : v) {
            fmt_real(text.data(), &position, x, 4, 'g', 0, kFmtNone, static_cast<int>(text.size()));
            text[static_cast<size_t>(position++)] = ' ';
        }
        benchmark::DoNotOptimize(position);
    }
}
BENCHMARK(BM_PlainFmtRealLoop)->Unit(benchmark::kMicrosecond);

void BM_MathmlMatrix100(benchmark::State& state) {
    bench::GrownEngine engine(1 << 20, 3 << 20);  // room for the text and its decoding
    EngineContext* ctx = engine.ctx;
    const std::vector<double> v = values();
    for (auto _ : state) {
        double* re = nullptr;
        if (push_matrix(ctx, 100, 100, &re, nullptr) != 0) state.SkipWithError("no room");
        std::memcpy(re, v.data(), sizeof(double) * v.size());
        if (mathml_builtin(ctx, 1, 1, nullptr) != 0) state.SkipWithError("mathml failed");
        drop_below(ctx, 0, 1);
    }
}
BENCHMARK(BM_MathmlMatrix100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mervato
