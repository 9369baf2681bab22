// The statement loop over application texts, through the compile fixture: the records of the
// statements word for word, declarations, language sections, and the error of each malformed
// statement with the line where reading stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "support/compile_fixture.h"
#include "support/mv_test_host.h"
#include "support/record_writer.h"
#include "mv/mv_errors.h"

namespace mervato {
namespace {

using testing::compile_application;
using testing::CompileOutcome;
using testing::MVTestHost;
using testing::string_words;

using Words = std::vector<int32_t>;

// Joins word lists so that expected records can be written in the order of their statements. The
// left side is taken by value, so neither operand changes.
Words operator+(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Builds an expected record: kind, length, payload. The length counts words and includes the two
// leading ones, so record(6, {0x08}) is {6, 3, 8} and a record without payload has length 2.
Words record(int32_t kind, const Words& payload = {}) {
    return Words{kind, static_cast<int32_t>(payload.size()) + 2} + payload;
}

class Statements : public ::testing::Test {
protected:
    // Keeps the text in the fixture until the next compile, so a test may pass a literal or a
    // temporary.
    CompileOutcome compile(const std::string& text) {
        text_ = text;
        return compile_application(host, text_);
    }
    // The words after the file header.
    Words records_after_header(const CompileOutcome& c) {
        // The file header takes 12 words, so the first statement's record starts at header + 12.
        // Reading on to record_words means that a surplus record fails the comparison as well.
        const int32_t* w = mv_record_words(host.ctx());
        return Words(w + c.header + 12, w + host.ctx()->record_words);
    }
    MVTestHost host{size_t{2} << 20};
    std::string text_;
};

TEST_F(Statements, RecordShapes) {
    struct Case {
        std::string text;
        Words records;
    };
    // Each userinterface statement gets a record of its own, and its options start from 0 again.
    // Within one statement they apply from left to right: noappmenus sets 0x22, and a following
    // appmenus clears only 0x20, which leaves 0x02. In the define case _auto hands out 1 and then
    // 2, and c copies the 2 of b. The contents, function and use statements leave no record here.
    const Case cases[] = {
        {"title \"Point\"", record(2, string_words("Point"))},
        {"title \"abc\"; help {@ @}", record(2, string_words("abc")) + record(5, {0, 0})},
        {"version\n{@\n  1.0\n@}\n", record(3, string_words("1.0\n"))},
        {"userinterface noselectall", record(6, {0x08})},
        {"userinterface noplotchoice", record(6, {0x07})},
        {"userinterface noappmenus", record(6, {0x22})},
        {"userinterface noappmenus appmenus", record(6, {0x02})},
        {"userinterface noplotchoice, plotchoice", record(6, {0})},
        {"userinterface nofigoptions\r\nuserinterface figoptions,selectall",
         record(6, {0x10}) + record(6, {0})},
        {"beginmenu \"m\"\nseparator\nbeginsubmenu \"s\"\nendsubmenu\nendmenu\n"
         "beginlanguage \"E;en\"\nendlanguage",
         record(24, string_words("m")) + record(29) + record(26, string_words("s")) +
             record(27) + record(25) + record(15, string_words("E;en")) + record(17)},
        {"define a = _auto\ndefine b = _auto\ndefine c = b\ndefine d = -7",
         record(46, string_words("a") + Words{1}) + record(46, string_words("b") + Words{2}) +
             record(46, string_words("c") + Words{2}) + record(46, string_words("d") + Words{-7})},
        {"figure \"F\"; header \"h\"", record(28, string_words("F")) + record(22, string_words("h"))},
        {"embeddedfile \"e.txt\" {@\nline\n@}",
         record(47, string_words("e.txt") + string_words("line\n"))},
        {"data\n{@\nx = 3\n@}", record(49, string_words("x = 3\n"))},
        {"contents \"c\"\n% c\n// c\n/*/ title \"t\"", record(2, string_words("t"))},
        {"function {@\nfunction y = f\ny = 1;\n@}\nuse _MV_app", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CompileOutcome out = compile(c.text);
        ASSERT_EQ(out.status, 0);
        EXPECT_EQ(out.instance, 0);
        EXPECT_EQ(records_after_header(out), c.records);
    }
}

TEST_F(Statements, FileHeaderKeepsThirtyOneBytesOfTheName) {
    // The name field is 32 bytes, words 4 to 11 of the 12-word header. A 40-byte name is cut to 31
    // so that the closing null still fits.
    const std::string name(40, 'q');
    const CompileOutcome out = compile_application(host, "title \"t\"", true, name);
    ASSERT_EQ(out.status, 0);
    const int32_t* w = mv_record_words(host.ctx()) + out.header;
    const std::string stored(reinterpret_cast<const char*>(w + 4), 32);
    EXPECT_EQ((Words{w[0], w[1], w[2]}), (Words{1, 12, 0}));
    EXPECT_GT(w[3], 0);  // the application library
    EXPECT_EQ(stored, std::string(31, 'q') + '\0');
}

TEST_F(Statements, RepeatedLanguageCodePointsToTheFirstSection) {
    const CompileOutcome out =
        compile("beginlanguage \"English;en\"\nendlanguage\nbeginlanguage \"Deutsch;de\"\n"
                "endlanguage\nbeginlanguage \"British;en\"\nendlanguage");
    ASSERT_EQ(out.status, 0);
    const Words english = record(15, string_words("English;en"));
    const Words german = record(15, string_words("Deutsch;de"));
    // Sections are matched by the code after the ";", not by the name: "British;en" repeats
    // "English;en". Its record has kind 16 and, in place of the strings, the offset of the first
    // section from the file header. That is 12, since the section directly follows the 12-word
    // header.
    EXPECT_EQ(records_after_header(out),
              english + record(17) + german + record(17) + record(16, {12}) + record(17));
    // The instance's current section uses the same offset from the header, so it can be compared
    // directly with the payload of a repeated section.
    EXPECT_EQ(mv_find_instance(host.ctx(), 0)->language_section, 12);
}

TEST_F(Statements, VariableDeclarations) {
    // Names may be separated by commas or blanks and may run on over a joined line. A bare
    // "variable" and a lone "_implicit" are accepted and declare nothing.
    const CompileOutcome out =
        compile("variables a, b ...\n c\nvariable _nondumpable k\nvariable\nvariable _implicit");
    ASSERT_EQ(out.status, 0);
    // Declarations leave no records; their effect shows in the name table and the variable
    // history, which the checks below read.
    EXPECT_EQ(records_after_header(out), Words{});
    auto* names = reinterpret_cast<MVNameTable*>(mv_segment(host.ctx(), kNameSegment));
    auto* history = reinterpret_cast<VariableHistory*>(mv_segment(host.ctx(), kHistorySegment));
    for (const char* name : {"a", "b", "c", "k"}) {
        int32_t id = 0;
        ASSERT_EQ(name_table_find(names, name, 0, &id), 0) << name;
        EXPECT_GE(id, 106);
        EXPECT_TRUE(history_has_variable(history, 0, id)) << name;
    }
    // Only k is marked: listings that skip marked variables pass over it.
    std::vector<int32_t> listed;
    int32_t id = 0;
    // Passing true leaves out marked variables. The loop ends at the first nonzero status, which
    // is how the end of the list is reported.
    for (int32_t i = 0; history_variable_at(history, 0, i, true, &id) == 0; ++i) listed.push_back(id);
    int32_t k = 0;
    // The loop over the names has already proved that k can be found, so k cannot still be 0 when
    // it is counted.
    name_table_find(names, "k", 0, &k);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), k), 0);
    EXPECT_EQ(listed.size(), 9u);  // the six instance variables, a, b and c
}

TEST_F(Statements, ExtensionCallbackCanStopTheCompilation) {
    // The fixture runs without a callback; the loop itself hands the name over.
    MVEngineContext* ctx = host.ctx();
    // Does by hand what the loop needs before it can run: the state is reset, then the file header
    // is written, and only then are the statements begun.
    ASSERT_EQ(mv_reset_state(ctx, false), 0);
    ASSERT_EQ(mv_write_file_header(ctx, 0, 0, "a", 1), 0);
    const std::string text = "extension \"ext\"\ntitle \"t\"";
    MVCompileState state;
    mv_statements_begin(&state, text.data(), static_cast<int32_t>(text.size()), 0, true);
    // Static because the lambda captures nothing and could not reach a local variable of the test.
    static std::string seen;
    // Assigned after mv_statements_begin has set up the state. The name comes with its length and
    // is copied by that length, not up to a null.
    state.extension = [](MVEngineContext*, const char* name, int32_t length, void*) {
        seen.assign(name, length);
        return 77;
    };
    // The callback's nonzero answer comes back unchanged as the result of the loop. The line still
    // being 1 shows that the title on the second line was not reached.
    EXPECT_EQ(mv_parse_statements(host.holder(), &state), 77);
    EXPECT_EQ(seen, "ext");
    EXPECT_EQ(state.lex.line, 1);
}

TEST_F(Statements, Errors) {
    struct Case {
        std::string text;
        int result;
    };
    // The menu cases cover three situations: opening one inside another of its kind, ending one
    // that is not open, and reaching the end of the text with one open. Something left over after
    // a complete statement gives 10016, the same as a statement that does not start with a name.
    const Case cases[] = {
        {"title \"t\"\nfoo", 10014},
        {"3 = 4", 10016},
        {"title \"t\" x", 10016},
        {"title abc", 10020},
        {"title \"abc", 10022},
        {"title \"\"", 10017},
        {"help \"x\"", 10018},
        {"help {@ x", 10019},
        {"userinterface bogus", 10015},
        {"userinterface noselectall bogus", 10015},
        {"variables a b = 3", 10023},
        {"variables a 3", 10023},
        {"variable _implicit x", 10023},
        {"variable a\nvariable a", 10011},
        {"define d", 10024},
        {"define e = nosuch", 10024},
        {"define = 3", 10024},
        {"use", 10027},
        {"beginmenu \"a\"\nbeginmenu \"b\"", 10050},
        {"endmenu", 10048},
        {"beginsubmenu \"a\"\nbeginsubmenu \"b\"", 10051},
        {"endsubmenu", 10049},
        {"beginmenu \"a\"\n", 10052},
        {"beginsubmenu \"a\"", 10053},
        {"beginmenu \"\"", 10017},
        {"figure \"\"", 10017},
        {"extension \"\"", 10017},
        {"function {@ @}\nextension \"e\"", 10055},
        {"title \"t\"\nfunction\n", 10018},
        {"title \"t\"\nfunction\ntitle \"u\"", 10018},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each compile starts over: a menu left open by one case does not keep the later "endmenu"
        // from failing with 10048, and the variable declared twice does not disturb other cases.
        EXPECT_EQ(compile(c.text).status, c.result);
    }
}

TEST_F(Statements, FailureLineCountsJoinedLines) {
    const CompileOutcome out =
        compile("title \"t\"\nvariables a ...\n b\n\nfoo\nhelp {@ @}");
    EXPECT_EQ(out.status, 10014);
    EXPECT_EQ(out.line, 5);
    // A block left open is read where it opened.
    const CompileOutcome block = compile("title \"t\"\nhelp {@\n\n\nx");
    EXPECT_EQ(block.status, 10019);
    EXPECT_EQ(block.line, 2);
}

TEST_F(Statements, ManyRecordsFitTheSegment) {
    MVTestHost small{kMinimumMVBlock, size_t{8} << 20};
    std::string text;
    // Counting from 100 to 399 keeps each number at three digits, so all 300 texts have 16 bytes
    // and their records the same size.
    for (int i = 100; i < 400; ++i) text += "header \"entry number " + std::to_string(i) + "\"\n";
    const CompileOutcome out = compile_application(small, text);
    ASSERT_EQ(out.status, 0);
    // Each record takes 8 words: kind, length, one word before the text and five that hold it.
    // With the 12-word header that makes 2412 words.
    EXPECT_EQ(small.ctx()->record_words, 12 + 300 * 8);
    // record_words counts 32-bit words while the segment size is in bytes, hence the factor of 4.
    EXPECT_LE(small.ctx()->record_words * 4, small.ctx()->segment_size[kRecordSegment]);
}

// The record search over a compiled file: records after an endlanguage stay hidden, the init
// search of the current section finds only its own, and no search passes into the next file
// unless it looks for file headers.
TEST_F(Statements, RecordSearchFollowsTheLanguageSections) {
    const CompileOutcome out = compile(
        "variables a b c d\ninit (a) = 1\nbeginlanguage \"English;en\"\ninit (b) = 2\n"
        "endlanguage\ninit (c) = 3\nbeginlanguage \"Deutsch;de\"\ninit (d) = 4\nendlanguage");
    ASSERT_EQ(out.status, 0);
    // The false keeps the records of the first compile, so the second file lands behind them.
    // Without it there would be no next file for the searches to stop at.
    ASSERT_EQ(compile_application(host, "variable e\ninit (e) = 5", false, "b.mv").status, 0);
    MVEngineContext* ctx = host.ctx();
    auto* names = reinterpret_cast<MVNameTable*>(mv_segment(ctx, kNameSegment));
    // The output names of the records found, then the search's final answer.
    auto found = [&](int32_t kind) {
        std::string seen;
        // Starting at -1 lets the search consider the very first record. Each call then goes on
        // from the index the one before it left.
        int32_t index = -1;
        int e = 0;
        while ((e = mv_next_record(ctx, 0, &index, kind)) == 0) {
            const int32_t* w = mv_record_words(ctx) + index;
            const char* name = nullptr;
            int32_t length = 0;
            if (kind == kRecordBeginLanguage) {
                // The section's text starts at word 3, after kind, length and one more word. Its
                // first two bytes are enough to tell "English" from "Deutsch".
                seen += std::string(reinterpret_cast<const char*>(w + 3), 2);
            } else if (name_table_name(names, w[5], &name, &length) == 0) {
                seen += std::string(name, static_cast<size_t>(length));
            }
        }
        return seen + " " + std::to_string(e);
    };
    // With English current, a stands before any section and b inside the visible one. c is hidden
    // because it follows an endlanguage, d because its section is not current, and e because it
    // belongs to the next file.
    EXPECT_EQ(found(kRecordInit), "ab 10041");
    EXPECT_EQ(found(kRecordSectionInit), "b 10041");
    EXPECT_EQ(found(kRecordBeginLanguage), "EnDe 10041");
    // Index 0 is the first file's own header. A search steps over the record it starts from, so
    // the header it finds is that of the second file.
    int32_t index = 0;
    EXPECT_EQ(mv_next_record(ctx, 0, &index, kRecordFileHeader), 0);
    EXPECT_GT(index, 0);  // the second file's header
    EXPECT_EQ(mv_first_record(ctx, 5, &index), 10042);
    // A start at the end of the used words has nothing left to visit and must answer like a search
    // that found nothing.
    index = ctx->record_words;
    EXPECT_EQ(mv_next_record(ctx, 0, &index, kRecordInit), mverr::undefElement);
}

}  // namespace
}  // namespace mervato
