// The console hooks and their installation: descriptors 1 to 3 are swallowed, or written to the
// console's streams when it has them; the host tables are filled and registered (the file table
// searched before the built-in table, the figure-window table in front of both), and the file
// table's rows in their order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_internal.h"
#include "text/text.h"

namespace mervato::testing {
namespace {

// Tries the console hooks first by direct calls with a null engine context, then through the table
// rows that install_host_hooks fills, and last by commands run in an engine. The console streams
// and both host tables are reached without a host, so what one test sets is still there for the
// next test in the same process. The streams are therefore cleared by the test that set them, and
// the rows are compared right after an installation. A hook answers 0 for a descriptor it takes
// and err::badFileID for one it leaves to others.
TEST(ConsoleHooks, DescriptorsOneToThreeAreDiscarded) {
    // Descriptor 3 is the mixed case: writing and buffering succeed, but every control request
    // gives 301. That is the value of err::badFileID, which the next test expects for descriptor
    // 4.
    const struct {
        int fd;
        int write, buffering, control;
    } cases[] = {
        {1, 0, 0, 0},       {2, 0, 0, 0},          {3, 0, 0, 301},      {0, 301, 301, 301},
        {4, 301, 301, 301}, {1024, 301, 301, 301}, {-1, 301, 301, 301},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(write_console_hook(nullptr, c.fd, "text", 4, nullptr), c.write) << c.fd;
        EXPECT_EQ(console_iocbuffering(nullptr, c.fd, 1, nullptr), c.buffering) << c.fd;
        for (IoControlRequest r :
             {IoControlRequest::flush, IoControlRequest::end_of_file, IoControlRequest::tell}) {
            // The value starts at 77 so that a hook storing even a 0 through the pointer would be
            // noticed.
            int32_t value = 77;
            EXPECT_EQ(iocontrol_console_hook(nullptr, c.fd, r, &value, nullptr), c.control) << c.fd;
            EXPECT_EQ(value, 77) << "nothing answered through the value";
        }
    }
}

// Without a display the console has streams: descriptor 1 goes to the first, 2 and 3 and the
// host's own messages to the second; everything written still succeeds.
TEST(ConsoleHooks, WithStreamsTheConsoleWritesThem) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    set_host_console({out, err});
    EXPECT_EQ(write_console_hook(nullptr, 1, "one\n", 4, nullptr), 0);
    EXPECT_EQ(write_console_hook(nullptr, 2, "two\n", 4, nullptr), 0);
    EXPECT_EQ(write_console_hook(nullptr, 3, "three\n", 6, nullptr), 0);
    EXPECT_EQ(write_console_hook(nullptr, 4, "four\n", 5, nullptr), err::badFileID);
    // A null text with length 0 must be accepted, and it adds nothing to the first stream.
    EXPECT_EQ(write_console_hook(nullptr, 1, nullptr, 0, nullptr), 0);
    int32_t value = 0;
    EXPECT_EQ(iocontrol_console_hook(nullptr, 1, IoControlRequest::flush, &value, nullptr), 0);
    // The message is passed without a line end, yet "mervato: a reason\n" is read back, so
    // host_console_message adds it.
    host_console_message("mervato: a reason");
    // The streams are taken away before contents() closes the files, since a later write would
    // otherwise go to a closed FILE. From here on a write still answers 0 but leaves no text.
    set_host_console({});
    host_console_message("not written");
    EXPECT_EQ(write_console_hook(nullptr, 1, "gone", 4, nullptr), 0);
    // Each file can be read only once, because the lambda closes it, and closing a tmpfile deletes
    // it. The character is held in an int so that EOF differs from a byte 0xFF.
    auto contents = [](std::FILE* f) {
        std::rewind(f);
        std::string text;
        for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text.push_back(char(c));
        std::fclose(f);
        return text;
    };
    EXPECT_EQ(contents(out), "one\n");
    EXPECT_EQ(contents(err), "two\nthree\nmervato: a reason\n");
}

TEST(ConsoleHooks, FileTableRowsInTheirOrder) {
    const std::vector<std::string> names = {"@VRK",    "fopen",      "+read",    "+write",
                                            "+fclose", "+iocontrol", "+readlib", "+convertcharset"};
    // The sizes must agree before the loop, which indexes names up to kHostFileIoRows.
    ASSERT_EQ(names.size(), static_cast<size_t>(kHostFileIoRows));
    const ExtensionEntry* t = host_file_io_table();
    for (int k = 0; k < kHostFileIoRows; ++k)
        EXPECT_EQ(t[k].name, names[k]) << k;
    // A row with an empty name follows the last real row and marks the end for code that is given
    // no row count.
    EXPECT_EQ(t[kHostFileIoRows].name[0], '\0');
    EXPECT_EQ(t[0].handler, nullptr);
    // fopen takes one or two inputs and returns exactly one output.
    EXPECT_EQ(t[1].min_in, 1);
    EXPECT_EQ(t[1].max_in, 2);
    EXPECT_EQ(t[1].min_out, 1);
    EXPECT_EQ(t[1].max_out, 1);
    EXPECT_EQ(t[2].min_in, 0) << "+read takes one byte a call in line mode";
    EXPECT_EQ(t[3].min_in, 1) << "+write ends lines with LF";
    // Before the first fopen no descriptor is the host's.
    char buffer[4];
    int count = 0;
    int32_t value = 0;
    EXPECT_EQ(handler_as<StreamReadHandler>(t[2])(nullptr, 1024, buffer, 4, &count, nullptr),
              err::badFileID);
    EXPECT_EQ(handler_as<StreamWriteHandler>(t[3])(nullptr, 1024, "x", 1, nullptr), err::badFileID);
    EXPECT_EQ(handler_as<StreamCloseHandler>(t[4])(nullptr, 1024, nullptr), err::badFileID);
    EXPECT_EQ(
        handler_as<IoControlHandler>(t[5])(nullptr, 1024, IoControlRequest::flush, &value, nullptr),
        err::badFileID);
    EXPECT_EQ(t[6].handler, as_handler(readlib_path_hook));
    EXPECT_EQ(t[7].handler, as_handler(convert_charset_hook));
    // The fopen row carries the UTF-16 encoder as its user word.
    using Encoder = int64_t (*)(const char16_t*, int64_t, char*);
    // The static_cast fixes the function type before the address becomes a void*, so an encoder
    // with another signature would not compile here.
    EXPECT_EQ(t[1].user_data, reinterpret_cast<void*>(static_cast<Encoder>(utf16_to_utf8)));
}

TEST(ConsoleHooks, FindTableRowMatchesWholeNames) {
    const ExtensionEntry* t = host_builtin_table();
    EXPECT_EQ(find_table_row(t, "+write"), t + 1);
    EXPECT_EQ(find_table_row(t, "@VRK"), t + 4) << "the first of several";
    EXPECT_EQ(find_table_row(t, "unsetenv"), t + kHostBuiltinRows - 1);
    // A shorter name, a longer one, one in the wrong case (the row is "quit") and an empty one
    // must each find nothing.
    for (const char* missing : {"+writ", "+write2", "QUIT", ""})
        EXPECT_EQ(find_table_row(t, missing), nullptr) << missing;
}

int g_quit_calls = 0;
// Reads its answer through the user word, so that word must point to an int whenever the row is
// run. The installations that pass nullptr never run it.
int quit_stand_in(EngineContext*, int, int, void* user) {
    ++g_quit_calls;
    return *static_cast<int*>(user);
}

// Only its address matters: it differs from read_host_library, which shows that the "+readlib" row
// was replaced.
int other_probe(const char*, bool, char*, int32_t, int32_t*) {
    return 0;
}

TEST(ConsoleHooks, InstallFillsAndRegistersBothTables) {
    MVAppHost host(1 << 20, 1 << 20);
    ASSERT_EQ(host.creation_status(), 0);
    EngineContext* lang = mv_language(host.engine());
    // The engine may already hold tables, so the test counts the three new ones from this number.
    const int32_t tables = lang->table_count;
    int quit_answer = 0;
    // The 2 after write_console_hook ends up as min_in of the "+write" row and selects CR LF line
    // ends. The later installation passes 1 and the row then holds 1.
    ASSERT_EQ(install_host_hooks(host.engine(), write_console_hook, 2, console_iocbuffering,
                                 iocontrol_console_hook, &host, read_host_library, nullptr, nullptr,
                                 nullptr, quit_stand_in, &quit_answer, 0),
              0);
    const ExtensionEntry* builtins = host_builtin_table();
    const ExtensionEntry* files = host_file_io_table();
    // The three console rows share the host as their user word, while quit carries a word of its
    // own.
    const struct {
        const char* name;
        ExtensionHandler handler;
        void* user;
    } rows[] = {
        {"+write", as_handler(write_console_hook), &host},
        {"+iocbuffering", as_handler(console_iocbuffering), &host},
        {"+iocontrol", as_handler(iocontrol_console_hook), &host},
        {"quit", as_handler(quit_stand_in), &quit_answer},
    };
    for (const auto& r : rows) {
        const ExtensionEntry* row = find_table_row(builtins, r.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->handler, r.handler) << r.name;
        EXPECT_EQ(row->user_data, r.user) << r.name;
    }
    EXPECT_EQ(find_table_row(builtins, "+write")->min_in, 2) << "CR LF line ends";
    EXPECT_EQ(find_table_row(files, "+readlib")->user_data,
              reinterpret_cast<void*>(&read_host_library));
    EXPECT_EQ(find_table_row(files, "+readlib")->handler, as_handler(readlib_path_hook));

    // The figure-window table in front, then the file table, then the built-in table.
    ASSERT_EQ(lang->table_count, tables + 3);
    EXPECT_EQ(lang->table_refs[0].entries, mv_figure_window_table());
    EXPECT_EQ(lang->table_refs[1].entries, files);
    EXPECT_EQ(lang->table_refs[2].entries, builtins);
    const ExtensionEntry* first = find_extension_by_name(lang, "+write", nullptr, 0, nullptr);
    EXPECT_EQ(first, find_table_row(files, "+write"));
    // Passing the row found before continues the search behind it. This is how the console's
    // "+write" is reached although the file table has a row of the same name in front.
    EXPECT_EQ(find_extension_by_name(lang, "+write", first, 0, nullptr),
              find_table_row(builtins, "+write"));

    // The quit row runs the handler given, with its user data.
    const ExtensionEntry* quit = find_extension_by_name(lang, "quit", nullptr, 0, nullptr);
    ASSERT_NE(quit, nullptr);
    g_quit_calls = 0;
    EXPECT_EQ(handler_as<BuiltinHandler>(*quit)(lang, 0, 0, quit->user_data), 0);
    EXPECT_EQ(g_quit_calls, 1);

    // A second installation (another host) takes the new words.
    EXPECT_EQ(install_host_hooks(nullptr, write_console_hook, 1, console_iocbuffering,
                                 iocontrol_console_hook, nullptr, other_probe, nullptr, nullptr,
                                 nullptr, quit_stand_in, nullptr, 0),
              0);
    // The pointers taken before the second installation still serve, because the rows are
    // overwritten in place.
    EXPECT_EQ(find_table_row(builtins, "+write")->min_in, 1);
    EXPECT_EQ(find_table_row(files, "+readlib")->user_data, reinterpret_cast<void*>(&other_probe));
}

TEST(ConsoleHooks, CodeWritingToTheConsoleSucceedsSilently) {
    MVAppHost host(1 << 20, 1 << 20);
    ASSERT_EQ(host.creation_status(), 0);
    ASSERT_EQ(install_host_hooks(host.engine(), write_console_hook, 2, console_iocbuffering,
                                 iocontrol_console_hook, &host, read_host_library, nullptr,
                                 nullptr, nullptr, quit_stand_in, nullptr, 0),
              0);
    MVEngineContext* holder = host.engine();
    // For descriptor 1 the file table's "+write" is met first, and the built-in table's row behind
    // it takes the text. For 1024 both rows refuse, so the command itself ends with
    // err::badFileID.
    const struct {
        const char* line;
        int status;
    } lines[] = {
        {"fprintf(1, 'out'); disp(1); fprintf(2, 'err'); fprintf(3, 'three');", 0},
        // Past the console, no host file is open yet: every hook passes the descriptor on.
        {"fprintf(1024, 'file');", err::badFileID},
    };
    for (const auto& l : lines)
        EXPECT_EQ(mv_execute_command(&holder, l.line, static_cast<int32_t>(std::strlen(l.line))),
                  l.status)
            << l.line;
}

}  // namespace
}  // namespace mervato::testing
