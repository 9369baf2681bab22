// The desktop opener: file URIs of the help document, the argument vectors that the help
// document and web page commands hand to the opener, and a real start that shows no shell
// reads the argument.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/desktop_opener.h"
#include "host/host_internal.h"
#include "host/support/scratch_files.h"
#include "host/support/recorded_launches.h"

namespace mervato {
namespace {

using testing::record_launch;
using testing::recorded_launches;

struct RecordedLaunches : ::testing::Test {
    void SetUp() override {
        recorded_launches().clear();
        set_desktop_launcher(record_launch);
    }
    void TearDown() override { set_desktop_launcher(nullptr); }
};

TEST(FileUri, EncodesEveryByteOutsideTheUnreservedSetAndTheSlash) {
    const struct {
        const char* path;
        const char* uri;
    } cases[] = {
        {"/opt/app/Doc/index.htm", "file:///opt/app/Doc/index.htm"},
        {"/home/my app/Doc/index.htm", "file:///home/my%20app/Doc/index.htm"},
        {"/t/a-b_c.d~e/x", "file:///t/a-b_c.d~e/x"},
        // Characters a shell or a URI parser would read: each becomes its escape.
        {"/t/a;b'$(c)&|`#?%/x", "file:///t/a%3Bb%27%24%28c%29%26%7C%60%23%3F%25/x"},
        // Non-ASCII characters as their UTF-8 bytes.
        {"/t/\xC3\xA9t\xC3\xA9/x", "file:///t/%C3%A9t%C3%A9/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_uri(utf8_to_utf16(c.path, -1)), c.uri) << c.path;
    }
}

TEST_F(RecordedLaunches, HelpDocumentAndWebPageGoToTheOpenerAsOneArgument) {
    open_help_document(u"/opt/my app/Doc/index.htm");
    open_help_document(u"");  // no help document: nothing starts
    open_maker_web_page();
    const std::vector<std::vector<std::string>> expected = {
        {"xdg-open", "file:///opt/my%20app/Doc/index.htm"},
        {"xdg-open", kMakerWebAddress},
    };
    EXPECT_EQ(recorded_launches(), expected);
    EXPECT_EQ(std::string(kMakerWebAddress).rfind("https://", 0), 0u);
}

TEST(SpawnDetached, HandsTheArgumentOverWithoutAShell) {
    const std::string folder = testing::scratch_path("desktop_opener", "spawn");
    std::filesystem::create_directories(folder);
    // A shell would split, substitute and unquote this name.
    const std::string name = folder + "/a; b $(c) 'd' *";
    const char* const argv[] = {"touch", name.c_str(), nullptr};
    ASSERT_TRUE(spawn_detached(argv));
    for (int k = 0; k < 200 && !std::filesystem::exists(name); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(name));
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.exists();
    EXPECT_EQ(files, 1u);
    const char* const missing[] = {"no-such-program-anywhere", nullptr};
    EXPECT_FALSE(spawn_detached(missing));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace mervato
