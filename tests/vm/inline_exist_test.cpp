// inline and exist as running code calls them: the source texts inline generates, the values
// it binds, its failures, and what exist finds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/compiler.h"
#include "engine/errors.h"
#include "engine/lists.h"
#include "support/run_text.h"

namespace mervato {
namespace {

// Runs inline and exist from script text and checks what they return, both as generated source and
// as results of calling it. A run stores the function in f of the base frame; source_of_f then
// finds that local by name, loads it, and reads its text and any packed bound value before
// dropping what it pushed. The exist cases depend on a function row whose code state is altered by
// hand and put back before the later calls.
class InlineExistTest : public testing::TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        ExtensionEntry row{};
        std::strncpy(row.name, "apply", kExtensionNameBytes - 1);
        // The several-results form of inline generates a call of apply, so running it needs this
        // row.
        row.handler = as_handler(apply);
        row.min_in = 2;
        row.max_in = 3;
        row.min_out = 1;
        row.max_out = 1;
        table.add_row(row);
        install(table);
    }
    testing::ProbeTable table;

    // The generated source of the base frame's inline function f, and its bound value shown.
    std::string source_of_f(std::string* bound) {
        const CallFrame* base = frame_at(ctx, 0);
        // The names follow the frame's name_capacity value slots, each in a field of
        // kLocalNameBytes; with k = 2 the name starts 2 * kLocalNameBytes bytes in.
        const auto* names =
            reinterpret_cast<const char*>(frame_slots(ctx, 0) + base->name_capacity);
        for (int32_t k = 0; k < base->nlocals; ++k) {
            if (std::strcmp(names + static_cast<size_t>(k) * kLocalNameBytes, "f") != 0) continue;
            EXPECT_EQ(load_variable(ctx, k), 0);
            const int16_t* code = nullptr;
            const char* text = nullptr;
            int32_t length = 0;
            const void* packed = nullptr;
            EXPECT_EQ(get_function_value(ctx, 0, &code, &text, &length, &packed), 0);
            // The length bounds the copy, so no terminator is relied on, and it is made before the
            // stack changes below.
            std::string source(text, static_cast<size_t>(length));
            *bound = "none";
            // A null packed means that inline bound no value, which the cases show as "none".
            if (packed != nullptr) {
                EXPECT_EQ(push_packed(ctx, packed), 0);
                *bound = describe(0);
                drop_below(ctx, 0, 1);
            }
            drop_below(ctx, 0, 1);
            return source;
        }
        return "<no f>";
    }
};

TEST_F(InlineExistTest, GeneratedSourceTexts) {
    // Without given names the parameter comes from the text, or is x when the text has none, as in
    // 2+3. One struct field becomes a leading parameter with its value bound; two are bound
    // together as a cell that deal unpacks, under the name _ or, beside a parameter _2, under _3.
    // With true the body goes through apply with nargout, and text that is already a function is
    // kept.
    const struct {
        const char* call;
        const char* source;
        const char* bound;
    } cases[] = {
        {"inline('a*x+b', 'x', 'a', 'b')", "function y=f(x,a,b);y=a*x+b;", "none"},
        {"inline('x^2')", "function y=f(x);y=x^2;", "none"},
        {"inline('t+1')", "function y=f(t);y=t+1;", "none"},
        {"inline('2+3')", "function y=f(x);y=2+3;", "none"},
        {"inline('w+y')", "function y=f(w);y=w+y;", "none"},
        {"inline(' % note\n  sin(k)')", "function y=f(k);y=sin(k);", "none"},
        {"inline('p*x', struct('p', 3))", "function y=f(p,x);y=p*x;", "3"},
        {"inline('p*x+q', struct('p', 2, 'q', 3))", "function y=f(_,x);(p,q)=deal(_{:});y=p*x+q;",
         "{...}"},
        {"inline('p*_2+q', '_2', struct('p', 2, 'q', 3))",
         "function y=f(_3,_2);(p,q)=deal(_3{:});y=p*_2+q;", "{...}"},
        {"inline('x+1', struct())", "function y=f(x);y=x+1;", "none"},
        {"inline('sin(x)', true)", "function varargout=f(x);varargout=apply(@sin,{x},nargout);",
         "none"},
        {"inline('function r=g(u);r=u+1;')", "function r=g(u);r=u+1;", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_EQ(run_text(std::string("f = ") + c.call + ";"), 0) << message();
        std::string bound;
        EXPECT_EQ(source_of_f(&bound), c.source);
        EXPECT_EQ(bound, c.bound);
    }
}

TEST_F(InlineExistTest, InlineFunctionsRun) {
    ASSERT_EQ(run_text("f = inline('p*x', struct('p', 3)); a = f(2);"
                       "g = inline('a*x+b', 'x', 'a', 'b'); b = nargin(g); c = g(2, 3, 4);"
                       "k = inline('sin(x)', true); d = k(0);"
                       "w = 2; m = @(x) x + w; e = m(3);"
                       "n = inline('function r=g(u);r=u+1;'); h = n(1);"),
              0)
        << message();
    EXPECT_EQ(variable("a"), "6");
    EXPECT_EQ(variable("b"), "3");
    // Arguments follow the names as given, not their order in the text: x = 2, a = 3, b = 4 give 3
    // * 2 + 4.
    EXPECT_EQ(variable("c"), "10");
    EXPECT_EQ(variable("d"), "0");
    EXPECT_EQ(variable("e"), "5");
    EXPECT_EQ(variable("h"), "2");
}

TEST_F(InlineExistTest, InlineFailures) {
    // Full function text admits no further arguments, text of comments alone has no expression,
    // and a number serves neither as the text nor as a parameter name.
    const struct {
        const char* text;
        int error;
    } cases[] = {
        {"f = inline('function y=f(x);y=x;', 1, 2);", err::tooManyArgin},
        {"f = inline('  % only a comment\n ');", err::badArg},
        {"f = inline(3);", err::wrongType46},
        {"f = inline('x', 3);", err::wrongType46},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run_text(c.text), c.error);
        unwind_frames(ctx, 0);
    }
    // A compile error of the several-results form leaves no message of the compiler behind.
    ASSERT_EQ(run_text("f = inline('x+', true);"), err::inline_);
    EXPECT_NE(out[2].find("Inline function error"), std::string::npos) << out[2];
    unwind_frames(ctx, 0);
}

TEST_F(InlineExistTest, ExistFindsLocalsFunctionsAndBuiltins) {
    define_text("later", "function r = later()\nr = 1;\n");
    // y is the unassigned result of probe when exist asks, and still counts as a variable.
    define_text("probe", "function y = probe()\ny = exist('y', 'v');\n");
    const std::string long_name(32, 'q');
    // A registered function whose code waits to be compiled is not found yet.
    const int32_t row = find_function(ctx, "later", 5, nullptr, 0, 0, true, nullptr);
    ASSERT_GT(row, 0);
    const int32_t code = function_rows(ctx)[row].block;
    function_rows(ctx)[row].block = kCodeWaiting;
    ASSERT_EQ(run_text("e = exist('later', 'f');"), 0) << message();
    // Put back so that later() can run below; f is asked after that call and must be found.
    function_rows(ctx)[row].block = code;
    ASSERT_EQ(run_text("a = exist('sin'); b = exist('sin', 'b'); c = exist('sin', 'v');"
                       "d = exist('nosuch'); z = later();"
                       "f = exist('later', 'f'); g = probe(); h = exist('a', 'v');"
                       "i = exist('later', 'b');" +
                       long_name + " = 1; j = exist('" + long_name + "', 'v');"),
              0)
        << message();
    const char* const expected[][2] = {
        {"a", "logical(1)"}, {"b", "logical(1)"}, {"c", "logical(0)"}, {"d", "logical(0)"},
        {"e", "logical(0)"}, {"f", "logical(1)"}, {"g", "logical(1)"}, {"h", "logical(1)"},
        {"i", "logical(0)"}, {"j", "logical(1)"}};
    for (const auto& e : expected)
        EXPECT_EQ(variable(e[0]), e[1]) << e[0];
}

}  // namespace
}  // namespace mervato
