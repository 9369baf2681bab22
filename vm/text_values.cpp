// str2obj, which evaluates text as values in a sandbox, and split, which cuts text at a
// separator. str2obj compiles the text as a list of values in a frame of its own and runs it
// in a nested run, allowed only for code that passed the sandbox check.
#include "vm/vm.h"

namespace mervato {

namespace {

// Runs the compiled list frame on top to its return; on an error the frame is unwound so that
// the error reaches the caller's own handling.
int run_compiled_list(EngineContext* ctx, int32_t frame_level) {
    clear_last_error(ctx);
    const int status = vm_run(ctx, 0);
    if (status != err::ok && ctx->descriptor_top > frame_level) unwind_frames(ctx, frame_level);
    return status;
}

}  // namespace

int str2obj(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    if (nargin != 1) return err::tooFewArgin;
    const int32_t wanted = nargout < 1 ? 1 : nargout;
    char* text = nullptr;
    int length = 0;
    if (int e = get_string(ctx, 0, &text, &length)) return e == err::wrongType ? err::wrongType46 : e;
    CodePosition saved;
    save_position(ctx, &saved);
    const int32_t level = ctx->descriptor_top;
    int32_t count = 0;
    // The text is compiled without the check, so that the count is known first; the check
    // then runs on the compiled code.
    if (int e = compile_string_in_frame_trusted(ctx, text, length, &count)) {
        restore_position(ctx, &saved);
        return e;
    }
    if (count != wanted) {
        pop_eval_frame(ctx);
        restore_position(ctx, &saved);
        return wanted < count ? err::tooFewArgout : err::tooManyArgout;
    }
    if (!code_is_sandbox_safe(ctx)) {
        pop_eval_frame(ctx);
        restore_position(ctx, &saved);
        return err::badArg;
    }
    const int status = run_compiled_list(ctx, level);
    restore_position(ctx, &saved);
    if (status != err::ok) return status;
    drop_below(ctx, wanted, 1);
    reverse_top(ctx, wanted);
    return err::ok;
}

int split(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    if (nargin != 2) return err::tooFewArgin;
    if (int e = check_args(ctx, 2, "SS")) return e;
    const ArrayView s = view_array(ctx, 1);
    const ArrayView sep = view_array(ctx, 0);
    const auto* text = static_cast<const uint16_t*>(s.elements);
    const auto* mark = static_cast<const uint16_t*>(sep.elements);
    const int32_t n = s.numel;
    const int32_t m = sep.numel;
    int pieces = 0;
    auto piece = [&](int32_t from, int32_t to) {
        ++pieces;
        return push_wstring(ctx, to - from, text + from);
    };
    for (int32_t p = 0; p < n;) {
        // The first whole occurrence of the separator from p; none past the last place it fits.
        int32_t q = -1;
        for (int32_t k = p; m > 0 && k + m <= n && q < 0; ++k) {
            int32_t j = 0;
            while (j < m && text[k + j] == mark[j])
                ++j;
            if (j == m) q = k;
        }
        if (q < 0) {
            if (int e = piece(p, n)) return e;
            break;
        }
        if (q > p)
            if (int e = piece(p, q)) return e;
        p = q + m;
    }
    if (int e = make_list(ctx, pieces, false, nullptr, 0)) return e;
    drop_below(ctx, 1, 2);
    return err::ok;
}

}  // namespace mervato
