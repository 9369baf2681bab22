// The application object: runs the start-up in its fixed order, owns the program-wide objects
// (settings file, engine host, clock slots) and closes the host's files at exit.
#pragma once

#include <memory>

#include <wx/app.h>
#include <wx/weakref.h>

#include "host/host_internal.h"
#include "host/startup.h"
#include "host/wx/main_frame.h"
#include "host/wx/window_services.h"

class wxFileConfig;

namespace mervato {

/// The settings file $XDG_CONFIG_HOME/Tolvenic/<executable base name>.ini (~/.config when the
/// variable is unset). Every write is flushed at once; failures are ignored.
class FileSettingsStore : public SettingsStore {
  public:
    explicit FileSettingsStore(const std::string& path);
    ~FileSettingsStore() override;
    /// The file of the running executable (settings_file_path).
    static std::string default_path();

    int64_t get_integer(const char* group, const char* key, int64_t fallback) override;
    std::string get_string(const char* group, const char* key, const char* fallback) override;
    void set_integer(const char* group, const char* key, int64_t value) override;
    void set_string(const char* group, const char* key, std::string_view value) override;

  private:
    std::unique_ptr<wxFileConfig> config_;
};

class MVApp : public wxApp, public StartupSteps {
  public:
    MVApp();
    ~MVApp() override;

    /// The start-up (run_startup); false ends the program.
    bool OnInit() override;
    /// Closes the host's files when start-up finished; answers 0.
    int OnExit() override;

    /// Command 10103 (no menu item issues it): registers both file types again.
    void register_file_types_again();

    MVMainFrame* main_frame() const { return frame_; }
    EngineHost* host() const { return host_.get(); }
    const AppStartState& state() const { return state_; }

    // StartupSteps
    void register_file_types() override;
    SettingsStore* settings() override;
    void set_background(int32_t colour) override;
    void set_thick_lines(bool on) override;
    EngineHost* create_host(int32_t mem_min, int32_t mem_max) override;
    int install_hooks(EngineHost* host) override;
    void* instance_handle() override { return this; }
    MVBreakCallback break_poll() override;
    void clear_host_files() override;
    void close_host_files() override;
    void set_path_separator(char separator) override;
    bool create_windows() override;
    int load_app_image() override;

  private:
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<MVAppHost> host_;
    // Dialogs, desktop opener and close request of the host's built-ins.
    std::unique_ptr<WxWindowServices> services_;
    // Cleared when the frame is destroyed.
    wxWeakRef<MVMainFrame> frame_;
    AppStartState state_;
};

/// The "quit" built-in: the window services' close request; the main window closes once the
/// running handler has returned.
int quit_application(EngineContext* ctx, int nargout, int nargin, void* app);

}  // namespace mervato
