// The MathML writer: one formula of numbers, identifiers, operators and scripts becomes one
// math element; text outside the formula, a second formula and engine errors stop the run.
#include <gtest/gtest.h>

#include <string>

#include "support/tex_session.h"
#include "text/tex.h"
#include "text/text.h"

namespace mervato::testing {
namespace {

// Runs TeX source through a single session per test. Cases in a loop share that session, so they
// also check that one run leaves nothing behind that disturbs the next.
class MathmlWriterTest : public ::testing::Test {
  protected:
    // Returns the engine's result code; the MathML itself is fetched afterwards from the session.
    // The chunk sets how the input is split into reads.
    int convert(const std::string& tex, int chunk = 1024) {
        TexOptions options;
        options.mathml = true;
        options.chunk = chunk;
        return session.run(tex, options);
    }
    TexSession session;
};

TEST_F(MathmlWriterTest, Formulas) {
    // Several rules show in the pairs. A lone item stands directly in math, while two or more get
    // an mrow. Digits and a decimal point join into one mn. Subscript and superscript come out in
    // the same order whichever was typed first. A missing base or an empty script becomes an empty
    // mrow, because msup needs both children in place.
    const struct {
        std::string tex, mathml;
    } cases[] = {
        {"$1$", "<math><mn>1</mn></math>"},
        {"$$3.25$$", "<math><mn>3.25</mn></math>"},
        {" $1$", "<math><mn>1</mn></math>"},
        {"\\MATHML$1\\MATHML$", "<math><mn>1</mn></math>"},
        {"$\\alpha$", "<math><mi>\u03b1</mi></math>"},
        {"$x$", "<math><mi>x</mi></math>"},
        {"$\\Gamma$", "<math><mi>\u0393</mi></math>"},
        {"$+$", "<math><mo>+</mo></math>"},
        {"$=$", "<math><mo>=</mo></math>"},
        {"$\\sum$", "<math><mo>\u2211</mo></math>"},
        {"$1+2$", "<math><mrow><mn>1</mn><mo>+</mo><mn>2</mn></mrow></math>"},
        {"$\\alpha\\beta$", "<math><mrow><mi>\u03b1</mi><mi>\u03b2</mi></mrow></math>"},
        {"$(1)$", "<math><mrow><mo>(</mo><mn>1</mn><mo>)</mo></mrow></math>"},
        {"$x^2$", "<math><msup><mi>x</mi><mn>2</mn></msup></math>"},
        {"$x_{10}$", "<math><msub><mi>x</mi><mn>10</mn></msub></math>"},
        {"$x_1^2$", "<math><msubsup><mi>x</mi><mn>1</mn><mn>2</mn></msubsup></math>"},
        {"$x^2_1$", "<math><msubsup><mi>x</mi><mn>1</mn><mn>2</mn></msubsup></math>"},
        {"$e^{-x}$", "<math><msup><mi>e</mi><mrow><mo>-</mo><mi>x</mi></mrow></msup></math>"},
        {"$x^\\alpha$", "<math><msup><mi>x</mi><mi>\u03b1</mi></msup></math>"},
        {"$^2$", "<math><msup><mrow></mrow><mn>2</mn></msup></math>"},
        {"$x^{}$", "<math><msup><mi>x</mi><mrow></mrow></msup></math>"},
        {"$a<b\\char38$",
         "<math><mrow><mi>a</mi><mo>&lt;</mo><mi>b</mi><mi>&amp;</mi></mrow></math>"},
        {"$a>b$", "<math><mrow><mi>a</mi><mo>&gt;</mo><mi>b</mi></mrow></math>"},
        {"$ $", "<math></math>"},
        {"$\\backslash\\||$", "<math><mrow><mi>\\</mi><mi>\u2016</mi></mrow></math>"},
        // Scripts of scripts, and a script on a script of the same kind.
        {"$x^{y^2}$", "<math><msup><mi>x</mi><msup><mi>y</mi><mn>2</mn></msup></msup></math>"},
        {"$x^2^3$", "<math><msup><msup><mi>x</mi><mn>2</mn></msup><mn>3</mn></msup></math>"},
        {"$12.5x$", "<math><mrow><mn>12.5</mn><mi>x</mi></mrow></math>"},
        {"$1{+}2$", "<math><mrow><mn>1</mn><mo>+</mo><mn>2</mn></mrow></math>"},
        // Brace groups outside scripts send no event: only the b is scripted.
        {"${a+b}^2$",
         "<math><mrow><mi>a</mi><mo>+</mo><msup><mi>b</mi><mn>2</mn></msup></mrow></math>"},
    };
    for (const auto& c : cases) {
        // Chunks of 1 and 3 cut numbers such as 12.5 and control words such as \alpha across
        // reads. The result must be the same as when the formula arrives whole.
        for (int chunk : {1024, 1, 3}) {
            ASSERT_EQ(convert(c.tex, chunk), 0) << c.tex;
            EXPECT_EQ(session.mathml(), c.mathml) << c.tex << " chunk " << chunk;
        }
    }
}

TEST_F(MathmlWriterTest, Failures) {
    // A space after the formula is an error, although Formulas accepts one before it. An
    // unfinished script is reported as the end of the input.
    const struct {
        std::string tex;
        int result;
    } cases[] = {
        {"a$1$", texApplicationError}, {"$1$a", texApplicationError},
        {"$1$ ", texApplicationError}, {"$1$\\MATHML$2$", texApplicationError},
        {"$\\foo$", texUndefined},     {"#1", texUnexpectedParameter},
        {"$x^", texEndOfFile},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.tex), c.result) << c.tex;
    // Empty input runs without error, even after the failures above, but leaves no formula to
    // fetch. The getters are what report it: the session gives the error's text and the UTF-16
    // getter returns texOtherError.
    EXPECT_EQ(convert(""), 0);
    EXPECT_EQ(session.mathml(), "Other error");
    const TexChar* chars = nullptr;
    int count = 0;
    EXPECT_EQ(get_tex_mathml_utf16(&session.engine, &chars, &count), texOtherError);
}

TEST_F(MathmlWriterTest, Utf16MatchesUtf8) {
    ASSERT_EQ(convert("$\\alpha+1$"), 0);
    const TexChar* chars = nullptr;
    int count = 0;
    ASSERT_EQ(get_tex_mathml_utf16(&session.engine, &chars, &count), 0);
    EXPECT_EQ(utf8_of(chars, count), session.mathml());
    // The count is in 16-bit units: 6 + 6 for the opening tags, three elements of 10 and 7 + 7 for
    // the closing tags make 56. The alpha counts as one unit here but takes two bytes in UTF-8.
    EXPECT_EQ(count, 56);
}

TEST_F(MathmlWriterTest, PiecesAreUnboundedScriptsNestForty) {
    std::string tex = "$";
    for (int k = 0; k < 1000; ++k)
        tex += "a+";
    tex += "$";
    ASSERT_EQ(convert(tex), 0);
    const std::string out = session.mathml();
    EXPECT_EQ(out.substr(0, 18), "<math><mrow><mi>a<");
    // Each letter or plus sign takes ten characters, as in <mi>a</mi>. The two opening tags take
    // 12 and the two closing tags 14, giving 20026 in all.
    EXPECT_EQ(out.size(), 12 + 1000 * (10 + 10) + 14);
    EXPECT_EQ(out.find("<mo><mo>"), std::string::npos);

    std::string deep = "$";
    for (int k = 0; k < 40; ++k)
        deep += "x^{";
    deep += "1" + std::string(40, '}') + "$";
    // Each x^{ opens a script inside the one before. Forty of them are already too many, and the
    // run stops with an error instead of cutting the formula short.
    EXPECT_EQ(convert(deep), texNestingOverflow);
}

TEST_F(MathmlWriterTest, SymbolMacrosAndInitOrder) {
    ASSERT_EQ(convert("$\\alpha$"), 0);
    // The session's engine has been initialised by the run above, so a second initialisation must
    // be refused.
    EXPECT_EQ(init_tex_mathml(&session.engine), texInitError);
    TexOptions options;
    options.mathml = true;
    ASSERT_EQ(session.run("\\show\\alpha\\show\\|", options), 0);
    // The codes are octal: '01661 is U+03B1 and '20026 is U+2016. The bar before the arrow is
    // parameter text, so the macro \| expects a bar after it. That is why Formulas writes \|| to
    // get one double bar.
    EXPECT_EQ(session.messages, "\\alpha = macro: ->\\char '01661\n\\|= macro: |->\\char '20026\n");
}

// Every result parses as XML with MathML entities, with as many end as start events.
TEST_F(MathmlWriterTest, ResultsAreWellFormed) {
    // The first formula yields all three escaped characters, &lt;, &amp; and &gt;, which would
    // break the parse if they were written raw.
    for (const char* tex : {"$a<b\\char38>c$", "$x_1^2+\\sum_{k}^{n}k$", "$\\{\\}\\lbrace$"}) {
        ASSERT_EQ(convert(tex), 0) << tex;
        const std::string out = session.mathml();
        XmlParser parser;
        init_xml_parser(&parser);
        XmlChar buffer[1024];
        set_xml_buffer(&parser, buffer, 1024);
        // The source points into out and holds no copy, so out has to stay alive and unchanged
        // until parse_xml returns.
        XmlTextSource source{out.data(), static_cast<int32_t>(out.size()), 0};
        set_xml_read_callback(&parser, read_utf8_text);
        set_xml_read_data(&parser, &source);
        set_xml_entity_table(&parser, MathmlEntityTable);
        // Start events are counted in the first element and end events in the second. The lambdas
        // capture nothing, so they reach the counts through the user data pointer.
        int balance[2] = {0, 0};
        set_xml_user_data(&parser, balance);
        set_xml_start_element_callback(&parser, [](const XmlChar*, int, const XmlChar*, void* u) {
            ++static_cast<int*>(u)[0];
            return true;
        });
        set_xml_end_element_callback(&parser, [](const XmlChar*, int, void* u) {
            ++static_cast<int*>(u)[1];
            return true;
        });
        EXPECT_EQ(parse_xml(&parser, nullptr), 0) << out;
        EXPECT_EQ(balance[0], balance[1]) << out;
        // Equal counts would also hold for a parse that saw no element, so at least one start is
        // required.
        EXPECT_GT(balance[0], 0) << out;
    }
}

}  // namespace
}  // namespace mervato::testing
