// The application object and the settings file. Start-up runs in host/'s fixed order
// (run_startup); this file supplies the steps that need the toolkit or program-wide objects.
#include "host/wx/wx_app.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <wx/fileconf.h>

#include "host/headless.h"
#include "host/wx/handler_errors.h"
#include "host/wx/host_dialogs.h"
#include "host/wx/main_frame.h"
#include "host/wx/screen_driver.h"

namespace mervato {

namespace {

// Stores settings as text under "/group/key" paths and carries out the start-up steps on the
// application object. The steps build on one another: install_hooks uses the engine of the host
// that create_host made, create_windows gives that host and the settings store to the frame, and
// load_app_image goes through the frame's document. Their order must therefore hold. The
// file-scope functions at the edges, such as quit_application, reach the window only through the
// registered window services.
wxString key_path(const char* group, const char* key) {
    return wxString::Format("/%s/%s", wxString::FromUTF8(group), wxString::FromUTF8(key));
}

WxDialogUi g_dialog_ui;

}  // namespace

// ---------------------------------------------------------------------------------------------

FileSettingsStore::FileSettingsStore(const std::string& path)
    : config_(std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString,
                                             wxString::FromUTF8(path), wxEmptyString,
                                             wxCONFIG_USE_LOCAL_FILE)) {
    // By default the config replaces $NAME in a value it reads with the environment variable's
    // content; switched off, a string comes back as it was written.
    config_->SetExpandEnvVars(false);
    std::error_code ignored;
    // The error_code overload reports a failure instead of throwing, so a folder that cannot be
    // made does not stop the construction.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
}

// Defined here because the unique_ptr needs the complete wxFileConfig to delete it, and the header
// only declares that class.
FileSettingsStore::~FileSettingsStore() = default;

std::string FileSettingsStore::default_path() {
    return settings_file_path();
}

int64_t FileSettingsStore::get_integer(const char* group, const char* key, int64_t fallback) {
    wxString text;
    if (!config_->Read(key_path(group, key), &text)) return fallback;
    const std::string bytes = text.utf8_string();
    char* end = nullptr;
    const long long value = std::strtoll(bytes.c_str(), &end, 10);
    // end stays at the start when no number was read: "abc" gives the fallback, while "42abc"
    // gives 42.
    return end == bytes.c_str() ? fallback : static_cast<int64_t>(value);
}

std::string FileSettingsStore::get_string(const char* group, const char* key,
                                          const char* fallback) {
    wxString text;
    if (!config_->Read(key_path(group, key), &text)) return fallback;
    return text.utf8_string();
}

void FileSettingsStore::set_integer(const char* group, const char* key, int64_t value) {
    // Written as decimal text, the form get_integer parses, so all 64 bits survive even where long
    // has 32.
    config_->Write(key_path(group, key), wxString::Format("%lld", static_cast<long long>(value)));
    config_->Flush();
}

void FileSettingsStore::set_string(const char* group, const char* key, std::string_view value) {
    // The size is passed along because a string_view need not end in a zero byte.
    config_->Write(key_path(group, key), wxString::FromUTF8(value.data(), value.size()));
    config_->Flush();
}

// ---------------------------------------------------------------------------------------------

MVApp::MVApp() = default;
MVApp::~MVApp() {
    // Withdraws the raw pointer before services_ is destroyed, and only if it is still this
    // object's; services registered by someone else stay.
    if (host_window_services() == services_.get()) set_host_window_services(nullptr);
}

bool MVApp::OnInit() {
    install_signal_handlers();
    return run_startup(this, &state_);
}

int MVApp::OnExit() {
    return run_exit(this, state_);
}

void MVApp::register_file_types() {
    register_runtime_file_types(host_executable_path());
}

void MVApp::register_file_types_again() {
    reregister_runtime_file_types(host_executable_path());
}

SettingsStore* MVApp::settings() {
    // Made at the first call and kept, so later callers share one store.
    if (!settings_) settings_ = std::make_unique<FileSettingsStore>(FileSettingsStore::default_path());
    return settings_.get();
}

void MVApp::set_background(int32_t colour) {
    set_background_colour(static_cast<uint32_t>(colour));
}

void MVApp::set_thick_lines(bool on) {
    // The qualified name reaches the free function; unqualified, the member would call itself
    // without end.
    mervato::set_thick_lines(on);
}

EngineHost* MVApp::create_host(int32_t mem_min, int32_t mem_max) {
    host_ = std::make_unique<MVAppHost>(mem_min, mem_max);
    host_->set_dialog_ui(&g_dialog_ui);
    return host_.get();
}

int MVApp::install_hooks(EngineHost*) {
    services_ = std::make_unique<WxWindowServices>(
        [this] { return static_cast<wxWindow*>(frame_.get()); },
        [this] {
            // frame_ is read when the request comes, not when the hooks are installed: before
            // create_windows and after the frame's destruction it is null and the request is
            // dropped.
            if (frame_) frame_->request_close();
        });
    set_host_window_services(services_.get());
    set_library_break_poll(host_break_pressed, 0);
    // Without an engine (its creation failed) only the tables' rows are filled.
    // What the engine writes on descriptor 2 is the report of a failing handler for the window.
    return install_host_hooks(host_->engine(), write_window_console_hook, kConsoleLineEnd,
                              console_iocbuffering, iocontrol_console_hook, host_.get(),
                              read_host_library, nullptr, nullptr, nullptr, quit_application, this,
                              0);
}

MVBreakCallback MVApp::break_poll() {
    return host_break_pressed;
}

void MVApp::clear_host_files() {
    clear_host_file_table();
}

void MVApp::close_host_files() {
    // Nothing of the window is left to show a file that could not be written; a terminal that
    // started the run-time still can.
    for (const std::string& failure : close_all_host_files())
        std::fprintf(stderr, "mervato: %s\n", failure.c_str());
}

void MVApp::set_path_separator(char separator) {
    mervato::set_path_separator(separator);
}

bool MVApp::create_windows() {
    // The toolkit destroys top-level windows itself, so the frame is held by a weak reference and
    // not deleted here.
    frame_ = new MVMainFrame(host_.get(), settings());
    SetTopWindow(frame_);
    frame_->Show();
    return true;
}

int MVApp::load_app_image() {
    return frame_->document()->LoadAppImage();
}

int quit_application(EngineContext*, int, int, void*) {
    // Only asks for the close and returns; with no services registered it still answers 0.
    if (HostWindowServices* services = host_window_services()) services->request_close();
    return 0;
}

}  // namespace mervato
