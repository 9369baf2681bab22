// The table-driven lexer over 1 MiB of mixed text (30 operators, 20 keywords, numbers, strings,
// comments) against a plain C++ loop that classifies the same bytes and counts the runs of one
// class: the lexer should stay within 10 times the loop.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "compiler/table_lexer.h"

namespace mervato {
namespace {

// Compares throughput over one shared text: the lexer benchmark pulls tokens until kLexEnd, the
// other counts changes of byte class, and both report bytes per iteration. The text is built once
// and only read afterwards. Lexer setup stays outside the timed loop; an iteration rewinds the
// lexer by setting the text again, so the tables are reused.
constexpr size_t kTextBytes = 1 << 20;
constexpr char kOperators[] =
    "== ~= <= >= && || ++ -- += -= *= /= << >> -> = < > + - * / ^ ~ & | ( ) [ ] , ;";
constexpr char kKeywords[] =
    "if elseif else end for while do until break continue return function switch case "
    "otherwise try catch global persistent use";

const std::string& mixed_text() {
    static const std::string text = [] {
        const char* lines[] = {
            "if alpha1 >= 0x1F && beta <= 12.5e3, gamma = 'it''s'; end % note\n",
            "for k = 1 : 100, total += k * (k - 1) / 2; end\n",
            "/* block comment over\n   two lines */ while x ~= y, x = x ^ 2; end\n",
            "function r = name_with_underscores(a, b) // trailing comment\n",
            "switch value, case 3, r = [1, 2, 3]; otherwise, r = -5; end\n",
        };
        std::string out;
        for (size_t k = 0; out.size() < kTextBytes; ++k)
            out += lines[k % 5];
        // The loop above adds whole lines until it reaches or passes the limit, so this trims the
        // end to exactly kTextBytes, possibly in the middle of a token.
        out.resize(kTextBytes);
        return out;
    }();
    return text;
}

void BM_TableLexer(benchmark::State& state) {
    // Static storage is reused when the library runs this function again with another iteration
    // count; lexer_init then starts the tables afresh.
    alignas(8) static uint8_t block[8192];
    auto* lexer = reinterpret_cast<LexerTables*>(block);
    lexer_init(lexer, sizeof block);
    lexer_add_operators(lexer, kOperators, -1);
    lexer_add_keywords(lexer, kKeywords, -1);
    lexer_add_identifier_chars(lexer, "_", -1);
    lexer_add_radix_prefix(lexer, 16, "0x", -1);
    lexer_add_string_delimiter(lexer, 1, false, false, "'", -1);
    lexer_add_line_comment(lexer, "% //", -1);
    lexer_add_block_comment(lexer, "/* */", -1);
    const std::string& text = mixed_text();
    int64_t tokens = 0;
    for (auto _ : state) {
        lexer_set_text(lexer, text.data(), static_cast<int32_t>(text.size()));
        LexerToken token{};
        int status = kLexOk;
        while ((status = lexer_next_token(lexer, &token)) != kLexEnd) {
            // A call that fails is counted as well. The manual step past its byte guarantees
            // progress, and reaching the end of the text leaves the loop without waiting for
            // kLexEnd.
            ++tokens;
            // A token cut by the end of the text: skip its byte and go on.
            if (status != kLexOk && ++lexer->position >= lexer->length) break;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTextBytes));
}
BENCHMARK(BM_TableLexer)->Unit(benchmark::kMillisecond);

void BM_PlainByteClassifier(benchmark::State& state) {
    std::array<uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
            classes[c] = 1;
        else if (c >= '0' && c <= '9')
            classes[c] = 2;
        else if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            classes[c] = 3;
        else
            classes[c] = 4;
    }
    const std::string& text = mixed_text();
    for (auto _ : state) {
        int64_t runs = 0;
        // Classes run from 1 to 4, so 0 differs from all of them and the first byte opens a run:
        // "if alpha1" gives letters, space, letters, digit, which is 4 runs.
        uint8_t previous = 0;
        for (const char c : text) {
            // char may be signed; without the cast a byte above 127 could become a negative index.
            const uint8_t k = classes[static_cast<uint8_t>(c)];
            runs += k != previous;
            previous = k;
        }
        benchmark::DoNotOptimize(runs);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTextBytes));
}
BENCHMARK(BM_PlainByteClassifier)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
