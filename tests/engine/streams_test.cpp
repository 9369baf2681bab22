// The stream layer: descriptors without hooks, the hook-chain walk, descriptor numbers, the
// redirection of 1 and 2, line ends by flag byte, the capture descriptor, line-mode reads,
// control requests, closing and number output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/stream_fixture.h"

namespace mervato {
namespace {

using testing::FakeStream;
using testing::StreamTest;
using Strings = std::vector<std::string>;

TEST_F(StreamTest, NoHookInstalled) {
    for (int fd : {1, 2, 3})
        EXPECT_EQ(stream_write(ctx, fd, "x", 1), 0) << fd;
    EXPECT_EQ(stream_write_newline(ctx, 1), 0);
    EXPECT_EQ(stream_write(ctx, 5, "x", 1), err::badFileID);
    char buffer[4];
    int count = -1;
    EXPECT_EQ(stream_read(ctx, 0, buffer, 4, false, &count), err::eof);
    EXPECT_EQ(stream_read(ctx, 7, buffer, 4, true, &count), err::badFileID);
    EXPECT_EQ(stream_set_buffering(ctx, 1, true), err::badFileID);
    EXPECT_EQ(stream_iocontrol(ctx, 1, IoControlRequest::flush, 0, nullptr, nullptr),
              err::badFileID);
    EXPECT_EQ(close_fd(ctx, 1025), err::badFileID);
    EXPECT_EQ(close_fd(ctx, -1), err::badFileID);

    // Once any "+write" row exists, descriptor 1 must be claimed like any other.
    FakeStream& five = stream("five", 5);
    install({five.row(kWriteHook, 1)});
    EXPECT_EQ(stream_write(ctx, 1, "x", 1), err::badFileID);
    EXPECT_EQ(stream_write(ctx, 5, "x", 1), 0);
}

TEST_F(StreamTest, ChainWalk) {
    FakeStream& a = stream("a", 4);
    FakeStream& b = stream("b", 5);
    install({a.row(kWriteHook, 1)});
    ExtensionEntry skipped = b.row(kWriteHook, 1);
    skipped.handler = nullptr;
    install({skipped, b.row(kWriteHook, 1, false)});
    set_host_object(ctx, &b);  // the second row has no user data of its own

    // A negative length arrives as the length up to the NUL; 5 passes from a to b.
    EXPECT_EQ(stream_write(ctx, 5, "hello", -1), 0);
    EXPECT_EQ(log, (Strings{"b<-5:hello"}));

    // An answer other than 301 ends the walk: b is not asked.
    a.fd = 5;
    a.write_answer = err::ioErr;
    log.clear();
    EXPECT_EQ(stream_write(ctx, 5, "x", 1), err::ioErr);
    EXPECT_EQ(log, (Strings{"a<-5:x"}));
}

TEST_F(StreamTest, DescriptorNumbersSurviveReset) {
    EXPECT_EQ(allocate_fd_numbers(ctx, 3), 1024);
    EXPECT_EQ(allocate_fd_numbers(ctx, 3), 1027);
    ASSERT_EQ(set_redirection(ctx, 1, 2, 1), 0);
    reset_engine(ctx);
    EXPECT_EQ(allocate_fd_numbers(ctx, 1), 1030);
    EXPECT_EQ(ctx->stdout_target, 2);
    EXPECT_EQ(ctx->stdout_copy, 1);
}

TEST_F(StreamTest, Redirection) {
    FakeStream& out = stream("out", 1);
    FakeStream& err = stream("err", 2);
    FakeStream& five = stream("five", 5);
    install({out.row(kWriteHook, 1), err.row(kWriteHook, 1), five.row(kWriteHook, 1)});

    struct Case {
        int fd1_target, fd1_copy, fd2_target, fd2_copy;
        Strings expected;
    };
    const Case cases[] = {
        {1, 0, 2, 0, {"out<-1:t"}},
        {2, 0, 2, 0, {"err<-2:t"}},
        {2, 1, 2, 0, {"out<-1:t", "err<-2:t"}},
        // The redirection of a copy target is not followed.
        {2, 1, 5, 0, {"out<-1:t", "err<-2:t"}},
        // A copy target that copies itself ends the copying.
        {2, 1, 5, 1, {"out<-1:t"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(set_redirection(ctx, 1, c.fd1_target, c.fd1_copy), 0);
        ASSERT_EQ(set_redirection(ctx, 2, c.fd2_target, c.fd2_copy), 0);
        log.clear();
        EXPECT_EQ(stream_write(ctx, 1, "t", 1), 0);
        EXPECT_EQ(log, c.expected) << c.fd1_target << " " << c.fd1_copy << " " << c.fd2_target;
    }
    EXPECT_EQ(set_redirection(ctx, 3, 1, 0), err::badFileID);

    // The copy passes of a line end use each row's own flag byte.
    ASSERT_EQ(set_redirection(ctx, 1, 2, 1), 0);
    ASSERT_EQ(set_redirection(ctx, 2, 2, 0), 0);
    log.clear();
    EXPECT_EQ(stream_write_newline(ctx, 1), 0);
    EXPECT_EQ(log, (Strings{"out<-1:\n", "err<-2:\n"}));
}

TEST_F(StreamTest, LineEndsFollowEachRowsFlag) {
    FakeStream& lf = stream("lf", 4);
    FakeStream& crlf = stream("crlf", 5);
    FakeStream& cr = stream("cr", 7);
    install({lf.row(kWriteHook, 1), crlf.row(kWriteHook, 2), cr.row(kWriteHook, 0)});
    for (int fd : {4, 5, 7})
        EXPECT_EQ(stream_write_newline(ctx, fd), 0);
    EXPECT_EQ(lf.written, "\n");
    EXPECT_EQ(crlf.written, "\r\n");
    EXPECT_EQ(cr.written, "\r");

    // With copy, each pass ends the line by its own row's byte.
    FakeStream& out = stream("out", 1);
    FakeStream& err = stream("err", 2);
    install({out.row(kWriteHook, 2), err.row(kWriteHook, 0)});
    ASSERT_EQ(set_redirection(ctx, 1, 2, 1), 0);
    EXPECT_EQ(stream_write_newline(ctx, 1), 0);
    EXPECT_EQ(out.written, "\r\n");
    EXPECT_EQ(err.written, "\r");
}

TEST_F(StreamTest, CaptureDescriptor) {
    FakeStream& six = stream("six", 6);
    install({six.row(kWriteHook, 1), six.row(kIoBufferingHook)});
    char buffer[4] = {'a', 'b', 'c', 0};
    int32_t length = 3;
    // Without a buffer, writes to 6 succeed and go nowhere.
    EXPECT_EQ(stream_write(ctx, 6, "zz", 2), 0);
    ASSERT_EQ(set_capture_buffer(ctx, buffer, 4, &length), 0);
    EXPECT_EQ(stream_write_newline(ctx, 6), 0);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(buffer[3], '\n');
    EXPECT_EQ(stream_write(ctx, 6, "d", 1), err::dataOverflow);
    EXPECT_EQ(stream_write_newline(ctx, 6), err::dataOverflow);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(stream_set_buffering(ctx, 6, true), 0);
    EXPECT_TRUE(six.written.empty());
    EXPECT_TRUE(six.buffering.empty());

    // Exactly the capacity is accepted; NUL-terminated text is measured first.
    length = 1;
    EXPECT_EQ(stream_write(ctx, 6, "xyz", -1), 0);
    EXPECT_EQ(std::string(buffer, 4), "axyz");
    ASSERT_EQ(set_capture_buffer(ctx, nullptr, 0, nullptr), 0);
    EXPECT_EQ(stream_write(ctx, 6, "q", 1), 0);
    EXPECT_EQ(length, 4);
}

TEST_F(StreamTest, BufferingFollowsTheRedirection) {
    FakeStream& out = stream("out", 1);
    FakeStream& err = stream("err", 2);
    install({out.row(kIoBufferingHook), err.row(kIoBufferingHook)});
    ASSERT_EQ(set_redirection(ctx, 1, 2, 0), 0);
    EXPECT_EQ(stream_set_buffering(ctx, 1, true), 0);
    EXPECT_EQ(stream_set_buffering(ctx, 1, false), 0);
    EXPECT_TRUE(out.buffering.empty());
    EXPECT_EQ(err.buffering, (std::vector<int>{1, 0}));
}

TEST_F(StreamTest, LineModeByteByByte) {
    FakeStream& in = stream("in", 8);
    in.data = "ab\r\ncd";
    install({in.row(kReadHook, 0)});
    char buffer[10];
    int count = 0;
    ASSERT_EQ(stream_read(ctx, 8, buffer, 10, true, &count), 0);
    EXPECT_EQ(std::string(buffer, count), "ab\n");
    ASSERT_EQ(stream_read(ctx, 8, buffer, 10, true, &count), 0);
    EXPECT_EQ(std::string(buffer, count), "\n");
    ASSERT_EQ(stream_read(ctx, 8, buffer, 10, true, &count), 0);
    EXPECT_EQ(std::string(buffer, count), "cd");
    EXPECT_EQ(stream_read(ctx, 8, buffer, 10, true, &count), err::eof);
    EXPECT_EQ(in.read_requests, std::vector<int>(8, 1));  // one byte at a time

    // The maximum ends a line; a row with no byte yet blocks the read.
    in.data = "abc";
    in.position = 0;
    ASSERT_EQ(stream_read(ctx, 8, buffer, 2, true, &count), 0);
    EXPECT_EQ(count, 2);
    in.available = 3;
    in.data = "abcdef";
    EXPECT_EQ(stream_read(ctx, 8, buffer, 10, true, &count), err::blocked);
    EXPECT_EQ(count, 1);
}

// A byte-at-a-time row whose descriptor can tell its position is read a buffer at a time in
// line mode; every other operation on the descriptor sees it where the lines handed out end.
TEST_F(StreamTest, LineModeReadAhead) {
    FakeStream& in = stream("in", 1030);
    in.data = "ab\r\ncd\nef\rgh";
    install({in.row(kReadHook, 0), in.row(kIoControlHook), in.row(kWriteHook, 1),
             in.row(kCloseHook)});
    char buffer[16];
    int count = 0;
    uint8_t truth = 9;
    int32_t where = -1;
    const auto line = [&](int maximum) {
        count = -1;
        const int e = stream_read(ctx, 1030, buffer, maximum, true, &count);
        return std::to_string(e) + ":" + std::string(buffer, static_cast<size_t>(count));
    };
    EXPECT_EQ(line(16), "0:ab\n");
    EXPECT_EQ(line(16), "0:\n");
    EXPECT_EQ(in.read_requests, (std::vector<int>{kReadAheadBytes}));
    // The end-of-file test is answered by the unread bytes, without the row.
    in.controls.clear();
    EXPECT_EQ(stream_iocontrol(ctx, 1030, IoControlRequest::end_of_file, 0, nullptr, &truth), 0);
    EXPECT_EQ(truth, 0);
    EXPECT_TRUE(in.controls.empty());
    EXPECT_EQ(stream_iocontrol(ctx, 1030, IoControlRequest::tell, 0, &where, nullptr), 0);
    EXPECT_EQ(where, 4);

    // After tell, fread-style reads go on from the same place, and so do line reads.
    EXPECT_EQ(line(2), "0:cd");
    EXPECT_EQ(stream_read(ctx, 1030, buffer, 2, false, &count), 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "\ne");
    EXPECT_EQ(line(16), "0:f\n");
    EXPECT_EQ(line(16), "0:gh");
    EXPECT_EQ(line(16), "305:");
    EXPECT_EQ(stream_iocontrol(ctx, 1030, IoControlRequest::tell, 0, &where, nullptr), 0);
    EXPECT_EQ(where, 12);

    // A seek relative to the current position starts from the end of the lines handed out (the
    // CR of "ab" CR LF), and so does a write.
    in.position = 0;
    EXPECT_EQ(line(16), "0:ab\n");
    EXPECT_EQ(stream_iocontrol(ctx, 1030, IoControlRequest::seek_current, 1, nullptr, nullptr), 0);
    EXPECT_EQ(line(16), "0:cd\n");
    EXPECT_EQ(stream_write(ctx, 1030, "W", 1), 0);
    EXPECT_EQ(in.position, 7);

    // A row with no byte yet blocks the read after the bytes already taken; closing forgets
    // the read-ahead.
    in.position = 0;
    in.available = 6;
    EXPECT_EQ(line(16), "0:ab\n");
    EXPECT_EQ(line(16), "0:\n");
    EXPECT_EQ(line(16), "502:cd");
    in.available = SIZE_MAX;
    EXPECT_EQ(line(16), "0:\n");
    EXPECT_EQ(close_fd(ctx, 1030), 0);
    in.position = 0;
    EXPECT_EQ(line(16), "0:ab\n");
}

TEST_F(StreamTest, WholeRequestRows) {
    FakeStream& in = stream("in", 0);
    in.data = "line\nmore";
    install({in.row(kReadHook, 1)});
    char buffer[16];
    int count = 0;
    ASSERT_EQ(stream_read(ctx, 0, buffer, 16, true, &count), 0);
    EXPECT_EQ(in.read_requests, (std::vector<int>{16}));
    EXPECT_EQ(count, 9);
    // At the end of the data the row answers 305 itself; an unclaimed 0 would too.
    EXPECT_EQ(stream_read(ctx, 0, buffer, 16, false, &count), err::eof);
    EXPECT_EQ(stream_read(ctx, 9, buffer, 16, false, &count), err::badFileID);
}

TEST_F(StreamTest, ControlRequestsStoreTheirResults) {
    FakeStream& f = stream("f", 1025);
    f.data = std::string(40, 'x');
    f.position = 12;
    install({f.row(kIoControlHook)});
    int32_t result = -1;
    uint8_t truth = 9;
    EXPECT_EQ(stream_iocontrol(ctx, 1025, IoControlRequest::tell, 0, &result, &truth), 0);
    EXPECT_EQ(result, 12);
    EXPECT_EQ(truth, 9);  // only request 0 sets the truth
    EXPECT_EQ(stream_iocontrol(ctx, 1025, IoControlRequest::bytes_available, 0, &result, nullptr),
              0);
    EXPECT_EQ(result, 28);
    EXPECT_EQ(stream_iocontrol(ctx, 1025, IoControlRequest::end_of_file, 0, nullptr, &truth), 0);
    EXPECT_EQ(truth, 0);
    EXPECT_EQ(stream_iocontrol(ctx, 1025, IoControlRequest::seek_end, 0, nullptr, nullptr), 0);
    EXPECT_EQ(stream_iocontrol(ctx, 1025, IoControlRequest::end_of_file, 0, nullptr, &truth), 0);
    EXPECT_EQ(truth, 1);

    // The value is stored whatever the walk answered.
    f.io_error = {4};
    result = -1;
    EXPECT_EQ(stream_iocontrol(ctx, 1025, IoControlRequest::tell, 77, &result, nullptr),
              err::ioErr);
    EXPECT_EQ(result, 77);
    EXPECT_EQ(stream_iocontrol(ctx, 1026, IoControlRequest::tell, 5, &result, nullptr),
              err::badFileID);
    EXPECT_EQ(result, 5);
}

TEST_F(StreamTest, ClosingDescriptors) {
    FakeStream& a = stream("a", 1025);
    FakeStream& b = stream("b", 1026);
    FakeStream& c = stream("c", 1027);
    install({a.row(kCloseHook), b.row(kCloseHook), c.row(kCloseHook)});

    // One descriptor: the first answer other than 301.
    EXPECT_EQ(close_fd(ctx, 1026), 0);
    EXPECT_EQ(log, (Strings{"ax1026", "bx1026"}));
    EXPECT_EQ(close_fd(ctx, 1030), err::badFileID);

    // Every descriptor: every row is called, going on after 0 and 301.
    log.clear();
    b.close_all_answer = err::badFileID;
    EXPECT_EQ(close_fd(ctx, -1), 0);
    EXPECT_EQ(log, (Strings{"ax-1", "bx-1", "cx-1"}));
    // The first error stops the walk.
    log.clear();
    b.close_all_answer = err::ioErr;
    EXPECT_EQ(close_fd(ctx, -1), err::ioErr);
    EXPECT_EQ(log, (Strings{"ax-1", "bx-1"}));
}

TEST_F(StreamTest, NumbersUseTheDisplayPrecision) {
    FakeStream& out = stream("out", 1);
    install({out.row(kWriteHook, 1)});
    ctx->display.precision = 4;
    EXPECT_EQ(stream_write_number(ctx, 1, 1.0 / 3.0), 0);
    EXPECT_EQ(out.written, "0.3333");
    out.written.clear();
    EXPECT_EQ(stream_write_number(ctx, 1, 2.5e9), 0);
    EXPECT_EQ(out.written, "2.5e9");
}

TEST_F(StreamTest, DisplayDefaultIntoTheCapture) {
    char buffer[64];
    int32_t length = 0;
    const int32_t top = ctx->descriptor_top;
    ASSERT_EQ(push_real(ctx, 5), 0);
    ASSERT_EQ(set_capture_buffer(ctx, buffer, sizeof buffer, &length), 0);
    ASSERT_EQ(display_value_default(ctx, 6), 0);
    ASSERT_EQ(set_capture_buffer(ctx, nullptr, 0, nullptr), 0);
    const std::string shown(buffer, length);
    EXPECT_NE(shown.find('5'), std::string::npos) << shown;
    EXPECT_EQ(shown.back(), '\n');
    EXPECT_EQ(ctx->descriptor_top, top);  // the value is removed
}

}  // namespace
}  // namespace mervato
