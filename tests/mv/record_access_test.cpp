// The record accessors and the application's library served through "+readlib".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/library_loader.h"
#include "mv/app_library.h"
#include "mv/mv.h"
#include "mv/record_access.h"
#include "support/compile_fixture.h"
#include "support/mv_test_host.h"
#include "support/record_writer.h"
#include "mv/mv_errors.h"

namespace mervato {
namespace {

using testing::append_file_header;
using testing::append_record;
using testing::compile_application;
using testing::CompileOutcome;
using testing::MVTestHost;
using testing::string_words;

// The kept source as the compiler stores it: block start, block length, block line, the text.
std::vector<int32_t> source_words(const std::string& text, int32_t start, int32_t length,
                                  int32_t line) {
    // Start and length count characters of the text, the start from 0. Tests that have no function
    // block pass 0 for all three numbers.
    std::vector<int32_t> words{start, length, line};
    for (int32_t w : string_words(text))
        words.push_back(w);
    return words;
}

// Builds instances in a test host, either by compiling source text or by writing records by hand.
// append_record takes no instance: the record joins the one built last, so an instance has to be
// given its records before the next one is created.
class RecordAccess : public ::testing::Test {
  protected:
    CompileOutcome compile(const std::string& text, bool single = true,
                           const std::string& name = "app.mv") {
        // The copy stays until the test ends, so a caller can pass a temporary string.
        texts_.push_back(text);
        return compile_application(host, texts_.back(), single, name);
    }
    // A new instance holding a file header and the records given.
    int32_t instance_with(const std::string& name, std::vector<int32_t> kinds) {
        int32_t id = 0;
        EXPECT_EQ(instance_new(host.ctx(), &id), 0);
        append_file_header(host.ctx(), id, name);
        for (int32_t kind : kinds) {
            // A script record carries its text as words. Records of other kinds are written with
            // an empty body, as only their presence matters here.
            append_record(host.ctx(), kind,
                          kind == kRecordScript ? string_words("x = 1") : std::vector<int32_t>{});
        }
        return id;
    }
    std::string source_of(int32_t instance, int* status) {
        const char* text = nullptr;
        int32_t length = 0;
        *status = instance_source_text(host.ctx(), instance, &text, &length);
        // After an error the pointer may still be null, so it is not turned into a string.
        return *status == 0 ? std::string(text, static_cast<size_t>(length)) : "";
    }

    MVTestHost host{size_t{4} << 20};
    std::vector<std::string> texts_;
};

TEST_F(RecordAccess, KindOfFileAndSourceText) {
    ASSERT_EQ(compile("variable x").status, 0);
    append_record(host.ctx(), kRecordSource, source_words("variable x\n", 0, 0, 0));
    const int32_t script = instance_with("s.vrk", {kRecordScript});
    const int32_t bare = instance_with("b.mv", {});
    // Differs from the bare instance by one record, and that record alone makes it count as an
    // application.
    const int32_t title_only = instance_with("t.mv", {kRecordEndLanguage});
    int32_t no_file = 0;
    ASSERT_EQ(instance_new(host.ctx(), &no_file), 0);
    // The source of an application comes from its source record, that of a script from its script
    // record. Having neither, having no file and not existing at all give the same error, 10058.
    // So being an application does not mean that there is a source to read: title_only is one and
    // still fails.
    const struct {
        int32_t instance;
        bool application;
        int status;
        std::string source;
    } cases[] = {
        {0, true, 0, "variable x\n"},  {script, false, 0, "x = 1"}, {bare, false, 10058, ""},
        {title_only, true, 10058, ""}, {no_file, false, 10058, ""}, {99, false, 10058, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instance);
        EXPECT_EQ(instance_is_application(host.ctx(), c.instance), c.application);
        int status = 0;
        EXPECT_EQ(source_of(c.instance, &status), c.source);
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(RecordAccess, SetFileName) {
    ASSERT_EQ(compile("variable x").status, 0);
    const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    // The name field has 32 bytes, the last for the closing null. A longer name is cut to 31
    // characters and the call still succeeds.
    ASSERT_EQ(instance_set_file_name(host.ctx(), 0, forty.data(), 40), 0);
    const char* name = nullptr;
    int32_t length = 0;
    instance_file_name(host.ctx(), 0, &name, &length);
    EXPECT_EQ(std::string(name, static_cast<size_t>(length)), forty.substr(0, 31));
    EXPECT_EQ(name[31], '\0');
    // Length -1 means that the name runs up to its null.
    ASSERT_EQ(instance_set_file_name(host.ctx(), 0, "b.mv", -1), 0);
    instance_file_name(host.ctx(), 0, &name, &length);
    EXPECT_EQ(std::string(name, static_cast<size_t>(length)), "b.mv");
    // The 4 characters of "b.mv" and these 28 bytes make up the whole field, so nothing of the
    // longer name is left behind.
    EXPECT_EQ(std::memcmp(name + 4, std::string(28, '\0').data(), 28), 0);
    // 10042 is the error for an unknown instance, not a number formed from the 42: instance 5 gets
    // the same code in the next test.
    EXPECT_EQ(instance_set_file_name(host.ctx(), 42, "c.mv", -1), 10042);
}

TEST_F(RecordAccess, ExtensionsAndDocumentTypes) {
    ASSERT_EQ(compile("extension \"alpha\"\ndocopen \"txt\" \"Text\" f\nextension \"beta\"\n"
                      "docsave \"csv\" g\ndocopen \"dat\" h\n")
                  .status,
              0);
    std::vector<std::string> names;
    // n counts extension records only, passing over the document records between them: "alpha" is
    // 0, "beta" is 1. The loop has no bound of its own and ends with the error for n = 2.
    for (int32_t n = 0;; ++n) {
        const char* name = nullptr;
        int32_t length = 0;
        const int e = instance_extension_name(host.ctx(), 0, n, &name, &length);
        if (e != 0) {
            EXPECT_EQ(e, mverr::undefElement);
            break;
        }
        names.emplace_back(name, static_cast<size_t>(length));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));

    for (const auto& [kind, expected] : std::vector<std::pair<int32_t, std::vector<std::string>>>{
             {kRecordDocOpen, {"txt", "Text", "dat", ""}}, {kRecordDocSave, {"csv", ""}}}) {
        std::vector<std::string> found;
        // -1 starts the search before the first record. A successful call moves position to the
        // record found, and the next call goes on from there, so the loop must hand it back
        // unchanged.
        int32_t position = -1;
        const char* first = nullptr;
        const char* second = nullptr;
        int32_t first_length = 0;
        int32_t second_length = 0;
        int e = 0;
        while ((e = instance_next_document_type(host.ctx(), 0, kind, &position, &first,
                                                &first_length, &second, &second_length)) == 0) {
            found.emplace_back(first, static_cast<size_t>(first_length));
            // A record has two texts. "dat" was declared without the second, which is read as an
            // empty string and not as an error.
            found.emplace_back(second, static_cast<size_t>(second_length));
            EXPECT_EQ(mv_record_words(host.ctx())[position], kind);  // header at word 0
        }
        EXPECT_EQ(e, mverr::undefElement);
        EXPECT_EQ(found, expected);
    }
    int32_t position = -1;
    const char* text = nullptr;
    int32_t length = 0;
    // A menu record is no document type, and asking for one gives 12 instead of the end-of-list
    // error. Both text outputs can share variables here, as nothing is read from them.
    EXPECT_EQ(instance_next_document_type(host.ctx(), 0, kRecordMenu, &position, &text, &length,
                                          &text, &length),
              12);
    EXPECT_EQ(instance_next_document_type(host.ctx(), 5, kRecordDocOpen, &position, &text, &length,
                                          &text, &length),
              10042);
}

TEST_F(RecordAccess, ChangeId) {
    ASSERT_EQ(compile("variable x").status, 0);
    const CompileOutcome second = compile("variable y", false, "b.mv");
    ASSERT_EQ(second.status, 0);
    const int32_t id = second.instance;
    // The second application is compiled with single = false, so it gets an id of its own beside
    // instance 0. The cases below rely on the two being different.
    ASSERT_GT(id, 0);
    int32_t no_file = 0;
    ASSERT_EQ(instance_new(host.ctx(), &no_file), 0);
    // The answer is the id the instance has afterwards: the old one when the change is refused, -1
    // when there is no such instance. Refused are a new id in use, the same id, a negative one, a
    // change of instance 0, and an instance without a file.
    const struct {
        int32_t old_id;
        int32_t new_id;
        int32_t answer;
    } refused[] = {
        {id, no_file, id}, {id, 0, id},           {0, 7, 0},    {id, id, id},
        {id, -4, id},      {no_file, 7, no_file}, {77, 78, -1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.old_id);
        SCOPED_TRACE(c.new_id);
        EXPECT_EQ(instance_change_id(host.ctx(), c.old_id, c.new_id), c.answer);
    }
    // After the refusals the instance must still be found under its old id, or the change below
    // would test nothing.
    ASSERT_NE(mv_find_instance(host.ctx(), id), nullptr);

    const int32_t renamed = 40;
    ASSERT_EQ(instance_change_id(host.ctx(), id, renamed), renamed);
    EXPECT_EQ(mv_find_instance(host.ctx(), id), nullptr);
    ASSERT_NE(mv_find_instance(host.ctx(), renamed), nullptr);
    int32_t header = 0;
    ASSERT_EQ(mv_first_record(host.ctx(), renamed, &header), 0);
    // Only the id changes. The records stay where they were, so positions taken before the change
    // remain valid.
    EXPECT_EQ(header, second.header);
    auto* history = reinterpret_cast<VariableHistory*>(mv_segment(host.ctx(), kHistorySegment));
    int32_t y = 0;
    const auto* names = reinterpret_cast<MVNameTable*>(mv_segment(host.ctx(), kNameSegment));
    ASSERT_EQ(name_table_find(names, "y", -1, &y), 0);
    // The history files variables under the instance id and has to be changed along with it, or y
    // would be lost to the renamed instance.
    EXPECT_TRUE(history_has_variable(history, renamed, y));
    EXPECT_FALSE(history_has_variable(history, id, y));
    // A new instance never takes an id in use.
    int32_t next = 0;
    ASSERT_EQ(instance_new(host.ctx(), &next), 0);
    // New ids continue above the highest one in use, so after the change to 40 the next is larger
    // than 40.
    EXPECT_GT(next, renamed);
}

// Adds a direct call of the library row to the fixture. Line and restricted may be null when a
// test does not ask for them.
class AppLibrary : public RecordAccess {
  protected:
    int read(const char* name, const char* suffix, char* buffer, int32_t size, int32_t* length,
             int32_t* line = nullptr, uint8_t* restricted = nullptr) {
        return readlib_mv_library(host.lang(), name, suffix, nullptr, buffer, size, length, line,
                                  restricted, &host.ctx()->call);
    }
};

const char kTwoBlocks[] =
    "functions {@\nfunction a\n@}\nvariable x\nfunctions {@\nfunction b = g\nb = 2;\n@}\n";

TEST_F(AppLibrary, ServesTheRecordedFunctionBlock) {
    ASSERT_EQ(compile("variable x").status, 0);
    const std::string source = kTwoBlocks;
    const std::string block = "function b = g\nb = 2;\n";
    const auto start = static_cast<int32_t>(source.find(block));
    // The application itself was compiled from "variable x" alone, so the block can only come from
    // this record.
    append_record(host.ctx(), kRecordSource,
                  source_words(source, start, static_cast<int32_t>(block.size()), 6));
    // The mark set on the instance has to come back through the restricted output below.
    instance_set_restricted(host.ctx(), 0, true);

    // The prefix "_MV_" and the suffix "vrl" are both required, while the file's own extension may
    // be given or left out. The rest must match the whole name: "_MV_ap" is not enough, and the
    // prefix alone finds nothing.
    const struct {
        const char* name;
        const char* suffix;
        int status;
    } cases[] = {
        {"_MV_app", "vrl", 0}, {"_MV_app.mv", "vrl", 0}, {"_MV_nope", "vrl", 300},
        {"app", "vrl", 300},   {"_MV_app", "txt", 300},  {"_MV_app", nullptr, 300},
        {"_MV_", "vrl", 300},  {"_MV_ap", "vrl", 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[128] = {};
        int32_t length = -1;
        int32_t line = 0;
        uint8_t restricted = 0;
        EXPECT_EQ(read(c.name, c.suffix, buffer, sizeof buffer, &length, &line, &restricted),
                  c.status);
        if (c.status != 0) continue;
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), block);
        EXPECT_EQ(line, 6);
        EXPECT_EQ(restricted, 1);
    }
    // No buffer or a shorter one: the length is still the whole block's.
    int32_t length = 0;
    ASSERT_EQ(read("_MV_app", "vrl", nullptr, 0, &length), 0);
    EXPECT_EQ(length, static_cast<int32_t>(block.size()));
    char shorter[8] = {};
    // The call succeeds even though only 8 of the 22 characters fit. The buffer then holds
    // "function" without a closing null, so a caller has to compare the length with its buffer
    // size to notice the cut.
    ASSERT_EQ(read("_MV_app", "vrl", shorter, sizeof shorter, &length), 0);
    EXPECT_EQ(length, static_cast<int32_t>(block.size()));
    EXPECT_EQ(std::string(shorter, sizeof shorter), block.substr(0, sizeof shorter));
}

// The library name formed from a file name that holds other characters finds it too.
TEST_F(AppLibrary, LibraryNameFormedFromTheFileName) {
    ASSERT_EQ(compile("variable x", true, "my-app.v2.mv").status, 0);
    append_record(host.ctx(), kRecordSource, source_words("function f\n", 0, 11, 1));
    // The name to match ends at the first dot, giving "my-app", and the hyphen may also be written
    // as an underscore. The full file name works too. "_MV_my_app_v2" fails because the part after
    // the dot does not belong to the formed name.
    for (const auto& [name, status] :
         std::vector<std::pair<const char*, int>>{{"_MV_my_app", 0},
                                                  {"_MV_my-app", 0},
                                                  {"_MV_my-app.v2.mv", 0},
                                                  {"_MV_my_ap", 300},
                                                  {"_MV_my_app_v2", 300},
                                                  {"_MV_my", 300}}) {
        SCOPED_TRACE(name);
        int32_t length = -1;
        EXPECT_EQ(read(name, "vrl", nullptr, 0, &length), status);
        if (status == 0) {
            EXPECT_EQ(length, 11);
        }
    }
}

// Through the engine's table: the library reader finds the block, and takes a buffer too short
// for it as too short instead of reading a cut text.
TEST_F(AppLibrary, LibraryReaderAsksTheRow) {
    ASSERT_EQ(compile("variable x").status, 0);
    const std::string source = kTwoBlocks;
    const std::string block = "function b = g\nb = 2;\n";
    append_record(host.ctx(), kRecordSource,
                  source_words(source, static_cast<int32_t>(source.find(block)),
                               static_cast<int32_t>(block.size()), 6));
    // With the null that the literal adds itself, the suffix is followed by two nulls.
    const char suffixes[] = "vrl\0";
    char buffer[256] = {};
    int32_t length = 0;
    // 7 is the length of "_MV_app".
    ASSERT_EQ(read_library_source(host.lang(), "_MV_app", 7, suffixes, true, nullptr, -1, false,
                                  buffer, sizeof buffer, &length, nullptr, nullptr),
              0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), block);
    char shorter[8] = {};
    // Eight bytes for a block of 22. The row reports the full length even when it cuts the text,
    // and that lets the reader answer 3 here.
    EXPECT_EQ(read_library_source(host.lang(), "_MV_app", 7, suffixes, true, nullptr, -1, false,
                                  shorter, sizeof shorter, &length, nullptr, nullptr),
              3);
}

}  // namespace
}  // namespace mervato
