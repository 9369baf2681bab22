// Values written back as source text into a buffer: the forms of each kind of value, the
// numbers, the round trip through the compiler, and the failures.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "support/run_text.h"
#include "vm/source_text.h"

namespace mervato {
namespace {

// Most tests go through source_of: it compiles and runs an assignment to v, pushes a copy of v
// from the base frame and has value_to_source turn that copy into text. The variable v stays
// behind in the base frame, so a test can go on to compare it with the value read back from the
// text. A test that wants fewer digits sets the member before it calls source_of.
class ValueToSourceTest : public testing::TextRunTest {
  protected:
    int digits = 15;  // handed to value_to_source
    // Pushes a copy of the base frame's variable.
    void push_local(const char* name) {
        // The names lie behind the variable slots, and the distance is name_capacity, not nlocals,
        // which only bounds the search. Each name has a field of fixed width, and strncmp stops at
        // that width if the name fills it without a terminator.
        const CallFrame* base = frame_at(ctx, 0);
        const auto* names =
            reinterpret_cast<const char*>(frame_slots(ctx, 0) + base->name_capacity);
        for (int32_t k = 0; k < base->nlocals; ++k) {
            if (std::strncmp(names + static_cast<size_t>(k) * kLocalNameBytes, name,
                             kLocalNameBytes) == 0) {
                // A failed ASSERT leaves only this helper, not the test that called it, and it
                // needs a function returning void.
                ASSERT_EQ(load_variable(ctx, k), 0);
                return;
            }
        }
        FAIL() << name;
    }
    // The text of the top value, which is removed; the error number goes to *e.
    std::string write_top(bool one_line, int32_t capacity = 4096, int* e = nullptr) {
        // The eight units past the capacity hold a pattern that is checked after the call, so a
        // write just beyond the limit is noticed.
        std::vector<uint16_t> buf(static_cast<size_t>(capacity) + 8, 0xFFFF);
        int32_t len = 0;
        const int status =
            value_to_source(ctx, buf.data(), capacity, &len, -1, nullptr, -1, one_line, digits);
        // Without e, a failure of the writer fails the test. With e the caller judges the status,
        // and the text written up to that point is still returned.
        if (e != nullptr)
            *e = status;
        else
            EXPECT_EQ(status, err::ok);
        for (size_t k = static_cast<size_t>(capacity); k < buf.size(); ++k)
            EXPECT_EQ(buf[k], 0xFFFF) << "written past the capacity";
        std::string s;
        // Narrowing keeps the low byte of each unit, which is enough for the characters used here:
        // 233 comes back as \xe9.
        for (int32_t k = 0; k < len; ++k)
            s += static_cast<char>(buf[static_cast<size_t>(k)]);
        return s;
    }
    std::string source_of(const std::string& expression, bool one_line) {
        EXPECT_EQ(run_text("v = " + expression + ";"), 0) << expression << message();
        push_local("v");
        return write_top(one_line);
    }
};

// Several cases sit at the edges of the folding: three zeros are spelled out and four folded, four
// ones spelled out and five folded, three twos spelled out and four folded, while two equal
// logicals already fold. The zeros after 1+1i show that complex elements stay spelled out.
// Negative zeros become -0*ones(1,6), since zeros(1,6) would lose the sign.
TEST_F(ValueToSourceTest, FormsOfEachKindOfValue) {
    struct Case {
        const char* expression;
        const char* text;
        const char* one_line;  // null: as text
    };
    // In the normal layout a line break follows "..." or separates matrix rows. With one_line the
    // first becomes a space and the second "; ", but the rows of a char matrix keep their newline
    // in both layouts.
    const Case cases[] = {
        {"zeros(1,10)", "[zeros(1,10)]", nullptr},
        {"[1 2 3 4 5]", "[1:5]", nullptr},
        {"[7 7 7 7 7 7]", "[7*ones(1,6)]", nullptr},
        {"[2 2 2 2]", "[2*ones(1,4)]", nullptr},
        {"[2 2 2]", "[2,2,2]", nullptr},
        {"[1 1 1 1]", "[1,1,1,1]", nullptr},
        {"[0 0 0]", "[0,0,0]", nullptr},
        {"[1 0 0 0 0]", "[1,zeros(1,4)]", nullptr},
        {"[1+1i 0 0 0 0 0]", "[1+1j,0,0,0,0,0]", nullptr},
        {"[0.5 1.5 2.5 7]", "[0.5:2.5,7]", nullptr},
        {"[-0 -0 -0 -0 -0 -0]", "[-0*ones(1,6)]", nullptr},
        {"int8([0 0 0 0 0])", "int8([zeros(1,5)])", nullptr},
        {"int16(5)", "5int16", nullptr},
        {"int64([7 7 7 7 7])", "[7int64*ones(1,5,'int64')]", nullptr},
        {"uint64([0 0 0 0 0 1 1 1 1 1])", "[zeros(1,5,'uint64'),ones(1,5,'uint64')]", nullptr},
        {"uint8([1 1 1 1 1 3])", "uint8([ones(1,5),3])", nullptr},
        {"true(1,5)", "[true(1,5)]", nullptr},
        {"[true false false]", "[true,false(1,2)]", nullptr},
        {"logical(zeros(0,0))", "logical([])", nullptr},
        {"single(3.5)", "3.5single", nullptr},
        {"single([1 2])", "single([1,2])", nullptr},
        {"[1 2; 3 4]", "[1,2\n3,4]", "[1,2; 3,4]"},
        {"['it' char(39) 's']", "'it\\'s'", nullptr},
        {"['a' char(9) 'b' char(1) char(127) char(92) char(233)]", "'a\\tb\\x01\\x7f\\\\\xe9'",
         nullptr},
        {"''", "''", nullptr},
        {"['ab'; 'cd']", "['ab'\n'cd']", "['ab'\n'cd']"},
        {"struct('a', 1, 'b', 'x')", "struct('a',1, ...\n'b','x')", "struct('a',1, 'b','x')"},
        {"num2cell([1 2])", "reshape({1, ...\n2},[1,2])", "reshape({1, 2},[1,2])"},
        {"{1, 'a'}", "{1, ...\n'a'}", "{1, 'a'}"},
        {"class(struct('a', 1), 'A')", "class(struct('a',1), 'A')", nullptr},
        {"@sin", "@sin", nullptr},
        {"inline('x^2')", "inline('function y=f(x);y=x^2;')", nullptr},
        {"inline('p*x', struct('p', 3))", "inline('function y=f(p,x);y=p*x;',3)", nullptr},
        {"reshape(1:12, [2 3 2])", "reshape([1:12],[2,3,2])", nullptr},
        {"[struct('a', 1) struct('a', 2)]", "cell2struct(reshape({1, ...\n2},[1,1,2]),{'a'})",
         "cell2struct(reshape({1, 2},[1,1,2]),{'a'})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(source_of(c.expression, false), c.text);
        EXPECT_EQ(source_of(c.expression, true), c.one_line ? c.one_line : c.text);
    }
}

TEST_F(ValueToSourceTest, NumbersAreTheShortestTextThatReadsBack) {
    const char* const cases[][2] = {
        {"0.1", "0.1"},
        {"0.1 + 0.2", "0.30000000000000004"},
        {"1/3", "0.3333333333333333"},
        {"1e-5", "1e-5"},
        {"1e20", "1e20"},
        {"123456789", "123456789"},
        {"5e-324", "5e-324"},
        {"realmax", "1.7976931348623157e308"},
        {"-0", "-0"},
        {"Inf", "inf"},
        {"-Inf", "-inf"},
        {"NaN", "nan"},
        {"single(0.1)", "0.1single"},
        {"single(1/3)", "0.33333334single"},
        {"complex(1, Inf)", "complex(1,inf)"},
        {"complex(NaN, 2)", "complex(nan,2)"},
        {"1 - 2i", "1-2j"},
        {"int8(-128)", "int8(-128)"},
        {"int64(-9223372036854775808)", "int64(-9223372036854775808)"},
        {"uint64(18446744073709551615)", "18446744073709551615uint64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(source_of(c[0], true), c[1]);
    }
}

// Rounding reaches both parts of a complex number and the doubles inside matrices and cells, while
// singles and integers keep their full text. Zeros left at the end are dropped, so 0.96 at one
// digit becomes 1, and 0.1 + 0.2 at 14 digits becomes 0.3.
TEST_F(ValueToSourceTest, FewerDigitsRoundDoublesOnly) {
    struct Case {
        int digits;
        const char* expression;
        const char* text;
    };
    const Case cases[] = {
        {4, "pi", "3.142"},
        {4, "-2/3", "-0.6667"},
        {3, "0.5", "0.5"},
        {1, "0.96", "1"},
        {3, "123456", "1.23e5"},
        {3, "1.5e-7", "1.5e-7"},
        {14, "0.1 + 0.2", "0.3"},
        {3, "[pi 1; 2 1e20]", "[3.14,1; 2,1e20]"},
        {3, "[1 2 3 4]", "[1:4]"},
        {3, "pi + 2i/3", "3.14+0.667j"},
        {3, "{pi, 'pi'}", "{3.14, 'pi'}"},
        {3, "single(pi)", "3.1415927single"},
        {3, "int16(1234)", "1234int16"},
        {3, "NaN", "nan"},
        // The default and the counts beyond a double's digits keep the shortest text.
        {15, "pi", "3.141592653589793"},
        {17, "0.1", "0.1"},
        {0, "pi", "3.141592653589793"},
        {-2, "pi", "3.141592653589793"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        digits = c.digits;
        EXPECT_EQ(source_of(c.expression, true), c.text);
    }
}

TEST_F(ValueToSourceTest, TextReadsBackAsTheSameValue) {
    // These are values for which a compact form could lose something: the limits of the integer
    // types, 2^60 in the 64-bit types, rows such as [0.1 1.1 2.1 3.1] whose steps of about 1 carry
    // rounding errors, nested cells and struct arrays.
    std::vector<std::string> values = {
        "0.1",
        "pi",
        "[0.1 0.2 0.3 0.4 0.5]",
        "[0.1 1.1 2.1 3.1]",
        "1e-5 + [0 1 2 3]",
        "single([0.1 1.1 2.1 3.1 4.1])",
        "complex(1, Inf)",
        "[1+2i 0 0 0 0 0 0 3-4i]",
        "[int8(-128) int8(127) int8(-128)]",
        "int8(-128)",
        "int8(127)",
        "uint8(255)",
        "int16(-32768)",
        "int16(32767)",
        "uint16(65535)",
        "int32(-2147483648)",
        "int32(2147483647)",
        "uint32(4294967295)",
        "int64(-9223372036854775808)",
        "int64(9223372036854775807)",
        "uint64(18446744073709551615)",
        "[int64(-9223372036854775808) int64(9223372036854775807)]",
        "[uint64(0) uint64(18446744073709551615)]",
        "zeros(1, 6, 'int64')",
        "ones(1, 6, 'uint64')",
        "2^60 * ones(1, 6, 'int64')",
        "2^60 * ones(1, 6, 'uint64')",
        "reshape(1:12, [2 3 2]) / 7",
        "[struct('a', 1, 'b', 'x') struct('a', 2, 'b', 'y')]",
        "class(struct('a', 1), 'A', class(struct('q', 2), 'P'))",
        "{{{{{{{{{{1}}}}}}}}}}",
        "{1, {'x', [1 2; 3 4]}, struct('s', {})}",
        "true(2, 3)",
        "['ab'; 'cd']",
        "@sin",
        "inline('p*x', struct('p', 3))",
        "@(x) x + w",
    };
    // Finite doubles and singles of random bit patterns.
    std::mt19937_64 random(20261213);
    // Each round uses one 64-bit draw twice: all its bits as a double and the upper 32 as a
    // single. Infinities and NaNs are skipped, and a skipped double takes its single with it. The
    // seed is fixed, so a failing value turns up again in the next run.
    for (int k = 0; k < 40; ++k) {
        uint64_t bits = random();
        double x;
        std::memcpy(&x, &bits, 8);
        if (!std::isfinite(x)) continue;
        char text[64];
        // 17 significant digits are enough to identify a double, so the text stands for exactly
        // the value drawn.
        std::snprintf(text, sizeof text, "%.17g", x);
        values.push_back(text);
        const auto b32 = static_cast<uint32_t>(bits >> 32);
        float f;
        std::memcpy(&f, &b32, 4);
        if (!std::isfinite(f)) continue;
        std::snprintf(text, sizeof text, "single(%.17g)", static_cast<double>(f));
        values.push_back(text);
    }
    // The last entry of the list, @(x) x + w, uses w, which therefore has to exist before the
    // loop.
    ASSERT_EQ(run_text("w = 2;"), 0);
    for (const std::string& v : values) {
        SCOPED_TRACE(v);
        // The layout with line breaks is used, so the continuation dots and newlines have to
        // compile too. v still holds the original when same compares it with y.
        const std::string text = source_of(v, false);
        ASSERT_EQ(run_text("y = " + text + ";"), 0) << text << message();
        ASSERT_EQ(run_text("ok = same(v, y);"), 0) << message();
        EXPECT_EQ(variable("ok"), "logical(1)") << text;
    }
}

TEST_F(ValueToSourceTest, FailuresKeepToTheCapacity) {
    int e = 0;
    ASSERT_EQ(run_text("v = 1;"), 0);
    push_local("v");
    // The text would be the single character 1, yet 49 units are refused: the writer wants room
    // beyond the length of its text. The length stays 0.
    EXPECT_EQ(write_top(true, 49, &e), "");
    EXPECT_EQ(e, err::dataOverflow);
    // After a failure the value is still on the stack, unlike after a success, and has to be
    // dropped here.
    drop_below(ctx, 0, 1);

    // The 999 elements in steps of 0.5 are written one by one, far more than 120 units can take.
    // The part already written is kept, and its length is reported along with the error.
    ASSERT_EQ(run_text("v = 1:0.5:500;"), 0);
    push_local("v");
    const std::string partial = write_top(true, 120, &e);
    EXPECT_EQ(e, err::dataOverflow);
    EXPECT_EQ(partial.substr(0, 9), "[1,1.5,2,");
    unwind_frames(ctx, 0);

    // A raw binary value, a function handle and an inline function without source text.
    for (const int32_t tag :
         {tag_word(BinaryTag::raw_bytes), tag_word(BinaryTag::function_handle)}) {
        void* data = nullptr;
        ASSERT_EQ(push_binary(ctx, tag, 16, &data), 0);
        write_top(true, 4096, &e);
        EXPECT_EQ(e, err::wrongType);
        unwind_frames(ctx, 0);
    }
    ASSERT_EQ(compile_inline_code(ctx, "1", 1, 0, 1), 0);
    write_top(true, 4096, &e);
    EXPECT_EQ(e, err::wrongType);
    unwind_frames(ctx, 0);

    // Nested 30 deep is written, 31 deep is refused.
    std::string deep = "1";
    // The number counts as a level too: 29 pairs of braces around 1 make 30, and the extra pair in
    // the assignment further down makes 31.
    for (int k = 0; k < 29; ++k)
        deep = "{" + deep + "}";
    EXPECT_EQ(source_of(deep, true), deep);
    ASSERT_EQ(run_text("v = {" + deep + "};"), 0);
    push_local("v");
    write_top(true, 4096, &e);
    EXPECT_EQ(e, err::wrongType);
    unwind_frames(ctx, 0);
}

// An append either fits whole or changes nothing in the length: 2 + 3 = 5 is within 8, but 5 + 4 =
// 9 is not, so len stays 5.
TEST_F(ValueToSourceTest, WideningHelpers) {
    uint16_t buf[8] = {};
    int32_t len = 2;
    EXPECT_EQ(append_cstr_wide(buf, &len, "abc", 8), 0);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(buf[2], 'a');
    EXPECT_EQ(append_cstr_wide(buf, &len, "abcd", 8), err::dataOverflow);
    EXPECT_EQ(len, 5);
    // The narrow text lies where the wide text is to go, in bytes 10 to 12 of the buffer. Writing
    // x as a unit over bytes 10 and 11 first would destroy y, so the widening has to keep unread
    // bytes intact, for instance by starting from the end. A limit of 7 is one short of 5 + 3.
    std::memcpy(buf + len, "xyz", 3);
    widen_in_place(buf, &len, 3, 7);  // does not fit: nothing
    EXPECT_EQ(len, 5);
    widen_in_place(buf, &len, 3, 8);
    EXPECT_EQ(len, 8);
    EXPECT_EQ(buf[5], 'x');
    EXPECT_EQ(buf[6], 'y');
    EXPECT_EQ(buf[7], 'z');
}

}  // namespace
}  // namespace mervato
