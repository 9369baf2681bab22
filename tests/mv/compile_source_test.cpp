// Compiling application files: the application library and what the command line sees of it,
// the generated menu-flags function, the fallbacks for texts that are no application, the
// extension callback, circular make handlers, the restart after growth, the cleanup after a
// failure, and the kept source.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/function_table.h"
#include "engine/call_frames.h"
#include "engine/value_stack.h"
#include "mv/compile_source.h"
#include "mv/mv.h"
#include "support/compile_fixture.h"
#include "support/mv_test_host.h"
#include "mv/mv_errors.h"

namespace mervato {
namespace {

using testing::compile_application;
using testing::CompileOutcome;
using testing::MVTestHost;

using Words = std::vector<int32_t>;

constexpr char kPoint[] =
    "title \"Point\"\n"
    "variables n k\n"
    "functions {@\n"
    "function y = twice(x)\n"
    "  y = 2 * x;\n"
    "@}\n"
    "make (k) = twice(n)\n"
    "menu \"Reset\" _enable(n > 0) (n) = 0\n"
    "menu \"Big\" _checkmark(k > 5) (n) = 9\n"
    "export \"Text\" (_xdata) = sprintf('%d', n)\n";

struct Request {
    std::string text;
    std::string name = "point.mv";
    bool keep_source = false;
    int32_t new_instance = 0;
    MVCompileRequest r{};

    MVCompileRequest* make(MVTestHost& host, bool single) {
        r = MVCompileRequest{};
        r.holder = host.holder();
        r.new_instance = single ? nullptr : &new_instance;
        r.file_name = name.data();
        r.file_name_length = static_cast<int32_t>(name.size());
        r.source = text.data();
        r.source_length = static_cast<int32_t>(text.size());
        r.keep_source = keep_source;
        return &r;
    }
};

class CompileSource : public ::testing::Test {
protected:
    int32_t library_of(int32_t header) { return mv_record_words(host.ctx())[header + 3]; }
    bool has_function(const char* name, int32_t library) {
        return find_function(host.lang(), name, -1, nullptr, 0, library, false, nullptr) >= 0;
    }
    // Runs the command line and hands back what it printed.
    std::string run(const std::string& line) {
        host.take_output(1);
        EXPECT_EQ(host.run(line), 0) << line << host.output(2);
        return host.take_output(1);
    }
    Words records(int32_t from) {
        const int32_t* w = mv_record_words(host.ctx());
        return Words(w + from, w + host.ctx()->record_words);
    }
    MVTestHost host{size_t{4} << 20};
};

TEST_F(CompileSource, ApplicationLibraryMenuFlagsAndCommandLine) {
    const CompileOutcome out = compile_application(host, kPoint, true, "point.mv");
    ASSERT_EQ(out.status, 0) << host.output(2);
    EXPECT_EQ(out.instance, 0);
    const int32_t* header = mv_record_words(host.ctx()) + out.header;
    EXPECT_EQ((Words{header[0], header[1], header[2]}), (Words{1, 12, 0}));
    EXPECT_STREQ(reinterpret_cast<const char*>(header + 4), "point.mv");
    const int32_t library = library_of(out.header);
    EXPECT_NE(library, 0);
    int32_t named = -1;
    ASSERT_EQ(get_library_id(host.lang(), "_MV_point", -1, true, &named), 0);
    EXPECT_EQ(named, library);
    EXPECT_TRUE(has_function("twice", library));
    EXPECT_TRUE(has_function("_menuFlags", library));

    // One row per entry: menus (enable, checkmark), exports a column of enable flags.
    const std::string flags = "[M, I, E] = _menuFlags(n, k, '', []); "
                              "fprintf('%d ', size(M), M(1, :), M(2, :), size(I), E)";
    EXPECT_EQ(run("n = 3; k = 7; " + flags), "2 2 1 0 1 1 0 0 1 ");
    EXPECT_EQ(run("n = 0; k = 1; " + flags), "2 2 0 0 1 0 0 0 1 ");
    EXPECT_EQ(run("fprintf('%d', twice(4))"), "8");
}

TEST_F(CompileSource, NoMenuFlagsFunctionWithoutClauses) {
    std::string many = "variables";
    for (int i = 0; i < 200; ++i) many += " v" + std::string(22, 'x') + std::to_string(100 + i);
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"no clause", "variable n\nmenu \"A\" (n) = 1\nimport \"B\" (n) = 2"},
        {"header longer than its room", many + "\nmenu \"A\" _enable(1) f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CompileOutcome out = compile_application(host, c.text);
        ASSERT_EQ(out.status, 0) << host.output(2);
        EXPECT_FALSE(has_function("_menuFlags", library_of(out.header)));
    }
}

TEST_F(CompileSource, TextsThatAreNoApplication) {
    // A statement of the language: a script run at the next redraw. Only compiled now, it
    // leaves neither a frame nor its code on the value stack.
    const int32_t values = values_above_frame(host.lang());
    CompileOutcome out = compile_application(host, "x = 1");
    ASSERT_EQ(out.status, 0);
    EXPECT_EQ(values_above_frame(host.lang()), values);
    const Words file = records(0);
    ASSERT_EQ(file.size(), 17u);
    EXPECT_EQ((Words{file[0], file[1], file[2], file[3]}), (Words{1, 12, 0, 0}));
    EXPECT_EQ(Words(file.begin() + 12, file.end()), (Words{51, 5, 5, 0x203d2078, 0x31}));
    const MVInstance* instance = mv_find_instance(host.ctx(), 0);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->first_run, 1);
    EXPECT_TRUE(instance_is_script(host.ctx(), 0));
    // The next redraw runs it.
    EXPECT_NE(host.run("x;"), 0);
    EXPECT_EQ(mv_redraw(host.holder(), 0), 0);
    EXPECT_EQ(run("fprintf('%d', x)"), "1");
    EXPECT_EQ(mv_find_instance(host.ctx(), 0)->first_run, 0);

    // A script that does not compile keeps the statement loop's number; the compiler tells why.
    host.take_output(2);
    out = compile_application(host, "x = )");
    EXPECT_EQ(out.status, 10014);
    EXPECT_NE(host.take_output(2), "");
    EXPECT_EQ(host.ctx()->record_words, 0);

    // A function header first: a library of plain functions in library 0, no instance.
    const std::string functions = "function y = plain_one\n  y = 41;\n";
    Request plain{functions};
    ASSERT_EQ(mv_compile_source(plain.make(host, true)), 0) << host.output(2);
    EXPECT_EQ(plain.r.instance, -1);
    EXPECT_TRUE(has_function("plain_one", 0));
    EXPECT_EQ(host.ctx()->record_words, 0);
    EXPECT_EQ(compile_application(host, "title \"t\"\n" + functions).status, 10018);
}

TEST_F(CompileSource, AScriptThatAddsNamesLeavesTheValuesBelowIt) {
    // More names than the base frame holds: it gains name slots under the values on the stack,
    // and the compilation still takes away only what it left itself.
    ASSERT_EQ(push_real(host.lang(), 7), 0);
    const int32_t values = values_above_frame(host.lang());
    std::string script = "global";
    for (int k = 0; k < 40; ++k)
        script += " g" + std::to_string(k);
    const int32_t names = frame_at(host.lang(), 0)->name_capacity;
    ASSERT_EQ(compile_application(host, script).status, 0);
    EXPECT_GT(frame_at(host.lang(), 0)->name_capacity, names);
    EXPECT_EQ(values_above_frame(host.lang()), values);
    double top = 0;
    ASSERT_EQ(pop_real_scalar(host.lang(), &top), 0);
    EXPECT_EQ(top, 7);
    EXPECT_EQ(mv_redraw(host.holder(), 0), 0);
    EXPECT_EQ(run("global g39; g39 = 5; fprintf('%d', g39)"), "5");
}

TEST_F(CompileSource, ExtensionCallback) {
    struct Seen {
        std::string name;
        int32_t length = 0;
        MVEngineContext* ctx = nullptr;
    } seen;
    Request request{"extension \"alpha\"\ntitle \"t\""};
    MVCompileRequest* r = request.make(host, true);
    r->extension = [](MVEngineContext* ctx, const char* name, int32_t length, void* user) {
        auto* s = static_cast<Seen*>(user);
        s->name.assign(name, static_cast<size_t>(length));
        s->length = length;
        s->ctx = ctx;
        return 77;
    };
    r->extension_user = &seen;
    EXPECT_EQ(mv_compile_source(r), 77);
    EXPECT_EQ(seen.name, "alpha");
    EXPECT_EQ(seen.length, 5);
    EXPECT_EQ(seen.ctx, host.ctx());
    EXPECT_EQ(host.ctx()->record_words, 0);

    Request after{"function {@ @}\nextension \"alpha\""};
    EXPECT_EQ(mv_compile_source(after.make(host, true)), 10055);
}

TEST_F(CompileSource, CircularMakeHandlers) {
    host.take_output(2);
    EXPECT_EQ(compile_application(host, "variables a b\nmake (a) = b + 1\nmake (b) = a * 2").status,
              10007);
    EXPECT_EQ(host.take_output(2),
              "Circular make dependence for the following variable(s):\r\na\r\nb\r\n");
    EXPECT_EQ(host.ctx()->record_words, 0);
    EXPECT_EQ(compile_application(host, "variables a b c\nmake (b) = a\nmake (c) = b + a").status,
              0);
    EXPECT_EQ(host.take_output(2), "");
}

TEST_F(CompileSource, ASmallBlockGivesTheSameRecords) {
    ASSERT_EQ(compile_application(host, kPoint).status, 0);
    const Words expected = records(0);
    const int32_t names = reinterpret_cast<MVNameTable*>(mv_segment(host.ctx(), kNameSegment))->count;

    MVTestHost small{kMinimumMVBlock, size_t{8} << 20};
    ASSERT_EQ(compile_application(small, kPoint).status, 0) << small.output(2);
    const int32_t* w = mv_record_words(small.ctx());
    Words grown(w, w + small.ctx()->record_words);
    // The library ids of the two engines may differ; the rest is word for word the same.
    grown[3] = expected[3];
    EXPECT_EQ(grown, expected);
    EXPECT_EQ(reinterpret_cast<MVNameTable*>(mv_segment(small.ctx(), kNameSegment))->count, names);

    MVTestHost refused{size_t{1} << 18};
    std::string long_text = kPoint;
    for (int i = 0; i < 6000; ++i) long_text += "header \"entry " + std::to_string(i) + "\"\n";
    EXPECT_EQ(compile_application(refused, long_text).status, 10006);
    EXPECT_EQ(refused.ctx()->record_words, 0);
}

TEST_F(CompileSource, FailureLeavesNoFile) {
    const CompileOutcome failed =
        compile_application(host, "title \"t\"\nvariable a\nbogus\ntitle \"u\"");
    EXPECT_EQ(failed.status, 10014);
    EXPECT_EQ(failed.line, 3);
    EXPECT_STREQ(mv_error_text(host.ctx(), 10014), "Unknown MV file keyword 'bogus' (line 3)");
    int32_t index = 0;
    EXPECT_EQ(mv_first_record(host.ctx(), 0, &index), 10042);
    EXPECT_EQ(host.ctx()->record_words, 0);

    // Appended: the earlier file stays as it was, the failed file's instance goes.
    ASSERT_EQ(compile_application(host, "title \"first\"").status, 0);
    const Words before = records(0);
    const int32_t instances = host.ctx()->instance_count;
    EXPECT_EQ(compile_application(host, "title \"t\"\nbogus", false, "b.mv").status, 10014);
    EXPECT_EQ(records(0), before);
    EXPECT_EQ(host.ctx()->instance_count, instances);
    EXPECT_EQ(mv_find_instance(host.ctx(), 1), nullptr);
}

TEST_F(CompileSource, LibraryNameAndKeptSource) {
    const std::string text =
        "// charset=utf-8\n"
        "title \"t\"\n"
        "functions {@\nfunction y = one\n  y = 1;\n@}\n"
        "functions {@\n  function y = two\n  y = 2;\n@}\n";
    Request request{text, "my-app.v2.mv", true};
    ASSERT_EQ(mv_compile_source(request.make(host, true)), 0) << host.output(2);
    int32_t named = -1;
    ASSERT_EQ(get_library_id(host.lang(), "_MV_my_app", -1, true, &named), 0);
    EXPECT_EQ(library_of(0), named);

    // The kept source loses its charset line; the last block's start, length and line.
    int32_t index = -1;
    ASSERT_EQ(mv_next_record(host.ctx(), 0, &index, kRecordSource), 0);
    const int32_t* w = mv_record_words(host.ctx()) + index;
    const std::string kept(reinterpret_cast<const char*>(w + 6), static_cast<size_t>(w[5]));
    EXPECT_EQ(kept, text.substr(17));
    const std::string block = "function y = two\n  y = 2;\n";
    EXPECT_EQ(kept.substr(static_cast<size_t>(w[2]), static_cast<size_t>(w[3])), block);
    EXPECT_EQ(w[4], 8);
    EXPECT_EQ(run("fprintf('%d', one + two)"), "3");
}

// A define is a constant of the application's functions and of the command line.
TEST_F(CompileSource, DefinesReachTheLibrary) {
    ASSERT_EQ(compile_application(host, "define k1 = _auto\ndefine k2 = 7").status, 0)
        << host.output(2);
    EXPECT_EQ(run("fprintf('%d %d', k1, k2)"), "1 7");
}

// A define compiles into the library again when the compilation starts over after growth,
// and when the same file is opened once more as another instance.
TEST_F(CompileSource, DefinesCompileAgainAfterARestartAndASecondOpen) {
    std::string text = "define k1 = 5\nvariable v\n";
    for (int h = 0; h < 60; ++h) {
        text += "init (v) = [";
        for (int i = 0; i < 200; ++i) text += i % 20 == 19 ? "7;" : "7 ";
        text += "]\n";
    }
    MVTestHost growing{kMinimumMVBlock, size_t{16} << 20};
    ASSERT_EQ(compile_application(growing, text).status, 0) << growing.output(2);
    growing.take_output(1);
    ASSERT_EQ(growing.run("fprintf('%d', k1)"), 0) << growing.output(2);
    EXPECT_EQ(growing.take_output(1), "5");

    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        const CompileOutcome out = compile_application(host, "define k2 = 8", false);
        ASSERT_EQ(out.status, 0) << host.output(2);
        EXPECT_GT(out.instance, 0);
    }
    EXPECT_EQ(run("fprintf('%d', k2)"), "8");
}

// A source read by name through the library reader: it loses its charset line, the record that
// held it goes unless the source is kept, and a restricted source makes a restricted instance.
TEST_F(CompileSource, SourceReadByName) {
    static const std::string served = "// charset=utf-8\ntitle \"t\"\nvariable v = 3\n";
    static std::string asked;
    const ExtensionEntry rows[] = {
        extension_row("+readlib",
                      as_handler(+[](EngineContext*, const char* name, const char*, const char*,
                                     char* buffer, int32_t size, int32_t* length, int32_t*,
                                     uint8_t* restricted, void*) -> int {
                          asked = name;
                          *length = static_cast<int32_t>(served.size());
                          if (restricted != nullptr) *restricted = 1;
                          if (buffer == nullptr) return 0;
                          if (*length > size) return 10000;
                          std::memcpy(buffer, served.data(), served.size());
                          return 0;
                      }),
                      0, 0, 0, 0, nullptr),
        ExtensionEntry{}};
    ASSERT_EQ(mv_add_builtin_table(host.ctx(), rows), 0);
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        Request request{"", "app.mv", keep};
        MVCompileRequest* r = request.make(host, true);
        r->source = nullptr;
        r->source_length = 0;
        ASSERT_EQ(mv_compile_source(r), 0) << host.output(2);
        EXPECT_EQ(asked, "app.mv");
        EXPECT_TRUE(instance_get_restricted(host.ctx(), 0));
        const Words file = records(0);
        int32_t index = -1;
        const int found = mv_next_record(host.ctx(), 0, &index, kRecordSource);
        if (!keep) {
            EXPECT_EQ(found, mverr::undefElement);
            ASSERT_GT(file.size(), 14u);
            EXPECT_EQ(file[12], kRecordTitle);
            continue;
        }
        ASSERT_EQ(found, 0);
        EXPECT_EQ(index, 12);
        const int32_t* w = mv_record_words(host.ctx()) + index;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(w + 6), static_cast<size_t>(w[5])),
                  served.substr(17));
        EXPECT_EQ(w[w[1]], kRecordTitle);
    }
}

// The menu-flags text lives in the display store's largest free run; a text that outgrows it
// fails with 10001, which grows the plot memory, and the compilation starts again.
TEST_F(CompileSource, MenuFlagsTextNeedsRoomInThePlotMemory) {
    std::string text = "variable n\n";
    const std::string blanks(1000, ' ');
    for (int i = 0; i < 100; ++i) text += "export \"e\" _enable(n > " + std::to_string(i) + blanks + ") f\n";

    MVTestHost refused{size_t{1} << 18};
    EXPECT_EQ(compile_application(refused, text).status, 10001);
    EXPECT_EQ(refused.ctx()->record_words, 0);

    MVTestHost growing{size_t{1} << 18, size_t{8} << 20};
    ASSERT_EQ(compile_application(growing, text).status, 0) << growing.output(2);
    growing.take_output(1);
    ASSERT_EQ(growing.run("[M, I, E] = _menuFlags(50, '', []); fprintf('%d ', size(E), sum(E))"), 0)
        << growing.output(2);
    EXPECT_EQ(growing.take_output(1), "100 1 50 ");
}

}  // namespace
}  // namespace mervato
