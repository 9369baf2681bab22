// The host's first extension table: its rows in their fixed order with the "!lapack" block in
// place, and its built-ins run from VRK text: the feature test, clock and timers, the
// environment, the file dialogs and the desktop opener through fake window services, and the
// answers of a host without them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/support/engine_fixture.h"
#include "host/host_internal.h"
#include "linalg/linalg.h"
#include "vm/support/run_text.h"

namespace mervato::testing {
namespace {

// Pins the table by position, because other tests here reach handlers by bare row number.
// Inserting, removing or moving a row means updating these lists and the indexes 1 to 3, 6, 7, 13,
// 14, 39, 42 and 43 used in this suite.
TEST(HostBuiltins, RowsInTheirFixedOrder) {
    // name, nargin and nargout limits; "-" marks a row without handler (section header).
    const struct {
        const char* name;
        // The four numbers are compared as stored and need not form a range: "+write" has a
        // minimum of 2 and a maximum of 0.
        int min_in, max_in, min_out, max_out;
    } rows[] = {
        {"!VRK", 0, 0, 0, 0},      {"+write", 2, 0, 0, 0},     {"+iocbuffering", 0, 0, 0, 0},
        {"+iocontrol", 0, 0, 0, 0}, {"@VRK", 0, 0, 0, 0},      {"@Mervato", 0, 0, 0, 0},
        {"quit", 0, 0, 0, 0},      {"hasfeature", 1, 1, 1, 1}, {"@VRK", 0, 0, 0, 0},
        {"clock", 0, 0, 1, 1},     {"tic", 0, 0, 0, 0},        {"toc", 0, 0, 1, 1},
        {"@MVdlg", 0, 0, 0, 0},    {"getfile", 0, 2, 1, 1},    {"putfile", 0, 2, 1, 1},
    };
    const struct {
        const char* name;
        int min_in, max_in, min_out, max_out;
    } tail[] = {
        {"@VRK", 0, 0, 0, 0},   {"@lnchurl", 0, 0, 0, 0}, {"launchurl", 1, 1, 0, 1},
        {"@unix", 0, 0, 0, 0},  {"getenv", 1, 1, 1, 1},   {"setenv", 2, 2, 0, 0},
        {"unsetenv", 1, 1, 0, 0},
    };
    // The size is checked before a row is read, so the loops below cannot run past the counted
    // rows. With 15 rows in front and launchurl, third in the tail, at index 39, the tail starts
    // at 37 and the block between them takes 22 rows: 15 + 22 + 7 = 44.
    ASSERT_EQ(std::size(rows) + kLapackSectionRows + std::size(tail),
              static_cast<size_t>(kHostBuiltinRows));
    const ExtensionEntry* t = host_builtin_table();
    // The parameter is auto because rows and tail have two distinct unnamed struct types, so one
    // lambda with a fixed type could not take both.
    auto check = [&](int k, const auto& r) {
        EXPECT_STREQ(t[k].name, r.name) << "row " << k;
        EXPECT_EQ(t[k].type_index, 0) << r.name;
        // A row counts as a section header exactly when it has no handler; a row that is one
        // without the other fails here.
        EXPECT_EQ(is_section_header(t[k]), t[k].handler == nullptr) << r.name;
        EXPECT_EQ(t[k].min_in, r.min_in) << r.name;
        EXPECT_EQ(t[k].max_in, r.max_in) << r.name;
        EXPECT_EQ(t[k].min_out, r.min_out) << r.name;
        EXPECT_EQ(t[k].max_out, r.max_out) << r.name;
    };
    int k = 0;
    for (const auto& r : rows)
        check(k++, r);
    ASSERT_EQ(k, kHostLapackRow);
    // Compares the block byte for byte, so handlers, limits and user data must all equal those of
    // lapack_section(), not just the names.
    EXPECT_EQ(std::memcmp(t + kHostLapackRow, lapack_section(),
                          sizeof(ExtensionEntry) * kLapackSectionRows),
              0);
    k += kLapackSectionRows;
    for (const auto& r : tail)
        check(k++, r);
    // One entry follows the counted rows: its empty name marks the end of the table, so the array
    // holds kHostBuiltinRows + 1 entries.
    EXPECT_EQ(t[kHostBuiltinRows].name[0], '\0');
    EXPECT_STREQ(static_cast<const char*>(t[7].user_data), "fileio");
    EXPECT_EQ(t[42].handler, t[43].handler) << "setenv and unsetenv share their handler";
}

// What a host without window services answers: the console hooks pass every descriptor on,
// the window built-ins and the environment setters are not supported.
TEST(HostBuiltins, WithoutWindowServices) {
    ASSERT_EQ(host_window_services(), nullptr);
    const ExtensionEntry* t = host_builtin_table();
    EngineBlock block(size_t{1} << 16);
    EngineContext* ctx = block.create_and_reset();
    // The handlers are called directly, without the interpreter. Even descriptor 1, standard
    // output, gets badFileID from these three hooks, which here means that the hook does not take
    // the descriptor.
    EXPECT_EQ(handler_as<StreamWriteHandler>(t[1])(ctx, 1, "x", 1, nullptr), err::badFileID);
    EXPECT_EQ(handler_as<IoBufferingHandler>(t[2])(ctx, 1, 1, nullptr), err::badFileID);
    int32_t value = 0;
    EXPECT_EQ(handler_as<IoControlHandler>(t[3])(ctx, 1, IoControlRequest{}, &value, nullptr),
              err::badFileID);
    // Rows by index: 6 quit, 13 getfile, 14 putfile, 39 launchurl, 42 setenv, 43 unsetenv. Each
    // nargin lies within that row's limits, so notSupported is the handler's own answer and not a
    // complaint about the argument count.
    const struct {
        int row, nargin;
    } calls[] = {{6, 0}, {13, 0}, {14, 0}, {39, 1}, {42, 2}, {43, 1}};
    for (const auto& c : calls) {
        for (int k = 0; k < c.nargin; ++k)
            ASSERT_EQ(push_string(ctx, 14, "https://a.test"), 0);
        EXPECT_EQ(handler_as<BuiltinHandler>(t[c.row])(ctx, c.nargin, 1, nullptr),
                  err::notSupported)
            << t[c.row].name;
        // No interpreter clears the stack after a failed direct call, so the pushed arguments are
        // dropped here; otherwise they would lie beneath those of the next row.
        drop_below(ctx, 0, c.nargin);
    }
}

// Window services that record what they were asked and answer as told.
struct FakeServices : HostWindowServices {
    bool confirm = true;
    std::string chosen;
    std::vector<std::string> asked;  // "open|title|filter", "save|title|name", "url|text"
    int closes = 0;

    bool open_file_dialog(const std::string& title, const std::string& filter,
                          std::string* path) override {
        asked.push_back("open|" + title + "|" + filter);
        // A cancelled dialog leaves *path untouched and answers false, so the built-in has to
        // produce its empty string from the answer alone.
        if (confirm) *path = chosen;
        return confirm;
    }
    bool save_file_dialog(const std::string& title, const std::string& name,
                          std::string* path) override {
        asked.push_back("save|" + title + "|" + name);
        if (confirm) *path = chosen;
        return confirm;
    }
    // Always answers true, so when launchurl yields 0 in these tests the built-in itself refused
    // the address.
    bool open_with_desktop(const char* url) override {
        asked.push_back(std::string("url|") + url);
        return true;
    }
    void request_close() override { ++closes; }
};

class HostBuiltinRun : public TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        ASSERT_EQ(install_extension_table(ctx, host_builtin_table(), true), 0);
    }
    // The setters take no engine context, so what they install outlives the test's engine. The
    // services are locals of the test bodies and the pointer to them must not stay behind;
    // WithoutWindowServices also requires it to be null.
    void TearDown() override {
        set_host_window_services(nullptr);
        set_host_local_time_source(nullptr);
        set_host_clock_source(nullptr);
    }
    // Runs one statement and answers its status.
    int run(const std::string& text) { return run_text(text); }
};

// The filter is pairs of label and patterns split by "|". Types may be separated by LF, CR LF or a
// tab. Unknown types are dropped: gif with png keeps gif alone, while png alone gives an empty
// filter without even "All files". A name must match whole, so "text/plai" finds nothing.
TEST(HostBuiltinsFilter, MimeTypesToFilters) {
    const struct {
        const char* types;
        const char* filter;
    } cases[] = {
        {"text/plain\ntext/html", "txt/html|*.txt;*.html|All files|*"},
        {"image/gif\nimage/png", "gif|*.gif|All files|*"},
        {"image/png", ""},
        {"", ""},
        {"text/plain", "txt|*.txt|All files|*"},
        {"application/postscript\r\nimage/tiff", "ps/tiff|*.ps;*.tiff|All files|*"},
        {"text/plai", ""},
        {"text/plain\ttext/xml", "txt/xml|*.txt;*.xml|All files|*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getfile_filter(c.types, static_cast<int>(std::strlen(c.types))), c.filter)
            << c.types;
    // The list stops growing once it holds 100 characters.
    std::string many;
    for (int k = 0; k < 40; ++k)
        many += "application/x-mervato\n";
    // Repeated types are not merged. After 33 entries the list has 33 * 3 - 1 = 98 characters,
    // still under 100, so a 34th is added and makes 101; the last six types are left out.
    const std::string filter = getfile_filter(many.data(), static_cast<int>(many.size()));
    const std::string list = filter.substr(0, filter.find('|'));
    EXPECT_EQ(list.size(), 101u) << list;  // 33 "mv/" then "mv"
}

TEST_F(HostBuiltinRun, ClockReadsEveryFieldAnew) {
    // Static, because the lambda below captures nothing and can reach the time only through a
    // variable that needs no capture.
    static HostLocalTime now;
    set_host_local_time_source([](HostLocalTime* into) {
        *into = now;
        return true;
    });
    now = HostLocalTime{2027, 1, 31, 23, 59, 59.9};
    ASSERT_EQ(run("c1 = clock();"), 0) << message();
    // Only 0.3 seconds later, yet across the end of a month: every field but the year changes, so
    // a field kept from the first call would show.
    now = HostLocalTime{2027, 2, 1, 0, 0, 0.2};
    ASSERT_EQ(run("c2 = clock();"), 0) << message();
    // Values are shown with 17 significant digits, which is why 59.9 appears as its nearest
    // double, 59.899999999999999.
    EXPECT_EQ(variable("c1"), "[2027 1 31 23 59 59.899999999999999]");
    EXPECT_EQ(variable("c2"), "[2027 2 1 0 0 0.20000000000000001]");
}

TEST_F(HostBuiltinRun, TicAndToc) {
    // Before any tic: seconds since the process started.
    ASSERT_EQ(run("t0 = toc();"), 0) << message();
    const double t0 = std::stod(variable("t0"));
    EXPECT_GT(t0, 0.0);
    EXPECT_LT(t0, 3600.0);
    static int64_t counter;
    set_host_clock_source([](bool, int64_t* value) {
        *value = counter;
        return true;
    });
    // The counter is in nanoseconds: tic keeps 5,000,000,000 as reference, and 250,000,000 more
    // read as 0.25 seconds.
    counter = 5'000'000'000;
    ASSERT_EQ(run("tic();"), 0) << message();
    counter += 250'000'000;
    ASSERT_EQ(run("t = toc(); u = toc();"), 0) << message();
    EXPECT_EQ(variable("t"), "0.25");
    EXPECT_EQ(variable("u"), "0.25") << "toc does not move the reference";
}

TEST_F(HostBuiltinRun, GetenvDecodesUtf8) {
    ::setenv("MV_TEST_ACCENT", "\xC3\xA9t\xC3\xA9", 1);
    ::setenv("MV_TEST_EMPTY", "", 1);
    ::unsetenv("MV_TEST_UNSET");
    // The two UTF-8 bytes C3 A9 become the single character U+00E9. An unset variable, an empty
    // one and an empty name all give the empty string without an error, so a caller cannot tell
    // them apart.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"v = getenv('MV_TEST_ACCENT');", "'\\u00E9t\\u00E9'"},
        {"v = getenv('MV_TEST_EMPTY');", "''"},
        {"v = getenv('MV_TEST_UNSET');", "''"},
        {"v = getenv('');", "''"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run(c.text), 0) << c.text << message();
        EXPECT_EQ(variable("v"), c.shown) << c.text;
    }
    EXPECT_EQ(run("setenv('A', 'b');"), err::notSupported);
    EXPECT_EQ(run("unsetenv('A');"), err::notSupported);
    EXPECT_EQ(run("v = getenv(3);"), err::wrongType46);
}

TEST_F(HostBuiltinRun, FileDialogsThroughTheServices) {
    FakeServices services;
    set_host_window_services(&services);
    services.chosen = "/home/u/r\xC3\xA9sum\xC3\xA9.txt";
    // Character 233 reaches the dialog title as the UTF-8 bytes C3 A9, and the chosen path is
    // decoded the other way. The doubled backslash leaves \n for sprintf, which makes the line
    // break between the two types.
    ASSERT_EQ(run("p = getfile(['Pick ' 233], sprintf('text/plain\\ntext/html'));"), 0)
        << message();
    EXPECT_EQ(variable("p"), "'/home/u/r\\u00E9sum\\u00E9.txt'");
    ASSERT_EQ(run("q = getfile();"), 0) << message();
    services.confirm = false;
    ASSERT_EQ(run("r = getfile('Again', 'image/png');"), 0) << message();
    EXPECT_EQ(variable("r"), "''");
    services.confirm = true;
    services.chosen = "/tmp/out.txt";
    ASSERT_EQ(run("s = putfile('Save as', ['n' 233 '.txt']);"), 0) << message();
    EXPECT_EQ(variable("s"), "'/tmp/out.txt'");
    const std::vector<std::string> asked = {
        "open|Pick \xC3\xA9|txt/html|*.txt;*.html|All files|*",
        "open||",
        "open|Again|",
        "save|Save as|n\xC3\xA9.txt",
    };
    EXPECT_EQ(services.asked, asked);
}

TEST_F(HostBuiltinRun, LaunchurlOnlyHandsOverWebAndMailAddresses) {
    FakeServices services;
    set_host_window_services(&services);
    // The scheme is matched without regard to case, but the address is handed over as written. A
    // leading blank is enough to refuse it. Refusal is the answer 0 with status 0, not an error,
    // and the opener is not called.
    const struct {
        const char* url;
        bool launched;
    } cases[] = {
        {"https://example.invalid/a", true},
        {"http://example.invalid", true},
        {"mailto:a@example.invalid", true},
        {"HTTPS://example.invalid/b", true},
        {"file:///a.txt", false},
        {"javascript:x", false},
        {"a-program", false},
        {"x; rm -rf ~", false},
        {"ftp://h", false},
        {"", false},
        {" https://a.test", false},
    };
    for (const auto& c : cases) {
        services.asked.clear();
        ASSERT_EQ(run(std::string("b = double(launchurl('") + c.url + "'));"), 0)
            << c.url << message();
        EXPECT_EQ(variable("b"), c.launched ? "1" : "0") << c.url;
        const std::vector<std::string> expected =
            c.launched ? std::vector<std::string>{std::string("url|") + c.url}
                       : std::vector<std::string>{};
        EXPECT_EQ(services.asked, expected) << c.url;
    }
    EXPECT_EQ(run("launchurl(3);"), err::wrongType46);
    // As a statement it leaves nothing behind; called for no result it pushes nothing.
    const ExtensionEntry* row = find_table_row(host_builtin_table(), "launchurl");
    for (int nargout : {-1, 0}) {
        const int before = values();
        ASSERT_EQ(push_string(ctx, 14, "https://a.test"), 0);
        ASSERT_EQ(handler_as<BuiltinHandler>(*row)(ctx, 1, nargout, nullptr), 0);
        // The argument is consumed in both cases. With nargout -1, a statement, one NoValue takes
        // its place, so the count ends one higher than before the push; with 0 the stack is back
        // where it was.
        EXPECT_EQ(values(), before + (nargout < 0 ? 1 : 0)) << nargout;
        if (nargout < 0) {
            EXPECT_EQ(describe(0), "NoValue");
            drop_below(ctx, 0, 1);
        }
    }
}

TEST_F(HostBuiltinRun, QuitAsksTheWindowToClose) {
    FakeServices services;
    set_host_window_services(&services);
    // quit only passes the request on and returns, so the assignment after it still runs.
    ASSERT_EQ(run("quit(); x = 1;"), 0) << message();
    EXPECT_EQ(services.closes, 1);
    EXPECT_EQ(variable("x"), "1") << "the handler runs on after quit";
}

}  // namespace
}  // namespace mervato::testing
