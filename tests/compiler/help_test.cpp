// help over function sources and help files served by fake hooks, and the call-stack listing
// over frames laid by hand.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/library_loader.h"
#include "engine/support/stream_fixture.h"

namespace mervato::testing {
namespace {

// Exercises help, lookfor and call_stack against texts held in file-wide maps. SetUp of the help
// fixture empties the maps, sets provide_source as the source provider and installs read_help as
// the +readlib handler. A test then fills a map, calls the built-in directly on the engine stack
// and compares what the fake streams on descriptors 1 and 4 received. Function source comes
// through the provider, help files and library texts through read_help, told apart by suffix. The
// call-stack tests use none of the maps: they push frames and overwrite their fields before asking
// for a listing.
std::map<std::string, std::string> g_sources;     // function name -> source
std::map<std::string, std::string> g_help_files;  // file name -> text
std::vector<std::string> g_help_reads;            // file names asked for with the help suffix
std::map<std::string, std::string> g_libraries;   // library name -> text (library suffix)

// Looks the source up by bare function name, so functions of the same name in different libraries
// would share one text. A row without a name, a name not in the map and a text larger than the
// buffer all give srcNotFound, with no output written.
int provide_source(EngineContext* ctx, int32_t row, char* buffer, int32_t size, int32_t* out_length,
                   int32_t* out_line, uint8_t* /*out_restricted*/) {
    const char* name = nullptr;
    int length = 0;
    if (get_function_name(ctx, row, &name, &length) != 0) return err::srcNotFound;
    const auto it = g_sources.find(std::string(name, length));
    if (it == g_sources.end() || static_cast<int32_t>(it->second.size()) > size)
        return err::srcNotFound;
    std::memcpy(buffer, it->second.data(), it->second.size());
    *out_length = static_cast<int32_t>(it->second.size());
    if (out_line) *out_line = 1;
    return 0;
}

int read_help(EngineContext*, const char* name, const char* suffix, const char*, char* buffer,
              int32_t size, int32_t* out_length, int32_t*, uint8_t*, void*) {
    if (suffix == nullptr) return err::fileNotFound;
    const bool library = std::string(suffix) == "vrl";
    if (!library && std::string(suffix) != "hlp") return err::fileNotFound;
    // Recorded before the lookup, so a request that misses shows up too; this is how the tests see
    // the order VRK, other. Library texts stay out of the log.
    if (!library) g_help_reads.push_back(name);
    const std::map<std::string, std::string>& files = library ? g_libraries : g_help_files;
    const auto it = files.find(name);
    if (it == files.end()) return err::fileNotFound;
    // A null buffer only asks whether the text exists; out_length is not written on this path.
    if (buffer == nullptr) return 0;
    // An oversized text is refused whole, not cut, so the check has to come before the copy.
    if (static_cast<int32_t>(it->second.size()) > size) return err::dataOverflow;
    std::memcpy(buffer, it->second.data(), it->second.size());
    *out_length = static_cast<int32_t>(it->second.size());
    return 0;
}

class HelpTest : public StreamTest {
  protected:
    void SetUp() override {
        StreamTest::SetUp();
        // The provider is set without a context, so it would outlast this test; the former one is
        // kept for TearDown to put back.
        previous = set_function_source_provider(provide_source);
        g_sources.clear();
        g_help_files.clear();
        g_help_reads.clear();
        g_libraries.clear();
        ExtensionEntry readlib{};
        readlib.handler = as_handler(read_help);
        std::strcpy(readlib.name, "+readlib");
        // The rows of both streams and the reader go into one table for a single install. The
        // streams exist by now because member initializers run before SetUp.
        std::vector<ExtensionEntry> rows = out.rows();
        for (const ExtensionEntry& r : formatted.rows())
            rows.push_back(r);
        rows.push_back(readlib);
        install(rows);
    }
    void TearDown() override { set_function_source_provider(previous); }

    // Files the function under library 0 and stores its text under the same name, the key
    // provide_source looks for.
    void function(const char* name, const std::string& source) {
        int32_t r = -1;
        ASSERT_EQ(register_function(ctx, name, -1, nullptr, 0, 0, false, false, 0, &r), 0);
        g_sources[name] = source;
    }
    // help(name) as a statement: what descriptors 1 and 4 received.
    std::pair<std::string, std::string> run_help(const std::string& name) {
        out.written.clear();
        formatted.written.clear();
        out.buffering.clear();
        formatted.buffering.clear();
        push_text(name);
        EXPECT_EQ(help(ctx, 1, 0, nullptr), 0) << name;
        // Even as a statement help leaves one descriptor behind; without this drop each further
        // call would start one deeper.
        drop_below(ctx, 0, 1);
        return {out.written, formatted.written};
    }
    bool found(const std::string& name) {
        push_text(name);
        EXPECT_EQ(help(ctx, 1, 1, nullptr), 0);
        // 2 is neither answer, so found returns true only if pop_bool really wrote a 1.
        uint8_t b = 2;
        EXPECT_EQ(pop_bool(ctx, &b), 0);
        return b == 1;
    }

    FakeStream& out = stream("out", 1);
    FakeStream& formatted = stream("formatted", 4);
    FunctionSourceProvider previous = nullptr;
};

TEST_F(HelpTest, HintsWithoutAName) {
    ASSERT_EQ(help(ctx, 0, 0, nullptr), 0);
    EXPECT_EQ(out.written,
              "Type \"help fn\" to get help on function fn or \"help 'op'\" to get help on "
              "operator op.\n"
              "Type \"lookfor str\" to get a list of functions whose short description contains "
              "\"str\".\n");
    // 1 opens a buffered section and 0 closes it, so both hint lines go out as one section.
    EXPECT_EQ(out.buffering, (std::vector<int>{1, 0}));
    drop_below(ctx, 0, 1);
    // With one result asked for, the call without a name answers true.
    ASSERT_EQ(help(ctx, 0, 1, nullptr), 0);
    uint8_t b = 0;
    ASSERT_EQ(pop_bool(ctx, &b), 0);
    EXPECT_EQ(b, 1);
}

// Only the comment marker and the blanks before it are removed: "%   Short text." keeps its three
// blanks, "  // one" becomes " one". The help ends at the first line of code, so "% not help"
// behind x = 1 stays out. In the formatted case the bare % yields an empty first line and the text
// goes to descriptor 4 instead of 1.
TEST_F(HelpTest, CommentsOfAUserFunction) {
    const struct {
        const char* case_name;
        std::string source;
        std::string plain;
        std::string marked;
    } cases[] = {
        {"percent lines after a continued header",
         "function r = f(a, ...\n   b)\n% F(A, B) adds.\n%   Short text.\n\nr = a + b;\n",
         " F(A, B) adds.\n   Short text.\n", ""},
        {"slash lines", "function f()\n  // one\n  //two\nx = 1; % not help\n", " one\ntwo\n", ""},
        {"formatted help", "function f()\n\n%\n% = Title\n% body\n", "", "\n = Title\n body\n"},
        {"block", "function f()\n/* first\nsecond\n */\nx = 1;\n", " first\nsecond\n", ""},
    };
    for (const auto& c : cases) {
        // All cases define the same name f, so map and table are emptied to keep one case from
        // answering for the next.
        g_sources.clear();
        reset_function_table(ctx);
        function("f", c.source);
        EXPECT_EQ(run_help("f"), std::make_pair(c.plain, c.marked)) << c.case_name;
        // One open and one close over both streams together; a section opened on the unused stream
        // as well would make 4.
        EXPECT_EQ(out.buffering.size() + formatted.buffering.size(), 2u) << c.case_name;
    }
}

TEST_F(HelpTest, HelpFilesOfBuiltinsAndLibraries) {
    // A topic is a line with the name, followed by its % lines. The block comment at the top
    // mentions sin but is no topic, and the cos line ends the text for sin.
    g_help_files["VRK"] = "/*\nsin is not a topic here\n*/\nsin\n% SIN(X) sine.\ncos\n% COS\n";
    EXPECT_EQ(run_help("sin").first, " SIN(X) sine.\n");
    EXPECT_EQ(g_help_reads, std::vector<std::string>{"VRK"});
    // A missing file is followed by "other" once.
    g_help_files.erase("VRK");
    g_help_files["other"] = "sin\n% from other\n";
    g_help_reads.clear();
    EXPECT_EQ(run_help("sin").first, " from other\n");
    EXPECT_EQ(g_help_reads, (std::vector<std::string>{"VRK", "other"}));
    // A user function without comments looks in its library's help file.
    int32_t lib = -1;
    ASSERT_EQ(get_library_id(ctx, "lib", -1, true, &lib), 0);
    int32_t r = -1;
    ASSERT_EQ(register_function(ctx, "g", -1, nullptr, 0, lib, false, false, 0, &r), 0);
    // Makes the innermost frame run in lib, where g is registered, so that the name is resolved
    // from there.
    frame_at(ctx, ctx->innermost_frame)->library = lib;
    g_sources["g"] = "function g()\nx = 1;\n";
    // VRK is gone by now and other holds only sin, so the expected text can come only from the
    // file named after the library.
    g_help_files["lib"] = "g\n% G from the file\n";
    EXPECT_EQ(run_help("g").first, " G from the file\n");
    frame_at(ctx, ctx->innermost_frame)->library = 0;
}

TEST_F(HelpTest, MethodAndConstructorRowsUseTheirSectionsHelpFile) {
    // A method row and a constructor row after the header "!Geo", a plain function after "@Io".
    const auto row = [](const char* name, int32_t type_index) {
        ExtensionEntry r = extension_row(name, as_handler(help));
        // Tells the kinds of row apart: 1 for the method, -1 for the constructor, 0 for the plain
        // function.
        r.type_index = type_index;
        return r;
    };
    // Order matters: a row belongs to the nearest header above it, so area and Shape look in Geo
    // and fopenx in Io.
    install({extension_row("!Geo"), row("area", 1), row("Shape", -1), extension_row("@Io"),
             row("fopenx", 0)});
    g_help_files["Geo"] = "area\n% AREA of a shape\nShape\n% SHAPE(N) makes one\n";
    g_help_files["Io"] = "fopenx\n% FOPENX opens\n";
    const std::pair<const char*, const char*> cases[] = {
        {"area", " AREA of a shape\n"},
        {"Shape", " SHAPE(N) makes one\n"},
        {"fopenx", " FOPENX opens\n"},
    };
    for (const auto& [name, expected] : cases) {
        g_help_reads.clear();
        EXPECT_EQ(run_help(name).first, expected) << name;
        // A single read shows that the section's file is asked directly, without trying VRK or
        // other first.
        EXPECT_EQ(g_help_reads.size(), 1u) << name;
    }
}

TEST_F(HelpTest, NoHelpFound) {
    EXPECT_EQ(run_help("nosuch").first, "Sorry, no help about nosuch\n");
    EXPECT_EQ(out.buffering, (std::vector<int>{1, 0}));
    EXPECT_FALSE(found("nosuch"));
    EXPECT_FALSE(found("sin")) << "no help file holds it";
    g_help_files["VRK"] = "sin\n% sine\n";
    // The built-in sin was there all along; only the new entry in VRK turns the answer to true.
    EXPECT_TRUE(found("sin"));
    push_number(1);
    EXPECT_EQ(help(ctx, 1, 0, nullptr), err::wrongType46);
}

int always_break(intptr_t) {
    return 1;
}

// Adds library texts to the help fixture. The inherited SetUp already empties g_libraries and
// installs read_help, which serves these texts under the suffix vrl, so a test only registers
// names and fills in text.
class LookforTest : public HelpTest {
  protected:
    int32_t library(const char* name, const std::string& text) {
        int32_t r = -1;
        EXPECT_EQ(get_library_id(ctx, name, -1, true, &r), 0);
        g_libraries[name] = text;
        return r;
    }
    // lookfor(text) as a statement: what descriptor 4 received.
    std::string run_lookfor(const std::string& text, int expected = 0) {
        formatted.written.clear();
        push_text(text);
        EXPECT_EQ(lookfor(ctx, 1, 0, nullptr), expected) << text;
        // One descriptor is dropped after a failed call too, so both outcomes leave the stack
        // level.
        drop_below(ctx, 0, 1);
        return formatted.written;
    }
};

// The search ignores case and looks at the name and the description, which is the second comment
// line. fooXyzBar matches by name and g by its description; h has xyz only in its usage line and
// is skipped, as is the private pxyz. C::mxyz has no comment but matches by name, leaving an empty
// description. The help file's entry for g adds nothing, since g was listed already.
TEST_F(LookforTest, NamesAndShortDescriptionsOfLibrariesAndHelpFiles) {
    library("lib",
            "function r = fooXyzBar(a)\n% FOOXYZBAR(A) usage\n% adds one\nr = a + 1;\n"
            "function g()\n% G()\n%   makes XYZ things\n"
            "function h()\n% H() mentions xyz only in its usage\n% nothing\n"
            "function C::mxyz()\n"
            "private\n"
            "function pxyz()\n% PXYZ\n% private xyz\n");
    g_help_files["lib"] =
        "/*\nxyz not a topic\n*/\nlibxyz\n% LIBXYZ\n% an entry\n"
        "g\n% G()\n% g again, xyz\n";
    // sin matches in neither part, while || matches by its description. Its link target is written
    // oror, as | already separates target and label.
    g_help_files["VRK"] = "sin\n% SIN(X)\n% sine, not it\n||\n% A || B\n% xyz or\n";
    g_help_files["other"] = "Cls::meth\n% M\n% xyZ method\n";
    EXPECT_EQ(run_lookfor("xyz"),
              "##[[help:fooXyzBar|fooXyzBar]]##  adds one\n"
              "##[[help:g|g]]##    makes XYZ things\n"
              "##[[help:C::mxyz|C::mxyz]]## \n"
              "##[[help:libxyz|libxyz]]##  an entry\n"
              "##[[help:oror|||]]##  xyz or\n"
              "##[[help:Cls::meth|Cls::meth]]##  xyZ method\n");
    EXPECT_EQ(g_help_reads.front(), "lib");
    // The two general help files are read last, after the library's own.
    EXPECT_EQ(std::vector<std::string>(g_help_reads.end() - 2, g_help_reads.end()),
              (std::vector<std::string>{"VRK", "other"}));
    EXPECT_EQ(run_lookfor("no such text"), "");
}

TEST_F(LookforTest, ALinkListedByTwoLibrariesIsWrittenOnce) {
    library("a", "function shared()\n% SHARED\n% in a\n");
    library("b", "function shared()\n% SHARED\n% in b\nfunction bonly()\n% B\n% shared too\n");
    // The first library wins: shared appears with the text from a, and b contributes only bonly,
    // which matches by its description.
    EXPECT_EQ(run_lookfor("SHARED"),
              "##[[help:shared|shared]]##  in a\n##[[help:bonly|bonly]]##  shared too\n");
}

TEST_F(LookforTest, ABreakEndsTheSearchAfterALibrary) {
    library("a", "function one()\n% ONE\n% x\n");
    library("b", "function two()\n% TWO\n% x\n");
    set_interrupt_callback(ctx, reinterpret_cast<GenericCallback>(always_break), 0);
    // The break takes effect only once library a has been written, so its entry stands, two is
    // missing and the call answers halted.
    EXPECT_EQ(run_lookfor("x", err::halted), "##[[help:one|one]]##  x\n");
    set_interrupt_callback(ctx, nullptr, 0);
}

TEST_F(LookforTest, ArgumentErrors) {
    EXPECT_EQ(lookfor(ctx, 0, 0, nullptr), err::badArg);
    push_text("a");
    push_text("b");
    EXPECT_EQ(lookfor(ctx, 2, 0, nullptr), err::badArg);
    // A failed call leaves its arguments on the stack, so they are dropped by hand before the next
    // try.
    drop_below(ctx, 0, 2);
    push_number(1);
    EXPECT_EQ(lookfor(ctx, 1, 0, nullptr), err::wrongType46);
    drop_below(ctx, 0, 1);
}

class CallStackTest : public StreamTest {
  protected:
    void SetUp() override {
        StreamTest::SetUp();
        install(out.rows());
        ASSERT_EQ(get_library_id(ctx, "lib", -1, true, &lib), 0);
        ASSERT_EQ(register_function(ctx, "g", -1, nullptr, 0, lib, false, false, 0, &g), 0);
        ASSERT_EQ(register_function(ctx, "f", -1, nullptr, 0, lib, false, false, 0, &f), 0);
    }
    // A frame over no code: its function, line and caller kind set afterwards.
    void frame(int32_t function_id, int32_t line, int32_t caller_kind) {
        // Creates the frame as the innermost one, so it can be looked up only after this call. A
        // caller_kind of 0 means an entry from the host, code_area a call from compiled code.
        ASSERT_EQ(enter_function(ctx, nullptr, nullptr, lib, 0, 0, 0, false, false, 0), 0);
        CallFrame* fr = frame_at(ctx, ctx->innermost_frame);
        fr->function_id = function_id;
        fr->line = line;
        fr->caller_kind = caller_kind;
    }
    std::string listing(std::vector<std::string> args = {}) {
        out.written.clear();
        for (const std::string& a : args)
            push_text(a);
        EXPECT_EQ(call_stack(ctx, static_cast<int>(args.size()), 0, nullptr), 0);
        drop_below(ctx, 0, 1);
        return out.written;
    }

    FakeStream& out = stream("out", 1);
    int32_t lib = -1, g = -1, f = -1;
};

TEST_F(CallStackTest, FunctionsCalledFromEvaluatedText) {
    constexpr int32_t kCode = static_cast<int32_t>(CodeKind::code_area);
    frame(-1, 0, 0);      // command line, entered from the host
    frame(-1, 0, kCode);  // evaluated text
    frame(g, 3, kCode);   // g at line 3
    frame(f, 7, kCode);   // f at line 7
    // Innermost first. The two frames with function id -1 are passed over, so four frames give two
    // lines.
    EXPECT_EQ(listing(), "lib/f;7\nlib/g;3\n");
    EXPECT_EQ(out.buffering, (std::vector<int>{1, 0}));
    ASSERT_EQ(call_stack(ctx, 0, 1, nullptr), 0);
    EXPECT_EQ(dims_at(0), (std::vector<int32_t>{2, 1}));
    // Elements count from 1, so element 2 is the outer function g.
    ASSERT_EQ(get_struct_array_field(ctx, 0, 2, "name", -1), 0);
    EXPECT_EQ(text_at(0), "lib/g");
    drop_below(ctx, 0, 1);
    ASSERT_EQ(get_struct_array_field(ctx, 0, 1, "line", -1), 0);
    EXPECT_EQ(numbers_at(0), std::vector<double>{7});
    drop_below(ctx, 0, 2);
}

TEST_F(CallStackTest, NativeEntryStopsTheWalkUnlessAll) {
    constexpr int32_t kCode = static_cast<int32_t>(CodeKind::code_area);
    frame(g, 12, 0);  // g, called by the host
    frame(kInlineFunctionId, 2, kCode);
    frame(f, 4, 0);   // f, called by the host from inside the inline code
    frame(-1, 0, 0);  // the wrapper running the listing
    // f was entered from the host, so the plain listing stops after it. The wrapper above it also
    // has caller kind 0 but does not end the walk. With "all" the walk goes on through the inline
    // code, listed without a library, down to g.
    EXPECT_EQ(listing(), "lib/f;4\n");
    EXPECT_EQ(listing({"all"}), "lib/f;4\n(inline);2\nlib/g;12\n");
    push_text("most");
    EXPECT_EQ(call_stack(ctx, 1, 0, nullptr), err::unknownOpt);
    drop_below(ctx, 0, 1);
}

}  // namespace
}  // namespace mervato::testing
