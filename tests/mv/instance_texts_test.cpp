// An application's title, version and help: the records of its current section, the history
// variables that take their place, the host getters and setters, and the value stack after each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/value_stack.h"
#include "mv/mv.h"
#include "support/compile_fixture.h"
#include "support/mv_test_host.h"
#include "mv/mv_errors.h"

namespace mervato {
namespace {

using testing::compile_application;
using testing::MVTestHost;

class Texts : public ::testing::Test {
protected:
    void compile(const std::string& text) {
        text_ = text;
        ASSERT_EQ(compile_application(host, text_).status, 0);
    }
    // The text of the getter for the letter (format 'n'), or the error as "#number".
    std::string get(char letter, char format = 'n') {
        const int32_t depth = host.lang()->descriptor_top;
        const char* text = nullptr;
        int32_t length = 0;
        const int e = mv_get_text(host.ctx(), 0, letter, format, 12, &text, &length);
        EXPECT_EQ(host.lang()->descriptor_top, depth);
        if (e == 0) return std::string(text, length);
        std::string error = "#";
        error += std::to_string(e);
        return error;
    }
    VariableHistory* history() {
        return reinterpret_cast<VariableHistory*>(mv_segment(host.ctx(), kHistorySegment));
    }
    MVTestHost host{size_t{4} << 20};
    std::string text_;
};

TEST_F(Texts, RecordsAndVariables) {
    compile("title \"Point\"\nversion\n{@\n  1.0\n@}\nhelp {@\nSome help\n@}");
    EXPECT_EQ(get('t'), "Point");
    EXPECT_EQ(get('v'), "1.0\n");
    EXPECT_EQ(get('h'), "Some help\n");
    EXPECT_EQ(get('x'), "#12");

    ASSERT_EQ(instance_set_text(host.ctx(), 0, "Hello", 5, 't'), 0);
    EXPECT_EQ(get('t'), "Hello");
    EXPECT_TRUE(history_has_value(history(), 0, -1, 103));
    EXPECT_EQ(get('v'), "1.0\n");

    // An empty text in the variable is no text at all.
    ASSERT_EQ(instance_set_text(host.ctx(), 0, "", 0, 't'), 0);
    EXPECT_EQ(get('t'), "#10041");

    // A value that is no text leaves the record's text.
    EngineContext* lang = host.lang();
    ASSERT_EQ(push_real(lang, 3), 0);
    int32_t units = 0;
    void* data = nullptr;
    ASSERT_EQ(get_packed_size(lang, 0, &units), 0);
    ASSERT_EQ(history_store_value(history(), 0, -1, 103, units, &data), 0);
    ASSERT_EQ(pack_value(lang, 0, data), 0);
    drop_below(lang, 0, 1);
    EXPECT_EQ(get('t'), "Point");
    // Strict reads take the record too once the variable holds something.
    ASSERT_EQ(instance_text_value(host.ctx(), 0, 't', true), 0);
    drop_below(host.lang(), 0, 1);

    EXPECT_EQ(instance_set_text(host.ctx(), 0, "x", 1, 'q'), 12);
}

TEST_F(Texts, HostSettersAndStrictReads) {
    compile("title \"T\"");
    EXPECT_EQ(instance_text_value(host.ctx(), 0, 'v', true), mverr::undefElement);
    ASSERT_EQ(mv_set_version_text(host.ctx(), 0, "2.0", 3), 0);
    ASSERT_EQ(mv_set_help_text(host.ctx(), 0, "h", 1), 0);
    ASSERT_EQ(mv_set_title_text(host.ctx(), 0, "Gr\xC3\xBC\xC3\x9F" "e", 7), 0);
    const char* text = nullptr;
    int32_t length = 0;
    ASSERT_EQ(mv_get_title_text(host.ctx(), 0, &text, &length), 0);
    EXPECT_EQ(std::string(text, length), "Gr\xC3\xBC\xC3\x9F" "e");
    ASSERT_EQ(mv_get_version_text(host.ctx(), 0, 'n', 12, &text, &length), 0);
    EXPECT_EQ(std::string(text, length), "2.0");
    ASSERT_EQ(mv_get_help_text(host.ctx(), 0, 'n', 12, &text, &length), 0);
    EXPECT_EQ(std::string(text, length), "h");
    // The empty matrix for null bytes: the record's text again.
    ASSERT_EQ(instance_set_text(host.ctx(), 0, nullptr, 0, 't'), 0);
    EXPECT_EQ(get('t'), "T");
}

TEST_F(Texts, MissingTexts) {
    compile("variable a");
    EXPECT_EQ(get('t'), "#10041");
    compile("figure \"F\"\ntitle \"late\"");
    EXPECT_EQ(get('t'), "#10041");
    compile("beginmenu \"m\"\nmenu \"x\" f\nendmenu\ntitle \"late\"");
    EXPECT_EQ(get('t'), "#10041");
    compile("title \"Gr\xC3\xBC\xC3\x9F" "e\"");
    EXPECT_EQ(get('t'), "Gr\xC3\xBC\xC3\x9F" "e");
    // An instance without a file has no texts.
    int32_t id = 0;
    ASSERT_EQ(instance_new(host.ctx(), &id), 0);
    const char* text = nullptr;
    int32_t length = 0;
    EXPECT_EQ(mv_get_title_text(host.ctx(), id, &text, &length), mverr::undefElement);
}

TEST_F(Texts, CurrentLanguageSection) {
    compile("beginlanguage \"English;en\"\ntitle \"Hello\"\nendlanguage\n"
            "beginlanguage \"Deutsch;de\"\ntitle \"Hallo\"\nendlanguage");
    EXPECT_EQ(get('t'), "Hello");
    int32_t german = -1;
    int32_t i = -1;
    while (mv_next_record(host.ctx(), 0, &i, kRecordBeginLanguage) == 0) german = i;
    int32_t header = 0;
    ASSERT_EQ(mv_first_record(host.ctx(), 0, &header), 0);
    mv_find_instance(host.ctx(), 0)->language_section = german - header;
    EXPECT_EQ(get('t'), "Hallo");
}

TEST_F(Texts, ConvertedHelp) {
    compile("help {@\nSome help\n@}");
    const std::string html = get('h', 'h');
    EXPECT_NE(html, "Some help\n");
    EXPECT_NE(html.find("Some help"), std::string::npos);
    EXPECT_EQ(get('h', 'n'), "Some help\n");
}

}  // namespace
}  // namespace mervato
