// The markup converter against a plain loop that copies the same bytes through the HTML
// escape table (the yardstick): a 100 KB help text in the host's numbered text and in HTML
// (targets: within 25 times the loop), the host's retry loop that starts small and doubles
// (within 2.5 times one call), and linearity: a 100 KB paragraph without a blank and the
// help text doubled take at most 2.2 times their halves.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/text.h"

namespace {

using namespace mervato;

// Headings, nested lists, a definition, a table, styles and links, repeated to the size.
std::string help_text(size_t bytes) {
    const char* const piece =
        "= Chapter <heading> =\n"
        "Some **bold** and //italic// text with a [[page.html|link]] and {{pic.png|a picture}},\n"
        "a second line of the same paragraph & more words to wrap at seventy columns.\n\n"
        "== Section\n"
        "* first item with ##code##\n"
        "** nested item\n"
        "** another nested item\n"
        "* second item\n"
        "# numbered one\n"
        "# numbered two\n\n"
        "; term : its definition\n"
        "|=Name|=Value|\n"
        "|alpha|1|\n"
        "|beta|2|\n\n"
        "{{{\npreformatted <code>\n}}}\n\n";
    std::string text;
    while (text.size() < bytes)
        text += piece;
    text.resize(bytes);
    return text;
}

std::string long_word(size_t bytes) {
    return std::string(bytes, 'w');
}

int convert_once(const std::string& source, std::vector<char>& buffer, const MarkupFormat* format) {
    int length = 0;
    return convert_markup(source.data(), static_cast<int>(source.size()), buffer.data(),
                          static_cast<int>(buffer.size()), 1, "\n", format, 0, nullptr, &length,
                          nullptr);
}

void BM_PlainEscapeLoop(benchmark::State& state) {
    const std::string source = help_text(100000);
    std::vector<char> out(10 * source.size() + 65536);
    for (auto _ : state) {
        size_t n = 0;
        for (const char c : source) {
            const char* replacement = nullptr;
            for (const MarkupEscape* e = kHtmlEscapes; e->replacement != nullptr; ++e)
                if (e->character == c) replacement = e->replacement;
            if (replacement != nullptr) {
                const size_t k = std::strlen(replacement);
                std::memcpy(out.data() + n, replacement, k);
                n += k;
            } else {
                out[n++] = c;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_PlainEscapeLoop)->Unit(benchmark::kMicrosecond);

void convert_help(benchmark::State& state, const MarkupFormat* format) {
    const std::string source = help_text(100000);
    std::vector<char> buffer(10 * source.size() + 65536);
    for (auto _ : state)
        if (convert_once(source, buffer, format) != 0) state.SkipWithError("conversion failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
void BM_HelpNumberedText(benchmark::State& state) {
    convert_help(state, &markup_format_numbered_text);
}
void BM_HelpHtml(benchmark::State& state) {
    convert_help(state, &markup_format_html);
}
BENCHMARK(BM_HelpNumberedText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HelpHtml)->Unit(benchmark::kMicrosecond);

// The host's converter: 2 x source + 1024 bytes, doubled on each lack of room.
void BM_HostRetryLoop(benchmark::State& state) {
    const std::string source = help_text(100000);
    std::vector<char> buffer(20 * source.size() + 65536);
    const int limit = static_cast<int>(10 * source.size() + 65536);
    for (auto _ : state) {
        int r = 1;
        for (int size = static_cast<int>(2 * source.size() + 1024); r == 1; size *= 2) {
            if (size > limit) size = limit;
            r = convert_markup(source.data(), static_cast<int>(source.size()), buffer.data(), size,
                               1, "\n", &markup_format_numbered_text, 0, nullptr, nullptr, nullptr);
            if (size == limit) break;
        }
        if (r != 0) state.SkipWithError("conversion failed");
    }
}
BENCHMARK(BM_HostRetryLoop)->Unit(benchmark::kMicrosecond);

void BM_LongWord(benchmark::State& state) {
    const std::string source = long_word(static_cast<size_t>(state.range(0)));
    std::vector<char> buffer(4 * source.size() + 65536);
    for (auto _ : state)
        if (convert_once(source, buffer, &markup_format_text) != 0) state.SkipWithError("failed");
}
BENCHMARK(BM_LongWord)->Arg(50000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_HelpTextSize(benchmark::State& state) {
    const std::string source = help_text(static_cast<size_t>(state.range(0)));
    std::vector<char> buffer(10 * source.size() + 65536);
    for (auto _ : state)
        if (convert_once(source, buffer, &markup_format_html) != 0) state.SkipWithError("failed");
}
BENCHMARK(BM_HelpTextSize)->Arg(100000)->Arg(200000)->Unit(benchmark::kMicrosecond);

}  // namespace
