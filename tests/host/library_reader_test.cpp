// The probe behind "+readlib": local files read whole or reported too large, and URLs fetched
// from a local https server with verified certificates, https-only redirects, the break key,
// and a library served there called from the run-time's engine, where it runs restricted.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_internal.h"
#include "mv/host_entries.h"
#include "support/local_https_server.h"
#include "support/scratch_files.h"

namespace mervato::testing {
namespace {

// mkdtemp replaces the six X in the string's own bytes, so the string returned is the path of the
// new directory. An empty string means that none was made; the caller removes the directory when
// done.
std::string make_scratch(const char* name) {
    std::string pattern = ::testing::TempDir() + name + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return "";
    return pattern;
}

// The k / 26 term turns the alphabet by one letter every 26 bytes: byte 0 is 'a', byte 1 'h', and
// byte 26 gives (182 + 1) % 26 = 1, 'b'. The text repeats only after 676 bytes, so a block copied
// to a slightly wrong place shows up in a comparison. A shorter pattern is a prefix of a longer
// one.
std::string pattern_bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t k = 0; k < n; ++k)
        s[k] = static_cast<char>('a' + (k * 7 + k / 26) % 26);
    return s;
}

struct Read {
    int answer;
    // Set to -1 before the call, so that a read without an answer differs from one that reports 0
    // bytes.
    int32_t size;
    std::string bytes;  // what the buffer holds up to min(size, capacity)
};

// One path for both kinds of source: is_url_path decides how the reader treats the name, as it
// would for a caller that does not know. The reader is told a capacity one byte below what the
// buffer really holds.
Read read_library(const std::string& path, int32_t capacity, bool with_buffer = true) {
    std::vector<char> buffer(static_cast<size_t>(capacity) + 1, '\0');
    Read r{0, -1, ""};
    r.answer = read_host_library(path.c_str(), is_url_path(path.c_str()),
                                 with_buffer ? buffer.data() : nullptr, capacity, &r.size);
    // On overflow the size is that of the whole library, 5000 for a capacity of 4096, so the copy
    // is cut to the capacity; without this it would read past the buffer.
    if (with_buffer && r.size > 0)
        r.bytes.assign(buffer.data(), static_cast<size_t>(r.size < capacity ? r.size : capacity));
    return r;
}

TEST(LibraryReader, LocalFiles) {
    const std::string dir = make_scratch("library_local");
    ASSERT_FALSE(dir.empty());
    const std::string bytes = pattern_bytes(5000);
    ASSERT_TRUE(write_whole_file(dir + "/lib.vrl", bytes));
    ASSERT_TRUE(write_whole_file(dir + "/empty.vrl", ""));
    // A file of exactly the capacity still fits, and one that is larger fills the buffer and
    // reports its full size. Without a buffer the answer and the size are both 0, although the
    // file exists. An empty file and a directory answer like a missing file.
    const struct {
        std::string path;
        int32_t capacity;
        bool with_buffer;
        int answer;
        int32_t size;
        size_t copied;
    } cases[] = {
        {dir + "/lib.vrl", 4096, true, err::dataOverflow, 5000, 4096},
        {dir + "/lib.vrl", 5000, true, 0, 5000, 5000},
        {dir + "/lib.vrl", 8192, true, 0, 5000, 5000},
        {dir + "/lib.vrl", 4096, false, 0, 0, 0},
        {dir + "/missing.vrl", 4096, true, err::fileNotFound, -1, 0},
        {dir + "/empty.vrl", 4096, true, err::fileNotFound, -1, 0},
        {dir, 4096, true, err::fileNotFound, -1, 0},
    };
    for (const auto& c : cases) {
        const Read r = read_library(c.path, c.capacity, c.with_buffer);
        EXPECT_EQ(r.answer, c.answer) << c.path << " " << c.capacity;
        EXPECT_EQ(r.size, c.size) << c.path << " " << c.capacity;
        EXPECT_EQ(r.bytes, bytes.substr(0, c.copied)) << c.path << " " << c.capacity;
    }
    // A drive letter and a colon is no URL scheme: read as a local file.
    char cwd[4096];
    // The name must stay relative to begin with "c:", so the test moves into the scratch
    // directory.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_TRUE(write_whole_file("c:lib.vrl", "x = 1;"));
    const Read drive = read_library("c:lib.vrl", 64);
    // Restored before the results are checked, because the working directory belongs to the whole
    // process and later tests run in it.
    EXPECT_EQ(chdir(cwd), 0);
    EXPECT_EQ(drive.answer, 0);
    EXPECT_EQ(drive.bytes, "x = 1;");
    std::system(("rm -rf '" + dir + "'").c_str());
}

// One https server is shared by the tests of the suite, while the trusted authority, the break
// poll and the server's log are set back around each test. A test that changes the authority or
// the poll therefore needs no clean-up of its own.
class LibraryUrls : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch_ = make_scratch("library_https");
        server_ = std::make_unique<LocalHttpsServer>(MV_SOURCE_DIR, scratch_);
        // Port 0 means that the server did not start. Nothing is reported here; SetUp then fails
        // each test with a message, and its body does not run.
        if (server_->port() == 0) return;
        mkdir((server_->root() + "/lib").c_str(), 0755);
        write_whole_file(server_->root() + "/big", pattern_bytes(5000));
        // Two functions for the restricted run: twice only computes, while home calls getenv,
        // which a restricted library may not do.
        write_whole_file(server_->root() + "/lib/weblib.vrl",
                         "function y = twice(x)\n  y = 2 * x;\n"
                         "function h = home()\n  h = getenv('HOME');\n");
    }
    // The server goes first, since its files lie in the directory that is removed next.
    static void TearDownTestSuite() {
        server_.reset();
        std::system(("rm -rf '" + scratch_ + "'").c_str());
    }
    void SetUp() override {
        ASSERT_NE(server_->port(), 0) << "the local https server did not start";
        set_library_test_authority(server_->authority().c_str());
        server_->clear_log();
    }
    // Both settings outlive a test, so a poll or an authority left in place would act on the next
    // read.
    void TearDown() override {
        set_library_test_authority(nullptr);
        set_library_break_poll(nullptr, 0);
    }
    // Counts the "connect" lines logged since the last clear_log, so a test can tell a request
    // refused beforehand from one that failed after connecting.
    static int connections() {
        const std::string log = server_->log();
        int n = 0;
        for (size_t at = log.find("connect\n"); at != std::string::npos;
             at = log.find("connect\n", at + 1))
            ++n;
        return n;
    }

    static std::string scratch_;
    static std::unique_ptr<LocalHttpsServer> server_;
};
std::string LibraryUrls::scratch_;
std::unique_ptr<LocalHttpsServer> LibraryUrls::server_;

// A loaded shared object appears with its path in the process's memory map. The absent name used
// below does not contain "libcurl", so it could not be mistaken for the real one.
bool libcurl_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libcurl") != std::string::npos;
}

// libcurl is opened at the first URL, not at start (this test runs first for that); while it cannot
// be opened, URLs answer 300, nothing connects and one line on standard error says why, once; a
// later URL opens it.
TEST_F(LibraryUrls, LibcurlOpenedAtTheFirstUrl) {
    EXPECT_FALSE(libcurl_mapped()) << "loaded before the first URL";
    set_library_test_curl("libmv-absent-curl.so.4");
    ::testing::internal::CaptureStderr();
    // Two failing reads against one expected line show that the message is not repeated.
    for (int k = 0; k < 2; ++k) {
        const Read r = read_library(server_->url("/big"), 8192);
        EXPECT_EQ(r.answer, err::fileNotFound);
        EXPECT_EQ(r.size, -1);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "libcurl cannot be opened, so no library is read from a URL: libmv-absent-curl.so.4: "
              "cannot open shared object file: No such file or directory\n");
    EXPECT_EQ(server_->log(), "") << "nothing reached the server";
    EXPECT_FALSE(libcurl_mapped());
    set_library_test_curl("libcurl.so.4");
    const Read r = read_library(server_->url("/big"), 8192);
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(r.bytes, pattern_bytes(5000));
    EXPECT_TRUE(libcurl_mapped());
}

TEST_F(LibraryUrls, LargerThanTheBufferAnswersTheFullSize) {
    const std::string bytes = pattern_bytes(5000);
    Read r = read_library(server_->url("/big"), 4096);
    EXPECT_EQ(r.answer, err::dataOverflow);
    EXPECT_EQ(r.size, 5000);
    EXPECT_EQ(r.bytes, bytes.substr(0, 4096));
    // A capacity equal to the size is enough, as for local files.
    r = read_library(server_->url("/big"), 5000);
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(r.size, 5000);
    EXPECT_EQ(r.bytes, bytes);
    r = read_library(server_->url("/to-https/big"), 5000);
    EXPECT_EQ(r.answer, 0) << "a redirect to https is followed";
    EXPECT_EQ(r.bytes, bytes);
    const std::string log = server_->log();
    EXPECT_NE(log.find("GET /big agent=Tolvenic VRK cache=no-cache\n"), std::string::npos) << log;
}

TEST_F(LibraryUrls, RefusedWithoutConnecting) {
    const std::string port = std::to_string(server_->port());
    // The http, ftp and gopher addresses name the port of the running server, so an attempt to
    // connect would appear in its log. The second spelling checks that the case of the scheme
    // makes no difference.
    const std::string urls[] = {
        "http://127.0.0.1:" + port + "/big",
        "HTTP://127.0.0.1:" + port + "/big",
        "ftp://127.0.0.1:" + port + "/big",
        "file://" + server_->root() + "/big",
        "gopher://127.0.0.1:" + port + "/big",
    };
    for (const std::string& url : urls) {
        const Read r = read_library(url, 8192);
        EXPECT_EQ(r.answer, err::fileNotFound) << url;
        EXPECT_EQ(r.size, -1) << url;
    }
    EXPECT_EQ(server_->log(), "") << "nothing reached the server";
}

TEST_F(LibraryUrls, FailuresAnswerNotFound) {
    const std::string port = std::to_string(server_->port());
    // The count of connections tells where a request ended: a redirect to http stops after the
    // first connection, and a certificate that is not accepted still costs one.
    const struct {
        std::string url;
        const char* authority;  // null: the server's own test authority
        int connections;  // a fresh one for every request
    } cases[] = {
        {server_->url("/to-http/big"), nullptr, 1},
        {server_->url("/loop"), nullptr, 6},  // the first request and 5 redirects
        {server_->url("/missing"), nullptr, 1},
        {"https://localhost:" + port + "/big", nullptr, 1},  // the certificate names 127.0.0.1
        {server_->url("/big"), "other", 1},
        {server_->url("/big"), "system", 1},
    };
    for (const auto& c : cases) {
        // SetUp clears the log once per test, but the counts here are per case.
        server_->clear_log();
        if (c.authority == nullptr) set_library_test_authority(server_->authority().c_str());
        else if (std::strcmp(c.authority, "other") == 0)
            set_library_test_authority(server_->other_authority().c_str());
        else
            set_library_test_authority(nullptr);
        const Read r = read_library(c.url, 8192);
        EXPECT_EQ(r.answer, err::fileNotFound) << c.url;
        EXPECT_EQ(r.size, -1) << c.url;
        EXPECT_EQ(connections(), c.connections) << c.url;
    }
    // A port nobody listens on.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at 0, so bind picks a free one and getsockname reads back which. The socket
    // never listens and is closed, so a connection to that port is refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(probe);
    const auto start = std::chrono::steady_clock::now();
    const Read closed =
        read_library("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/big", 64);
    EXPECT_EQ(closed.answer, err::fileNotFound);
    // A refused connection has to answer promptly, not wait for a long timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// The break key polled during a slow transfer ends it; the poll runs at most every 20 ms.
struct BreakOnTenthPoll {
    static int calls;
    static std::chrono::steady_clock::time_point first;
    // A plain function without an object, so its state is static. It asks for the break on the
    // tenth call only: if polling went on after that, the count would pass 10 and the test would
    // fail.
    static int poll(intptr_t) {
        if (calls++ == 0) first = std::chrono::steady_clock::now();
        return calls == 10 ? 1 : 0;
    }
};
int BreakOnTenthPoll::calls = 0;
std::chrono::steady_clock::time_point BreakOnTenthPoll::first;

TEST_F(LibraryUrls, BreakKeyEndsATransfer) {
    // Starting again from 0 also makes the next poll record a new first time.
    BreakOnTenthPoll::calls = 0;
    set_library_break_poll(&BreakOnTenthPoll::poll, 0);
    const Read r = read_library(server_->url("/slow"), 1 << 20);
    const auto polling = std::chrono::steady_clock::now() - BreakOnTenthPoll::first;
    EXPECT_EQ(r.answer, err::fileNotFound);
    EXPECT_EQ(BreakOnTenthPoll::calls, 10);
    // Ten polls have nine gaps between them, so at 20 ms each at least 180 ms pass from the first
    // to the last.
    EXPECT_GE(polling, std::chrono::milliseconds(9 * 20));
    EXPECT_LT(polling, std::chrono::seconds(5)) << "the slow body lasts 60 s";
}

// A library on the search path behind a missing local folder, used by the run-time's engine
// with the host tables installed as at start-up: its functions run, restricted.
TEST_F(LibraryUrls, LibraryFromAUrlRunsRestricted) {
    MVAppHost host(8 << 20, 64 << 20);
    ASSERT_EQ(host.creation_status(), 0);
    ASSERT_EQ(install_host_hooks(host.engine(), write_console_hook, 2, console_iocbuffering,
                                 iocontrol_console_hook, &host, read_host_library, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, 0),
              0);
    // The first folder does not exist, so the search goes on to the URL, where %f becomes the
    // library's file name: weblib is requested as /lib/weblib.vrl.
    const std::string path = "/no/such/folder;" + server_->url("/lib/%f");
    set_library_path(path.c_str(), -1);
    char captured[256] = {};
    int32_t length = 0;
    MVEngineContext* holder = host.engine();
    set_capture_buffer(mv_language(holder), captured, sizeof captured - 1, &length);
    const auto run = [&](const char* text) {
        return mv_execute_command(&holder, text, static_cast<int32_t>(std::strlen(text)));
    };
    EXPECT_EQ(run("use weblib\nfprintf(6, '%d', twice(21));"), 0);
    EXPECT_EQ(std::string(captured, static_cast<size_t>(length)), "42");
    // The library that just ran twice loads here too; it is the getenv call within home that is
    // refused.
    EXPECT_EQ(run("use weblib\nh = home();"), err::secViolation);
    // The engine must let go of the captured array before it goes out of scope, since the host,
    // declared earlier, is destroyed after it.
    set_capture_buffer(mv_language(holder), nullptr, 0, nullptr);
    set_library_path("", 0);
    EXPECT_NE(server_->log().find("GET /lib/weblib.vrl agent=Tolvenic VRK"), std::string::npos);
}

}  // namespace
}  // namespace mervato::testing
