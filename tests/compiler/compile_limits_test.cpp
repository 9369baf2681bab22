// Limits of one compilation that VRK output cannot show: a block comment that never closes is
// reported on the line it opens on, whatever construct it cuts short, and a break request
// stops a long compilation with the engine's break error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/splitter_fixture.h"

namespace mervato {
namespace {

using testing::SplitterEngine;

TEST(UnclosedComment, FailsOnTheLineItOpensOn) {
    const struct {
        const char* text;
        int error;
        int32_t line;
    } cases[] = {
        {"x = 1\n/* open\ny = 2", err::unboundedConstruct, 2},
        {"x = 1; /* closed\n over two lines */\n/* open", err::unboundedConstruct, 3},
        // Cut short inside brackets, after a keyword, in command syntax, after a header.
        {"y = 0\nx = [1 2 /* open\n 3]", err::unboundedConstruct, 2},
        {"\nif /* open", err::unboundedConstruct, 2},
        {"\n\ndisp hello /* open", err::unboundedConstruct, 3},
        // Not comments: inside a string, after a line comment or a continuation.
        {"s = '/* text'", 0, 0},
        {"x = 1 % /* text", 0, 0},
        {"x = 1 ... /* text", 0, 0},
        // "/*/" does not close itself.
        {"x = 1 /*/", err::unboundedConstruct, 1},
    };
    for (const auto& c : cases) {
        SplitterEngine engine;
        const testing::SplitResult r = engine.split(c.text);
        EXPECT_EQ(r.error, c.error) << c.text;
        if (c.error != 0) {
            EXPECT_EQ(r.error_line, c.line) << c.text;
        }
    }
}

TEST(UnclosedComment, FunctionHeaderText) {
    SplitterEngine engine;
    testing::SplitOptions o;
    o.header_mode = true;
    const testing::SplitResult r = engine.split("function y = f(x)\n y = x; /* open\n", o);
    EXPECT_EQ(r.error, err::unboundedConstruct);
    EXPECT_EQ(r.error_line, 2);
}

int always_break(intptr_t calls) {
    ++*reinterpret_cast<int*>(calls);
    return 1;
}

TEST(BreakRequest, StopsALongCompilation) {
    std::string statements;
    for (int k = 0; k < 2000; ++k)
        statements += "x = 1;\n";
    std::string expression = "x = 1";
    for (int k = 0; k < 10000; ++k)
        expression += " + 1";
    for (const std::string* text : {&statements, &expression}) {
        for (bool requested : {false, true}) {
            SplitterEngine engine(1 << 20);
            int calls = 0;
            if (requested) {
                set_interrupt_callback(engine.ctx, reinterpret_cast<GenericCallback>(&always_break),
                                       reinterpret_cast<intptr_t>(&calls));
            }
            std::vector<CodeWord> code(1 << 16);
            std::vector<char> names(4 * kImageNameBytes, '\0');
            int32_t name_count = 0;
            int32_t code_length = 0;
            const int e = compile_source(
                engine.ctx, 0, text->data(), static_cast<int32_t>(text->size()), false,
                code.data(), static_cast<int32_t>(code.size()), &code_length, names.data(),
                &name_count, 4, kModeWorkspace, 1, 0, nullptr, false, false, false, false);
            EXPECT_EQ(e, requested ? err::halted : err::ok) << text->substr(0, 12);
            if (requested) {
                EXPECT_GE(calls, 1);
            }
        }
    }
}

}  // namespace
}  // namespace mervato
