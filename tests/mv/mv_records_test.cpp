// Access to an instance's records over hand-written files: finding the file header, the walk of
// mv_next_record with its language visibility and file bounds, the header's fields, and the
// removal of a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mv/mv.h"
#include "support/mv_test_host.h"
#include "support/record_writer.h"
#include "mv/mv_errors.h"

namespace mervato {
namespace {

using testing::append_file_header;
using testing::append_record;
using testing::MVTestHost;
using testing::string_words;

// A handler payload without inputs or outputs, tagged with a letter so the test can tell them
// apart: [function word = letter, 0, 0].
std::vector<int32_t> tagged(char letter) { return {letter, 0, 0}; }

class Records : public ::testing::Test {
protected:
    Records() {
        ctx()->record_words = 0;
        instance_new(ctx(), &app);
        instance_new(ctx(), &other);
        // The file of check: init a; English: init b; end; init c; Deutsch: init d; end.
        header = append_file_header(ctx(), app, "app.mv", 7);
        init_a = append_record(ctx(), kRecordInit, tagged('a'));
        english = append_record(ctx(), kRecordBeginLanguage, string_words("English;en"));
        init_b = append_record(ctx(), kRecordInit, tagged('b'));
        append_record(ctx(), kRecordEndLanguage);
        append_record(ctx(), kRecordInit, tagged('c'));
        german = append_record(ctx(), kRecordBeginLanguage, string_words("Deutsch;de"));
        append_record(ctx(), kRecordInit, tagged('d'));
        append_record(ctx(), kRecordEndLanguage);
        next_header = append_file_header(ctx(), other, "other.mv");
        append_record(ctx(), kRecordInit, tagged('e'));
        mv_find_instance(ctx(), app)->language_section = english - header;
    }
    MVEngineContext* ctx() { return host.ctx(); }

    // The tags of every record that successive searches for the kind find, from the start.
    std::string walk(int32_t kind, int* last = nullptr) {
        std::string found;
        int32_t index = -1;
        int e = 0;
        while ((e = mv_next_record(ctx(), app, &index, kind)) == 0) {
            const int32_t* w = mv_record_words(ctx()) + index;
            found += w[0] == kRecordInit ? static_cast<char>(w[2]) : '0' + w[0] % 10;
        }
        if (last != nullptr) *last = e;
        return found;
    }

    MVTestHost host{size_t{2} << 20};
    int32_t app = 0, other = 0;
    int32_t header = 0, init_a = 0, english = 0, init_b = 0, german = 0, next_header = 0;
};

TEST_F(Records, VisibilityOfLanguageSections) {
    int last = 0;
    EXPECT_EQ(walk(kRecordInit, &last), "ab");
    EXPECT_EQ(last, mverr::undefElement);
    EXPECT_EQ(walk(kRecordSectionInit), "b");
    EXPECT_EQ(walk(kRecordBeginLanguage), "55");  // both sections, visible or not

    mv_find_instance(ctx(), app)->language_section = german - header;
    EXPECT_EQ(walk(kRecordInit), "ad");
    EXPECT_EQ(walk(kRecordSectionInit), "d");
    mv_find_instance(ctx(), app)->language_section = -2;
    EXPECT_EQ(walk(kRecordInit), "a");
    EXPECT_EQ(walk(kRecordSectionInit), "");
}

TEST_F(Records, RepeatedSectionFollowsTheFirst) {
    // A file of its own, after the others: English, x, end, English again, y, end, z.
    ctx()->record_words = 0;
    header = append_file_header(ctx(), app, "app.mv");
    english = append_record(ctx(), kRecordBeginLanguage, string_words("English;en"));
    append_record(ctx(), kRecordInit, tagged('x'));
    append_record(ctx(), kRecordEndLanguage);
    append_record(ctx(), kRecordLanguageAgain, {english - header});
    append_record(ctx(), kRecordInit, tagged('y'));
    append_record(ctx(), kRecordEndLanguage);
    append_record(ctx(), kRecordInit, tagged('z'));
    mv_find_instance(ctx(), app)->language_section = english - header;
    EXPECT_EQ(walk(kRecordInit), "xy");
    EXPECT_EQ(walk(kRecordBeginLanguage), "5");
    mv_find_instance(ctx(), app)->language_section = 3;
    EXPECT_EQ(walk(kRecordInit), "");
}

TEST_F(Records, SearchesStayInTheirFile) {
    // Only a search for file headers goes on into the next file.
    int32_t index = -1;
    ASSERT_EQ(mv_next_record(ctx(), app, &index, kRecordFileHeader), 0);
    EXPECT_EQ(index, header);
    ASSERT_EQ(mv_next_record(ctx(), app, &index, kRecordFileHeader), 0);
    EXPECT_EQ(index, next_header);
    EXPECT_EQ(mv_next_record(ctx(), app, &index, kRecordFileHeader), mverr::undefElement);

    index = -1;
    ASSERT_EQ(mv_next_record(ctx(), other, &index, kRecordInit), 0);
    EXPECT_EQ(mv_record_words(ctx())[index + 2], 'e');

    // Continuing from a position starts visible and steps over the record there.
    index = init_a;
    ASSERT_EQ(mv_next_record(ctx(), app, &index, kRecordInit), 0);
    EXPECT_EQ(index, init_b);
}

TEST_F(Records, ErrorsOfTheSearch) {
    int32_t index = -1;
    EXPECT_EQ(mv_next_record(ctx(), 0, &index, kRecordInit), 10042);  // no file
    EXPECT_EQ(mv_next_record(ctx(), 9, &index, kRecordInit), 10042);  // no instance
    int32_t first = -1;
    EXPECT_EQ(mv_first_record(ctx(), 0, &first), 10042);
    ASSERT_EQ(mv_first_record(ctx(), other, &first), 0);
    EXPECT_EQ(first, next_header);
    for (int32_t at : {ctx()->record_words, ctx()->record_words + 5}) {
        index = at;
        EXPECT_EQ(mv_next_record(ctx(), app, &index, kRecordInit), mverr::undefElement);
    }
    // A damaged length ends the walk inside the used words.
    mv_record_words(ctx())[init_b + 1] = 1000000;
    EXPECT_EQ(walk(kRecordInit), "a");
    mv_record_words(ctx())[init_b + 1] = 1;
    EXPECT_EQ(walk(kRecordInit), "a");
}

TEST_F(Records, FileHeaderFields) {
    EXPECT_EQ(instance_library_id(ctx(), app), 7);
    EXPECT_EQ(instance_library_id(ctx(), 0), 0);
    const char* name = nullptr;
    int32_t length = -1;
    instance_file_name(ctx(), app, &name, &length);
    EXPECT_EQ(std::string(name, length), "app.mv");
    instance_file_name(ctx(), 0, &name, &length);
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(instance_is_script(ctx(), app));
    EXPECT_FALSE(instance_is_script(ctx(), 0));

    int32_t script = 0;
    ASSERT_EQ(instance_new(ctx(), &script), 0);
    append_file_header(ctx(), script, "s");
    append_record(ctx(), kRecordScript, string_words("x = 1"));
    EXPECT_TRUE(instance_is_script(ctx(), script));
}

TEST_F(Records, RemovingAFileMovesLaterFilesDown) {
    const int32_t used = ctx()->record_words;
    const std::vector<int32_t> later(mv_record_words(ctx()) + next_header,
                                     mv_record_words(ctx()) + used);
    ASSERT_EQ(instance_remove_file(ctx(), app), 0);
    EXPECT_EQ(ctx()->record_words, used - next_header);
    EXPECT_EQ(std::vector<int32_t>(mv_record_words(ctx()), mv_record_words(ctx()) + later.size()),
              later);
    int32_t first = -1;
    EXPECT_EQ(mv_first_record(ctx(), app, &first), 10042);
    EXPECT_EQ(instance_remove_file(ctx(), app), 10042);
    ASSERT_EQ(mv_first_record(ctx(), other, &first), 0);
    EXPECT_EQ(first, 0);
}

TEST(HandlerPayloadView, IdsAndCodeFollowTheCounts) {
    // [function, n_in, n_out, output ids, input ids, code]
    const int32_t payload[] = {-3, 2, 1, 10, 11, 12, 99};
    const HandlerPayload p(payload);
    EXPECT_EQ(p.function(), HandlerPayload::kCompiledExpression);
    EXPECT_FALSE(p.names_function());
    EXPECT_EQ(p.output(0), 10);
    EXPECT_EQ(p.input(0), 11);
    EXPECT_EQ(p.input(1), 12);
    EXPECT_EQ(p.code(), payload + 6);
    EXPECT_TRUE(p.fits(6));
    EXPECT_FALSE(p.fits(5));
}

// Word index and kind of every record a walk visits, and where it stopped.
std::string visits(MVRecordRange records) {
    std::string out;
    auto r = records.begin();
    for (; r != records.end(); ++r) {
        out += std::to_string(r->index) + ":" + std::to_string(r->kind) + " ";
    }
    return out + "stop " + std::to_string(r.index());
}

TEST(RecordRange, StepsStopAtTheFirstRecordLeavingTheWords) {
    struct Case {
        const char* what;
        std::vector<int32_t> words;
        int32_t first;
        const char* expected;
    };
    const Case cases[] = {
        {"tiling chain", {1, 3, 0, 7, 2, 5, 3, 0}, 0, "0:1 3:7 5:5 stop 8"},
        {"from the middle", {1, 3, 0, 7, 2, 5, 3, 0}, 3, "3:7 5:5 stop 8"},
        {"empty words", {}, 0, "stop 0"},
        {"start past the words", {1, 2}, 2, "stop 2"},
        {"negative start", {1, 2}, -1, "stop -1"},
        {"length word below two", {1, 2, 9, 1, 4, 2}, 0, "0:1 stop 2"},
        {"length past the end", {1, 2, 9, 5, 0, 0}, 0, "0:1 stop 2"},
        {"length zero", {1, 2, 9, 0, 1, 2}, 0, "0:1 stop 2"},
        {"negative length", {1, 2, 9, -2, 1, 2}, 0, "0:1 stop 2"},
        {"one word left", {1, 2, 9}, 0, "0:1 stop 2"},
    };
    for (const Case& c : cases) {
        const auto used = static_cast<int32_t>(c.words.size());
        EXPECT_EQ(visits(MVRecordRange(c.words.data(), used, c.first)), c.expected)
            << c.what;
    }
}

TEST(RecordRange, AfterStepsOverASoundRecordOnly) {
    const std::vector<int32_t> words = {1, 3, 0, 7, 2, 5, 3, 0};
    const auto used = static_cast<int32_t>(words.size());
    EXPECT_EQ(visits(MVRecordRange::after(words.data(), used, 0)), "3:7 5:5 stop 8");
    EXPECT_EQ(visits(MVRecordRange::after(words.data(), used, 5)), "stop 8");
    // A record that leaves the words has no successor.
    const std::vector<int32_t> damaged = {1, 9, 0, 7, 2};
    EXPECT_EQ(visits(MVRecordRange::after(damaged.data(), 5, 0)), "stop 0");
    EXPECT_EQ(visits(MVRecordRange::after(damaged.data(), 5, -1)), "stop -1");
}

}  // namespace
}  // namespace mervato
