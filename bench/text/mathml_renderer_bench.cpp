// The MathML renderer as the figure renderer uses it for every math element and redraw: layout
// and drawing with a host that draws nothing, beside two parse_xml passes over the same text
// with empty callbacks (the renderer's floor: it parses each text twice). Texts: a 4-by-4
// matrix in brackets and a fraction with scripts and radicals of about 1,500 characters; the
// target is within 2 times the two parses. A formula of 2,000 elements against one of 1,000
// shows the cost of growing the box array by 16 entries (about n squared / 32 box copies); with
// malloc as the host allocator most of it is malloc's mapping of every block above its mmap
// threshold (MALLOC_MMAP_THRESHOLD_ raised, the ratio falls to about 2.3).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "text/text.h"

namespace mervato {
namespace {

const char kMatrix[] =
    "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mrow><mo>[</mo><mtable>"
    "<mtr><mtd><mn>1</mn></mtd><mtd><mn>2.5</mn></mtd><mtd><mn>-3</mn></mtd><mtd><mn>4</mn></mtd></"
    "mtr>"
    "<mtr><mtd><mn>0</mn></mtd><mtd><mn>1</mn></mtd><mtd><mn>0.125</mn></mtd><mtd><mn>7</mn></"
    "mtd></mtr>"
    "<mtr><mtd><mn>12</mn></mtd><mtd><mn>-1</mn></mtd><mtd><mn>1</mn></mtd><mtd><mn>3.75</mn></"
    "mtd></mtr>"
    "<mtr><mtd><mn>5</mn></mtd><mtd><mn>6</mn></mtd><mtd><mn>-8</mn></mtd><mtd><mn>1</mn></mtd></"
    "mtr>"
    "</mtable><mo>]</mo></mrow></math>";

std::string fraction_text() {
    std::string text = "<math><mfrac><mrow>";
    int term = 0;
    while (text.size() < 1400) {
        const std::string k = std::to_string(term % 9 + 1);
        text += (term % 2 == 0 ? "<msubsup><mi>x</mi><mn>" : "<msqrt><msup><mi>y</mi><mn>") + k +
                (term % 2 == 0 ? "</mn><mn>2</mn></msubsup><mo>+</mo>"
                               : "</mn></msup></msqrt><mo>&#x2212;</mo>");
        if (term == 6) text += "</mrow><mrow><mroot><mi>z</mi><mn>3</mn></mroot><mo>+</mo>";
        ++term;
    }
    return text + "<mn>1</mn></mrow></mfrac></math>";
}

std::string long_formula(int elements) {
    std::string text = "<math><mrow>";
    for (int n = 2; n < elements; n += 2)
        text += n % 4 == 0 ? "<mi>x</mi>" : "<mo>+</mo>";
    return text + "</mrow></math>";
}

void measure(const void*, int length, int level, uint8_t, uint8_t, double* metrics, void*) {
    metrics[2] = -2;
    metrics[3] = 8;
    metrics[4] = (level == 0 ? 10 : 7) * length;
}
void draw_text(const void*, int, int, uint8_t, uint8_t, const uint8_t*, double, double, void*) {}
void draw_lines(const double*, const double*, int, int, const uint8_t*, void*) {}
void* allocate(size_t size, void*) {
    return std::malloc(size);
}
void release(void* block, void*) {
    std::free(block);
}

void render(benchmark::State& state, const std::string& text) {
    MathmlRenderer renderer;
    init_mathml_renderer(&renderer, true);
    set_mathml_draw_callbacks(&renderer, measure, draw_text, draw_lines, nullptr);
    set_mathml_allocator(&renderer, allocate, release, nullptr);
    for (auto _ : state) {
        double* root = nullptr;
        if (layout_mathml(&renderer, text.data(), static_cast<int>(text.size()), &root) != 0 ||
            render_mathml(&renderer) != 0)
            state.SkipWithError("renderer failed");
        benchmark::DoNotOptimize(root);
    }
    free_mathml(&renderer);
    state.counters["chars"] = static_cast<double>(text.size());
}

bool on_start(const XmlChar*, int, const XmlChar*, void*) {
    return true;
}
bool on_end(const XmlChar*, int, void*) {
    return true;
}
bool on_characters(const XmlChar*, int, void*) {
    return true;
}

void two_parses(benchmark::State& state, const std::string& text) {
    XmlChar buffer[kMathmlBufferCharacters];
    XmlParser parser;
    init_xml_parser(&parser);
    set_xml_buffer(&parser, buffer, kMathmlBufferCharacters);
    set_xml_entity_table(&parser, MathmlEntityTable);
    set_xml_read_callback(&parser, read_utf8_text);
    set_xml_start_element_callback(&parser, on_start);
    set_xml_end_element_callback(&parser, on_end);
    set_xml_characters_callback(&parser, on_characters);
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            XmlTextSource source{text.data(), static_cast<int32_t>(text.size()), 0};
            reset_xml_parser(&parser);
            set_xml_read_data(&parser, &source);
            if (parse_xml(&parser, nullptr) != 0) state.SkipWithError("parse failed");
        }
    }
}

void BM_MathmlMatrix(benchmark::State& state) {
    render(state, kMatrix);
}
BENCHMARK(BM_MathmlMatrix);
void BM_MathmlMatrixTwoParses(benchmark::State& state) {
    two_parses(state, kMatrix);
}
BENCHMARK(BM_MathmlMatrixTwoParses);

void BM_MathmlFraction(benchmark::State& state) {
    render(state, fraction_text());
}
BENCHMARK(BM_MathmlFraction);
void BM_MathmlFractionTwoParses(benchmark::State& state) {
    two_parses(state, fraction_text());
}
BENCHMARK(BM_MathmlFractionTwoParses);

void BM_MathmlFormula(benchmark::State& state) {
    render(state, long_formula(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_MathmlFormula)->Arg(1000)->Arg(2000);

}  // namespace
}  // namespace mervato
