// The MathML built-ins called with pushed arguments where a VRK program cannot look: too little
// free room answers 3 with the arguments in place and nothing pushed (latex2mathml's whole TeX
// engine lives in that room), and \show inside latex2mathml writes on descriptor 2.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/support/stream_fixture.h"
#include "engine/support/value_fixture.h"
#include "text/text.h"

namespace mervato {
namespace {

using testing::StreamTest;

class MathmlBuiltinTest : public StreamTest {
  protected:
    // The TeX engine takes some 70 KiB of the free room: a larger block than the streams'.
    void SetUp() override {
        block = testing::EngineBlock(1024 * 1024);
        ctx = block.create_and_reset();
        ASSERT_NE(ctx, nullptr);
    }
    void push_zeros(int32_t rows, int32_t cols) {
        ASSERT_EQ(mervato::push_zeros(ctx, rows, cols, false), 0);
    }
    void push_range(int32_t n) {
        double* re = nullptr;
        ASSERT_EQ(push_matrix(ctx, 1, n, &re, nullptr), 0);
        for (int32_t k = 0; k < n; ++k)
            re[k] = k + 1;
    }

    // Calls the handler on the one argument on top: 3 leaves the stack as it was.
    int call_leaving(BuiltinHandler handler, int32_t free_units) {
        const int32_t capacity = ctx->data_capacity;
        ctx->data_capacity = ctx->data_used + free_units;
        const int32_t words = stack_words();
        const int32_t used = ctx->data_used;
        const int e = handler(ctx, 1, 1, nullptr);
        if (e != 0) {
            EXPECT_EQ(stack_words(), words);
            EXPECT_EQ(ctx->data_used, used);
        }
        ctx->data_capacity = capacity;
        return e;
    }
};

TEST_F(MathmlBuiltinTest, TooLittleRoomAnswersThreeAndKeepsTheArguments) {
    const struct {
        const char* what;
        BuiltinHandler handler;
        std::function<void()> push;
        int32_t small, large;  // free units: too few, enough
    } cases[] = {
        {"latex2mathml", latex2mathml_builtin, [&] { push_text("$x^2+\\alpha$"); }, 4096, 16384},
        {"mathml(zeros(30))", mathml_builtin, [&] { push_zeros(30, 30); }, 256, 32768},
        {"mathmlpoly(1:300)", mathmlpoly_builtin, [&] { push_range(300); }, 256, 8192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.push();
        EXPECT_EQ(call_leaving(c.handler, c.small), err::dataOverflow);
        ASSERT_EQ(call_leaving(c.handler, c.large), 0);
        const std::string out = text_at(0);
        EXPECT_TRUE(out.starts_with("<math>")) << out;
        EXPECT_TRUE(out.ends_with("</math>")) << out;
        drop_below(ctx, 0, 1);
    }
}

TEST_F(MathmlBuiltinTest, ResultOverlappingTheEngineMemoryIsCopiedWhole) {
    std::string tex = "$";
    for (int k = 0; k < 300; ++k)
        tex += "\\alpha+";
    tex += "1$";
    push_text(tex);
    ASSERT_EQ(latex2mathml_builtin(ctx, 1, 1, nullptr), 0);
    const std::vector<uint16_t> chars = chars_at(0);
    ASSERT_EQ(chars.size(), 12 + 300 * 20 + 10 + 14u);
    EXPECT_EQ(chars[12 + 4], 0x3B1);
    EXPECT_EQ(chars[chars.size() - 1], '>');
}

TEST_F(MathmlBuiltinTest, ShowWritesOnDescriptorTwo) {
    testing::FakeStream& err = stream("err", 2);
    install(err.rows());
    push_text("$\\show\\alpha 1$");
    ASSERT_EQ(latex2mathml_builtin(ctx, 1, 1, nullptr), 0);
    EXPECT_EQ(text_at(0), "<math><mn>1</mn></math>");
    EXPECT_EQ(err.written, "\\alpha = macro: ->\\char '01661\n");
}

}  // namespace
}  // namespace mervato
