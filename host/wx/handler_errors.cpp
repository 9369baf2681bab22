// The window's reports of failing handlers. The engine writes a failure's report on descriptor 2
// before it tells the end of the run, so the text gathered since the previous end is that run's
// report (with whatever the handler itself wrote there first, as a run without a display shows).
#include "host/wx/handler_errors.h"

#include <algorithm>
#include <utility>

#include "mv/engine_context.h"

namespace mervato {

namespace {

HandlerErrors* g_sink = nullptr;

// A run that the user broke off or that a dialog cancelled did not fail.
bool is_failure(int status) {
    return status != 0 && status != kMVCancelled && status != err::suspended &&
           status != err::halted;
}

}  // namespace

HandlerErrors::HandlerErrors(std::function<void(const std::u16string&)> show_report,
                             std::function<void()> note_changed)
    : show_report_(std::move(show_report)), note_changed_(std::move(note_changed)) {}

void HandlerErrors::append(const char* bytes, int length) {
    if (bytes == nullptr || length <= 0 || written_.size() >= kLongestHandlerReport) return;
    written_.append(bytes, std::min(static_cast<size_t>(length),
                                    kLongestHandlerReport - written_.size()));
}

void HandlerErrors::handler_ended(const char* name, int status, const char* engine_text) {
    std::string report = std::move(written_);
    written_.clear();
    const std::string handler = name != nullptr ? name : "";
    if (!is_failure(status)) {
        if (status == 0 && !failed_name_.empty() && handler == failed_name_) {
            failed_name_.clear();
            failed_report_.clear();
            note_changed_();
        }
        return;
    }
    // Nothing written (a failure before the handler's code ran): the engine's text, named as
    // the engine names a failing handler.
    if (report.empty() && engine_text != nullptr)
        report = std::string(engine_text) + "\nin " + handler + " handler";
    while (!report.empty() && (report.back() == '\n' || report.back() == '\r')) report.pop_back();
    ++failures_;
    const bool repeated = handler == failed_name_ && report == failed_report_;
    failed_name_ = handler;
    failed_report_ = report;
    note_changed_();
    if (!repeated) show_report_(utf8_to_utf16(report.c_str(), -1));
}

std::u16string HandlerErrors::note() const {
    if (failed_name_.empty()) return {};
    return u"The figure is incomplete: the " + utf8_to_utf16(failed_name_.c_str(), -1) +
           u" handler failed";
}

int write_window_console_hook(EngineContext* ctx, int fd, const char* bytes, int length,
                              void* user) {
    if (fd == 2 && g_sink != nullptr) g_sink->append(bytes, length);
    return write_console_hook(ctx, fd, bytes, length, user);
}

void set_handler_error_sink(HandlerErrors* errors) { g_sink = errors; }

HandlerErrors* handler_error_sink() { return g_sink; }

}  // namespace mervato
