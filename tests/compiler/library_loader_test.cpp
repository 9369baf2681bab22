// Library texts through fake "+readlib" rows that serve texts from a table: the reader and its
// include expansion, the scan for definitions, use lists, loading and the source of one
// function for compile on demand (with a compile step that records what it is given).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "engine/support/engine_fixture.h"

namespace mervato {
namespace {

// Tests the path from a library's text to its rows in the function table: reading with includes,
// scanning for definitions, keeping use lists, reloading and fetching one function's source. Two
// fake +readlib rows answer from g_texts and log each request in g_asked, so a test controls both
// the content and the errors a row gives. SetUp installs the rows in a fresh engine, replaces the
// compile step with record_compile and clears the shared tables. The tests then call the loader
// functions directly and inspect rows and code words.
struct Text {
    std::string body;
    uint8_t restricted = 0;
    int32_t first_line = 1;
    int result = 0;        // answered instead of the text when not 0
    int32_t claimed = -1;  // a length to report instead of the text's
};
// Texts by "row:name.suffix"; row 1 or 2 (the two fake rows).
std::map<std::string, Text> g_texts;
// Holds misses as well, so a test can compare the exact order in which rows and suffixes were
// tried.
std::vector<std::string> g_asked;
// The number of leading bytes that bom tells the reader to skip.
int g_bom_skip = 0;
int g_convert_result = 0;

int serve(int row, const char* name, const char* suffix, char* buffer, int32_t size,
          int32_t* length, int32_t* first_line, uint8_t* restricted) {
    // Row 1, name x and suffix a give "1:x.a"; without a suffix the dot is left out too.
    const std::string key =
        std::to_string(row) + ":" + name + (suffix ? std::string(".") + suffix : std::string());
    g_asked.push_back(key);
    const auto it = g_texts.find(key);
    if (it == g_texts.end()) return err::fileNotFound;
    const Text& t = it->second;
    // A prepared error is answered before any output is written.
    if (t.result != 0) return t.result;
    if (first_line) *first_line = t.first_line;
    if (restricted) *restricted = t.restricted;
    // With a null buffer the caller gets the first line and the restricted byte, but no length.
    if (buffer == nullptr) return 0;
    const auto n = static_cast<int32_t>(t.body.size());
    // Copies no more than fits but reports the full length, or the claimed one, so the reader
    // itself has to compare the length with its buffer size.
    std::memcpy(buffer, t.body.data(), static_cast<size_t>(n < size ? n : size));
    *length = t.claimed >= 0 ? t.claimed : n;
    return 0;
}
// The handler arguments don't tell which row was called, so each row has its own function that
// passes its number on.
int readlib_one(EngineContext*, const char* name, const char* suffix, const char*, char* buffer,
                int32_t size, int32_t* length, int32_t* first_line, uint8_t* restricted, void*) {
    return serve(1, name, suffix, buffer, size, length, first_line, restricted);
}
int readlib_two(EngineContext*, const char* name, const char* suffix, const char*, char* buffer,
                int32_t size, int32_t* length, int32_t* first_line, uint8_t* restricted, void*) {
    return serve(2, name, suffix, buffer, size, length, first_line, restricted);
}
int convert(EngineContext*, char* buffer, int32_t, int32_t* length, void*) {
    // Turns a leading a into A in place, which the tests can see in the text read; the length
    // stays the same.
    if (*length > 0 && buffer[0] == 'a') buffer[0] = 'A';
    return g_convert_result;
}
int bom(const uint8_t*, int) {
    return g_bom_skip;
}

// The position of the two +readlib rows decides who is asked first, row 1 before row 2. The empty
// row at the end closes the table.
const ExtensionEntry kRows[] = {
    {nullptr, const_cast<ErrorMessageEntry*>(kLanguageErrorTable), 0, "+errmsgtable", 0, 0, 0, 0},
    {as_handler(readlib_one), nullptr, 0, "+readlib", 0, 0, 0, 0},
    {as_handler(readlib_two), nullptr, 0, "+readlib", 0, 0, 0, 0},
    {as_handler(convert), nullptr, 0, "+convertcharset", 0, 0, 0, 0},
    {}};

struct CompileCall {
    int32_t library;
    std::string text;
    int32_t first_line;
};
std::vector<CompileCall> g_compiles;

// Writes a fixed image of 6 words instead of compiling, with the first line in word 4 and a bare
// return in word 5. Word 0 is 0, which lets a test see a flag that the engine puts there
// afterwards. Less room than 6 words gives codeOverflow, checked before the copy.
int record_compile(EngineContext*, int32_t library, const char* text, int32_t length, bool,
                   CodeWord* code, int32_t capacity, int32_t* code_length, int32_t,
                   int32_t first_line, bool) {
    g_compiles.push_back({library, std::string(text, static_cast<size_t>(length)), first_line});
    const CodeWord image[] = {0,
                              0,
                              0,
                              0,
                              static_cast<CodeWord>(first_line),
                              static_cast<CodeWord>(Opcode::return_function)};
    if (capacity < 6) return err::codeOverflow;
    std::memcpy(code, image, sizeof image);
    *code_length = 6;
    return 0;
}

class LibraryLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(install_extension_table(ctx, kRows, false), 0);
        // The compile step is set without a context and would carry over into other tests, so the
        // former one is kept for TearDown.
        previous_step = set_compile_step(record_compile);
        g_texts.clear();
        g_asked.clear();
        g_compiles.clear();
        g_bom_skip = 0;
        g_convert_result = 0;
    }
    void TearDown() override { set_compile_step(previous_step); }

    struct Read {
        int error;
        std::string text;
        uint8_t restricted;
    };
    // The suffixes are strings that each end in a zero byte, with an empty one closing the list:
    // "a\0b\0" and the literal's own end mark give a and b. The buffer has exactly the given size,
    // so small sizes test the limits. After an error the text comes back empty.
    Read read(const char* name, int32_t size = 4096, int32_t depth = kIncludeDepth,
              const char* suffixes = "vrl\0") {
        std::vector<char> buffer(static_cast<size_t>(size));
        int32_t length = 0;
        uint8_t restricted = 0;
        const int e = read_library_source(ctx, name, -1, suffixes, true, nullptr, depth, true,
                                          buffer.data(), size, &length, nullptr, &restricted);
        return {e, std::string(buffer.data(), static_cast<size_t>(e == 0 ? length : 0)),
                restricted};
    }
    std::string last_message() {
        char text[128];
        get_error_message_text(ctx, 0, false, text, sizeof text, nullptr);
        return text;
    }
    // Uses plain lookups and not get_library_id, whose true argument adds the library: asking must
    // not create what a test expects to be missing.
    int32_t library_row(const char* name) {
        const SymbolId id = name_pool_find(ctx, name, static_cast<int>(std::strlen(name)));
        return id == 0 ? -1 : find_library_row(ctx, id);
    }
    std::vector<int16_t> use_list(int32_t library) {
        std::vector<int16_t> out;
        // block counts 16-bit words from code_base. Word 0 of the record tells where the list
        // begins and word 1 its capacity; reading stops at the first -1 or at the capacity. With 4
        // and 16 the list is words 4 to 19.
        const auto* words =
            reinterpret_cast<const int16_t*>(ctx->code_base) + function_rows(ctx)[library].block;
        for (int k = 0; k < words[1] && words[words[0] + k] != -1; ++k)
            out.push_back(words[words[0] + k]);
        return out;
    }
    int16_t use_capacity(int32_t library) {
        return reinterpret_cast<const int16_t*>(
            ctx->code_base)[function_rows(ctx)[library].block + 1];
    }

    // Must stay above ctx, whose initializer uses it, since members are initialized in order of
    // declaration.
    testing::EngineBlock block{1 << 20};
    EngineContext* ctx = block.create_and_reset();
    CompileStep previous_step = nullptr;
};

TEST_F(LibraryLoaderTest, ReaderAsksSuffixesThenRows) {
    g_texts["2:x.b"] = {"one\n"};
    EXPECT_EQ(read("x", 4096, kIncludeDepth, "a\0b\0").text, "one\n");
    // Row 1 is tried with every suffix before row 2 is asked at all.
    EXPECT_EQ(g_asked, (std::vector<std::string>{"1:x.a", "1:x.b", "2:x.a", "2:x.b"}));

    g_asked.clear();
    // An error other than fileNotFound ends the search: row 2 has y, yet a single request is
    // logged.
    g_texts["1:y.vrl"] = {"", 0, 1, err::illegal};
    g_texts["2:y.vrl"] = {"two\n"};
    EXPECT_EQ(read("y").error, err::illegal);
    EXPECT_EQ(g_asked.size(), 1u);

    // x is stored only with the suffix b, so the default suffix vrl doesn't find it.
    EXPECT_EQ(read("x").error, err::libNotFound);
    take_error_message(ctx);
    EXPECT_EQ(last_message(), "Library not found 'x'");

    // A text of no bytes counts as not found, with the same message.
    g_texts["1:empty.vrl"] = {""};
    EXPECT_EQ(read("empty").error, err::libNotFound);
    EXPECT_EQ(last_message(), "Library not found 'empty'");
}

TEST_F(LibraryLoaderTest, ReaderLineEndsBomAndConversion) {
    g_texts["1:a.vrl"] = {"abc"};
    EXPECT_EQ(read("a").text, "Abc\n");
    EXPECT_EQ(read("a", 4).error, err::dataOverflow);  // no room for the line end
    // Three bytes of text, the added line end and one byte more: 5 is the smallest size that
    // works.
    EXPECT_EQ(read("a", 5).text, "Abc\n");
    // The row claims 100 bytes for a buffer of 16; the reader must go by the claim and refuse, not
    // read past its buffer.
    g_texts["1:big.vrl"] = {"abc\n", 0, 1, 0, 100};
    EXPECT_EQ(read("big", 16).error, err::dataOverflow);

    // Skipping 2 of the 3 bytes leaves c, which still gets its line end.
    g_bom_skip = 2;
    ctx->charset_bom = bom;
    EXPECT_EQ(read("a").text, "c\n");
    ctx->charset_bom = nullptr;
    g_convert_result = err::illegal;
    EXPECT_EQ(read("a").error, err::illegal);
}

TEST_F(LibraryLoaderTest, Includes) {
    // A missing optional include vanishes together with the blank lines around it.
    g_texts["1:main.vrl"] = {"x=1\n\n  includeifexists nothing\n\ny=2\n"};
    EXPECT_EQ(read("main").text, "x=1\ny=2\n");

    // part is restricted and lacks a final line end. The line end is added, and the whole read
    // counts as restricted although main itself is not.
    g_texts["1:part.vrl"] = {"p=1", 1};
    g_texts["1:main.vrl"] = {"x=1\n\ninclude part  \n\n\ny=2\n"};
    const Read r = read("main");
    EXPECT_EQ(r.text, "x=1\np=1\ny=2\n");
    EXPECT_EQ(r.restricted, 1);

    g_texts["1:main.vrl"] = {"include nothing\n"};
    EXPECT_EQ(read("main").error, err::libNotFound);
    // Not even a comment may follow the name, though trailing blanks were accepted above.
    g_texts["1:main.vrl"] = {"include part % a comment\n"};
    EXPECT_EQ(read("main").error, err::includeSyntax);
    g_texts["1:main.vrl"] = {"include\n"};
    EXPECT_EQ(read("main").error, err::includeSyntax);

    // main to l4 is four includes deep and still allowed. Once l4 includes l5, the fifth level is
    // refused, although l5 exists.
    g_texts["1:l1.vrl"] = {"include l2\n"};
    g_texts["1:l2.vrl"] = {"include l3\n"};
    g_texts["1:l3.vrl"] = {"include l4\n"};
    g_texts["1:l4.vrl"] = {"deep=1\n"};
    g_texts["1:main.vrl"] = {"include l1\n"};
    EXPECT_EQ(read("main").text, "deep=1\n");
    g_texts["1:l4.vrl"] = {"include l5\n"};
    g_texts["1:l5.vrl"] = {"z\n"};
    EXPECT_EQ(read("main").error, err::includeDepth);

    g_texts["1:main.vrl"] = {"include part\nrest\n"};
    // main has 18 bytes, more than the 12 given, although the expanded text would take only 9: the
    // text has to fit before its includes are replaced.
    EXPECT_EQ(read("main", 12).error, err::dataOverflow);
}

// For a failing case name and class_name are empty and not compared.
struct Definition {
    const char* text;
    int result;
    const char* name;
    const char* class_name;
};

TEST_F(LibraryLoaderTest, Definitions) {
    // With a definition required, code before the first one is an error, while a text of blank and
    // comment lines runs through to eof.
    const Definition cases[] = {
        {"function [a,b] = f(x)\n", 0, "f", ""},
        {"function y = f(x)\n", 0, "f", ""},
        {"function f(x)\n", 0, "f", ""},
        {"function C::m(x)\n", 0, "m", "C"},
        {"define k = 3\n", 0, "k", ""},
        {"function [a,b f(x)\n", err::badFunHeader, "", ""},
        {"define 3\n", err::badDefinition, "", ""},
        {"include x\n", err::includeNotPermitted, "", ""},
        {"x = 1\nfunction f\n", err::expectedFunHeader, "", ""},
        {"\n% only a comment\n", err::eof, "", ""},
    };
    for (const Definition& c : cases) {
        // -1 starts a new scan; each call moves pos and line on for the next one.
        int32_t pos = -1;
        int32_t line = 1;
        const char* name = nullptr;
        const char* cls = nullptr;
        int32_t name_length = 0;
        int32_t class_length = 0;
        uint8_t private_byte = 0;
        const auto length = static_cast<int32_t>(std::strlen(c.text));
        const int e = next_function_in_source(ctx, c.text, length, &pos, &line, &name, &name_length,
                                              &cls, &class_length, &private_byte, true, true);
        EXPECT_EQ(e, c.result) << c.text;
        if (e != 0) continue;
        EXPECT_EQ(std::string(name, static_cast<size_t>(name_length)), c.name) << c.text;
        // cls is null when no class was given, and a null pointer must not reach std::string.
        EXPECT_EQ(std::string(cls ? cls : "", static_cast<size_t>(class_length)), c.class_name);
    }
}

TEST_F(LibraryLoaderTest, ScanWalksDefinitionsWithLinesAndPrivacy) {
    const char text[] =
        "x = 1\n"
        "function a\n"
        "  y = 2\n"
        "private\n"
        "_pragma line 100\n"
        "function b\n";
    const auto length = static_cast<int32_t>(sizeof text - 1);
    int32_t pos = -1;
    int32_t line = 1;
    const char* name = nullptr;
    int32_t name_length = 0;
    uint8_t private_byte = 0;
    // required decides about code before the first definition: true rejects it, false skips it.
    // pos and line are captured by reference and carry the scan from call to call.
    auto next = [&](bool required) {
        return next_function_in_source(ctx, text, length, &pos, &line, &name, &name_length, nullptr,
                                       nullptr, &private_byte, required, true);
    };
    EXPECT_EQ(next(true), err::expectedFunHeader);
    // The failed call may have moved both, so the second scan starts from the initial values
    // again.
    pos = -1;
    line = 1;
    ASSERT_EQ(next(false), 0);
    EXPECT_EQ(std::string(name, 1), "a");
    EXPECT_EQ(line, 2);
    // y = 2 belongs to the body of a, so it is no stray code even with a definition required.
    ASSERT_EQ(next(true), 0);
    EXPECT_EQ(std::string(name, 1), "b");
    EXPECT_EQ(line, 101);
    EXPECT_EQ(private_byte, 1);
    EXPECT_EQ(next(true), err::eof);
}

TEST_F(LibraryLoaderTest, UseLists) {
    g_texts["1:a.vrl"] = {"function fa\n"};
    g_texts["1:b.vrl"] = {"function fb\n"};
    int32_t top = -1;
    ASSERT_EQ(get_library_id(ctx, "top", -1, true, &top), 0);

    // The optional ghost causes neither an error nor a row, while a and b are loaded and listed in
    // the order named.
    const char missing[] = "useifexists ghost\nuse a, b\n";
    EXPECT_EQ(load_library(ctx, top, missing, sizeof missing - 1, nullptr, 1, false, true), 0);
    EXPECT_EQ(library_row("ghost"), -1);
    const int32_t a = library_row("a");
    const int32_t b = library_row("b");
    EXPECT_EQ(use_list(top),
              (std::vector<int16_t>{static_cast<int16_t>(a), static_cast<int16_t>(b)}));
    // fb is defined in b, so finding it from top has to go through the use list.
    EXPECT_GE(find_function(ctx, "fb", -1, nullptr, 0, top, true, nullptr), 0);

    const char again[] = "use a\n";
    EXPECT_EQ(process_use_directives(ctx, top, again, sizeof again - 1, nullptr, 1, false, true),
              0);
    // Using a again moves it to the end; it doesn't get a second entry.
    EXPECT_EQ(use_list(top),
              (std::vector<int16_t>{static_cast<int16_t>(b), static_cast<int16_t>(a)}));

    const char unknown[] = "use nowhere, a\n";
    EXPECT_EQ(load_library(ctx, top, unknown, sizeof unknown - 1, nullptr, 1, false, true),
              err::libNotFound);
    EXPECT_EQ(function_rows(ctx)[library_row("nowhere")].block, 0);

    // A comma needs a name behind it, and a name can't start with a digit.
    for (const char* bad : {"use a,\n", "use 1x\n"}) {
        EXPECT_EQ(process_use_directives(ctx, top, bad, static_cast<int32_t>(std::strlen(bad)),
                                         nullptr, 1, false, true),
                  err::badLibName)
            << bad;
    }
}

TEST_F(LibraryLoaderTest, UseRecordsGrow) {
    int32_t top = -1;
    ASSERT_EQ(get_library_id(ctx, "top", -1, true, &top), 0);
    int16_t* list = nullptr;
    int32_t capacity = 0;
    // The first call creates a record with room for 16 entries and keeps the path only up to its
    // last slash. Each further call doubles the room: 32, then 64.
    ASSERT_EQ(grow_use_record(ctx, top, &list, &capacity, "lib/dir/x.vrl"), 0);
    EXPECT_EQ(capacity, 16);
    const int32_t first = function_rows(ctx)[top].block;
    EXPECT_STREQ(reinterpret_cast<const char*>(ctx->code_base + first + 2), "lib/dir/");
    ASSERT_EQ(grow_use_record(ctx, top, &list, &capacity, nullptr), 0);
    EXPECT_EQ(capacity, 32);
    EXPECT_EQ(function_rows(ctx)[top].block, first);  // grown in place at the code end

    int32_t other = -1;
    ASSERT_EQ(get_library_id(ctx, "other", -1, true, &other), 0);
    // This record lands behind the one of top, which no longer ends the code area and has to move
    // when it grows next. Null outputs are accepted.
    ASSERT_EQ(grow_use_record(ctx, other, nullptr, nullptr, nullptr), 0);
    list[0] = 7;
    ASSERT_EQ(grow_use_record(ctx, top, &list, &capacity, nullptr), 0);
    EXPECT_EQ(capacity, 64);
    const int32_t moved = function_rows(ctx)[top].block;
    EXPECT_GT(moved, first);
    // list points into the moved record by now: the old entry was copied and the added room filled
    // with -1.
    EXPECT_EQ(list[0], 7);
    EXPECT_EQ(list[63], -1);
    EXPECT_STREQ(reinterpret_cast<const char*>(ctx->code_base + moved + 2), "lib/dir/");
    EXPECT_EQ(ctx->code_base[first + 1], 32);  // the old record stays, owned by no row
}

TEST_F(LibraryLoaderTest, ReloadDropsTheCodeOfUsedLibraries) {
    g_texts["1:a.vrl"] = {"function fa\n"};
    g_texts["1:_cli_x.vrl"] = {"function fc\n"};
    int32_t top = -1;
    ASSERT_EQ(get_library_id(ctx, "top", -1, true, &top), 0);
    const char uses[] = "use a, _cli_x\n";
    ASSERT_EQ(load_library(ctx, top, uses, sizeof uses - 1, nullptr, 1, false, true), 0);
    const int32_t fa = find_function(ctx, "fa", -1, nullptr, 0, top, true, nullptr);
    const int32_t fc = find_function(ctx, "fc", -1, nullptr, 0, top, true, nullptr);
    // Both functions get code first; otherwise the 0 checked after the reload would prove nothing.
    ASSERT_EQ(compile_function_entry(ctx, fa, nullptr, 0, true, 1, false), 0);
    ASSERT_EQ(compile_function_entry(ctx, fc, nullptr, 0, true, 1, false), 0);
    // The true before the last argument asks for a reload. It drops the code of fa, while fc in
    // _cli_x keeps its code.
    ASSERT_EQ(load_library(ctx, top, uses, sizeof uses - 1, nullptr, 1, true, true), 0);
    EXPECT_EQ(function_rows(ctx)[fa].block, 0);
    EXPECT_GT(function_rows(ctx)[fc].block, 0);
}

TEST_F(LibraryLoaderTest, SourceOfOneFunction) {
    g_texts["1:lib.vrl"] = {"function a\n  x = 1\nfunction b\n  y = 2\n", 0, 10};
    int32_t top = -1;
    ASSERT_EQ(get_library_id(ctx, "top", -1, true, &top), 0);
    const char uses[] = "use lib\n";
    ASSERT_EQ(load_library(ctx, top, uses, sizeof uses - 1, nullptr, 1, false, true), 0);
    const int32_t b = find_function(ctx, "b", -1, nullptr, 0, top, true, nullptr);
    ASSERT_GE(b, 0);
    char buffer[256];
    int32_t length = 0;
    int32_t line = 0;
    // Starts at 9 so that the 0 checked below must have been written by the call.
    uint8_t restricted = 9;
    ASSERT_EQ(get_function_source(ctx, b, buffer, sizeof buffer, &length, &line, &restricted), 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "function b\n  y = 2\n");
    EXPECT_EQ(line, 12);
    EXPECT_EQ(restricted, 0);

    // The text is read anew for each request, so a function gone from it gives srcNotFound
    // although its row still exists.
    g_texts["1:lib.vrl"] = {"function a\n", 1};
    EXPECT_EQ(get_function_source(ctx, b, buffer, sizeof buffer, &length, &line, &restricted),
              err::srcNotFound);

    // Compile on demand passes the restricted byte to the row and the image for good.
    const int32_t a = find_function(ctx, "a", -1, nullptr, 0, top, true, nullptr);
    ASSERT_EQ(compile_function_entry(ctx, a, nullptr, 0, true, 1, false), 0);
    EXPECT_TRUE(static_cast<uint32_t>(function_rows(ctx)[a].name_or_library) & kRowRestricted);
    const uint16_t* image = ctx->code_base + function_rows(ctx)[a].block;
    // record_compile wrote 0 in this word, so the bit was set after the compile step.
    EXPECT_TRUE(image[0] & 0x40);
}

TEST_F(LibraryLoaderTest, ARestrictedTextMakesItsUsedLibrariesRestricted) {
    g_texts["1:outer.vrl"] = {"use inner\nfunction fo\n", 1};
    // inner is not restricted by itself, so the flag on fi can come only from outer, which uses
    // it.
    g_texts["1:inner.vrl"] = {"function fi\n"};
    int32_t top = -1;
    ASSERT_EQ(get_library_id(ctx, "top", -1, true, &top), 0);
    const char uses[] = "use outer\n";
    ASSERT_EQ(load_library(ctx, top, uses, sizeof uses - 1, nullptr, 1, false, true), 0);
    for (const char* name : {"fo", "fi"}) {
        // The second letter picks the library: fo is looked up in outer, fi in inner.
        const int32_t r =
            find_function(ctx, name, -1, nullptr, 0,
                          library_row(name[1] == 'o' ? "outer" : "inner"), false, nullptr);
        ASSERT_GE(r, 0) << name;
        EXPECT_TRUE(static_cast<uint32_t>(function_rows(ctx)[r].name_or_library) & kRowRestricted)
            << name;
    }
    EXPECT_EQ(function_rows(ctx)[library_row("inner")].tag, 0);
}

}  // namespace
}  // namespace mervato
