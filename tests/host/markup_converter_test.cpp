// The host's markup converter: the output buffer doubling from 2 x length + 1024 bytes up to
// 10 x length + 65536, and the style runs that the numbered text format's events leave in the
// table, with their positions in UTF-16 units of the host's decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/markup_converter.h"

namespace mervato::testing {
namespace {

// The plain format with a paragraph start of `width` bytes: the output grows by that much per
// paragraph of the source.
MarkupFormat wide_paragraphs(const std::string& start) {
    MarkupFormat f = markup_format_text;
    f.paragraph_begin = start.c_str();
    return f;
}

TEST(MarkupConverter, DoublesItsBufferUntilTheOutputFitsOrTheLimitIsReached) {
    const struct {
        int paragraphs;
        int start_bytes;
        int status;
        int32_t capacity;  // of the output buffer after the conversion
    } cases[] = {
        // 9 source bytes: 1042 bytes of buffer, half of them for the output, are enough.
        {3, 10, 0, 1042},
        // 30 source bytes, 3 KB of output: doubled three times.
        {10, 300, 0, 8672},
        // 300 source bytes, 200 KB of output: the buffer stops at the first doubling that
        // reaches 10 x 300 + 65536 bytes.
        {100, 2000, 1, 103936},
    };
    for (const auto& c : cases) {
        std::string source;
        for (int k = 0; k < c.paragraphs; ++k)
            source += "a\n\n";
        const std::string start(static_cast<size_t>(c.start_bytes), 'x');
        MarkupConverter converter(source.c_str(), -1);
        converter.set_format(wide_paragraphs(start));
        const char* text = nullptr;
        int32_t length = -1;
        EXPECT_EQ(converter.convert(&text, &length), c.status) << c.paragraphs;
        EXPECT_EQ(converter.output_capacity(), c.capacity) << c.paragraphs;
        if (c.status != 0) continue;
        ASSERT_NE(text, nullptr);
        // Each paragraph: the start, "a", its end and the blank line after it.
        EXPECT_EQ(length, c.paragraphs * (c.start_bytes + 3));
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)).substr(0, start.size() + 3),
                  start + "a\n\n");
        EXPECT_EQ(text[length], 0);
    }
}

TEST(MarkupConverter, AnswersItsResultAgainAndDropsItWithANewFormat) {
    const char source[] = "= T =\n# one";
    MarkupConverter converter(source, -1);
    const char* first = nullptr;
    int32_t n = 0;
    ASSERT_EQ(converter.convert(&first, &n), 0);
    EXPECT_EQ(std::string(first, static_cast<size_t>(n)), "   T\n\n1. one\n\n");
    const char* again = nullptr;
    ASSERT_EQ(converter.convert(&again, &n), 0);
    EXPECT_EQ(again, first);
    converter.set_format(markup_format_numbered_text);
    ASSERT_EQ(converter.convert(&again, &n), 0);
    EXPECT_EQ(std::string(again, static_cast<size_t>(n)), "T\n1. one\n");
}

TEST(MarkupConverter, EmptySourceGivesTheEmptyTextWithoutBuffers) {
    for (const int32_t length : {0, -1}) {
        MarkupConverter converter("", length);
        const char* text = nullptr;
        int32_t n = -1;
        EXPECT_EQ(converter.convert(&text, &n), 0);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
        EXPECT_EQ(n, 0);
        EXPECT_EQ(converter.output_capacity(), 0);
        const StyleRunTable* table = converter.style_runs();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->count, 0);
    }
}

struct RunRow {
    int32_t start, end, kind, level;
    bool operator==(const RunRow&) const = default;
};
std::ostream& operator<<(std::ostream& out, const RunRow& r) {
    return out << "{" << r.start << "," << r.end << "," << r.kind << "," << r.level << "}";
}

std::vector<RunRow> runs_of(const StyleRunTable& table) {
    std::vector<RunRow> out;
    for (int32_t k = 0; k < table.count; ++k) {
        const StyleRun& r = table.runs()[k];
        out.push_back({r.start, r.end, r.kind, r.level});
    }
    return out;
}

TEST(MarkupConverter, StyleRunsOfEachConstruct) {
    const struct {
        const char* source;
        const char* text;  // the numbered text output
        std::vector<RunRow> runs;
    } cases[] = {
        // Inline styles inside a paragraph, which is a plain block (11) of level 0.
        {"a **b** c", "a b c\n", {{0, 6, 11, 0}, {2, 3, 1, -1}}},
        {"a ^^s^^ ,,u,, ##m## //i// __u__",
         "a s u m i u\n",
         {{0, 12, 11, 0},
          {2, 3, 4, -1},
          {4, 5, 5, -1},
          {6, 7, 6, -1},
          {8, 9, 2, -1},
          {10, 11, 3, -1}}},
        // A bullet list item is 14 at its depth, a numbered one 15.
        {"* x\n* y", "- x\n- y\n", {{0, 4, 14, 1}, {4, 8, 14, 1}}},
        {"# one\n# two", "1. one\n2. two\n", {{0, 7, 15, 1}, {7, 14, 15, 1}}},
        // A term alone is 16 with its companion 9; followed by ":" the definition is 17.
        {"; t", "t ", {{0, 2, 16, 1}, {0, 2, 9, 1}}},
        {"; t : d", "t d\n", {{0, 2, 16, 1}, {0, 2, 9, 1}, {2, 4, 17, 1}}},
        // A header cell is 13 with its companion 10, an ordinary cell 13 alone.
        {"|= h | c |", "h\tc \t\n", {{0, 2, 13, 0}, {0, 2, 10, 0}, {2, 5, 13, 0}}},
        // Headings carry their level; a preformatted block is monospace 6.
        {"= T =\npara", "T\npara\n", {{0, 2, 12, 1}, {2, 7, 11, 0}}},
        {"== h ==", "h\n", {{0, 2, 12, 2}}},
        {"{{{\npre\n}}}", "pre\n", {{0, 4, 6, 0}}},
        {": in", "in\n", {{0, 3, 18, 1}}},
        {"----", "\n", {{0, 1, 11, 0}}},
        // Positions count UTF-16 units: "é" is one, and a four-byte character, which the
        // host's decoding drops, none.
        {"\xC3\xA9 **b**", "\xC3\xA9 b\n", {{0, 4, 11, 0}, {2, 3, 1, -1}}},
        {"x \xF0\x9F\x98\x80 **y**", "x \xF0\x9F\x98\x80 y\n", {{0, 5, 11, 0}, {3, 4, 1, -1}}},
    };
    for (const auto& c : cases) {
        MarkupConverter converter(c.source, -1);
        converter.set_format(markup_format_numbered_text);
        converter.set_count_in_characters(true);
        const StyleRunTable* table = converter.style_runs();
        ASSERT_NE(table, nullptr) << c.source;
        EXPECT_EQ(table->count_in_characters, 1);
        EXPECT_EQ(table->depth, 0) << c.source;
        EXPECT_EQ(runs_of(*table), c.runs) << c.source;
        const char* text = nullptr;
        int32_t n = 0;
        ASSERT_EQ(converter.convert(&text, &n), 0);
        EXPECT_EQ(std::string(text, static_cast<size_t>(n)), c.text) << c.source;
    }
}

TEST(MarkupConverter, WithoutTheCharacterFlagRunsCountBytesAndKeepTheirSourcePosition) {
    MarkupConverter converter("= T =\n\xC3\xA9\xE2\x82\xAC **b**", -1);
    converter.set_format(markup_format_numbered_text);
    const StyleRunTable* table = converter.style_runs();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->count_in_characters, 0);
    EXPECT_EQ(runs_of(*table), (std::vector<RunRow>{{0, 2, 12, 1}, {2, 10, 11, 0}, {8, 9, 1, -1}}));
    // The bold run's event came after its "**" on the second line.
    EXPECT_EQ(table->runs()[2].source_offset, 14);
    EXPECT_EQ(table->runs()[2].source_line, 2);
}

TEST(MarkupConverter, AFullTableIsDoubledAndTheConversionRepeated) {
    // 9 source bytes give a table of 125 bytes with room for one run; two runs need a second
    // conversion with 250 bytes (six runs).
    MarkupConverter small("a **b** c", -1);
    small.set_format(markup_format_numbered_text);
    ASSERT_NE(small.style_runs(), nullptr);
    EXPECT_EQ(small.style_run_buffer_size(), 250);
    EXPECT_EQ(small.table()->capacity, 6);
    EXPECT_EQ(small.table()->count, 2);

    // 400 bold words: 401 runs in a table that starts with room for 101.
    std::string source;
    for (int k = 0; k < 400; ++k)
        source += "**w** ";
    MarkupConverter many(source.c_str(), -1);
    many.set_format(markup_format_numbered_text);
    const StyleRunTable* table = many.style_runs();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->count, 401);
    EXPECT_EQ(many.style_run_buffer_size(), (2400 + 116) * 4);
    EXPECT_EQ(table->runs()[400].start, 2 * 399);
    EXPECT_EQ(table->runs()[400].end, 2 * 399 + 1);
}

// The callback on the table of a source of n bytes, emptied after the conversion: room for
// (n + 24) / 24 runs. Events see a state whose output is the text given.
struct CallbackFixture {
    std::string source;
    std::string output;
    MarkupState state{};
    MarkupConverter converter;

    explicit CallbackFixture(int32_t n)
        : source(static_cast<size_t>(n), 'x'), converter(source.c_str(), n) {
        converter.set_format(markup_format_numbered_text);
        EXPECT_NE(converter.style_runs(), nullptr);
        converter.table()->count = 0;
        converter.table()->depth = 0;
    }
    int event(const char* token, int level, int begin, const char* written) {
        output = written;
        state.output = output.data();
        state.output_length = static_cast<int32_t>(output.size());
        return style_run_callback(level, 0, begin, token, 0, 1, &state, &converter);
    }
};

TEST(MarkupConverter, CallbackAnswersFullTableAndUnmatchedEnd) {
    CallbackFixture f(0);
    StyleRunTable* table = f.converter.table();
    ASSERT_EQ(table->capacity, 1);
    // Nothing open: an end answers 3, also for a kind with a companion.
    EXPECT_EQ(f.event("**", -1, 0, "ab"), kStyleRunUnmatchedEnd);
    EXPECT_EQ(f.event(";", 1, 0, "ab"), kStyleRunUnmatchedEnd);
    // Ignored tokens record nothing and answer 0 at either end.
    EXPECT_EQ(f.event("!!", -1, 1, "ab"), 0);
    EXPECT_EQ(f.event("!!", -1, 0, "ab"), 0);
    EXPECT_EQ(table->count, 0);
    // A term needs two rows: the one-row table is full before either is written.
    EXPECT_EQ(f.event(";", 1, 1, "ab"), kStyleRunTableFull);
    EXPECT_EQ(table->count, 0);
    EXPECT_EQ(f.event("//", -1, 1, "ab"), 0);
    EXPECT_EQ(f.event("**", -1, 1, "abc"), kStyleRunTableFull);
    EXPECT_EQ(f.event("//", -1, 0, "abcd"), 0);
    EXPECT_EQ(table->count, 1);
    EXPECT_EQ(table->depth, 0);
    EXPECT_EQ(runs_of(*table), (std::vector<RunRow>{{2, 4, 2, -1}}));

    // A companion kind closes two runs: with one open it answers 3.
    CallbackFixture three(48);
    ASSERT_EQ(three.converter.table()->capacity, 3);
    EXPECT_EQ(three.event("|", 0, 1, "abcd"), 0);
    EXPECT_EQ(three.event("|=", 0, 0, "abcdef"), kStyleRunUnmatchedEnd);
    EXPECT_EQ(three.event("|=", 0, 1, "ab"), 0);
    EXPECT_EQ(three.event("|=", 0, 0, "abc"), 0);
    EXPECT_EQ(runs_of(*three.converter.table()),
              (std::vector<RunRow>{{4, 4, 13, 0}, {2, 3, 13, 0}, {2, 3, 10, 0}}));
}

TEST(MarkupConverter, RunKindsOfTokensAndLevels) {
    const struct {
        const char* token;
        int level;
        int32_t kind;
        int32_t companion;
    } cases[] = {
        {"**", -1, 1, 0},   {"//", -1, 2, 0}, {"__", -1, 3, 0}, {"^^", -1, 4, 0}, {",,", -1, 5, 0},
        {"##", -1, 6, 0},   {"[[", -1, 7, 0}, {"{{", -1, 8, 0}, {"=", -1, 0, 0},  {"p", -1, 0, 0},
        {"*", 1, 14, 0},    {"#", 2, 15, 0},  {"{{{", 0, 6, 0}, {"=", 3, 12, 0},  {"|", 0, 13, 0},
        {"|=", 0, 13, 10},  {":", 1, 18, 0},  {";", 1, 16, 9},  {";:", 1, 17, 0}, {"p", 0, 11, 0},
        {"----", 0, 11, 0}, {"/", 0, 11, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(style_run_kind(c.token, c.level), c.kind) << c.token << " " << c.level;
        EXPECT_EQ(style_run_companion(c.token, c.level), c.companion) << c.token;
    }
}

}  // namespace
}  // namespace mervato::testing
