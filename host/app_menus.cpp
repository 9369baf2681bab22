/*
 * Turns the entries an application declares into MenuModel trees, and runs or updates the commands
 * chosen from them. Building fills the tables behind app_menu_tables(), where a row ties a command
 * id to an engine position; dispatch and state queries look ids up there, so a build must come
 * first. build_app_menus clears the previous result before it inserts anew, finding its place by
 * the titles of the standard menus. Figure commands with fixed ids need no table: they are
 * translated directly into engine calls, with matching id ranges for recognising, running and
 * showing them.
 */
#include "host/app_menus.h"

#include <algorithm>
#include <cstring>

#include "host/host_internal.h"

namespace mervato {

namespace {

// Limits a label in UTF-8 bytes, before conversion, not in characters.
constexpr int32_t kMenuNameBytes = 60;
// Returned by dispatch_plot_command once it has shown a figure and redrawn, so the caller can tell
// this from 0, which means that the id had no row.
constexpr int kFiguresChanged = 10201;

std::u16string menu_name(const char* label, int32_t length) {
    if (label == nullptr || length < 0) return {};
    return utf8_to_utf16(label, std::min(length, kMenuNameBytes));
}

// The engine answers separators and submenu ends with an empty label or none.
bool has_name(const char* label, int32_t length) {
    return label != nullptr && length > 0;
}

// Does not check the capacity itself. The filling loops test the count against kMenuTableRows
// before they fetch an entry, and one entry adds at most one row.
void add_row(MenuTableRow* rows, int32_t* count, int32_t id, int32_t position, int32_t kind) {
    rows[*count] = MenuTableRow{id, position, kind};
    ++*count;
}

// Appends the entry at position to target: a named entry as an item with the next id and its
// row, an entry without a name as a separator with the row {-1, -1}.
void append_entry(MenuModel& target, const char* label, int32_t length, int32_t position,
                  int32_t kind, MenuTableRow* rows, int32_t* count, int32_t* next_id) {
    // Separators use up a row but no id. Starting at id 500, the entries "A", unnamed, "B" produce
    // rows with the ids 500, -1 and 501.
    if (has_name(label, length)) {
        target.append_item(*next_id, menu_name(label, length));
        add_row(rows, count, *next_id, position, kind);
        ++*next_id;
    } else {
        target.append_separator();
        add_row(rows, count, -1, -1, kind);
    }
}

// A submenu bound: a named one opens sub under title, an unnamed one closes the open sub into
// popup.
void submenu_bound(MenuModel& popup, std::unique_ptr<MenuModel>& sub, std::u16string& title,
                   const char* label, int32_t length) {
    if (has_name(label, length)) {
        title = menu_name(label, length);
        sub = std::make_unique<MenuModel>();
    } else if (sub) {
        // Reached only while a submenu is open, so a stray end is ignored. Appending at this
        // moment keeps the declared order: entries before the submenu stand above it, later ones
        // below.
        popup.insert_popup(-1, std::move(title), std::move(sub));
        sub.reset();
    }
}

// Fills popup from the figure entries, opening and closing submenus as declared.
void fill_plot_entries(EngineHost& host, int32_t instance, MenuModel& popup, int32_t* next_id,
                       AppMenuTables& t) {
    // The engine advances the cursor through its address, starting from -1. Its value after a call
    // is the position stored in the row and later handed back to the engine.
    int32_t cursor = -1;
    std::unique_ptr<MenuModel> sub;
    std::u16string sub_title;
    while (t.plot_count < kMenuTableRows) {
        const char* label = nullptr;
        int32_t length = 0;
        uint8_t submenu = 0;
        if (host.mv_next_entry(instance, &cursor, &label, &length, &submenu) != 0) break;
        MenuModel& target = sub ? *sub : popup;
        if (submenu != 0) {
            // Submenu bounds take no table row, so they do not count towards the row limit.
            submenu_bound(popup, sub, sub_title, label, length);
        } else {
            append_entry(target, label, length, cursor, 0, t.plot_rows, &t.plot_count, next_id);
        }
    }
}

// The import ('i') or export ('e') entries as a popup; true when at least one row was made.
bool fill_transfer_entries(EngineHost& host, int32_t instance, char kind, int32_t first_id,
                           int32_t row_kind, MenuModel& popup, AppMenuTables& t) {
    bool made = false;
    int32_t cursor = -1;
    int32_t id = first_id;
    while (t.menu_count < kMenuTableRows) {
        const char* label = nullptr;
        int32_t length = 0;
        // Neither submenu bounds nor menu titles are asked for: the engine answers them as
        // separators where an entry follows, and passes over the others.
        if (host.mv_next_entry(instance, kind, &cursor, &label, &length, nullptr, nullptr) != 0)
            break;
        // Ids start at the caller's first_id, but the rows go into the table that also holds menu
        // items and languages. The id ranges must not overlap, because find_row returns the first
        // match.
        append_entry(popup, label, length, cursor, row_kind, t.menu_rows, &t.menu_count, &id);
        made = true;
    }
    return made;
}

// Separator rows carry the id -1, so a search for a non-negative command id passes over them. The
// pointer leads into the shared table and its row changes with the next build.
const MenuTableRow* find_row(const MenuTableRow* rows, int32_t count, int32_t command_id) {
    for (int32_t i = 0; i < count; ++i)
        if (rows[i].command_id == command_id) return &rows[i];
    return nullptr;
}

}  // namespace

void MenuModel::append_item(int32_t id, std::u16string text) {
    MenuEntry e;
    e.id = id;
    e.text = std::move(text);
    entries.push_back(std::move(e));
}

void MenuModel::append_separator() {
    MenuEntry e;
    e.separator = true;
    entries.push_back(std::move(e));
}

// Takes ownership of the popup. A negative position or one past the end appends: with three
// entries, position 7 becomes 3.
void MenuModel::insert_popup(int32_t position, std::u16string text,
                             std::unique_ptr<MenuModel> popup) {
    MenuEntry e;
    e.text = std::move(text);
    e.popup = std::move(popup);
    if (position < 0 || position > size()) position = size();
    entries.insert(entries.begin() + position, std::move(e));
}

// Returns null for a position out of range and for an entry without a popup. The entry keeps
// ownership, and since the submenu is a separate heap object, the pointer survives insertions into
// this menu but not the removal of its entry.
MenuModel* MenuModel::submenu(int32_t position) {
    if (position < 0 || position >= size()) return nullptr;
    return entries[static_cast<size_t>(position)].popup.get();
}

// Compares the whole text, the "&" included, so "Edit" does not find "&Edit". Returns the first
// match, or -1.
int32_t find_menu_item(const MenuModel& menu, std::u16string_view text) {
    for (int32_t i = 0; i < menu.size(); ++i)
        if (!menu.entries[static_cast<size_t>(i)].separator &&
            menu.entries[static_cast<size_t>(i)].text == text)
            return i;
    return -1;
}

// Removes only the first match, together with any popup it owns; a text that is not present
// changes nothing.
void delete_menu_item(MenuModel& menu, std::u16string_view text) {
    const int32_t at = find_menu_item(menu, text);
    if (at >= 0) menu.entries.erase(menu.entries.begin() + at);
}

// Removes the entries from first up to, but not including, the one with the given text. In File,
// Edit, A, B, Figure with first 2, the end is 4 and A and B go. A missing text or an empty range
// leaves the menu as it is.
void delete_menu_range(MenuModel& menu, int32_t first, std::u16string_view text) {
    const int32_t end = find_menu_item(menu, text);
    if (end < 0 || first < 0 || first >= end) return;
    menu.entries.erase(menu.entries.begin() + first, menu.entries.begin() + end);
}

// One set of tables serves the whole process and does not record an instance. Dispatch and state
// calls must therefore pass the instance whose menus were built last.
AppMenuTables& app_menu_tables() {
    static AppMenuTables tables;
    return tables;
}

// Puts a carriage return before each line feed that lacks one and leaves existing pairs alone:
// "a\nb\r\n" becomes "a\r\nb\r\n". The first pass counts the bare line feeds so that the output is
// allocated once, here 5 + 1 bytes.
std::string clipboard_line_ends(std::string_view text) {
    std::string out;
    size_t bare = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++bare;
    out.reserve(text.size() + bare);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

// Rotates the hash left by one bit and then XORs in the next byte: "ab" gives 0x61, then 0xC2 ^
// 0x62 = 0xA0. The cast to signed char makes bytes from 0x80 up sign-extend on every platform, so
// they also flip the upper 24 bits. Empty text gives 0.
uint32_t clipboard_text_hash(std::string_view bytes) {
    uint32_t hash = 0;
    for (char c : bytes) {
        hash = (hash << 1) | (hash >> 31);
        hash ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    }
    return hash;
}

// Returns false when no figure row was made; the popup then holds just Remove and its separator,
// and both callers discard it.
bool build_plot_menu(EngineHost& host, int32_t instance, MenuModel& popup, int32_t remove_id,
                     int32_t figure_id_base) {
    AppMenuTables& t = app_menu_tables();
    popup.append_item(remove_id, u"&Remove");
    popup.append_separator();
    // Remove gets no table row, so its id is kept apart for plot_command_state to recognise.
    t.remove_id = remove_id;
    // Starts the plot rows afresh; otherwise each opening of a context menu would add to the rows
    // of the previous build.
    t.plot_count = 0;
    // The first figure gets the id after the base: a base of 100 gives 101, 102 and so on.
    int32_t next_id = figure_id_base + 1;
    fill_plot_entries(host, instance, popup, &next_id, t);
    return t.plot_count > 0;
}

void remove_app_menus(MenuModel& main_menu) {
    const int32_t edit = find_menu_item(main_menu, u"&Edit");
    if (edit >= 0) {
        // Everything between Edit and Figure counts as inserted by build_app_menus, the Plots menu
        // included. Only entries after Edit are removed, so its index stays valid for the lookup
        // that follows.
        delete_menu_range(main_menu, edit + 1, u"F&igure");
        if (MenuModel* sub = main_menu.submenu(edit)) {
            delete_menu_item(*sub, u"Paste As");
            delete_menu_item(*sub, u"Copy As");
            delete_menu_item(*sub, u"Language");
        }
    }
    AppMenuTables& t = app_menu_tables();
    // With the counts at zero, ids from the removed menus no longer find a row, and dispatching
    // them returns 0.
    t.menu_count = 0;
    t.plot_count = 0;
    t.has_languages = t.has_imports = t.has_exports = false;
}

// Inserts the application's menus after Edit, then the Language, Paste As and Copy As popups
// inside Edit, and Plots after the application's menus. A language_position or paste_as_position
// of 0 leaves out the popups concerned.
void build_app_menus(EngineHost& host, int32_t instance, MenuModel& main_menu,
                     int32_t first_menu_id, int32_t remove_id, int32_t figure_id_base,
                     int32_t language_position, int32_t first_language_id,
                     int32_t paste_as_position, int32_t first_import_id,
                     int32_t first_export_id) {
    // Has to come before the search for Edit and the first insertion: it removes the menus of an
    // earlier build, which would otherwise appear twice, and resets the row counts that the loops
    // below continue from.
    remove_app_menus(main_menu);
    AppMenuTables& t = app_menu_tables();
    const int32_t edit = find_menu_item(main_menu, u"&Edit");
    // Without an Edit menu the new menus go to the end. The index is raised with each insertion,
    // so the menus keep the order in which they were declared.
    int32_t insert_at = edit >= 0 ? edit + 1 : main_menu.size();

    // Application menus.
    auto popup = std::make_unique<MenuModel>();
    std::u16string popup_title;
    std::unique_ptr<MenuModel> sub;
    std::u16string sub_title;
    bool popup_used = false;
    int32_t id = first_menu_id;
    int32_t cursor = -1;
    while (t.menu_count < kMenuTableRows) {
        const char* label = nullptr;
        int32_t length = 0;
        uint8_t submenu = 0, new_menu = 0;
        if (host.mv_next_entry(instance, 'm', &cursor, &label, &length, &submenu, &new_menu) != 0)
            break;
        if (new_menu != 0) {
            // A new title closes the menu before it. A title that no entry followed is overwritten
            // by the next one, so an empty menu is never inserted.
            if (popup_used) {
                main_menu.insert_popup(insert_at++, std::move(popup_title), std::move(popup));
                popup = std::make_unique<MenuModel>();
                popup_used = false;
            }
            popup_title = menu_name(label, length);
        } else if (submenu != 0) {
            submenu_bound(*popup, sub, sub_title, label, length);
        } else {
            // An entry goes to the open submenu if there is one. It marks the popup as used in
            // either case, so a menu whose entries all lie in a submenu is still inserted.
            append_entry(sub ? *sub : *popup, label, length, cursor, kMenuRowItem, t.menu_rows,
                         &t.menu_count, &id);
            popup_used = true;
        }
    }
    // No further title follows the last menu, so it is inserted here.
    if (popup_used) main_menu.insert_popup(insert_at++, std::move(popup_title), std::move(popup));

    // The index is still right after the insertions above, as they were all made behind Edit.
    MenuModel* edit_menu = edit >= 0 ? main_menu.submenu(edit) : nullptr;

    // Languages.
    if (language_position != 0) {
        auto languages = std::make_unique<MenuModel>();
        int32_t lang_cursor = -1;
        int32_t lang_id = first_language_id;
        // Languages share the row table with the menu items before them, so its limit covers both
        // together.
        while (t.menu_count < kMenuTableRows) {
            const char* name = nullptr;
            const char* code = nullptr;
            int32_t name_length = 0, code_length = 0;
            if (host.mv_next_language(instance, &lang_cursor, &name, &name_length, &code,
                                      &code_length) != 0)
                break;
            languages->append_item(lang_id, menu_name(name, name_length));
            add_row(t.menu_rows, &t.menu_count, lang_id, lang_cursor, kMenuRowLanguage);
            ++lang_id;
            // Set only when a row exists, so an application without languages gets no empty
            // Language popup.
            t.has_languages = true;
        }
        if (t.has_languages && edit_menu != nullptr)
            edit_menu->insert_popup(language_position, u"Language", std::move(languages));
    }

    // Imports and exports.
    if (paste_as_position != 0) {
        auto imports = std::make_unique<MenuModel>();
        t.has_imports = fill_transfer_entries(host, instance, 'i', first_import_id,
                                              kMenuRowImport, *imports, t);
        if (t.has_imports && edit_menu != nullptr)
            edit_menu->insert_popup(paste_as_position, u"Paste As", std::move(imports));
        // Inserted at the same position as Paste As and after it, so Copy As ends up above: at
        // position 5, Paste As moves on to 6.
        auto exports = std::make_unique<MenuModel>();
        t.has_exports = fill_transfer_entries(host, instance, 'e', first_export_id,
                                              kMenuRowExport, *exports, t);
        if (t.has_exports && edit_menu != nullptr)
            edit_menu->insert_popup(paste_as_position, u"Copy As", std::move(exports));
    }

    // Plot choice.
    if (host.instance_ui_option(instance, 4)) {
        auto plots = std::make_unique<MenuModel>();
        // When no figure is listed, the popup is dropped and the menu bar stays unchanged.
        if (build_plot_menu(host, instance, *plots, remove_id, figure_id_base))
            main_menu.insert_popup(insert_at++, u"&Plots", std::move(plots));
    }
}

// The ids written here are the ones is_figure_command, run_figure_command and figure_command_state
// work with, so a change has to be made in all of them. Adding the Plots popup also rebuilds the
// shared plot rows, which replaces those made for the menu bar.
void build_context_menu(EngineHost& host, int32_t instance, MenuModel& popup) {
    popup.append_item(10030, u"&Locked Scale");
    popup.append_separator();
    popup.append_item(10031, u"Log &X");
    popup.append_item(10032, u"Log &Y");
    popup.append_item(10033, u"d&B Y");
    popup.append_separator();
    popup.append_item(10040, u"&Perspective");
    auto view = std::make_unique<MenuModel>();
    view->append_item(10041, u"&Target");
    view->append_item(10042, u"&View Point");
    view->append_item(10043, u"&Up Vector");
    popup.insert_popup(-1, u"Automatic &View", std::move(view));
    popup.append_separator();
    auto options = std::make_unique<MenuModel>();
    options->append_item(10050, u"&Frame");
    options->append_item(10051, u"&Margin");
    options->append_item(10052, u"&Label");
    options->append_item(10053, u"L&egend");
    popup.insert_popup(-1, u"&Options", std::move(options));
    auto grid = std::make_unique<MenuModel>();
    grid->append_item(10060, u"&None");
    grid->append_item(10061, u"&Basic");
    grid->append_item(10062, u"&Full");
    grid->append_separator();
    grid->append_item(10070, u"&X Grid");
    grid->append_item(10071, u"&Y Grid");
    grid->append_item(10072, u"&Z Grid");
    popup.insert_popup(-1, u"&Grid", std::move(grid));
    // hide_standard_menus uses the same option to keep or delete the Layout menu, so the choice of
    // figures comes and goes with it.
    if (!host.instance_ui_option(instance, 4)) return;
    auto plots = std::make_unique<MenuModel>();
    if (!build_plot_menu(host, instance, *plots, kRemoveFigureId, kFigureIdBase)) return;
    MenuEntry separator;
    separator.separator = true;
    // The separator goes to the front first and Plots is then put before it, which gives Plots,
    // separator, Locked Scale.
    popup.entries.insert(popup.entries.begin(), std::move(separator));
    popup.insert_popup(0, u"&Plots", std::move(plots));
}

void hide_standard_menus(EngineHost& host, int32_t instance, MenuModel& main_menu) {
    // The order is tied to the option numbers: option 1 governs the first title and option 6 the
    // last.
    static const char16_t* const kStandard[] = {u"&File",   u"&Edit", u"F&igure",
                                                u"&Layout", u"&View", u"&Help"};
    // Deleting a menu also destroys its popup; without Edit, the Language, Paste As and Copy As
    // popups inside it are gone too.
    for (int32_t option = 1; option <= 6; ++option)
        if (!host.instance_ui_option(instance, option))
            delete_menu_item(main_menu, kStandard[option - 1]);
}

// Returns the engine's status for the command. An id without a row returns 0, as does an import
// when the clipboard has no text.
int dispatch_app_command(EngineHost& host, int32_t instance, int32_t command_id,
                         MenuClipboard& clipboard) {
    const AppMenuTables& t = app_menu_tables();
    const MenuTableRow* row = find_row(t.menu_rows, t.menu_count, command_id);
    if (row == nullptr) return 0;
    switch (row->kind) {
        case kMenuRowItem:
            return host.mv_run_menu(instance, row->position);
        case kMenuRowImport: {
            std::string text;
            if (!clipboard.read_text(&text)) return 0;
            // Cuts the text at its first zero byte. app_command_state does the same, so the state
            // is asked for the same text that an import receives.
            text.resize(std::strlen(text.c_str()));
            return host.mv_import(instance, row->position, text.c_str(),
                                  static_cast<int32_t>(text.size()));
        }
        case kMenuRowExport: {
            char* buffer = nullptr;
            int32_t length = 0;
            const int status = host.mv_export(instance, row->position, -1, &buffer, &length);
            // A failed export leaves the clipboard untouched. A successful one without a buffer
            // writes empty text.
            if (status != 0) return status;
            clipboard.write_text(clipboard_line_ends(
                std::string_view(buffer != nullptr ? buffer : "", buffer != nullptr ? length : 0)));
            return 0;
        }
        case kMenuRowLanguage:
            return host.mv_set_language(instance, row->position);
        default:
            return 0;
    }
}

// Shows the figure at the row's position and then redraws. Remove has no row and so gives 0 here.
int dispatch_plot_command(EngineHost& host, int32_t instance, int32_t command_id) {
    const AppMenuTables& t = app_menu_tables();
    const MenuTableRow* row = find_row(t.plot_rows, t.plot_count, command_id);
    if (row == nullptr) return 0;
    host.mv_show_figure(instance, row->position);
    host.mv_redraw(instance);
    return kFiguresChanged;
}

namespace {

// Bit 0 enables the item and bit 1 checks it: 3 is enabled and checked, 2 is checked but disabled.
MenuItemState from_bits(uint32_t bits) {
    MenuItemState s;
    s.enabled = (bits & 1u) != 0;
    s.check = (bits & 2u) != 0 ? 1 : 0;
    return s;
}

}  // namespace

// Only the first kUpdatedMenuRows rows are searched; a command further down gets the default state
// without asking the engine.
MenuItemState app_command_state(EngineHost& host, int32_t instance, int32_t command_id,
                                MenuClipboard& clipboard) {
    const AppMenuTables& t = app_menu_tables();
    const MenuTableRow* row =
        find_row(t.menu_rows, std::min(t.menu_count, kUpdatedMenuRows), command_id);
    if (row == nullptr) return MenuItemState{};
    std::string text;
    // The engine is told of missing text by a null pointer with hash and length 0. Empty text has
    // the same hash and length but a pointer that is not null.
    const bool has_text = clipboard.read_text(&text);
    if (has_text) text.resize(std::strlen(text.c_str()));
    const uint8_t state =
        has_text ? host.mv_menu_state(instance, row->position,
                                      static_cast<int32_t>(clipboard_text_hash(text)),
                                      text.c_str(), static_cast<int32_t>(text.size()))
                 : host.mv_menu_state(instance, row->position, 0, nullptr, 0);
    return from_bits(state);
}

MenuItemState plot_command_state(EngineHost& host, int32_t instance, int32_t command_id) {
    const AppMenuTables& t = app_menu_tables();
    // Answered before the table search, because Remove has no row; -3 takes the place of a figure
    // position.
    if (command_id == t.remove_id)
        return from_bits(static_cast<uint32_t>(host.subplot_select_state(instance, -3)));
    const MenuTableRow* row =
        find_row(t.plot_rows, std::min(t.plot_count, kUpdatedMenuRows), command_id);
    if (row == nullptr) return MenuItemState{};
    return from_bits(static_cast<uint32_t>(host.subplot_select_state(instance, row->position)));
}

namespace {

// Covers 1, 2 and 16, the three bits scale_bit can return.
constexpr uint32_t kScaleMask = 19;
// Covers 0x2000 and 0x4000, the values for 10061 and 10062. The value for 10060, 0x1000, lies
// outside it and so has no bit set within the mask.
constexpr uint32_t kGridKindMask = 0x6000;

// The default stands for 10033; the callers have already limited the id to 10031 to 10033.
uint32_t scale_bit(int32_t id) {
    switch (id) {
        case 10031: return 1;
        case 10032: return 2;
        default: return 16;
    }
}

// The grid kinds 10060 to 10062 must not be passed in, since they would fall to the default.
// Callers take their bits from kGridValues instead.
uint32_t option_bit(int32_t id) {
    switch (id) {
        case 10050: return 0x8000;
        case 10051: return 0x100000;
        case 10052: return 0x10000;
        case 10053: return 0x20000;
        case 10070: return 4;
        case 10071: return 64;
        default: return 1024;  // 10072
    }
}

constexpr uint32_t kGridValues[] = {0x1000, 0x2000, 0x4000};  // 10060 to 10062
// Rows and columns, indexed by id - 10150: 10154 is entry 4, two rows by three columns.
// run_figure_command and figure_command_state both depend on this order.
constexpr int32_t kLayouts[][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3},
                                   {2, 4}, {3, 3}, {3, 4}, {4, 4}};  // 10150 to 10158

bool in(int32_t id, int32_t first, int32_t last) { return id >= first && id <= last; }

// Camera options: 0 perspective, 1 target, 2 view point, 3 up vector.
struct CameraOptions {
    bool valid;
    bool value[4];
    bool mixed[4];
};

// The engine call takes perspective last, whereas index 0 holds it here, so that id - 10040 serves
// as the index: 10042 gives 2, the view point. The structure starts zeroed, so anything the call
// leaves unset reads as false.
CameraOptions camera_options(EngineHost& host, int32_t instance) {
    CameraOptions c{};
    c.valid = host.subplot_get_camera_options(instance, &c.value[1], &c.mixed[1], &c.value[2],
                                              &c.mixed[2], &c.value[3], &c.mixed[3],
                                              &c.value[0], &c.mixed[0]);
    return c;
}

}  // namespace

// These ranges have to match the branches of run_figure_command and figure_command_state; an id
// added there is not recognised until it is added here.
bool is_figure_command(int32_t id) {
    return in(id, 10020, 10024) || in(id, 10030, 10033) || in(id, 10040, 10043) ||
           in(id, 10050, 10053) || in(id, 10060, 10062) || in(id, 10070, 10072) ||
           id == 10090 || id == 10091 || in(id, 10150, 10160);
}

// Returns true after commands that change scale, camera, options or layout, and false after
// changes of interaction mode, restriction or idle processing. An unknown id gives false too, so
// the result does not tell whether the command was handled; is_figure_command does.
bool run_figure_command(EngineHost& host, int32_t instance, int32_t id) {
    if (in(id, 10020, 10024)) {
        // The ids 10020 to 10024 become the modes 1 to 5; figure_command_state uses the same
        // offset to find the active one.
        host.set_interaction_mode(id - 10019);
        return false;
    }
    if (id == 10030) {
        host.subplot_toggle_locked_scale(instance);
        return true;
    }
    if (in(id, 10031, 10033)) {
        uint32_t common = 0, applicable = 0, differing = 0;
        host.subplot_get_scale_flags(instance, &common, &applicable, &differing);
        // Flips one bit and writes all three under the mask. With common at 1, command 10032
        // writes 1 ^ 2 = 3, so the bit for 10031 stays set.
        host.subplot_set_scale_flags(instance, kScaleMask, common ^ scale_bit(id));
        return true;
    }
    if (in(id, 10040, 10043)) {
        const CameraOptions c = camera_options(host, instance);
        const int32_t k = id - 10040;
        const bool on = !c.value[k];
        if (k == 0) host.subplot_set_perspective(instance, on);
        if (k == 1) host.subplot_set_camtarget_auto(instance, on);
        if (k == 2) host.subplot_set_campos_auto(instance, on);
        if (k == 3) host.subplot_set_camup_auto(instance, on);
        return true;
    }
    if (in(id, 10050, 10053) || in(id, 10070, 10072)) {
        uint32_t common = 0, applicable = 0, differing = 0;
        host.subplot_get_option_flags(instance, &common, &applicable, &differing);
        const uint32_t bit = option_bit(id);
        // Only this option's bit is in the mask, so the others are left alone. For 10070, whose
        // bit is 4, a common value with that bit set writes 0 and one without it writes 4.
        host.subplot_set_option_flags(instance, bit, ~common & bit);
        return true;
    }
    if (in(id, 10060, 10062)) {
        // Sets the chosen kind instead of toggling it, so repeating the command changes nothing
        // further.
        host.subplot_set_option_flags(instance, kGridKindMask, kGridValues[id - 10060]);
        return true;
    }
    if (id == 10090) {
        host.instance_set_restricted(instance, !host.instance_get_restricted(instance));
        return false;
    }
    if (id == 10091) {
        host.instance_set_idle_processing(instance, !host.instance_idle_active(instance));
        return false;
    }
    if (in(id, 10150, 10158)) {
        host.mv_set_subplot_grid(instance, kLayouts[id - 10150][0], kLayouts[id - 10150][1]);
        return true;
    }
    if (id == 10159 || id == 10160) {
        // Passes true for 10160 and false for 10159; figure_command_state shows these two as the
        // fixed and the proportional free layout.
        host.instance_free_layout(instance, id == 10160);
        return true;
    }
    return false;
}

// A check of 0 is off, 1 is on and 2 is mixed, where the selected plots differ. Each branch reads
// the state that the command with the same id changes in run_figure_command.
MenuItemState figure_command_state(EngineHost& host, int32_t instance, int32_t id) {
    MenuItemState s;
    if (in(id, 10020, 10024)) {
        s.enabled = host.instance_has_figures(instance);
        s.radio = true;
        s.check = host.get_interaction_mode() == id - 10019 ? 1 : 0;
    } else if (id == 10030) {
        s.enabled = host.subplot_can_lock_scale(instance);
        bool mixed = false;
        const bool locked = host.subplot_get_locked_scale(instance, &mixed);
        s.check = mixed ? 2 : (locked ? 1 : 0);
    } else if (in(id, 10031, 10033)) {
        uint32_t common = 0, applicable = 0, differing = 0;
        host.subplot_get_scale_flags(instance, &common, &applicable, &differing);
        const uint32_t bit = scale_bit(id);
        s.enabled = (applicable & bit) != 0;
        // Differing is tested first, so a bit on which the plots disagree shows as mixed whatever
        // the common flags say.
        s.check = (differing & bit) != 0 ? 2 : ((common & bit) != 0 ? 1 : 0);
    } else if (in(id, 10040, 10043)) {
        const CameraOptions c = camera_options(host, instance);
        const int32_t k = id - 10040;
        s.enabled = c.valid;
        s.check = c.mixed[k] ? 2 : (c.value[k] ? 1 : 0);
    } else if (in(id, 10050, 10053) || in(id, 10060, 10062) || in(id, 10070, 10072)) {
        uint32_t common = 0, applicable = 0, differing = 0;
        host.subplot_get_option_flags(instance, &common, &applicable, &differing);
        const bool check_item = in(id, 10050, 10053);
        // The grid kinds take their bit from the table, since option_bit does not know them.
        const uint32_t bit = in(id, 10060, 10062) ? kGridValues[id - 10060] : option_bit(id);
        s.enabled = (applicable & bit) != 0;
        // Only 10050 to 10053 can show as mixed. The grid items are radio marks with no third
        // state, so a bit that is set in some plots only is marked like one set in all.
        if (check_item) {
            s.check = (differing & bit) != 0 ? 2 : ((common & bit) != 0 ? 1 : 0);
        } else {
            s.radio = true;
            s.check = ((differing & bit) != 0 || (common & bit) != 0) ? 1 : 0;
        }
    } else if (id == 10090) {
        s.enabled = host.instance_has_file(instance);
        s.check = host.instance_get_restricted(instance) ? 1 : 0;
    } else if (id == 10091) {
        s.enabled = host.instance_has_idle_handler(instance);
        s.check = host.instance_idle_active(instance) ? 1 : 0;
    } else if (in(id, 10150, 10160)) {
        s.enabled = host.instance_has_figure_choice(instance);
        s.radio = true;
        bool fixed = false, proportional = false;
        // A free layout clears the marks of all the fixed grids, even if the rows and columns
        // still match one. Otherwise a grid of 2 by 3 marks 10154.
        const bool free = host.instance_layout_state(instance, &fixed, &proportional);
        if (id <= 10158) {
            int32_t rows = 0, columns = 0;
            host.instance_subplot_grid(instance, &rows, &columns);
            s.check = !free && rows == kLayouts[id - 10150][0] &&
                              columns == kLayouts[id - 10150][1]
                          ? 1
                          : 0;
        } else {
            // Both marks need a free layout; 10159 then follows the proportional flag and 10160
            // the fixed one.
            s.check = free && (id == 10159 ? proportional : fixed) ? 1 : 0;
        }
    }
    return s;
}

}  // namespace mervato
