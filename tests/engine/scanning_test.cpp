// Formatted scanning: the conversions of sscanf with their counts and consumed characters, the
// argument errors, the room of the free DataStack and fscanf line by line.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/stream_fixture.h"

namespace mervato {
namespace {

using testing::StreamTest;

constexpr int kAny = -1;  // count or consumed not checked

struct ScanCase {
    const char* text;
    const char* format;
    std::vector<double> column;  // expected values when no text is expected
    const char* text_result;     // expected char row, or null
    int count;
    int consumed;
};

const ScanCase kScanCases[] = {
    {"12345", "%2d", {12, 34, 5}, nullptr, 3, 5},
    {"3 4 abc", "%d", {3, 4}, nullptr, 2, 4},
    {"ab", "%c%c", {}, "ab", 2, 2},
    {"ab", "%s", {}, "ab", 1, 2},
    {"a b", "%s", {}, "ab", 2, 3},
    {"a1", "%c%d", {97, 1}, nullptr, 2, 2},
    {"1.5e2", "%f", {150}, nullptr, 1, 5},
    {".5", "%f", {0.5}, nullptr, 1, 2},
    {"1e", "%f", {1}, nullptr, 1, 2},
    {"-2.5e-1", "%g", {-0.25}, nullptr, 1, 7},
    {"2.5", "%2f", {2.5}, nullptr, 1, 3},
    {"0x1F", "%i", {31}, nullptr, 1, 4},
    {"010", "%i", {8}, nullptr, 1, 3},
    {"0b101", "%i", {5}, nullptr, 1, 5},
    {"-0x10", "%i", {-16}, nullptr, 1, 5},
    {"0x1F", "%x", {0}, nullptr, 1, 1},
    {"ff", "%x", {255}, nullptr, 1, 2},
    {"17", "%o", {15}, nullptr, 1, 2},
    {"-17", "%o", {}, nullptr, 0, 0},
    {"1 2", "%*d %d", {2}, nullptr, 2, 3},
    {"%5", "%%%d", {5}, nullptr, 1, 2},
    {"1,2,3", "%d,", {1, 2, 3}, nullptr, 3, 5},
    {"x", "%d", {}, nullptr, 0, 0},
    {"12", "%u", {}, nullptr, 0, 0},
    {"ab", "", {}, nullptr, 0, 0},
    {"a%", "a%", {}, nullptr, 0, 2},  // a "%" in the last position is a literal
    {"7 8", "%d%u %d", {7, 8}, nullptr, 2, 3},
    // A format that can take no text ends after one pass instead of repeating forever.
    {"ab", " ", {}, nullptr, 0, 0},
    {"ab", "%0s", {}, nullptr, 1, 0},
};

class ScanTest : public StreamTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanTest, Sscanf) {
    const ScanCase& c = GetParam();
    const int32_t top = ctx->descriptor_top;
    push_text(c.text);
    push_text(c.format);
    ASSERT_EQ(sscanf(ctx, 3), 0);
    ASSERT_EQ(ctx->descriptor_top, top + 3 * kDescriptorWords);
    if (c.text_result) {
        EXPECT_EQ(text_at(0), c.text_result);
        EXPECT_EQ(dims_at(0),
                  (std::vector<int32_t>{
                      1, static_cast<int32_t>(c.column.size() + strlen(c.text_result))}));
    } else if (c.column.empty()) {
        EXPECT_EQ(*value_descriptor(ctx, 0), (ValueDescriptor{0, 0, 0}));
    } else {
        EXPECT_EQ(numbers_at(0), c.column);
        EXPECT_EQ(value_descriptor(ctx, 0)->extra, 1);  // a column
    }
    if (c.count != kAny) {
        EXPECT_EQ(numbers_at(1), (std::vector<double>{double(c.count)}));
    }
    if (c.consumed != kAny) {
        EXPECT_EQ(numbers_at(2), (std::vector<double>{double(c.consumed)}));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ScanTest, ::testing::ValuesIn(kScanCases));

TEST_F(StreamTest, SscanfResultCounts) {
    // One output: only the values replace the two arguments.
    const int32_t top = ctx->descriptor_top;
    push_text("4 5");
    push_text("%d");
    ASSERT_EQ(sscanf(ctx, 1), 0);
    EXPECT_EQ(ctx->descriptor_top, top + kDescriptorWords);
    EXPECT_EQ(numbers_at(0), (std::vector<double>{4, 5}));
    // Two outputs: the count beneath the values.
    push_text("4 5");
    push_text("%d");
    ASSERT_EQ(sscanf(ctx, 2), 0);
    EXPECT_EQ(numbers_at(1), (std::vector<double>{2}));
    EXPECT_EQ(ctx->descriptor_top, top + 3 * kDescriptorWords);
}

TEST_F(StreamTest, ScanArgumentErrors) {
    push_number(5);
    push_text("%d");
    EXPECT_EQ(sscanf(ctx, 1), err::wrongType46);
    push_number(3);
    EXPECT_EQ(scan_text(ctx, nullptr, 0, 1), err::badArg);  // the format is not text
    push_number(1025);
    push_number(5);
    EXPECT_EQ(fscanf(ctx, 2, 1), err::badArg);
}

TEST_F(StreamTest, ScanThatFillsTheFreeDataStack) {
    std::string numbers;
    for (int k = 0; k < 40; ++k)
        numbers += "1 ";
    push_text(numbers);
    push_text("%d");
    const int32_t top = ctx->descriptor_top;
    const int32_t used = ctx->data_used;
    ctx->data_capacity = ctx->data_used + 20;  // room for fewer values than the text holds
    EXPECT_EQ(sscanf(ctx, 3), err::dataOverflow);
    EXPECT_EQ(ctx->descriptor_top, top);  // nothing pushed is left behind
    EXPECT_EQ(ctx->data_used, used);
}

TEST_F(StreamTest, FscanfLineByLine) {
    auto& in = stream("in", 1025);
    in.data = "1 2\n3\n";
    install({in.row(kReadHook, 0), in.row(kIoControlHook)});
    const std::vector<std::vector<double>> expected = {{1, 2}, {3}, {}};
    for (const auto& values : expected) {
        push_number(1025);
        push_text("%d");
        ASSERT_EQ(fscanf(ctx, 2, 1), 0);
        if (values.empty())
            EXPECT_EQ(*value_descriptor(ctx, 0), (ValueDescriptor{0, 0, 0}));
        else
            EXPECT_EQ(numbers_at(0), values);
        drop_below(ctx, 0, 1);
    }
}

TEST_F(StreamTest, FscanfGivesTheLineBackWhenTheValuesDoNotFit) {
    auto& in = stream("in", 1025);
    in.data = "1 2 3 4 5 6 7 8 9\nnext\n";
    install({in.row(kReadHook, 0), in.row(kIoControlHook)});
    push_number(1025);
    push_text("%d");
    ctx->data_capacity = ctx->data_used + 5;
    EXPECT_EQ(fscanf(ctx, 2, 1), err::dataOverflow);
    EXPECT_EQ(in.position, 0);
}

TEST_F(StreamTest, FscanfWithoutDescriptorReadsStandardInput) {
    auto& in = stream("in", 0);
    in.data = "2.5\n";
    install({in.row(kReadHook, 0)});
    push_text("%f");
    ASSERT_EQ(fscanf(ctx, 1, 1), 0);
    EXPECT_EQ(numbers_at(0), (std::vector<double>{2.5}));
}

}  // namespace
}  // namespace mervato
