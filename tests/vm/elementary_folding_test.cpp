// The compiler folds elementary functions of literals; the handlers compute the same functions
// at run time. Both must give the same bits: f(<literal>) is folded, x = <literal>; f(x) is run.
#include <gtest/gtest.h>

#include <string>

#include "support/run_text.h"

namespace mervato {
namespace {

class ElementaryFoldingTest : public testing::TextRunTest {};

TEST_F(ElementaryFoldingTest, FoldedAndRunGiveTheSameBits) {
    const char* functions[] = {"abs", "exp", "sin", "cos", "tan", "atan"};
    const char* literals[] = {"0.5", "-2.5", "1e-300", "700.5", "710.5", "1e300"};
    for (const char* f : functions) {
        for (const char* literal : literals) {
            const std::string text = std::string("folded = ") + f + "(" + literal + "); x = " +
                                     literal + "; run = " + f + "(x);";
            SCOPED_TRACE(text);
            ASSERT_EQ(run_text(text), 0) << message();
            EXPECT_EQ(variable("folded"), variable("run"));
            EXPECT_NE(variable("run"), "<none>");
        }
    }
}

TEST_F(ElementaryFoldingTest, SquareRootOfMinusOneAndSignOfASmallInteger) {
    const struct {
        const char* text;
        const char* value;
    } cases[] = {
        {"folded = sqrt(-1); x = -1; run = sqrt(x);", "0+1i"},
        {"folded = sign(-2); x = -2; run = sign(x);", "-1"},
        {"folded = abs(-3); x = -3; run = abs(x);", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(run_text(c.text), 0) << message();
        EXPECT_EQ(variable("folded"), c.value);
        EXPECT_EQ(variable("run"), c.value);
    }
}

}  // namespace
}  // namespace mervato
