// The host's 32 files: fopen's modes, slots and descriptors run from VRK text, and the four
// stream hooks called as the stream layer calls them: text-mode line ends both ways, the
// control requests, and the 301 of descriptors that are not open host files. Bytes the system
// refuses part way through a buffer are reported by the write or the close that meets them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "host/host_internal.h"
#include "support/scratch_files.h"
#include "vm/support/run_text.h"

namespace mervato::testing {
namespace {

class HostFiles : public TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        ASSERT_EQ(install_extension_table(ctx, host_builtin_table(), true), 0);
        ASSERT_EQ(install_extension_table(ctx, host_file_io_table(), true), 0);
        std::string pattern = ::testing::TempDir() + "host_files_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/";
    }
    void TearDown() override {
        host_file_close(ctx, -1, nullptr);
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    // fopen(name [, mode]) through its row: the descriptor, -1, or -(error number).
    int open(const std::string& name, const char* mode = nullptr) {
        const std::string path = dir + name;
        EXPECT_EQ(push_utf8_string(ctx, static_cast<int>(path.size()), path.data()), 0);
        if (mode != nullptr) {
            EXPECT_EQ(push_string(ctx, -1, mode), 0);
        }
        const int nargin = mode != nullptr ? 2 : 1;
        const ExtensionEntry* row = find_table_row(host_file_io_table(), "fopen");
        const int e = handler_as<BuiltinHandler>(*row)(ctx, nargin, 1, row->user_data);
        if (e != 0) {
            drop_below(ctx, 0, nargin);
            return -e;
        }
        double fd = 0;
        EXPECT_EQ(pop_real_scalar(ctx, &fd), 0);
        return static_cast<int>(fd);
    }
    std::string read_all(int fd, int length) {
        std::string got;
        char buffer[64];
        int count = 0;
        while (host_file_read(ctx, fd, buffer, length, &count, nullptr) == 0)
            got.append(buffer, static_cast<size_t>(count));
        return got;
    }

    std::string dir;
};

TEST_F(HostFiles, SlotsDescriptorsAndModes) {
    ASSERT_TRUE(write_whole_file(dir + "old.txt", "old"));
    const int first = open("old.txt");
    ASSERT_GE(first, kFirstFileDescriptor);
    // The first fopen reserved 1024 numbers: the engine hands out the next ones after them.
    EXPECT_GE(allocate_fd_numbers(ctx, 1), first + 1024);
    int fds[32];
    fds[0] = first;
    for (int k = 1; k < 32; ++k) {
        fds[k] = open("old.txt", "r");
        EXPECT_EQ(fds[k], first + k) << "slot " << k;
    }
    EXPECT_EQ(open("old.txt"), -err::tooManyOpenFiles);
    ASSERT_EQ(run_text("fclose(" + std::to_string(fds[5]) + ");"), 0) << message();
    EXPECT_EQ(open("old.txt"), fds[5]) << "the first free slot";
    ASSERT_EQ(run_text("fclose(-1);"), 0) << message();
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(open("old.txt", "r"), first + k) << "all slots free again";
    ASSERT_EQ(host_file_close(ctx, -1, nullptr), 0);

    EXPECT_EQ(open("x.txt", "x"), -err::unknownOpt);
    EXPECT_NE(access((dir + "x.txt").c_str(), F_OK), 0) << "mode x opens nothing";
    EXPECT_EQ(open("old.txt", ""), first) << "an empty mode reads, and x took no slot";
    EXPECT_EQ(host_file_write(ctx, first, "z", 1, nullptr), err::ioErr) << "read only";
    EXPECT_EQ(read_all(first, 64), "old");
    EXPECT_EQ(open("missing.txt", "a"), -1);
    EXPECT_EQ(open("missing.txt"), -1);
    const int append = open("old.txt", "a");
    ASSERT_GT(append, 0);
    ASSERT_EQ(host_file_write(ctx, append, "+new", 4, nullptr), 0);
    const int create = open("new.txt", "w");
    ASSERT_GT(create, 0);
    ASSERT_EQ(host_file_write(ctx, create, "made", 4, nullptr), 0);
    ASSERT_EQ(host_file_close(ctx, -1, nullptr), 0);
    EXPECT_EQ(read_whole_file(dir + "old.txt"), "old+new");
    EXPECT_EQ(read_whole_file(dir + "new.txt"), "made");
    ASSERT_GT(open("old.txt", "w"), 0);
    ASSERT_EQ(host_file_close(ctx, -1, nullptr), 0);
    EXPECT_EQ(read_whole_file(dir + "old.txt"), "") << "w truncates";
    // The name's characters encoded as UTF-8 name the file.
    ASSERT_GT(open("caf\xC3\xA9.txt", "w"), 0);
    ASSERT_EQ(run_text("fclose(-1);"), 0) << message();
    EXPECT_EQ(access((dir + "caf\xC3\xA9.txt").c_str(), F_OK), 0);
}

TEST_F(HostFiles, TextModeWritesCrLf) {
    const struct {
        const char* data;
        const char* stored;
    } cases[] = {
        {"a\nb\r\nc", "a\r\nb\r\nc"},
        {"a\n\rb", "a\r\nb"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"\r\n\n\r", "\r\n\r\n"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        const int fd = open("t.txt", "wt");
        ASSERT_GT(fd, 0);
        ASSERT_EQ(host_file_write(ctx, fd, c.data, static_cast<int>(std::strlen(c.data)), nullptr),
                  0);
        ASSERT_EQ(host_file_close(ctx, fd, nullptr), 0);
        EXPECT_EQ(read_whole_file(dir + "t.txt"), c.stored) << c.data;
    }
    // Binary mode stores the bytes as they are.
    const int fd = open("b.bin", "w");
    ASSERT_EQ(host_file_write(ctx, fd, "a\nb\r", 4, nullptr), 0);
    ASSERT_EQ(host_file_close(ctx, fd, nullptr), 0);
    EXPECT_EQ(read_whole_file(dir + "b.bin"), "a\nb\r");
}

TEST_F(HostFiles, TextModeReadsLineEndsAsLf) {
    ASSERT_TRUE(write_whole_file(dir + "t.txt", std::string("a\r\nb\r")));
    int fd = open("t.txt", "rt");
    char buffer[64];
    int count = -1;
    ASSERT_EQ(host_file_read(ctx, fd, buffer, 64, &count, nullptr), 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "a\nb\n");
    EXPECT_EQ(host_file_read(ctx, fd, buffer, 64, &count, nullptr), err::eof);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(host_file_close(ctx, fd, nullptr), 0);

    // A CR ending one read and a LF starting the next are one line end, for every read size.
    ASSERT_TRUE(write_whole_file(dir + "split.txt", std::string("ab\r\ncd\n\re\r\rf")));
    for (int length : {1, 2, 3, 5, 64}) {
        fd = open("split.txt", "rt");
        EXPECT_EQ(read_all(fd, length), "ab\ncd\n\ne\n\nf") << length;
        ASSERT_EQ(host_file_close(ctx, fd, nullptr), 0);
    }
    fd = open("split.txt", "r");
    EXPECT_EQ(read_all(fd, 3), "ab\r\ncd\n\re\r\rf") << "binary mode";
}

TEST_F(HostFiles, ControlRequests) {
    ASSERT_TRUE(write_whole_file(dir + "c.txt", "0123456789"));
    const int fd = open("c.txt", "a");
    const auto control = [&](IoControlRequest r, int32_t in, int32_t* answer) {
        int32_t value = in;
        const int e = host_file_iocontrol(ctx, fd, r, &value, nullptr);
        if (answer != nullptr) *answer = value;
        return e;
    };
    int32_t v = -1;
    EXPECT_EQ(control(IoControlRequest::end_of_file, 0, &v), 0);
    EXPECT_EQ(v, 1) << "a opens at the end";
    EXPECT_EQ(control(IoControlRequest::seek_begin, 3, nullptr), 0);
    EXPECT_EQ(control(IoControlRequest::tell, 0, &v), 0);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(control(IoControlRequest::end_of_file, 0, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(control(IoControlRequest::seek_current, 4, nullptr), 0);
    EXPECT_EQ(control(IoControlRequest::tell, 0, &v), 0);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(control(IoControlRequest::seek_end, -2, nullptr), 0);
    char c[2];
    int count = 0;
    ASSERT_EQ(host_file_read(ctx, fd, c, 2, &count, nullptr), 0);
    EXPECT_EQ(std::string(c, 2), "89");
    ASSERT_EQ(host_file_write(ctx, fd, "AB", 2, nullptr), 0);
    EXPECT_EQ(control(IoControlRequest::flush, 0, nullptr), 0);
    EXPECT_EQ(read_whole_file(dir + "c.txt"), "0123456789AB") << "flushed";
    EXPECT_EQ(control(IoControlRequest::seek_begin, -1, nullptr), err::ioErr);
    EXPECT_EQ(control(IoControlRequest::clear_output, 0, nullptr), err::illegal);
    EXPECT_EQ(control(IoControlRequest::bytes_available, 0, nullptr), err::illegal);

    // Descriptors that are not open host files: the console's, one past the slots, a free slot.
    ASSERT_EQ(host_file_close(ctx, fd, nullptr), 0);
    for (int other : {1, 2, 3, fd, fd + 32, fd - 1}) {
        char b[4];
        int32_t value = 0;
        EXPECT_EQ(host_file_write(ctx, other, "x", 1, nullptr), err::badFileID) << other;
        EXPECT_EQ(host_file_read(ctx, other, b, 4, &count, nullptr), err::badFileID) << other;
        EXPECT_EQ(host_file_close(ctx, other, nullptr), err::badFileID) << other;
        EXPECT_EQ(host_file_iocontrol(ctx, other, IoControlRequest::tell, &value, nullptr),
                  err::badFileID)
            << other;
    }
}

// The process may write files of at most `bytes` bytes while it lives; a write beyond fails
// with EFBIG ("File too large") instead of a signal.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) : old_signal_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limited = old_;
        limited.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_signal_);
    }
    bool set() const { return set_; }

  private:
    rlimit old_{};
    void (*old_signal_)(int);
    bool set_ = false;
};

// Lines of 100 bytes to a file that may hold 10,000: the limit falls in the middle of the C
// stream's buffer, at a write that flushes it or at the close. Either every byte written reaches
// the file, or a write or the close raises the read/write error with the system's reason.
TEST_F(HostFiles, BytesRefusedPartWayThroughTheBufferAreReported) {
    constexpr int kLimit = 10000;
    const std::string line = std::string(99, 'x') + "\n";
    for (int lines : {1, 100, 101, 120, 150, 400}) {
        SCOPED_TRACE(lines);
        const int fd = open("limited.txt", "w");
        ASSERT_GT(fd, 0);
        int failure = 0;
        {
            FileSizeLimit limit(kLimit);
            ASSERT_TRUE(limit.set());
            for (int k = 0; k < lines && failure == 0; ++k) {
                failure = host_file_write(ctx, fd, line.data(), 100, nullptr);
            }
            const int closed = host_file_close(ctx, fd, nullptr);
            if (failure == 0) failure = closed;
        }
        const auto stored = static_cast<int>(read_whole_file(dir + "limited.txt").size());
        if (lines * 100 <= kLimit) {
            EXPECT_EQ(failure, 0);
            EXPECT_EQ(stored, lines * 100);
            continue;
        }
        EXPECT_EQ(failure, err::ioErr);
        EXPECT_EQ(stored, kLimit);
        char text[kReportBytes];
        get_error_message_text(ctx, err::ioErr, true, text, sizeof text, nullptr);
        EXPECT_STREQ(text, "Read/write error: File too large");
    }
}

TEST_F(HostFiles, ClearAndCloseAll) {
    const int fd = open("k.txt", "w");
    ASSERT_GT(fd, 0);
    ASSERT_EQ(host_file_write(ctx, fd, "kept", 4, nullptr), 0);
    close_all_host_files();
    EXPECT_EQ(read_whole_file(dir + "k.txt"), "kept") << "closing flushed the file";
    EXPECT_EQ(host_file_write(ctx, fd, "x", 1, nullptr), err::badFileID);
    clear_host_file_table();
    EXPECT_EQ(open("k.txt"), fd) << "slot 0 is free";
}

}  // namespace
}  // namespace mervato::testing
