// What the window shows of a handler that fails: the engine's report, as a run without a display
// prints it on its error stream (message, line, handler), in the engine-error message box, and a
// note in the status bar that the figure is incomplete. The report of a run is the text the
// engine wrote on descriptor 2 since the previous run ended. The same report from the same
// handler opens no second box until another handler fails or that handler has run well.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/host_internal.h"

namespace mervato {

/// The longest report kept, in bytes; what follows is dropped.
inline constexpr size_t kLongestHandlerReport = 8192;

class HandlerErrors {
  public:
    /// show_report opens the box; note_changed is told when note() changed.
    HandlerErrors(std::function<void(const std::u16string& report)> show_report,
                  std::function<void()> note_changed);

    /// Text the engine writes on descriptor 2.
    void append(const char* bytes, int length);
    /// The end of a named handler's run with its status: a failure is reported unless it
    /// repeats the one reported last; a good run of the handler that failed last forgets it.
    /// engine_text is the engine's text for the status, used when nothing was written.
    void handler_ended(const char* name, int status, const char* engine_text);

    /// The failures reported so far (a command that shows its own box skips it when its handler
    /// failure was reported).
    uint64_t failures() const { return failures_; }
    /// What the status bar shows at rest while a failed handler has not run well since: that
    /// the figure is incomplete and which handler failed; empty when no failure stands.
    std::u16string note() const;

  private:
    std::function<void(const std::u16string&)> show_report_;
    std::function<void()> note_changed_;
    std::string written_;       // descriptor 2 since the last run ended
    std::string failed_name_;   // the handler whose failure was reported last; empty: none
    std::string failed_report_;
    uint64_t failures_ = 0;
};

/// The window's console hook: descriptor 2 goes to the errors set with set_handler_error_sink
/// as well; otherwise write_console_hook.
int write_window_console_hook(EngineContext* ctx, int fd, const char* bytes, int length,
                              void* user);
/// The errors the window's console hook feeds; null: none.
void set_handler_error_sink(HandlerErrors* errors);
HandlerErrors* handler_error_sink();

}  // namespace mervato
