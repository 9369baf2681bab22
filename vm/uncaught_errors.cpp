// The end of a run by an error: the error is recorded at the innermost frame that has a
// position, its message becomes the last error message and is written to descriptor 2 (402
// stays silent), and nothing is left to run. No try block catches it yet and no traceback
// follows the message.
#include "vm/interpreter.h"

namespace mervato {

namespace {

// The refusal of a handler call while another handler runs: its caller deals with it quietly.
constexpr int kHandlerAlreadyRunning = 402;

}  // namespace

void record_uncaught_error(EngineContext* ctx, int status) {
    if (ctx->error_function < 0 && ctx->error_line <= 0) set_last_error(ctx, status, 0);
    if (ctx->pending_message_block < 0) {
        char text[kReportBytes];
        int length = 0;
        get_error_message_text(ctx, status, true, text, sizeof text, &length);
        set_error_message(ctx, status, text, length, false);
    }
    take_error_message(ctx);
    ctx->code_kind = static_cast<int32_t>(CodeKind::none);
    if (status != kHandlerAlreadyRunning) report_error(ctx, status, false);
}

}  // namespace mervato
