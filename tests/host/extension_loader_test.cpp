// The extension loader over scratch folders of test libraries: the name filter, both
// interfaces, the rows made for old-interface libraries, the bounds of its lists, unloading, and
// the trust check that keeps libraries others could have written out of the process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "host/support/extension_folder.h"

namespace mervato::testing {
namespace {

using ExtensionLoaderTest = ExtensionFolderTest;

using TestRecord = void (*)(EngineContext**, int*, const ExtensionEntry**, EngineContext**, int*);
using TestShutdown = int (*)(ExtensionCallbacks*);

// Matching takes the whole part before the first dot, so "plot.old.so" answers to "plot" while
// "plotter.so" does not, and "plotte" finds nothing because a mere prefix is not enough.
TEST_F(ExtensionLoaderTest, FilterMatchesTheNameBeforeItsFirstDot) {
    for (const char* name : {"Plot", "plot.old", "plotter"}) copy(name, std::string(name) + ".so");
    // The second name starts with a two-byte UTF-8 letter. Its upper-case form differs in the
    // second byte (84 against A4), so a filter spelt that way must miss, while a filter that
    // differs only in the ASCII X must still match.
    for (const char* name : {"pl_t.so", "\xC3\xA4x.so"}) copy("alpha", name);
    const struct {
        const char* filter;
        std::vector<std::string> names;
    } cases[] = {
        {"plot", {"Plot.so", "plot.old.so"}},
        {"PLOT", {"Plot.so", "plot.old.so"}},
        {"PL_T", {"pl_t.so"}},
        {"pl-t", {}},
        {"\xC3\x84X", {}},  // only A to Z compare without case
        {"\xC3\xA4X", {"\xC3\xA4x.so"}},
        {"plotte", {}},
    };
    for (const auto& c : cases) {
        // Each case starts from empty loader lists and an empty load log. Otherwise the names of
        // earlier cases would show up in the exact comparison below.
        extension_loader_state() = {};
        loaded.clear();
        EXPECT_EQ(scan(c.filter), 0);
        EXPECT_EQ(loaded_names(), c.names) << c.filter;
    }
}

// Checks the install from both ends: the library's own globals, read through its "test_record"
// export, tell what the host passed in, and the loader state tells what the host kept of the
// answer.
TEST_F(ExtensionLoaderTest, CurrentInterfaceInstallsItsTableInFront) {
    const std::string path = copy("alpha", "alpha.so");
    ASSERT_EQ(scan("alpha"), 0);
    EngineContext* install_ctx = nullptr;
    int code = 0;
    const ExtensionEntry* table = nullptr;
    EngineContext* shutdown_ctx = nullptr;
    int shutdowns = -1;
    auto record = export_of<TestRecord>(path, "test_record");
    ASSERT_NE(record, nullptr);
    record(&install_ctx, &code, &table, &shutdown_ctx, &shutdowns);
    EXPECT_EQ(install_ctx, ctx);
    EXPECT_EQ(code, 97);
    EXPECT_EQ(shutdowns, 0);
    const ExtensionLoaderState& s = extension_loader_state();
    ASSERT_EQ(s.current_count, 1);
    // Pointer equality: the loader records the library's own array rather than a copy of it, so
    // the rows live in the library's memory.
    EXPECT_EQ(s.current[0].table, table);
    EXPECT_NE(s.current[0].shutdown, nullptr);
    EXPECT_EQ(s.rows_used, 0) << "no old-interface rows";
    int32_t position = -1;
    // Row 0 of the library's table is the header "@xlib", so "xadd" is table[1]. Position 1
    // follows only if no other table's rows are counted before it.
    EXPECT_EQ(find_extension_by_name(ctx, "xadd", nullptr, 0, &position), &table[1]);
    EXPECT_EQ(position, 1) << "in front of every table installed before";
    ASSERT_EQ(run_text("a = xadd(2, 3);\n"), 0) << message();
    EXPECT_EQ(variable("a"), "5");
}

// Old59999 exports both interfaces but answers version 59999, and its current install function
// would hand back a null table. The loader has to take "InstallFn" instead and count the library
// only in the old-interface list.
TEST_F(ExtensionLoaderTest, VersionOtherThanCurrentFallsBackAndNeitherIsUnmapped) {
    const std::string old = copy("Old59999", "Old59999.so");
    const std::string neither = copy("Neither", "Neither.so");
    EXPECT_EQ(load_one(old), 0);
    EXPECT_EQ(extension_loader_state().current_count, 0);
    EXPECT_EQ(extension_loader_state().old_count, 1);
    ASSERT_EQ(run_text("b = old59();\n"), 0) << message();
    EXPECT_EQ(variable("b"), "59");

    EXPECT_EQ(load_one(neither), err::init);
    // A refused library must not stay in the process, and the load log below must still name only
    // the one accepted before it.
    EXPECT_FALSE(mapped(neither));
    EXPECT_EQ(loaded_names(), std::vector<std::string>{"Old59999.so"});
    EXPECT_EQ(load_one(folder + "/missing.so"), err::init);
}

// The scan goes in name order, so Old59999 comes before Stats. Its header and one function take
// rows 0 and 1, the header and two functions of Stats take rows 2 to 4, and a single empty-named
// row ends both: six rows in all.
TEST_F(ExtensionLoaderTest, OldInterfaceRowsOfOneCallFormOneTable) {
    copy("Stats", "Stats.so");
    copy("Old59999", "Old59999.so");
    ASSERT_EQ(scan(nullptr), 0);
    const ExtensionLoaderState& s = extension_loader_state();
    // Old functions have a different signature from current handlers, so their rows all carry this
    // one entry point instead of the library's function pointer.
    const ExtensionHandler old_entry = reinterpret_cast<ExtensionHandler>(call_old_extension_entry);
    // The expected rows show how descriptors are converted. "<disp" loses its "<" and gets type
    // index 1, where plain functions have -1. The output limits 0x100 and 0x201 of "mean" keep
    // only their low bytes, 0 and 1.
    const struct {
        const char* name;
        bool handler;
        int32_t type_index;
        uint8_t limits[4];
    } rows[] = {
        {"@Old59999", false, 0, {0, 0, 0, 0}}, {"old59", true, -1, {0, 0, 0, 1}},
        {"@Stats", false, 0, {0, 0, 0, 0}},    {"mean", true, -1, {1, 1, 0, 1}},
        {"disp", true, 1, {1, 1, 0, 0}},       {"", false, 0, {0, 0, 0, 0}},
    };
    ASSERT_EQ(s.rows_used, 6);
    ASSERT_EQ(s.old_count, 2);
    EXPECT_EQ(s.old[0].first_row, 0);
    EXPECT_EQ(s.old[1].first_row, 2);
    for (int k = 0; k < 6; ++k) {
        const ExtensionEntry& row = s.rows[k];
        EXPECT_STREQ(row.name, rows[k].name);
        EXPECT_EQ(row.handler, rows[k].handler ? old_entry : nullptr) << k;
        // The handler is the same for each old function, so user_data has to be set on exactly the
        // rows that have a handler, and stay null on headers and the terminator.
        EXPECT_EQ(row.user_data != nullptr, rows[k].handler) << k;
        EXPECT_EQ(row.type_index, rows[k].type_index) << k;
        const uint8_t limits[4] = {row.min_in, row.max_in, row.min_out, row.max_out};
        EXPECT_EQ(std::vector<uint8_t>(limits, limits + 4),
                  std::vector<uint8_t>(rows[k].limits, rows[k].limits + 4))
            << k;
    }
    int32_t position = -1;
    // Counted across the shared table: "@Old59999" 0, "old59" 1, "@Stats" 2, "mean" 3. With a
    // table per library and Stats installed last in front, the answer would be 1.
    EXPECT_EQ(find_extension_by_name(ctx, "mean", nullptr, 0, &position), &s.rows[3]);
    EXPECT_EQ(position, 3) << "one table, installed in front";
    ASSERT_EQ(run_text("m = mean([1 2 3]);\nn = old59();\n"), 0) << message();
    EXPECT_EQ(variable("m"), "2");
    EXPECT_EQ(variable("n"), "59");
}

// Fills the three limits in turn: the row array, then the old-interface list, then the
// current-interface list. The order matters, since each part counts on what the parts before it
// left in the loader state.
TEST_F(ExtensionLoaderTest, ListsAndRowsStopAtTheirBounds) {
    // "Many" gets its header, 254 descriptor rows and the terminator.
    const std::string many = folder + "/many";
    ASSERT_EQ(mkdir(many.c_str(), 0755), 0);
    copy("Many", "Many.so", many);
    ASSERT_EQ(scan(nullptr, many), 0);
    const ExtensionLoaderState& s = extension_loader_state();
    ASSERT_EQ(s.rows_used, kOldExtensionRows);
    EXPECT_STREQ(s.rows[0].name, "@Many");
    // The library offers 300 descriptors, f000 to f299. Row 0 is the header, so f253 lands in row
    // 254, and the rest are cut off so that row 255 can still hold the terminator.
    EXPECT_STREQ(s.rows[254].name, "f253");
    EXPECT_STREQ(s.rows[255].name, "");
    ASSERT_EQ(run_text("x = f253(4);\n"), 0) << message();
    EXPECT_EQ(variable("x"), "4");

    // The old-interface list holds 64 libraries: the 65th is refused and writes nothing.
    const std::string old = folder + "/old";
    ASSERT_EQ(mkdir(old.c_str(), 0755), 0);
    // Numbering from 100 keeps the names equally long, so name order is also numeric order and
    // o164 is the last of the 65.
    for (int k = 0; k < 65; ++k) copy("Old59999", "o" + std::to_string(100 + k) + ".so", old);
    loaded.clear();
    ASSERT_EQ(scan(nullptr, old), 0);
    // Many already holds one of the 64 places. The rows were full before this scan, so a library
    // takes a place in the list even when no row is left for it.
    EXPECT_EQ(s.old_count, 64);
    EXPECT_EQ(loaded.size(), 63u) << "Many and 63 of the folder";
    EXPECT_EQ(load_one(old + "/o164.so"), err::init);
    EXPECT_EQ(s.old_count, 64);
    EXPECT_EQ(s.rows_used, kOldExtensionRows);

    // A scan stops once 64 current-interface libraries are recorded (and then loads nothing
    // more of any interface); another one by path is refused before its install function runs.
    for (int k = 0; k < 66; ++k) copy("alpha", "a" + std::to_string(100 + k) + ".so");
    loaded.clear();
    ASSERT_EQ(scan(nullptr), 0);
    EXPECT_EQ(extension_loader_state().current_count, 64);
    EXPECT_EQ(loaded.size(), 64u);
    // Earlier steps may have left records here; clearing them makes the single entry checked below
    // the one for a165.so.
    extension_loader_state().refusals.clear();
    EXPECT_EQ(load_one(folder + "/a165.so"), err::init);
    EXPECT_EQ(extension_loader_state().current_count, 64);
    ASSERT_EQ(extension_loader_state().refusals.size(), 1u);
    EXPECT_EQ(extension_refusal_text(extension_loader_state().refusals[0]),
              "64 libraries of its interface are loaded already: " + folder + "/a165.so");

    loaded.clear();
    ASSERT_EQ(scan(nullptr, many), 0);
    EXPECT_TRUE(loaded.empty());
}

// Each file is built to fail for one reason only, so that the text shows which check refused it.
// Changing the owner to another user needs root privileges, so the test cannot pass without them.
TEST_F(ExtensionLoaderTest, EveryRefusalNamesTheLibraryAndItsReason) {
    const std::string writable = copy("alpha", "writable.so");
    chmod(writable.c_str(), 0775);
    const std::string foreign = copy("alpha", "foreign.so");
    ASSERT_EQ(chown(foreign.c_str(), 4321, 4321), 0);
    const std::string loose = folder + "/loose";
    ASSERT_EQ(mkdir(loose.c_str(), 0755), 0);
    const std::string in_loose = copy("alpha", "inloose.so", loose);
    // The folder is opened to others only after the library is copied in, which leaves the
    // folder's mode as the reason for the refusal.
    chmod(loose.c_str(), 0757);
    const std::string text = folder + "/text.so";
    ASSERT_TRUE(write_whole_file(text, std::string(100, 'x')));
    // Mode 0755 gets the file past the permission checks, so the refusal comes from the dynamic
    // loader, which finds no ELF header in a hundred x characters.
    chmod(text.c_str(), 0755);
    const std::string fifo = folder + "/fifo.so";
    // Opening a FIFO to read normally blocks until a writer appears, so a loader that opened it
    // before looking at its type could hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const struct {
        std::string path;
        std::string text;
    } cases[] = {
        {folder + "/absent.so", "no such file: " + folder + "/absent.so"},
        {writable, "unsafe file, writable by other users: " + writable},
        {foreign, "unsafe file, owned by another user (uid 4321): " + foreign},
        {fifo, "unsafe file, not a regular file: " + fifo},
        {in_loose, "unsafe folder " + loose + ", writable by other users: " + in_loose},
        {text, "not a library (invalid ELF header): " + text},
        {copy("Neither", "Neither.so"),
         "missing entry point \"InstallVRKExtensions\" or \"InstallFn\": " + folder +
             "/Neither.so"},
        {copy("NoVersion", "NoVersion.so"),
         "missing entry point \"GetVRKExtensionsVersion\": " + folder + "/NoVersion.so"},
        {copy("Version59000", "Version59000.so"),
         "interface version 59000, not 60000: " + folder + "/Version59000.so"},
        // Loaded, but every row after its place would be one off for the code bound to them.
        {copy("NoTable", "NoTable.so"), "installs no built-ins: " + folder + "/NoTable.so"},
        {copy("OldNone", "OldNone.so"), "installs no built-ins: " + folder + "/OldNone.so"},
    };
    for (const auto& c : cases) {
        extension_loader_state().refusals.clear();
        EXPECT_EQ(load_one(c.path), err::init) << c.path;
        ASSERT_EQ(extension_loader_state().refusals.size(), 1u) << c.path;
        EXPECT_EQ(extension_refusal_text(extension_loader_state().refusals[0]), c.text);
    }
    // This covers NoTable and OldNone too: their install functions are there to be called, yet a
    // library without rows does not count as loaded.
    EXPECT_TRUE(loaded.empty());

    // A scan records each refusal of the libraries that match its filter, in name order.
    extension_loader_state().refusals.clear();
    EXPECT_EQ(scan(nullptr), 0);
    std::vector<std::string> refused;
    for (const ExtensionRefusalRecord& r : extension_loader_state().refusals)
        refused.push_back(r.path.substr(r.path.rfind('/') + 1));
    // Byte order puts upper-case names before lower-case ones. inloose.so is missing because it
    // lies in a subfolder, which the scan does not enter.
    EXPECT_EQ(refused, (std::vector<std::string>{"Neither.so", "NoTable.so", "NoVersion.so",
                                                 "OldNone.so", "Version59000.so", "fifo.so",
                                                 "foreign.so", "text.so", "writable.so"}));
    extension_loader_state().refusals.clear();
    EXPECT_EQ(scan("text"), 0);
    EXPECT_EQ(extension_loader_state().refusals.size(), 1u);
}

// The libraries stay mapped after the unload, and that is what lets the test call their exports
// afterwards and read what their shutdown functions stored.
TEST_F(ExtensionLoaderTest, UnloadRemovesTablesThenShutsDownNewestFirst) {
    const std::string alpha = copy("alpha", "alpha.so");
    const std::string stats = copy("Stats", "Stats.so");
    ASSERT_EQ(scan(nullptr), 0);
    ASSERT_EQ(run_text("a = xadd(1, 2);\nm = mean([2 4]);\n"), 0) << message();
    unload_extension_dlls(ctx);

    const ExtensionLoaderState& s = extension_loader_state();
    EXPECT_EQ(s.current_count, 0);
    EXPECT_EQ(s.old_count, 0);
    EXPECT_EQ(find_extension_by_name(ctx, "xadd", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(find_extension_by_name(ctx, "mean", nullptr, 0, nullptr), nullptr);
    EngineContext* install_ctx = nullptr;
    int code = 0;
    const ExtensionEntry* table = nullptr;
    EngineContext* shutdown_ctx = nullptr;
    int shutdowns = 0;
    export_of<TestRecord>(alpha, "test_record")(&install_ctx, &code, &table, &shutdown_ctx,
                                                &shutdowns);
    EXPECT_EQ(shutdown_ctx, ctx);
    EXPECT_EQ(shutdowns, 1);
    ExtensionCallbacks cb{};
    // The library's copy of the callback table starts zeroed and is filled only by "ShutdownFn",
    // so the values below show that shutdown still received a filled table.
    EXPECT_EQ(export_of<TestShutdown>(stats, "test_shutdown")(&cb), 1);
    EXPECT_EQ(cb.version[0], 61);
    EXPECT_EQ(cb.version[1], 61);
    EXPECT_EQ(cb.context, ctx);
    EXPECT_EQ(cb.nargin, 0);
    EXPECT_NE(cb.get_matrix_arg, nullptr);
    EXPECT_TRUE(mapped(alpha));
    EXPECT_TRUE(mapped(stats));
}

TEST_F(ExtensionLoaderTest, OnlyTrustedFilesAndFoldersLoad) {
    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    const std::string good = copy("alpha", "good.so");
    const std::string open_file = copy("alpha", "groupwritable.so");
    chmod(open_file.c_str(), 0775);
    const std::string others_file = copy("alpha", "otherswritable.so");
    chmod(others_file.c_str(), 0757);
    const std::string foreign = copy("alpha", "foreign.so");
    ASSERT_EQ(chown(foreign.c_str(), 4321, 4321), 0);
    const std::string loose = folder + "/loose";
    ASSERT_EQ(mkdir(loose.c_str(), 0755), 0);
    const std::string in_loose = copy("alpha", "inloose.so", loose);
    chmod(loose.c_str(), 0775);
    // Both links lie in the same acceptable folder and differ only in their targets, so the
    // opposite results show that the target's own location is what gets checked.
    const std::string link_open = folder + "/linkopen.so";
    const std::string link_good = folder + "/linkgood.so";
    ASSERT_EQ(symlink(in_loose.c_str(), link_open.c_str()), 0);
    ASSERT_EQ(symlink(good.c_str(), link_good.c_str()), 0);
    const struct {
        std::string path;
        int result;
    } cases[] = {
        {good, 0},    {open_file, err::init}, {others_file, err::init}, {foreign, err::init},
        {in_loose, err::init}, {link_open, err::init}, {link_good, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(load_one(c.path), c.result) << c.path;
    // The second entry comes from linkgood.so, which is logged under the path of its target.
    EXPECT_EQ(loaded, (std::vector<std::string>{good, good})) << "opened by the resolved path";

    // A scan skips them silently; a relative folder still opens absolute paths.
    extension_loader_state() = {};
    loaded.clear();
    ASSERT_EQ(chdir(folder.c_str()), 0);
    // "loose/.." leads back to the scratch folder, yet the logged paths must come out absolute and
    // without the detour. Only good.so and linkgood.so pass, in that order.
    EXPECT_EQ(scan(nullptr, "loose/.."), 0);
    EXPECT_EQ(loaded, (std::vector<std::string>{good, good}));
    char after[PATH_MAX];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, folder.c_str()) << "the current directory is never changed";
    // The working directory belongs to the whole process, so it is put back for the tests that run
    // after this one.
    ASSERT_EQ(chdir(before), 0);
}

}  // namespace
}  // namespace mervato::testing
