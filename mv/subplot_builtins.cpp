// Stand-ins of the subplot layout built-ins: they record what they are handed.
#include "mv/subplot_builtins.h"

#include <cstring>

#include "engine/call_frames.h"
#include "engine/strings.h"
#include "engine/value_stack.h"
#include "vm/source_text.h"

namespace mervato {

StandInCallLog* stand_in_call_log() {
    static StandInCallLog log{};
    return &log;
}

int stand_in_builtin(EngineContext* ctx, const char* name, int nargin, int nargout,
                     bool text_result) {
    if (nargin <= 0) {
        for (int k = 0; k < nargout; ++k) {
            const int e = text_result ? push_string(ctx, 0, "") : push_empty(ctx);
            if (e != 0) return e;
        }
        return 0;
    }
    StandInCallLog* log = stand_in_call_log();
    if (log->count < static_cast<int32_t>(sizeof log->calls / sizeof log->calls[0])) {
        StandInCall& call = log->calls[log->count];
        call = StandInCall{};
        std::strncpy(call.name, name, sizeof call.name - 1);
        call.nargin = nargin;
        for (int k = 0; k < nargin && k < 2; ++k) {
            uint16_t text[sizeof call.values[0]] = {};
            int32_t length = 0;
            int32_t top = 0;
            get_stack_top(ctx, &top);
            if (copy_values(ctx, nargin - 1 - k, 1) != 0) break;
            // A text too long for the record leaves the copy behind: it goes here.
            if (value_to_source(ctx, text, sizeof text / sizeof text[0] - 1, &length, -1, nullptr,
                                0, true, 15) != 0) {
                int32_t now = 0;
                get_stack_top(ctx, &now);
                if (now > top) drop_below(ctx, 0, 1);
            }
            for (int32_t i = 0; i < length && i < static_cast<int32_t>(sizeof call.values[k]) - 1;
                 ++i) {
                call.values[k][i] = static_cast<char>(text[i]);
            }
        }
    }
    log->count += 1;
    drop_below(ctx, 0, nargin);
    return 0;
}

int subplots(EngineContext* ctx, int nargin, int nargout, void*) {
    return stand_in_builtin(ctx, "subplots", nargin, nargout, true);
}
int subplotprops(EngineContext* ctx, int nargin, int nargout, void*) {
    return stand_in_builtin(ctx, "subplotprops", nargin, nargout, false);
}
int subplotpos(EngineContext* ctx, int nargin, int nargout, void*) {
    return stand_in_builtin(ctx, "subplotpos", nargin, nargout, false);
}
int subplotsize(EngineContext* ctx, int nargin, int nargout, void*) {
    return stand_in_builtin(ctx, "subplotsize", nargin, nargout, false);
}
int subplotspring(EngineContext* ctx, int nargin, int nargout, void*) {
    return stand_in_builtin(ctx, "subplotspring", nargin, nargout, false);
}
int subplotparam(EngineContext* ctx, int nargin, int nargout, void*) {
    return stand_in_builtin(ctx, "subplotparam", nargin, nargout, false);
}

}  // namespace mervato
