// The menu layer: the host's entry listings, entry states from the generated flags function and
// their cache, and the menu, import and export commands with their undo levels and link lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mv/mv.h"
#include "support/menu_fixture.h"

namespace mervato {
namespace {

// Menus, an export and two imports, the second an alternative of the first.
const char kPointApp[] =
    "variables x y drags k note\n"
    "init (x, y, drags, k) = deal(1, 1, 0, 3)\n"
    "beginmenu \"Point\"\n"
    "menu \"Reset\" _enable(drags > 0) (x, y, drags) = deal(1, 1, 0)\n"
    "separator\n"
    "menu \"Big steps\" _checkmark(k > 5) (k) = deal(10 - k)\n"
    "menu \"Fail\" (x, y) = deal(x + 1, nosuchname)\n"
    "menu \"Cancel\" (x) = t_cancel(0)\n"
    "menu \"Param\" (_param) = deal(5)\n"
    "menu \"Ask\" (x) = ask()\n"
    "endmenu\n"
    "export \"Copy point\" (_xdata, _xdatatype) = deal([x, y], 'point')\n"
    "export \"Big\" (_xdata, _xdatatype) = deal(repmat('abc', 1, 100000), 'big')\n"
    "import \"Paste\" _enable(strcmp(_xdatatype, 'point')) (x, y) = pasteXY(_xdata)\n"
    "import \"\" _enable(strcmp(_xdatatype, 'text')) (note) = deal(_xdata)\n"
    "functions {@\n"
    "function [x, y] = pasteXY(d)\n"
    "  x = d(1); y = d(2);\n"
    "function x = ask()\n"
    "  dialog('Note'); x = 2;\n"
    "@}\n";

// Indexes of the menu records in kPointApp, in text order, for use with menu(). The separator is a
// record of another kind and takes no number, so "Big steps" is 1. Adding or moving a menu line in
// the text means renumbering here.
enum Menu { kReset = 0, kBigSteps = 1, kFail = 2, kCancel = 3, kParam = 4, kAsk = 5 };

class Menus : public testing::MenuTest {
protected:
    // The size goes on to the base fixture, 4 MiB unless a derived fixture asks for less.
    explicit Menus(size_t size = size_t{4} << 20) : MenuTest(size) {}
    // Runs the init handlers too, so with kPointApp a test begins at x = 1, y = 1, drags = 0 and k
    // = 3. Tests that need only the records call compile() alone.
    void start(const char* text = kPointApp) {
        compile(text);
        ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    }
    int32_t menu(int n) { return position(kRecordMenu, n); }
    // The key tells the engine whether a cached answer may be used again: the same key can bring
    // back the old byte, a new key forces a computation. In the result, 1 is enabled and 2 is the
    // check mark, so 3 means both.
    uint8_t state(int32_t p, int32_t key = 0) {
        return mv_menu_state(host.holder(), outcome.instance, p, key, nullptr, 0);
    }
    // The kinds that are entries even with an empty label; listing() needs this to tell them from
    // separators.
    static bool is_entry_kind(int32_t kind) {
        return kind == kRecordMenu || kind == kRecordImport || kind == kRecordExport ||
               kind == kRecordFigure;
    }
    // The listing of the kind as text: "T:" titles, "S:" submenu starts, "/S" submenu ends,
    // "-" separators, labels of entries ('' when empty).
    std::string listing(char kind, bool titles = true, bool markers = true) {
        std::string out;
        int32_t p = -1;
        const char* label = nullptr;
        int32_t length = 0;
        uint8_t submenu = 0, title = 0;
        int e = 0;
        // Null pointers for the submenu and title flags ask for a listing without those markers,
        // and the local flags then stay 0.
        while ((e = mv_next_entry(ctx(), outcome.instance, kind, &p, &label, &length,
                                  markers ? &submenu : nullptr, titles ? &title : nullptr)) == 0) {
            const std::string text(label, static_cast<size_t>(length));
            if (!out.empty()) out += " ";
            if (title != 0) {
                // Entries outside a beginmenu block get a title that comes with position 0; "@0"
                // makes that visible, as in "T:Settings@0".
                out += "T:" + text + (p == 0 ? "@0" : "");
            } else if (submenu != 0) {
                // The submenu flag is set at both ends of a submenu, and only the empty text tells
                // the end from the start.
                out += text.empty() ? "/S" : "S:" + text;
            } else if (is_entry_kind(mv_record_words(ctx())[outcome.header + p])) {
                // An empty label is not enough to tell a separator, because an import may have one
                // too, so the record's kind decides. Positions count from outcome.header, which
                // has to be added to reach the record word.
                out += text.empty() ? "''" : text;
            } else {
                out += "-";
            }
            // Cleared so that a flag from this step can't be taken for one of the next entry.
            title = submenu = 0;
        }
        // undefElement is the normal end; another result is added to the text so that the
        // comparison fails and shows its number.
        if (e != mverr::undefElement) out += " <" + std::to_string(e) + ">";
        return out;
    }
    // The two link words sit two words into the import record. Values from records() index the
    // record words directly, so unlike positions they need no outcome.header.
    const int32_t* link_words(size_t n = 0) {
        return mv_record_words(ctx()) + records(kRecordImport)[n] + 2;
    }
    UndoReason reason() { return history_level_reason(history(), outcome.instance); }
};

TEST_F(Menus, Listings) {
    // Separators stand first, doubled and last here, yet only the one between Cut and Paste may
    // survive. The submenu holds nothing but an export, so it is absent from the 'm' listing and
    // shows up in 'e'.
    const std::string edit =
        "variable x\n"
        "beginmenu \"Edit\"\nseparator\nmenu \"Cut\" (x) = deal(1)\nseparator\nseparator\n"
        "menu \"Paste\" (x) = deal(2)\nbeginsubmenu \"Copy as\"\nexport \"Text\" (x) = deal(3)\n"
        "endsubmenu\nseparator\nendmenu\n";
    const std::string loose = "variable x\nmenu \"A\" (x) = deal(1)\nmenu \"B\" (x) = deal(2)\n";
    // With kind 'i', the unnamed import after "P" is left out as its alternative, while the
    // unnamed one at the start has nothing before it and is listed. Kind 'I' gives all four, each
    // with length 0.
    const std::string imports =
        "variable x\nimport \"\" (x) = deal(0)\nimport \"P\" (x) = deal(1)\n"
        "import \"\" (x) = deal(2)\nimport \"Q\" (x) = deal(3)\n";
    // Entries before the sections are common to all languages. The listing then takes those of the
    // current section, One, and ends there: "last" and the whole menu "N" do not appear.
    const std::string sections =
        "variable x\nbeginmenu \"M\"\nmenu \"common\" (x) = deal(1)\n"
        "beginlanguage \"One;1\"\nmenu \"one\" (x) = deal(2)\nendlanguage\n"
        "beginlanguage \"Two;2\"\nmenu \"two\" (x) = deal(3)\nendlanguage\n"
        "menu \"last\" (x) = deal(4)\nendmenu\nheader \"h\"\nbeginmenu \"N\"\n"
        "menu \"after\" (x) = deal(5)\nendmenu\n";
    const struct {
        const std::string* text;
        char kind;
        bool titles;
        bool markers;
        const char* expected;
    } cases[] = {
        {&loose, 'm', true, true, "T:Settings@0 A B"},
        {&loose, 'm', false, true, "A B"},
        {&edit, 'm', true, true, "T:Edit Cut - Paste"},
        {&edit, 'm', false, false, "Cut - Paste"},
        {&edit, 'e', false, true, "S:Copy as Text /S"},
        {&edit, 'e', false, false, "Text"},
        {&imports, 'i', false, false, "'' P Q"},
        {&imports, 'I', false, false, "'' '' '' ''"},
        {&sections, 'm', true, true, "T:M common one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.text + c.kind);
        compile(*c.text);
        EXPECT_EQ(listing(c.kind, c.titles, c.markers), c.expected);
    }
}

TEST_F(Menus, FigureStepsPassOverTheListingsSeparators) {
    start("variable x\nfigure \"A\"\ndraw testdot(1, 1)\nbeginmenu \"M\"\n"
          "menu \"m\" (x) = deal(1)\nendmenu\nfigure \"B\"\ndraw testdot(2, 2)\n");
    EXPECT_EQ(listing('f', false, false), "A - B");
    ASSERT_EQ(subplot_figure_index(ctx(), outcome.instance, -1, -1), position(kRecordFigure, 0));
    // The menu between the two figures puts a separator in their listing; a single '+' must still
    // get from A to B.
    mv_key_command(host.holder(), outcome.instance, '+');
    EXPECT_EQ(subplot_figure_index(ctx(), outcome.instance, -1, -1), position(kRecordFigure, 1));
}

TEST_F(Menus, EveryImportRecordGivesItsLinkWords) {
    compile("variable x\nimport \"P\" (x) = deal(1)\nimport \"\" (x) = deal(2)\n");
    std::vector<int32_t> seen;
    const char* label = nullptr;
    int32_t length = -1;
    for (int32_t p = -1;
         mv_next_entry(ctx(), outcome.instance, 'I', &p, &label, &length, nullptr, nullptr) == 0;) {
        // For kind 'I' the label pointer carries the address of the record's link words instead of
        // text, hence the cast.
        EXPECT_EQ(reinterpret_cast<const int32_t*>(label),
                  mv_record_words(ctx()) + outcome.header + p + 2);
        seen.push_back(p);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{position(kRecordImport, 0), position(kRecordImport, 1)}));
}

TEST_F(Menus, StatesFollowTheFlagsAndTheCache) {
    start();
    // drags is 0, so the _enable condition of Reset fails; k is 3, so Big steps is enabled without
    // a check mark.
    EXPECT_EQ(state(menu(kReset)), 0);
    EXPECT_EQ(state(menu(kBigSteps)), 1);
    EXPECT_EQ(state(position(kRecordSeparator)), 1);
    EXPECT_EQ(state(position(kRecordExport)), 1);

    // A value changed behind the engine's back leaves the cached answer for the same key.
    set("drags", 1);
    EXPECT_EQ(state(menu(kReset)), 0);
    // The new key forces a computation that sees drags = 1; this answer then outlives the reset to
    // 0 below.
    EXPECT_EQ(state(menu(kReset), 1), 1);
    set("drags", 0);
    EXPECT_EQ(state(menu(kReset), 1), 1);

    // A handler's store makes the next query compute again.
    ASSERT_EQ(mv_run_menu(host.holder(), outcome.instance, menu(kBigSteps)), kStatusRepaint);
    EXPECT_EQ(get("k"), 7);
    // The handler stored k = 10 - 3 = 7, which is above 5, so the state is 1 + 2 = 3. Key 1 was
    // used before, which shows that the store and not the key caused the new computation.
    EXPECT_EQ(state(menu(kBigSteps), 1), 3);
    EXPECT_EQ(state(menu(kReset), 1), 0);
}

TEST_F(Menus, ImportStatesFollowTheDataType) {
    start();
    const int32_t paste = position(kRecordImport, 0);
    const char point[] = "%MV xdata \"point\"\r\n[1,2]";
    EXPECT_EQ(mv_menu_state(host.holder(), outcome.instance, paste, 1, point, -1), 1);
    // The alternative's flag is merged into the first import's byte.
    EXPECT_EQ(mv_menu_state(host.holder(), outcome.instance, paste, 2, "hello", 5), 1);
    // The type "o" meets neither import's condition, so the merged byte stays 0.
    EXPECT_EQ(mv_menu_state(host.holder(), outcome.instance, paste, 3, "%MV xdata \"o\"\r\n5", -1),
              0);
}

TEST_F(Menus, ParamHandlersNeedASelectedSubplot) {
    start();
    MVInstance* r = instance();
    // A grid of two subplots with none selected: the handler that stores _param is disabled, the
    // one that doesn't is unaffected.
    r->rows = 1;
    r->columns = 2;
    r->selection_mask = 0;
    EXPECT_EQ(state(menu(kParam)), 0);
    EXPECT_EQ(state(menu(kBigSteps)), 1);
    instance()->selection_mask = 2;
    // Key 1, because the 0 computed without a selection is cached under key 0.
    EXPECT_EQ(state(menu(kParam), 1), 1);
}

TEST_F(Menus, EntriesBeyondTheCachedOnesAreComputedAfresh) {
    // Entry "m" + i is enabled when k >= i, and menu(n) is entry n + 1. With k = 66, menu(64) asks
    // 66 >= 65 and gives 1, while menu(66) asks 66 >= 67 and gives 0.
    std::string text = "variable k\ninit (k) = deal(66)\n";
    for (int i = 1; i <= 70; ++i) {
        text += "menu \"m" + std::to_string(i) + "\" _enable(k >= " + std::to_string(i) +
                ") (k) = deal(k)\n";
    }
    start(text.c_str());
    EXPECT_EQ(state(menu(2)), 1);
    EXPECT_EQ(state(menu(64)), 1);  // the 65th
    EXPECT_EQ(state(menu(66)), 0);  // the 67th
    set("k", 70);
    // The same key 0 and a value set behind the engine's back: a cached entry would still answer
    // 0.
    EXPECT_EQ(state(menu(66)), 1);
    EXPECT_EQ(state(menu(69)), 1);
}

TEST_F(Menus, WithoutFlagsFunctionEveryEntryIsEnabled) {
    start("variable x\nmenu \"A\" (x) = deal(1)\n");
    EXPECT_EQ(state(menu(0)), 1);
}

TEST_F(Menus, RunMenu) {
    start();
    ASSERT_EQ(mv_run_menu(host.holder(), outcome.instance, menu(kBigSteps)), kStatusRepaint);
    EXPECT_EQ(reason(), UndoReason::menu_command);
    EXPECT_EQ(get("k"), 7);
    // Level 1 is the state before the command, with the old k.
    EXPECT_EQ(get("k", 1), 3);

    // The second value of the deal fails, so x must not keep the x + 1 worked out before it, and
    // the level of the earlier command stays on top.
    EXPECT_NE(mv_run_menu(host.holder(), outcome.instance, menu(kFail)), 0);
    EXPECT_EQ(reason(), UndoReason::menu_command);
    EXPECT_EQ(get("x"), 1);
    EXPECT_EQ(get("k"), 7);
    // One undo empties the history, so the failed command left no level behind.
    ASSERT_EQ(mv_undo(host.holder(), outcome.instance), kStatusRepaint);
    EXPECT_FALSE(mv_can_undo(ctx(), outcome.instance));

    // A cancelled handler counts as success but gives 0 instead of kStatusRepaint, and adds no
    // undo level.
    EXPECT_EQ(mv_run_menu(host.holder(), outcome.instance, menu(kCancel)), 0);
    EXPECT_FALSE(mv_can_undo(ctx(), outcome.instance));
    // Only menu records can be run this way; the position of an export is refused.
    EXPECT_EQ(mv_run_menu(host.holder(), outcome.instance, position(kRecordExport)),
              mverr::undefElement);
}

TEST_F(Menus, Import) {
    start();
    const int32_t paste = position(kRecordImport, 0);
    // The rows share one instance, so what a row doesn't change carries over from the rows before.
    // A link line sets the link words, data without one resets them to -1, and the misspelt "lonk"
    // line leaves 3 and 9 in place while the data is still imported. "hello" goes to the
    // alternative import, which changes only note.
    const struct {
        const char* text;
        int result;
        double x, y;
        int32_t link[2];
        const char* note;
    } cases[] = {
        {"%MV xdata \"point\"\r\n%MV link 07 42\r\n[3,4]", kStatusRepaint, 3, 4, {7, 42}, "none"},
        {"%MV xdata \"point\"\r\n[1,2]", kStatusRepaint, 1, 2, {-1, -1}, "none"},
        {"%MV xdata \"point\"\r\n%MV link 03 09\r\n[5,6]", kStatusRepaint, 5, 6, {3, 9}, "none"},
        {"%MV xdata \"point\"\r\n%MV lonk 07 42\r\n[1,2]", kStatusRepaint, 1, 2, {3, 9}, "none"},
        {"hello", kStatusRepaint, 1, 2, {3, 9}, "'hello'"},
        {"%MV xdata \"other\"\r\n5", mverr::undefElement, 1, 2, {3, 9}, "'hello'"},
        {"%MV xdata \"point\"\r\ninfo('s')", 403, 1, 2, {3, 9}, "'hello'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Taken before the call, since a refused import must leave the history exactly as it was.
        const bool could_undo = mv_can_undo(ctx(), outcome.instance);
        const UndoReason before = reason();
        EXPECT_EQ(mv_import(host.holder(), outcome.instance, paste, c.text, -1), c.result);
        EXPECT_EQ(get("x"), c.x);
        EXPECT_EQ(get("y"), c.y);
        EXPECT_EQ(link_words()[0], c.link[0]);
        EXPECT_EQ(link_words()[1], c.link[1]);
        EXPECT_EQ(value("note"), c.note);
        if (c.result == kStatusRepaint) {
            EXPECT_EQ(reason(), UndoReason::clipboard_import);
        } else {
            EXPECT_EQ(reason(), before);
            EXPECT_EQ(mv_can_undo(ctx(), outcome.instance), could_undo);
        }
    }
}

TEST_F(Menus, ExportTextWithAndWithoutLink) {
    start();
    set("x", 3);
    set("y", 4);
    const int32_t copy = position(kRecordExport, 0);
    char* text = nullptr;
    int32_t length = 0;
    ASSERT_EQ(mv_export(host.holder(), outcome.instance, copy, 3, &text, &length), 0);
    // The link number 3 is written with two digits as the second number of the link line; passing
    // -1 below leaves that whole line out.
    EXPECT_EQ(std::string(text, length), "%MV xdata \"point\"\r\n%MV link 00 03\r\n[3,4]\r\n");
    ASSERT_EQ(mv_export(host.holder(), outcome.instance, copy, -1, &text, &length), 0);
    EXPECT_EQ(std::string(text, length), "%MV xdata \"point\"\r\n[3,4]\r\n");
    // Running an export handler adds no undo level, unlike a menu or import command.
    EXPECT_FALSE(mv_can_undo(ctx(), outcome.instance));
}

class SmallMenus : public Menus {
protected:
    // Starts with the smallest block allowed, so that the large export can't rely on the roomy
    // default of the other tests.
    SmallMenus() : Menus(kMinimumMVBlock) {}
};

TEST_F(SmallMenus, LargeExportComesWhole) {
    start();
    char* text = nullptr;
    int32_t length = 0;
    ASSERT_EQ(mv_export(host.holder(), outcome.instance, position(kRecordExport, 1), -1, &text,
                        &length),
              0);
    // The exported value is text, so it is written as a quoted literal: the opening quote belongs
    // to the head, and 300,000 characters follow before the closing one.
    const std::string head = "%MV xdata \"big\"\r\n'";
    std::string data;
    for (int i = 0; i < 100000; ++i)
        data += "abc";
    EXPECT_EQ(std::string(text, length), head + data + "'\r\n");
}

// The host's dialog callback: queries the running engine while a handler waits for it.
struct Reentry {
    MVEngineContext** holder;
    int32_t instance;
    int32_t menu;
    int32_t import;
    // Three answers for each dialog, in the order of the calls below; the test clears them between
    // runs.
    std::vector<int> answers;
    static uint8_t callback(const char*, int32_t, const char*, int32_t, char*, int32_t, int32_t*,
                            uint8_t, uint8_t, void* user) {
        // The callback is static, so the object comes back through the user pointer given when it
        // was registered. Returning 1 lets the handler go on and store x = 2.
        auto* r = static_cast<Reentry*>(user);
        r->answers.push_back(mv_menu_state(r->holder, r->instance, r->menu, 0, nullptr, 0));
        // Key 5 is not used anywhere else in the test, so no cached byte can match it.
        r->answers.push_back(mv_menu_state(r->holder, r->instance, r->menu, 5, nullptr, 0));
        r->answers.push_back(mv_import(r->holder, r->instance, r->import, "hello", -1));
        return 1;
    }
};

TEST_F(Menus, WhileAHandlerRunsOnlyTheCacheAnswers) {
    start();
    Reentry r{host.holder(), outcome.instance, menu(kBigSteps), position(kRecordImport), {}};
    mv_set_dialog_callback(ctx(), &Reentry::callback, &r);
    ASSERT_EQ(state(menu(kBigSteps)), 1);  // cached for key 0 with k = 3
    set("k", 6);
    // With k = 6 a fresh computation would give 3, so the 1 for key 0 shows that the cached byte
    // was used.
    ASSERT_EQ(mv_run_menu(host.holder(), outcome.instance, menu(kAsk)), kStatusRepaint);
    // Cached byte for key 0, 1 for another key, 402 for the import.
    EXPECT_EQ(r.answers, (std::vector<int>{1, 1, 402}));
    EXPECT_EQ(get("x"), 2);
    EXPECT_EQ(value("note"), "none");
    // The store made the cache stale: under a handler it answers 1 even for key 0.
    r.answers.clear();
    // Reset is really disabled, as drags is 0, so an answer of 1 can't come from a computation.
    // The last query of the test, made with no handler running, gives the true 0.
    r.menu = menu(kReset);
    ASSERT_EQ(mv_run_menu(host.holder(), outcome.instance, menu(kAsk)), kStatusRepaint);
    EXPECT_EQ(r.answers, (std::vector<int>{1, 1, 402}));
    EXPECT_EQ(state(menu(kReset)), 0);
}

TEST_F(Menus, UserInterfaceOptions) {
    // Digit n of shown is option n. "noappmenus" turns off options 1 to 6, and a following
    // "appmenus" brings them back except 4. "noplotchoice" turns off 4 and 7.
    const struct {
        const char* options;
        const char* shown;  // options 1 to 9
    } cases[] = {
        {"", "111111111"},
        {"noappmenus", "000000111"},
        {"noplotchoice", "111011011"},
        {"noselectall", "111111110"},
        {"nofigoptions", "111111101"},
        {"noappmenus appmenus", "111011111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        compile(std::string("variable x\n") +
                (c.options[0] != '\0' ? std::string("userinterface ") + c.options + "\n" : ""));
        std::string shown;
        for (int32_t option = 1; option <= 9; ++option)
            shown += instance_ui_option(ctx(), outcome.instance, option) ? '1' : '0';
        EXPECT_EQ(shown, c.shown);
        // Numbers outside 1 to 9 give false whatever the options say.
        EXPECT_FALSE(instance_ui_option(ctx(), outcome.instance, 10));
        EXPECT_FALSE(instance_ui_option(ctx(), outcome.instance, 0));
    }
    EXPECT_FALSE(instance_ui_option(ctx(), 77, 1));
}

TEST_F(Menus, SubplotSelectState) {
    start("variable x\nfigure \"A\"\ndraw testdot(1, 1)\nfigure \"B\"\ndraw testdot(2, 2)\n");
    const int32_t a = position(kRecordFigure, 0);
    const int32_t b = position(kRecordFigure, 1);
    // A is the current figure and gets the check mark; B can only be chosen.
    EXPECT_EQ(subplot_select_state(ctx(), outcome.instance, a), 3);
    EXPECT_EQ(subplot_select_state(ctx(), outcome.instance, b), 1);
    MVInstance* r = instance();
    r->rows = 2;
    r->columns = 2;
    r->selection_mask = 0;
    // In a grid with no subplot selected there is nowhere to put a figure, so even A gives 0.
    EXPECT_EQ(subplot_select_state(ctx(), outcome.instance, a), 0);
    r->selection_mask = 1;
    // Bit 0 of the mask selects the first subplot, which shows A.
    EXPECT_EQ(subplot_select_state(ctx(), outcome.instance, a), 3);
    r->rows = 2;
    r->columns = 1;
    r->free_layout = 1;
    r->selection_mask = 0;
    // With a free layout an empty selection no longer disables the figure, but A has no check
    // mark.
    EXPECT_EQ(subplot_select_state(ctx(), outcome.instance, a), 1);
    EXPECT_EQ(subplot_select_state(ctx(), outcome.instance, -2), 0);
    EXPECT_EQ(subplot_select_state(ctx(), 77, a), 0);
}

}  // namespace
}  // namespace mervato
