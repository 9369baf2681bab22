// The document over a packed image: a round trip through write_packed_executable and
// LoadAppImage (caption, about text, title buffer), the recovery dialog after every failure but
// an unreadable or too short file, the redraw poll, closing (format keys written, instance 0
// left open), the title listener rules and an image that only fits after the block grew.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/document.h"
#include "host/host_internal.h"
#include "host/support/app_host_sizes.h"
#include "host/support/scratch_files.h"

namespace mervato {
namespace {

using testing::kAppBlock;
using testing::kAppLimit;

// Packs small applications into files and opens them with an MVDoc, then compares what reached a
// window, a settings store or a host that record their calls. pack() compiles a source and writes
// the file, and load() makes that file the host's executable, runs LoadAppImage and gathers the
// results. An empty string from pack() means failure and must be checked before the path is used.
// The executable path and the title listeners are reached without a document and outlive each one,
// so a test that sets them resets them. Tests that need no image use RecordingHost, which has no
// engine.
std::string scratch(const std::string& name) {
    return testing::scratch_path("document", name);
}

// ASSERT_TRUE needs a function returning void and leaves only this one: after a failed write the
// test is marked failed, but the caller goes on.
void write_file(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(testing::write_whole_file(path, bytes));
}

// The count includes the descriptor that the directory iterator itself holds open, so it only
// serves for comparing two counts taken in the same way. It needs the /proc file system of Linux.
int open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

int no_quit(EngineContext*, int, int, void*) {
    return 0;
}

// Compiles the application in an engine set up as the run-time's and packs it behind a small
// stand-in executable. Empty when it does not compile.
// With initialise the application's init handler runs (a redraw) before the image is written.
std::string pack(const std::string& name, const std::string& source, const std::string& text,
                 bool initialise = false) {
    MVAppHost host(kAppBlock, kAppLimit);
    // LoadingHost installs the same tables with the same block sizes, so an image is written and
    // read under equal conditions.
    if (install_runtime_tables(&host, no_quit, nullptr) != 0) return {};
    int32_t instance = -1;
    int32_t is_data = 0;
    // This is only a name given to the engine: the source is passed from memory and no such file
    // is written here.
    const std::string file = name + ".mv";
    if (mv_open_file(host.holder(), &instance, nullptr, file.data(),
                     static_cast<int32_t>(file.size()), nullptr, source.data(),
                     static_cast<int32_t>(source.size()), false, &is_data, nullptr, nullptr) != 0)
        return {};
    // Runs after the compile because it needs the instance number that mv_open_file stored.
    // Without it the image holds nothing that the init handler would have made.
    if (initialise && mv_redraw(host.holder(), instance) != 0) return {};
    const std::string runtime = scratch("runtime");
    // These 20 bytes come before the image, so a packed file's image starts at offset 20.
    write_file(runtime, "#!stand-in run-time\n");
    const std::string out = scratch(name);
    if (write_packed_executable(host.holder(), runtime.c_str(), out.c_str(), kAppLimit, text.data(),
                                static_cast<int32_t>(text.size())) != 0)
        return {};
    return out;
}

struct FakeWindow : DocumentWindow {
    std::vector<std::string> choices;  // answered in turn; cancel when none is left
    int dialogs = 0;
    int repaints = 0;
    int menus = 0;
    std::u16string caption;
    std::vector<std::u16string> failures;  // shown before each dialog
    void show_load_failure(const std::u16string& text) override { failures.push_back(text); }
    bool choose_executable(std::string* path) override {
        // The counter also grows on a cancelled dialog. With one choice, the first call returns it
        // and leaves dialogs at 1, while a second call returns false and leaves it at 2.
        if (dialogs++ >= static_cast<int>(choices.size())) return false;
        *path = choices[static_cast<size_t>(dialogs - 1)];
        return true;
    }
    // Stores the finished caption instead of the bare title, so "T" is compared as "T - Mervato
    // Runtime". Without a call it stays empty.
    void title_changed(const std::u16string& title) override { caption = document_caption(title); }
    void build_app_menus(bool) override { ++menus; }
    void update_all_views() override { ++repaints; }
};

// Reads answer the fallback whatever was written before. The maps are keyed by the key alone, and
// the group is kept only in order, which also shows the sequence of the writes.
struct FakeSettings : SettingsStore {
    std::map<std::string, std::string> strings;
    std::map<std::string, int64_t> integers;
    std::vector<std::string> order;
    int64_t get_integer(const char*, const char*, int64_t fallback) override { return fallback; }
    std::string get_string(const char*, const char*, const char* fallback) override {
        return fallback;
    }
    void set_integer(const char* group, const char* key, int64_t value) override {
        order.push_back(std::string(group) + "/" + key);
        integers[key] = value;
    }
    void set_string(const char* group, const char* key, std::string_view value) override {
        order.push_back(std::string(group) + "/" + key);
        strings[key] = std::string(value);
    }
};

// The run-time's host, recording the descriptors open at each image load and the restarts of
// the language state.
struct LoadingHost : MVAppHost {
    std::vector<int> descriptors_at_load;
    int restarts = 0;

    LoadingHost() : MVAppHost(kAppBlock, kAppLimit) {
        install_runtime_tables(this, no_quit, nullptr);
    }

    // Carries the loader's own callbacks and user word, because the relays are plain functions and
    // get everything through one pointer. It lives on the stack of mv_undump_with_text, which is
    // long enough since the callbacks run during that call.
    struct Relay {
        LoadingHost* host;
        MVImageReader read;
        MVImageRestart restart;
        void* user;
    };
    static bool relay_read(void* buffer, int32_t bytes, void* r) {
        auto* x = static_cast<Relay*>(r);
        return x->read(buffer, bytes, x->user);
    }
    static bool relay_restart(int32_t phase, int32_t* state, void* r) {
        auto* x = static_cast<Relay*>(r);
        // Only phase 1 is counted, so a restart that calls back in several phases does not count
        // more than once.
        if (phase == 1) ++x->host->restarts;
        return x->restart(phase, state, x->user);
    }
    int mv_undump_with_text(MVImageReader read, MVImageRestart restart, void* user) override {
        // Counted on entry, while the executable being loaded is still open. A file left open from
        // an earlier attempt would make the next number larger.
        descriptors_at_load.push_back(open_descriptors());
        Relay relay{this, read, restart, user};
        // The qualified name calls the base version directly; an unqualified call would come back
        // to this override.
        return MVAppHost::mv_undump_with_text(relay_read, relay_restart, &relay);
    }
};

// A host without engine (creation fails on a block of 0 bytes) whose document-facing answers
// are set by the test and whose calls are recorded.
struct RecordingHost : MVEngineHost {
    // Holds the calls in the order they came, so a comparison also shows calls that should not
    // have been made.
    std::vector<std::string> calls;
    bool redraw_requested = false;
    int redraw_status = 0;
    RecordingHost() : MVEngineHost(0, 0, nullptr, 2) {}
    bool instance_redraw_requested(int32_t) override {
        calls.push_back("instance_redraw_requested");
        return redraw_requested;
    }
    int mv_redraw(int32_t) override {
        calls.push_back("mv_redraw");
        return redraw_status;
    }
    int mv_close_instance(int32_t) override {
        calls.push_back("mv_close_instance");
        return 0;
    }
    // Fills in fixed answers that the closing test expects to find in the settings. The two
    // unnamed outputs are left as the caller set them.
    void mv_get_display_options(char* format, int32_t* digits, char* imaginary, bool* loose,
                                int32_t*, bool*) override {
        calls.push_back("mv_get_display_options");
        *format = 'L';
        *digits = 9;
        *imaginary = 'i';
        *loose = true;
    }
};

// status is what LoadAppImage returned: 1 when an image was loaded, 0 when none was.
struct Loaded {
    int status;
    std::u16string caption;
    std::string about;
    std::u16string title_buffer;
    int dialogs;
    std::vector<std::u16string> failures;
};

// The path is reset as soon as the load is over, so the next test does not start from this file.
// The result takes its values while the document still exists.
Loaded load(const std::string& executable, std::vector<std::string> choices = {}) {
    LoadingHost host;
    FakeWindow window;
    window.choices = std::move(choices);
    set_host_executable_path(utf8_to_utf16(executable.c_str(), -1));
    MVDoc doc(&host, nullptr, &window);
    const int status = doc.LoadAppImage();
    set_host_executable_path(u"");
    return {status, window.caption, about_text(), doc.title_buffer(), window.dialogs,
            window.failures};
}

// A text block keeps the line end before its closing "@}": the version text is "1.0\n".
const char* const kVersion = "version {@\n1.0\n@}\n";
const char* const kBody = "variables v\ninit (v) = 1\n";

TEST(Document, LoadsThePackedImageAndBuildsCaptionAndAboutText) {
    struct Case {
        const char* what;
        std::string source;
        std::string caption;
        std::string about;
    };
    const std::string long_title(200, 'w');
    // The "X" is the text given to pack(). Title, text and version are joined by CR LF, and a
    // missing part takes its separator with it. The single LF at the end belongs to the version
    // text.
    const Case cases[] = {
        {"title and version", std::string("title \"T\"\n") + kVersion + kBody,
         "T - Mervato Runtime", "T\r\nX\r\n1.0\n"},
        {"no title", std::string(kVersion) + kBody, "", "X\r\n1.0\n"},
        {"no version", std::string("title \"T\"\n") + kBody, "T - Mervato Runtime", "T\r\nX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string packed = pack("app", c.source, "X");
        ASSERT_FALSE(packed.empty());
        const Loaded r = load(packed);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.dialogs, 0);
        EXPECT_EQ(utf16_to_utf8(r.caption), c.caption);
        EXPECT_EQ(r.about, c.about);
    }
    const std::string packed = pack("long", "title \"" + long_title + "\"\n" + kBody, "");
    ASSERT_FALSE(packed.empty());
    const Loaded r = load(packed);
    EXPECT_EQ(r.status, 1);
    // Of the 200 letters only the first 120 stay in the title buffer.
    EXPECT_EQ(utf16_to_utf8(r.title_buffer), long_title.substr(0, 120));
}

TEST(Document, TrailerAtTheFilesEndHoldsTheImageStart) {
    const std::string packed = pack("trailer", std::string("title \"T\"\n") + kBody, "X");
    ASSERT_FALSE(packed.empty());
    std::FILE* f = std::fopen(packed.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char t[4];
    std::fseek(f, -4, SEEK_END);
    ASSERT_EQ(std::fread(t, 1, 4, f), 4u);
    std::fclose(f);
    // The trailer holds the offset with its low byte first: 20 is stored as the bytes 20, 0, 0, 0.
    // The top byte is widened to uint32_t before the shift, as 128 or more shifted by 24 would not
    // fit an int.
    const uint32_t start = t[0] | t[1] << 8 | t[2] << 16 | static_cast<uint32_t>(t[3]) << 24;
    EXPECT_EQ(start, std::string("#!stand-in run-time\n").size());
}

TEST(Document, FailuresAskForAnotherExecutableUnlessTheFileIsUnreadableOrShort) {
    const std::string good = pack("good", std::string("title \"G\"\n") + kBody, "X");
    ASSERT_FALSE(good.empty());
    const std::string whole = testing::read_whole_file(good);
    const size_t start = std::string("#!stand-in run-time\n").size();
    auto with_trailer = [&](uint32_t offset) {
        std::string s = whole.substr(0, whole.size() - 4);
        for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>(offset >> (8 * k)));
        return s;
    };
    std::string corrupt_chunk = whole;
    // Changes the byte at file offset 30, ten bytes into the image. XOR with a value other than
    // zero gives a different byte whatever was there.
    corrupt_chunk[start + 10] = static_cast<char>(corrupt_chunk[start + 10] ^ 0x55);
    struct Case {
        const char* what;
        std::string bytes;  // empty: the file does not exist
        int dialogs;
    };
    // No extension is refused here: the dialog comes without a message before it.
    const Case cases[] = {
        {"missing executable", "", 0},
        {"three bytes", "abc", 0},
        {"no image (trailer points into the executable)", with_trailer(2), 1},
        {"start offset beyond the file", with_trailer(static_cast<uint32_t>(whole.size())), 1},
        {"a damaged chunk", corrupt_chunk, 1},
        {"image cut short", whole.substr(0, whole.size() / 2) + whole.substr(whole.size() - 4),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch("bad");
        // All cases share one path, so the file of the case before must go, or the missing
        // executable would exist.
        std::remove(path.c_str());
        if (!c.bytes.empty()) write_file(path, c.bytes);
        const Loaded r = load(path);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.dialogs, c.dialogs);
        EXPECT_EQ(r.caption, u"");
        EXPECT_TRUE(r.failures.empty());
    }
}

TEST(Document, RecoveryLoadsTheChosenExecutableAfterClosingTheFirst) {
    const std::string good = pack("chosen", std::string("title \"Chosen\"\n") + kBody, "X");
    ASSERT_FALSE(good.empty());
    const std::string bare = scratch("bare");
    // The last four bytes are a trailer with the offset 5, which lies inside the plain text. The
    // length 4 is given because the literal would otherwise end at its first zero byte.
    write_file(bare, "plain executable without image" + std::string("\x05\0\0\0", 4));

    LoadingHost host;
    FakeWindow window;
    window.choices = {good};
    set_host_executable_path(utf8_to_utf16(bare.c_str(), -1));
    MVDoc doc(&host, nullptr, &window);
    EXPECT_EQ(doc.LoadAppImage(), 1);
    set_host_executable_path(u"");
    EXPECT_EQ(window.dialogs, 1);
    EXPECT_EQ(window.caption, u"Chosen - Mervato Runtime");
    ASSERT_EQ(host.descriptors_at_load.size(), 2u);
    // Each load has its own executable open. Equal counts therefore mean that the first file was
    // closed before the chosen one was read.
    EXPECT_EQ(host.descriptors_at_load[1], host.descriptors_at_load[0]);
    // One each, although two loads were tried: the failed one neither builds menus nor repaints.
    EXPECT_EQ(window.menus, 1);
    EXPECT_EQ(window.repaints, 1);

    // Cancelled: nothing loaded, the document stays empty and closes cleanly.
    const Loaded cancelled = load(bare);
    EXPECT_EQ(cancelled.status, 0);
    EXPECT_EQ(cancelled.dialogs, 1);
    // A chosen file that cannot be opened ends the load without asking again.
    const Loaded missing = load(bare, {scratch("no_such_executable")});
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.dialogs, 1);
    // Another bare executable is asked about again, then the good one loads.
    const Loaded twice = load(bare, {bare, good});
    EXPECT_EQ(twice.status, 1);
    // The first dialog follows the bare file as the host's own executable, the second follows the
    // same file when it is chosen.
    EXPECT_EQ(twice.dialogs, 2);
    EXPECT_EQ(twice.caption, u"Chosen - Mervato Runtime");
}

TEST(Document, AnImageLargerThanTheFirstBlockLoadsOnce) {
    // A persistent matrix of 9.6 MB in the language state, filled by the init handler: the
    // image is larger than the run-time's first block once was, and restores in the block
    // reserved at the limit without starting again.
    const std::string source = R"(title "Big"
variables v
init (v) = keep(1200)
functions {@
function y = keep(n)
  persistent store
  store = rand(n, 1000);
  y = n;
@}
)";
    // The last argument makes the init handler run before packing. Only then does the store exist:
    // 1200 x 1000 doubles of 8 bytes, or 9,600,000 bytes.
    const std::string packed = pack("big", source, "", true);
    ASSERT_FALSE(packed.empty());
    LoadingHost host;
    FakeWindow window;
    set_host_executable_path(utf8_to_utf16(packed.c_str(), -1));
    MVDoc doc(&host, nullptr, &window);
    EXPECT_EQ(doc.LoadAppImage(), 1);
    set_host_executable_path(u"");
    EXPECT_EQ(host.restarts, 0);
    EXPECT_EQ(window.caption, u"Big - Mervato Runtime");
}

TEST(Document, IdleRedrawRepaintsOnlyAfterARedrawThatChangedSomething) {
    struct Case {
        bool requested;
        int status;
        int repaints;
        std::vector<std::string> calls;
    };
    // Without a request mv_redraw is not called at all. After a redraw, the statuses 0 and 10201
    // lead to a repaint, while 10200 and 501 do not.
    const Case cases[] = {
        {false, 0, 0, {"instance_redraw_requested"}},
        {true, 0, 1, {"instance_redraw_requested", "mv_redraw"}},
        {true, 10201, 1, {"instance_redraw_requested", "mv_redraw"}},
        {true, 10200, 0, {"instance_redraw_requested", "mv_redraw"}},
        {true, 501, 0, {"instance_redraw_requested", "mv_redraw"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        RecordingHost host;
        FakeWindow window;
        host.redraw_requested = c.requested;
        host.redraw_status = c.status;
        MVDoc doc(&host, nullptr, &window);
        doc.IdleRedraw();
        EXPECT_EQ(window.repaints, c.repaints);
        // Compared while the document is still open, so calls made on closing are not in the list
        // yet.
        EXPECT_EQ(host.calls, c.calls);
    }
}

TEST(Document, ClosingWritesTheFormatKeysAndLeavesInstanceZeroOpen) {
    RecordingHost host;
    FakeSettings settings;
    {
        // The inner block ends the document's life here, and its destructor does the writing that
        // is checked below.
        MVDoc doc(&host, &settings, nullptr);
    }
    // The whole list is compared, so a call to mv_close_instance would show up as an extra entry.
    EXPECT_EQ(host.calls, std::vector<std::string>{"mv_get_display_options"});
    EXPECT_EQ(settings.order, (std::vector<std::string>{"1.0/FormatType", "1.0/FormatNDigits",
                                                        "1.0/FormatImagSymbol",
                                                        "1.0/FormatLoose"}));
    EXPECT_EQ(settings.strings["FormatType"], "L");
    EXPECT_EQ(settings.integers["FormatNDigits"], 9);
    EXPECT_EQ(settings.strings["FormatImagSymbol"], "i");
    // The flag is stored as an integer, true as 1, whereas the two symbols are stored as strings
    // of one character.
    EXPECT_EQ(settings.integers["FormatLoose"], 1);
}

TEST(TitleListeners, RemoveMatchesListenerAndNameWithNullNamesEqualOnlyEachOther) {
    struct Listener : TitleListener {
        void OnTitleChanged() override {}
    } a, b;
    TitleListenerList list;
    // The instance numbers serve as labels for the entries, so the lists below show which ones are
    // left and that their order is kept.
    list.add(&a, "title", 0);
    list.add(&a, nullptr, 1);
    list.add(&b, "title", 2);
    list.add(&a, "other", 3);
    list.add(&a, "title", 4);
    list.add(&b, nullptr, 5);
    auto instances = [&] {
        std::vector<int32_t> v;
        for (const auto& e : list.entries()) v.push_back(e.instance);
        return v;
    };
    list.remove(&a, "title");
    // One call removes every match, here 0 and 4. Entry 1 stays because its name is null, 2
    // because of its listener and 3 because of its name.
    EXPECT_EQ(instances(), (std::vector<int32_t>{1, 2, 3, 5}));
    list.remove(&a, nullptr);
    EXPECT_EQ(instances(), (std::vector<int32_t>{2, 3, 5}));
    list.remove(&b, "nothing");
    EXPECT_EQ(instances(), (std::vector<int32_t>{2, 3, 5}));
    list.remove(&b, nullptr);
    EXPECT_EQ(instances(), (std::vector<int32_t>{2, 3}));
}

TEST(TitleListeners, TheDocumentRegistersItsTitleListenerOnce) {
    RecordingHost host;
    MVDoc doc(&host, nullptr, nullptr);
    // The list is shared by the whole process and may hold entries already, so the test compares
    // with this size instead of with 1.
    const size_t before = title_listeners().entries().size();
    EXPECT_TRUE(doc.OnNewDocument());
    EXPECT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(title_listeners().entries().size(), before + 1);
    const TitleListenerEntry& e = title_listeners().entries().back();
    EXPECT_EQ(e.listener, &doc);
    EXPECT_EQ(e.name, "title");
    EXPECT_EQ(e.instance, 0);
    // The list outlives the document and holds its address, so the entry is taken out before doc
    // is destroyed.
    title_listeners().remove(&doc, "title");
}

}  // namespace
}  // namespace mervato
