// The compile entry: the image header of each mode, the removal of the name table, the error
// fields before and after a compilation, the line a composed message shows, and the record
// area kept clear of a code buffer that lies in the free DataStack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/splitter_fixture.h"

namespace mervato {
namespace {

using testing::SplitterEngine;

struct Compiled {
    int error = 0;
    std::vector<CodeWord> image;
    std::vector<std::string> names;  // the caller's table
};

struct Compile {
    const char* text;
    int32_t mode = kModeWorkspace;
    int32_t first_line = 1;
    int32_t nargout = 0;
    bool compact_names = false;
    bool stop_at_function = false;
};

Compiled compile(SplitterEngine& engine, const Compile& c, int32_t capacity = 2048) {
    std::vector<CodeWord> code(static_cast<size_t>(capacity), 0x7777);
    std::vector<char> names(16 * kImageNameBytes, '\0');
    int32_t name_count = 0;
    int32_t code_length = -1;
    Compiled out;
    out.error = compile_source(engine.ctx, 0, c.text, static_cast<int32_t>(std::strlen(c.text)),
                               c.stop_at_function, code.data(), capacity, &code_length,
                               names.data(), &name_count, 16, c.mode, c.first_line, c.nargout,
                               nullptr, false, false, false, c.compact_names);
    if (out.error == 0) out.image.assign(code.begin(), code.begin() + code_length);
    out.names = testing::name_strings(names.data(), name_count);
    return out;
}

TEST(CompileSource, ImageHeaderOfEachMode) {
    const struct {
        Compile compile;
        std::vector<CodeWord> image;
    } cases[] = {
        // Each image starts with these words; the instructions follow them.
        // An inline expression starts with its header; no name table follows.
        {{"1 + 1", kModeInlineExpression, 7, 1}, {0x10, 0, 0, 1, 7}},
        {{"1 + 1", kModeInlineExpression, 7, 1, true}, {0x10, 0, 0, 1, 7}},
        // Workspace text has no header at all.
        {{"x = 1; y = x", kModeWorkspace, 40000}, {}},
        {{"function f(~)\n", 3, 12}, {0, 0, 1, 0, 12, -1}},
        {{"function y = f\n", kModeUnnamedFunction, 5, 0, true}, {0x10, 1, 0, 1, 5}},
        {{"define k = 3", 4, 9}, {0x08, 0, 0, 0, 9}},
        {{"\ndefine k = 3", 4, 9, 0, true}, {0x18, 0, 0, 0, 10}},
    };
    for (const auto& c : cases) {
        SplitterEngine engine;
        const Compiled r = compile(engine, c.compile);
        EXPECT_EQ(r.error, 0) << c.compile.text;
        ASSERT_GE(r.image.size(), c.image.size()) << c.compile.text;
        EXPECT_EQ(std::vector<CodeWord>(r.image.begin(), r.image.begin() + c.image.size()), c.image)
            << c.compile.text;
    }
}

TEST(CompileSource, CompactNamesDropsTheNameTable) {
    SplitterEngine engine;
    const char text[] = "function [y, z] = f(x)\n y = x; z = y";
    const Compiled full = compile(engine, {text, 2});
    ASSERT_EQ(full.error, 0);
    constexpr size_t kCodeStart = 5u + 1u + 3u * kImageNameWords;
    ASSERT_GT(full.image.size(), kCodeStart);
    EXPECT_EQ(full.image[0], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&full.image[6])), "y");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&full.image[6 + 2 * kImageNameWords])),
              "x");

    const Compiled compact = compile(engine, {text, 2, 1, 0, true});
    ASSERT_EQ(compact.error, 0);
    // The same instructions follow the header and input words.
    std::vector<CodeWord> expected{0x10, 3, 1, 2, 1, 2};
    expected.insert(expected.end(), full.image.begin() + kCodeStart, full.image.end());
    EXPECT_EQ(compact.image, expected);
}

TEST(CompileSource, WorkspaceLocalsGoToTheCallersTable) {
    SplitterEngine engine;
    const Compiled r = compile(engine, {"x = 1; [a, b] = size(x); global g"});
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.names, (std::vector<std::string>{"x", "a", "b", "g"}));
}

TEST(CompileSource, ErrorFieldsAroundACompilation) {
    SplitterEngine engine;
    EngineContext* ctx = engine.ctx;
    std::memcpy(ctx->error_context_name, "plus", 5);
    ctx->error_function = 4;
    ctx->error_line = 9;
    ASSERT_EQ(compile(engine, {"x = 1"}).error, 0);
    EXPECT_EQ(ctx->error_context_name[0], '\0');
    EXPECT_EQ(ctx->error_function, -1);
    EXPECT_EQ(ctx->error_line, 0);

    // A failure leaves the line of the failing statement.
    std::memcpy(ctx->error_context_name, "plus", 5);
    EXPECT_EQ(compile(engine, {"x = 1\n\n\n\n\n\nif\ny"}).error, err::missingExpr);
    EXPECT_EQ(ctx->error_line, 7);
    EXPECT_EQ(ctx->error_context_name[0], '\0');
}

TEST(CompileSource, HeaderWordsMustFit) {
    SplitterEngine engine;
    EXPECT_EQ(compile(engine, {"function f", 0, 32768}).error, err::compOutOfMemory);
    EXPECT_EQ(compile(engine, {"1", kModeInlineExpression, 32768}).error, err::compOutOfMemory);
    EXPECT_EQ(compile(engine, {"1", kModeInlineExpression, 1, 40000}).error, err::compOutOfMemory);
    EXPECT_EQ(compile(engine, {"function f", 0, 32767}).error, 0);
    EXPECT_EQ(compile(engine, {"1", kModeInlineExpression, 1, 1}, 4).error, err::codeOverflow);
    // A define on a line past the header's range.
    EXPECT_EQ(compile(engine, {"\ndefine k = 1", 0, 32767}).error, err::compOutOfMemory);
    EXPECT_EQ(compile(engine, {"x", -4}).error, err::badArg);
    EXPECT_EQ(compile(engine, {"x = 1", kModeUnnamedFunction}).error, err::expectedFunHeader);
}

// A frame as native code pushes it: no VRK caller.
int32_t push_native_frame(EngineContext* ctx, int32_t function_id, int32_t line) {
    const int32_t f = ctx->descriptor_top;
    CallFrame* frame = frame_at(ctx, f);
    std::memset(frame, 0, sizeof *frame);
    frame->caller_kind = static_cast<int32_t>(CodeKind::none);
    frame->link = -1;
    frame->function_id = function_id;
    frame->line = line;
    ctx->descriptor_top = f + kFrameHeaderWords;
    ctx->innermost_frame = f;
    return f;
}

TEST(CompileSource, ComposedMessagesShowTheStatementLine) {
    SplitterEngine engine;
    EngineContext* ctx = engine.ctx;
    const int32_t f = push_native_frame(ctx, 5, 77);

    EXPECT_EQ(compile(engine, {"x = 1\n\nglobal a 1b"}).error, err::unrecognizedToken);
    EXPECT_EQ(engine.message(), "Unrecognized token '1' (3)");
    EXPECT_EQ(ctx->error_line, 3);
    // On failure the frame keeps the statement's line and the mode.
    EXPECT_EQ(frame_at(ctx, f)->line, 3);
    EXPECT_EQ(frame_at(ctx, f)->function_id, kModeWorkspace);

    frame_at(ctx, f)->line = 77;
    frame_at(ctx, f)->function_id = 5;
    EXPECT_EQ(compile(engine, {"x = 1\ny = 2"}).error, 0);
    EXPECT_EQ(frame_at(ctx, f)->line, 77);
    EXPECT_EQ(frame_at(ctx, f)->function_id, 5);
}

TEST(CompileSource, RecordsKeepClearOfACodeBufferInTheFreeDataStack) {
    const char text[] = "function [a, b] = f(x)\n a = x; b = [a a; a a]; c = a + b";
    for (const bool code_first : {true, false}) {
        SplitterEngine engine(1 << 16);
        EngineContext* ctx = engine.ctx;
        int32_t free_bytes = 0;
        void* low_end = nullptr;
        get_free_space(ctx, &free_bytes, &low_end);
        // The code buffer takes all but 4096 bytes of the free room, at one end or the other.
        const int32_t capacity = (free_bytes - 4096) / 2;
        auto* code = static_cast<CodeWord*>(low_end);
        if (!code_first) code += 2048;
        int32_t code_length = 0;
        ASSERT_EQ(compile_source(ctx, 0, text, sizeof text - 1, false, code, capacity, &code_length,
                                 nullptr, nullptr, 0, kModeUnnamedFunction, 1, 0, nullptr, false,
                                 false, false, false),
                  0);
        EXPECT_GT(code_length, 5 + 1 + 4 * kImageNameWords);
        EXPECT_EQ(testing::name_strings(reinterpret_cast<const char*>(code + 6), 4),
                  (std::vector<std::string>{"a", "b", "x", "c"}));
    }
}

TEST(CompileSource, RecordsKeepClearOfASourceTextInTheFreeDataStack) {
    // A library text read into the free room is compiled from there.
    SplitterEngine engine(1 << 16);
    EngineContext* ctx = engine.ctx;
    int32_t free_bytes = 0;
    void* low_end = nullptr;
    get_free_space(ctx, &free_bytes, &low_end);
    const std::string source = "alpha = 1; beta = alpha; gamma = [alpha beta]";
    char* text = static_cast<char*>(low_end);
    std::memcpy(text, source.data(), source.size());
    std::vector<char> names(8 * kImageNameBytes);
    int32_t count = 0;
    std::vector<CodeWord> code(64);
    int32_t code_length = 0;
    ASSERT_EQ(compile_source(ctx, 0, text, static_cast<int32_t>(source.size()), false, code.data(),
                             64, &code_length, names.data(), &count, 8, kModeWorkspace, 1, 0,
                             nullptr, false, false, false, false),
              0);
    EXPECT_EQ(std::string(text, source.size()), source);
    EXPECT_EQ(testing::name_strings(names.data(), count),
              (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

TEST(CompileSource, MessagesAboutTargetsSurviveTheRecordArea) {
    // A raise composes its message in the upper half of the free room. The code buffer ends
    // around the middle of that room, so that the record naming the target starts just before
    // the message or inside it.
    const std::string name(33, 'n');
    const std::string text = name + " = 1";
    for (int32_t shift = -40; shift <= 16; shift += 8) {
        SplitterEngine engine(1 << 16);
        EngineContext* ctx = engine.ctx;
        int32_t free_bytes = 0;
        void* low_end = nullptr;
        get_free_space(ctx, &free_bytes, &low_end);
        const int32_t middle = (free_bytes - free_bytes / 2) / 8 * 8;
        std::vector<char> names(4 * kImageNameBytes);
        int32_t count = 0;
        int32_t code_length = 0;
        EXPECT_EQ(compile_source(ctx, 0, text.data(), static_cast<int32_t>(text.size()), false,
                                 static_cast<CodeWord*>(low_end), (middle + shift) / 2,
                                 &code_length, names.data(), &count, 4, kModeWorkspace, 1, 0,
                                 nullptr, false, false, false, false),
                  err::nameTooLong);
        EXPECT_EQ(engine.message(), "Name too long '" + name + "'") << shift;
    }
}

TEST(CompileSource, NoRecordRoomIsAnError) {
    SplitterEngine engine(1 << 14);
    EngineContext* ctx = engine.ctx;
    int32_t free_bytes = 0;
    void* low_end = nullptr;
    get_free_space(ctx, &free_bytes, &low_end);
    int32_t code_length = 0;
    EXPECT_EQ(compile_source(ctx, 0, "x", 1, false, static_cast<CodeWord*>(low_end), free_bytes / 2,
                             &code_length, nullptr, nullptr, 0, kModeWorkspace, 1, 0, nullptr,
                             false, false, false, false),
              err::exprTooLarge);
}

}  // namespace
}  // namespace mervato
