// The format built-in (one table of calls and the options they leave), the rat built-in with its
// tolerance forms and argument errors, and the rational text of fmt_rational.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/output_fixture.h"

namespace mervato {
namespace {

using testing::OutputTest;

class FormatTest : public OutputTest {
  protected:
    // The words are pushed in order, so the last one is on top, and their number is the argument
    // count; an empty list calls format without arguments.
    int call_format(const std::vector<std::string>& words) {
        for (const std::string& w : words)
            push_text(w);
        return format(ctx, static_cast<int>(words.size()));
    }
};

TEST_F(FormatTest, CallsSetTheirOptions) {
    // One call and the options expected after it. For a refused call these are the options of the
    // row before, even when its first word was good: 'int' before 'xx' does not bring in 'd'.
    struct Case {
        std::vector<std::string> words;
        int result;
        char letter;
        int precision;
        char unit;
        uint8_t loose;
    };
    // The first row has to move the precision from 4 to 15 and the letter from 'g' to 'e', while
    // the width 24 and the limit -1 must last through the whole table.
    ctx->display = {4, 'g', 'j', 1, 0, 24, -1};
    // Each call starts from the options the previous one left.
    const Case cases[] = {
        {{"long", "e"}, 0, 'e', 15, 'j', 1},
        {{}, 0, 'f', 4, 'j', 1},  // the loose flag stays
        {{"int"}, 0, 'd', 0, 'j', 1},
        {{"int", "x"}, 0, 'x', 0, 'j', 1},
        {{"short", "eng"}, 0, 'n', 4, 'j', 1},
        {{"long", "g"}, 0, 'g', 15, 'j', 1},
        {{"bank"}, 0, 'F', 2, 'j', 1},
        {{"bank", "eng"}, 0, 'e', 2, 'j', 1},
        {{"rat"}, 0, '/', 4, 'j', 1},
        {{"+", "eng"}, 0, '+', 4, 'j', 1},
        {{"i"}, 0, '+', 4, 'i', 1},
        {{"j"}, 0, '+', 4, 'j', 1},
        {{"compact"}, 0, '+', 4, 'j', 0},
        {{"loose"}, 0, '+', 4, 'j', 1},
        {{"int", "xx"}, err::unknownOpt, '+', 4, 'j', 1},
        {{"short", "d"}, err::unknownOpt, '+', 4, 'j', 1},
        {{"compact", "e"}, err::unknownOpt, '+', 4, 'j', 1},
        {{"i", "g"}, err::unknownOpt, '+', 4, 'j', 1},
        {{"nosuch"}, err::unknownOpt, '+', 4, 'j', 1},
        {{"Short"}, err::unknownOpt, '+', 4, 'j', 1},
    };
    for (const Case& c : cases) {
        std::string call;
        for (const std::string& w : c.words)
            call += "'" + w + "' ";
        // Read before the words are pushed, as a successful call has to come back to this mark.
        const int32_t top = ctx->descriptor_top;
        EXPECT_EQ(call_format(c.words), c.result) << call;
        const DisplayOptions& o = ctx->display;
        EXPECT_EQ(o.format, c.letter) << call;
        EXPECT_EQ(o.precision, c.precision) << call;
        EXPECT_EQ(o.second_format, c.unit) << call;
        EXPECT_EQ(o.loose, c.loose) << call;
        EXPECT_EQ(o.width, 24) << call;
        EXPECT_EQ(o.limit, -1) << call;
        if (c.result == 0) {
            EXPECT_EQ(ctx->descriptor_top, top) << call;  // the words are removed
        } else {
            // A refused call leaves its words on the stack; without this drop they would pile up
            // from row to row.
            drop_below(ctx, 0, static_cast<int>(c.words.size()));
        }
    }
}

TEST_F(FormatTest, NonTextArgumentGivesTheStringError) {
    const DisplayOptions before = ctx->display;
    // The good word comes first, yet the number behind it makes the whole call fail and the
    // options stay as they were.
    push_text("short");
    push_number(5);
    EXPECT_EQ(format(ctx, 2), err::wrongType);
    EXPECT_EQ(ctx->display.format, before.format);
    EXPECT_EQ(ctx->display.precision, before.precision);
}

// ---------------------------------------------------------------------------------------------
// rat

class RatTest : public OutputTest {};

TEST_F(RatTest, ApproximationsAndTheirFractions) {
    // `num` and `den` hold one number for each element of x. The sign goes to the numerator, and 0
    // is expected as 0/1.
    struct Case {
        std::vector<double> x;
        std::vector<double> num, den;
    };
    const double pi = std::acos(-1.0);
    // For pi alone 1e-6 x pi is about 3.1e-6: 333/106 misses by 8.3e-5, 355/113 by 2.7e-7, so the
    // latter is taken. In the row the tolerance is about 1.0e-3: 22/7 misses by 1.3e-3 and is
    // still too coarse, while 333/106 fits.
    const Case cases[] = {
        {{0.75}, {3}, {4}},
        {{-0.5}, {-1}, {2}},
        {{pi}, {355}, {113}},
        {{0}, {0}, {1}},
        // One tolerance for the row: 1e-6 x (pi + 1000) coarsens pi to 333/106.
        {{pi, 1000}, {333, 1000}, {106, 1}},
    };
    for (const Case& c : cases) {
        const int32_t top = ctx->descriptor_top;
        push_row(c.x);
        ASSERT_EQ(rat(ctx, 1, 2), 0);
        EXPECT_EQ(numbers_at(0), c.num);
        EXPECT_EQ(numbers_at(1), c.den);
        drop_below(ctx, 0, 2);
        push_row(c.x);
        ASSERT_EQ(rat(ctx, 1, 1), 0);
        std::vector<double> ratio;
        // A single output is the value of the fraction, not x itself. The test divides the same
        // whole numbers as doubles, so an exact comparison holds.
        for (size_t k = 0; k < c.num.size(); ++k)
            ratio.push_back(c.num[k] / c.den[k]);
        EXPECT_EQ(numbers_at(0), ratio);
        drop_below(ctx, 0, 1);
        EXPECT_EQ(ctx->descriptor_top, top);
    }
}

TEST_F(RatTest, TolerancesPositionalNamedAndDefault) {
    const double pi = std::acos(-1.0);
    struct Case {
        const char* name;
        double tol;  // NaN: none given
        bool named;
        double num, den;
    };
    // At 0.01 the 3 is still too coarse, being 0.14 off, and 22/7 is 0.0013 off and ends the
    // search. A negative tolerance gives the same fraction as none.
    const Case cases[] = {
        {"default", NAN, false, 355, 113},
        {"negative means default", -1, false, 355, 113},
        {"positional", 0.01, false, 22, 7},
        {"named", 0.01, true, 22, 7},
    };
    for (const Case& c : cases) {
        push_number(pi);
        int nargin = 1;
        // NaN equals nothing, not even itself, hence isnan. The key marker counts as an argument:
        // nargin is 1 without a tolerance, 2 with a positional one and 3 with a named one.
        if (!std::isnan(c.tol)) {
            if (c.named) {
                ASSERT_EQ(push_key_marker(ctx, ctx->keyword_tol), 0);
                ++nargin;
            }
            push_number(c.tol);
            ++nargin;
        }
        ASSERT_EQ(rat(ctx, nargin, 2), 0) << c.name;
        EXPECT_EQ(numbers_at(0), std::vector<double>{c.num}) << c.name;
        EXPECT_EQ(numbers_at(1), std::vector<double>{c.den}) << c.name;
        drop_below(ctx, 0, 2);
    }
}

TEST_F(RatTest, ZeroToleranceStopsAtAnExactFraction) {
    // No error is below a tolerance of 0, so the search has to end because nothing remains: 2 is
    // exact as a whole number, 0.5 as 1/2.
    push_number(2);
    push_number(0);
    ASSERT_EQ(rat(ctx, 2, 1), 0);
    EXPECT_EQ(numbers_at(0), std::vector<double>{2});
    drop_below(ctx, 0, 1);

    push_number(0.5);
    push_number(0);
    ASSERT_EQ(rat(ctx, 2, 2), 0);
    EXPECT_EQ(numbers_at(0), std::vector<double>{1});
    EXPECT_EQ(numbers_at(1), std::vector<double>{2});
}

TEST_F(RatTest, IntegerArgumentsBecomeDoubles) {
    push_ints(ArrayClass::int8, {1, 2}, {3, -4});
    ASSERT_EQ(rat(ctx, 1, 2), 0);
    EXPECT_EQ(numbers_at(0), (std::vector<double>{3, -4}));
    EXPECT_EQ(numbers_at(1), (std::vector<double>{1, 1}));
}

TEST_F(RatTest, ArgumentErrors) {
    EXPECT_EQ(rat(ctx, 0, 1), err::tooFewArgin);
    push_number(1);
    push_number(2);
    push_number(3);
    EXPECT_EQ(rat(ctx, 3, 1), err::tooManyArgin);
    drop_below(ctx, 0, 3);
    // int8 values are converted, as the test above shows, but single ones are refused.
    push_single({1, 1}, {0.5f});
    EXPECT_EQ(rat(ctx, 1, 1), err::wrongType);
}

// ---------------------------------------------------------------------------------------------
// fmt_rational

TEST_F(OutputTest, RationalTexts) {
    struct Case {
        double re, im;
        // Asks for a blank where a minus would stand, as in " 1/2" against "-1/2". The texts "0"
        // and "1i/4" get none although it is set.
        bool sign_space;
        char unit;
        const char* text;
    };
    const Case cases[] = {
        {0.5, 0.25, false, 'i', "1/2+1i/4"},
        {0.5, -0.25, false, 'j', "1/2-1j/4"},
        {0, 0, true, 'i', "0"},
        {0, 0.25, true, 'i', "1i/4"},
        {0, -0.25, true, 'i', "-1i/4"},
        {-0.5, 0, true, 'i', "-1/2"},
        {0.5, 0, true, 'i', " 1/2"},
        {3, 0, false, 'i', "3"},
        {INFINITY, 0, true, 'i', " inf"},
    };
    for (const Case& c : cases) {
        // The imaginary unit is taken from the display options, not from an argument, and stands
        // between numerator and slash: 0.25 gives 1i/4.
        ctx->display.second_format = c.unit;
        char buf[64];
        int pos = 0;
        fmt_rational(ctx, buf, &pos, c.re, c.im, -1, c.sign_space, sizeof buf);
        // The text is cut at the position that fmt_rational advanced, so the check does not depend
        // on a terminating zero.
        EXPECT_EQ(std::string(buf, pos), c.text) << c.re << " " << c.im;
    }
}

}  // namespace
}  // namespace mervato
