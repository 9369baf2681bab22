// The run-time's start-up, exit and window placement rule. The order of start-up is fixed:
// the engine options need the engine, the windows need the options, and the image is loaded
// last so that its init handlers run with everything in place.
#include "host/startup.h"

#include <sys/stat.h>

#include <algorithm>

namespace mervato {

namespace {

// The engine's display width and limit at start-up.
constexpr int32_t kDisplayWidth = 24;
constexpr bool kDisplayLimitOn = false;

// Counts UTF-16 code units of the whole path, folder included, not bytes of its UTF-8 form.
constexpr size_t kHelpPathChars = 510;
constexpr char16_t kHelpDocument[] = u"Doc/index.htm";

// Rectangles whose right or bottom lies beyond this are not restored (a fixed figure, not the
// screen size).
constexpr int32_t kPlacementLimit = 1000;

}  // namespace

// Both early returns leave `starting` at 1, and run_exit reads that to skip closing the host's
// files.
bool run_startup(StartupSteps* steps, AppStartState* state) {
    state->starting = 1;
    SettingsStore* store = steps->settings();
    state->settings = read_host_settings(store);
    // A reference into `state`, so the values used below are the ones the application object
    // keeps.
    const HostSettings& s = state->settings;
    steps->set_background(s.background);

    // read_host_settings clamps mem_max from mem_min upwards, so the pair is always in order here.
    EngineHost* host = steps->create_host(s.mem_min, s.mem_max);
    if (steps->install_hooks(host) != 0) return false;
    host->mv_register_host_pointer("winInstanceHandle", steps->instance_handle());
    host->mv_set_break_callback(steps->break_poll(), 0);
    host->mv_set_trust_options(s.trust_word(), s.discard_asserts());
    host->mv_set_clock_callback(host_clock, state->clock_slots, kClockSlotBytes);
    host->set_interactive_highlight(s.highlight());
    steps->set_thick_lines(s.thick_lines != 0);
    host->mv_set_display_options(s.format_type, s.format_digits, s.imaginary_symbol,
                                 s.format_loose != 0, kDisplayWidth, kDisplayLimitOn);
    steps->clear_host_files();
    steps->set_path_separator('/');

    if (!steps->create_windows()) return false;
    // Cleared only once the windows exist and before the image loads, so an exit from here on
    // closes the host's files.
    state->starting = 0;
    state->help_path = find_help_document(host_executable_path());
    host->set_image_text(std::u16string());
    steps->load_app_image();
    return true;
}

int run_exit(StartupSteps* steps, const AppStartState& state) {
    if (state.starting == 0) steps->close_host_files();
    return 0;
}

std::u16string find_help_document(std::u16string_view executable) {
    const size_t slash = executable.find_last_of(u'/');
    if (slash == std::u16string_view::npos) return {};
    // The slash is kept: "/opt/app/run" gives "/opt/app/", then "/opt/app/Doc/index.htm".
    std::u16string path(executable.substr(0, slash + 1));
    path += kHelpDocument;
    // The cut comes before the check, so the file tested is the one whose path is returned.
    if (path.size() > kHelpPathChars) path.resize(kHelpPathChars);
    struct stat info {};
    if (::stat(utf16_to_utf8(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return path;
}

bool restore_placement(SettingsStore* store, const ScreenMetrics& screen,
                       WindowPlacement* placement) {
    // Clamping comes before narrowing: a stored 4294967301 would narrow to 5 and pass as a
    // coordinate, but clamped to 2147483647 it fails the limit below.
    auto read = [store](const char* key, int64_t fallback) {
        const int64_t v = store->get_integer(kSettingsGroup, key, fallback);
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    const int32_t flags = read("WindowFlags", placement->flags);
    const int32_t show_command = read("WindowShowCmd", placement->show_command);
    // The fallback of -1 makes a missing edge fail the test below, so a partly saved rectangle is
    // never restored.
    const int32_t left = read("WindowLeft", -1);
    const int32_t right = read("WindowRight", -1);
    const int32_t top = read("WindowTop", -1);
    const int32_t bottom = read("WindowBottom", -1);
    if (left < 0 || right < 0 || top < 0 || bottom < 0 || left > right ||
        right > kPlacementLimit || top > bottom || bottom > kPlacementLimit)
        return false;
    placement->flags = flags;
    placement->show_command = show_command;
    // Only the left and top edges move: on a screen 800 wide with a 32 wide icon, a left of 790
    // becomes 768 while a right of 795 stays.
    placement->left = std::min(left, screen.screen_width - screen.icon_width);
    placement->top = std::min(top, screen.screen_height - screen.icon_height);
    placement->right = right;
    placement->bottom = bottom;
    return true;
}

// Values are stored unchecked; a rectangle with a negative edge or one beyond 1000 is written as
// it is, and restore_placement then refuses it.
void save_placement(SettingsStore* store, const WindowPlacement& placement) {
    store->set_integer(kSettingsGroup, "WindowFlags", placement.flags);
    store->set_integer(kSettingsGroup, "WindowShowCmd", placement.show_command);
    store->set_integer(kSettingsGroup, "WindowLeft", placement.left);
    store->set_integer(kSettingsGroup, "WindowRight", placement.right);
    store->set_integer(kSettingsGroup, "WindowTop", placement.top);
    store->set_integer(kSettingsGroup, "WindowBottom", placement.bottom);
}

}  // namespace mervato
