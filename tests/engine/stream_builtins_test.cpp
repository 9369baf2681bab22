// The stream built-ins: line input with its resumption, the precision table, binary reads and
// writes, descriptor control, redirect, the sandbox rule and fread's answer when its result
// does not fit the free DataStack.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/numeric_constants.h"
#include "support/stream_fixture.h"

namespace mervato {
namespace {

using testing::EngineBlock;
using testing::FakeStream;
using testing::StreamTest;
using Bytes = std::vector<int64_t>;
using Numbers = std::vector<double>;

// Calls the stream built-ins directly on an engine context: a test pushes a descriptor and further
// arguments, checks the returned code, then reads results by depth, where 0 is the top of the
// stack. FakeStream objects stand behind the descriptors: data, position, available and the answer
// fields steer what a call meets, while controls, written and closes record what reached the
// stream. A successful call replaces its arguments with its results, but argument errors leave
// them in place, so the tests drop them before the next case and compare descriptor_top to find
// leaks. The last tests use a fixture of their own, which shrinks the free data space by hand.
constexpr int kFile = 1025;

// The elements of the integer, char or logical array at the depth.
Bytes int_values(EngineContext* ctx, int depth) {
    // The view points into the context's own data, so the elements are copied out before the
    // caller drops the value.
    const ArrayView v = view_array(ctx, depth);
    EXPECT_EQ(v.family, ArrayFamily::integer);
    Bytes out;
    const auto* p = static_cast<const uint8_t*>(v.elements);
    for (int32_t k = 0; k < v.numel; ++k, p += v.element_size) {
        // Stays 0 for element sizes other than 1 and 2, so wider integer classes cannot be
        // compared through this helper.
        int64_t x = 0;
        // The cast to int8_t restores the sign: byte 0xE9 is 233 in an unsigned array and 233 -
        // 256 = -23 in a signed one.
        if (v.element_size == 1) x = v.is_unsigned ? int64_t{p[0]} : int64_t{int8_t(p[0])};
        if (v.element_size == 2) {
            uint16_t u;
            // Copied rather than dereferenced, because a cast pointer would depend on alignment
            // and break the aliasing rules.
            std::memcpy(&u, p, 2);
            x = v.is_unsigned ? int64_t{u} : int64_t{int16_t(u)};
        }
        out.push_back(x);
    }
    return out;
}

// Fixture for the tests of the built-ins: file() puts one fake stream behind kFile, and line()
// wraps a complete fgetl call so that the stack is level again afterwards.
class StreamBuiltinTest : public StreamTest {
  protected:
    // A file on descriptor 1025 with all five rows; reads whole requests.
    FakeStream& file(const std::string& data, uint8_t read_flag = 1) {
        // The reference stays usable after the call, so a test can change data, position or the
        // failure answers between two reads of the same descriptor.
        FakeStream& f = stream("file", kFile);
        f.data = data;
        install(f.rows(1, read_flag));
        return f;
    }
    int call_fgetl(int nargin, int remove) { return fgetl(ctx, nargin, remove); }
    std::string line(int fd, int remove, int maximum = -1) {
        push_number(fd);
        // A negative maximum means that no second argument is pushed; 0 is a real maximum and is
        // passed on, which is why the default is -1.
        if (maximum >= 0) push_number(maximum);
        const int e = fgetl(ctx, maximum >= 0 ? 2 : 1, remove);
        EXPECT_EQ(e, err::ok);
        // On failure the arguments stay on the stack, so a failed line() also upsets a later check
        // of descriptor_top.
        if (e) return "<error>";
        std::string s = text_at(0);
        drop_below(ctx, 0, 1);
        return s;
    }
};

// ---------------------------------------------------------------------------------------------
// Lines.

TEST_F(StreamBuiltinTest, FgetlAndFgetsByteByByte) {
    // The CR ends the first line by itself, so the LF behind it is read as an empty line, and "cd"
    // is ended by the end of the data.
    file("ab\r\ncd", 0);
    const int32_t top = ctx->descriptor_top;
    EXPECT_EQ(line(kFile, 1), "ab");
    EXPECT_EQ(line(kFile, 1), "");  // the LF of CR LF ends a line of its own
    EXPECT_EQ(line(kFile, 1), "cd");
    EXPECT_EQ(line(kFile, 1), "");  // end of file
    EXPECT_EQ(ctx->descriptor_top, top);

    // The descriptor is moved through the stream layer, which may hold bytes read ahead.
    const auto rewind = [&] {
        // A failing ASSERT inside a lambda returns from the lambda alone; the test goes on and the
        // failure is still reported.
        ASSERT_EQ(stream_iocontrol(ctx, kFile, IoControlRequest::seek_begin, 0, nullptr, nullptr),
                  0);
    };
    rewind();
    // With remove 0 the line end is kept, and the CR that ended the line comes back as LF.
    EXPECT_EQ(line(kFile, 0), "ab\n");
    rewind();
    // The maximum counts characters: 1 stops after "a" although the line goes on, and 0 gives an
    // empty string rather than an error.
    EXPECT_EQ(line(kFile, 1, 1), "a");
    EXPECT_EQ(line(kFile, 1, 0), "");
    push_number(kFile);
    // The maximum has to be a scalar; a row of two numbers is refused and both arguments remain to
    // be dropped.
    push_row({1, 2});
    EXPECT_EQ(fgetl(ctx, 2, 1), err::nonScalarArg);
    drop_below(ctx, 0, 2);
    push_text("x");
    EXPECT_EQ(fgetl(ctx, 1, 1), err::wrongType46);
}

TEST_F(StreamBuiltinTest, FgetlResumesAfterBlocking) {
    FakeStream& f = file("abc\n", 0);
    // Two bytes are delivered, then the stream reports that it would block in the middle of the
    // line.
    f.available = 2;
    const int32_t top = ctx->descriptor_top;
    push_number(kFile);
    // A blocked call keeps its state on the stack instead of cleaning up. The caller repeats the
    // call with the same nargin and pushes nothing again; the marker on top tells the built-in
    // that it is resuming.
    ASSERT_EQ(fgetl(ctx, 1, 1), err::blocked);
    // The descriptor, the string begun and a marker with the characters so far.
    int32_t so_far = -1;
    ASSERT_TRUE(get_marker(ctx, 0, &so_far));
    EXPECT_EQ(so_far, 2);
    EXPECT_EQ(ctx->descriptor_top, top + 3 * kDescriptorWords);
    EXPECT_EQ(text_at(1).substr(0, 2), "ab");
    EXPECT_EQ(numbers_at(2), (Numbers{kFile}));

    // Lifts the limit, so the second call can read the remaining "c" and the line end.
    f.available = SIZE_MAX;
    ASSERT_EQ(fgetl(ctx, 1, 1), 0);
    EXPECT_EQ(text_at(0), "abc");
    // The descriptor, the begun string and the marker have all given way to the one result.
    EXPECT_EQ(ctx->descriptor_top, top + kDescriptorWords);

    // With a maximum, resumed the same way.
    drop_below(ctx, 0, 1);
    f.data = "xyz\n";
    f.position = 0;
    f.available = 1;
    push_number(kFile);
    push_number(2);
    ASSERT_EQ(fgetl(ctx, 2, 0), err::blocked);
    f.available = SIZE_MAX;
    ASSERT_EQ(fgetl(ctx, 2, 0), 0);
    // The maximum spans both calls: "x" came before the block and "y" after it, so 1 + 1 reaches 2
    // and "z" stays unread.
    EXPECT_EQ(text_at(0), "xy");

    // Any other error drops the begun string. The seek through the stream layer drops the bytes
    // it read ahead, so that the next line read asks the row.
    drop_below(ctx, 0, 1);
    ASSERT_EQ(stream_iocontrol(ctx, kFile, IoControlRequest::seek_begin, 0, nullptr, nullptr), 0);
    f.read_answer = err::ioErr;
    push_number(kFile);
    EXPECT_EQ(fgetl(ctx, 1, 1), err::ioErr);
    // One value is left, the caller's own descriptor argument; a string left behind here would
    // shift the depth of whatever is read next.
    EXPECT_EQ(ctx->descriptor_top, top + kDescriptorWords);
    EXPECT_EQ(numbers_at(0), (Numbers{kFile}));
}

// Adapts utf8_get_char to the parameter order of ctx->charset_decode. Installed directly, it
// leaves charset_keeps_ascii false, which selects the path that calls the decoder for each byte.
bool decode_utf8(const uint8_t* text, uint16_t* out, int* position, int length) {
    return utf8_get_char(text, length, position, out);
}

// Blocks after the 100 ASCII bytes, then resumes with 600 bytes that decode to 300 characters. Raw
// bytes and finished 16-bit characters share one string buffer, so decoding must not overwrite
// input it has yet to read.
TEST_F(StreamBuiltinTest, ResumedLineDecodedInPlace) {
    std::string data(100, 'a');
    for (int k = 0; k < 300; ++k)
        data += "\xC3\xA9";  // é
    data += "\n";
    FakeStream& f = file(data, 0);
    f.available = 100;
    ctx->charset_decode = decode_utf8;
    // Room for a string of about 800 characters: the bytes of a full read fill its upper part.
    ctx->data_capacity = ctx->data_used + 400;
    push_number(kFile);
    ASSERT_EQ(fgetl(ctx, 1, 1), err::blocked);
    f.available = SIZE_MAX;
    ASSERT_EQ(fgetl(ctx, 1, 1), 0);
    const std::vector<uint16_t> chars = chars_at(0);
    ASSERT_EQ(chars.size(), 400u);
    // Checked in two parts, so that a failure shows whether the characters from before the block
    // or those decoded after it were damaged.
    EXPECT_EQ(std::vector<uint16_t>(chars.begin(), chars.begin() + 100),
              std::vector<uint16_t>(100, 'a'));
    EXPECT_EQ(std::vector<uint16_t>(chars.begin() + 100, chars.end()),
              std::vector<uint16_t>(300, 0xE9));
}

// With the UTF-8 charset, whose decoder keeps ASCII, ASCII is widened sixteen bytes at a time:
// a multibyte character at any place of a block, or a run of them, is decoded where it lies, in
// a room as large as the line and in a large one; as it is with a decoder called for each byte.
TEST_F(StreamBuiltinTest, LineDecodedAroundAsciiBlocks) {
    FakeStream& f = file("", 0);
    const int32_t top = ctx->descriptor_top;
    for (bool keeps_ascii : {true, false}) {
        if (keeps_ascii)
            set_source_charset(ctx, 'u');
        else
            ctx->charset_decode = decode_utf8;
        // Guards the purpose of the loop: without it both rounds could run the same decoding path
        // unnoticed.
        ASSERT_EQ(charset_keeps_ascii(ctx), keeps_ascii);
        // The offsets 0 to 33 cover two blocks of sixteen and their edges. One accent at place 15
        // fills bytes 15 and 16 and so straddles the first edge; three accents fill six bytes and
        // straddle it from place 11 on.
        for (int place = 0; place <= 33; ++place) {
            for (int accents : {1, 3}) {
                std::string line(place, 'a');
                std::vector<uint16_t> expected(place, 'a');
                for (int k = 0; k < accents; ++k) {
                    line += "\xC3\xA9";
                    expected.push_back(0xE9);
                }
                // Forty ASCII bytes after the accents leave at least one whole block of sixteen,
                // wherever the accents end.
                line.append(40, 'b');
                expected.insert(expected.end(), 40, 'b');
                for (bool tight : {false, true}) {
                    SCOPED_TRACE(::testing::Message()
                                 << (keeps_ascii ? "keeps ASCII" : "per byte") << ", place "
                                 << place << ", accents " << accents << (tight ? ", tight" : ""));
                    // The seek drops what the stream layer read ahead of the last case's text.
                    ASSERT_EQ(stream_iocontrol(ctx, kFile, IoControlRequest::seek_begin, 0, nullptr,
                                               nullptr),
                              0);
                    // The second line must not show up in the result even when it is read ahead
                    // together with the first.
                    f.data = line + "\nnext\n";
                    f.position = 0;
                    push_number(kFile);
                    // The size in bytes is larger than the count of characters, so the maximum
                    // limits the room without cutting the line: place 0 with one accent has 42
                    // bytes but 41 characters.
                    if (tight) push_number(static_cast<double>(line.size()));
                    ASSERT_EQ(fgetl(ctx, tight ? 2 : 1, 1), 0);
                    EXPECT_EQ(chars_at(0), expected);
                    drop_below(ctx, 0, 1);
                    EXPECT_EQ(ctx->descriptor_top, top);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Precision table.

TEST_F(StreamBuiltinTest, PrecisionTable) {
    // The entry size is fixed at compile time; adding or widening a field of PrecisionEntry stops
    // the build here.
    static_assert(sizeof(PrecisionEntry) == 20);
    const char* bare[] = {"int8",   "int16",  "int32", "int64", "uint8",  "uint16",
                          "uint32", "uint64", "char",  "uchar", "single", "double"};
    // The table has three runs of twelve names in the same order: plain at k, ";l" at 12 + k and
    // ";b" at 24 + k. A new precision has to be added to all three runs, and the indexes used here
    // move with it.
    for (int k = 0; k < 12; ++k) {
        EXPECT_STREQ(kPrecisionTable[k].name, bare[k]);
        EXPECT_EQ(std::string(kPrecisionTable[12 + k].name), std::string(bare[k]) + ";l");
        EXPECT_EQ(std::string(kPrecisionTable[24 + k].name), std::string(bare[k]) + ";b");
        const int size = kPrecisionTable[k].size;
        // Byte swapping is set for ";b" entries wider than one byte; int8, uint8, char and uchar
        // have nothing to swap.
        EXPECT_EQ(kPrecisionTable[24 + k].swap, size > 1 ? 1 : 0) << bare[k];
        // The sum is 0 only if neither the plain nor the ";l" entry swaps.
        EXPECT_EQ(kPrecisionTable[k].swap + kPrecisionTable[12 + k].swap, 0);
    }
    // An entry with an empty name follows the 36 real ones and ends the table. An empty precision
    // argument must not match it, which the last of the cases below checks.
    EXPECT_STREQ(kPrecisionTable[36].name, "");
    EXPECT_EQ(kPrecisionTable[10].is_float, 1);
    EXPECT_EQ(kPrecisionTable[9].is_char + kPrecisionTable[9].is_unsigned, 2);

    struct Case {
        const char* name;
        bool star_allowed;
        int result;
    };
    // Names are matched with case, so "Int8" is unknown. The twelve characters of "abcdefghijkl"
    // are refused for their length with a different code than an unknown name of ordinary length.
    const Case cases[] = {{"uint16;b", false, 0},
                          {"*int8", true, 0},
                          {"Int8", false, err::unknownOpt},
                          {"int9", false, err::unknownOpt},
                          {"*int8", false, err::unknownOpt},
                          {"abcdefghijkl", false, err::objTooLarge},
                          {"", false, err::unknownOpt}};
    for (const Case& c : cases) {
        push_text(c.name);
        int32_t size = 0;
        uint8_t u = 0, swap = 0, ch = 0, fl = 0, star = 0;
        // Whether a star is accepted depends on the last pointer: with null, "*int8" is an unknown
        // option.
        EXPECT_EQ(get_precision(ctx, &size, &u, &swap, &ch, &fl, c.star_allowed ? &star : nullptr),
                  c.result)
            << c.name;
        drop_below(ctx, 0, 1);
    }
    push_number(1);
    // The type check comes before any output is stored, so null output pointers do no harm with a
    // number as argument.
    EXPECT_EQ(get_precision(ctx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              err::wrongType46);
    // A writer refuses the star.
    push_number(1);
    push_text("*int8");
    EXPECT_EQ(fwrite(ctx, 'b', 2), err::unknownOpt);
}

// ---------------------------------------------------------------------------------------------
// Binary input.

TEST_F(StreamBuiltinTest, FreadShapesAndClasses) {
    // The length is passed explicitly because the data starts with a zero byte, at which a plain C
    // string would end.
    FakeStream& f = file(std::string("\x00\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\x06", 12));
    const int32_t top = ctx->descriptor_top;

    push_number(kFile);
    push_row({2, 3});
    push_text("int16;b");
    // The second parameter chooses the source: 0 reads from a descriptor, 1 from the bytes of a
    // value. The pairs 00 01 to 00 06 swap into 1 to 6, and without a star they come back as
    // doubles.
    ASSERT_EQ(fread(ctx, 0, 3, 1), 0);
    EXPECT_EQ(dims_at(0), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(numbers_at(0), (Numbers{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ctx->descriptor_top, top + kDescriptorWords);
    drop_below(ctx, 0, 1);
    // Request 7 comes before the read.
    ASSERT_FALSE(f.controls.empty());
    EXPECT_EQ(f.controls.front().first, 7);

    f.position = 0;
    push_number(kFile);
    // A scalar size makes a column of that many elements, and without a precision each byte is
    // read as one element.
    push_number(3);
    ASSERT_EQ(fread(ctx, 0, 2, 2), 0);
    EXPECT_EQ(dims_at(0), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(numbers_at(0), (Numbers{0, 1, 0}));
    EXPECT_EQ(numbers_at(1), (Numbers{3}));  // the count beneath
    drop_below(ctx, 0, 2);

    f.position = 0;
    push_number(kFile);
    push_number(kInf);  // everything
    push_text("*int8");
    ASSERT_EQ(fread(ctx, 0, 3, 1), 0);
    // The star keeps the file's class, so the result is an int8 array instead of doubles.
    EXPECT_EQ(int_values(ctx, 0), (Bytes{0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}));
    EXPECT_EQ(dims_at(0), (std::vector<int32_t>{12, 1}));
    drop_below(ctx, 0, 1);

    f.data = "Hi\xE9";
    // NaN and negative sizes mean everything, as infinity does. Characters read with a star come
    // back as a row, here 1 by 3, where the numeric reads give a column.
    for (double size : {kNaN, -1.0}) {
        f.position = 0;
        push_number(kFile);
        push_number(size);
        push_text("*char");
        ASSERT_EQ(fread(ctx, 0, 3, 1), 0);
        EXPECT_EQ(chars_at(0), (std::vector<uint16_t>{'H', 'i', 0xE9}));
        EXPECT_EQ(dims_at(0), (std::vector<int32_t>{1, 3}));
        drop_below(ctx, 0, 1);
    }
    f.position = 0;
    push_number(kFile);
    push_row({1, kNaN});  // a non-finite column count counts as 1
    ASSERT_EQ(fread(ctx, 0, 2, 1), 0);
    EXPECT_EQ(numbers_at(0), (Numbers{'H'}));
    drop_below(ctx, 0, 1);
    // Signed bytes without a star become negative doubles.
    push_number(kFile);
    push_number(2);
    push_text("int8");
    ASSERT_EQ(fread(ctx, 0, 3, 1), 0);
    // The one-element read before this left the position at 1, so the bytes are 'i' and 0xE9, and
    // the latter is 233 - 256 = -23.
    EXPECT_EQ(numbers_at(0), (Numbers{'i', -23}));
    drop_below(ctx, 0, 1);
    push_number(kFile);
    push_text("char");
    push_text("char");
    EXPECT_EQ(fread(ctx, 0, 3, 1), err::wrongType46);  // the size is not a number
}

TEST_F(StreamBuiltinTest, FreadFloatPrecisions) {
    std::string data(24, '\0');
    const double d[2] = {1.5, -2};
    const float f2[2] = {0.25f, 3};
    // Copied in the byte order of the host, which matches precisions without a suffix.
    std::memcpy(data.data(), d, 16);
    std::memcpy(data.data() + 16, f2, 8);
    FakeStream& f = file(data);
    push_number(kFile);
    push_number(2);
    push_text("double");
    ASSERT_EQ(fread(ctx, 0, 3, 1), 0);
    EXPECT_EQ(numbers_at(0), (Numbers{1.5, -2}));
    drop_below(ctx, 0, 1);
    push_number(kFile);
    // The 8 bytes behind the two doubles are left, so "everything" is two singles.
    push_row({});  // everything
    push_text("*single");
    ASSERT_EQ(fread(ctx, 0, 3, 1), 0);
    const ArrayView v = view_array(ctx, 0);
    ASSERT_EQ(v.family, ArrayFamily::single);
    EXPECT_EQ(std::vector<float>(static_cast<const float*>(v.elements),
                                 static_cast<const float*>(v.elements) + v.numel),
              (std::vector<float>{0.25f, 3}));
    drop_below(ctx, 0, 1);
    f.position = 16;
    push_number(kFile);
    push_number(kInf);
    // The same 8 bytes without the star: the values are widened to double, which is exact for 0.25
    // and 3.
    push_text("single");
    ASSERT_EQ(fread(ctx, 0, 3, 1), 0);
    EXPECT_EQ(numbers_at(0), (Numbers{0.25, 3}));
}

TEST_F(StreamBuiltinTest, FreadCountsAndErrors) {
    FakeStream& f = file("abcdef");
    const int32_t top = ctx->descriptor_top;
    push_number(kFile);
    push_number(0);
    ASSERT_EQ(fread(ctx, 0, 2, 2), 0);
    // A size of 0 gives the empty matrix, whose descriptor is all zero, and the stream is not
    // asked for any data.
    EXPECT_EQ(*value_descriptor(ctx, 0), (ValueDescriptor{0, 0, 0}));
    EXPECT_EQ(numbers_at(1), (Numbers{0}));
    drop_below(ctx, 0, 2);
    EXPECT_TRUE(f.read_requests.empty());

    struct Case {
        int nargin, nargout;
        std::vector<double> size;
        int result;
    };
    const Case cases[] = {{2, 1, {1, 2, 3}, err::badSize},
                          {4, 1, {1}, err::tooManyArgin},
                          {2, 3, {1}, err::tooManyArgout}};
    for (const Case& c : cases) {
        push_number(kFile);
        push_row(c.size);
        // Fills the stack up to nargin, so that the call with too many arguments really finds as
        // many values as it is told.
        for (int k = 2; k < c.nargin; ++k)
            push_text("uint8");
        EXPECT_EQ(fread(ctx, 0, c.nargin, c.nargout), c.result);
        drop_below(ctx, 0, c.nargin);
    }
    EXPECT_EQ(ctx->descriptor_top, top);

    // 502 after 2 bytes: success with those 2.
    f.available = 2;
    push_number(kFile);
    // Five are asked for while two arrive before the block. Unlike fgetl, fread does not resume;
    // it returns the short result.
    push_number(5);
    ASSERT_EQ(fread(ctx, 0, 2, 1), 0);
    EXPECT_EQ(numbers_at(0), (Numbers{'a', 'b'}));
    drop_below(ctx, 0, 1);
    // The end of the data after some bytes is success; with none, 305.
    f.available = SIZE_MAX;
    push_number(kFile);
    push_number(10);
    ASSERT_EQ(fread(ctx, 0, 2, 1), 0);
    EXPECT_EQ(numbers_at(0), (Numbers{'c', 'd', 'e', 'f'}));
    drop_below(ctx, 0, 1);
    push_number(kFile);
    EXPECT_EQ(fread(ctx, 0, 1, 1), err::eof);
    // Nothing is dropped before this check: at the end of the data the descriptor argument is
    // already gone, unlike after the argument errors above.
    EXPECT_EQ(ctx->descriptor_top, top);
    // Whole rows only.
    f.position = 0;
    push_number(kFile);
    // Six bytes in four columns make one whole row; 'e' and 'f' do not fill a second one and are
    // left out of the result.
    push_row({kInf, 4});
    ASSERT_EQ(fread(ctx, 0, 2, -1), 0);
    EXPECT_EQ(dims_at(0), (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(numbers_at(0), (Numbers{'a', 'b', 'c', 'd'}));
    drop_below(ctx, 0, 1);
    push_number(1030);
    EXPECT_EQ(fread(ctx, 0, 1, 1), err::badFileID);
    push_number(kFile);
    ASSERT_EQ(push_key_marker(ctx, -8), 0);  // an object-like argument is refused
    // Turns the marker into another value in place. The first of the three descriptor words is the
    // kind and the last is the tag, so these two writes make an object-like value without building
    // one.
    ctx->descriptor_base[ctx->descriptor_top - 3] = kind_bit(ValueKind::binary);
    ctx->descriptor_base[ctx->descriptor_top - 1] = kFirstTypeTag;
    EXPECT_EQ(fread(ctx, 0, 2, 1), err::wrongType46);
}

TEST_F(StreamBuiltinTest, Sread) {
    push_text("ABCDE");
    push_row({2, 2});
    // Four of the five characters fill the 2 by 2 result; the surplus "E" is no error.
    ASSERT_EQ(fread(ctx, 1, 2, 1), 0);
    EXPECT_EQ(dims_at(0), (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(numbers_at(0), (Numbers{65, 66, 67, 68}));
    drop_below(ctx, 0, 1);

    push_text("ABCDE");
    push_number(kInf);
    push_text("uint16");
    ASSERT_EQ(fread(ctx, 1, 3, 2), 0);
    // Bytes 0x41 and 0x42 form 0x4241 with the low byte first. Five bytes hold two whole elements,
    // so the count is 2 and the fifth byte is ignored.
    EXPECT_EQ(numbers_at(0), (Numbers{0x4241, 0x4443}));
    EXPECT_EQ(numbers_at(1), (Numbers{2}));
    drop_below(ctx, 0, 2);

    const int32_t dims[2] = {1, 2};
    void* data = nullptr;
    ASSERT_EQ(push_int_array(ctx, 2, dims, 2, false, &data), 0);
    // Elements of two bytes are refused as a source, while the one-byte array below is accepted.
    EXPECT_EQ(fread(ctx, 1, 1, 1), err::wrongType);
    drop_below(ctx, 0, 1);
    ASSERT_EQ(push_int_array(ctx, 2, dims, 1, true, &data), 0);
    static_cast<uint8_t*>(data)[0] = 200;
    ASSERT_EQ(fread(ctx, 1, 1, 1), 0);
    // The source bytes are read as unsigned: 200 stays 200 and does not become -56.
    EXPECT_EQ(numbers_at(0), (Numbers{200, 0}));
}

// ---------------------------------------------------------------------------------------------
// Binary output.

struct WriteCase {
    std::vector<double> data;
    const char* precision;  // null: none
    Bytes bytes;
};

// Values saturate and round half away from zero: 300 becomes 255 without a precision, 2.5 becomes
// 3, and -2.5 becomes -3, which is byte 253. NaN becomes 0. 258 is 1 * 256 + 2, so its bytes are
// 2, 1, or 1, 2 with ";b".
const WriteCase kWriteCases[] = {
    {{258}, "uint16", {2, 1}},
    {{258}, "uint16;b", {1, 2}},
    {{300}, nullptr, {255}},
    {{2.5}, nullptr, {3}},
    {{-2.5}, "int8", {253}},
    {{kNaN}, nullptr, {0}},
    {{1.5}, "single", {0, 0, 192, 63}},
    {{1.5}, "double;b", {63, 248, 0, 0, 0, 0, 0, 0}},
    {{-1}, "int32", {255, 255, 255, 255}},
    {{72, 105}, "char", {72, 105}},
};

// Runs the body below once for each WriteCase, on the same fixture as the plain tests.
class WriterTest : public StreamBuiltinTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriterTest, BwriteAndSwrite) {
    const WriteCase& c = GetParam();
    // Both variants must give the same bytes: 'b' as an unsigned array, 's' as a string with one
    // character for each byte.
    for (int variant : {'b', 's'}) {
        push_row(c.data);
        if (c.precision) push_text(c.precision);
        ASSERT_EQ(fwrite(ctx, variant, c.precision ? 2 : 1), 0);
        EXPECT_EQ(dims_at(0), (std::vector<int32_t>{1, static_cast<int32_t>(c.bytes.size())}));
        if (variant == 'b') {
            EXPECT_EQ(int_values(ctx, 0), c.bytes);
            EXPECT_TRUE(view_array(ctx, 0).is_unsigned);
        } else {
            const std::vector<uint16_t> chars = chars_at(0);
            EXPECT_EQ(Bytes(chars.begin(), chars.end()), c.bytes);
        }
        drop_below(ctx, 0, 1);
    }
}

// Binds the table to the suite; a row added to kWriteCases becomes a test of its own without
// further changes.
INSTANTIATE_TEST_SUITE_P(Table, WriterTest, ::testing::ValuesIn(kWriteCases));

TEST_F(StreamBuiltinTest, WritersOtherCases) {
    push_row({});
    ASSERT_EQ(fwrite(ctx, 'b', 1), 0);
    // Empty input still gives a typed uint8 array with a header, not the all-zero descriptor of an
    // empty matrix.
    EXPECT_EQ(*value_descriptor(ctx, 0), (ValueDescriptor{kind_bit(ValueKind::binary), 2,
                                                          tag_word(BinaryTag::numeric_array)}));
    EXPECT_EQ(view_array(ctx, 0).header->array_class, ArrayClass::uint8);
    drop_below(ctx, 0, 1);
    push_row({72, 105});
    ASSERT_EQ(fwrite(ctx, 's', 1), 0);
    EXPECT_EQ(text_at(0), "Hi");
    drop_below(ctx, 0, 1);

    FakeStream& f = file("");
    const int32_t top = ctx->descriptor_top;
    push_number(kFile);
    push_row({1, 2, 3});
    push_text("int16");
    ASSERT_EQ(fwrite(ctx, 'f', 3), 0);
    // Compared with an explicit length, as the high bytes are zero. Three int16 elements make six
    // bytes, yet the result below counts elements.
    EXPECT_EQ(f.written, std::string("\x01\x00\x02\x00\x03\x00", 6));
    EXPECT_EQ(numbers_at(0), (Numbers{3}));
    EXPECT_EQ(ctx->descriptor_top, top + kDescriptorWords);
    drop_below(ctx, 0, 1);

    // The write's failure is the result, not the element count.
    push_number(1030);
    push_row({1});
    EXPECT_EQ(fwrite(ctx, 'f', 2), err::badFileID);
    drop_below(ctx, 0, 2);
    f.write_answer = err::ioErr;
    push_number(kFile);
    push_text("a");
    EXPECT_EQ(fwrite(ctx, 'f', 2), err::ioErr);
    drop_below(ctx, 0, 2);
    ASSERT_EQ(push_key_marker(ctx, -8), 0);
    // Rewrites the marker's kind and tag words to pass for an object, which a writer has to
    // refuse.
    ctx->descriptor_base[ctx->descriptor_top - 3] = kind_bit(ValueKind::list);
    ctx->descriptor_base[ctx->descriptor_top - 1] = -8;  // an object of a class
    EXPECT_EQ(fwrite(ctx, 'b', 1), err::wrongType46);
}

// ---------------------------------------------------------------------------------------------
// Control.

TEST_F(StreamBuiltinTest, Fclose) {
    FakeStream& f = file("");
    const int32_t top = ctx->descriptor_top;
    push_number(kFile);
    EXPECT_EQ(fclose(ctx), 0);
    EXPECT_EQ(f.closes, (std::vector<int>{kFile}));
    // fclose leaves no result: its argument is popped and nothing takes its place.
    EXPECT_EQ(ctx->descriptor_top, top);
    push_number(1030);
    EXPECT_EQ(fclose(ctx), err::badFileID);
    drop_below(ctx, 0, 1);
    push_text("all");
    EXPECT_EQ(fclose(ctx), 0);
    // "all" reaches the stream as descriptor -1 rather than as one close for each descriptor.
    EXPECT_EQ(f.closes.back(), -1);
    push_text("ALL");
    EXPECT_EQ(fclose(ctx), err::unknownOpt);
    drop_below(ctx, 0, 1);
    place_value(ctx, kind_bit(ValueKind::list), 0, list_kind_word(ListKind::cell_array));
    EXPECT_EQ(fclose(ctx), err::wrongType46);
}

TEST_F(StreamBuiltinTest, ControlRequests) {
    FakeStream& f = file(std::string(40, 'x'));
    FakeStream& out = stream("out", 1);
    // Descriptor 1 gets just a control row, which is enough for clc without an argument, since
    // that goes to standard output.
    install({out.row(kIoControlHook)});
    const int32_t top = ctx->descriptor_top;

    push_number(kFile);
    ASSERT_EQ(fflush(ctx), 0);
    EXPECT_EQ(f.controls.back().first, 5);
    ASSERT_EQ(clc(ctx, 0), 0);
    EXPECT_EQ(out.controls.back().first, 6);
    push_number(kFile);
    ASSERT_EQ(clc(ctx, 1), 0);
    EXPECT_EQ(f.controls.back().first, 6);

    struct Seek {
        const char* origin;  // null: none
        int request;
        int32_t position;
    };
    // The order matters, because the position carries over: "bof" leaves 10, "cof" adds 10 to
    // reach 20, and "eof" goes to 40 + 10 = 50, beyond the data.
    const Seek seeks[] = {{nullptr, 1, 10}, {"bof", 1, 10}, {"cof", 2, 20}, {"eof", 3, 50}};
    for (const Seek& s : seeks) {
        push_number(kFile);
        push_number(10);
        if (s.origin) push_text(s.origin);
        // With nargout -1 success leaves a no-value on the stack; with nargout 1, further down, it
        // is the number 0.
        ASSERT_EQ(fseek(ctx, s.origin ? 3 : 2, -1), 0);
        EXPECT_EQ(f.controls.back(), (std::pair<int, int32_t>{s.request, 10}));
        EXPECT_EQ(f.position, s.position);
        EXPECT_EQ(value_descriptor(ctx, 0)->kind, kind_bit(ValueKind::no_value));
        drop_below(ctx, 0, 1);
    }
    for (const char* bad : {"", "x"}) {
        push_number(kFile);
        push_number(0);
        push_text(bad);
        EXPECT_EQ(fseek(ctx, 3, 1), err::unknownOpt);
        drop_below(ctx, 0, 3);
    }
    push_number(kFile);
    push_number(0);
    ASSERT_EQ(fseek(ctx, 2, 1), 0);
    EXPECT_EQ(numbers_at(0), (Numbers{0}));
    drop_below(ctx, 0, 1);

    push_number(kFile);
    ASSERT_EQ(ftell(ctx), 0);
    EXPECT_EQ(numbers_at(0), (Numbers{0}));
    drop_below(ctx, 0, 1);
    push_number(kFile);
    ASSERT_EQ(feof(ctx), 0);
    EXPECT_TRUE(is_logical(ctx, 0));
    EXPECT_EQ(int_values(ctx, 0), (Bytes{0}));
    drop_below(ctx, 0, 1);

    // 302: -1 from ftell and fseek; feof fails.
    f.io_error = {0, 1, 4};
    push_number(kFile);
    ASSERT_EQ(ftell(ctx), 0);
    EXPECT_EQ(numbers_at(0), (Numbers{-1}));
    drop_below(ctx, 0, 1);
    push_number(kFile);
    push_number(3);
    ASSERT_EQ(fseek(ctx, 2, 1), 0);
    EXPECT_EQ(numbers_at(0), (Numbers{-1}));
    drop_below(ctx, 0, 1);
    push_number(kFile);
    EXPECT_EQ(feof(ctx), err::ioErr);
    drop_below(ctx, 0, 1);
    // The descriptor argument itself is checked: a fraction and NaN are refused with different
    // codes before any stream is involved.
    push_number(1.5);
    EXPECT_EQ(fflush(ctx), err::nonIntArg);
    drop_below(ctx, 0, 1);
    push_number(kNaN);
    EXPECT_EQ(ftell(ctx), err::outOfRangeArg);
    drop_below(ctx, 0, 1);
    EXPECT_EQ(ctx->descriptor_top, top);
}

TEST_F(StreamBuiltinTest, Fionread) {
    FakeStream& f = file(std::string(40, 'x'));
    f.position = 15;
    push_number(kFile);
    ASSERT_EQ(fionread(ctx, 1, 1, nullptr), 0);
    // 40 bytes of data less the position 15 leaves 25.
    EXPECT_EQ(numbers_at(0), (Numbers{25}));
    EXPECT_EQ(f.controls.back(), (std::pair<int, int32_t>{8, 0}));
    drop_below(ctx, 0, 1);

    // Without request 8: tell, seek to the end, tell, seek back.
    f.not_supported = {8};
    // Cleared because the whole sequence of requests is compared below, and the first call has
    // already recorded one.
    f.controls.clear();
    push_number(kFile);
    ASSERT_EQ(fionread(ctx, 1, 1, nullptr), 0);
    EXPECT_EQ(numbers_at(0), (Numbers{25}));
    // The detour to the end must not be noticed by the caller, so the position is 15 again.
    EXPECT_EQ(f.position, 15);
    const std::vector<std::pair<int, int32_t>> expected = {{8, 0}, {4, 0}, {3, 0}, {4, 0}, {1, 15}};
    EXPECT_EQ(f.controls, expected);
    drop_below(ctx, 0, 1);

    // Request 8 is still unsupported, so the fallback runs and its first step fails; the answer is
    // -1, not an error code.
    f.io_error = {4};
    push_number(kFile);
    ASSERT_EQ(fionread(ctx, 1, 1, nullptr), 0);
    EXPECT_EQ(numbers_at(0), (Numbers{-1}));
}

TEST_F(StreamBuiltinTest, FionreadFromAnExtensionTable) {
    file(std::string(7, 'x'));
    // A row whose name starts with "@" opens a section, and the rows after it belong to that
    // section. The restriction tested at the end depends on this order.
    install({{nullptr, nullptr, 0, "@VRK", 0, 0, 0, 0},
             {as_handler(fionread), nullptr, 0, "fionread", 1, 1, 0, 1}});
    int32_t position = -1;
    const ExtensionEntry* row = find_extension_by_name(ctx, "fionread", nullptr, 0, &position);
    ASSERT_NE(row, nullptr);
    push_number(kFile);
    // The handler is stored in a general form and has to be cast back to its real signature before
    // the call, with the user data taken from the same row.
    ASSERT_EQ(handler_as<BuiltinHandler>(*row)(ctx, 1, 1, entry_user_data(ctx, *row)), 0);
    EXPECT_EQ(numbers_at(0), (Numbers{7}));
    // A restricted frame may not call a row of an "@" section.
    restrict_frame();
    EXPECT_EQ(check_restricted_call(ctx, position), err::secViolation);
}

// ---------------------------------------------------------------------------------------------
// Redirect.

TEST_F(StreamBuiltinTest, Redirect) {
    // Static, because the installed row keeps a pointer to it that must stay valid after this
    // statement.
    static const ErrorMessageEntry kNoErrors[] = {{0, nullptr, nullptr}};
    FakeStream& out = stream("out", 1);
    FakeStream& err = stream("err", 2);
    install({out.row(kWriteHook, 1),
             err.row(kWriteHook, 2),
             {nullptr, const_cast<ErrorMessageEntry*>(kNoErrors), 0, "+errmsgtable", 0, 0, 0, 0}});
    const int32_t top = ctx->descriptor_top;

    push_number(1);
    push_number(2);
    ASSERT_EQ(redirect(ctx, 2, -1), 0);
    EXPECT_EQ(value_descriptor(ctx, 0)->kind, kind_bit(ValueKind::no_value));
    drop_below(ctx, 0, 1);
    EXPECT_EQ(ctx->descriptor_top, top);

    push_number(2);
    push_number(1);
    // Descriptor 1 already goes to 2, so sending 2 to 1 would close a circle. The refusal is a
    // negative code, which is resolved to an identifier and a text below.
    const int code = redirect(ctx, 2, -1);
    EXPECT_LT(code, 0);
    ASSERT_EQ(push_error_identifier(ctx, code), 0);
    EXPECT_EQ(text_at(0), "VRK:redirectLoop");
    // The two arguments of the refused call are still there, with the identifier on top of them:
    // three values.
    drop_below(ctx, 0, 3);
    take_error_message(ctx);
    EXPECT_EQ(message_block_code(ctx, ctx->last_message_block), code);
    EXPECT_STREQ(message_block_text(ctx, ctx->last_message_block),
                 "stdout <-> stderr redirection loop");
    // The refused call has changed nothing: 2 still goes to itself.
    EXPECT_EQ(ctx->stderr_target, 2);

    // The listing goes to descriptor 1, which now reaches the owner of 2.
    ASSERT_EQ(redirect(ctx, 0, -1), 0);
    drop_below(ctx, 0, 1);
    EXPECT_EQ(err.written, "stdout (fd=1) -> fd=2\r\nstderr (fd=2) -> fd=2\r\n");
    EXPECT_TRUE(out.written.empty());

    push_number(2);
    push_number(2);
    push_number(1);
    // A third argument sets the copy flag. With nargout 0 nothing is left on the stack, whereas -1
    // leaves a no-value to be dropped.
    ASSERT_EQ(redirect(ctx, 3, 0), 0);
    err.written.clear();
    push_number(2);
    ASSERT_EQ(redirect(ctx, 1, 0), 0);
    EXPECT_EQ(err.written, "stderr (fd=2) -> fd=2 copy\r\n");
    // Clears the copy flag again, since the queries below expect 0 for descriptor 2.
    ASSERT_EQ(set_redirection(ctx, 2, 2, 0), 0);

    push_number(1);
    ASSERT_EQ(redirect(ctx, 1, 1), 0);
    // A query gives the target and the copy flag: 1 goes to 2, without a copy.
    EXPECT_EQ(numbers_at(0), (Numbers{2, 0}));
    drop_below(ctx, 0, 1);
    ASSERT_EQ(redirect(ctx, 0, 1), 0);
    EXPECT_EQ(dims_at(0), (std::vector<int32_t>{2, 2}));
    // The same pairs in storage order, first for descriptor 1 and then for 2.
    EXPECT_EQ(numbers_at(0), (Numbers{2, 0, 2, 0}));
    drop_below(ctx, 0, 1);
    push_number(1);
    push_number(1);
    push_number(1);
    ASSERT_EQ(redirect(ctx, 3, 1), 0);  // the result shows the change
    EXPECT_EQ(numbers_at(0), (Numbers{1, 1}));
    drop_below(ctx, 0, 1);
    // Only standard output and standard error can be redirected, so 3 is refused as a source.
    push_number(3);
    push_number(1);
    EXPECT_EQ(redirect(ctx, 2, -1), err::badFileID);
    drop_below(ctx, 0, 2);
    EXPECT_EQ(ctx->descriptor_top, top);
}

// ---------------------------------------------------------------------------------------------
// Sandbox.

TEST_F(StreamBuiltinTest, RestrictedFrameReachesOnlyTheStandardDescriptors) {
    // The file is fully installed, so a refusal below comes from the restriction and not from a
    // missing row.
    FakeStream& f = file("1\n");
    FakeStream& in = stream("in", 0);
    in.data = "1\n2\n3\n";
    FakeStream& out = stream("out", 1);
    install({in.row(kReadHook, 0), out.row(kWriteHook, 1), out.row(kIoControlHook)});
    restrict_frame();

    struct Call {
        const char* name;
        int nargin;
        std::function<int()> call;
    };
    const Call calls[] = {
        {"fread", 1, [&] { return fread(ctx, 0, 1, 1); }},
        {"fwrite", 2, [&] { return fwrite(ctx, 'f', 2); }},
        {"fseek", 2, [&] { return fseek(ctx, 2, 1); }},
        {"ftell", 1, [&] { return ftell(ctx); }},
        {"feof", 1, [&] { return feof(ctx); }},
        {"fflush", 1, [&] { return fflush(ctx); }},
        {"fclose", 1, [&] { return fclose(ctx); }},
        {"fgetl", 1, [&] { return fgetl(ctx, 1, 1); }},
        {"fgets", 1, [&] { return fgetl(ctx, 1, 0); }},
        {"fscanf", 2, [&] { return fscanf(ctx, 2, 1); }},
        {"clc", 1, [&] { return clc(ctx, 1); }},
    };
    // Gives each call arguments it would accept, so that the descriptor is the one thing left to
    // object to; fscanf needs a format where the other two-argument calls take a number.
    auto push_args = [&](const Call& c, double fd) {
        push_number(fd);
        if (c.nargin == 2) {
            if (std::string(c.name) == "fscanf")
                push_text("%d");
            else
                push_number(0);
        }
    };
    for (const Call& c : calls) {
        const int32_t top = ctx->descriptor_top;
        const int32_t used = ctx->data_used;
        push_args(c, kFile);
        EXPECT_EQ(c.call(), err::secViolation) << c.name;
        // Restores both stacks by hand, whatever the refused call left on them.
        ctx->descriptor_top = top;
        ctx->data_used = used;
    }
    // The check has to come before any access: the file has seen no control, read or close.
    EXPECT_TRUE(f.controls.empty() && f.read_requests.empty() && f.closes.empty());
    // The same built-ins on 0, 1 and 2 work (a no-value or any result).
    for (const Call& c : calls) {
        const double fd = std::string(c.name) == "fwrite" || std::string(c.name) == "fflush" ||
                                  std::string(c.name) == "clc"
                              ? 1
                              : 0;
        if (std::string(c.name) == "fclose" || std::string(c.name) == "fseek" ||
            std::string(c.name) == "ftell" || std::string(c.name) == "feof")
            continue;  // standard input has no control row here
        push_args(c, fd);
        EXPECT_EQ(c.call(), 0) << c.name;
    }
    // "all" would reach descriptors beyond the standard ones and is therefore refused as a whole.
    push_text("all");
    EXPECT_EQ(fclose(ctx), err::secViolation);
    // redirect is refused even as a plain query without arguments.
    EXPECT_EQ(redirect(ctx, 0, 1), err::secViolation);

    // sscanf, sread, swrite and bwrite work on values only.
    push_text("5");
    push_text("%d");
    EXPECT_EQ(sscanf(ctx, 1), 0);
    push_text("AB");
    EXPECT_EQ(fread(ctx, 1, 1, 1), 0);
    push_number(65);
    EXPECT_EQ(fwrite(ctx, 's', 1), 0);
    push_number(65);
    EXPECT_EQ(fwrite(ctx, 'b', 1), 0);
}

// ---------------------------------------------------------------------------------------------
// fread and the free DataStack.

class FreadRoomTest : public ::testing::Test {
  protected:
    static constexpr size_t kRoom = 64 * 1024;
    static constexpr size_t kSpare = 64 * 1024;

    void SetUp() override {
        ctx = block.create_and_reset();
        ASSERT_NE(ctx, nullptr);
        f.fd = kFile;
        // Each byte equals its offset, so a value in the result shows which position it was read
        // from.
        for (int k = 0; k < 100; ++k)
            f.data.push_back(static_cast<char>(k));
        rows = f.rows();
        // install_extension_table gets a pointer without a count, so an empty row has to end the
        // table. The vector is a member to keep the rows alive after SetUp.
        rows.push_back({});
        ASSERT_EQ(install_extension_table(ctx, rows.data(), false), 0);
    }
    // Pushes just the descriptor; without a size argument fread asks for everything up to the end
    // of the data.
    int read_all() {
        EXPECT_EQ(push_real(ctx, kFile), 0);
        return fread(ctx, 0, 1, 1);
    }

    EngineBlock block{kRoom, kSpare};
    EngineContext* ctx = nullptr;
    FakeStream f;
    std::vector<ExtensionEntry> rows;
};

TEST_F(FreadRoomTest, ResultThatDoesNotFitGivesTheBytesBack) {
    const int32_t used = ctx->data_used;
    // 100 bytes fit as bytes but not as doubles; then not even as bytes.
    for (int32_t free_units : {60, 10}) {
        ctx->data_used = ctx->data_capacity - free_units;
        // Starting at 7 tells a real return to the old position apart from a rewind to 0.
        f.position = 7;
        EXPECT_EQ(read_all(), err::dataOverflow) << free_units;
        EXPECT_EQ(f.position, 7);
    }
    ctx->data_used = ctx->data_capacity - 60;
    // Grows the data space as an engine would after the overflow: pointers become offsets first,
    // then are resolved again for a block larger by kSpare. The bytes given back let the repeated
    // read return all 100.
    make_context_relative(ctx);
    make_context_absolute(ctx, block.size() + kSpare, err::dataOverflow);
    f.position = 0;
    ASSERT_EQ(read_all(), 0);
    double* re = nullptr;
    int32_t r = 0, c = 0;
    ASSERT_EQ(get_matrix(ctx, 0, &r, &c, &re, nullptr), 0);
    EXPECT_EQ(r, 100);
    EXPECT_EQ(re[99], 99);
    (void)used;
}

TEST_F(FreadRoomTest, DescriptorThatCannotTellKeepsWhatWasRead) {
    // The position query fails, so fread cannot learn where to seek back to and has to deliver
    // what it has already taken.
    f.io_error = {4};
    ctx->data_used = ctx->data_capacity - 60;
    f.position = 0;
    ASSERT_EQ(read_all(), 0);
    double* re = nullptr;
    int32_t r = 0, c = 0;
    ASSERT_EQ(get_matrix(ctx, 0, &r, &c, &re, nullptr), 0);
    // Some elements but not all: 240 free bytes hold at most 30 doubles.
    EXPECT_GT(r, 0);
    EXPECT_LT(r, 100);
    // The stream has advanced by exactly the elements returned, so nothing read is lost and a
    // further read can continue from there.
    EXPECT_EQ(f.position, r);
    EXPECT_EQ(re[r - 1], r - 1);
}

}  // namespace
}  // namespace mervato
