// The run-time's document: loads the image appended to the executable into instance 0, keeps
// the application's title and about text, polls the engine for redraw requests and writes the
// display-format settings when it closes. Instance 0 is never closed, so the application's
// terminate handlers do not run when the run-time exits.
#include "host/document.h"

#include <algorithm>

#include "host/host_internal.h"

namespace mervato {

namespace {

std::string g_about_text;
int32_t g_document_count = 0;

bool same_name(const TitleListenerEntry& e, const char* name) {
    if (name == nullptr || !e.has_name) return name == nullptr && !e.has_name;
    return e.name == name;
}

// What the window shows when an image's extension library is refused.
std::u16string load_failure_text(const char* engine_text) {
    return u"The application cannot be started: " + utf8_to_utf16(engine_text, -1);
}

// The version text as stored (format letter n, option 12).
constexpr char kVersionFormat = 'n';
constexpr int32_t kVersionOption = 12;

}  // namespace

int install_runtime_tables(MVEngineHost* host, BuiltinHandler quit, void* quit_user) {
    MVEngineContext* ctx = host->engine();
    if (ctx == nullptr) return host->creation_status();
    if (int e = install_host_hooks(ctx, write_console_hook, kConsoleLineEnd, console_iocbuffering,
                                   iocontrol_console_hook, host, read_host_library, nullptr,
                                   nullptr, nullptr, quit, quit_user, 0))
        return e;
    host->mv_set_trust_options(4, false);
    return 0;
}

void TitleListenerList::add(TitleListener* listener, const char* name, int32_t instance) {
    if (entries_.capacity() == 0) entries_.reserve(16);
    entries_.push_back({listener, name != nullptr ? name : "", name != nullptr, instance});
}

void TitleListenerList::remove(TitleListener* listener, const char* name) {
    std::erase_if(entries_, [&](const TitleListenerEntry& e) {
        return e.listener == listener && same_name(e, name);
    });
}

TitleListenerList& title_listeners() {
    static TitleListenerList list;
    return list;
}

std::u16string document_caption(std::u16string_view title) {
    std::u16string caption(title);
    caption += u" - ";
    caption += kWindowTitle;
    return caption;
}

const std::string& about_text() {
    return g_about_text;
}

MVDoc::MVDoc(EngineHost* host, SettingsStore* settings, DocumentWindow* window)
    : host_(host), settings_(settings), window_(window), document_number_(g_document_count++) {}

MVDoc::~MVDoc() {
    if (!closed_) close();
}

bool MVDoc::OnNewDocument() {
    if (!new_document_) {
        new_document_ = true;
        title_listeners().remove(this, "title");
        title_listeners().add(this, "title", instance_);
    }
    return true;
}

void MVDoc::set_title(std::u16string title) {
    title_ = std::move(title);
    if (window_ != nullptr) window_->title_changed(title_);
}

void MVDoc::fill_title_buffer() {
    const char* text = nullptr;
    int32_t length = 0;
    const char16_t* from = file_name_;
    std::u16string wide;
    if (host_->mv_get_title_text(instance_, &text, &length) == 0) {
        wide = utf8_to_utf16(text, length);
        from = wide.c_str();
    }
    int n = 0;
    while (n < kTitleBufferUsed && from[n] != 0) {
        title_buffer_[n] = from[n];
        ++n;
    }
    title_buffer_[n] = 0;
}

void MVDoc::OnTitleChanged() {
    fill_title_buffer();
    // The stored file title stays empty in this run-time.
    set_title(std::u16string());
}

void MVDoc::title_from_buffer() {
    fill_title_buffer();
    set_title(title_buffer_);
}

int MVDoc::LoadAppImage() {
    const std::string path = utf16_to_utf8(host_executable_path());
    AppImageFile image;
    int opened = open_app_image(path.c_str(), &image);
    if (opened == 1) return 0;
    for (;;) {
        const int status =
            opened == 0 ? host_->mv_undump_with_text(read_app_image_chunk, seek_app_image, &image)
                        : 1;
        if (status == 0) break;
        if (opened == 0) {
            // A refused or missing extension library is explained before the dialog; the text
            // is read before the extensions are unloaded, which resets the engine's messages.
            std::u16string why;
            if (host_->extension_refused()) why = load_failure_text(host_->mv_error_text(status));
            // The extension tables of the failed image would shift every opcode and type tag
            // of the next one: it must meet the tables as its packer did.
            host_->mv_unload_extensions();
            if (!why.empty() && window_ != nullptr) window_->show_load_failure(why);
        }
        std::string chosen;
        const bool picked = window_ != nullptr && window_->choose_executable(&chosen);
        close_app_image(&image);
        if (!picked) return 0;
        opened = open_app_image(chosen.c_str(), &image);
        if (opened == 1) return 0;
    }
    finish_load();
    close_app_image(&image);
    return 1;
}

void MVDoc::finish_load() {
    const char* title = nullptr;
    int32_t title_length = 0;
    const bool has_title = host_->mv_get_title_text(instance_, &title, &title_length) == 0;
    std::u16string about;
    std::u16string wide_title;
    if (has_title) {
        wide_title = utf8_to_utf16(title, title_length);
        about = wide_title + u"\r\n";
    }
    about += host_->image_text();
    const char* version = nullptr;
    int32_t version_length = 0;
    if (host_->mv_get_version_text(instance_, kVersionFormat, kVersionOption, &version,
                                   &version_length) == 0) {
        about += u"\r\n";
        about += utf8_to_utf16(version, version_length);
    }
    g_about_text = utf16_to_utf8(about);
    if (has_title) set_title(std::move(wide_title));
    // The application menus read their texts from the title buffer.
    fill_title_buffer();
    if (window_ != nullptr) {
        window_->build_app_menus(true);
        window_->update_all_views();
    }
}

void MVDoc::IdleRedraw() {
    if (!host_->instance_redraw_requested(instance_)) return;
    const int status = host_->mv_redraw(instance_);
    if ((status == 0 || status == static_cast<int>(MVEngineStatus::repaint)) &&
        window_ != nullptr)
        window_->update_all_views();
}

void MVDoc::close() {
    closed_ = true;
    if (instance_ != 0) host_->mv_close_instance(instance_);
    char format = 'g';
    int32_t digits = 4;
    char imaginary = 'j';
    bool loose = false;
    int32_t width = 0;
    bool limit_on = false;
    host_->mv_get_display_options(&format, &digits, &imaginary, &loose, &width, &limit_on);
    if (settings_ != nullptr) write_format_settings(settings_, format, digits, imaginary, loose);
}

}  // namespace mervato
