// The base64, md5 and sha1 handlers called with pushed arguments: the argument forms (strings
// by their low bytes, integer arrays by all their bytes, descriptors), the results, and the
// failures, after which nothing is pushed. Descriptors are served by test stream rows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/support/stream_fixture.h"
#include "engine/support/value_fixture.h"
#include "text/text.h"

namespace mervato {
namespace {

using testing::StreamTest;
using Push = std::function<void(EngineContext*)>;

// The operation code itself travels in the handler's user pointer, so there is no object behind it
// to keep alive.
void* base64_user(intptr_t code) {
    return reinterpret_cast<void*>(code);
}

// The characters are captured by value, so a Push can sit in a table and run long after the vector
// it was built from is gone. The units are 16 bits wide, which lets a case hold a code such as 321
// that does not fit in a byte.
Push text(std::vector<uint16_t> chars) {
    return [chars](EngineContext* ctx) {
        uint16_t* data = nullptr;
        ASSERT_EQ(push_char_row(ctx, static_cast<int>(chars.size()), &data), 0);
        std::copy(chars.begin(), chars.end(), data);
    };
}
// Each char becomes one 16-bit unit. Where char is signed, a byte above 127 would widen to 0xFFxx,
// so such codes go through the vector overload, as char(233) does below.
Push text(const std::string& s) {
    return text(std::vector<uint16_t>(s.begin(), s.end()));
}
// The element size comes from T, but the signedness is passed separately and has to agree with T.
// The bytes are copied in host order: int16 1 is 01 00 on a little-endian machine, hence "AQA=" in
// the table.
template <typename T>
Push ints(std::vector<T> values, bool is_unsigned) {
    return [values, is_unsigned](EngineContext* ctx) {
        const int32_t dims[2] = {1, static_cast<int32_t>(values.size())};
        void* data = nullptr;
        ASSERT_EQ(push_int_array(ctx, 2, dims, sizeof(T), is_unsigned, &data), 0);
        std::memcpy(data, values.data(), sizeof(T) * values.size());
    };
}
// For md5 and sha1 a double argument is a descriptor, so one whole number is the valid form: {1.5}
// fails with 102 and {1, 2} with 104. The base64 handler refuses doubles with 46.
Push real_row(std::vector<double> values) {
    return [values](EngineContext* ctx) {
        double* re = nullptr;
        ASSERT_EQ(push_matrix(ctx, 1, static_cast<int32_t>(values.size()), &re, nullptr), 0);
        std::copy(values.begin(), values.end(), re);
    };
}
const Push kEmptyCell = [](EngineContext* ctx) { ASSERT_EQ(push_cell_array(ctx, 0, nullptr), 0); };

class TextBuiltinTest : public StreamTest {
  protected:
    // Calls the handler on the pushed argument: its answer, and on success the one result,
    // which replaces the argument. A failure leaves the argument and pushes nothing; the
    // argument is removed before the next call.
    int call(BuiltinHandler handler, void* user, const Push& argument, std::string* result) {
        argument(ctx);
        // Measured with the argument already pushed. The count must be the same after the handler
        // in both outcomes: success swaps one value for one result, failure leaves the argument
        // where it was.
        const int32_t with_argument = stack_words();
        const int e = handler(ctx, 1, 1, user);
        EXPECT_EQ(stack_words(), with_argument);
        if (e == 0) {
            *result = text_at(0);
            // A text row, 0 x 0 when empty.
            const auto n = static_cast<int32_t>(result->size());
            EXPECT_EQ(dims_at(0), (std::vector<int32_t>{n > 0 ? 1 : 0, n}));
        }
        // Removes the one value left, result or argument, so the next call starts from the same
        // stack height.
        drop_below(ctx, 0, 1);
        return e;
    }

    // Leaves `units` free DataStack units above the values pushed after it.
    void fill_leaving(int32_t units) {
        // The filler's size is worked out from what is free at this moment, so this has to run
        // before the values meant to use the reserved room, and `units` must not exceed the free
        // space.
        testing::push_raw(ctx, 0x02, free_data_units(ctx) - units, 0);
    }
};

// One row of the table. `result` is compared when `error` is 0, so failing rows leave it empty.
struct Case {
    const char* what;
    BuiltinHandler handler;
    void* user;
    Push argument;
    int error;
    std::string result;
};

TEST_F(TextBuiltinTest, ArgumentsAndResults) {
    const auto enc = base64_user(kBase64Encode);
    const auto dec = base64_user(kBase64Decode);
    // Text gives the low byte of each unit: 321 is 0x141, low byte 0x41, so its md5 equals that of
    // "A", and 233 is the single byte 0xE9, "6Q==". Integers give all their bytes: int16 258 is
    // 0x0102 and is digested as 02 01. The md5 and sha1 rows need no operation code and pass a
    // null user pointer.
    const Case cases[] = {
        {"encode text", base64_builtin, enc, text("foobar"), 0, "Zm9vYmFy"},
        {"encode uint8", base64_builtin, enc, ints<uint8_t>({1, 2, 3}, true), 0, "AQID"},
        {"encode char(233)", base64_builtin, enc, text(std::vector<uint16_t>{233}), 0, "6Q=="},
        {"encode int16(1)", base64_builtin, enc, ints<int16_t>({1}, false), 0, "AQA="},
        {"decode", base64_builtin, dec, text("QUJD"), 0, "ABC"},
        {"decode empty", base64_builtin, dec, text(""), 0, ""},
        {"encode cell", base64_builtin, enc, kEmptyCell, 46, ""},
        {"encode double", base64_builtin, enc, real_row({65}), 46, ""},
        {"md5 text", md5_builtin, nullptr, text("abc"), 0, "900150983cd24fb0d6963f7d28e17f72"},
        {"sha1 text", sha1_builtin, nullptr, text("abc"), 0,
         "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"md5 char(321)", md5_builtin, nullptr, text(std::vector<uint16_t>{321}), 0,
         "7fc56270e7a70fa81a5935b72eacbe29"},
        {"md5 'A'", md5_builtin, nullptr, text("A"), 0, "7fc56270e7a70fa81a5935b72eacbe29"},
        {"md5 uint8 abc", md5_builtin, nullptr, ints<uint8_t>({97, 98, 99}, true), 0,
         "900150983cd24fb0d6963f7d28e17f72"},
        {"sha1 uint8 abc", sha1_builtin, nullptr, ints<uint8_t>({97, 98, 99}, true), 0,
         "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"md5 uint8(5)", md5_builtin, nullptr, ints<uint8_t>({5}, true), 0,
         "8bb6c17838643f9691cc6a4de6c51709"},
        {"md5 int16(258)", md5_builtin, nullptr, ints<int16_t>({258}, false), 0,
         "050d144172d916d0846f839e0412e929"},
        {"md5 1.5", md5_builtin, nullptr, real_row({1.5}), 102, ""},
        {"md5 [1 2]", md5_builtin, nullptr, real_row({1, 2}), 104, ""},
        {"md5 {}", md5_builtin, nullptr, kEmptyCell, 46, ""},
        {"sha1 {}", sha1_builtin, nullptr, kEmptyCell, 46, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string result;
        EXPECT_EQ(call(c.handler, c.user, c.argument, &result), c.error);
        if (c.error == 0) {
            EXPECT_EQ(result, c.result);
        }
    }
}

TEST_F(TextBuiltinTest, Base64WithoutRoomForTheResultAsksForMemory) {
    // 2000 bytes encode to 2700 characters; the string begun gets 4 x 100 - 24.
    fill_leaving(100 + 502);
    // The text takes 502 units, 2000 characters at four a unit and two more, so 602 - 502 leaves
    // 100. Those hold 376 characters of result, far fewer than 2700.
    push_text(std::string(2000, 'x'));
    // Stops the test if the space taken by the text ever differs, since the failure below would
    // then no longer show what it is meant to.
    ASSERT_EQ(free_data_units(ctx), 100);
    std::string result;
    // The argument is on the stack already, so the Push does nothing and call() takes its measure
    // with the text in place.
    EXPECT_EQ(call(
                  base64_builtin, base64_user(kBase64Encode), [](EngineContext*) {}, &result),
              err::dataOverflow);
}

// A descriptor served one byte per read, recording the requests in order.
struct ByteStream {
    int fd = 7;
    std::string data;
    // Kept from one digest to the next, so a second digest goes on where the first stopped.
    size_t position = 0;
    int later_answer = 0;      // from the second read on, answered with no byte when not 0
    bool empty_reads = false;  // from the second read on, 0 with no byte
    std::vector<std::string> events;

    static int read(EngineContext*, int fd, char* buffer, int maximum, int* count, void* user) {
        auto* s = static_cast<ByteStream*>(user);
        // Requests for another descriptor are refused before they are recorded, so `events` holds
        // this stream's requests alone.
        if (fd != s->fd) return err::badFileID;
        // Records whether room was offered, not how much, so the expected lists do not depend on
        // the handler's buffer size.
        s->events.push_back("read " + std::to_string(maximum > 0));
        *count = 0;
        // The current read is already in the list. After the control request (1) and the first
        // read (2), a size of 3 marks the second read. This relies on `events` being cleared
        // before a digest that uses the later answers.
        const bool later = s->events.size() > 2;
        if (later && s->later_answer != 0) return s->later_answer;
        if (later && s->empty_reads) return err::ok;
        if (s->position >= s->data.size()) return err::eof;
        buffer[0] = s->data[s->position++];
        *count = 1;
        return err::ok;
    }
    static int control(EngineContext*, int fd, IoControlRequest request, int32_t* value,
                       void* user) {
        auto* s = static_cast<ByteStream*>(user);
        if (fd != s->fd) return err::badFileID;
        // The first number is the request and the second its value; the descriptor is not
        // recorded.
        s->events.push_back("control " + std::to_string(static_cast<int>(request)) + " " +
                            std::to_string(*value));
        // The refusal does not stop the digest: the handler goes on to read the stream.
        return err::notSupported;
    }
    // The rows carry the address of this object, so it must stay in place for as long as the
    // handlers can be called.
    std::vector<ExtensionEntry> rows() {
        return {{as_handler(read), this, 0, "+read", 1, 0, 0, 0},
                {as_handler(control), this, 0, "+iocontrol", 0, 0, 0, 0}};
    }
};

int g_breaks_after = 0;
// With 0 the first poll reports the break; with 2 two polls pass and the third reports it. Later
// polls go on reporting it.
int break_after_polls(intptr_t) {
    return --g_breaks_after < 0 ? 1 : 0;
}

class DescriptorDigestTest : public TextBuiltinTest {
  protected:
    void SetUp() override {
        TextBuiltinTest::SetUp();
        install(stream.rows());
    }
    // md5 of the descriptor: the answer, and the digest on success; nothing is left behind.
    int md5_of_fd(double fd, std::string* digest) {
        // Taken before the descriptor is pushed, unlike in call(). A failure here is expected to
        // have popped the descriptor already, so there is nothing to drop; on success the digest
        // has taken its place and is dropped.
        const int32_t before = stack_words();
        push_number(fd);
        const int e = md5_builtin(ctx, 1, 1, nullptr);
        if (e == 0) {
            *digest = text_at(0);
            drop_below(ctx, 0, 1);
        }
        EXPECT_EQ(stack_words(), before);
        return e;
    }
    ByteStream stream;
};

TEST_F(DescriptorDigestTest, ReadsTheRestOfTheFileAfterTheRawReadRequest) {
    stream.data = "abc";
    std::string digest;
    ASSERT_EQ(md5_of_fd(7, &digest), 0);
    EXPECT_EQ(digest, "900150983cd24fb0d6963f7d28e17f72");
    // Three reads bring a byte each and the fourth meets the end of the file.
    EXPECT_EQ(stream.events,
              (std::vector<std::string>{"control 7 0", "read 1", "read 1", "read 1", "read 1"}));
    EXPECT_EQ(stream.position, 3u);
    // At its end the file digests the empty message.
    ASSERT_EQ(md5_of_fd(7, &digest), 0);
    EXPECT_EQ(digest, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(DescriptorDigestTest, FailuresPushNothing) {
    struct Failure {
        const char* what;
        int later_answer;
        bool empty_reads;
        int breaks_after;  // polls before the break is reported; -1: none
        int error;
    };
    // The first read delivers a byte in each row, so the failure comes with a digest already
    // begun. A blocked stream and an empty read both turn into ioErr, while badFileID is passed on
    // unchanged.
    const Failure failures[] = {
        {"read error", err::ioErr, false, -1, err::ioErr},
        {"no data yet", err::blocked, false, -1, err::ioErr},
        {"0 with no byte", 0, true, -1, err::ioErr},
        {"other error", err::badFileID, false, -1, err::badFileID},
        {"break after the first read", 0, false, 0, err::halted},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        stream.data = "abcdef";
        stream.position = 0;
        // The stream tells later reads by the length of this list, so a leftover from the row
        // before would make the first read fail as well.
        stream.events.clear();
        stream.later_answer = f.later_answer;
        stream.empty_reads = f.empty_reads;
        g_breaks_after = f.breaks_after;
        // A null callback in the rows without a break also removes one set by an earlier row.
        set_interrupt_callback(
            ctx,
            f.breaks_after < 0 ? nullptr : reinterpret_cast<GenericCallback>(&break_after_polls),
            0);
        std::string digest;
        EXPECT_EQ(md5_of_fd(7, &digest), f.error);
        // Three events are the control request, the good read and the failing one. The break is
        // noticed before a second read is asked for, which leaves two.
        EXPECT_EQ(stream.events.size(), f.breaks_after < 0 ? 3u : 2u);
    }
}

TEST_F(DescriptorDigestTest, NeedsEightFreeBytesToRead) {
    // Pushed here and not through md5_of_fd(), because the capacity has to shrink between the push
    // and the call.
    push_number(7);
    // The DataStack ends where the descriptor's data end: nothing is free once it is popped.
    ctx->data_capacity = ctx->data_used - 1;
    EXPECT_EQ(md5_builtin(ctx, 1, 1, nullptr), err::stackOverflow);
    // The room is checked after the control request and before the first read.
    EXPECT_EQ(stream.events, (std::vector<std::string>{"control 7 0"}));
}

TEST_F(DescriptorDigestTest, RestrictedFramesReachOnlyTheStandardDescriptors) {
    ByteStream input;
    input.fd = 0;
    input.data = "abc";
    install(input.rows());
    restrict_frame();
    std::string digest;
    // Neither stream serves 1025, yet the answer is secViolation and not badFileID: the
    // restriction is decided before a stream is asked. Descriptor 7 is refused the same way
    // although a stream serves it.
    EXPECT_EQ(md5_of_fd(1025, &digest), err::secViolation);
    EXPECT_EQ(md5_of_fd(7, &digest), err::secViolation);
    // Not even the control request reached the stream.
    EXPECT_TRUE(stream.events.empty());
    ASSERT_EQ(md5_of_fd(0, &digest), 0);
    EXPECT_EQ(digest, "900150983cd24fb0d6963f7d28e17f72");
    // Strings are digested as usual.
    std::string result;
    EXPECT_EQ(call(sha1_builtin, nullptr, text("abc"), &result), 0);
    EXPECT_EQ(result, "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
}  // namespace mervato
