// Language sections: the listing skips repeated codes, switching runs the new section's init
// handlers only, and selecting by name or code ignores letter case and runs nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mv/mv.h"
#include "support/menu_fixture.h"

namespace mervato {
namespace {

// The third section repeats the code "en" under another name, which makes it the duplicate. The
// first two differ in both title and greeting, so a test can tell which section is current from
// the title and which init handler ran last from greeting.
const char kSections[] =
    "variables greeting\n"
    "beginlanguage \"English;en\"\n"
    "title \"Hello\"\n"
    "init (greeting) = deal('hi')\n"
    "endlanguage\n"
    "beginlanguage \"Deutsch;de\"\n"
    "title \"Hallo\"\n"
    "init (greeting) = deal('hallo')\n"
    "endlanguage\n"
    "beginlanguage \"English (UK);en\"\n"
    "endlanguage\n";

class Languages : public testing::MenuTest {
protected:
    using Names = std::pair<std::string, std::string>;
    // Steps from p = -1 until the call gives a nonzero result, which goes to *end so that the
    // caller can tell the ordinary end, undefElement, from another error. It also appends to
    // positions, which is not cleared here, so a test that checks positions should call it once.
    std::vector<Names> listing(int* end) {
        std::vector<Names> out;
        const char* name = nullptr;
        const char* code = nullptr;
        int32_t nl = 0, cl = 0;
        int32_t p = -1;
        int e = 0;
        while ((e = mv_next_language(ctx(), outcome.instance, &p, &name, &nl, &code, &cl)) == 0) {
            out.emplace_back(std::string(name, nl), std::string(code, cl));
            positions.push_back(p);
        }
        *end = e;
        return out;
    }
    std::vector<int32_t> positions;
};

TEST_F(Languages, ListingNamesAndCurrentSection) {
    compile(kSections);
    int end = 0;
    EXPECT_EQ(listing(&end), (std::vector<Names>{{"English", "en"}, {"Deutsch", "de"}}));
    EXPECT_EQ(end, mverr::undefElement);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0], position(kRecordBeginLanguage, 0));
    EXPECT_EQ(positions[1], position(kRecordBeginLanguage, 1));
    // The repeated code is kept as a record of its own kind, so indexes into kRecordBeginLanguage
    // count only the first two sections.
    EXPECT_EQ(records(kRecordLanguageAgain).size(), 1u);

    const char* name = nullptr;
    const char* code = nullptr;
    int32_t nl = -1, cl = -1;
    mv_language_names(ctx(), outcome.instance, positions[1], &name, &nl, &code, &cl);
    EXPECT_EQ(std::string(name, nl) + "|" + std::string(code, cl), "Deutsch|de");
    // A position of no section must write zero lengths, not leave the 7 and 2 of "Deutsch" and
    // "de" from the call before.
    mv_language_names(ctx(), outcome.instance, -1, &name, &nl, &code, &cl);
    EXPECT_EQ(nl, 0);
    EXPECT_EQ(cl, 0);

    int32_t current = -1;
    // Nothing has been selected or initialised yet, so the first section is the current one.
    ASSERT_EQ(mv_current_language(ctx(), outcome.instance, &current, &name, &nl, &code, &cl), 0);
    EXPECT_EQ(current, positions[0]);
    EXPECT_EQ(std::string(name, nl), "English");
    EXPECT_EQ(title(), "Hello");
}

TEST_F(Languages, SectionTextsWithoutCode) {
    // The code is the whole text when nothing follows the ";" or there is none.
    compile("beginlanguage \"Plain\"\nendlanguage\nbeginlanguage \"Other;\"\nendlanguage\n");
    int end = 0;
    // The name still stops at the semicolon, so name and code differ for "Other;" but not for
    // "Plain".
    EXPECT_EQ(listing(&end), (std::vector<Names>{{"Plain", "Plain"}, {"Other", "Other;"}}));
}

TEST_F(Languages, SwitchingRunsTheNewSectionsInitOnly) {
    compile(kSections);
    ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    EXPECT_EQ(value("greeting"), "'hi'");
    const int32_t german = position(kRecordBeginLanguage, 1);
    const int32_t english = position(kRecordBeginLanguage, 0);

    EXPECT_EQ(mv_set_language(host.holder(), outcome.instance, german), kStatusLanguageChanged);
    EXPECT_EQ(value("greeting"), "'hallo'");
    EXPECT_EQ(title(), "Hallo");
    // The current section answers 3, enabled plus check mark; the other can be chosen but has no
    // mark, hence 1.
    EXPECT_EQ(mv_menu_state(host.holder(), outcome.instance, german, 0, nullptr, 0), 3);
    EXPECT_EQ(mv_menu_state(host.holder(), outcome.instance, english, 0, nullptr, 0), 1);

    // Current already: nothing runs.
    set("greeting", 5);
    // Had the init handler run again, the 5 would have become 'hallo'.
    EXPECT_EQ(mv_set_language(host.holder(), outcome.instance, german), 0);
    EXPECT_EQ(get("greeting"), 5);
    // One word past the section's record is no section start, so the call refuses it.
    EXPECT_EQ(mv_set_language(host.holder(), outcome.instance, german + 1), mverr::undefElement);
}

TEST_F(Languages, SelectingByNameRunsNoHandler) {
    compile(kSections);
    ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    const int32_t german = position(kRecordBeginLanguage, 1);
    ASSERT_EQ(mv_set_language(host.holder(), outcome.instance, german), kStatusLanguageChanged);
    // The rows depend on their order, since each starts in the section the row before left, the
    // first in Deutsch. "EN" switches to English, so "english" then names the current section and
    // gives 0. The last two rows fail and keep "Hallo"; a section with a repeated code can't be
    // reached even by its own name.
    const struct {
        const char* text;
        int result;
        const char* title;
    } cases[] = {
        {"EN", kStatusLanguageChanged, "Hello"},
        {"english", 0, "Hello"},
        {"dEUTSCH", kStatusLanguageChanged, "Hallo"},
        {"De", 0, "Hallo"},
        {"xx", mverr::undefElement, "Hallo"},
        {"English (UK)", mverr::undefElement, "Hallo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mv_select_language_by_name(ctx(), outcome.instance, c.text, -1), c.result);
        EXPECT_EQ(title(), c.title);
        // The greeting of the German init stays even in the rows where the title is "Hello".
        EXPECT_EQ(value("greeting"), "'hallo'");
    }
}

}  // namespace
}  // namespace mervato
