// The MathML renderer's use of the XML parser: a 4,000-character MathML text of about 300
// elements with entities and attributes, parsed through read_utf8_text with the renderer's
// buffer (1024 text + 1024 name characters). For comparison, read_utf8_text alone delivers the
// same text in 1024-character reads.
#include <benchmark/benchmark.h>

#include <string>

#include "text/text.h"

namespace mervato {
namespace {

// Times parse_xml over a generated text and, beside it, the text reader alone, which shows the
// reader's share of the parse. Both benchmarks build the text once, outside the timed loop, and
// start each pass with a fresh source at position 0. The parser is configured once and reset per
// pass; its callbacks tally into one Counts reached through the user pointer.
std::string mathml_text() {
    std::string text = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\" display=\"block\">\n";
    // Each row adds 115 characters and 8 elements to the 66-character opening, so the loop stops
    // after 34 rows at 3,976; with the closing tag that is 3,984 characters and 273 elements.
    for (int n = 0; text.size() < 3900; ++n) {
        const std::string k = std::to_string(n % 10);
        text += "<mrow><mi>x</mi><mo>&it;</mo><mn>" + k +
                "</mn><mo>&le;</mo><mi mathvariant=\"bold\">&alpha;</mi><mo>=</mo><mn>" + k +
                "</mn></mrow>\n";
    }
    return text + "</math>\n";
}

struct Counts {
    int elements = 0;
    int characters = 0;
};

bool on_start(const XmlChar*, int, const XmlChar*, void* user) {
    ++static_cast<Counts*>(user)->elements;
    return true;
}
bool on_characters(const XmlChar*, int length, void* user) {
    static_cast<Counts*>(user)->characters += length;
    return true;
}

void BM_ParseMathml(benchmark::State& state) {
    const std::string text = mathml_text();
    XmlChar buffer[2048];
    XmlParser parser;
    init_xml_parser(&parser);
    set_xml_buffer(&parser, buffer, 2048);
    set_xml_entity_table(&parser, MathmlEntityTable);
    set_xml_read_callback(&parser, read_utf8_text);
    set_xml_start_element_callback(&parser, on_start);
    set_xml_characters_callback(&parser, on_characters);
    Counts counts;
    set_xml_user_data(&parser, &counts);
    for (auto _ : state) {
        XmlTextSource source{text.data(), static_cast<int32_t>(text.size()), 0};
        reset_xml_parser(&parser);
        set_xml_read_data(&parser, &source);
        // Zeroed in place, because the parser was given this object's address; the elements
        // counter then reports one parse, not the sum over iterations.
        counts = Counts{};
        if (parse_xml(&parser, nullptr) != 0) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(counts);
    }
    state.counters["chars"] = static_cast<double>(text.size());
    state.counters["elements"] = counts.elements;
}
BENCHMARK(BM_ParseMathml);

void BM_ReadUtf8Only(benchmark::State& state) {
    const std::string text = mathml_text();
    XmlChar buffer[1024];
    for (auto _ : state) {
        XmlTextSource source{text.data(), static_cast<int32_t>(text.size()), 0};
        int count = 0;
        // The first nonzero answer ends the pass.
        while (read_utf8_text(buffer, 1024, &count, nullptr, &source) == 0)
            benchmark::DoNotOptimize(buffer[0]);
    }
}
BENCHMARK(BM_ReadUtf8Only);

}  // namespace
}  // namespace mervato
