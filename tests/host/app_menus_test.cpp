// The application menus on the toolkit-free menu model, their dispatch and update rules, and
// the Figure and Layout commands, driven through a recording engine host without engine.
#include "host/app_menus.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/host_internal.h"

namespace mervato {
namespace {

// Builds menus from declarations held by a recording host, then checks the resulting labels,
// command ids, table rows, dispatched calls and item states. A test fills the host's lists, builds
// onto a model of the standard menus and compares it as a list of strings. An entry without label
// is a separator, or with the submenu flag the end of a submenu; new_menu starts another top-level
// menu. The row table is shared and refilled by each build, so a reference taken once shows the
// latest one. Recorded calls pile up in order until a test clears them.
struct Entry {
    std::optional<std::string> label;
    bool submenu = false;
    bool new_menu = false;
};

// Declarations answered by kind; an entry's position is 100 times its kind's number plus its
// index, so that positions never equal indices.
struct MenuHost : MVEngineHost {
    std::vector<Entry> menus, imports, exports, figures;
    std::vector<std::string> languages;
    // Indexed directly by the option number, so that must lie in 0 to 6. The tests use 2 for Edit,
    // 4 for the Plots menu and 5 for View.
    bool ui_options[7] = {true, true, true, true, true, true, true};
    // One line of text per recorded call, in call order. Most getters leave no line, but the
    // menu_state and select_state queries do, so tests can see whether the host was asked at all.
    std::vector<std::string> calls;
    uint8_t menu_state = 0;
    std::string export_text;
    // Each trio answers one flag query: bits set in common to all subplots, bits that apply, and
    // bits on which the subplots differ. The tests set them independently, so the host does not
    // keep them consistent.
    uint32_t scale_common = 0, scale_applicable = 0, scale_differing = 0;
    uint32_t option_common = 0, option_applicable = 0, option_differing = 0;
    int32_t mode = 0;
    bool free_layout = false, fixed = false, proportional = false;
    int32_t grid_rows = 1, grid_columns = 1;
    bool camera_valid = true, perspective = false, perspective_mixed = false;
    bool target_auto = true;
    bool idle_active = false;
    // Entries without label answered as the engine does: an empty label rather than none.
    bool empty_labels = false;

    MenuHost() : MVEngineHost(0, 0, nullptr, 2) {}

    // Steps through a list with the position as the only cursor. A negative position starts at
    // index 0; otherwise the next index is position - base + 1, so with base 100 the walk goes -1,
    // 100, 101. Past the end it returns 1 and leaves the position and the other outputs as they
    // were.
    int next(const std::vector<Entry>& list, int base, int32_t* position, const char** label,
             int32_t* length, uint8_t* submenu, uint8_t* title) const {
        const int32_t index = *position < 0 ? 0 : *position - base + 1;
        if (index >= static_cast<int32_t>(list.size())) return 1;
        *position = base + index;
        const Entry& e = list[static_cast<size_t>(index)];
        *label = e.label ? e.label->c_str() : empty_labels ? "" : nullptr;
        *length = e.label ? static_cast<int32_t>(e.label->size()) : 0;
        // Both flags are optional because the figure walk has no title output and passes null for
        // it.
        if (submenu != nullptr) *submenu = e.submenu ? 1 : 0;
        if (title != nullptr) *title = e.new_menu ? 1 : 0;
        return 0;
    }
    // The kind letter picks the list and its base. An unknown kind ends the walk at once, as an
    // empty list would.
    int mv_next_entry(int32_t, char kind, int32_t* position, const char** label,
                      int32_t* length, uint8_t* submenu, uint8_t* title) override {
        if (kind == 'm') return next(menus, 100, position, label, length, submenu, title);
        if (kind == 'i') return next(imports, 300, position, label, length, submenu, title);
        if (kind == 'e') return next(exports, 400, position, label, length, submenu, title);
        return 1;
    }
    int mv_next_entry(int32_t, int32_t* position, const char** label, int32_t* length,
                      uint8_t* submenu) override {
        return next(figures, 500, position, label, length, submenu, nullptr);
    }
    // The same cursor arithmetic as in next, with base 200 over plain names.
    int mv_next_language(int32_t, int32_t* position, const char** name, int32_t* length,
                         const char**, int32_t*) override {
        const int32_t index = *position < 0 ? 0 : *position - 200 + 1;
        if (index >= static_cast<int32_t>(languages.size())) return 1;
        *position = 200 + index;
        *name = languages[static_cast<size_t>(index)].c_str();
        *length = static_cast<int32_t>(languages[static_cast<size_t>(index)].size());
        return 0;
    }
    bool instance_ui_option(int32_t, int32_t option) override { return ui_options[option]; }
    int mv_run_menu(int32_t, int32_t position) override {
        calls.push_back("run_menu " + std::to_string(position));
        return 0;
    }
    int mv_import(int32_t, int32_t position, const char* text, int32_t length) override {
        calls.push_back("import " + std::to_string(position) + " " + std::string(text, length));
        return 0;
    }
    // The buffer handed out is the storage of export_text itself, so it stays owned by the host
    // and is valid only while that string is unchanged.
    int mv_export(int32_t, int32_t position, int32_t link, char** buffer,
                  int32_t* length) override {
        calls.push_back("export " + std::to_string(position) + " " + std::to_string(link));
        *buffer = export_text.data();
        *length = static_cast<int32_t>(export_text.size());
        return 0;
    }
    // The distinctive result lets a test see that dispatch passes the host's answer through to its
    // caller.
    int mv_set_language(int32_t, int32_t position) override {
        calls.push_back("language " + std::to_string(position));
        return 10202;
    }
    // The key is recorded as unsigned, so a hash with the top bit set does not print as negative.
    // A null pointer becomes the word "null", which keeps it apart from an empty text.
    uint8_t mv_menu_state(int32_t, int32_t position, int32_t key, const char* data,
                          int32_t length) override {
        calls.push_back("menu_state " + std::to_string(position) + " " +
                        std::to_string(static_cast<uint32_t>(key)) + " " +
                        (data ? std::string(data, length) : "null") + " " +
                        std::to_string(length));
        return menu_state;
    }
    int mv_show_figure(int32_t, int32_t figure) override {
        calls.push_back("show_figure " + std::to_string(figure));
        return 0;
    }
    int mv_redraw(int32_t) override {
        calls.push_back("redraw");
        return 0;
    }
    // Answers 3 for whichever figure is asked, which plot_command_state turns into enabled and
    // checked. The recorded argument shows which figure the item stands for.
    int32_t subplot_select_state(int32_t, int32_t figure) override {
        calls.push_back("select_state " + std::to_string(figure));
        return 3;
    }
    // Records the request without changing mode, so a test that wants a radio mark sets mode
    // itself. The other recording setters leave the host's state alone in the same way.
    void set_interaction_mode(int32_t m) override { calls.push_back("mode " + std::to_string(m)); }
    int32_t get_interaction_mode() override { return mode; }
    // Derived from the figure list, so adding an entry is what makes the mode commands available.
    bool instance_has_figures(int32_t) override { return !figures.empty(); }
    void subplot_get_scale_flags(int32_t, uint32_t* c, uint32_t* a, uint32_t* d) override {
        *c = scale_common;
        *a = scale_applicable;
        *d = scale_differing;
    }
    void subplot_set_scale_flags(int32_t, uint32_t mask, uint32_t value) override {
        calls.push_back("scale " + std::to_string(mask) + " " + std::to_string(value));
    }
    void subplot_get_option_flags(int32_t, uint32_t* c, uint32_t* a, uint32_t* d) override {
        *c = option_common;
        *a = option_applicable;
        *d = option_differing;
    }
    void subplot_set_option_flags(int32_t, uint32_t mask, uint32_t value) override {
        calls.push_back("options " + std::to_string(mask) + " " + std::to_string(value));
    }
    // Only the target and perspective answers vary. The return value says whether the camera
    // options hold at all; the outputs are filled in either case.
    bool subplot_get_camera_options(int32_t, bool* ta, bool* tm, bool* pa, bool* pm, bool* ua,
                                    bool* um, bool* p, bool* p_mixed) override {
        *ta = target_auto;
        *tm = false;
        *pa = *pm = *ua = *um = false;
        *p = perspective;
        *p_mixed = perspective_mixed;
        return camera_valid;
    }
    void subplot_set_perspective(int32_t, bool on) override {
        calls.push_back(std::string("perspective ") + (on ? "1" : "0"));
    }
    void subplot_set_camtarget_auto(int32_t, bool on) override {
        calls.push_back(std::string("target ") + (on ? "1" : "0"));
    }
    bool instance_idle_active(int32_t) override { return idle_active; }
    bool instance_has_idle_handler(int32_t) override { return true; }
    void instance_set_idle_processing(int32_t, bool on) override {
        calls.push_back(std::string("idle ") + (on ? "1" : "0"));
    }
    bool instance_layout_state(int32_t, bool* f, bool* p) override {
        *f = fixed;
        *p = proportional;
        return free_layout;
    }
    void instance_subplot_grid(int32_t, int32_t* r, int32_t* c) override {
        *r = grid_rows;
        *c = grid_columns;
    }
    bool instance_has_figure_choice(int32_t) override { return true; }
    void mv_set_subplot_grid(int32_t, int32_t r, int32_t c) override {
        calls.push_back("grid " + std::to_string(r) + " " + std::to_string(c));
    }
    void instance_free_layout(int32_t, bool f) override {
        calls.push_back(std::string("free ") + (f ? "1" : "0"));
    }
};

// An unset text stands for a clipboard that cannot be read, which differs from an empty one.
// Writes go to a separate field, so an export does not change what a later import reads.
struct FakeClipboard : MenuClipboard {
    std::optional<std::string> text;
    std::string written;
    bool read_text(std::string* bytes) override {
        if (!text) return false;
        *bytes = *text;
        return true;
    }
    void write_text(std::string_view utf8) override { written = utf8; }
};

// The main menu as the window starts with it (labels only; ids of the items where needed).
MenuModel standard_menu() {
    MenuModel m;
    // Position -1 appends, which fixes the indices the tests rely on: File 0, Edit 1, Figure 2 and
    // so on.
    for (const char16_t* name : {u"&File", u"&Edit", u"F&igure", u"&Layout", u"&View", u"&Help"})
        m.insert_popup(-1, name, std::make_unique<MenuModel>());
    // Edit ends up with seven entries, separators included, so popups added by a build begin at
    // index 7.
    MenuModel& edit = *m.submenu(1);
    edit.append_item(57643, u"&Undo\tCtrl+Z");
    edit.append_item(57644, u"&Redo\tCtrl+Shift+Z");
    edit.append_separator();
    edit.append_item(57634, u"&Copy\tCtrl+C");
    edit.append_item(57642, u"Select A&ll\tCtrl+A");
    edit.append_separator();
    edit.insert_popup(-1, u"Pr&eferences", std::make_unique<MenuModel>());
    return m;
}

// Flattens one level of a menu: "-" for a separator, "text=id" for an item, and the bare text
// where the id is negative, as for popups. Submenus are not entered, so tests compare them
// separately.
std::vector<std::string> labels(const MenuModel& m) {
    std::vector<std::string> out;
    for (const MenuEntry& e : m.entries)
        out.push_back(e.separator ? "-" : utf16_to_utf8(e.text) + (e.id >= 0 ? "=" + std::to_string(e.id) : ""));
    return out;
}

using Labels = std::vector<std::string>;

TEST(AppMenus, MenusStandBetweenEditAndFigureWithSubmenusAsPopupItems) {
    MenuHost host;
    // The titled entries open menus of their own. "Sub" opens a popup inside "&Two", and the entry
    // with no label but the submenu flag closes it, so "d" lands beside "Sub" again.
    host.menus = {{"&One", false, true}, {"a"},           {"&Two", false, true}, {"b"},
                  {"Sub", true},         {"c"},           {std::nullopt, true},  {"d"}};
    MenuModel m = standard_menu();
    build_app_menus(host, 1, m);
    EXPECT_EQ(labels(m), (Labels{"&File", "&Edit", "&One", "&Two", "F&igure", "&Layout", "&View",
                                 "&Help"}));
    EXPECT_EQ(labels(*m.submenu(2)), (Labels{"a=11200"}));
    EXPECT_EQ(labels(*m.submenu(3)), (Labels{"b=11201", "Sub", "d=11203"}));
    EXPECT_EQ(labels(*m.submenu(3)->submenu(1)), (Labels{"c=11202"}));
    const AppMenuTables& t = app_menu_tables();
    // Only the four items a, b, c and d take rows and ids. Titles, the popup and its end take
    // neither.
    ASSERT_EQ(t.menu_count, 4);
    EXPECT_EQ(t.menu_rows[2].command_id, 11202);
    // "c" is entry 5 of the declarations, hence position 100 + 5, although it is only the third
    // row.
    EXPECT_EQ(t.menu_rows[2].position, 105);

    // A rebuild removes the old menus first; Edit keeps its own items.
    build_app_menus(host, 1, m);
    EXPECT_EQ(m.size(), 8);
    EXPECT_EQ(t.menu_count, 4);
    EXPECT_EQ(labels(*m.submenu(1)).size(), 7u);
}

TEST(AppMenus, SeparatorTakesARowButNoIdAndNamesAreCutTo60Bytes) {
    MenuHost host;
    // Longer than the limit by 20 bytes, so the cut must show in the title.
    const std::string long_name(80, 'n');
    host.menus = {{long_name, false, true}, {std::nullopt}, {"x"}};
    MenuModel m = standard_menu();
    build_app_menus(host, 1, m);
    EXPECT_EQ(utf16_to_utf8(m.entries[2].text), std::string(60, 'n'));
    EXPECT_EQ(labels(*m.submenu(2)), (Labels{"-", "x=11200"}));
    const AppMenuTables& t = app_menu_tables();
    // The separator fills row 0 with -1 as id and position, while ids count only real items. "x"
    // is therefore row 1 with id 11200: row index and id offset drift apart after a separator.
    ASSERT_EQ(t.menu_count, 2);
    EXPECT_EQ(t.menu_rows[0].command_id, -1);
    EXPECT_EQ(t.menu_rows[0].position, -1);
    EXPECT_EQ(t.menu_rows[0].kind, 0);
    EXPECT_EQ(t.menu_rows[1].command_id, 11200);
}

TEST(AppMenus, AnEmptyLabelMakesSeparatorsAndEndsSubmenusAsNoLabelDoes) {
    MenuHost host;
    host.menus = {{"&One", false, true}, {std::nullopt}, {"a"}, {"Sub", true}, {"b"},
                  {std::nullopt, true},  {"c"}};
    host.imports = {{"In"}, {std::nullopt}, {"Again"}};
    host.figures = {{"Sine"}, {std::nullopt}, {"More", true}, {"Cos"}, {std::nullopt, true}};
    MenuModel none = standard_menu();
    // Both models come from the same declarations, one built with null labels and one with empty
    // ones. Comparing them shows that the builder treats the two alike for separators and for ends
    // of submenus.
    build_app_menus(host, 1, none);
    host.empty_labels = true;
    MenuModel empty = standard_menu();
    build_app_menus(host, 1, empty);
    ASSERT_EQ(labels(empty), labels(none));
    EXPECT_EQ(labels(*empty.submenu(2)), (Labels{"-", "a=11200", "Sub", "c=11202"}));
    EXPECT_EQ(labels(*empty.submenu(2)->submenu(2)), (Labels{"b=11201"}));
    EXPECT_EQ(labels(*empty.submenu(1)->submenu(7)), (Labels{"In=11600", "-", "Again=11601"}));
    // The first declared figure gets 12002, after Remove with 12000. The separator and the popup
    // use up no id, so "Cos" inside the popup follows with 12003.
    EXPECT_EQ(labels(*empty.submenu(3)), (Labels{"&Remove=12000", "-", "Sine=12002", "-", "More"}));
    EXPECT_EQ(labels(*empty.submenu(3)->submenu(4)), (Labels{"Cos=12003"}));
}

TEST(AppMenus, EditGainsCopyAsPasteAsAndLanguageAfterItsOwnItems) {
    MenuHost host;
    host.exports = {{"Point"}};
    MenuModel m = standard_menu();
    build_app_menus(host, 1, m);
    EXPECT_EQ(m.size(), 6);
    // With exports but no imports, Copy As stands directly behind Edit's seven own entries and
    // Paste As is left out.
    EXPECT_EQ(find_menu_item(*m.submenu(1), u"Copy As"), 7);
    EXPECT_EQ(find_menu_item(*m.submenu(1), u"Paste As"), -1);
    EXPECT_EQ(labels(*m.submenu(1)->submenu(7)), (Labels{"Point=11800"}));

    host.imports = {{"In"}, {std::nullopt}};
    host.languages = {"English", "Deutsch"};
    build_app_menus(host, 1, m);
    const Labels edit = labels(*m.submenu(1));
    // The slice starts at Edit's last own entry, index 6, to show that the rebuild replaced the
    // earlier Copy As instead of adding a second one.
    EXPECT_EQ(Labels(edit.begin() + 6, edit.end()),
              (Labels{"Pr&eferences", "Copy As", "Paste As", "Language"}));
    EXPECT_EQ(labels(*m.submenu(1)->submenu(9)), (Labels{"English=11400", "Deutsch=11401"}));
    EXPECT_EQ(labels(*m.submenu(1)->submenu(8)), (Labels{"In=11600", "-"}));
    const AppMenuTables& t = app_menu_tables();
    EXPECT_TRUE(t.has_languages && t.has_imports && t.has_exports);
    // Table order: languages, imports, exports.
    ASSERT_EQ(t.menu_count, 5);
    EXPECT_EQ(t.menu_rows[0].kind, kMenuRowLanguage);
    EXPECT_EQ(t.menu_rows[2].kind, kMenuRowImport);
    EXPECT_EQ(t.menu_rows[3].command_id, -1);
    EXPECT_EQ(t.menu_rows[4].kind, kMenuRowExport);

    // Removal empties the row table and its flags along with the popups; t refers to the live
    // table and sees this at once.
    remove_app_menus(m);
    EXPECT_EQ(labels(*m.submenu(1)).size(), 7u);
    EXPECT_EQ(t.menu_count, 0);
    EXPECT_FALSE(t.has_languages || t.has_imports || t.has_exports);
}

TEST(AppMenus, HiddenStandardMenusStayHiddenAndWithoutEditNewMenusGoToTheEnd) {
    MenuHost host;
    host.menus = {{"&App", false, true}, {"a"}};
    host.exports = {{"e"}};
    host.ui_options[2] = false;  // Edit
    host.ui_options[5] = false;  // View
    MenuModel m = standard_menu();
    build_app_menus(host, 1, m);
    // Hiding comes after building, because the builder looks for Edit to place the new menus and
    // hiding takes Edit away.
    hide_standard_menus(host, 1, m);
    EXPECT_EQ(labels(m), (Labels{"&File", "&App", "F&igure", "&Layout", "&Help"}));
    // Without Edit the old menus cannot be found and stay; the new ones go to the end.
    build_app_menus(host, 1, m);
    EXPECT_EQ(labels(m), (Labels{"&File", "&App", "F&igure", "&Layout", "&Help", "&App"}));
    // The two rows belong to "a" and to the export "e"; an export keeps its row even when there is
    // no Edit menu to hold its popup.
    EXPECT_EQ(app_menu_tables().menu_count, 2) << "no Copy As without Edit, but its row";
}

TEST(AppMenus, PlotsMenuWithRemoveFiguresAndSubmenus) {
    MenuHost host;
    host.figures = {{"Sine"}, {std::nullopt}, {"More", true}, {"Cos"}, {std::nullopt, true}};
    MenuModel m = standard_menu();
    build_app_menus(host, 1, m);
    // With no declared menus in between, Plots stands directly behind Edit.
    ASSERT_EQ(find_menu_item(m, u"&Plots"), 2);
    EXPECT_EQ(labels(*m.submenu(2)), (Labels{"&Remove=12000", "-", "Sine=12002", "-", "More"}));
    EXPECT_EQ(labels(*m.submenu(2)->submenu(4)), (Labels{"Cos=12003"}));

    // 12003 leads to "Cos", entry 3 of the figure list, so the host is asked for 500 + 3. A shown
    // figure is followed by a redraw and the result 10201; an id without an entry gives 0 and
    // reaches the host with nothing.
    EXPECT_EQ(dispatch_plot_command(host, 1, 12003), 10201);
    EXPECT_EQ(dispatch_plot_command(host, 1, 12999), 0);
    EXPECT_EQ(host.calls, (Labels{"show_figure 503", "redraw"}));
    host.calls.clear();
    EXPECT_TRUE(plot_command_state(host, 1, 12000).enabled);
    EXPECT_EQ(plot_command_state(host, 1, 12002).check, 1);
    // Remove asks about the pseudo figure -3, while a real item asks with its position, here 500
    // for "Sine".
    EXPECT_EQ(host.calls, (Labels{"select_state -3", "select_state 500"}));

    host.ui_options[4] = false;
    // The rebuild first removes the old Plots menu, then adds none because its option is off.
    build_app_menus(host, 1, m);
    EXPECT_EQ(find_menu_item(m, u"&Plots"), -1);
}

TEST(AppMenus, ContextMenuHasThePlotsMenuOnTopWhenAllowedAndBuilt) {
    MenuHost host;
    const Labels figure_items = {"&Locked Scale=10030", "-", "Log &X=10031", "Log &Y=10032",
                                 "d&B Y=10033", "-", "&Perspective=10040", "Automatic &View",
                                 "-", "&Options", "&Grid"};
    MenuModel without;
    build_context_menu(host, 1, without);  // allowed, but no figure entries
    EXPECT_EQ(labels(without), figure_items);
    // Index 10 is the Grid popup, counting the separators of figure_items.
    EXPECT_EQ(labels(*without.submenu(10)),
              (Labels{"&None=10060", "&Basic=10061", "&Full=10062", "-", "&X Grid=10070",
                      "&Y Grid=10071", "&Z Grid=10072"}));

    host.figures = {{"Sine"}};
    MenuModel with;
    build_context_menu(host, 1, with);
    // Plots and a separator go in front, and everything else keeps its order two places further
    // down.
    Labels expected = {"&Plots", "-"};
    expected.insert(expected.end(), figure_items.begin(), figure_items.end());
    EXPECT_EQ(labels(with), expected);
    EXPECT_EQ(labels(*with.submenu(0)), (Labels{"&Remove=12000", "-", "Sine=12002"}));

    host.ui_options[4] = false;
    MenuModel not_allowed;
    build_context_menu(host, 1, not_allowed);
    EXPECT_EQ(labels(not_allowed), figure_items);
}

TEST(AppMenus, DispatchRunsMenusImportsExportsAndLanguages) {
    MenuHost host;
    host.menus = {{"&M", false, true}, {"run"}};
    host.imports = {{"in"}};
    host.exports = {{"out"}};
    host.languages = {"L"};
    host.export_text = "a\nb\r\nc";
    MenuModel m = standard_menu();
    build_app_menus(host, 1, m);
    FakeClipboard clip;
    // The explicit length keeps the zero byte and the "z" behind it. The import receives only
    // "xy", so the clipboard text ends at the first zero byte.
    clip.text = std::string("xy\0z", 4);
    EXPECT_EQ(dispatch_app_command(host, 1, 11200, clip), 0);
    EXPECT_EQ(dispatch_app_command(host, 1, 11600, clip), 0);
    EXPECT_EQ(dispatch_app_command(host, 1, 11800, clip), 0);
    EXPECT_EQ(dispatch_app_command(host, 1, 11400, clip), 10202);
    // Only one menu item was declared, so 11201 has no row: the result is 0 and no call is
    // recorded.
    EXPECT_EQ(dispatch_app_command(host, 1, 11201, clip), 0);
    EXPECT_EQ(host.calls, (Labels{"run_menu 101", "import 300 xy", "export 400 -1",
                                  "language 200"}));
    // A lone line feed gained its carriage return on the way to the clipboard, while the existing
    // pair was not doubled.
    EXPECT_EQ(clip.written, "a\r\nb\r\nc");

    host.calls.clear();
    clip.text.reset();
    EXPECT_EQ(dispatch_app_command(host, 1, 11600, clip), 0);
    EXPECT_TRUE(host.calls.empty()) << "no clipboard text: no import";
}

TEST(AppMenus, ExportLineEnds) {
    // A line feed gets a carriage return unless one stands right before it. The cases cover a line
    // feed as the first byte, which has nothing before it, and two in a row, where the second
    // needs its own.
    const struct {
        std::string in, out;
    } cases[] = {{"a\nb\r\nc", "a\r\nb\r\nc"}, {"\nx", "\r\nx"}, {"\n\n", "\r\n\r\n"},
                 {"", ""}, {"\r\n", "\r\n"}, {"x\n", "x\r\n"}};
    for (const auto& c : cases) EXPECT_EQ(clipboard_line_ends(c.in), c.out) << c.in;
}

TEST(AppMenus, ClipboardHashTakesBytesAsSigned) {
    // Adding the two bytes would give only 65 + 66 = 131, so 192 shows that the hash is more than
    // a sum.
    EXPECT_EQ(clipboard_text_hash("AB"), 192u);
    // As a signed byte E9 is -23, which widens to 0xFFFFFFE9; taken as unsigned it would give
    // 0xE9.
    EXPECT_EQ(clipboard_text_hash("\xE9"), 0xFFFFFFE9u);
    EXPECT_EQ(clipboard_text_hash(""), 0u);
}

TEST(AppMenus, UpdateUsesTheFirst64RowsAndTheClipboardText) {
    MenuHost host;
    host.menus.push_back({"&M", false, true});
    // Seventy items get the ids 11200 to 11269, six more than the state query covers.
    for (int i = 0; i < 70; ++i)
        host.menus.push_back({std::string("i").append(std::to_string(i))});
    MenuModel m = standard_menu();
    build_app_menus(host, 1, m);
    FakeClipboard clip;
    clip.text = "AB";
    // Bit 1 of the answer enables the item and bit 2 checks it, independently: 2 gives an item
    // that is checked but disabled.
    const struct {
        uint8_t answer;
        bool enabled;
        int32_t check;
    } bits[] = {{0, false, 0}, {1, true, 0}, {2, false, 1}, {3, true, 1}};
    for (const auto& b : bits) {
        host.menu_state = b.answer;
        const MenuItemState s = app_command_state(host, 1, 11200, clip);
        EXPECT_EQ(s.enabled, b.enabled) << int(b.answer);
        EXPECT_EQ(s.check, b.check) << int(b.answer);
    }
    // The title is entry 0, so the first item has position 101. The host gets the hash of the
    // clipboard text, 192 for "AB", before the text and its length.
    EXPECT_EQ(host.calls.back(), "menu_state 101 192 AB 2");

    host.calls.clear();
    host.menu_state = 2;
    // 11264 is the 65th row. The host is not asked, and the item stays enabled and unchecked
    // although an answer of 2 would have said the opposite.
    const MenuItemState s65 = app_command_state(host, 1, 11264, clip);
    EXPECT_TRUE(s65.enabled);
    EXPECT_EQ(s65.check, 0);
    EXPECT_TRUE(host.calls.empty());
    // 11263 is row 64, the last one that is still asked about.
    EXPECT_EQ(app_command_state(host, 1, 11263, clip).check, 1);

    clip.text.reset();  // unreadable: an empty text
    app_command_state(host, 1, 11200, clip);
    EXPECT_EQ(host.calls.back(), "menu_state 101 0 null 0");
}

TEST(FigureCommands, ModesAndTheirRadioMarks) {
    MenuHost host;
    // The ids map to modes in order, 10020 to mode 1 up to 10024 to mode 5.
    for (int32_t id = 10020; id <= 10024; ++id) EXPECT_FALSE(run_figure_command(host, 1, id));
    EXPECT_EQ(host.calls, (Labels{"mode 1", "mode 2", "mode 3", "mode 4", "mode 5"}));
    host.mode = 3;
    // The mode already matches this item, so only the lack of figures can disable it.
    EXPECT_FALSE(figure_command_state(host, 1, 10022).enabled) << "no figures";
    host.figures = {{"f"}};
    const MenuItemState on = figure_command_state(host, 1, 10022);
    EXPECT_TRUE(on.enabled && on.radio);
    EXPECT_EQ(on.check, 1);
    EXPECT_EQ(figure_command_state(host, 1, 10020).check, 0);
}

TEST(FigureCommands, ScaleFlagsToggleUnderMask19WithIndeterminateMarks) {
    MenuHost host;
    host.scale_common = 2;  // log y everywhere
    host.scale_applicable = 1 | 2 | 16;
    host.scale_differing = 1;  // one of two subplots has log x
    // A differing bit gives the indeterminate mark 2, a common bit gives 1, and a bit in neither
    // gives 0.
    EXPECT_EQ(figure_command_state(host, 1, 10031).check, 2);
    EXPECT_EQ(figure_command_state(host, 1, 10032).check, 1);
    EXPECT_EQ(figure_command_state(host, 1, 10033).check, 0);
    // The command sends all three scale bits at once (19 = 1 + 2 + 16), with its own bit flipped
    // in the common flags. Log x differs, so it counts as off and turns on: 2 + 1 = 3. The host
    // does not store this, so the next command starts from 2 again and sends 2 + 16 = 18.
    EXPECT_TRUE(run_figure_command(host, 1, 10031));
    EXPECT_TRUE(run_figure_command(host, 1, 10033));
    EXPECT_EQ(host.calls, (Labels{"scale 19 3", "scale 19 18"}));
    // Bit 16 no longer applies, and that alone disables the item of 10033.
    host.scale_applicable = 2;
    EXPECT_FALSE(figure_command_state(host, 1, 10033).enabled);
}

TEST(FigureCommands, OptionsAndGrids) {
    MenuHost host;
    // These bits belong to 10050, 10061 and 10070, which is why those rows expect a check mark
    // below.
    host.option_common = 0x8000 | 0x2000 | 4;
    host.option_applicable = 0xFFFFFFFF;
    host.option_differing = 64;
    // A simple toggle sends its own bit as the mask: 10050 is on, so its value is 0. Basic and
    // Full share the mask 24576 = 8192 + 16384, so choosing one also clears the other. 10071 is
    // set in only some subplots; it shows a plain check rather than the indeterminate mark, and
    // running it turns the bit on.
    const struct {
        int32_t id;
        const char* call;
        int32_t check;
        bool radio;
    } cases[] = {
        {10050, "options 32768 0", 1, false},     {10051, "options 1048576 1048576", 0, false},
        {10052, "options 65536 65536", 0, false}, {10053, "options 131072 131072", 0, false},
        {10060, "options 24576 4096", 0, true},   {10061, "options 24576 8192", 1, true},
        {10062, "options 24576 16384", 0, true},  {10070, "options 4 0", 1, true},
        {10071, "options 64 64", 1, true},        {10072, "options 1024 1024", 0, true},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that the comparison also proves that the command made exactly
        // one call.
        host.calls.clear();
        EXPECT_TRUE(run_figure_command(host, 1, c.id));
        EXPECT_EQ(host.calls, (Labels{c.call})) << c.id;
        const MenuItemState s = figure_command_state(host, 1, c.id);
        EXPECT_EQ(s.check, c.check) << c.id;
        EXPECT_EQ(s.radio, c.radio) << c.id;
    }
    // The bit is now both common and differing, and differing wins: the mark changes from 1 to 2.
    host.option_differing = 0x8000;
    EXPECT_EQ(figure_command_state(host, 1, 10050).check, 2);
    host.option_applicable = 0;
    EXPECT_FALSE(figure_command_state(host, 1, 10061).enabled);
}

TEST(FigureCommands, CameraAndIdleProcessing) {
    MenuHost host;
    host.perspective_mixed = true;
    // The mixed flag outranks the plain perspective value, which is false here.
    EXPECT_EQ(figure_command_state(host, 1, 10040).check, 2);
    EXPECT_EQ(figure_command_state(host, 1, 10041).check, 1);
    // A mixed perspective counts as off, so the command switches it on. The automatic target is on
    // and goes off, and idle processing is inactive and goes on.
    EXPECT_TRUE(run_figure_command(host, 1, 10040));
    EXPECT_TRUE(run_figure_command(host, 1, 10041));
    EXPECT_FALSE(run_figure_command(host, 1, 10091));
    EXPECT_EQ(host.calls, (Labels{"perspective 1", "target 0", "idle 1"}));
    // Without valid camera options the camera item is disabled.
    host.camera_valid = false;
    EXPECT_FALSE(figure_command_state(host, 1, 10043).enabled);
}

TEST(FigureCommands, LayoutsAndFreeLayout) {
    MenuHost host;
    // The first nine ids set fixed grids from 1 x 1 to 4 x 4; the last two switch the free layout
    // argument to 0 and 1.
    for (int32_t id = 10150; id <= 10160; ++id) EXPECT_TRUE(run_figure_command(host, 1, id));
    EXPECT_EQ(host.calls, (Labels{"grid 1 1", "grid 1 2", "grid 2 1", "grid 2 2", "grid 2 3",
                                  "grid 2 4", "grid 3 3", "grid 3 4", "grid 4 4", "free 0",
                                  "free 1"}));
    // The grid calls above were only recorded, so the host still reports its initial 1 x 1 grid.
    EXPECT_EQ(figure_command_state(host, 1, 10150).check, 1);
    EXPECT_EQ(figure_command_state(host, 1, 10151).check, 0);
    host.free_layout = true;
    host.proportional = true;
    EXPECT_EQ(figure_command_state(host, 1, 10150).check, 0) << "free layout on a 1 x 1 grid";
    // In free layout the mark moves from the grid items to this pair, and the proportional flag
    // puts it on 10159 rather than 10160.
    EXPECT_EQ(figure_command_state(host, 1, 10159).check, 1);
    EXPECT_EQ(figure_command_state(host, 1, 10160).check, 0);
}

}  // namespace
}  // namespace mervato
