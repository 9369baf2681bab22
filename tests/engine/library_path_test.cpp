// The library search path: candidate order and expansion, URL test and the "+readlib" handler
// over a probe. The path and the separator are process-wide: each test restores them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/support/engine_fixture.h"

namespace mervato {
namespace {

// Runs the library path search against a probe that opens no file: it notes each candidate it is
// offered in g_seen and accepts just the one equal to g_accept. The tests compare g_seen with the
// candidates they expect, which checks both their order and the number of probe calls. Both
// globals outlive a call, so g_seen has to be cleared before each search whose candidates are
// compared.
std::vector<std::string> g_seen;
std::string g_accept;

// fileNotFound sends the search on to the next candidate, while 0 ends it. The length 5 is the
// value HookAsksUntilAccepted looks for when it comes back through the hook.
int recording_probe(const char* path, bool, char*, int32_t, int32_t* out_length) {
    g_seen.emplace_back(path);
    if (g_accept == path) {
        if (out_length) *out_length = 5;
        return 0;
    }
    return err::fileNotFound;
}

class LibraryPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Held as a std::string copy, so later calls of set_library_path cannot alter what
        // TearDown puts back.
        saved_path = library_path();
        saved_separator = path_separator();
        g_seen.clear();
        g_accept.clear();
    }
    void TearDown() override {
        set_library_path(saved_path.c_str(), -1);
        set_path_separator(saved_separator);
    }
    std::vector<std::string> candidates(const char* path, const char* suffix,
                                        const char* base = nullptr) {
        set_library_path(path, -1);
        g_seen.clear();
        // SetUp has cleared g_accept, so each candidate is refused and the search runs to the end
        // of the path, leaving the full list in g_seen.
        EXPECT_EQ(resolve_library_path("stats", suffix, base, nullptr, recording_probe, nullptr, 0,
                                       nullptr, nullptr),
                  err::fileNotFound);
        return g_seen;
    }
    std::string saved_path;
    char saved_separator = '/';
};

using Paths = std::vector<std::string>;

TEST_F(LibraryPathTest, CandidatesInOrder) {
    struct Case {
        const char* path;
        const char* suffix;
        // The directory of base is tried before the path: "/apps/main.vrl" gives "/apps/stats.vrl"
        // first. A base without a directory gives "stats.vrl", which the empty path then yields
        // again, as duplicates are not removed.
        const char* base;
        // Used just where the search itself joins directory and name: with a backslash, "lib"
        // gives "lib\stats.vrl", but the slash written in "%b/%f" stays and gives
        // "stats/stats.vrl".
        char separator;
        Paths expected;
    };
    const Case cases[] = {
        {";lib;%b/%f", "vrl", nullptr, '/', {"stats.vrl", "lib/stats.vrl", "stats/stats.vrl"}},
        {";lib;%b/%f", "vrl", nullptr, '\\', {"stats.vrl", "lib\\stats.vrl", "stats/stats.vrl"}},
        {"%b%s", nullptr, nullptr, '/', {"stats"}},
        {"100%%", "vrl", nullptr, '/', {"100%/stats.vrl"}},
        {"lib/", "vrl", nullptr, '/', {"lib/stats.vrl"}},
        {"", "vrl", "/apps/main.vrl", '/', {"/apps/stats.vrl", "stats.vrl"}},
        {"", "vrl", "main.vrl", '/', {"stats.vrl", "stats.vrl"}},
    };
    for (const Case& c : cases) {
        set_path_separator(c.separator);
        EXPECT_EQ(candidates(c.path, c.suffix, c.base), c.expected) << c.path;
    }
}

TEST_F(LibraryPathTest, AddKeepsTheEmptyTemplatesAndTheLimit) {
    set_library_path(";", -1);
    // ";" holds two empty templates, and both survive the append, so "stats.vrl" is probed twice
    // before "dir/stats.vrl".
    add_library_path("dir", -1);
    EXPECT_STREQ(library_path(), ";;dir");
    set_path_separator('/');
    g_seen.clear();
    resolve_library_path("stats", "vrl", nullptr, nullptr, recording_probe, nullptr, 0, nullptr,
                         nullptr);
    EXPECT_EQ(g_seen, (Paths{"stats.vrl", "stats.vrl", "dir/stats.vrl"}));

    const std::string long_text(2000, 'a');
    set_library_path(long_text.c_str(), -1);
    EXPECT_EQ(std::string(library_path()).size(), 1023u);
    // Appending to an empty path keeps the empty template in front. The leading ';' counts toward
    // the 1023 characters, so 1022 of the text remain.
    set_library_path("", -1);
    add_library_path(long_text.c_str(), -1);
    EXPECT_EQ(std::string(library_path()).size(), 1023u);
    EXPECT_EQ(library_path()[0], ';');
}

TEST_F(LibraryPathTest, UrlTest) {
    EXPECT_FALSE(is_url_path("C:\\apps\\x.vrl"));
    EXPECT_TRUE(is_url_path("https://h/x.vrl"));
    EXPECT_FALSE(is_url_path("lib/x.vrl"));
}

TEST_F(LibraryPathTest, HookAsksUntilAccepted) {
    testing::EngineBlock block{1 << 16};
    EngineContext* ctx = block.create();
    set_path_separator('/');
    set_library_path(";https://h/lib;local", -1);
    struct Case {
        const char* accept;
        int result;
        uint8_t restricted;
        // Number of candidates probed. The path yields "stats.vrl", the https one and the local
        // one in that order, so accepting the second stops the search at 2.
        size_t asked;
    };
    const Case cases[] = {
        {"https://h/lib/stats.vrl", 0, 1, 2},
        {"local/stats.vrl", 0, 0, 3},
        {"nowhere", err::fileNotFound, 0xAA, 3},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        g_accept = c.accept;
        int32_t length = 99;
        int32_t line = 99;
        // The preset shows what the hook writes: 1 for an accepted URL, 0 for a local file, and
        // nothing on failure, where 0xAA remains. The length, in contrast, is reset to 0 on
        // failure.
        uint8_t restricted = 0xAA;
        char buffer[8];
        const int e =
            readlib_path_hook(ctx, "stats", "vrl", nullptr, buffer, sizeof buffer, &length, &line,
                              &restricted, reinterpret_cast<void*>(&recording_probe));
        EXPECT_EQ(e, c.result) << c.accept;
        EXPECT_EQ(line, 1);
        EXPECT_EQ(length, c.result == 0 ? 5 : 0);
        EXPECT_EQ(restricted, c.restricted);
        EXPECT_EQ(g_seen.size(), c.asked);
    }
}

// Separators, "..", a colon or a control character make the hook fail before it probes, hence the
// empty g_seen.
TEST_F(LibraryPathTest, HookRefusesNamesThatAreNoPlainName) {
    testing::EngineBlock block{1 << 16};
    EngineContext* ctx = block.create();
    set_library_path(";", -1);
    for (const char* name : {"a/b", "a\\b", "..", "x:y", "a\tb"}) {
        g_seen.clear();
        int32_t length = 0;
        EXPECT_EQ(readlib_path_hook(ctx, name, "vrl", nullptr, nullptr, 0, &length, nullptr,
                                    nullptr, reinterpret_cast<void*>(&recording_probe)),
                  err::fileNotFound)
            << name;
        EXPECT_TRUE(g_seen.empty()) << name;
    }
}

TEST_F(LibraryPathTest, OverLongCandidatesAreSkipped) {
    set_path_separator('/');
    // 250 characters, a separator and the 9 of "stats.vrl" make 260. That candidate is passed over
    // without a probe call, and the search still goes on to "short".
    const std::string dir(250, 'd');
    set_library_path((dir + ";short").c_str(), -1);
    g_seen.clear();
    resolve_library_path("stats", "vrl", nullptr, nullptr, recording_probe, nullptr, 0, nullptr,
                         nullptr);
    EXPECT_EQ(g_seen, (Paths{"short/stats.vrl"}));
}

}  // namespace
}  // namespace mervato
