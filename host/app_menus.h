// The application's menus without the toolkit: a menu model with the raw labels (ampersands
// kept), the dispatch tables that lead each inserted item back to its declaration, the commands
// and update rules of these items, and the Figure and Layout commands with their states.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mervato {

class EngineHost;

struct MenuModel;

/// One entry of a menu: an item (id >= 0), a separator, or a popup holding a menu.
struct MenuEntry {
    std::u16string text;  // raw label, ampersands included
    int32_t id = -1;
    bool separator = false;
    std::unique_ptr<MenuModel> popup;
};

struct MenuModel {
    std::vector<MenuEntry> entries;

    int32_t size() const { return static_cast<int32_t>(entries.size()); }
    void append_item(int32_t id, std::u16string text);
    void append_separator();
    /// Appends a popup; position -1 or beyond the end appends.
    void insert_popup(int32_t position, std::u16string text, std::unique_ptr<MenuModel> popup);
    /// The popup's menu of the entry at position, or null.
    MenuModel* submenu(int32_t position);
};

/// The position of the first entry whose whole label equals text, or -1.
int32_t find_menu_item(const MenuModel& menu, std::u16string_view text);
/// Deletes the first entry labelled text, when there is one.
void delete_menu_item(MenuModel& menu, std::u16string_view text);
/// Deletes, at first, as many entries as lie between first and the entry labelled text.
void delete_menu_range(MenuModel& menu, int32_t first, std::u16string_view text);

inline constexpr int32_t kMenuTableRows = 256;
/// Only the first rows of the menu and plot tables get an update of their state.
inline constexpr int32_t kUpdatedMenuRows = 64;
inline constexpr int32_t kFirstMenuId = 11200;
inline constexpr int32_t kFirstLanguageId = 11400;
inline constexpr int32_t kFirstImportId = 11600;
inline constexpr int32_t kFirstExportId = 11800;
inline constexpr int32_t kRemoveFigureId = 12000;
inline constexpr int32_t kFigureIdBase = 12001;
inline constexpr int32_t kLanguagePosition = 8;
inline constexpr int32_t kPasteAsPosition = 7;

/// Row kinds of the menu dispatch table.
enum MenuRowKind : int32_t { kMenuRowItem = 0, kMenuRowImport = 1, kMenuRowExport = 2,
                             kMenuRowLanguage = 3 };

struct MenuTableRow {
    int32_t command_id;
    int32_t position;  // the engine's iteration cursor of the declaration
    int32_t kind;      // MenuRowKind in the menu table; unread in the plot table
};
static_assert(sizeof(MenuTableRow) == 12);

/// The program-wide tables of the document's current application menus.
struct AppMenuTables {
    MenuTableRow menu_rows[kMenuTableRows];
    int32_t menu_count = 0;
    MenuTableRow plot_rows[kMenuTableRows];
    int32_t plot_count = 0;
    int32_t remove_id = kRemoveFigureId;
    bool has_languages = false;
    bool has_imports = false;
    bool has_exports = false;
};

AppMenuTables& app_menu_tables();

/// The clipboard as the menus use it: text as UTF-8 bytes.
class MenuClipboard {
  public:
    virtual ~MenuClipboard() = default;
    /// False when the clipboard holds no text or cannot be read.
    virtual bool read_text(std::string* bytes) = 0;
    virtual void write_text(std::string_view utf8) = 0;
};

/// The text with every LF not preceded by CR given a CR before it, a LF at the start included.
std::string clipboard_line_ends(std::string_view text);

/// The hash of the clipboard text that the menu-state function receives: each byte, taken as
/// signed, exclusive-ored into the hash rotated left by one bit.
uint32_t clipboard_text_hash(std::string_view bytes);

bool build_plot_menu(EngineHost& host, int32_t instance, MenuModel& popup, int32_t remove_id,
                     int32_t figure_id_base);
void build_app_menus(EngineHost& host, int32_t instance, MenuModel& main_menu,
                     int32_t first_menu_id = kFirstMenuId, int32_t remove_id = kRemoveFigureId,
                     int32_t figure_id_base = kFigureIdBase,
                     int32_t language_position = kLanguagePosition,
                     int32_t first_language_id = kFirstLanguageId,
                     int32_t paste_as_position = kPasteAsPosition,
                     int32_t first_import_id = kFirstImportId,
                     int32_t first_export_id = kFirstExportId);
void remove_app_menus(MenuModel& main_menu);
void hide_standard_menus(EngineHost& host, int32_t instance, MenuModel& main_menu);

/// The figure context menu (108): the Figure items from "&Locked Scale" to "&Z Grid", with the
/// plots menu and a separator at its top when the application allows the plot choice and the
/// plots menu has a row.
void build_context_menu(EngineHost& host, int32_t instance, MenuModel& popup);

/// Runs the application item's declaration; the engine's status (0 without a matching row).
int dispatch_app_command(EngineHost& host, int32_t instance, int32_t command_id,
                         MenuClipboard& clipboard);
/// Shows the chosen figure and redraws: 10201, or 0 without a matching row.
int dispatch_plot_command(EngineHost& host, int32_t instance, int32_t command_id);

/// An item's state: check 0 off, 1 on, 2 indeterminate; radio: the check is drawn as a radio.
struct MenuItemState {
    bool enabled = true;
    int32_t check = 0;
    bool radio = false;
};

/// State of an application item of 11200-11999.
MenuItemState app_command_state(EngineHost& host, int32_t instance, int32_t command_id,
                                MenuClipboard& clipboard);
/// State of "&Remove" or a figure item of 12000-12999.
MenuItemState plot_command_state(EngineHost& host, int32_t instance, int32_t command_id);

/// True for the Figure and Layout command ids handled below.
bool is_figure_command(int32_t command_id);
/// Runs a Figure or Layout command; true when the views repaint and the document is modified.
bool run_figure_command(EngineHost& host, int32_t instance, int32_t command_id);
MenuItemState figure_command_state(EngineHost& host, int32_t instance, int32_t command_id);

}  // namespace mervato
