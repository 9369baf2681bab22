// The run-time's start-up and exit in their fixed order, without the toolkit: the application
// object supplies the steps that need windows or the screen driver, so that a test can record
// the whole sequence against a fake engine host.
#pragma once

#include <cstdint>
#include <string>

#include "host/host_internal.h"

namespace mervato {

class MVEngineHost;

/// The state the application object keeps from start-up to exit.
struct AppStartState {
    HostSettings settings{};
    /// 1 from the first step of start-up until the document, frame and view exist, then 0.
    int32_t starting = 0;
    /// The clock's reference slots shared by both engines (the MV engine uses slots 3 to 5).
    int64_t clock_slots[kClockSlots] = {};
    /// "<executable folder>/Doc/index.htm" when that file exists, else empty.
    std::u16string help_path;
};
static_assert(sizeof(int64_t) == kClockSlotBytes);

/// The steps of start-up that belong to the toolkit side or to program-wide objects.
class StartupSteps {
  public:
    virtual ~StartupSteps() = default;
    /// Registers the run-time's file types that are not present yet
    /// (register_runtime_file_types for the executable).
    virtual void register_file_types() = 0;
    virtual SettingsStore* settings() = 0;
    /// The screen driver's background colour (0x00BBGGRR) and thick-line flag.
    virtual void set_background(int32_t colour) = 0;
    virtual void set_thick_lines(bool on) = 0;
    /// Creates the engine host over a block that reserves mem_max bytes (at least mem_min);
    /// never null (a failed engine creation is kept by the host).
    virtual EngineHost* create_host(int32_t mem_min, int32_t mem_max) = 0;
    /// install_host_hooks for the host's engine (line end kConsoleLineEnd, quit through the
    /// application object); 0 or an error number.
    virtual int install_hooks(EngineHost* host) = 0;
    /// The value registered as "winInstanceHandle": the application object.
    virtual void* instance_handle() = 0;
    /// The break poll handed to the engine.
    virtual MVBreakCallback break_poll() = 0;
    /// Empties and closes the host's file table.
    virtual void clear_host_files() = 0;
    virtual void close_host_files() = 0;
    /// The language engine's path separator.
    virtual void set_path_separator(char separator) = 0;
    /// Creates the document, the main frame and the view and shows the frame; false on failure.
    virtual bool create_windows() = 0;
    /// The document's LoadAppImage; its answer is not examined.
    virtual int load_app_image() = 0;
};

/// Runs the start-up in its order. False when the hooks cannot be installed or the windows
/// cannot be made; a failed engine creation or image load still answers true.
bool run_startup(StartupSteps* steps, AppStartState* state);

/// The exit step: closes the host's files unless start-up stopped before the windows existed.
/// Answers the process's exit status, 0.
int run_exit(StartupSteps* steps, const AppStartState& state);

/// "<folder of the executable>/Doc/index.htm", at most 510 characters; empty when the file
/// does not exist.
std::u16string find_help_document(std::u16string_view executable);

// ---------------------------------------------------------------------------------------------
// The main window's placement: "WindowFlags", "WindowShowCmd", "WindowLeft", "WindowRight",
// "WindowTop" and "WindowBottom" of the run-time's group.

/// Show commands of the placement.
inline constexpr int32_t kShowNormal = 1;
inline constexpr int32_t kShowMinimized = 2;
inline constexpr int32_t kShowMaximized = 3;

struct WindowPlacement {
    int32_t flags;
    int32_t show_command;
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

/// The screen and icon sizes of the restore rule; tests give their own.
struct ScreenMetrics {
    int32_t screen_width;
    int32_t screen_height;
    int32_t icon_width;
    int32_t icon_height;
};

/// Replaces the current placement by the saved one when none of the saved rectangle's values is
/// negative, left <= right <= 1000 and top <= bottom <= 1000; left and top are then kept at most
/// the screen size less the icon size. False (placement unchanged) otherwise.
bool restore_placement(SettingsStore* store, const ScreenMetrics& screen,
                       WindowPlacement* placement);
/// Writes the six keys in their order.
void save_placement(SettingsStore* store, const WindowPlacement& placement);

}  // namespace mervato
