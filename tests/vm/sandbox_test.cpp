// Sandboxed code end to end: text run by sandbox in a restricted frame, the frames its calls
// enter, functions made trusted by sandboxtrust, restricted libraries and sandboxed threads.
// The table has a safe section "!T" with safe1, an unsafe one "@T" with unsafe1, and the
// sandbox rows under an "@" header, as the engine's own table has them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/function_table.h"
#include "compiler/library_loader.h"
#include "vm/sandbox.h"
#include "vm/support/run_text.h"

namespace mervato::testing {
namespace {

struct LibraryText {
    std::string body;
    uint8_t restricted = 0;
};
std::map<std::string, LibraryText> g_libraries;

int serve_library(EngineContext*, const char* name, const char* suffix, const char*, char* buffer,
                  int32_t size, int32_t* length, int32_t* first_line, uint8_t* restricted, void*) {
    if (suffix == nullptr || std::strcmp(suffix, "vrl") != 0) return err::fileNotFound;
    const auto it = g_libraries.find(name);
    if (it == g_libraries.end()) return err::fileNotFound;
    if (first_line) *first_line = 1;
    if (restricted) *restricted = it->second.restricted;
    if (buffer == nullptr) return 0;
    const auto n = static_cast<int32_t>(it->second.body.size());
    if (n > size) return err::dataOverflow;
    std::memcpy(buffer, it->second.body.data(), static_cast<size_t>(n));
    *length = n;
    return 0;
}

// A row that answers like a function of one result.
int one_result(EngineContext* ctx, int /*nargin*/, int nargout) {
    if (nargout < 0) return push_void(ctx);
    return nargout > 0 ? push_real(ctx, 1) : 0;
}

class SandboxTest : public TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        table.add_header("!T");
        safe1 = &table.add("safe1", one_result);
        table.add_header("@T");
        unsafe1 = &table.add("unsafe1", one_result);
        table.add_header("@VRK");
        table.add_row(extension_row("sandbox", as_handler(sandbox), 1, 2, 0, 1));
        table.add_row(extension_row("sandboxtrust", as_handler(sandboxtrust), 1, 1, 0, 0));
        table.add_row(extension_row("fionread", as_handler(fionread), 1, 1, 1, 1));
        install(table);
        define_text("f", "function f\n  unsafe1();\n");
        define_text("f2", "function f2\n  unsafe1();\n");
        define_text("g", "function g\n  f();\n");
        define_text("h", "function h\n  global hg\n");
        g_libraries.clear();
    }

    // Runs the text and leaves the engine at its base frame again.
    int run_clean(const std::string& text) {
        const int e = run_text(text);
        unwind_frames(ctx, 0);
        return e;
    }

    // Loads the library, used by a library "top", through the "+readlib" row: its functions
    // wait to be compiled on their first use. Returns the index of "top".
    int32_t use_library(const std::string& name, const std::string& body, uint8_t restricted) {
        g_libraries[name] = {body, restricted};
        if (readers.size() == 0) {
            readers.add_row(extension_row("+readlib", as_handler(serve_library)));
            install(readers);
        }
        int32_t top = -1;
        EXPECT_EQ(get_library_id(ctx, "top", -1, true, &top), 0);
        const std::string uses = "use " + name + "\n";
        EXPECT_EQ(load_library(ctx, top, uses.data(), static_cast<int32_t>(uses.size()), nullptr,
                               1, false, true),
                  0)
            << message();
        return top;
    }

    // sandboxtrust called directly with a reference to the function of that library.
    int trust(const char* name, int32_t library) {
        EXPECT_EQ(push_function_reference(ctx, name, -1, library), 0);
        return sandboxtrust(ctx, 1, 0, nullptr);
    }

    int32_t row_of(const char* name, int32_t library) {
        return find_function(ctx, name, -1, nullptr, 0, library, true, nullptr);
    }

    ProbeTable table;
    ProbeTable readers;
    Probe* safe1 = nullptr;
    Probe* unsafe1 = nullptr;
};

TEST_F(SandboxTest, RestrictedFramesRefuseUnsafeRowsAndDeclarations) {
    struct Case {
        const char* text;
        int status;
    };
    const Case cases[] = {
        {"sandbox('safe1()')", 0},
        {"sandbox('x = safe1() + 1;')", 0},
        {"sandbox('unsafe1()')", err::secViolation},
        {"sandbox('global g')", err::secViolationGlobal},
        {"sandbox('h()')", err::secViolationGlobal},
        // Frames entered from sandboxed text inherit the restriction.
        {"sandbox('f()')", err::secViolation},
        {"sandbox('g()')", err::secViolation},
        {"sandbox('eval(''unsafe1()'')')", err::secViolation},
        {"sandbox('feval(''unsafe1'')')", err::secViolation},
        // The sandbox rows themselves are unsafe: restricted code cannot nest or grant trust.
        {"sandbox('sandbox(''1'')')", err::secViolation},
        {"sandbox('sandboxtrust(''f'')')", err::secViolation},
        {"sandbox('fionread(1)')", err::secViolation},
        // A try inside the sandboxed text does not catch the refusal.
        {"sandbox('try, unsafe1(); catch, end')", err::secViolation},
        {"sandbox('try, global q; catch, end')", err::secViolationGlobal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run_clean(c.text), c.status) << message();
    }
    EXPECT_EQ(safe1->calls, 2);
    EXPECT_EQ(unsafe1->calls, 0);
    // Unrestricted, the same rows and declarations run.
    EXPECT_EQ(run_clean("unsafe1(); f(); g(); h(); global q"), 0) << message();
    EXPECT_EQ(unsafe1->calls, 3);
}

TEST_F(SandboxTest, ATryAroundTheCallCatchesTheRefusals) {
    ASSERT_EQ(run_clean("try\n  sandbox('unsafe1()');\ncatch e\n  m = e.message;\nend\n"
                        "try\n  sandbox('global g');\ncatch e\n  n = e.message;\nend\n"),
              0)
        << message();
    EXPECT_EQ(variable("m"), "'Security violation 'unsafe1''");
    EXPECT_EQ(variable("n"), "'Security violation (global or persistent var)'");
}

TEST_F(SandboxTest, TrustedFunctionsRunUnrestricted) {
    struct Case {
        const char* trust;
        const char* call;
    };
    const Case cases[] = {{"sandboxtrust('f')", "sandbox('f()')"},
                          {"sandboxtrust(@f2)", "sandbox('f2()')"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trust);
        ASSERT_EQ(run_clean(c.call), err::secViolation);
        const int before = unsafe1->calls;
        ASSERT_EQ(run_clean(c.trust), 0) << message();
        EXPECT_EQ(run_clean(c.call), 0) << message();
        EXPECT_EQ(unsafe1->calls, before + 1);
    }
    // g itself stays restricted in the sandbox, but the trusted f it calls does not.
    EXPECT_EQ(run_clean("sandbox('g()')"), 0) << message();
}

TEST_F(SandboxTest, SandboxtrustArguments) {
    struct Case {
        const char* text;
        int status;
    };
    const Case cases[] = {
        {"sandboxtrust(3)", err::wrongType46},
        {"sandboxtrust({'f'})", err::wrongType46},
        {"sandboxtrust('nosuch')", err::undefFun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run_clean(c.text), c.status);
    }

    // A function not compiled yet is compiled and marked; the argument is gone.
    const int32_t top = use_library("lazy", "function later\n  unsafe1();\nfunction broken\n  x = (;\n", 0);
    const int32_t later = row_of("later", top);
    ASSERT_GE(later, 0);
    ASSERT_LE(function_rows(ctx)[later].block, 0);
    const int32_t stack_top = ctx->descriptor_top;
    ASSERT_EQ(trust("later", top), 0) << message();
    EXPECT_EQ(ctx->descriptor_top, stack_top);
    const int32_t code_at = function_rows(ctx)[later].block;
    ASSERT_GT(code_at, 0);
    EXPECT_NE(reinterpret_cast<const CodeWord*>(ctx->code_base)[code_at] & kImageTrusted, 0);

    // A function that does not compile gives the compiler's error.
    const int e = trust("broken", top);
    EXPECT_NE(e, err::ok);
    EXPECT_NE(e, err::undefFun);
    EXPECT_LE(function_rows(ctx)[row_of("broken", top)].block, 0);
    // A name is resolved from the calling library, where these are not found.
    ASSERT_EQ(push_string(ctx, 5, "later"), 0);
    EXPECT_EQ(sandboxtrust(ctx, 1, 0, nullptr), err::undefFun);
}

TEST_F(SandboxTest, ResultsAndTheCallersFrame) {
    ASSERT_EQ(run_clean("s = sandbox('y = x + 1;', struct('x', 2));\n"
                        "a = s.x;\nb = s.y;\nk = numel(fieldnames(s));\n"),
              0)
        << message();
    EXPECT_EQ(variable("a"), "2");
    EXPECT_EQ(variable("b"), "3");
    EXPECT_EQ(variable("k"), "2");

    // As a statement: no result is shown and the text's variables stay in its own frame.
    ASSERT_EQ(run_clean("sandbox('z = 5')"), 0) << message();
    EXPECT_EQ(out[1], "z =\n         5\n");
    EXPECT_EQ(variable("z"), "<none>");

    EXPECT_EQ(run_clean("sandbox('y = 1;', 5)"), err::wrongType46);
    EXPECT_EQ(run_clean("sandbox(5)"), err::wrongType46);
}

TEST_F(SandboxTest, TheDataStackCapacityIsRestoredOnEveryPath) {
    const int32_t capacity = ctx->data_capacity;
    struct Case {
        const char* text;
        int status;
    };
    const Case cases[] = {{"y = 1;", err::ok}, {"y = (;", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(push_string(ctx, static_cast<int>(std::strlen(c.text)), c.text), 0);
        const int e = sandbox(ctx, 1, 1, nullptr);
        if (c.status >= 0)
            EXPECT_EQ(e, c.status);
        else
            EXPECT_NE(e, err::ok);
        EXPECT_EQ(ctx->data_capacity, capacity);
        unwind_frames(ctx, 0);
    }

    // A text that leaves no free room to compile in.
    const std::string text(200, ' ');
    ASSERT_EQ(push_string(ctx, static_cast<int>(text.size()), text.data()), 0);
    const int32_t text_units = value_descriptor(ctx, 0)->size;
    drop_below(ctx, 0, 1);
    int32_t free_bytes = 0;
    void* low = nullptr;
    get_free_space(ctx, &free_bytes, &low);
    ASSERT_EQ(push_matrix(ctx, 1, free_bytes / 8 - text_units - 2, nullptr, nullptr), 0);
    ASSERT_EQ(push_string(ctx, static_cast<int>(text.size()), text.data()), 0);
    EXPECT_EQ(sandbox(ctx, 1, 1, nullptr), err::dataOverflow);
    EXPECT_EQ(ctx->data_capacity, capacity);
}

TEST_F(SandboxTest, RestrictedLibrariesRunRestrictedUnlessTrusted) {
    const int32_t top =
        use_library("remote", "function rf\n  unsafe1();\nfunction rt\n  unsafe1();\n", 1);
    // Unrestricted callers in the library that uses them.
    const char* callers[] = {"function cf\n  rf();\n", "function ct\n  rt();\n"};
    for (const char* text : callers)
        ASSERT_EQ(define_function_from_text(ctx, text + 9, 2, nullptr, 0, top, text,
                                            static_cast<int32_t>(std::strlen(text)), 1, false),
                  0)
            << message();
    EXPECT_EQ(vm_call_by_name(ctx, "cf", top, 0, 0, 0, 0), err::secViolation);
    unwind_frames(ctx, 0);
    EXPECT_EQ(unsafe1->calls, 0);
    ASSERT_EQ(trust("rt", top), 0) << message();
    EXPECT_EQ(vm_call_by_name(ctx, "ct", top, 0, 0, 0, 0), 0) << message();
    EXPECT_EQ(unsafe1->calls, 1);
}

TEST_F(SandboxTest, SandboxedThreadsRunRestricted) {
    for (const bool restricted : {false, true}) {
        SCOPED_TRACE(restricted);
        const int before = unsafe1->calls;
        ASSERT_EQ(push_string(ctx, 1, "f"), 0);
        int32_t id = 0;
        ASSERT_EQ(create_thread(ctx, 8192, 0, 0, restricted, 21, &id), 0);
        int32_t index = 0;
        ASSERT_TRUE(find_thread_by_id(ctx, id, &index));
        switch_thread(ctx, index);
        EXPECT_EQ(vm_run(ctx, 0), restricted ? err::secViolation : err::ok);
        EXPECT_EQ(unsafe1->calls, before + (restricted ? 0 : 1));
        switch_thread(ctx, 0);
        remove_thread(ctx, index);
    }
}

TEST_F(SandboxTest, DescriptorsOtherThanTheStandardOnesAreRefused) {
    struct Case {
        const char* text;
        int status;
    };
    const Case cases[] = {
        {"sandbox('fprintf(1025, ''x'')')", err::secViolation},
        {"sandbox('disp(1, fd=1025)')", err::secViolation},
        {"sandbox('fwrite(1025, 1)')", err::secViolation},
        {"sandbox('fclose(''all'')')", err::secViolation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run_clean(c.text), c.status) << message();
    }
    ASSERT_EQ(run_clean("sandbox('fprintf(1, ''x''); disp(2, fd=1)')"), 0) << message();
    EXPECT_EQ(out[1], "x         2\n");
}

}  // namespace
}  // namespace mervato::testing
