// Statements with fields before their handler, through the compile fixture: object ids and the
// figure context, menu, import and export entries, document types, watch lists and keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mv/mv.h"
#include "support/compile_fixture.h"
#include "support/mv_test_host.h"
#include "support/record_writer.h"

namespace mervato {
namespace {

using testing::compile_application;
using testing::CompileOutcome;
using testing::MVTestHost;
using testing::string_words;

using Words = std::vector<int32_t>;

// Takes a by value, so the append works on a copy and both operands keep their words; this lets an
// expected payload be written as a sum of its parts.
Words operator+(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Entries : public ::testing::Test {
protected:
    // Keeps the source in the fixture, so the text passed on lives until the next compile or the
    // end of the test.
    CompileOutcome compile(const std::string& text) {
        text_ = text;
        return compile_application(host, text_);
    }
    // The record of the kind that stands last in the file; empty when there is none.
    Words last_of(const CompileOutcome& c, int32_t kind) {
        // Fetched anew at each call, because a compile may grow the arena and move the block that
        // holds the records.
        const int32_t* w = mv_record_words(host.ctx());
        Words found;
        // Word i holds a record's kind and word i + 1 its length in words, both included, so
        // adding the length lands on the next record. A length of zero would keep the walk in
        // place for good.
        for (int32_t i = c.header; i < host.ctx()->record_words; i += w[i + 1]) {
            // Each match overwrites the one before, which leaves the last. The words are copied
            // out, so the result stays valid after a further compile.
            if (w[i] == kind) found.assign(w + i, w + i + w[i + 1]);
        }
        return found;
    }
    // A record shorter than the range gives an empty list, so a comparison with expected words
    // fails instead of reading past the end.
    static Words words(const Words& r, size_t from, size_t n) {
        return r.size() < from + n ? Words{} : Words(r.begin() + from, r.begin() + from + n);
    }
    MVTestHost host{size_t{4} << 20};
    std::string text_;
};

TEST_F(Entries, KeyStrings) {
    struct Case {
        std::string key;  // as written, with its quotes, or nothing
        std::string stored;
    };
    // The four arrow names are stored as three-byte strings of their own, while a single
    // character, even one of two bytes, is stored as written.
    const Case cases[] = {
        {"\"up\"", "\xEF\x9C\x80"},   {"\"right\"", "\xEF\x9C\x83"}, {"\"left\"", "\xEF\x9C\x82"},
        {"\"down\"", "\xEF\x9C\x81"}, {"\"\xC3\xA9\"", "\xC3\xA9"},  {"\"a\"", "a"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const CompileOutcome out = compile("variable k\nkeydown " + c.key + " (k) = 1");
        ASSERT_EQ(out.status, 0);
        const Words r = last_of(out, kRecordKeyDown);
        const Words key = string_words(c.stored);
        // The payload starts at word 2, after the kind and the length; for keydown the key string
        // comes first.
        EXPECT_EQ(words(r, 2, key.size()), key);
    }
}

TEST_F(Entries, RecordFields) {
    CompileOutcome out = compile("variable x\nimport \"Paste\" (x) = 1");
    ASSERT_EQ(out.status, 0);
    const Words label = string_words("Paste");
    // Two zero words precede the label of an import, and the label itself takes three: 2 + 3 = 5
    // words compared.
    EXPECT_EQ(words(last_of(out, kRecordImport), 2, 2 + 3), Words({0, 0}) + label);

    out = compile("variable x\ndocopen \"Text\" (x) = 1\ndocsave \"Text\" \"txt\" (x) = 1");
    ASSERT_EQ(out.status, 0);
    // A docopen without a second string still stores one, as an empty string, so it has the layout
    // of the docsave record below it.
    EXPECT_EQ(words(last_of(out, kRecordDocOpen), 2, 5), string_words("Text") + string_words(""));
    EXPECT_EQ(words(last_of(out, kRecordDocSave), 2, 5),
              string_words("Text") + string_words("txt"));

    out = compile("variables m a b\nwatch _all (m) = 1\nwatch {a, b} (m) = 1");
    ASSERT_EQ(out.status, 0);
    // Both watch statements make records of one kind, and last_of returns the second. Its id count
    // 2 is word 2 and the ids are words 3 and 4, which puts the handler's -3 at word 5.
    const Words r = last_of(out, kRecordWatch);
    EXPECT_EQ(words(r, 2, 1), Words{2});
    EXPECT_EQ(words(r, 5, 1), Words{-3});  // the handler follows the two ids

    out = compile("variable x\nexport \"e\" _enable(x > 1) (_xdata, _xdatatype) = f()");
    ASSERT_EQ(out.status, 0);
    EXPECT_EQ(words(last_of(out, kRecordExport), 2, 2), string_words("e"));

    out = compile("publichandler \"p\" g");
    ASSERT_EQ(out.status, 0);
    int32_t g = -1;
    name_table_find(reinterpret_cast<MVNameTable*>(mv_segment(host.ctx(), kNameSegment)), "g", 0,
                    &g);
    // After the two words of the label comes the function-name form of a handler: the name's id
    // and two zeros.
    EXPECT_EQ(words(last_of(out, kRecordPublicHandler), 2, 5), string_words("p") + Words({g, 0, 0}));
}

TEST_F(Entries, ObjectIds) {
    struct Case {
        std::string text;
        int32_t object;
    };
    // The id is stored as given, -2 included, and a define is replaced by its value. A handler
    // without an id stores -1.
    const Case cases[] = {
        {"mousedown 3 (x) = 1", 3},
        {"mousedown -2 (x) = 1", -2},
        {"define DOT = 5\nfigure \"F\"\nmousedown DOT (x) = 1", 5},
        {"mousedown (x) = _x1", -1},
        {"mousedown f", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // rfind with position 0 is a prefix test. The define case brings its own figure line; the
        // others get one put in front, since a mouse handler outside a figure stops with 10047.
        const std::string text =
            "variable x\n" + (c.text.rfind("define", 0) == 0 ? c.text : "figure \"F\"\n" + c.text);
        const CompileOutcome out = compile(text);
        ASSERT_EQ(out.status, 0);
        EXPECT_EQ(words(last_of(out, kRecordMouseDown), 2, 1), Words{c.object});
    }
    // An undefined name after the keyword is the function-name form.
    const CompileOutcome out = compile("figure \"F\"\nmousedown f");
    ASSERT_EQ(out.status, 0);
    int32_t f = 0;
    name_table_find(reinterpret_cast<MVNameTable*>(mv_segment(host.ctx(), kNameSegment)), "f", 0,
                    &f);
    EXPECT_EQ(words(last_of(out, kRecordMouseDown), 2, 4), (Words{-1, f, 0, 0}));
}

// A result of 0 means the text compiles; any other number is the error that stops it. Many cases
// come in pairs that differ in one detail, so a changed rule shows up as one side of a pair
// failing.
TEST_F(Entries, PlacementAndErrors) {
    struct Case {
        std::string text;
        int result;
    };
    // Opens a figure for the cases that need one. A define or a watch leaves that figure open for
    // the handlers after it, while a title closes it, so the draw after the title gives 10047.
    const std::string fig = "variables x m\nfigure \"F\"\n";
    // A repeated handler gives 10046 only where the two collide: mousedown 1 and mousedown 2 pass,
    // two without an id do not, and a second figure may have its own draw. The order counts as
    // well, as fighandler after mousedown 3 passes but mousescroll after fighandler fails. Two
    // keydowns for "a" pass, two without a key fail.
    const Case cases[] = {
        {fig + "mouseup (_msg) = 'a'", 0},
        {fig + "mousedown 1 (x) = 1\nmousedown 2 (x) = 1", 0},
        {fig + "mousedown 3 (x) = 1\nfighandler f", 0},
        {fig + "define d = 1\nwatch _all (m) = 1\ndraw f", 0},
        {fig + "mousedown f\nmousedown g", 10046},
        {fig + "mousedrag f\nmousedragcont g", 10046},
        {fig + "draw f\nfighandler g", 10046},
        {fig + "fighandler f\nmousescroll g", 10046},
        {fig + "draw f\nfigure \"G\"\ndraw f", 0},
        {"title \"t\"\nmousedown (x) = 1", 10047},
        {fig + "title \"t\"\ndraw f", 10047},
        {"variable x\nmousedown (x) = 1", 10047},
        {"variable k\nkeydown \"ab\" (k) = 1", 10021},
        {"variable k\nkeydown \"\" (k) = 1", 10021},
        {"keydown f\nkeydown g", 10046},
        {"keydown \"a\" f\nkeydown \"a\" g\nkeydown h", 0},
        {"menu \"m\" f\nbeginmenu \"b\"", 10054},
        {"beginmenu \"b\"\nmenu \"m\" f\nimport \"i\" g\nmenu \"n\" h\nendmenu", 10046},
        {"beginmenu \"b\"\nmenu \"m\" f\nmenu \"n\" g\nendmenu\nimport \"i\" h\nexport \"e\" k", 0},
        {"beginmenu \"b\"\nendmenu\nmenu \"m\" f", 10054},
        {"menu \"m\" _enable(1)", 10025},
        {"variable a\nbeginmenu \"b\"\nmenu \"m\" :checkmark(a > 1) _enable(1) f\nendmenu", 0},
        {"menu \"m\" _enable (1) f", 10013},
        {"variables m\nwatch x", 10037},
        {"variables m\nwatch {m", 10038},
        {"variables m\nwatch {m 3} (m) = 1", 10039},
        {"variables m\nwatch {q} (m) = 1", 10010},
        {"variable _implicit\nwatch {q} (m) = 1", 0},
        {"variables m\nwatch _all (_msg) = 1", 10012},
        {"docopen Text f", 10020},
    };
    // The cases run on one host, so a compile that stops with an error must leave nothing behind
    // that changes the status of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(compile(c.text).status, c.result);
    }
}

}  // namespace
}  // namespace mervato
