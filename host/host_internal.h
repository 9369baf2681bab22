// The application host without its toolkit, as the host's files (host/wx/ included) share it:
// the engine host that owns the engine block and forwards every window request to one engine
// entry point, the settings read from the user's profile, the clock, the console hooks and their
// installation, the UTF-8/UTF-16 rules, file types and the extension loader's steps. What other
// programs take from the host is in host/host.h. No toolkit header is included here or anywhere
// in host/ outside host/wx/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/library_path.h"
#include "host/host.h"
#include "mv/mv.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Text conversions. Host "wide strings" are UTF-16 (std::u16string). Decoding takes sequences
// of one to three bytes and drops every other byte (invalid leads, stray continuation bytes,
// four-byte sequences, a sequence cut by the end); encoding writes one to three bytes per code
// unit, a surrogate half on its own as three bytes.

/// Decodes UTF-8 bytes; a negative length reads up to the terminating zero.
std::u16string utf8_to_utf16(const char* text, int64_t length);
/// Encodes a wide string.
std::string utf16_to_utf8(std::u16string_view text);
/// Encodes count code units into destination, which holds 3 * count + 1 bytes, and ends the
/// output with a zero byte; answers the bytes written before it.
int64_t utf16_to_utf8(const char16_t* text, int64_t count, char* destination);
/// Bytes of the UTF-8 form: one below 0x80, two below 0x800, three for the others.
int64_t utf8_length(std::u16string_view text);
/// Copies the UTF-8 form of the text into buffer, at most capacity bytes and never part of a
/// character; no terminating zero. Answers the bytes copied.
int32_t utf16_to_utf8_within(std::u16string_view text, char* buffer, int32_t capacity);

// ---------------------------------------------------------------------------------------------
// Profile settings. The toolkit side keeps them in a file of groups and keys; the decoding
// below reads them through this interface, so tests use a store of their own.

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    /// The key's integer, or fallback when the key is missing or not a number.
    virtual int64_t get_integer(const char* group, const char* key, int64_t fallback) = 0;
    /// The key's text, or fallback when the key is missing.
    virtual std::string get_string(const char* group, const char* key, const char* fallback) = 0;
    /// Writes are stored at once; a failure is ignored.
    virtual void set_integer(const char* group, const char* key, int64_t value) = 0;
    virtual void set_string(const char* group, const char* key, std::string_view value) = 0;
};

/// The group of every key of the run-time, and the group of the bars' visibility.
inline constexpr char kSettingsGroup[] = "1.0";
inline constexpr char kBarSettingsGroup[] = "BarSettings";

inline constexpr int32_t kMemMinDefault = 0x800000;
/// The maximum memory an image records when its packer is given none.
inline constexpr int32_t kMemMaxDefault = 0x8000000;
inline constexpr int32_t kMemLimit = 0x7ff00000;

inline constexpr int32_t kBackgroundDefault = 0xE5E5E5;

/// The settings read at start-up, decoded and clamped.
struct HostSettings {
    int32_t mem_min;              // "MemMin", within [0x800000, 0x7ff00000]
    int32_t mem_max;              // "MemMax" (default: half the machine's memory), clamped
                                  // into [mem_min, 0x7ff00000]
    int32_t code_optimization;    // "CodeOptimization" as read
    int32_t discard_assert;       // "DiscardAssert" as read; its low byte is used
    int32_t interactive_hilight;  // "InteractiveHilight" as read; its low byte is used
    int32_t thick_lines;          // "ThickLines"
    int32_t background;           // "BkColor", 0x00BBGGRR
    char format_type;             // first letter of "FormatType", else 'g'
    char imaginary_symbol;        // 'i' or 'j' from "FormatImagSymbol"
    int32_t format_loose;         // "FormatLoose"
    int32_t format_digits;        // "FormatNDigits"

    /// The engine's trust word: 4 with code optimisation, else 0.
    int32_t trust_word() const { return code_optimization != 0 ? 4 : 0; }
    /// The second trust option: the low byte of DiscardAssert.
    bool discard_asserts() const { return (discard_assert & 0xFF) != 0; }
    bool highlight() const { return (interactive_hilight & 0xFF) != 0; }
};

/// Reads every start-up key of the run-time's group, with the defaults of missing keys.
/// Integers are read as 64-bit values and clamped into 32 bits.
HostSettings read_host_settings(SettingsStore* store);

/// Writes "FormatType", "FormatNDigits", "FormatImagSymbol" and "FormatLoose" in this order.
void write_format_settings(SettingsStore* store, char format, int32_t digits, char imaginary,
                           bool loose);

// ---------------------------------------------------------------------------------------------
// The clock of both engines: six 8-byte reference slots; each holds a counter value.

inline constexpr int kClockSlots = 6;
inline constexpr int32_t kClockSlotBytes = 8;

/// Seconds since the slot's reference: the process's CPU time in 100 ns units with cpu set,
/// else a monotonic counter of frequency 1e9. A failing clock gives 0 and keeps the slot; with
/// reset the slot then takes the current value. Same form as the engines' clock callback.
double host_clock(void* slot, int cpu, int reset);

/// The counter behind host_clock: false when the clock cannot be read. Tests put a failing one
/// in its place; null restores the system clocks.
using HostClockSource = bool (*)(bool cpu, int64_t* value);
void set_host_clock_source(HostClockSource source);

// ---------------------------------------------------------------------------------------------
// Console hooks and their installation.

/// The line end of the console row, the stream layer's newline mode 1 (LF): what the engine
/// writes to the console and what fprintf writes to every file ends its lines with LF, as on
/// the platform; files opened in a "t" mode store CR LF themselves.
inline constexpr uint8_t kConsoleLineEnd = 1;

/// Where the console's descriptors go. In the window nothing shows them and both streams are
/// null (what is written goes nowhere); without a display the run-time gives its standard
/// output for descriptor 1 and its standard error for 2 and 3, the host's own messages included.
struct HostConsole {
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
};
/// Process-wide; the default has no streams.
void set_host_console(const HostConsole& console);

/// A message of the host for the user (a reason why an application cannot run, say): one line
/// on the console's error stream when it has one, nothing otherwise. The line end is added.
void host_console_message(std::string_view text);
/// The end of a run with a console: flushes its stream for fd (1 standard output, 2 standard
/// error); when anything written to it was refused, "cannot write standard output: <the
/// system's reason>" (or "standard error") for the first refusal, else empty.
std::string unwritten_host_console(int fd);

/// Descriptors 1 to 3 are the console: written to its streams, or nowhere without them (0,
/// also when the stream refuses the bytes: unwritten_host_console reports that); other
/// descriptors 301.
int write_console_hook(EngineContext* ctx, int fd, const char* bytes, int length, void* user);
/// 0 for descriptors 1 to 3, else 301.
int console_iocbuffering(EngineContext* ctx, int fd, int on, void* user);
/// 0 for descriptors 1 and 2 whatever the request (a flush flushes the console's stream), else
/// 301 (3 included).
int iocontrol_console_hook(EngineContext* ctx, int fd, IoControlRequest request, int32_t* value,
                           void* user);

// The file hooks over the 32 host files. Each answers 301 for a descriptor that is not an open
// host file (the next hook of the chain is asked then) and 302 when the file fails. A slot
// opened with a mode whose second letter is 't' stores line ends as CR LF and reads CR, LF and
// CR LF as one LF (a CR at the end of one read and a LF at the start of the next included).
// Written bytes wait in the file's buffer; when the system refuses them, the write, flush,
// seek, end-of-file test or close that finds out answers 302 with the system's reason as the
// pending message (a seek or a read that finds out leaves it to the next flush or the close).
int host_file_write(EngineContext* ctx, int fd, const char* data, int length, void* user);
/// 305 when nothing was left to read.
int host_file_read(EngineContext* ctx, int fd, char* buffer, int length, int* count, void* user);
/// fd -1 closes every host file (0, or 302 for the first that could not be written).
int host_file_close(EngineContext* ctx, int fd, void* user);
/// Requests 0 to 5 (end-of-file test, the three seeks, tell, flush); any other 12.
int host_file_iocontrol(EngineContext* ctx, int fd, IoControlRequest request, int32_t* value,
                        void* user);
/// Start-up: every slot free, nothing closed.
void clear_host_file_table();

/// Tests only: a PEM file of a certificate authority trusted by the URL reader in place of the
/// system's store; null restores the system's store.
void set_library_test_authority(const char* pem_file);
/// Tests only: the file name libcurl is opened by, before the first URL (libcurl.so.4).
void set_library_test_curl(const char* file_name);

// ---------------------------------------------------------------------------------------------
// Services that only the window program has. host/wx/ installs them at start-up; without them
// (a console host) getfile, putfile, launchurl and quit answer 1000.

class HostWindowServices {
  public:
    virtual ~HostWindowServices() = default;
    /// The file-open dialog (the file must exist). Title UTF-8 (empty: the toolkit's own);
    /// filter "name|patterns|name|patterns" (empty: none). True with the chosen path (UTF-8).
    virtual bool open_file_dialog(const std::string& title, const std::string& filter,
                                  std::string* path) = 0;
    /// The file-save dialog with the default name, asking before it overwrites a file.
    virtual bool save_file_dialog(const std::string& title, const std::string& default_name,
                                  std::string* path) = 0;
    /// Hands the text to the desktop's default opener as one argument; true when it started.
    virtual bool open_with_desktop(const char* url) = 0;
    /// Asks the main window to close once the running handler has returned.
    virtual void request_close() = 0;
};

/// Null removes the services.
void set_host_window_services(HostWindowServices* services);
HostWindowServices* host_window_services();

/// The getfile filter of the MIME types given one a line (lines end at characters below 32):
/// "ext/ext|*.ext;*.ext|All files|*" from the first row of the type table per type; empty when
/// no type is known.
std::string getfile_filter(const char* types, int length);

/// True for a text starting with "http:", "https:" or "mailto:" in any case: what launchurl
/// hands to the desktop's opener.
bool launchable_url(const char* text, int length);

/// The local date and time: year, month (1 to 12), day of the month, hour, minute and the
/// seconds with their fraction. False when it cannot be read.
struct HostLocalTime {
    int32_t year, month, day, hour, minute;
    double second;
};
using HostLocalTimeSource = bool (*)(HostLocalTime* out);
/// Tests put a fake in place of the system's local time; null restores it.
void set_host_local_time_source(HostLocalTimeSource source);

/// Fills the console, "quit" and "+readlib" rows, registers the built-in table and then the
/// file table (searched first), and installs the window callbacks. Answers 0.
int install_host_hooks(MVEngineContext* ctx, StreamWriteHandler write, uint8_t newline_mode,
                       IoBufferingHandler buffering, IoControlHandler control, void* hook_user,
                       LibraryProbe readlib_probe, MVWindowCreateCallback window_create,
                       MVWindowCommandCallback window_command, void* window_user,
                       BuiltinHandler quit, void* quit_user, intptr_t unused);

// ---------------------------------------------------------------------------------------------
// Host windows the engine host reaches without knowing the toolkit.

/// The main frame's status bar.
class HostStatusBar {
  public:
    virtual ~HostStatusBar() = default;
    /// Sets the text of a pane and repaints the pane at once.
    virtual void show_pane_text(int pane, const std::u16string& text) = 0;
    /// The busy state of long work: the note ("Running" while a handler runs) in pane 1, the
    /// empty text when the work ended.
    virtual void show_busy(const std::u16string& note) { show_pane_text(1, note); }
};

/// The toolkit's message boxes and input dialog. Texts are wide strings.
class HostDialogUi {
  public:
    virtual ~HostDialogUi() = default;
    /// A message box on the main window, with OK and Cancel when question is set, else OK
    /// only; true when OK was chosen.
    virtual bool message_box(const std::u16string& caption, const std::u16string& text,
                             bool question) = 0;
    /// The modal input dialog editing text; true (text replaced) when OK was pressed.
    virtual bool input_dialog(const std::u16string& title, const std::u16string& prompt,
                              std::u16string* text) = 0;
};

/// Answers an engine dialog request through the toolkit's dialogs. Title and prompt are UTF-8
/// (the prompt of a message box read up to its terminating zero). With a buffer, the edited
/// text comes back as UTF-8 of at most capacity bytes, never cutting a character, without a
/// terminator, and *length holds its bytes; Cancel leaves both. A message answers false, a
/// question true for OK.
bool run_host_dialog(HostDialogUi* ui, const char* title, int32_t title_length, const char* text,
                     int32_t text_length, char* buffer, int32_t capacity, int32_t* length,
                     uint8_t question, uint8_t flag);

// ---------------------------------------------------------------------------------------------
// The engine as the document, frame, view and dialogs reach it. Every forwarding method bears
// the name of the engine entry point it calls and takes its arguments without the context.

class EngineHost {
  public:
    virtual ~EngineHost() = default;

    // Image loading and the image's trailing text.
    virtual int mv_undump_with_text(MVImageReader read, MVImageRestart restart, void* user) = 0;
    virtual const std::u16string& image_text() const = 0;
    /// The last mv_undump_with_text failed because an extension library the image names was
    /// refused, not found or changed since the image was written; the engine's error text says
    /// which and why.
    virtual bool extension_refused() const = 0;
    virtual void set_image_text(std::u16string text) = 0;
    /// The frame's status bar, null before the frame made it.
    virtual void set_status_bar(HostStatusBar* bar) = 0;
    virtual int creation_status() const = 0;

    // Entry points that may enlarge the block.
    virtual int mv_init_instance(int32_t instance) = 0;
    virtual int mv_close_instance(int32_t instance) = 0;
    virtual int mv_redraw(int32_t instance) = 0;
    virtual void mv_resize(int32_t instance, double x0, double x1, double y0, double y1) = 0;
    virtual int mv_show_figure(int32_t instance, int32_t figure) = 0;
    virtual void mv_set_subplot_grid(int32_t instance, int32_t rows, int32_t columns) = 0;
    virtual void set_interaction_mode(int32_t mode) = 0;
    virtual void subplot_toggle_locked_scale(int32_t instance) = 0;
    virtual void subplot_set_scale_flags(int32_t instance, uint32_t mask, uint32_t value) = 0;
    virtual void subplot_set_camtarget_auto(int32_t instance, bool on) = 0;
    virtual void subplot_set_campos_auto(int32_t instance, bool on) = 0;
    virtual void subplot_set_camup_auto(int32_t instance, bool on) = 0;
    virtual void subplot_set_perspective(int32_t instance, bool on) = 0;
    virtual int mv_set_language(int32_t instance, int32_t position) = 0;
    virtual int mv_run_menu(int32_t instance, int32_t position) = 0;
    virtual int mv_import(int32_t instance, int32_t position, const char* text, int32_t length) = 0;
    virtual int mv_export(int32_t instance, int32_t position, int32_t link, char** buffer,
                          int32_t* length) = 0;
    virtual int figure_mouse_down(int32_t instance, double x, double y, bool shift) = 0;
    virtual int figure_mouse_drag(int32_t instance, double x, double y, bool shift) = 0;
    virtual int figure_mouse_over(int32_t instance, double x, double y, bool shift) = 0;
    virtual int figure_mouse_double_click(int32_t instance, double x, double y, bool shift) = 0;
    virtual int figure_mouse_up(int32_t instance, bool shift) = 0;
    virtual int figure_mouse_scroll(int32_t instance, double x, double y, double dx, double dy,
                                    bool shift) = 0;
    virtual int figure_context_click(int32_t instance, double x, double y) = 0;
    /// Draws the selected subplot at the rectangle, or the whole figure: 10001, as mv_draw,
    /// when the picture lacks what the plot memory could not hold.
    virtual int subplot_set_rect(int32_t instance, double left, double right, double top,
                                 double bottom) = 0;
    virtual int mv_undo(int32_t instance) = 0;
    virtual int mv_redo(int32_t instance) = 0;
    virtual int mv_key_down(int32_t instance, int32_t key) = 0;
    virtual int mv_idle_if_allowed(int32_t instance) = 0;
    virtual uint8_t mv_menu_state(int32_t instance, int32_t position, int32_t key, const char* data,
                                  int32_t length) = 0;

    // Entry points that read or set the engine in place.
    virtual void mv_get_display_options(char* format, int32_t* digits, char* imaginary, bool* loose,
                                        int32_t* width, bool* limit_on) = 0;
    virtual bool instance_redraw_requested(int32_t instance) = 0;
    virtual const char* mv_error_text(int code) = 0;
    virtual int mv_get_title_text(int32_t instance, const char** text, int32_t* length) = 0;
    virtual int mv_get_version_text(int32_t instance, char format, int32_t number,
                                    const char** text, int32_t* length) = 0;
    virtual int mv_get_help_text(int32_t instance, char format, int32_t number, const char** text,
                                 int32_t* length) = 0;
    virtual void instance_set_view(int32_t instance, int32_t view) = 0;
    virtual bool instance_has_file(int32_t instance) = 0;
    virtual int32_t current_subplot(int32_t instance) = 0;
    virtual int32_t get_interaction_mode() = 0;
    virtual bool instance_has_figures(int32_t instance) = 0;
    virtual bool subplot_get_locked_scale(int32_t instance, bool* mixed) = 0;
    virtual bool subplot_can_lock_scale(int32_t instance) = 0;
    virtual void subplot_get_scale_flags(int32_t instance, uint32_t* common, uint32_t* applicable,
                                         uint32_t* differing) = 0;
    virtual bool subplot_get_camera_options(int32_t instance, bool* target_auto, bool* target_mixed,
                                            bool* position_auto, bool* position_mixed,
                                            bool* up_auto, bool* up_mixed, bool* perspective,
                                            bool* perspective_mixed) = 0;
    virtual void subplot_set_option_flags(int32_t instance, uint32_t mask, uint32_t value) = 0;
    virtual void subplot_get_option_flags(int32_t instance, uint32_t* common, uint32_t* applicable,
                                          uint32_t* differing) = 0;
    virtual void instance_set_restricted(int32_t instance, bool restricted) = 0;
    virtual bool instance_get_restricted(int32_t instance) = 0;
    virtual bool instance_idle_active(int32_t instance) = 0;
    virtual bool instance_has_idle_handler(int32_t instance) = 0;
    /// Seconds until the idle handler is due (0: now), or -1 when no idle step will come.
    virtual double instance_idle_delay(int32_t instance) = 0;
    virtual void instance_set_idle_processing(int32_t instance, bool on) = 0;
    virtual void instance_free_layout(int32_t instance, bool fixed) = 0;
    virtual bool instance_layout_state(int32_t instance, bool* fixed, bool* proportional) = 0;
    virtual bool instance_has_figure_choice(int32_t instance) = 0;
    virtual void instance_subplot_grid(int32_t instance, int32_t* rows, int32_t* columns) = 0;
    /// The general form: the entry kind given.
    virtual int mv_next_entry(int32_t instance, char kind, int32_t* position, const char** label,
                              int32_t* label_length, uint8_t* submenu, uint8_t* title) = 0;
    /// The figure form: kind 'f', no title output.
    virtual int mv_next_entry(int32_t instance, int32_t* position, const char** label,
                              int32_t* label_length, uint8_t* submenu) = 0;
    virtual int mv_next_language(int32_t instance, int32_t* position, const char** name,
                                 int32_t* name_length, const char** code, int32_t* code_length) = 0;
    virtual int32_t subplot_select_state(int32_t instance, int32_t figure) = 0;
    virtual bool instance_ui_option(int32_t instance, int32_t option) = 0;
    virtual int32_t subplot_figure_index(int32_t instance, int32_t row, int32_t column) = 0;
    virtual void subplot_get_rect(int32_t instance, double* left, double* right, double* top,
                                  double* bottom) = 0;
    virtual int mv_select_all_subplots(int32_t instance, bool select) = 0;
    virtual bool mv_can_undo(int32_t instance) = 0;
    virtual bool mv_can_redo(int32_t instance) = 0;
    virtual int figure_cursor_at(int32_t instance, double x, double y, bool shift) = 0;
    virtual void instance_invalidate_frames(int32_t instance) = 0;
    /// Paints the instance: 0, or 10001 when the plot memory could not hold the work of a
    /// subplot and the picture lacks what did not fit.
    virtual int mv_draw(int32_t instance) = 0;
    virtual void mv_execute() = 0;
    /// Whether mv_execute has suspended language work to continue.
    virtual bool mv_work_pending() = 0;
    virtual void mv_set_graphics_driver(const GraphicsDriver* driver) = 0;
    virtual void mv_set_graphics_user(void* device) = 0;
    virtual void mv_set_status_callback(MVStatusCallback callback, void* user) = 0;
    /// Hosts that do not follow handler runs leave the engine without the callback.
    virtual void mv_set_handler_end_callback(MVHandlerEndCallback, void*) {}
    virtual void mv_set_break_callback(MVBreakCallback callback, intptr_t user) = 0;
    virtual void mv_set_clock_callback(MVClockCallback clock, void* timers, int32_t stride) = 0;
    virtual void mv_register_host_pointer(const char* name, void* pointer) = 0;
    virtual void mv_set_trust_options(int32_t word, bool flag) = 0;
    virtual void mv_set_display_options(char format, int32_t digits, char imaginary, bool loose,
                                        int32_t width, bool limit_on) = 0;
    virtual void mv_set_source_charset(char letter) = 0;
    virtual void set_interactive_highlight(bool on) = 0;
    /// Removes the tables of every extension library loaded and shuts the libraries down.
    virtual void mv_unload_extensions() = 0;
};

// ---------------------------------------------------------------------------------------------
// File types. Each type becomes a desktop entry ("<data>/applications/<type id>.desktop"), a
// shared-mime-info package ("<data>/mime/packages/<type id>.xml") and an icon
// ("<data>/icons/hicolor/scalable/apps/<type id>.svg") in the XDG data folder ($XDG_DATA_HOME,
// else ~/.local/share). No default application is set: a program that owns the extension keeps
// it.

/// The XDG data folder; empty when neither $XDG_DATA_HOME nor $HOME is set.
std::string xdg_data_folder();
/// Writes the desktop entry (Name, Exec: the quoted executable and %f, MimeType, Icon), then
/// the package (type, comment, glob, icon), then the icon, stopping at the first failed write;
/// then runs update-mime-database and update-desktop-database on those folders when installed.
/// icon_index 1 or 2 chooses the icon. False when a write failed.
bool register_file_type(std::u16string_view executable, const char* type_id,
                        const char* type_name, const char* extension, const char* content_type,
                        int icon_index);
/// True when the type's desktop entry or its package exists.
bool is_file_type_present(const char* type_id);
/// The application path has no counterpart on this desktop: present, and nothing to write.
bool is_app_path_present();
void register_app_path();
/// Start-up: registers each of the run-time's two types that is not present.
void register_runtime_file_types(std::u16string_view executable);
/// Command 10103: registers both types again without checking first.
void reregister_runtime_file_types(std::u16string_view executable);
/// The Exec value of a desktop entry that opens a file with the program: the path quoted by
/// the Desktop Entry rules, " %f", with the value's own escapes applied.
std::string desktop_exec_value(std::string_view program);

// ---------------------------------------------------------------------------------------------
// Extension libraries: the loader's steps and the engine host's loader.

/// One library: 0 (loaded, or skipped by the filter) or err::init (not trusted, not loadable,
/// neither interface, its interface's list full, or no built-ins installed; the reason is
/// added to the state's refusals). A filter matches a file name that starts with it (A to Z in any case, other
/// characters exactly) followed by '.'.
int load_extension_dll(EngineContext* ctx, int32_t code, const char* path, const char* filter,
                       int32_t filter_length, ExtensionNotify notify, void* user);
/// Newest first: removes each table and calls its library's shutdown; both counts become 0.
void unload_extension_dlls(EngineContext* ctx);
/// The handler of every old-interface row: its user data is the library's function.
int call_old_extension_entry(EngineContext* ctx, int nargin, int nargout, void* user);

/// Makes a fresh callback table over the context: version words, callbacks, no arguments.
void fill_extension_callbacks(EngineContext* ctx, ExtensionCallbacks* cb);
/// Calls an old-interface function with nargin arguments on the value stack and leaves its
/// nargout results in their place: 0 or an engine error number. Allocates nothing.
int call_extension_function(EngineContext* ctx, OldExtensionFunction function, int nargin,
                            int nargout);

/// The extension loader of the engine host: load_extension_dlls with the language engine's
/// context.
using HostExtensionLoader = int (*)(MVEngineContext* ctx, int32_t code, const char* folder,
                                    uint8_t one_file, const char* filter, int32_t filter_length,
                                    ExtensionNotify notify, void* user);
int mv_load_extensions(MVEngineContext* ctx, int32_t code, const char* folder, uint8_t one_file,
                       const char* filter, int32_t filter_length, ExtensionNotify notify,
                       void* user);
/// unload_extension_dlls with the language engine's context.
void mv_unload_extensions(MVEngineContext* ctx);

// ---------------------------------------------------------------------------------------------
// The engine host.

/// The block allocator; tests put failing ones in its place.
struct HostAllocator {
    void* (*allocate)(size_t bytes);
    void (*release)(void* block, size_t bytes);
};
/// reserve_engine_block and release_engine_block.
const HostAllocator* system_allocator();

/// Owns the engine block and the engine, installs the engine's dialog and busy callbacks and
/// forwards every request. The block reserves the memory limit's address space once and never
/// moves: the engine lays its areas out in all of it. Without an engine (creation failed) every
/// method answers its fixed value without touching memory.
class MVEngineHost : public EngineHost {
  public:
    /// Reserves a block of memory_limit bytes (at least initial_size; halved while the address
    /// space is refused) and creates the engine over all of it.
    MVEngineHost(int32_t initial_size, int32_t memory_limit, const char* creation_data,
                 int32_t line_end_mode, const HostAllocator* allocator = system_allocator());
    ~MVEngineHost() override;
    MVEngineHost(const MVEngineHost&) = delete;
    MVEngineHost& operator=(const MVEngineHost&) = delete;

    /// Virtual slot 0: the base host shows nothing and answers false.
    virtual bool dialog(const char* title, int32_t title_length, const char* text,
                        int32_t text_length, char* buffer, int32_t capacity, int32_t* length,
                        uint8_t question, uint8_t flag);
    /// Virtual slot 1: the base host does nothing.
    virtual void busy(uint8_t on, double seconds);

    MVEngineContext* engine() const { return engine_; }
    /// The engine field, for entry points the host does not forward (the packer's compile and
    /// dump).
    MVEngineContext** holder() { return &engine_; }
    void* block() const { return block_; }
    /// The block's size: the memory limit, or less when that much address space was refused.
    int32_t block_size() const { return block_size_; }
    /// The maximum memory that the last loaded image recorded (its packer's limit); the
    /// block keeps the size it was reserved with.
    int32_t image_memory() const { return image_memory_; }
    /// The extension loader of load_image_extensions (mv_load_extensions unless replaced).
    void set_extension_loader(HostExtensionLoader loader) { loader_ = loader; }
    HostExtensionLoader extension_loader() const { return loader_; }

    int creation_status() const override { return creation_status_; }
    int mv_undump_with_text(MVImageReader read, MVImageRestart restart, void* user) override;
    const std::u16string& image_text() const override { return image_text_; }
    bool extension_refused() const override { return extension_refused_; }
    /// Set by load_image_extensions when it refuses, and by mv_undump_with_text when the restore
    /// refused a library that changed since packing; cleared by mv_undump_with_text before it
    /// restores.
    void set_extension_refused(bool refused) { extension_refused_ = refused; }
    /// Counted by load_image_extensions for each library it loaded.
    void note_extension_loaded() { ++extensions_loaded_; }
    void set_image_text(std::u16string text) override { image_text_ = std::move(text); }
    void set_status_bar(HostStatusBar* bar) override { status_bar_ = bar; }
    HostStatusBar* status_bar() const { return status_bar_; }

    int mv_init_instance(int32_t instance) override;
    int mv_close_instance(int32_t instance) override;
    int mv_redraw(int32_t instance) override;
    void mv_resize(int32_t instance, double x0, double x1, double y0, double y1) override;
    int mv_show_figure(int32_t instance, int32_t figure) override;
    void mv_set_subplot_grid(int32_t instance, int32_t rows, int32_t columns) override;
    void set_interaction_mode(int32_t mode) override;
    void subplot_toggle_locked_scale(int32_t instance) override;
    void subplot_set_scale_flags(int32_t instance, uint32_t mask, uint32_t value) override;
    void subplot_set_camtarget_auto(int32_t instance, bool on) override;
    void subplot_set_campos_auto(int32_t instance, bool on) override;
    void subplot_set_camup_auto(int32_t instance, bool on) override;
    void subplot_set_perspective(int32_t instance, bool on) override;
    int mv_set_language(int32_t instance, int32_t position) override;
    int mv_run_menu(int32_t instance, int32_t position) override;
    int mv_import(int32_t instance, int32_t position, const char* text, int32_t length) override;
    int mv_export(int32_t instance, int32_t position, int32_t link, char** buffer,
                  int32_t* length) override;
    int figure_mouse_down(int32_t instance, double x, double y, bool shift) override;
    int figure_mouse_drag(int32_t instance, double x, double y, bool shift) override;
    int figure_mouse_over(int32_t instance, double x, double y, bool shift) override;
    int figure_mouse_double_click(int32_t instance, double x, double y, bool shift) override;
    int figure_mouse_up(int32_t instance, bool shift) override;
    int figure_mouse_scroll(int32_t instance, double x, double y, double dx, double dy,
                            bool shift) override;
    int figure_context_click(int32_t instance, double x, double y) override;
    int subplot_set_rect(int32_t instance, double left, double right, double top,
                         double bottom) override;
    int mv_undo(int32_t instance) override;
    int mv_redo(int32_t instance) override;
    int mv_key_down(int32_t instance, int32_t key) override;
    int mv_idle_if_allowed(int32_t instance) override;
    uint8_t mv_menu_state(int32_t instance, int32_t position, int32_t key, const char* data,
                          int32_t length) override;

    void mv_get_display_options(char* format, int32_t* digits, char* imaginary, bool* loose,
                                int32_t* width, bool* limit_on) override;
    bool instance_redraw_requested(int32_t instance) override;
    const char* mv_error_text(int code) override;
    int mv_get_title_text(int32_t instance, const char** text, int32_t* length) override;
    int mv_get_version_text(int32_t instance, char format, int32_t number, const char** text,
                            int32_t* length) override;
    int mv_get_help_text(int32_t instance, char format, int32_t number, const char** text,
                         int32_t* length) override;
    void instance_set_view(int32_t instance, int32_t view) override;
    bool instance_has_file(int32_t instance) override;
    int32_t current_subplot(int32_t instance) override;
    int32_t get_interaction_mode() override;
    bool instance_has_figures(int32_t instance) override;
    bool subplot_get_locked_scale(int32_t instance, bool* mixed) override;
    bool subplot_can_lock_scale(int32_t instance) override;
    void subplot_get_scale_flags(int32_t instance, uint32_t* common, uint32_t* applicable,
                                 uint32_t* differing) override;
    bool subplot_get_camera_options(int32_t instance, bool* target_auto, bool* target_mixed,
                                    bool* position_auto, bool* position_mixed, bool* up_auto,
                                    bool* up_mixed, bool* perspective,
                                    bool* perspective_mixed) override;
    void subplot_set_option_flags(int32_t instance, uint32_t mask, uint32_t value) override;
    void subplot_get_option_flags(int32_t instance, uint32_t* common, uint32_t* applicable,
                                  uint32_t* differing) override;
    void instance_set_restricted(int32_t instance, bool restricted) override;
    bool instance_get_restricted(int32_t instance) override;
    bool instance_idle_active(int32_t instance) override;
    bool instance_has_idle_handler(int32_t instance) override;
    double instance_idle_delay(int32_t instance) override;
    void instance_set_idle_processing(int32_t instance, bool on) override;
    void instance_free_layout(int32_t instance, bool fixed) override;
    bool instance_layout_state(int32_t instance, bool* fixed, bool* proportional) override;
    bool instance_has_figure_choice(int32_t instance) override;
    void instance_subplot_grid(int32_t instance, int32_t* rows, int32_t* columns) override;
    int mv_next_entry(int32_t instance, char kind, int32_t* position, const char** label,
                      int32_t* label_length, uint8_t* submenu, uint8_t* title) override;
    int mv_next_entry(int32_t instance, int32_t* position, const char** label,
                      int32_t* label_length, uint8_t* submenu) override;
    int mv_next_language(int32_t instance, int32_t* position, const char** name,
                         int32_t* name_length, const char** code, int32_t* code_length) override;
    int32_t subplot_select_state(int32_t instance, int32_t figure) override;
    bool instance_ui_option(int32_t instance, int32_t option) override;
    int32_t subplot_figure_index(int32_t instance, int32_t row, int32_t column) override;
    void subplot_get_rect(int32_t instance, double* left, double* right, double* top,
                          double* bottom) override;
    int mv_select_all_subplots(int32_t instance, bool select) override;
    bool mv_can_undo(int32_t instance) override;
    bool mv_can_redo(int32_t instance) override;
    int figure_cursor_at(int32_t instance, double x, double y, bool shift) override;
    void instance_invalidate_frames(int32_t instance) override;
    int mv_draw(int32_t instance) override;
    void mv_execute() override;
    bool mv_work_pending() override;
    void mv_set_graphics_driver(const GraphicsDriver* driver) override;
    void mv_set_graphics_user(void* device) override;
    void mv_set_status_callback(MVStatusCallback callback, void* user) override;
    void mv_set_handler_end_callback(MVHandlerEndCallback callback, void* user) override;
    void mv_set_break_callback(MVBreakCallback callback, intptr_t user) override;
    void mv_set_clock_callback(MVClockCallback clock, void* timers, int32_t stride) override;
    void mv_register_host_pointer(const char* name, void* pointer) override;
    void mv_set_trust_options(int32_t word, bool flag) override;
    void mv_set_display_options(char format, int32_t digits, char imaginary, bool loose,
                                int32_t width, bool limit_on) override;
    void mv_set_source_charset(char letter) override;
    void set_interactive_highlight(bool on) override;
    void mv_unload_extensions() override;

  protected:
    std::u16string image_text_;
    HostStatusBar* status_bar_ = nullptr;

  private:
    int32_t block_size_ = 0;
    void* block_ = nullptr;
    int32_t image_memory_ = 0;
    const char* creation_data_;
    int32_t line_end_mode_;
    int creation_status_ = 0;
    MVEngineContext* engine_ = nullptr;
    const HostAllocator* allocator_;
    HostExtensionLoader loader_ = mv_load_extensions;
    bool extension_refused_ = false;
    int32_t extensions_loaded_ = 0;  // by the running mv_undump_with_text
};

/// The engine's dialog callback: calls the host's dialog with the same arguments.
uint8_t host_dialog_trampoline(const char* title, int32_t title_length, const char* text,
                               int32_t text_length, char* buffer, int32_t capacity, int32_t* length,
                               uint8_t question, uint8_t flag, void* host);
/// The engine's busy callback: calls the host's busy.
void host_busy_trampoline(int32_t on, double seconds, void* host);

/// Loads the extension an application names (name not terminated) through the loader, with
/// mode 97, from the first folder that holds a library of that name. 0 when one loaded; else
/// err::init, with the engine's error message naming the extension and why: the first refusal
/// (the search stops there), or the folders searched when none holds it.
int load_named_extension(MVEngineContext* ctx, HostExtensionLoader loader, const char* name,
                         int32_t length, const std::vector<std::string>& folders);
/// The folder "<executable folder>/MVRuntimeExt" (at most 1019 bytes, whole characters).
std::string runtime_extension_folder();
/// The extension callback of mv_undump_with_text: load_named_extension with the host's loader
/// and runtime_extension_folder(); a refusal sets the host's extension_refused().
int load_image_extensions(MVEngineContext* ctx, const char* name, int32_t length, void* host);

/// The executable's full path (the target of /proc/self/exe); empty when it cannot be read.
std::u16string host_executable_path();
/// Tests put another executable path in its place; an empty view restores the real one.
void set_host_executable_path(std::u16string_view path);

/// The run-time's engine host: line-end mode 2, source text as UTF-8, the toolkit's dialogs and
/// "Running" in the status bar's pane 1 while the engine is busy.
class MVAppHost : public MVEngineHost {
  public:
    MVAppHost(int32_t initial_size, int32_t memory_limit,
              const HostAllocator* allocator = system_allocator());

    /// The dialogs of run_host_dialog; none before the toolkit side sets them (dialogs then
    /// answer false).
    void set_dialog_ui(HostDialogUi* ui) { dialog_ui_ = ui; }

    bool dialog(const char* title, int32_t title_length, const char* text, int32_t text_length,
                char* buffer, int32_t capacity, int32_t* length, uint8_t question,
                uint8_t flag) override;
    void busy(uint8_t on, double seconds) override;

  private:
    HostDialogUi* dialog_ui_ = nullptr;
};

}  // namespace mervato
