// Opening a text: a library's source is refused, a data file opens the application it names
// (read through the library readers) with its data, any other text compiles as an application.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mv/mv.h"
#include "mv/record_access.h"
#include "support/mv_test_host.h"
#include "support/variable_source.h"

namespace mervato {
namespace {

using testing::MVTestHost;
using testing::variable_source;

// A "+readlib" row serving "app.mv"; it notes every name it is asked for.
struct Served {
    std::vector<std::string> asked;
};

const char kApplication[] = "variables x y\ninit (x, y) = deal(1, 2)\n";

int serve(EngineContext*, const char* name, const char*, const char*, char* buffer, int32_t size,
          int32_t* length, int32_t*, uint8_t*, void* user) {
    static_cast<Served*>(user)->asked.emplace_back(name);
    if (std::string(name) != "app.mv") return 300;
    const std::string text = kApplication;
    *length = static_cast<int32_t>(text.size());
    if (buffer != nullptr && *length <= size) text.copy(buffer, text.size());
    return 0;
}

class OpenFile : public ::testing::Test {
  protected:
    OpenFile() {
        rows_[0] = ExtensionEntry{as_handler(&serve), &served, 0, "+readlib", 0, 0, 0, 0};
        EXPECT_EQ(mv_add_builtin_table(host.ctx(), rows_), 0);
    }
    int open(const std::string& name, const std::string& text, int32_t* is_data = nullptr) {
        texts_.push_back(text);
        int32_t instance = -5;
        return mv_open_file(host.holder(), &instance, nullptr, name.data(),
                            static_cast<int32_t>(name.size()), nullptr, texts_.back().data(),
                            static_cast<int32_t>(texts_.back().size()), true, is_data, nullptr,
                            nullptr);
    }

    MVTestHost host{size_t{4} << 20};
    Served served;
    ExtensionEntry rows_[2] = {};
    std::vector<std::string> texts_;
};

TEST_F(OpenFile, LibrarySourceIsRefused) {
    for (const char* text : {"", "variable x", "%MV app.mv\nx = 3;"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(open("lib.vrl", text), 10057);
    }
    EXPECT_TRUE(served.asked.empty());
}

TEST_F(OpenFile, DataFileOpensTheApplicationItNames) {
    int32_t is_data = -1;
    ASSERT_EQ(open("saved.mvd", "%MV app.mv\nx=3;", &is_data), 0);
    EXPECT_EQ(is_data, 1);
    const char* name = nullptr;
    int32_t length = 0;
    instance_file_name(host.ctx(), 0, &name, &length);
    EXPECT_EQ(std::string(name, static_cast<size_t>(length)), "app.mv");
    ASSERT_EQ(mv_init_instance(host.holder(), 0), 0);
    EXPECT_EQ(variable_source(host, 0, "x"), "3") << "the data replaces what init stored";
    EXPECT_EQ(variable_source(host, 0, "y"), "2") << "the init handler ran";

    // "%MV" without its space is no data-file header: the text compiles as an application.
    is_data = -1;
    ASSERT_EQ(open("plain.mv", "%MVapp.mv\nvariable z\n", &is_data), 0);
    EXPECT_EQ(is_data, 0);
    instance_file_name(host.ctx(), 0, &name, &length);
    EXPECT_EQ(std::string(name, static_cast<size_t>(length)), "plain.mv");
    EXPECT_EQ(variable_source(host, 0, "z"), "");
}

// A saved data file opens the application again with the saved values.
TEST_F(OpenFile, SavedFileOpensAgain) {
    ASSERT_EQ(open("saved.mvd", "%MV app.mv\nx=3;"), 0);
    ASSERT_EQ(mv_init_instance(host.holder(), 0), 0);
    host.take_output(3);
    ASSERT_EQ(mv_save_file(host.holder(), 0, 3, false), 0);
    const std::string saved = host.take_output(3);
    EXPECT_EQ(saved.rfind("%MV app.mv\r\n\r\n", 0), 0u);
    int32_t is_data = -1;
    ASSERT_EQ(open("again.mvd", saved, &is_data), 0);
    EXPECT_EQ(is_data, 1);
    EXPECT_EQ(variable_source(host, 0, "x"), "");
    ASSERT_EQ(mv_init_instance(host.holder(), 0), 0);
    EXPECT_EQ(variable_source(host, 0, "x"), "3");
}

// A data file chooses no path and no URL: such names are refused before any reader is asked.
TEST_F(OpenFile, DataFileNamesThatCouldChooseAPathAreRefused) {
    for (const std::string& bad : std::vector<std::string>{"../app.mv", "dir/app.mv", "a\\app.mv",
                                                           "http://h/app.mv", "c:app.mv",
                                                           "a\x7f"
                                                           "b.mv"}) {
        SCOPED_TRACE(bad);
        host.take_output(2);
        EXPECT_EQ(open("saved.mvd", "%MV " + bad + "\nx = 3;"), err::libNotFound);
        EXPECT_EQ(host.take_output(2), "Library not found '" + bad + "'\r\n");
    }
    EXPECT_TRUE(served.asked.empty());
    EXPECT_EQ(open("saved.mvd", "%MV " + std::string(250, 'a')), 10000);
}

// The window commands a data file's window size sends: 83 with the size; 115 is answered with
// 640 x 480.
struct SizeCommands {
    std::vector<std::vector<int32_t>> sizes_sent;
    static int command(MVEngineContext*, int32_t, int32_t command, intptr_t, void* pointer,
                       int32_t, void* user) {
        auto* log = static_cast<SizeCommands*>(user);
        auto* wh = static_cast<int32_t*>(pointer);
        if (command == 83) log->sizes_sent.push_back({wh[0], wh[1]});
        if (command != 115) return 0;
        wh[0] = 640;
        wh[1] = 480;
        return 1;
    }
};

std::string text_of(MVEngineContext* ctx, char letter) {
    const char* text = nullptr;
    int32_t length = 0;
    if (mv_get_text(ctx, 0, letter, 'n', 0, &text, &length) != 0) return "-";
    return std::string(text, static_cast<size_t>(length));
}

// The texts and the window size of a data file reach the application through its built-ins, and
// a save writes them back.
TEST_F(OpenFile, TextsAndWindowSizeOfADataFile) {
    SizeCommands windows;
    mv_set_window_callbacks(host.ctx(), nullptr, &SizeCommands::command, &windows);
    ASSERT_EQ(open("saved.mvd", "%MV app.mv\n_title = 'Saved';\n_help = 'Help me';\n"
                                "_winsize = [640 480];\n"),
              0);
    ASSERT_EQ(mv_init_instance(host.holder(), 0), 0);
    EXPECT_EQ(text_of(host.ctx(), 't'), "Saved");
    EXPECT_EQ(text_of(host.ctx(), 'h'), "Help me");
    EXPECT_EQ(windows.sizes_sent, (std::vector<std::vector<int32_t>>{{640, 480}}));

    host.take_output(3);
    ASSERT_EQ(mv_save_file(host.holder(), 0, 3, false), 0);
    const std::string saved = host.take_output(3);
    for (const char* line : {"_title = 'Saved';", "_help = 'Help me';", "_winsize = [640,480];"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << " in " << saved;

    MVTestHost fresh{size_t{4} << 20};
    ExtensionEntry rows[2] = {ExtensionEntry{as_handler(&serve), &served, 0, "+readlib", 0, 0, 0, 0},
                              ExtensionEntry{}};
    ASSERT_EQ(mv_add_builtin_table(fresh.ctx(), rows), 0);
    int32_t instance = -5;
    ASSERT_EQ(mv_open_file(fresh.holder(), &instance, nullptr, "again.mvd", 9, nullptr,
                           saved.data(), static_cast<int32_t>(saved.size()), true, nullptr,
                           nullptr, nullptr),
              0);
    ASSERT_EQ(mv_init_instance(fresh.holder(), 0), 0);
    EXPECT_EQ(text_of(fresh.ctx(), 't'), "Saved");
    EXPECT_EQ(text_of(fresh.ctx(), 'h'), "Help me");
}

}  // namespace
}  // namespace mervato
