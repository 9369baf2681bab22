// The printf engine: one table of sprintf calls with their exact texts, fprintf with its
// descriptor, line ends and results, the newline sequence of standard output, and the byte
// conversion of 16-bit text with its line ends, encoder and room rules.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/output_fixture.h"

namespace mervato {
namespace {

using testing::OutputTest;
using testing::Recorder;

using Push = std::function<void(OutputTest&)>;

// Each of these helpers returns a deferred push: the value is captured by copy, so a case table
// can be built first and the push done later, on the fixture whose stack the call under test
// reads.
Push num(double x) {
    return [=](OutputTest& t) { t.push_number(x); };
}
Push row(std::vector<double> x) {
    return [=](OutputTest& t) { t.push_row(x); };
}
Push str(std::string s) {
    return [=](OutputTest& t) { t.push_text(s); };
}
Push ints(ArrayClass cls, std::vector<int64_t> values) {
    // The values become a 1 x n array of the class. A uint64 maximum is written as -1, because the
    // values travel as int64_t.
    return [=](OutputTest& t) {
        t.push_ints(cls, {1, static_cast<int32_t>(values.size())}, values);
    };
}
Push cell_of_one() {
    // The number pushed first becomes the single element that make_list wraps; set_cell_dims then
    // makes the result a 1 x 1 cell. The lambda returns nothing, as ASSERT_EQ needs in order to
    // leave it early.
    return [](OutputTest& t) {
        t.push_number(1);
        ASSERT_EQ(make_list(t.ctx, 1, false, nullptr, 0), 0);
        const int32_t dims[2] = {1, 1};
        ASSERT_EQ(set_cell_dims(t.ctx, 2, dims), 0);
    };
}

// Turns one sprintf call into a plain string, errors included, so that a case is a single
// comparison. Whatever the outcome, the operands and the result are dropped again before the next
// case.
class PrintfTest : public OutputTest {
  protected:
    // sprintf of the format and arguments: its text, or "<error N>".
    std::string sprintf_of(const std::string& format, const std::vector<Push>& args) {
        // Taken before the format is pushed: on success the format and all arguments must have
        // been replaced by exactly one value, which the check against top + kDescriptorWords
        // proves.
        const int32_t top = ctx->descriptor_top;
        push_text(format);
        for (const Push& p : args)
            p(*this);
        // The count includes the format, which lies below the arguments.
        const int e = sprintf(ctx, 1 + static_cast<int>(args.size()));
        if (e != 0) {
            // After an error the operands are taken to be still on the stack, so the format and
            // every argument are dropped here.
            drop_below(ctx, 0, static_cast<int>(args.size()) + 1);
            return "<error " + std::to_string(e) + ">";
        }
        EXPECT_EQ(ctx->descriptor_top, top + kDescriptorWords) << format;
        const std::string text = text_at(0);
        drop_below(ctx, 0, 1);
        return text;
    }
};

TEST_F(PrintfTest, SprintfTexts) {
    // The format is repeated while elements are left, and output stops at the first conversion
    // without one: "%d-%d;" over 1, 2, 3 gives "1-2;" and then "3-". A format without conversions
    // is written once, whatever the arguments. A cell yields no text and starts no further pass,
    // hence "x1" and not "x1x".
    struct Case {
        std::string format;
        std::vector<Push> args;
        std::string text;
    };
    const double pi = std::acos(-1.0);
    // Integer conversions of doubles round halves upward (2.5 to 3, -2.5 to -2) and wrap to 32
    // bits: 1e10 - 2 x 4294967296 = 1410065408. Int64 values keep all their digits:
    // 9007199254740993 is 2^53 + 1, which no double can hold. A star takes its number from the
    // arguments, so 4, 42, 2, 0.5 are width, value, precision, value. Exponents have neither a
    // plus sign nor padding.
    const std::vector<Case> cases = {
        {"abc", {num(1), num(2)}, "abc"},
        {"100%%", {}, "100%"},
        {"%d,", {row({1, 2, 3})}, "1,2,3,"},
        {"%5.2f|", {row({1, 2})}, " 1.00| 2.00|"},
        {"%d and %d", {num(1)}, "1 and "},
        {"%d", {cell_of_one()}, ""},
        {"x%d", {num(1), cell_of_one()}, "x1"},
        {"%d-%d;", {row({1, 2, 3})}, "1-2;3-"},
        {"%f", {num(pi)}, "3.1416"},
        {"%g", {num(pi)}, "3.1416"},
        {"%e", {num(12345.678)}, "1.2346e4"},
        {"%E|%G", {num(12345.678), num(INFINITY)}, "1.2346E4|Inf"},
        {"%k", {num(1e5)}, "1e5"},
        {"%d", {num(2.5)}, "3"},
        {"%d", {num(-2.5)}, "-2"},
        {"%d", {num(1e10)}, "1410065408"},
        {"%i", {num(-1e10)}, "-1410065408"},
        {"%d", {num(NAN)}, "nan"},
        {"%d", {ints(ArrayClass::int64, {9007199254740993})}, "9007199254740993"},
        {"%d", {ints(ArrayClass::uint64, {-1})}, "18446744073709551615"},
        {"%d,", {ints(ArrayClass::int8, {-1, 2})}, "-1,2,"},
        {"%d", {ints(ArrayClass::uint32, {4000000000})}, "-294967296"},  // wraps like a double
        {"%x", {num(255)}, "ff"},
        {"%#x", {num(255)}, "0xff"},
        {"%X", {num(255)}, "FF"},
        {"%x", {num(-1)}, "-1"},
        {"%x", {num(4294967296.0 + 255)}, "ff"},
        {"%x", {ints(ArrayClass::uint64, {-1})}, "ffffffffffffffff"},
        {"%o|%#o", {num(8), num(8)}, "10|010"},
        {"%+d|% d|%-4d|", {num(5), num(5), num(5)}, "+5| 5|5   |"},
        {"%s", {row({72, 105})}, "Hi"},
        {"%c%c", {num(72), num(105)}, "Hi"},
        {"%3c|%-3c|", {num(65), num(66)}, "  A|B  |"},
        {"%.1s|%s", {str("abc"), str("de")}, "a|de"},
        {"%5s", {str("ab")}, "   ab"},
        {"%-5s|", {str("ab")}, "ab   |"},
        {"%s|%s", {str("ab"), row({})}, "ab|"},
        {"%05.1f", {num(2)}, "002.0"},
        {"%05d", {num(2)}, "    2"},
        {"%.3d", {num(2)}, "002"},
        {"%*d|%.*f", {row({4, 42, 2, 0.5})}, "  42|0.50"},
        {"%q", {}, "%q"},
        {"%5q", {}, "%q"},
        {"%f", {num(INFINITY)}, "inf"},
        {"%F", {num(INFINITY)}, "Inf"},
        {"a%", {}, "a%"},
        {"a%-", {}, "a-"},
        {"a%5", {}, "a5"},
        {"a%.", {}, "a."},
        {"%d\n", {num(1)}, "1\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sprintf_of(c.format, c.args), c.text) << c.format;
}

// An empty text is a valid format and gives an empty text; a number in its place is refused even
// when it is the only operand.
TEST_F(PrintfTest, FormatMustBeText) {
    EXPECT_EQ(sprintf_of("", {}), "");
    push_number(5);
    EXPECT_EQ(sprintf(ctx, 1), err::badArg);
    drop_below(ctx, 0, 1);
    EXPECT_EQ(sprintf(ctx, 0), err::tooFewArgin);
}

TEST_F(PrintfTest, TextBeyondTheFreeRoomOverflows) {
    // A width as large as the whole room cannot be padded out.
    push_text("%s%100000s");
    // The first conversion writes "a" without trouble, so the overflow arises in the middle of the
    // output, when "b" is to be padded.
    push_text("a");
    push_text("b");
    EXPECT_EQ(sprintf(ctx, 3), err::dataOverflow);
}

TEST_F(PrintfTest, FprintfWritesWithTheLineEndOfItsRow) {
    Recorder& file = recorder("file", 5);
    // The second argument of row is the flag that selects the line end: with 2 a line feed leaves
    // as CR LF, with 1 it stays as it is.
    install({out->row(kWriteHook, 2), file.row(kWriteHook, 1)});

    push_text("a\n");
    EXPECT_EQ(fprintf(ctx, 1, 0), 0);
    EXPECT_EQ(out->written, "a\r\n");
    EXPECT_EQ(sprintf_of("a\n", {}), "a\n");  // sprintf keeps the line feed

    const int32_t top = ctx->descriptor_top;
    // A number in front of the format is the descriptor; 5 is the one given to the file recorder,
    // so the text must land there.
    push_number(5);
    push_text("%d");
    push_number(1);
    EXPECT_EQ(fprintf(ctx, 3, 0), 0);
    EXPECT_EQ(file.written, "1");
    EXPECT_EQ(ctx->descriptor_top, top);

    // The last argument of fprintf decides what is left on the stack: 0 leaves nothing, 1 leaves
    // the number of bytes written (3 for "abc"), and -1 leaves a no_value entry.
    push_text("abc");
    EXPECT_EQ(fprintf(ctx, 1, 1), 0);
    EXPECT_EQ(numbers_at(0), std::vector<double>{3});
    drop_below(ctx, 0, 1);
    push_text("abc");
    EXPECT_EQ(fprintf(ctx, 1, -1), 0);
    EXPECT_EQ(value_descriptor(ctx, 0)->kind, kind_bit(ValueKind::no_value));
    drop_below(ctx, 0, 1);
    EXPECT_EQ(ctx->descriptor_top, top);
}

TEST_F(PrintfTest, FprintfErrors) {
    install_outputs();
    struct Case {
        const char* name;
        std::vector<Push> args;
        int result;
    };
    // The class and shape of the descriptor are judged before its value: an int8 5 is refused as a
    // non-scalar although 5 is a whole number, while NaN and 3e9 (above 2147483647) are double
    // scalars and fail only as file identifiers.
    const std::vector<Case> cases = {
        {"no argument", {}, err::tooFewArgin},
        {"int8 descriptor", {ints(ArrayClass::int8, {5}), str("x")}, err::nonScalarArg},
        {"row descriptor", {row({1, 2}), str("x")}, err::nonScalarArg},
        {"format not text", {num(1), num(5)}, err::badArg},
        {"only a descriptor", {num(1)}, err::tooFewArgin},
        {"NaN descriptor", {num(NAN), str("x")}, err::badFileID},
        {"descriptor beyond int32", {num(3e9), str("x")}, err::badFileID},
        {"descriptor no row claims", {num(9), str("x")}, err::badFileID},
    };
    for (const Case& c : cases) {
        const int32_t top = ctx->descriptor_top;
        for (const Push& p : c.args)
            p(*this);
        EXPECT_EQ(fprintf(ctx, static_cast<int>(c.args.size()), 0), c.result) << c.name;
        // Drops whatever the failed call left, computed from the stack top, so the loop need not
        // know whether an error consumes its operands.
        drop_below(ctx, 0, (ctx->descriptor_top - top) / kDescriptorWords);
    }
    EXPECT_EQ(out->written, "");
}

TEST_F(PrintfTest, NewlineSequenceOfStandardOutput) {
    // Room for the longest sequence, CR LF, and its NUL.
    char seq[3];
    query_newline_sequence(ctx, seq);
    EXPECT_STREQ(seq, "\n");  // no row at all

    struct Case {
        uint8_t flag;
        int answer;
        const char* seq;
    };
    // Flag 1 means LF, 2 means CR LF, and the other values tried mean CR. In the last case the
    // front row fails, and the answer is the default LF, not the CR of the row installed before
    // it.
    const Case cases[] = {
        {1, 0, "\n"}, {2, 0, "\r\n"}, {0, 0, "\r"}, {7, 0, "\r"}, {2, err::ioErr, "\n"},
    };
    // The tables stay installed from one pass to the next, so their recorders must live until the
    // test ends.
    std::vector<std::unique_ptr<Recorder>> keep;
    for (const Case& c : cases) {
        auto s = std::make_unique<Recorder>();
        s->fd = 1;
        s->write_answer = c.answer;
        // Each table goes in front, so its row is asked first.
        std::vector<ExtensionEntry> rows{s->row(kWriteHook, c.flag), {}};
        // The empty second entry marks the end, since installation receives only a pointer. Each
        // table has its own heap object, so growth of the list does not move entries already
        // installed.
        tables.push_back(std::make_unique<std::vector<ExtensionEntry>>(std::move(rows)));
        ASSERT_EQ(install_extension_table(ctx, tables.back()->data(), true), 0);
        keep.push_back(std::move(s));
        query_newline_sequence(ctx, seq);
        EXPECT_STREQ(seq, c.seq) << int(c.flag) << " " << c.answer;
    }
}

// ---------------------------------------------------------------------------------------------
// wide_text_to_bytes

std::vector<uint16_t> wide(const std::string& s) {
    // Widens byte by byte, which is enough for the ASCII texts used here.
    return std::vector<uint16_t>(s.begin(), s.end());
}

// A UTF-8 encoder of code units, refusing what does not fit.
bool utf8_encode(uint16_t unit, uint8_t* buffer, int* position, int capacity) {
    const int n = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    // Checked before the first byte is written, so a refused unit leaves both the buffer and the
    // position unchanged.
    if (*position + n > capacity) return false;
    if (n == 1) {
        buffer[(*position)++] = static_cast<uint8_t>(unit);
    } else if (n == 2) {
        buffer[(*position)++] = static_cast<uint8_t>(0xC0 | (unit >> 6));
        buffer[(*position)++] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
    } else {
        // For example, 0x20AC gives E2 82 AC: the top 4 bits, the middle 6 and the low 6.
        buffer[(*position)++] = static_cast<uint8_t>(0xE0 | (unit >> 12));
        buffer[(*position)++] = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
        buffer[(*position)++] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
    }
    return true;
}

TEST_F(OutputTest, WideTextLineEnds) {
    // Indexed by the mode: 0 writes CR, 1 LF and 2 CR LF. The length returned does not count the
    // closing NUL.
    const char* expected[] = {"a\rb", "a\nb", "a\r\nb"};
    for (int mode = 0; mode < 3; ++mode) {
        const std::vector<uint16_t> src = wide("a\nb");
        char dst[16];
        int n = -1;
        EXPECT_TRUE(wide_text_to_bytes(ctx, mode, src.data(), 3, dst, sizeof dst, &n));
        EXPECT_EQ(std::string(dst, n), expected[mode]);
        EXPECT_EQ(dst[n], 0);
    }
}

TEST_F(OutputTest, WideTextInPlace) {
    for (bool encoder : {false, true}) {
        ctx->charset_encode = encoder ? &utf8_encode : nullptr;
        uint16_t buffer[16] = {};
        // The first unit occupies 2 bytes but encodes to 3, so a plain forward conversion would
        // overwrite 'x' before reading it. Without an encoder only the low byte remains, 0xAC.
        const uint16_t text[] = {0x20AC, 'x', '\n', 'y'};
        std::memcpy(buffer, text, sizeof text);
        int n = -1;
        auto* bytes = reinterpret_cast<char*>(buffer);
        EXPECT_TRUE(wide_text_to_bytes(ctx, 2, buffer, 4, bytes, sizeof buffer, &n));
        const std::string want = encoder ? "\xE2\x82\xAC"
                                           "x\r\ny"
                                         : "\xAC"
                                           "x\r\ny";
        EXPECT_EQ(std::string(bytes, n), want) << encoder;
        EXPECT_EQ(bytes[n], 0);
    }
}

TEST_F(OutputTest, WideTextRoom) {
    struct Case {
        bool encoder;
        std::string text;
        int dst_size;
        bool complete;
        std::string bytes;
    };
    // With an encoder, each character needs 5 bytes left before it is written: for "abc" in 7
    // bytes, 7, 6 and 5 are left, so all three fit. A text cut short returns false but is still
    // terminated.
    const Case cases[] = {
        {false, "abc", 4, true, "abc"},
        {false, "abc", 3, false, "ab"},  // at most dst_size - 1 characters
        {false, "a\n", 3, false, "a"},   // CR LF and the NUL need 3 bytes
        {false, "", 1, true, ""},
        {true, "ab", 6, true, "ab"},
        {true, "abc", 6, false, "ab"},  // 4 bytes left: fewer than 5
        {true, "abc", 7, true, "abc"},
    };
    for (const Case& c : cases) {
        ctx->charset_encode = c.encoder ? &utf8_encode : nullptr;
        const std::vector<uint16_t> src = wide(c.text);
        // The filler is not zero, so the NUL check below proves that the terminator was really
        // written.
        std::vector<char> dst(static_cast<size_t>(c.dst_size), '#');
        int n = -1;
        EXPECT_EQ(wide_text_to_bytes(ctx, 2, src.data(), static_cast<int>(src.size()), dst.data(),
                                     c.dst_size, &n),
                  c.complete)
            << c.text << " " << c.dst_size;
        EXPECT_EQ(std::string(dst.data(), n), c.bytes) << c.text << " " << c.dst_size;
        EXPECT_EQ(dst[n], 0);
    }
}

TEST_F(OutputTest, WideTextInPlaceClipsWhatDoesNotFit) {
    ctx->charset_encode = &utf8_encode;
    // The source fills the whole buffer. Its 8 letters would need only 9 bytes with the NUL, yet
    // the limit counts the worst case per character and not the actual encoded length.
    uint16_t buffer[8];
    for (uint16_t& c : buffer)
        c = 'z';
    int n = -1;
    auto* bytes = reinterpret_cast<char*>(buffer);
    // 16 bytes hold 16 / 2 - 5 = 3 characters with the room an encoding needs.
    EXPECT_FALSE(wide_text_to_bytes(ctx, 1, buffer, 8, bytes, 16, &n));
    EXPECT_EQ(std::string(bytes, n), "zzz");
}

}  // namespace
}  // namespace mervato
